/*
 * Turns stages of weighted colour tables into one float LUT and applies that LUT, a clipping view
 * or both to premultiplied RGBA pixels in place. camera_raw_compose fills a LUT from its own grid
 * positions and camera_raw_compose_onto runs further stages over an existing one;
 * adjust_camera_raw then takes pixels to straight colour, looks them up trilinearly and multiplies
 * alpha back in. Tables and LUTs are laid out with red slowest and blue fastest.
 * adjust_camera_raw_scalar is the plain form; the table-driven and AVX2 paths repeat its double
 * arithmetic step by step, so a change to cell choice, weight products, addition order or rounding
 * belongs in each path.
 */
#include "filters/pixels/CameraRawKernels.h"

#include "filters/pixels/AdjustBands.h"
#include "filters/pixels/KernelMath.h"
#include "raster/CpuFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <cstring>
#include <new>

#if VELLANOR_X86_BUILDS
#include <immintrin.h>
#endif

// The band frame, the colour lookups, the composition of weighted reference tables into one LUT
// and the develop lookup with its clipping views.

extern "C" void camera_raw_band_split(uint64_t rows, uint64_t *bandCount, uint64_t *rowsPerBand)
{
    // Short inputs stay in one band. From 64 rows on there are 32 bands of ceil(rows / 32), so the
    // last ones can start at or past the end: 100 rows give 4 a band, and bands 25 to 31 have
    // nothing left.
    if (rows < 64) {
        *bandCount = 1;
        *rowsPerBand = rows;
    } else {
        *bandCount = 32;
        *rowsPerBand = (rows + 31) / 32;
    }
}

extern "C" void camera_raw_bands(uint64_t rows, void (*function)(void *, uint64_t, uint64_t), void *parameters)
{
    if (rows == 0)
        return;
    // rowsPerBand starts at 0 and is filled in by the split below. The frame lives on this stack,
    // so it relies on adjust_bands returning only once the bands are done.
    RowBands bands{rows, 0, function, parameters};
    uint64_t count = 0;
    camera_raw_band_split(rows, &count, &bands.rowsPerBand);
    adjust_bands(size_t(count), run_band, &bands);
}

namespace {

// Cell index and fraction of one channel on a grid of n points: the last cell holds 1 itself.
[[gnu::always_inline]] inline void cellOf(double c, int n, int &i, double &f)
{
    const double v = std::clamp(c, 0.0, 1.0) * (n - 1);
    // At c = 1 on a 33 grid v is 32, which would leave no upper neighbour, so the cell is 31 with
    // fraction 1. An index of at most n − 2 is what lets callers read index + 1; hence n must be
    // at least 2.
    i = v >= n - 1 ? n - 2 : int(v);
    f = v - i;
}

// Blends the eight entries around the colour. The bits of corner choose the upper neighbour: 4 for
// red, 2 for green, 1 for blue. The sums stay in the table's own units, so the callers scale or
// clamp them.
template<class T>
[[gnu::always_inline]] inline void trilinear(const T *table, int n, const double colour[3], double sums[3])
{
    int i[3];
    double f[3];
    for (int c = 0; c < 3; ++c)
        cellOf(colour[c], n, i[c], f[c]);
    sums[0] = sums[1] = sums[2] = 0;
    const size_t n2 = size_t(n) * size_t(n);
    for (int corner = 0; corner < 8; ++corner) {
        const int ur = (corner >> 2) & 1;
        const int ug = (corner >> 1) & 1;
        const int ub = corner & 1;
        const double w = (ur ? f[0] : 1 - f[0]) * (ug ? f[1] : 1 - f[1]) * (ub ? f[2] : 1 - f[2]);
        if (w == 0)
            continue;
        const T *e = table + ((size_t(i[0] + ur) * n2) + size_t(i[1] + ug) * size_t(n) + size_t(i[2] + ub)) * 3;
        sums[0] += w * double(e[0]);
        sums[1] += w * double(e[1]);
        sums[2] += w * double(e[2]);
    }
}

} // namespace

