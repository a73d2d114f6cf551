#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QRegion>

#include <optional>

class QPainter;

// The brush outline round the pointer while a brush tool is active: the tip's circle, an inner
// dashed circle showing the hardness while it is dragged, the clone stamp's source marker and,
// for the clone stamp, a preview of the source pixels cut to the tip. A plain value that keeps
// only what it draws; each update answers with the widget region to repaint (the old and new
// footprints), empty when nothing visible changed. GUI thread only.
class BrushCursorOverlay
{
public:
    // Stores the new state; centre none hides the outline. Images compare by cache key.
    QRegion update(std::optional<QPointF> centre, double diameter, std::optional<double> hardness,
                   std::optional<QPointF> marker, const QImage &preview, double previewOpacity,
                   const QImage &previewMask);
    void draw(QPainter &painter) const;

    const std::optional<QRectF> &outlineRect() const { return outline; }
    const std::optional<QPointF> &markerPoint() const { return marker; }

private:
    std::optional<QRectF> outline; // view coordinates
    std::optional<QPointF> marker;  // view coordinates
    QImage preview;
    double previewOpacity = 1;
    QImage previewMask;
    std::optional<double> hardness;
};
