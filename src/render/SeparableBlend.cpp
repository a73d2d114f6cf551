/*
 * Lets a mode reach the per-channel blend kernel only if its bit is set in a mask.
 */
#include "render/SeparableBlend.h"

#include "render/BlendKernels.h"

#include <stdexcept>

namespace {

// One bit per LayerBlendMode value 0..19: 4, 8, 10, 12, 13, 14, 15, 18 and 19.
constexpr unsigned kSeparableModes = 0xCF510u;

} // namespace

bool SeparableBlend::needsSurface(LayerBlendMode mode)
{
    const int value = int(mode);
    // The range is checked first because shifting by a negative or oversized count is undefined;
    // mode 4 leaves 0xCF51, low bit set.
    return value >= 0 && value < 20 && ((kSeparableModes >> value) & 1u) != 0;
}

float SeparableBlend::channel(LayerBlendMode mode, float backdrop, float source)
{
    if (!needsSurface(mode))
        throw std::logic_error("SeparableBlend blends only the modes QPainter lacks");
    return blend_separable_channel(mode, backdrop, source);
}
