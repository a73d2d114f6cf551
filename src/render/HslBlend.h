#pragma once

#include "document/LayerBlendMode.h"

#include <QImage>

// Hand blending of every mode QPainter lacks: the four HSL modes (Hue, Saturation, Color,
// Luminosity) and the separable modes of SeparableBlend. See render/BlendKernels.h for the
// arithmetic. Reentrant; blend fans its rows out to the global thread pool and waits.
class HslBlend
{
public:
    // True when the mode must be blended by hand: the HSL modes and every mode for which
    // SeparableBlend::needsSurface is true.
    static bool handles(LayerBlendMode mode);

    // A new image of the backdrop's size and format: source blended over backdrop with the mode,
    // the source's alpha scaled by opacity (held to 0..1; not a number counts as 0). Neither
    // input is changed.
    // Throws std::logic_error "HslBlend needs two RGBA8888 premultiplied images of one size"
    // or "HslBlend blends only the modes QPainter lacks" for a call the renderers never make,
    // and RasterError kind 1 when the result cannot be allocated.
    static QImage blend(const QImage &backdrop, const QImage &source, LayerBlendMode mode,
                        double opacity);
};
