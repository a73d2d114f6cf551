#include "filters/pixels/LensPixels.h"

#include <cstring>

// Single precision throughout: a source position is off by at most a few 2^-12 of a pixel on a
// 30,000-pixel side, so a sample stays within one level of the double-precision formula. The row's
// vertical distance is worked once per row; the four channels of a pixel are the lanes of one
// vector.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3", "no-trapping-math", "fp-contract=off")
#endif

namespace {

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));
using Byte4 = uint8_t __attribute__((vector_size(4)));

[[gnu::always_inline]] inline Float4 tap(const uint8_t *pixel)
{
    Byte4 bytes;
    std::memcpy(&bytes, pixel, 4);
    return __builtin_convertvector(bytes, Float4);
}

// round(sum), halves away from zero, of sums 0..255 (a convex mix of bytes).
[[gnu::always_inline]] inline void store(uint8_t *pixel, Float4 sum)
{
    const Float4 whole = __builtin_convertvector(__builtin_convertvector(sum, Int4), Float4);
    const Float4 rounded = sum - whole >= 0.5f ? whole + 1.0f : whole;
    const Byte4 bytes = __builtin_convertvector(rounded, Byte4);
    std::memcpy(pixel, &bytes, 4);
}

// floor(x) for |x| below 2^31.
[[gnu::always_inline]] inline float floorNear(float x)
{
    const float t = float(int(x));
    return t > x ? t - 1.0f : t;
}

} // namespace

extern "C" void lens_distort_rows(const uint8_t *source, uint8_t *destination, uint64_t width, uint64_t height,
                                  uint64_t bytesPerLine, double k, uint64_t top, uint64_t rows)
{
    if (source == nullptr || destination == nullptr || width == 0 || height == 0)
        return;
    const float cx = float(double(width) * 0.5);
    const float cy = float(double(height) * 0.5);
    const float factor = float(k / (double(cx) * cx + double(cy) * cy));
    const int64_t w = int64_t(width);
    const int64_t h = int64_t(height);
    const float farX = float(w) + 1;
    const float farY = float(h) + 1;
    const uint64_t end = top + rows < height ? top + rows : height;
    for (uint64_t j = top; j < end; ++j) {
        uint8_t *out = destination + j * bytesPerLine;
        const float dy = float(int64_t(j)) + 0.5f - cy;
        const float dy2 = dy * dy;
        for (uint64_t i = 0; i < width; ++i) {
            const float dx = float(int64_t(i)) + 0.5f - cx;
            const float f = 1.0f - (dx * dx + dy2) * factor;
            const float sx = dx * f + cx - 0.5f;
            const float sy = dy * f + cy - 0.5f;
            // Far outside (or not a number) every tap misses.
            if (!(sx > -2.0f && sy > -2.0f && sx < farX && sy < farY)) {
                std::memset(out + 4 * i, 0, 4);
                continue;
            }
            const float fx = floorNear(sx);
            const float fy = floorNear(sy);
            const float tx = sx - fx;
            const float ty = sy - fy;
            const int64_t x0 = int64_t(fx);
            const int64_t y0 = int64_t(fy);
            const float weights[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
            Float4 sum;
            if (x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
                const uint8_t *in = source + uint64_t(y0) * bytesPerLine + 4 * uint64_t(x0);
                sum = tap(in) * weights[0] + tap(in + 4) * weights[1] + tap(in + bytesPerLine) * weights[2]
                      + tap(in + bytesPerLine + 4) * weights[3];
            } else {
                // Taps beyond the border count as transparent black: the same sum with zeros.
                sum = Float4{};
                for (int t = 0; t < 4; ++t) {
                    const int64_t x = x0 + (t & 1);
                    const int64_t y = y0 + (t >> 1);
                    const Float4 value = x < 0 || y < 0 || x >= w || y >= h
                                             ? Float4{}
                                             : tap(source + uint64_t(y) * bytesPerLine + 4 * uint64_t(x));
                    sum = t == 0 ? value * weights[0] : sum + value * weights[t];
                }
            }
            store(out + 4 * i, sum);
        }
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

extern "C" void lens_distort(const uint8_t *source, uint8_t *destination, uint64_t width, uint64_t height,
                             uint64_t bytesPerLine, double k)
{
    lens_distort_rows(source, destination, width, height, bytesPerLine, k, 0, height);
}