// The byte sums are divided by 255 once, after blending; dividing each entry first would round
// differently from camera_raw_stage_color, which follows the same order.
extern "C" void table_lookup(const uint8_t *table, int n, const double colour[3], double output[3])
{
    double sums[3];
    trilinear(table, n, colour, sums);
    for (int c = 0; c < 3; ++c)
        output[c] = sums[c] / 255;
}

extern "C" void composed_lookup(const float *table, int n, double *red, double *green, double *blue)
{
    // All three inputs are copied before any output is written, as the same pointers serve for
    // both.
    const double colour[3] = {*red, *green, *blue};
    double sums[3];
    trilinear(table, n, colour, sums);
    *red = std::clamp(sums[0], 0.0, 1.0);
    *green = std::clamp(sums[1], 0.0, 1.0);
    *blue = std::clamp(sums[2], 0.0, 1.0);
}

// Linear interpolation in a curve of 256 entries spread over 0..1; x outside that range takes the
// end entry. For x = 0.5 the position is 127.5, halfway between entries 127 and 128.
extern "C" double lut_at(const float *curve, double x)
{
    if (x < 0)
        return curve[0];
    if (x > 1)
        return curve[255];
    const int i = int(255 * x);
    // At x = 1 both i and j are 255, so the difference is 0 and the last entry comes back without
    // a read past the end.
    const int j = std::min(i, 254) + 1;
    const float difference = curve[j] - curve[i];
    return double(curve[i]) + double(difference) * (255 * x - i);
}

// Multiplies the three channels by one gain so that their Rec. 709 luminance moves to target,
// keeping their ratios. Channels that reach 1 are cut there, so a saturated colour can fall short:
// pure red at target 0.5 gets a gain of about 2.35, is held at 1 and keeps luminance 0.2126.
extern "C" void scale_luminance(double *red, double *green, double *blue, double target)
{
    const double t = std::clamp(target, 0.0, 1.0);
    const double L = 0.2126 * *red + 0.7152 * *green + 0.0722 * *blue;
    if (std::abs(t - L) < 1e-8)
        return;
    // Near black there is no usable ratio and the division below would blow up, so the colour
    // becomes a grey of the target luminance.
    if (L < 1e-8) {
        if (t > L)
            *red = *green = *blue = t;
        return;
    }
    const double k = t / L;
    *red = std::clamp(*red * k, 0.0, 1.0);
    *green = std::clamp(*green * k, 0.0, 1.0);
    *blue = std::clamp(*blue * k, 0.0, 1.0);
}

namespace {

// The trilinear weights and cells of one colour, shared by every slot of a stage: each slot's
// lookup is then that of table_lookup, with the same products and the same order of addition.
struct Trilinear
{
    // Offsets count table elements, already multiplied by the three channels, so they fit any
    // table of the same grid.
    size_t offsets[8];
    double weights[8];
};

// Works out cells and corner weights as trilinear does, but stores them instead of reading a
// table. Zero weights are kept here and skipped by the reader.
[[gnu::always_inline]] inline void trilinearOf(int n, const double colour[3], Trilinear &t)
{
    int i[3];
    double f[3];
    for (int c = 0; c < 3; ++c)
        cellOf(colour[c], n, i[c], f[c]);
    const size_t n2 = size_t(n) * size_t(n);
    for (int corner = 0; corner < 8; ++corner) {
        const int ur = (corner >> 2) & 1;
        const int ug = (corner >> 1) & 1;
        const int ub = corner & 1;
        t.weights[corner] = (ur ? f[0] : 1 - f[0]) * (ug ? f[1] : 1 - f[1]) * (ub ? f[2] : 1 - f[2]);
        t.offsets[corner] = ((size_t(i[0] + ur) * n2) + size_t(i[1] + ug) * size_t(n) + size_t(i[2] + ub)) * 3;
    }
}

} // namespace

