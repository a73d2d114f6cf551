#pragma once

#include "document/AdjustmentKind.h"
#include "panels/LayerIcon.h"

#include <QColor>
#include <QPixmap>
#include <QPointF>

class QPainter;

// Draws the layer icons from built-in geometry, in one colour at any size, so they follow the
// theme and stay sharp at every device-pixel ratio. Each icon is designed in an 18 × 18 square.
// paint() is reentrant; pixmap() is for the GUI thread and keeps what it drew in the
// application's pixmap cache, so rows shown again reuse their icons.
class LayerIcons
{
public:
    // Draws the icon into the square of side `size` whose top-left corner is `origin`, with a
    // pen of the colour 1.5 design units wide. A value outside 0 to 29 draws nothing. Leaves the
    // painter as it found it.
    static void paint(QPainter &painter, LayerIcon icon, QPointF origin, double size, const QColor &color);

    // A transparent square pixmap of int(size × ratio) device pixels per side (truncated), with
    // that device-pixel ratio, holding paint(icon, (0, 0), size, color). The same arguments give
    // the same pixmap while it stays cached.
    static QPixmap pixmap(LayerIcon icon, double size, const QColor &color, double devicePixelRatio);

    // The icon of an adjustment kind. Throws std::logic_error "unknown adjustment kind" for a
    // value outside 0 to 11.
    static LayerIcon symbol(AdjustmentKind kind);

    // The 36-unit thumbnail of an adjustment layer: the kind's symbol filling 0.6 of the side,
    // centred; the Curves symbol turned a quarter turn.
    static QPixmap adjustmentThumbnail(AdjustmentKind kind, const QColor &color, double devicePixelRatio);
};
