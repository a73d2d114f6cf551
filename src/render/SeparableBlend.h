#pragma once

#include "document/LayerBlendMode.h"

// The nine separable blend modes that QPainter has no composition mode for (Linear Burn, Linear
// Dodge (Add), Soft Light, Vivid Light, Linear Light, Pin Light, Hard Mix, Subtract, Divide).
// They are blended by hand, like the HSL modes (HslBlend), on an RGBA8888 premultiplied surface.
class SeparableBlend
{
public:
    // True exactly for those nine modes; false for every other mode, the HSL modes included.
    static bool needsSurface(LayerBlendMode mode);

    // B(Cb, Cs) of one channel, both unpremultiplied in 0..1, in single precision. Throws
    // std::logic_error "SeparableBlend blends only the modes QPainter lacks" for any mode for
    // which needsSurface is false.
    static float channel(LayerBlendMode mode, float backdrop, float source);
};
