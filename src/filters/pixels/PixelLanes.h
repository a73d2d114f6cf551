#pragma once

#include <cstdint>

// Eight-lane vector types (GCC vector extensions) shared by the kernels that work on eight
// pixels or columns at a time; each kernel file compiles them for its scalar and AVX2 builds.
// Include after silencing -Wpsabi: the 32-byte types change the calling convention without AVX.
namespace PixelLanes {

constexpr int kLanes = 8;
using Floats = float __attribute__((vector_size(4 * kLanes)));
using Ints = int32_t __attribute__((vector_size(4 * kLanes)));
using Words = uint32_t __attribute__((vector_size(4 * kLanes)));

// Every lane set to value.
template<class V, class T>
[[gnu::always_inline]] inline V splat(T value)
{
    return V{} + value;
}

} // namespace PixelLanes
