#pragma once

#include <QPointF>
#include <QtGlobal>

#include <optional>

// The opaque colour of the layer that fills the area a larger canvas adds; each channel 0 to 1.
struct CanvasExtensionColor
{
    double red = 0;
    double green = 0;
    double blue = 0;
};

// One canvas-size request: the new size in pixels, the point of the old canvas that keeps its
// place (0 to 8 over a 3 x 3 grid in row-major order, 4 the centre), an optional colour for the
// added area, and an optional explicit translation that overrides the anchor's. Trim and crop
// send anchor 4, no colour and minus the top-left corner of the rectangle they keep.
struct CanvasSizeOptions
{
    qint64 width = 0;
    qint64 height = 0;
    qint64 anchor = 4;
    std::optional<CanvasExtensionColor> extensionColor;
    std::optional<QPointF> explicitOffset;

    // The translation of every layer and guide: the explicit offset unchanged when set, else
    // floor(growth x column x 0.5) across and floor(growth x row x 0.5) down.
    QPointF offset(qint64 oldWidth, qint64 oldHeight) const;
};
