#pragma once

#include "filters/CameraRawGrading.h"
#include "filters/CameraRawSettings.h"

#include <QList>
#include <QPair>
#include <QWidget>

#include <functional>

class CameraRawRow;
class EditorSession;
class QComboBox;

// The Color Grading section of the camera-raw panel: hue and saturation wheels with a luminance
// slider for shadows, midtones, highlights and the whole picture, in a three-way or a one-wheel
// view, and the Blending and Balance rows. Keeps nothing of its own; the view is the open edit's
// gradingView. GUI thread only.
class CameraRawGradingControls : public QWidget
{
    Q_OBJECT

public:
    CameraRawGradingControls(EditorSession &session, QWidget *parent);
    ~CameraRawGradingControls() override;

    void synchronize();
    // The wheel of index 0..3 (shadows, midtones, highlights, global).
    static CameraRawGradeWheel &wheelOf(CameraRawGradingSettings &grading, int index);
    // The readout under a wheel: "%1°  %2", hue and saturation rounded half away from zero.
    static QString readout(const CameraRawGradeWheel &wheel);

private:
    QWidget *wheel(const QString &name, int index);
    CameraRawSettings raw() const;
    void update(const std::function<void(CameraRawSettings &)> &edit);

    EditorSession &session;
    QComboBox *viewPicker = nullptr;
    QWidget *threeWay = nullptr;
    QWidget *single = nullptr;
    QList<QPair<int, QWidget *>> wheels;
    QList<CameraRawRow *> rows;
};

// One grading wheel: the angle of a point chooses the hue (counter-clockwise from 3 o'clock),
// its distance from the centre the saturation (full at 6 pixels inside the rim). The wheel sits
// in the widget's top-left square.
class GradeWheel : public QWidget
{
public:
    GradeWheel(std::function<CameraRawGradeWheel()> value, std::function<void(double, double)> change,
               std::function<void()> reset, QWidget *parent);

    // The hue and saturation of a point of a wheel of the size.
    static std::pair<double, double> mapping(QPointF point, QSizeF size);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool inside(QPointF point) const;
    void apply(QPointF point);

    std::function<CameraRawGradeWheel()> value;
    std::function<void(double, double)> change;
    std::function<void()> reset;
    bool dragging = false;
};
