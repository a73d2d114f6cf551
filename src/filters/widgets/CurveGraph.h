#pragma once

#include <QWidget>

class CurvesControls;

// The drawing and pointer surface of a curves editor: a grid, the shown channel's curve and its
// points, in curve units 0 to 255 on both axes, y upwards. Presses and drags go to the editor.
class CurveGraph : public QWidget
{
public:
    explicit CurveGraph(CurvesControls &controls);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    CurvesControls &controls;
};
