#include "filters/pixels/InvertPixels.h"

#include "raster/CpuFeatures.h"

#include <QtGlobal>

#include <cstring>

// The loops are plain word loops that the compiler vectorises for each build's registers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3")
#endif

namespace {

// Red, green and blue become alpha − value modulo 256, alpha kept: per 32-bit pixel word, the
// alpha byte spread into the three colour lanes, each lane's top bit handled apart so no lane
// borrows from its neighbour. The word's byte order is the memory order on a little-endian
// machine; a big-endian one swaps it in and out.
[[gnu::always_inline]] inline uint32_t invertedWord(uint32_t p)
{
    const uint32_t a = p >> 24;
    const uint32_t spread = a * 0x00010101u;
    const uint32_t colour = p & 0x00ffffffu;
    const uint32_t diff = ((spread | 0x00808080u) - (colour & 0x007f7f7fu)) ^ ((spread ^ ~colour) & 0x00808080u);
    return (diff & 0x00ffffffu) | (p & 0xff000000u);
}

[[gnu::always_inline]] inline void invertColourRun(const uint8_t *in, uint8_t *out, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t p;
        std::memcpy(&p, in + 4 * i, 4);
        if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
            p = __builtin_bswap32(p);
        uint32_t q = invertedWord(p);
        if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
            q = __builtin_bswap32(q);
        std::memcpy(out + 4 * i, &q, 4);
    }
}

} // namespace

void invert_colours_scalar(const uint8_t *in, uint8_t *out, uint64_t count)
{
    invertColourRun(in, out, count);
}

[[VELLANOR_TARGET_AVX2, gnu::flatten]] void invert_colours_avx2(const uint8_t *in, uint8_t *out, uint64_t count)
{
    invertColourRun(in, out, count);
}

void invert_bytes(const uint8_t *in, uint8_t *out, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        out[i] = uint8_t(~in[i]);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

void invert_colours(const uint8_t *in, uint8_t *out, uint64_t count)
{
    const auto chosen = pickKernelBuild(invert_colours_scalar, invert_colours_avx2);
    chosen(in, out, count);
}
