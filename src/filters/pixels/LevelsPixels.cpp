/*
 * Recolours runs of premultiplied RGBA pixels in place, through one curve per channel or a
 * three-dimensional colour cube, and gathers weighted colour histograms. Recolouring recovers the
 * unpremultiplied colour, interpolates in the curve or cube, then multiplies by alpha, rounds and
 * holds the result to 0..alpha. Curves can be applied directly or first baked into a byte table,
 * which the table functions merely index; it must be built before use and rebuilt when the curves
 * change. The cube has a scalar and a vector form whose arithmetic has to stay in step.
 */
#include "filters/pixels/LevelsPixels.h"

#include "filters/pixels/KernelMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// round(value × a) held to 0..a; a table value that is not a number writes 0.
[[gnu::always_inline]] inline uint8_t premultiplied(float value, float a)
{
    const float v = roundAway(value * a);
    return uint8_t(v > 0 ? (v < a ? v : a) : 0.0f);
}

} // namespace

namespace {

// Channel byte c at alpha a (1..254, or 255 off the table path) through one 256-float curve:
// unpremultiplied in single precision, interpolated between the two nearest entries, premultiplied.
[[gnu::always_inline]] inline uint8_t levelsByte(const float *curve, const float *unpremultiplied, uint8_t c,
                                                 uint8_t alpha)
{
    // With c = 64 at alpha 128, v is 127.5, so the result lies halfway between entries 127 and
    // 128; an identity curve gives 0.5 there, and 0.5 × 128 writes 64 back.
    const float v = unpremultiplied[alpha * 256 + c];
    const int i = int(v);
    const float lo = curve[i];
    // Full scale gives i = 255, which has no right-hand neighbour: entry 256 would be the next
    // channel's first value, or past the end for blue. Repeating entry 255 makes the slope zero.
    const float hi = i <= 254 ? curve[i + 1] : curve[255];
    return premultiplied(lo + (hi - lo) * (v - float(i)), float(alpha));
}

} // namespace

extern "C" void levels_apply(uint8_t *pixels, uint64_t count, const float *curves)
{
    if (pixels == nullptr || curves == nullptr)
        return;
    // At alpha 255 the value is the byte itself and falls on an entry: the whole result is a byte
    // table, worked once when the run is long enough to repay it.
    uint8_t opaque[768];
    // The table costs 768 roundings, while 1024 pixels hold 3072 colour bytes. Below the threshold
    // opaque stays uninitialised, so it may be read only when useTable is set.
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
        // Writing in place is fine here because each channel depends only on its own byte and
        // alpha.
        for (int k = 0; k < 3; ++k)
            px[k] = levelsByte(curves + 256 * k, unpremultiplied, px[k], alpha);
    }
}

extern "C" void levels_table_build_rows(const float *curves, uint8_t *table, int first, int count)
{
    if (curves == nullptr || table == nullptr)
        return;
    const float *unpremultiplied = unpremultipliedTable();
    // A negative count gives an empty range, and rows outside the table are cut off at either end:
    // first = -10 with count = 20 gives end = 10 and builds rows 0..9.
    const int end = std::min(first + std::max(count, 0), levelsTableRows);
    for (int index = std::max(first, 0); index < end; ++index) {
        // Row 300, for example, is channel 1 at alpha 44.
        const int k = index / 256;
        const int a = index % 256;
        const float *curve = curves + 256 * k;
        uint8_t *row = table + 256 * size_t(index);
        // Identity entries let the table lookup run without a branch for alpha 0 and still leave
        // those pixels unchanged, as levels_apply does by skipping them.
        if (a == 0) {
            for (int c = 0; c < 256; ++c)
                row[c] = uint8_t(c);
        } else if (a == 255) {
            for (int c = 0; c < 256; ++c)
                row[c] = premultiplied(curve[c], 255.0f);
        } else {
            // At a = 100 this works entries 0..100, and the fill below covers the remaining 155.
            for (int c = 0; c <= a; ++c)
                row[c] = levelsByte(curve, unpremultiplied, uint8_t(c), uint8_t(a));
            // Above alpha the colour reads as full scale, as it does at c = a.
            std::memset(row + a + 1, row[a], size_t(255 - a));
        }
    }
}

