/*
 * Blurs and smooths float planes, then applies texture, clarity, dehaze, glow and the post-crop
 * vignette to premultiplied 8-bit pixels in place. A blur is a row pass into a scratch plane
 * followed by a column pass out of it, and the guided filter is built from four such blurs. The
 * effects entry point first derives what needs the unmodified picture (luminance, smoothed and
 * glow planes, haze colour) and only then runs the per-pixel band that overwrites it. A failed
 * allocation on the way there leaves the pixels as they were.
 */
#include "filters/pixels/CameraRawKernels.h"
#include "raster/SrgbCurve.h"

#include "filters/pixels/CameraRawPlanes.h"
#include "filters/pixels/KernelMath.h"
#include "raster/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#if VELLANOR_X86_BUILDS
#include <immintrin.h>
#endif

// The effects kernel (texture, clarity, dehaze, glow, post-crop vignette) and the plane filters
// it and the detail kernels are built on.

namespace {

using Plane = CameraRawPlane;

// One pass over a whole plane, shared by its bands. Source and destination must be different
// planes, because the running sum still subtracts source samples that lie up to radius behind the
// one just written.
struct BlurPass
{
    const float *source;
    float *destination;
    uint64_t width;
    uint64_t height;
    int32_t radius;
};

// Rows of a band, four at a time so that their running sums (the window [x − r, x + r], edges
// repeated, in double precision) advance side by side; each row's arithmetic is that of one row
// alone, in the same order.
template<int Rows>
[[gnu::always_inline]] inline void blurRowGroup(const float *const *in, float *const *out, int64_t w, int64_t r)
{
    const double n = double(2 * r + 1);
    // The clamp also covers windows wider than the row: with w = 3 and r = 5 each read still lands
    // on column 0, 1 or 2.
    const auto at = [&](int k, int64_t x) { return double(in[k][x < 0 ? 0 : (x >= w ? w - 1 : x)]); };
    double sum[Rows];
    // The sum starts as the full window of column 0. For the row 3, 6, 9 with r = 1 it is 3 + 3 +
    // 6 = 12, giving 4; the next two steps each add 9 − 3, so the sums 18 and 24 give 6 and 8.
    for (int k = 0; k < Rows; ++k) {
        sum[k] = 0;
        for (int64_t j = -r; j <= r; ++j)
            sum[k] += at(k, j);
    }
    // Columns whose window needs no edge rule: x − r ≥ 0 and x + r + 1 ≤ w − 1.
    const int64_t innerFirst = std::min(r, w);
    // With w = 10 and r = 2, columns 2 to 6 take the unclamped loop. With w = 4 and r = 3 the
    // maximum leaves that loop empty, and the two clamped loops cover the row between them.
    const int64_t innerEnd = std::max(innerFirst, w - r - 1);
    int64_t x = 0;
    for (; x < innerFirst; ++x)
        for (int k = 0; k < Rows; ++k) {
            // Written before the sum moves on: up to here the sum is the window of column x,
            // afterwards that of x + 1.
            out[k][x] = float(sum[k] / n);
            sum[k] += at(k, x + r + 1) - at(k, x - r);
        }
    for (; x < innerEnd; ++x)
        for (int k = 0; k < Rows; ++k) {
            out[k][x] = float(sum[k] / n);
            sum[k] += double(in[k][x + r + 1]) - double(in[k][x - r]);
        }
    for (; x < w; ++x)
        for (int k = 0; k < Rows; ++k) {
            out[k][x] = float(sum[k] / n);
            sum[k] += at(k, x + r + 1) - at(k, x - r);
        }
}

// Ten rows go as two groups of four and two single rows. How the bands are cut does not change the
// result, since no sum is carried from one row to another.
[[gnu::always_inline]] inline void blurRows(const BlurPass &p, uint64_t first, uint64_t end)
{
    const int64_t w = int64_t(p.width);
    uint64_t y = first;
    for (; y + 4 <= end; y += 4) {
        const float *in[4] = {p.source + y * p.width, p.source + (y + 1) * p.width, p.source + (y + 2) * p.width,
                              p.source + (y + 3) * p.width};
        float *out[4] = {p.destination + y * p.width, p.destination + (y + 1) * p.width,
                         p.destination + (y + 2) * p.width, p.destination + (y + 3) * p.width};
        blurRowGroup<4>(in, out, w, p.radius);
    }
    for (; y < end; ++y) {
        const float *in[1] = {p.source + y * p.width};
        float *out[1] = {p.destination + y * p.width};
        blurRowGroup<1>(in, out, w, p.radius);
    }
}

// Columns first .. end − 1, all at once row by row: each column keeps its own running sum, added
// in the same order as a column-by-column pass, so the result is that pass's.
[[gnu::always_inline]] inline void blurColumns(const BlurPass &p, uint64_t first, uint64_t end, double *sums)
{
    const int64_t h = int64_t(p.height);
    const int64_t r = p.radius;
    const uint64_t w = p.width;
    const uint64_t span = end - first;
    const double n = double(2 * r + 1);
    // The pointer is already moved on to column first, so the loops below index it from 0, as they
    // do sums.
    const auto row = [&](int64_t y) { return p.source + uint64_t(y < 0 ? 0 : (y >= h ? h - 1 : y)) * w + first; };
    // The caller reuses sums from chunk to chunk, so it has to be cleared here. It needs room for
    // end − first doubles.
    for (uint64_t x = 0; x < span; ++x)
        sums[x] = 0;
    for (int64_t k = -r; k <= r; ++k) {
        const float *in = row(k);
        for (uint64_t x = 0; x < span; ++x)
            sums[x] += double(in[x]);
    }
    for (int64_t y = 0; y < h; ++y) {
        float *out = p.destination + uint64_t(y) * w + first;
        // The clamped row lookup handles the top and bottom edges, so one loop serves the whole
        // height. Both rows come from the source plane, which this pass never writes.
        const float *add = row(y + r + 1);
        const float *sub = row(y - r);
        for (uint64_t x = 0; x < span; ++x) {
            out[x] = float(sums[x] / n);
            sums[x] += double(add[x]) - double(sub[x]);
        }
    }
}

void blur_rows_band(void *parameters, uint64_t first, uint64_t end)
{
    blurRows(*static_cast<const BlurPass *>(parameters), first, end);
}

#if VELLANOR_X86_BUILDS
// Four rows in the lanes of a double vector: each lane sees the scalar pass's operations in the
// same order (the window summed from its left end, then one subtraction and one addition per
// step, the division by n, the narrowing), so the floats are the same.
[[VELLANOR_TARGET_AVX2]] void blur_rows_band_avx2(void *parameters, uint64_t first, uint64_t end)
{
    const BlurPass &p = *static_cast<const BlurPass *>(parameters);
    const int64_t w = int64_t(p.width);
    const int64_t r = p.radius;
    const __m256d n = _mm256_set1_pd(double(2 * r + 1));
    const auto clampX = [w](int64_t x) { return x < 0 ? 0 : (x >= w ? w - 1 : x); };
    uint64_t y = first;
    for (; y + 4 <= end; y += 4) {
        const float *in[4] = {p.source + y * p.width, p.source + (y + 1) * p.width, p.source + (y + 2) * p.width,
                              p.source + (y + 3) * p.width};
        float *out[4] = {p.destination + y * p.width, p.destination + (y + 1) * p.width,
                         p.destination + (y + 2) * p.width, p.destination + (y + 3) * p.width};
#define VELLANOR_BLUR_COLUMN(x) _mm256_setr_pd(in[0][x], in[1][x], in[2][x], in[3][x])
        __m256d sum = _mm256_setzero_pd();
        for (int64_t j = -r; j <= r; ++j) {
            const int64_t c = clampX(j);
            sum = _mm256_add_pd(sum, VELLANOR_BLUR_COLUMN(c));
        }
        // Both columns are clamped on each step instead of splitting the row into edge and inner
        // loops; the samples read are the same as in the scalar pass.
        for (int64_t x = 0; x < w; ++x) {
            // _mm_store_ps needs 16-byte alignment. The four lanes belong to four different rows,
            // so they are scattered one at a time.
            alignas(16) float value[4];
            _mm_store_ps(value, _mm256_cvtpd_ps(_mm256_div_pd(sum, n)));
            out[0][x] = value[0];
            out[1][x] = value[1];
            out[2][x] = value[2];
            out[3][x] = value[3];
            const int64_t added = clampX(x + r + 1);
            const int64_t removed = clampX(x - r);
            sum = _mm256_add_pd(sum, _mm256_sub_pd(VELLANOR_BLUR_COLUMN(added), VELLANOR_BLUR_COLUMN(removed)));
        }
#undef VELLANOR_BLUR_COLUMN
    }
    if (y < end)
        blurRows(p, y, end);
}
#else
// Without x86 builds the name still exists and forwards to the scalar pass, so box_blur_plane can
// name both variants on every platform.
void blur_rows_band_avx2(void *parameters, uint64_t first, uint64_t end)
{
    blur_rows_band(parameters, first, end);
}
#endif

// Keeps the running sums in a stack buffer of 512 doubles, or 4096 bytes. It is a multiple of
// four, so in the AVX2 pass only the last chunk of a band can have columns left over.
constexpr uint64_t columnChunk = 512;

// Runs each chunk down the full height before starting the next; a band of 1300 columns is cut
// into 512, 512 and 276.
void blur_columns_band(void *parameters, uint64_t first, uint64_t end)
{
    double sums[columnChunk];
    for (uint64_t c = first; c < end; c += columnChunk)
        blurColumns(*static_cast<const BlurPass *>(parameters), c, std::min(end, c + columnChunk), sums);
}

#if VELLANOR_X86_BUILDS
// Four columns in the lanes of a double vector, each with the scalar pass's running sum.
[[VELLANOR_TARGET_AVX2]] void blurColumnsAvx2(const BlurPass &p, uint64_t first, uint64_t end, double *sums)
{
    const int64_t h = int64_t(p.height);
    const int64_t r = p.radius;
    const uint64_t w = p.width;
    const uint64_t span = end - first;
    // Rounds down to a multiple of four: of 10 columns, 8 go through the vectors and the last 2
    // through blurColumns, which clears the part of sums it uses.
    const uint64_t vectorSpan = span & ~uint64_t(3);
    const __m256d n = _mm256_set1_pd(double(2 * r + 1));
    const auto row = [&](int64_t y) { return p.source + uint64_t(y < 0 ? 0 : (y >= h ? h - 1 : y)) * w + first; };
    for (uint64_t x = 0; x < vectorSpan; x += 4)
        _mm256_storeu_pd(sums + x, _mm256_setzero_pd());
    for (int64_t k = -r; k <= r; ++k) {
        const float *in = row(k);
        for (uint64_t x = 0; x < vectorSpan; x += 4)
            _mm256_storeu_pd(sums + x, _mm256_add_pd(_mm256_loadu_pd(sums + x), _mm256_cvtps_pd(_mm_loadu_ps(in + x))));
    }
    for (int64_t y = 0; y < h; ++y) {
        float *out = p.destination + uint64_t(y) * w + first;
        const float *add = row(y + r + 1);
        const float *sub = row(y - r);
        for (uint64_t x = 0; x < vectorSpan; x += 4) {
            const __m256d sum = _mm256_loadu_pd(sums + x);
            _mm_storeu_ps(out + x, _mm256_cvtpd_ps(_mm256_div_pd(sum, n)));
            const __m256d step = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(add + x)), _mm256_cvtps_pd(_mm_loadu_ps(sub + x)));
            _mm256_storeu_pd(sums + x, _mm256_add_pd(sum, step));
        }
    }
    if (vectorSpan < span)
        blurColumns(p, first + vectorSpan, end, sums);
}