// Replaces colour with the weighted sum of up to eight slots. Each slot sees the stage's input,
// since colour is written only at the end. The weights are not normalised: a stage whose weights
// are all 0 gives black, and leaving a colour unchanged takes a null table of weight 1.
extern "C" void camera_raw_stage_color(const CameraRawStage *stage, int grid, double colour[3])
{
    double sum[3] = {0, 0, 0};
    Trilinear t;
    bool prepared = false;
    for (int slot = 0; slot < 8; ++slot) {
        const double w = stage->weights[slot];
        if (w == 0)
            continue;
        // A slot without a table contributes the input colour itself: weight 0.6 there and 0.4 on
        // a table gives 0.6 × input + 0.4 × lookup.
        double out[3] = {colour[0], colour[1], colour[2]};
        if (const uint8_t *table = stage->tables[slot]) {
            // The corners depend only on the input colour and the grid, so the first slot with a
            // table computes them and the later ones reuse them.
            if (!prepared) {
                trilinearOf(grid, colour, t);
                prepared = true;
            }
            double sums[3] = {0, 0, 0};
            for (int corner = 0; corner < 8; ++corner) {
                const double cw = t.weights[corner];
                if (cw == 0)
                    continue;
                const uint8_t *e = table + t.offsets[corner];
                sums[0] += cw * double(e[0]);
                sums[1] += cw * double(e[1]);
                sums[2] += cw * double(e[2]);
            }
            for (int c = 0; c < 3; ++c)
                out[c] = sums[c] / 255;
        }
        for (int c = 0; c < 3; ++c)
            sum[c] += w * out[c];
    }
    // Slot weights may add up to more than 1 or be negative, so the sum is held to 0..1 before the
    // next stage takes it as input.
    for (int c = 0; c < 3; ++c)
        colour[c] = std::clamp(sum[c], 0.0, 1.0);
}

namespace {

// n is the grid of the LUT being written and grid that of the reference tables the stages read;
// the two are independent.
struct ComposeBand
{
    float *lut;
    int n;
    const CameraRawStage *stages;
    int count;
    int grid;
};

// Bands over the (red, green) index pairs: every entry is worked out alone, so the table is the
// same however it is split, and a 33 grid keeps every pool thread busy.
void compose_band(void *parameters, uint64_t first, uint64_t end)
{
    const ComposeBand &p = *static_cast<const ComposeBand *>(parameters);
    const size_t n = size_t(p.n);
    for (uint64_t pair = first; pair < end; ++pair) {
        // With n = 33, pair 40 is red index 1 and green index 7.
        const uint64_t i = pair / n;
        const size_t j = size_t(pair % n);
        for (size_t k = 0; k < n; ++k) {
            // The entry starts as its own grid position, 0 to 1 inclusive, and the stages then run
            // over it in array order, each fed with the previous result.
            double colour[3] = {double(i) / (p.n - 1), double(j) / (p.n - 1), double(k) / (p.n - 1)};
            for (int s = 0; s < p.count; ++s)
                camera_raw_stage_color(&p.stages[s], p.grid, colour);
            float *e = p.lut + ((size_t(i) * n + j) * n + k) * 3;
            e[0] = float(colour[0]);
            e[1] = float(colour[1]);
            e[2] = float(colour[2]);
        }
    }
}

// Like compose_band, but the starting colour is what the LUT already holds, so the new stages act
// after those composed earlier. Each entry is read and written by itself, which makes working in
// place across bands sound.
void compose_onto_band(void *parameters, uint64_t first, uint64_t end)
{
    const ComposeBand &p = *static_cast<const ComposeBand *>(parameters);
    for (uint64_t e = first; e < end; ++e) {
        float *entry = p.lut + e * 3;
        double colour[3] = {entry[0], entry[1], entry[2]};
        for (int s = 0; s < p.count; ++s)
            camera_raw_stage_color(&p.stages[s], p.grid, colour);
        entry[0] = float(colour[0]);
        entry[1] = float(colour[1]);
        entry[2] = float(colour[2]);
    }
}

} // namespace