extern "C" void levels_table_build(const float *curves, uint8_t *table)
{
    levels_table_build_rows(curves, table, 0, levelsTableRows);
}

extern "C" void levels_apply_tables(uint8_t *pixels, uint64_t count, const uint8_t *red, const uint8_t *green,
                                    const uint8_t *blue)
{
    if (pixels == nullptr || red == nullptr || green == nullptr || blue == nullptr)
        return;
    for (uint64_t p = 0; p < count; ++p) {
        uint8_t *px = pixels + 4 * p;
        // Alpha picks the 256-byte row and the colour byte the place in it. The low eight bits of
        // row are zero, so OR acts as addition: alpha 128 with colour 64 reads entry 32768 + 64 =
        // 32832.
        const unsigned row = unsigned(px[3]) << 8;
        const uint8_t r = red[row | px[0]];
        const uint8_t g = green[row | px[1]];
        const uint8_t b = blue[row | px[2]];
        px[0] = r;
        px[1] = g;
        px[2] = b;
    }
}

extern "C" void levels_apply_table(uint8_t *pixels, uint64_t count, const uint8_t *table)
{
    // Tested before the channel offsets are added, since arithmetic on a null pointer is
    // undefined; pixels is tested by the function called.
    if (table == nullptr)
        return;
    levels_apply_tables(pixels, count, table, table + 65536, table + 2 * 65536);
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
        // Alpha 128 under coverage 128 weighs about 0.502 × 0.502 = 0.252. Without a coverage run,
        // alpha alone sets the weight.
        double weight = alpha / 255.0;
        if (coverage != nullptr)
            weight *= coverage[p] / 255.0;
        for (int k = 0; k < 3; ++k) {
            const int bin = bins[alpha * 256 + px[k]];
            // The composite occupies the first 256 bins, hence k + 1. Three additions of a third
            // give the composite the pixel's weight once in total.
            histograms[256 * (k + 1) + bin] += weight;
            histograms[bin] += weight / 3.0;
        }
    }
}