[[VELLANOR_TARGET_AVX2]] void blur_columns_band_avx2(void *parameters, uint64_t first, uint64_t end)
{
    double sums[columnChunk];
    for (uint64_t c = first; c < end; c += columnChunk)
        blurColumnsAvx2(*static_cast<const BlurPass *>(parameters), c, std::min(end, c + columnChunk), sums);
}
#else
void blur_columns_band_avx2(void *parameters, uint64_t first, uint64_t end)
{
    blur_columns_band(parameters, first, end);
}
#endif

using Band = void (*)(void *, uint64_t, uint64_t);

// Returns 0 only when the scratch plane cannot be allocated, and then destination is untouched.
// Null planes and empty sizes count as success with nothing done. Both planes are packed, width
// floats to a row.
int boxBlur(const float *source, float *destination, uint64_t width, uint64_t height, int32_t radius, Band rows,
            Band columns)
{
    if (source == nullptr || destination == nullptr || width == 0 || height == 0)
        return 1;
    // A radius of zero or less means no blur, so the plane is copied unless it is already in
    // place.
    if (radius <= 0) {
        if (source != destination)
            std::copy(source, source + width * height, destination);
        return 1;
    }
    // With a scratch plane between the passes, destination may be the same plane as source;
    // guided_filter_plane relies on this for its coefficients.
    Plane scratch(width, height);
    if (!scratch)
        return 0;
    BlurPass horizontal{source, scratch.data(), width, height, radius};
    camera_raw_bands(height, rows, &horizontal);
    BlurPass vertical{scratch.data(), destination, width, height, radius};
    // Bands here are ranges of columns, not rows. Each one reads the full height of scratch, so
    // the horizontal pass must have finished for all rows first.
    camera_raw_bands(width, columns, &vertical);
    return 1;
}

} // namespace

