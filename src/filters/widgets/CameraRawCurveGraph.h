#pragma once

#include <QWidget>

class CameraRawCurveControls;

// The graph of the camera-raw Curve section: the parametric curve with ticks at its three dividers,
// or the point curve of the chosen channel with its points, over the unit square (input to the
// right, output upwards). Left presses, drags and double-clicks go to the page's drag operations;
// it keeps nothing and reads the page on every paint. GUI thread only.
class CameraRawCurveGraph : public QWidget
{
public:
    explicit CameraRawCurveGraph(CameraRawCurveControls *controls);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    CameraRawCurveControls *controls;
};
