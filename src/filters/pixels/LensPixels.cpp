#include "filters/pixels/LensPixels.h"

#include "raster/CpuFeatures.h"

#include <cstring>

#include <QtGlobal>

// Single precision throughout: a source position is off by at most a few 2^-12 of a pixel on a
// 30,000-pixel side, so a sample stays within one level of the double-precision formula. The row's
// vertical distance is worked once per row; the four channels of a pixel are the lanes of one
// vector.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3", "no-trapping-math", "fp-contract=off")
// Eight-lane vectors pass between inlined helpers of this file only; the note that their calling
// convention differs without AVX is moot.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#include "filters/pixels/PixelLanes.h"

namespace {

using namespace PixelLanes;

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

namespace {


struct Lens
{
    const uint8_t *source;
    uint64_t bytesPerLine;
    int64_t w, h;
    float cx, cy, factor, farX, farY;

    // Destination pixel i of the row at vertical distance dy, alone, borders handled.
    void sample(uint8_t *out, uint64_t i, float dy, float dy2) const
    {
        const float dx = float(int64_t(i)) + 0.5f - cx;
        const float f = 1.0f - (dx * dx + dy2) * factor;
        const float sx = dx * f + cx - 0.5f;
        const float sy = dy * f + cy - 0.5f;
        // Far outside (or not a number) every tap misses.
        if (!(sx > -2.0f && sy > -2.0f && sx < farX && sy < farY)) {
            std::memset(out, 0, 4);
            return;
        }
        const float fx = floorNear(sx);
        const float fy = floorNear(sy);
        const float tx = sx - fx;
        const float ty = sy - fy;
        const int64_t x0 = int64_t(fx);
        const int64_t y0 = int64_t(fy);
        const float weights[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
        // Taps beyond the border count as transparent black: the same sum with zeros.
        Float4 sum{};
        for (int t = 0; t < 4; ++t) {
            const int64_t x = x0 + (t & 1);
            const int64_t y = y0 + (t >> 1);
            const Float4 value = x < 0 || y < 0 || x >= w || y >= h
                                     ? Float4{}
                                     : tap(source + uint64_t(y) * bytesPerLine + 4 * uint64_t(x));
            sum = t == 0 ? value * weights[0] : sum + value * weights[t];
        }
        store(out, sum);
    }

    // kLanes destination pixels from i0 whose taps all lie inside the source: the per-pixel sums,
    // channel by channel across the lanes. False (nothing written) when any tap falls outside.
    bool sampleLanes(uint8_t *out, uint64_t i0, float dy, float dy2) const
    {
        Floats lane;
        for (int l = 0; l < kLanes; ++l)
            lane[l] = float(l);
        const Floats dx = (float(int64_t(i0)) + lane) + 0.5f - cx;
        const Floats f = 1.0f - (dx * dx + dy2) * factor;
        Floats sx = dx * f + cx - 0.5f;
        Floats sy = dy * f + cy - 0.5f;
        const Ints inside = (sx > -2.0f) & (sy > -2.0f) & (sx < farX) & (sy < farY);
        sx = inside ? sx : Floats{};
        sy = inside ? sy : Floats{};
        Floats fx = __builtin_convertvector(__builtin_convertvector(sx, Ints), Floats);
        fx = fx > sx ? fx - 1.0f : fx;
        Floats fy = __builtin_convertvector(__builtin_convertvector(sy, Ints), Floats);
        fy = fy > sy ? fy - 1.0f : fy;
        const Ints x0 = __builtin_convertvector(fx, Ints);
        const Ints y0 = __builtin_convertvector(fy, Ints);
        const Ints taps = inside & (x0 >= 0) & (y0 >= 0) & (x0 + 1 < int32_t(w)) & (y0 + 1 < int32_t(h));
        for (int l = 0; l < kLanes; ++l)
            if (!taps[l])
                return false;
        const Floats tx = sx - fx;
        const Floats ty = sy - fy;
        const Floats w0 = (1 - tx) * (1 - ty), w1 = tx * (1 - ty), w2 = (1 - tx) * ty, w3 = tx * ty;
        Words p00, p10, p01, p11;
        for (int l = 0; l < kLanes; ++l) {
            const uint8_t *in = source + uint64_t(y0[l]) * bytesPerLine + 4 * uint64_t(x0[l]);
            uint32_t texels[4];
            std::memcpy(&texels[0], in, 8);
            std::memcpy(&texels[2], in + bytesPerLine, 8);
            p00[l] = texels[0];
            p10[l] = texels[1];
            p01[l] = texels[2];
            p11[l] = texels[3];
        }
        Words result{};
        for (unsigned c = 0; c < 4; ++c) {
            const unsigned shift = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 8 * c : 24 - 8 * c;
            const auto channel = [shift](Words p) {
                return __builtin_convertvector(Ints((p >> shift) & 0xffu), Floats);
            };
            const Floats sum = channel(p00) * w0 + channel(p10) * w1 + channel(p01) * w2 + channel(p11) * w3;
            const Floats whole = __builtin_convertvector(__builtin_convertvector(sum, Ints), Floats);
            const Floats rounded = sum - whole >= 0.5f ? whole + 1.0f : whole;
            result |= Words(__builtin_convertvector(rounded, Ints)) << shift;
        }
        std::memcpy(out, &result, sizeof result);
        return true;
    }
};

[[gnu::always_inline]] inline void lensRows(const uint8_t *source, uint8_t *destination, uint64_t width,
                                            uint64_t height, uint64_t bytesPerLine, double k, uint64_t top,
                                            uint64_t rows)
{
    if (source == nullptr || destination == nullptr || width == 0 || height == 0)
        return;
    const float cx = float(double(width) * 0.5);
    const float cy = float(double(height) * 0.5);
    const Lens lens{source, bytesPerLine, int64_t(width), int64_t(height), cx, cy,
                    float(k / (double(cx) * cx + double(cy) * cy)), float(int64_t(width)) + 1,
                    float(int64_t(height)) + 1};
    // Lane positions are exact in single precision and 32-bit integers up to 2^24.
    const bool lanes = width < (uint64_t(1) << 24) && height < (uint64_t(1) << 24);
    const uint64_t end = top + rows < height ? top + rows : height;
    for (uint64_t j = top; j < end; ++j) {
        uint8_t *out = destination + j * bytesPerLine;
        const float dy = float(int64_t(j)) + 0.5f - cy;
        const float dy2 = dy * dy;
        uint64_t i = 0;
        for (; lanes && i + kLanes <= width; i += kLanes)
            if (!lens.sampleLanes(out + 4 * i, i, dy, dy2))
                for (int l = 0; l < kLanes; ++l)
                    lens.sample(out + 4 * (i + uint64_t(l)), i + uint64_t(l), dy, dy2);
        for (; i < width; ++i)
            lens.sample(out + 4 * i, i, dy, dy2);
    }
}

} // namespace

void lens_distort_rows_scalar(const uint8_t *source, uint8_t *destination, uint64_t width, uint64_t height,
                              uint64_t bytesPerLine, double k, uint64_t top, uint64_t rows)
{
    lensRows(source, destination, width, height, bytesPerLine, k, top, rows);
}

[[VELLANOR_TARGET_AVX2, gnu::flatten]] void lens_distort_rows_avx2(const uint8_t *source, uint8_t *destination,
                                                                  uint64_t width, uint64_t height,
                                                                  uint64_t bytesPerLine, double k, uint64_t top,
                                                                  uint64_t rows)
{
    lensRows(source, destination, width, height, bytesPerLine, k, top, rows);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

extern "C" void lens_distort_rows(const uint8_t *source, uint8_t *destination, uint64_t width, uint64_t height,
                                  uint64_t bytesPerLine, double k, uint64_t top, uint64_t rows)
{
    const auto chosen = pickKernelBuild(lens_distort_rows_scalar, lens_distort_rows_avx2);
    chosen(source, destination, width, height, bytesPerLine, k, top, rows);
}

extern "C" void lens_distort(const uint8_t *source, uint8_t *destination, uint64_t width, uint64_t height,
                             uint64_t bytesPerLine, double k)
{
    lens_distort_rows(source, destination, width, height, bytesPerLine, k, 0, height);
}