// Overwrites the whole LUT of n³ × 3 floats. A count of 0 or less runs no stage and leaves the
// identity LUT. A grid below 2 is refused because positions are divided by n − 1.
extern "C" void camera_raw_compose(float *lut, int n, const CameraRawStage *stages, int count, int grid)
{
    if (lut == nullptr || n < 2)
        return;
    ComposeBand p{lut, n, stages, std::max(count, 0), grid};
    camera_raw_bands(uint64_t(n) * uint64_t(n), compose_band, &p);
}

// Here a count of 0 means there is nothing to add, so the LUT is left as it stands. The bands run
// over single entries, not (red, green) pairs.
extern "C" void camera_raw_compose_onto(float *lut, int n, const CameraRawStage *stages, int count, int grid)
{
    if (lut == nullptr || n < 2 || count <= 0)
        return;
    ComposeBand p{lut, n, stages, count, grid};
    camera_raw_bands(uint64_t(n) * uint64_t(n) * uint64_t(n), compose_onto_band, &p);
}

namespace {

// At full alpha, highClip is the lowest value that rounds to 255. lowClip is half a byte step
// above 0, and both limits themselves count as clipped.
constexpr double highClip = 254.5 / 255;
constexpr double lowClip = 0.5 / 255;

// Mode 1 shows each channel at or above highClip as 1 and the others as 0. Mode 2 shows white
// where nothing is clipped and otherwise drops the clipped channels: (0.001, 0.5, 0.5) becomes (0,
// 1, 1). Any other mode leaves the colour alone. develop_band_avx2 carries its own copy of these
// rules.
[[gnu::always_inline]] inline void clipView(int32_t mode, double c[3])
{
    if (mode == 1) {
        for (int k = 0; k < 3; ++k)
            c[k] = c[k] >= highClip ? 1.0 : 0.0;
    } else if (mode == 2) {
        if (c[0] <= lowClip || c[1] <= lowClip || c[2] <= lowClip) {
            for (int k = 0; k < 3; ++k)
                c[k] = c[k] <= lowClip ? 0.0 : 1.0;
        } else {
            c[0] = c[1] = c[2] = 1;
        }
    }
}

// A null lut means the straight colour goes directly to the view; n is then not used for a lookup.
struct DevelopBand
{
    uint8_t *pixels;
    uint64_t width;
    uint64_t bytesPerLine;
    const float *lut;
    int n;
    int32_t mode;
};

// The definition: straight colour, lookup and view worked out per pixel as written.
void develop_band_scalar(void *parameters, uint64_t first, uint64_t end)
{
    const DevelopBand &p = *static_cast<const DevelopBand *>(parameters);
    for (uint64_t y = first; y < end; ++y) {
        uint8_t *px = p.pixels + y * p.bytesPerLine;
        for (uint64_t x = 0; x < p.width; ++x, px += 4) {
            const double a = px[3];
            // A fully transparent pixel has no straight colour to divide out, so its bytes stay
            // untouched.
            if (px[3] == 0)
                continue;
            double c[3];
            // Byte 64 at alpha 128 gives 127.5 / 255 = 0.5. A byte above its alpha is held to 1.
            // fillStraightCells uses this same sequence of operations, on which the equality of
            // the doubles rests.
            for (int k = 0; k < 3; ++k)
                c[k] = std::min(double(px[k]) * 255 / a, 255.0) / 255;
            if (p.lut != nullptr)
                composed_lookup(p.lut, p.n, &c[0], &c[1], &c[2]);
            clipView(p.mode, c);
            write_premultiplied(px, c[0], c[1], c[2], a);
        }
    }
}

// The cell coordinate v = min(max(c, 0), 1) × (n − 1) of the straight value
// c = min(byte × 255 / alpha, 255) / 255 of every (alpha, byte) pair, alpha 1..255 at
// (alpha × 256 + byte): the same doubles the definition computes, looked up instead of divided.
// The cell is then v's whole part (n − 2 for v = n − 1) and the fraction v minus the cell.
constexpr size_t straightEntries = 256 * 256;

void fillStraightCells(int n, double *v)
{
    // The caller's array arrives uninitialised. The alpha 0 row is filled only to be defined, as
    // the develop loops skip those pixels.
    for (int b = 0; b < 256; ++b)
        v[b] = 0;
    for (int alpha = 1; alpha < 256; ++alpha) {
        for (int b = 0; b < 256; ++b) {
            const double c = std::min(double(b) * 255 / double(alpha), 255.0) / 255;
            v[alpha * 256 + b] = std::clamp(c, 0.0, 1.0) * (n - 1);
        }
    }
}

// The table of the develop's own grid is made once per process; any other grid gets its own.
constexpr int developGrid = 33;

const double *developGridCells()
{
    // The static initialiser runs once even when several threads arrive together, and the table is
    // read-only afterwards.
    static const std::unique_ptr<double[]> cells = [] {
        std::unique_ptr<double[]> v(new double[straightEntries]);
        fillStraightCells(developGrid, v.get());
        return v;
    }();
    return cells.get();
}

// The second half of cellOf, for a v already clamped and scaled by fillStraightCells.
[[gnu::always_inline]] inline void cellAt(double v, int n, int &i, double &f)
{
    i = v >= n - 1 ? n - 2 : int(v);
    f = v - i;
}

// Unrolled form of trilinear plus the clamps of composed_lookup. The arrays w and e follow the
// corner numbering there, red as the high bit and blue as the low one, and each product is taken
// red, green, blue; another order could change the last bits of the sums.
[[gnu::always_inline]] inline void lookupCells(const float *lut, int n, const int i[3], const double f[3],
                                               double out[3])
{
    const size_t n2 = size_t(n) * size_t(n);
    const float *base = lut + (size_t(i[0]) * n2 + size_t(i[1]) * size_t(n) + size_t(i[2])) * 3;
    const size_t dr = n2 * 3;
    const size_t dg = size_t(n) * 3;
    const double r0 = 1 - f[0], g0 = 1 - f[1], b0 = 1 - f[2];
    const double w[8] = {r0 * g0 * b0,         r0 * g0 * f[2],         r0 * f[1] * b0,         r0 * f[1] * f[2],
                         f[0] * g0 * b0,       f[0] * g0 * f[2],       f[0] * f[1] * b0,       f[0] * f[1] * f[2]};
    const float *e[8] = {base,           base + 3,           base + dg,           base + dg + 3,
                         base + dr,      base + dr + 3,      base + dr + dg,      base + dr + dg + 3};
    // Same order of addition as the definition; a corner of weight 0 adds exactly 0.
    double s0 = 0, s1 = 0, s2 = 0;
    for (int k = 0; k < 8; ++k) {
        if (w[k] == 0)
            continue;
        s0 += w[k] * double(e[k][0]);
        s1 += w[k] * double(e[k][1]);
        s2 += w[k] * double(e[k][2]);
    }
    out[0] = std::clamp(s0, 0.0, 1.0);
    out[1] = std::clamp(s1, 0.0, 1.0);
    out[2] = std::clamp(s2, 0.0, 1.0);
}

// Holds borrowed pointers only; adjust_camera_raw owns the tables and keeps them alive until the
// bands are done.
struct FastDevelop
{
    DevelopBand band;
    const double *cells;  // the straight-value cells of the LUT's grid, or null without a LUT
    const float *padded; // the LUT with four floats an entry (red, green, blue, 0), or null
};

// The LUT test is settled at compile time, leaving no branch on it per pixel.
template<bool WithLut>
[[gnu::always_inline]] inline void develop_rows(const FastDevelop &f, uint64_t first, uint64_t end)
{
    const DevelopBand &p = f.band;
    for (uint64_t y = first; y < end; ++y) {
        uint8_t *px = p.pixels + y * p.bytesPerLine;
        for (uint64_t x = 0; x < p.width; ++x, px += 4) {
            const uint32_t alpha = px[3];
            if (alpha == 0)
                continue;
            double c[3];
            if constexpr (WithLut) {
                // One row of 256 coordinates belongs to this alpha, so each channel costs a lookup
                // by byte in place of a division.
                const double *v = f.cells + alpha * 256;
                int i[3];
                double fraction[3];
                for (int k = 0; k < 3; ++k)
                    cellAt(v[px[k]], p.n, i[k], fraction[k]);
                lookupCells(p.lut, p.n, i, fraction, c);
            } else {
                const double a = alpha;
                for (int k = 0; k < 3; ++k)
                    c[k] = std::min(double(px[k]) * 255 / a, 255.0) / 255;
            }
            clipView(p.mode, c);
            // write_premultiplied, inlined: round half away from zero, held to 0..alpha.
            const double a = alpha;
            for (int k = 0; k < 3; ++k) {
                const double v = roundAway(c[k] * a);
                px[k] = uint8_t(v > 0 ? (v < a ? v : a) : 0.0);
            }
        }
    }
}

void develop_band(void *parameters, uint64_t first, uint64_t end)
{
    const FastDevelop &p = *static_cast<const FastDevelop *>(parameters);
    if (p.band.lut != nullptr)
        develop_rows<true>(p, first, end);
    else
        develop_rows<false>(p, first, end);
}

#if VELLANOR_X86_BUILDS
// sum + weight × corner, the corner's floats widened.
[[VELLANOR_TARGET_AVX2]] inline __m256d add(__m256d sum, __m256d weight, __m128 corner)
{
    // Written as a separate multiply and add, rounding twice as the scalar code does; a fused
    // operation would round once and could change a byte.
    return _mm256_add_pd(sum, _mm256_mul_pd(weight, _mm256_cvtps_pd(corner)));
}

// The same arithmetic as develop_rows, with the three channels of one pixel in the lanes of a
// vector of four doubles: every lane sees the operations of the scalar code in the same order
// (products of the weights in red, green, blue order, the corners added 0 to 7, the same clamps
// and rounding), so the bytes are the same. The padded LUT holds a corner and its upper-blue
// neighbour in one 32-byte load.
[[VELLANOR_TARGET_AVX2]] void develop_band_avx2(void *parameters, uint64_t first, uint64_t end)
{
    const FastDevelop &p = *static_cast<const FastDevelop *>(parameters);
    // This path ignores any LUT, so a LUT without its padded copy must not be sent here;
    // adjust_camera_raw chooses develop_band in that case.
    if (p.padded == nullptr) {
        develop_rows<false>(p, first, end);
        return;
    }
    const int n = p.band.n;
    const int dr = n * n * 4;
    const int dg = n * 4;
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d minusHalf = _mm256_set1_pd(-0.5);
    const __m256d top = _mm256_set1_pd(double(n - 1));
    const __m256d lastCell = _mm256_set1_pd(double(n - 2));
    const __m256d high = _mm256_set1_pd(highClip);
    const __m256d low = _mm256_set1_pd(lowClip);
    // Steps in floats for one cell of red, green and blue in the padded LUT; the fourth lane
    // carries no channel.
    const __m128i strides = _mm_setr_epi32(dr, dg, 4, 0);
    const int32_t mode = p.band.mode;
    for (uint64_t y = first; y < end; ++y) {
        uint8_t *px = p.band.pixels + y * p.band.bytesPerLine;
        for (uint64_t x = 0; x < p.band.width; ++x, px += 4) {
            const uint32_t alpha = px[3];
            if (alpha == 0)
                continue;
            const double *row = p.cells + alpha * 256;
            const __m256d v = _mm256_setr_pd(row[px[0]], row[px[1]], row[px[2]], 0);
            const __m256d truncated = _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            // The same rule as cellAt: a coordinate at the top of the grid uses cell n − 2 with
            // fraction 1. It also keeps the eight-float loads below inside the LUT, the last one
            // ending exactly at its end.
            const __m256d i = _mm256_blendv_pd(truncated, lastCell, _mm256_cmp_pd(v, top, _CMP_GE_OQ));
            const __m256d f = _mm256_sub_pd(v, i);
            const __m128i offsets = _mm_mullo_epi32(_mm256_cvttpd_epi32(i), strides);
            const int offset = _mm_cvtsi128_si32(offsets) + _mm_extract_epi32(offsets, 1)
                + _mm_extract_epi32(offsets, 2);
            // Weights of the red × green pairs (lower red first), then times lower and upper blue.
            const __m256d g = _mm256_sub_pd(one, f); // 1 − f per channel
            // Red's lower weight fills lanes 0 and 1 and its upper weight lanes 2 and 3; green
            // alternates between lower and upper. The lanes of pairs thus match c0 to c3 below.
            const __m256d redWeights =
                _mm256_blend_pd(_mm256_permute4x64_pd(g, 0x00), _mm256_permute4x64_pd(f, 0x00), 0b1100);
            const __m256d greenWeights =
                _mm256_blend_pd(_mm256_permute4x64_pd(g, 0x55), _mm256_permute4x64_pd(f, 0x55), 0b1010);
            const __m256d pairs = _mm256_mul_pd(redWeights, greenWeights);
            const __m256d lower = _mm256_mul_pd(pairs, _mm256_permute4x64_pd(g, 0xaa));
            const __m256d upper = _mm256_mul_pd(pairs, _mm256_permute4x64_pd(f, 0xaa));
            const float *base = p.padded + offset;
            const __m256 c0 = _mm256_loadu_ps(base);
            const __m256 c1 = _mm256_loadu_ps(base + dg);
            const __m256 c2 = _mm256_loadu_ps(base + dr);
            const __m256 c3 = _mm256_loadu_ps(base + dr + dg);
            // Corners 0 to 7 in order, lower blue before upper blue. Zero weights are not skipped
            // here: with finite entries they add 0 and leave the sum as it was.
            __m256d sum = add(zero, _mm256_permute4x64_pd(lower, 0x00), _mm256_castps256_ps128(c0));
            sum = add(sum, _mm256_permute4x64_pd(upper, 0x00), _mm256_extractf128_ps(c0, 1));
            sum = add(sum, _mm256_permute4x64_pd(lower, 0x55), _mm256_castps256_ps128(c1));
            sum = add(sum, _mm256_permute4x64_pd(upper, 0x55), _mm256_extractf128_ps(c1, 1));
            sum = add(sum, _mm256_permute4x64_pd(lower, 0xaa), _mm256_castps256_ps128(c2));
            sum = add(sum, _mm256_permute4x64_pd(upper, 0xaa), _mm256_extractf128_ps(c2, 1));
            sum = add(sum, _mm256_permute4x64_pd(lower, 0xff), _mm256_castps256_ps128(c3));
            sum = add(sum, _mm256_permute4x64_pd(upper, 0xff), _mm256_extractf128_ps(c3, 1));
            __m256d c = _mm256_min_pd(_mm256_max_pd(sum, zero), one);
            if (mode == 1) {
                // The comparison gives all ones or all zeros, and masking the bits of 1.0 with it
                // yields exactly 1 or 0.
                c = _mm256_and_pd(_mm256_cmp_pd(c, high, _CMP_GE_OQ), one);
            } else if (mode == 2) {
                const __m256d clipped = _mm256_cmp_pd(c, low, _CMP_LE_OQ);
                // The unused fourth lane is 0 and so always counts as clipped; the mask of 7 keeps
                // it from deciding for the pixel.
                const int anyClipped = _mm256_movemask_pd(clipped) & 7;
                c = anyClipped ? _mm256_andnot_pd(clipped, one) : one;
            }
            // write_premultiplied: round half away from zero, held to 0..alpha.
            const __m256d a = _mm256_set1_pd(double(alpha));
            const __m256d scaled = _mm256_mul_pd(c, a);
            // Truncate, then step by one where the remainder reaches a half: 0.5 at alpha 255
            // scales to 127.5, truncates to 127 and becomes 128. The processor's own nearest mode
            // sends halves to even and would differ from roundAway.
            __m256d t = _mm256_round_pd(scaled, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            const __m256d r = _mm256_sub_pd(scaled, t);
            t = _mm256_add_pd(t, _mm256_and_pd(_mm256_cmp_pd(r, half, _CMP_GE_OQ), one));
            t = _mm256_sub_pd(t, _mm256_and_pd(_mm256_cmp_pd(r, minusHalf, _CMP_LE_OQ), one));
            t = _mm256_min_pd(_mm256_max_pd(t, zero), a);
            const __m128i words = _mm256_cvttpd_epi32(t);
            const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(words, words), words);
            // The two packs narrow the lanes to bytes with red lowest. The fourth byte is dropped,
            // since mode 2 can leave a 1 in that lane, and the pixel's own alpha is put back.
            const uint32_t colour = uint32_t(_mm_cvtsi128_si32(bytes)) & 0xffffffu;
            const uint32_t out = colour | (alpha << 24);
            std::memcpy(px, &out, 4);
        }
    }
}
#else
// Without the x86 build the name still exists, so adjust_camera_raw can pass it to pickKernelBuild
// without a platform branch.
void develop_band_avx2(void *parameters, uint64_t first, uint64_t end)
{
    develop_band(parameters, first, end);
}
#endif

} // namespace