extern "C" void cube_apply_scalar(uint8_t *pixels, uint64_t count, const float *cube, int n)
{
    if (pixels == nullptr || cube == nullptr || n < 2)
        return;
    // Scales 0..255 to the grid's 0..n − 1. With n below 2 there would be no cell to interpolate
    // in, which is why the guard above returns.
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
        // All three cells and fractions are worked before the first write, because every output
        // channel depends on all three input bytes and px is overwritten below.
        for (int k = 0; k < 3; ++k) {
            const float v = unpremultiplied[alpha * 256 + px[k]] * toGrid;
            int i = int(v);
            // The top of the range belongs to the last cell with a fraction of about 1, so the
            // upper corners stay inside the cube: for n = 33, full scale lands on 32 and becomes
            // cell 31.
            if (i >= n - 1)
                i = n - 2;
            cell[k] = i;
            fraction[k] = v - float(i);
        }
        // Strides count floats, not entries. For n = 33 they are 4, 132 and 4356, so cell (1, 2,
        // 3) starts at 4 + 264 + 13068 = 13336.
        const float *base = cube + uint64_t(cell[0]) * stride1 + uint64_t(cell[1]) * stride2 + uint64_t(cell[2]) * stride3;
        const float fr = fraction[0], fg = fraction[1], fb = fraction[2];
        for (int m = 0; m < 3; ++m) {
            const float *e = base + m;
            // Eight corners shrink to four along red, two along green and one along blue. In c00
            // to c11 the first digit is the green side and the second the blue side. Another order
            // could round differently from cube_apply.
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

namespace {

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

// Copying avoids the 16-byte alignment that dereferencing a Float4 pointer would demand; p need
// only point at four readable floats.
[[gnu::always_inline]] inline Float4 load4(const float *p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// premultiplied() of each lane: round(value × a), halves away from zero, held to 0..a, a value
// that is not a number giving 0. The product is held to −1..256 first (as the clamp afterwards
// would), so the truncation to 32-bit integers never overflows.
[[gnu::always_inline]] inline Int4 premultipliedLanes(Float4 value, float a)
{
    Float4 v = value * a;
    v = v > 256.0f ? Float4{} + 256.0f : v;
    v = v < -1.0f ? Float4{} - 1.0f : v;
    // Conversion truncates towards zero, so r keeps the sign of v and each half moves away from
    // zero: 127.5 splits into 127 and 0.5 and becomes 128.
    const Float4 t = __builtin_convertvector(__builtin_convertvector(v, Int4), Float4);
    const Float4 r = v - t;
    const Float4 rounded = r >= 0.5f ? t + 1.0f : (r <= -0.5f ? t - 1.0f : t);
    const Float4 held = rounded > 0.0f ? (rounded < a ? rounded : Float4{} + a) : Float4{};
    return __builtin_convertvector(held, Int4);
}

} // namespace

extern "C" void cube_apply(uint8_t *pixels, uint64_t count, const float *cube, int n)
{
    if (pixels == nullptr || cube == nullptr || n < 2)
        return;
    const float toGrid = float(n - 1) / 255.0f;
    const uint64_t stride1 = 4;
    const uint64_t stride2 = 4 * uint64_t(n);
    const uint64_t stride3 = 4 * uint64_t(n) * uint64_t(n);
    for (uint64_t p = 0; p < count; ++p) {
        uint8_t *px = pixels + 4 * p;
        const uint8_t alpha = px[3];
        if (alpha == 0)
            continue;
        // The unpremultiplied colours as the table holds them, min(c × 255 ÷ a, 255), then their
        // cells and the fractions within.
        const float a = float(alpha);
        // The fourth lane is padding; alpha is taken separately and that lane's result is never
        // stored.
        const Float4 colour = {float(px[0]), float(px[1]), float(px[2]), 0.0f};
        // Alpha 0 was skipped above, so the division is by at least 1. A colour above its alpha is
        // held to full scale: 200 at alpha 100 gives 510, then 255.
        Float4 v = colour * 255.0f / a;
        v = v < 255.0f ? v : Float4{} + 255.0f;
        v *= toGrid;
        Int4 cell = __builtin_convertvector(v, Int4);
        // As in the scalar form, full scale moves into the last cell, keeping the loads below
        // within the cube.
        cell = cell >= n - 1 ? Int4{} + (n - 2) : cell;
        const Float4 fraction = v - __builtin_convertvector(cell, Float4);
        const uint64_t offset = uint64_t(cell[0]) * stride1 + uint64_t(cell[1]) * stride2 + uint64_t(cell[2]) * stride3;
        // Lane m of an entry is output channel m: the scalar definition's sums, lane by lane.
        const float fr = fraction[0], fg = fraction[1], fb = fraction[2];
        const float *e = cube + offset;
        // The digits after e mark the lower or upper corner along red, green and blue in turn.
        // Each load takes a whole entry, so the cube's fourth float must exist although it affects
        // no output.
        const Float4 e000 = load4(e), e100 = load4(e + stride1);
        const Float4 e010 = load4(e + stride2), e110 = load4(e + stride2 + stride1);
        const Float4 e001 = load4(e + stride3), e101 = load4(e + stride3 + stride1);
        const Float4 e011 = load4(e + stride3 + stride2), e111 = load4(e + stride3 + stride2 + stride1);
        const Float4 c00 = e000 + (e100 - e000) * fr;
        const Float4 c10 = e010 + (e110 - e010) * fr;
        const Float4 c01 = e001 + (e101 - e001) * fr;
        const Float4 c11 = e011 + (e111 - e011) * fr;
        const Float4 c0 = c00 + (c10 - c00) * fg;
        const Float4 c1 = c01 + (c11 - c01) * fg;
        const Int4 out = premultipliedLanes(c0 + (c1 - c0) * fb, a);
        px[0] = uint8_t(out[0]);
        px[1] = uint8_t(out[1]);
        px[2] = uint8_t(out[2]);
    }
}
