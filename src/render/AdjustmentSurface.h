#pragma once

#include <QPainter>

#include <functional>

// Runs a drawing pass on an offscreen image over the painter's visible device area, then draws the
// result into the painter, so that adjustment layers, which read and rewrite what lies below them,
// get a painter on an image whatever the caller paints on.
class AdjustmentSurface
{
public:
    // `margin` is extra border in painter units (an adjustment's sampling margin, or 0). The
    // surface has device resolution when it fits `budget` pixels, else painter resolution; when
    // even that does not fit, or it cannot be allocated, a warning is logged on
    // "vellanor.rendering" and nothing is drawn. Exceptions of the pass reach the caller.
    static void draw(QPainter &painter, const std::function<void(QPainter &)> &pass, double margin,
                     long long budget);
};
