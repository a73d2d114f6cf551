#pragma once

#include "document/PaletteColor.h"

#include <QPointF>
#include <QRectF>
#include <QRegion>

#include <optional>

class QPainter;

// The ring round the pointer while a colour is sampled: its upper half shows the colour just
// sampled, its lower half the colour in force before sampling began. A plain value; each update
// answers with the widget region to repaint. GUI thread only.
class SampleRingOverlay
{
public:
    // Stores the colours and, with a centre, shows the ring there (a 116 x 116 square); none
    // hides it.
    QRegion update(std::optional<QPointF> centre, const PaletteColor &prior, const PaletteColor &sampled);
    void draw(QPainter &painter) const;

    const std::optional<QRectF> &ringBounds() const { return bounds; }

    static constexpr double side = 116;

private:
    std::optional<QRectF> bounds;
    PaletteColor priorColor;
    PaletteColor sampledColor;
};
