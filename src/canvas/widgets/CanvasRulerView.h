#pragma once

#include "document/CanvasGuide.h"

#include <QPointF>
#include <QString>
#include <QWidget>

#include <optional>

class CanvasView;
class EditorSession;

// One ruler beside the canvas: a strip 18 pixels across whose ticks and labels measure document
// pixels, following zoom and pan. The horizontal ruler (axis 0) lies above the canvas and measures
// x; the vertical one (axis 1) lies left of it and measures y. Pressing on a ruler and dragging
// onto the canvas creates a guide; a guide let go over a ruler is removed.
class CanvasRulerView : public QWidget
{
    Q_OBJECT

public:
    CanvasRulerView(EditorSession &session, CanvasGuide::Axis axis, CanvasView &canvas, QWidget *parent = nullptr);

    // The document length between labelled ticks at `scale` view pixels per document pixel: the
    // first of 1, 2, 5, 10, 20, 25, 50, ... 25000 not shorter than 70 view pixels; 50000 when
    // none is.
    static double majorStep(double scale);
    // The value rounded to the nearest integer (halves away from zero), as decimal text.
    static QString label(double value);

    // A point of this ruler in the canvas widget's coordinates.
    QPointF inCanvas(QPointF rulerPoint) const;
    // The document position under a point of this ruler along the ruler's axis; none without a
    // document.
    std::optional<double> documentPosition(QPointF rulerPoint) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    EditorSession &session;
    CanvasGuide::Axis axis;
    CanvasView &canvas;
};
