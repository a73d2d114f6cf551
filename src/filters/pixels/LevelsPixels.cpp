#include "filters/pixels/LevelsPixels.h"

#include "filters/pixels/KernelMath.h"

#include <algorithm>
#include <cmath>

namespace {

// round(value × a) held to 0..a; a table value that is not a number writes 0.
[[gnu::always_inline]] inline uint8_t premultiplied(float value, float a)
{
    const float v = roundAway(value * a);
    return uint8_t(v > 0 ? (v < a ? v : a) : 0.0f);
}

} // namespace

extern "C" void levels_apply(uint8_t *pixels, uint64_t count, const float *curves)
{
    if (pixels == nullptr || curves == nullptr)
        return;
    // At alpha 255 the value is the byte itself and falls on an entry: the whole result is a byte
    // table, worked once when the run is long enough to repay it.
    uint8_t opaque[768];
    const bool useTable = count >= 1024;
    if (useTable)
        for (int i = 0; i < 768; ++i)
            opaque[i] = premultiplied(curves[i], 255.0f);
    const float *unpremultiplied = unpremultipliedTable();
    for (uint64_t p = 0; p < count; ++p) {
        uint8_t *px = pixels + 4 * p;
        const uint8_t alpha = px[3];
        if (alpha == 0)
            continue;
        if (alpha == 255 && useTable) {
            px[0] = opaque[px[0]];
            px[1] = opaque[256 + px[1]];
            px[2] = opaque[512 + px[2]];
            continue;
        }
        const float a = float(alpha);
        for (int k = 0; k < 3; ++k) {
            const float *table = curves + 256 * k;
            const float v = unpremultiplied[alpha * 256 + px[k]];
            const int i = int(v);
            const float lo = table[i];
            const float hi = i <= 254 ? table[i + 1] : table[255];
            px[k] = premultiplied(lo + (hi - lo) * (v - float(i)), a);
        }
    }
}

extern "C" void levels_histogram(const uint8_t *pixels, const uint8_t *coverage, uint64_t count,
                                 double *histograms)
{
    if (pixels == nullptr || histograms == nullptr)
        return;
    const uint8_t *bins = unpremultipliedByteTable();
    for (uint64_t p = 0; p < count; ++p) {
        const uint8_t *px = pixels + 4 * p;
        const uint8_t alpha = px[3];
        if (alpha == 0)
            continue;
        double weight = alpha / 255.0;
        if (coverage != nullptr)
            weight *= coverage[p] / 255.0;
        for (int k = 0; k < 3; ++k) {
            const int bin = bins[alpha * 256 + px[k]];
            histograms[256 * (k + 1) + bin] += weight;
            histograms[bin] += weight / 3.0;
        }
    }
}

extern "C" void cube_apply(uint8_t *pixels, uint64_t count, const float *cube, int n)
{
    if (pixels == nullptr || cube == nullptr || n < 2)
        return;
    const float toGrid = float(n - 1) / 255.0f;
    const uint64_t stride1 = 4;
    const uint64_t stride2 = 4 * uint64_t(n);
    const uint64_t stride3 = 4 * uint64_t(n) * uint64_t(n);
    const float *unpremultiplied = unpremultipliedTable();
    for (uint64_t p = 0; p < count; ++p) {
        uint8_t *px = pixels + 4 * p;
        const uint8_t alpha = px[3];
        if (alpha == 0)
            continue;
        const float a = float(alpha);
        int cell[3];
        float fraction[3];
        for (int k = 0; k < 3; ++k) {
            const float v = unpremultiplied[alpha * 256 + px[k]] * toGrid;
            int i = int(v);
            if (i >= n - 1)
                i = n - 2;
            cell[k] = i;
            fraction[k] = v - float(i);
        }
        const float *base = cube + uint64_t(cell[0]) * stride1 + uint64_t(cell[1]) * stride2 + uint64_t(cell[2]) * stride3;
        const float fr = fraction[0], fg = fraction[1], fb = fraction[2];
        for (int m = 0; m < 3; ++m) {
            const float *e = base + m;
            const float c00 = e[0] + (e[stride1] - e[0]) * fr;
            const float c10 = e[stride2] + (e[stride2 + stride1] - e[stride2]) * fr;
            const float c01 = e[stride3] + (e[stride3 + stride1] - e[stride3]) * fr;
            const float c11 = e[stride3 + stride2] + (e[stride3 + stride2 + stride1] - e[stride3 + stride2]) * fr;
            const float c0 = c00 + (c10 - c00) * fg;
            const float c1 = c01 + (c11 - c01) * fg;
            px[m] = premultiplied(c0 + (c1 - c0) * fb, a);
        }
    }
}