// Works in place through develop_band_scalar, with no tables to allocate. A LUT needs at least two
// points a channel, or there would be no cell to blend in.
extern "C" void adjust_camera_raw_scalar(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                         const float *lut, int n, int32_t mode)
{
    if (pixels == nullptr || width == 0 || height == 0 || (lut != nullptr && n < 2))
        return;
    DevelopBand p{pixels, width, bytesPerLine, lut, n, mode};
    camera_raw_bands(height, develop_band_scalar, &p);
}

// Prepares the lookup tables, picks a build and runs it over the rows in place. Both tables are
// complete before the bands start and are only read by them.
extern "C" void adjust_camera_raw(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                  const float *lut, int n, int32_t mode)
{
    if (pixels == nullptr || width == 0 || height == 0 || (lut != nullptr && n < 2))
        return;
    // With neither a LUT nor a clipping view there is nothing to apply, and the pixels are left as
    // they are.
    if (lut == nullptr && mode != 1 && mode != 2)
        return;
    FastDevelop p{{pixels, width, bytesPerLine, lut, n, mode}, nullptr, nullptr};
    std::unique_ptr<double[]> ownCells;
    if (lut != nullptr) {
        if (n == developGrid) {
            p.cells = developGridCells();
        } else {
            ownCells.reset(new (std::nothrow) double[straightEntries]);
            // If the table can't be allocated the pixels stay unchanged, and the caller gets no
            // sign of it.
            if (!ownCells)
                return;
            fillStraightCells(n, ownCells.get());
            p.cells = ownCells.get();
        }
    }
    const auto chosen = pickKernelBuild(develop_band, develop_band_avx2);
    std::unique_ptr<float[]> padded;
    // The padded LUT is addressed by 32-bit offsets.
    const bool paddable = n <= 512;
    // Only the vector build reads the padded copy. The limit of 512 keeps its offsets below 512³ ×
    // 4 = 2^29 floats, well within the 32-bit multiplies.
    if (lut != nullptr && chosen != develop_band && paddable) {
        const size_t entries = size_t(n) * size_t(n) * size_t(n);
        // For the 33 grid this is 35,937 entries of 16 bytes, about 575 kB. Failure here is not
        // fatal, as the unpadded LUT still serves develop_band.
        padded.reset(new (std::nothrow) float[entries * 4]);
        if (padded) {
            for (size_t e = 0; e < entries; ++e) {
                padded[4 * e] = lut[3 * e];
                padded[4 * e + 1] = lut[3 * e + 1];
                padded[4 * e + 2] = lut[3 * e + 2];
                padded[4 * e + 3] = 0;
            }
        }
    }
    p.padded = padded.get();
    // The chosen build runs if it has its padded LUT or needs none. A LUT that is too large to
    // pad, or whose copy failed, goes to develop_band, which gives the same bytes from the
    // original layout.
    camera_raw_bands(height, padded || lut == nullptr ? chosen : develop_band, &p);
}