// Stays with the scalar bands whatever the processor offers; otherwise the same contract as
// box_blur_plane.
extern "C" int box_blur_plane_scalar(const float *source, float *destination, uint64_t width, uint64_t height,
                                     int32_t radius)
{
    return boxBlur(source, destination, width, height, radius, blur_rows_band, blur_columns_band);
}

// Picks the row and column passes separately. Any pairing works, because the variants share one
// signature and meet only through the scratch plane.
extern "C" int box_blur_plane(const float *source, float *destination, uint64_t width, uint64_t height,
                              int32_t radius)
{
    const Band rows = pickKernelBuild<Band>(blur_rows_band, blur_rows_band_avx2);
    const Band columns = pickKernelBuild<Band>(blur_columns_band, blur_columns_band_avx2);
    return boxBlur(source, destination, width, height, radius, rows, columns);
}

// Edge-preserving smoothing: each window is fitted with a line a × source + b, whose slope is near
// 0 in flat areas and near 1 across strong edges. Returns 0 if a plane cannot be allocated, in
// which case destination is untouched, since it is written only in the last loop.
extern "C" int guided_filter_plane(const float *source, float *destination, uint64_t width, uint64_t height,
                                   int32_t radius)
{
    if (source == nullptr || destination == nullptr || width == 0 || height == 0)
        return 1;
    const uint64_t count = width * height;
    Plane mean(width, height);
    Plane meanSq(width, height);
    Plane a(width, height);
    Plane b(width, height);
    if (!mean || !meanSq || !a || !b)
        return 0;
    // Plane a serves twice: it holds the squares until meanSq has been blurred from it, then the
    // slopes.
    for (uint64_t i = 0; i < count; ++i)
        a[i] = source[i] * source[i];
    if (!box_blur_plane(source, mean.data(), width, height, radius)
        || !box_blur_plane(a.data(), meanSq.data(), width, height, radius))
        return 0;
    const float epsilon = 0.01f;
    for (uint64_t i = 0; i < count; ++i) {
        const float m = mean[i];
        // Mean of the squares minus square of the mean. Rounding can push it slightly below zero
        // in a flat area; for samples in 0..1 epsilon is far larger than that error and keeps the
        // divisor positive.
        const float variance = meanSq[i] - m * m;
        // Epsilon sets which contrast counts as an edge: a variance of 0.01 gives 0.5, one of 0.09
        // gives 0.9, and 0 gives 0, which leaves just the mean.
        const float k = variance / (variance + epsilon);
        a[i] = k;
        b[i] = m - k * m;
    }
    // A pixel lies in many windows, each with its own line, so the coefficients are averaged
    // before use.
    if (!box_blur_plane(a.data(), a.data(), width, height, radius) || !box_blur_plane(b.data(), b.data(), width, height, radius))
        return 0;
    for (uint64_t i = 0; i < count; ++i)
        destination[i] = a[i] * source[i] + b[i];
    return 1;
}

namespace {

// The weights add up to 1, so channels in 0..1 give a result in 0..1; the histogram index in
// adjust_camera_raw_effects depends on that.
double effectsLuminance(double r, double g, double b)
{
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// The two buffers step differently from row to row: pixels by bytesPerLine bytes, plane by width
// floats.
struct EffectsLumaBand
{
    const uint8_t *pixels;
    uint64_t width;
    uint64_t bytesPerLine;
    float *plane;
};

void effects_luma_band(void *parameters, uint64_t first, uint64_t end)
{
    const EffectsLumaBand &p = *static_cast<const EffectsLumaBand *>(parameters);
    for (uint64_t y = first; y < end; ++y) {
        const uint8_t *px = p.pixels + y * p.bytesPerLine;
        float *out = p.plane + y * p.width;
        for (uint64_t x = 0; x < p.width; ++x, px += 4) {
            // Avoids dividing by a zero alpha. The pixel enters the later blurs as luminance 0.
            if (px[3] == 0) {
                out[x] = 0;
                continue;
            }
            const double a = px[3];
            // Dividing by alpha undoes the premultiplication: 64 at alpha 128 is 0.5. The cap at 1
            // covers a channel larger than its alpha.
            out[x] = float(effectsLuminance(std::min(px[0] / a, 1.0), std::min(px[1] / a, 1.0), std::min(px[2] / a, 1.0)));
        }
    }
}

// Settings and borrowed planes for effects_band. The planes belong to adjust_camera_raw_effects
// and must outlive the bands; a null plane switches its effect off.
struct Effects
{
    uint8_t *pixels;
    uint64_t width;
    uint64_t height;
    uint64_t bytesPerLine;
    const float *texturePlane;
    const float *clarityPlane;
    const float *glowPlane;
    double texture;
    double clarity;
    double dehaze;
    double haze[3];
    double glow;
    double glowTint[3];
    double glowStrength;
    double vignetteAmount;
    int32_t vignetteStyle;
    double vignetteMidpoint;
    double vignetteRoundness;
    double vignetteFeather;
    double vignetteHighlights;
};

// Applies the effects in a fixed order, each working on the colour left by the one before: texture
// and clarity, dehaze, glow, vignette. Fully transparent pixels are skipped and keep their bytes.
void effects_band(void *parameters, uint64_t first, uint64_t end)
{
    const Effects &p = *static_cast<const Effects *>(parameters);
    // Positive and negative settings have different strengths: texture 50 gives a gain of 0.3, and
    // −50 gives −0.25.
    const double textureGain = p.texture / 100 * (p.texture > 0 ? 0.6 : 0.5);
    const double clarityGain = p.clarity / 100 * (p.clarity > 0 ? 0.85 : 0.5);
    const double d = p.dehaze / 100;
    const double a = p.vignetteAmount / 100;
    for (uint64_t y = first; y < end; ++y) {
        uint8_t *px = p.pixels + y * p.bytesPerLine;
        for (uint64_t x = 0; x < p.width; ++x, px += 4) {
            if (px[3] == 0)
                continue;
            const double alpha = px[3];
            double c[3] = {std::min(px[0] / alpha, 1.0), std::min(px[1] / alpha, 1.0), std::min(px[2] / alpha, 1.0)};
            const uint64_t i = y * p.width + x;
            if (p.texturePlane != nullptr || p.clarityPlane != nullptr) {
                const double L = effectsLuminance(c[0], c[1], c[2]);
                // L minus the smoothed plane is the local detail; a positive gain adds to it and a
                // negative one takes some away. Both effects measure from the same L and are
                // summed, so neither acts on the other's result.
                double delta = 0;
                if (p.texturePlane != nullptr)
                    delta += textureGain * (L - p.texturePlane[i]);
                if (p.clarityPlane != nullptr)
                    delta += clarityGain * (L - p.clarityPlane[i]);
                if (delta != 0)
                    scale_luminance(&c[0], &c[1], &c[2], std::clamp(L + delta, 0.0, 1.0));
            }
            if (d != 0) {
                if (d > 0) {
                    // The smallest channel relative to the haze colour estimates how much haze
                    // covers the pixel. The floor of 0.001 prevents a division by zero.
                    double m = 1;
                    for (int k = 0; k < 3; ++k)
                        m = std::min(m, c[k] / std::max(p.haze[k], 0.001));
                    // With d = 1, haze 0.8 and a grey of 0.4, m is 0.5 and T is 0.65, so the grey
                    // drops to about 0.18. The floor of 0.5 means the distance from the haze
                    // colour is at most doubled.
                    const double T = std::max(1 - 0.7 * d * m, 0.5);
                    for (int k = 0; k < 3; ++k)
                        c[k] = (c[k] - p.haze[k]) / T + p.haze[k];
                } else {
                    // Negative dehaze blends towards the haze colour instead, by 30 % at d = −1.
                    const double s = 0.3 * std::pow(-d, 1.3);
                    for (int k = 0; k < 3; ++k)
                        c[k] = c[k] * (1 - s) + p.haze[k] * s;
                }
                // The division by T can push channels out of 0..1, so they are brought back before
                // the later steps.
                for (double &v : c)
                    v = std::clamp(v, 0.0, 1.0);
            }
            if (p.glowPlane != nullptr && p.glow > 0) {
                const double v = p.glowPlane[i] * p.glow / 100 * p.glowStrength;
                for (int k = 0; k < 3; ++k)
                    c[k] = std::clamp(c[k] + p.glowTint[k] * v, 0.0, 1.0);
            }
            if (p.vignetteAmount != 0) {
                // The mask is taken at the pixel centre. Roundness is shifted by 100 and capped:
                // −40 is passed as 60, and anything from 0 up as 100.
                const double u = vignette_mask_at(double(x) + 0.5, double(y) + 0.5, double(p.width), double(p.height),
                                                  p.vignetteMidpoint + 5.9, std::min(p.vignetteRoundness + 100, 100.0),
                                                  p.vignetteFeather);
                const double v = a * u;
                if (p.vignetteStyle == 0) {
                    if (u > 0) {
                        // Highlight measure: 0 up to a luminance of 0.45, rising to 1 at full
                        // white.
                        const double z = std::clamp((effectsLuminance(c[0], c[1], c[2]) - 0.45) / 0.55, 0.0, 1.0);
                        double lin[3] = {srgbToLinear(c[0]), srgbToLinear(c[1]), srgbToLinear(c[2])};
                        if (a < 0) {
                            // Darkening multiplies linear light. At a = −1 and u = 1 a shadow
                            // keeps exp(−5.8), about 0.3 %, while a pure white with highlights at
                            // 100 has an exponent of 0 and is unchanged.
                            const double f = std::exp(-5.8 * std::pow(-a, 1.43) * u
                                                      * (1 - p.vignetteHighlights / 100 * z) * (1 - 0.3 * z));
                            for (double &l : lin)
                                l *= f;
                        } else if (a > 0) {
                            // Lightening moves linear light towards white by f. At a = 1, f equals
                            // u; at a = 0.5 the exponent of u is 1.75, which holds the effect
                            // closer to the edge.
                            const double f = std::pow(a, 0.85) * std::pow(u, 1 + 1.5 * (1 - a));
                            for (double &l : lin)
                                l = l + (1 - l) * f;
                        }
                        for (int k = 0; k < 3; ++k)
                            c[k] = linearToSrgb(lin[k]);
                    }
                } else {
                    // The other styles work directly on the encoded values: multiplied down for
                    // negative v, blended towards white for positive v.
                    if (v < 0)
                        for (double &ch : c)
                            ch *= 1 + v;
                    else if (v > 0)
                        for (double &ch : c)
                            ch = ch + (1 - ch) * v;
                    // Style 1 also fades colour towards grey, keeping a quarter of it where u and
                    // |a| are both 1. L is read after the step above, so the new brightness is
                    // preserved.
                    if (p.vignetteStyle == 1 && u > 0) {
                        const double L = effectsLuminance(c[0], c[1], c[2]);
                        const double f = 1 - 0.75 * u * std::abs(a);
                        for (double &ch : c)
                            ch = std::clamp((ch - L) * f + L, 0.0, 1.0);
                    }
                }
            }
            write_premultiplied(px, c[0], c[1], c[2], alpha);
        }
    }
}

} // namespace

extern "C" void adjust_camera_raw_effects(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                          int32_t glowStyle, int32_t vignetteStyle, double texture, double clarity,
                                          double dehaze, double glow, double glowRange, double glowSpread,
                                          double glowWarmth, double vignetteAmount, double vignetteMidpoint,
                                          double vignetteRoundness, double vignetteFeather, double vignetteHighlights,
                                          double scale)
{
    if (pixels == nullptr || width == 0 || height == 0)
        return;
    // A glow of zero or less counts as off, whereas the other settings act on either sign.
    if (texture == 0 && clarity == 0 && dehaze == 0 && vignetteAmount == 0 && !(glow > 0))
        return;
    // Planes for effects that are off are requested with width 0, so they take no picture-sized
    // memory.
    Plane luma(texture != 0 || clarity != 0 || glow > 0 ? width : 0, height);
    Plane texturePlane(texture != 0 ? width : 0, height);
    Plane clarityPlane(clarity != 0 ? width : 0, height);
    Plane glowPlane(glow > 0 ? width : 0, height);
    if (texture != 0 || clarity != 0 || glow > 0) {
        if (!luma)
            return;
        EffectsLumaBand lb{pixels, width, bytesPerLine, luma.data()};
        camera_raw_bands(height, effects_luma_band, &lb);
    }
    const double D = double(std::max(width, height));
    if (texture != 0) {
        // Radii follow the longer side, so the look holds across sizes: 1456 pixels give 8 here
        // and 32 for clarity, 2912 give 16 and 64.
        const int32_t r = int32_t(std::max(roundAway(D * 8 / 1456), 1.0));
        if (!texturePlane || !guided_filter_plane(luma.data(), texturePlane.data(), width, height, r))
            return;
    }
    if (clarity != 0) {
        const int32_t r = int32_t(std::max(roundAway(D * 32 / 1456), 2.0));
        if (!clarityPlane || !guided_filter_plane(luma.data(), clarityPlane.data(), width, height, r))
            return;
    }
    if (glow > 0) {
        // Spread 100 with a style other than 1 gives a base of 10, and a scale of 0.5 makes that a
        // radius of 5. The limits are 1 and 64; without a positive scale the base is used as it
        // is.
        const double base = std::max(1.0, (glowSpread / 100 + 1) * (glowStyle == 1 ? 2 : 5));
        const double radius = scale > 0 ? std::clamp(base * scale, 1.0, 64.0) : std::min(base, 64.0);
        // Only luminance above t glows. Range 0 puts t at 0.55, where a luminance of 0.775 gives
        // 0.225 / 0.45 = 0.5; range 100 puts it at 0.95. The divisor's floor keeps it from
        // reaching zero.
        const float t = float(glowRange / 100 * 0.4 + 0.55);
        const float divisor = std::max(0.05f, 1 - t);
        Plane source(width, height);
        if (!source || !glowPlane)
            return;
        const uint64_t count = width * height;
        for (uint64_t i = 0; i < count; ++i)
            source[i] = std::clamp((luma[i] - t) / divisor, 0.0f, 1.0f);
        if (!box_blur_plane(source.data(), glowPlane.data(), width, height, int32_t(roundAway(radius))))
            return;
    }
    Effects p{};
    p.pixels = pixels;
    p.width = width;
    p.height = height;
    p.bytesPerLine = bytesPerLine;
    p.texturePlane = texturePlane.data();
    p.clarityPlane = clarityPlane.data();
    p.glowPlane = glowPlane.data();
    p.texture = texture;
    p.clarity = clarity;
    p.dehaze = dehaze;
    // White is the fallback haze colour, kept when no pixel has any alpha.
    p.haze[0] = p.haze[1] = p.haze[2] = 1;
    if (dehaze != 0) {
        double histogram[256] = {};
        double total = 0;
        for (uint64_t y = 0; y < height; ++y) {
            const uint8_t *px = pixels + y * bytesPerLine;
            for (uint64_t x = 0; x < width; ++x, px += 4) {
                if (px[3] == 0)
                    continue;
                const double a = px[3];
                const double L = effectsLuminance(std::min(px[0] / a, 1.0), std::min(px[1] / a, 1.0), std::min(px[2] / a, 1.0));
                // Pixels count by their opacity, so a half-transparent one adds about half a vote.
                histogram[int(roundAway(L * 255))] += a / 255;
                total += a / 255;
            }
        }
        int cut = 0;
        double sum = 0;
        // Walks down from white until 1 % of the total weight is reached. With 1000 opaque pixels,
        // 4 in bin 255 and 7 in bin 254, the sum passes 10 at 254 and cut is 254.
        for (int bin = 255; bin >= 0; --bin) {
            sum += histogram[bin];
            if (sum >= total * 0.01) {
                cut = bin;
                break;
            }
        }
        double colour[3] = {0, 0, 0};
        double weight = 0;
        for (uint64_t y = 0; y < height; ++y) {
            const uint8_t *px = pixels + y * bytesPerLine;
            for (uint64_t x = 0; x < width; ++x, px += 4) {
                if (px[3] == 0)
                    continue;
                const double a = px[3];
                const double c[3] = {std::min(px[0] / a, 1.0), std::min(px[1] / a, 1.0), std::min(px[2] / a, 1.0)};
                // Must round exactly as the histogram did, or pixels of the cut bin could fall on
                // the wrong side. The whole cut bin takes part, so the average may cover more than
                // 1 %.
                if (int(roundAway(effectsLuminance(c[0], c[1], c[2]) * 255)) < cut)
                    continue;
                for (int k = 0; k < 3; ++k)
                    colour[k] += c[k] * a;
                weight += a;
            }
        }
        if (weight > 0)
            for (int k = 0; k < 3; ++k)
                p.haze[k] = colour[k] / weight;
    }
    p.glow = glow;
    const double w = glowWarmth / 100;
    // Warmth lowers green and blue in style 2, from (1, 0.35, 0.2) at 0 to (1, 0.05, 0) at 100.
    // The other styles go from (0.75, 0.6, 0.75) to (1, 0.8, 0.15).
    if (glowStyle == 2) {
        p.glowTint[0] = 1.0;
        p.glowTint[1] = 0.35 - 0.3 * w;
        p.glowTint[2] = 0.2 - 0.2 * w;
    } else {
        p.glowTint[0] = 0.75 + 0.25 * w;
        p.glowTint[1] = 0.6 + 0.2 * w;
        p.glowTint[2] = 0.75 - 0.6 * w;
    }
    p.glowStrength = glowStyle == 1 ? 1.4 : 1.0;
    p.vignetteAmount = vignetteAmount;
    p.vignetteStyle = vignetteStyle;
    p.vignetteMidpoint = vignetteMidpoint;
    p.vignetteRoundness = vignetteRoundness;
    p.vignetteFeather = vignetteFeather;
    p.vignetteHighlights = vignetteHighlights;
    // Must come last: the haze scan and the luminance plane read the same pixels that this
    // overwrites.
    camera_raw_bands(height, effects_band, &p);
}
