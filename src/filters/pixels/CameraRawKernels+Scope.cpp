#include "filters/pixels/CameraRawKernels.h"
#include "raster/SrgbCurve.h"

#include "filters/pixels/AdjustBands.h"
#include "filters/pixels/KernelMath.h"
#include "raster/CpuFeatures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#if VELLANOR_X86_BUILDS
#include <immintrin.h>
#endif

// Brightness statistics, the scope (histograms and vectorscope) and the clipping indicators.

namespace {

struct Statistics
{
    const uint8_t *pixels;
    uint64_t width;
    uint64_t height;
    uint64_t bytesPerLine;
    uint64_t rowsPerBand;
    const double *linear;
    std::array<std::array<double, 4>, 32> sums;
};

void statistics_band(void *parameters, size_t band)
{
    Statistics &p = *static_cast<Statistics *>(parameters);
    std::array<double, 4> s{0, 0, 0, 0};
    const uint64_t first = band * p.rowsPerBand;
    const uint64_t end = std::min(p.height, first + p.rowsPerBand);
    for (uint64_t y = first; y < end; ++y) {
        const uint8_t *px = p.pixels + y * p.bytesPerLine;
        for (uint64_t x = 0; x < p.width; ++x, px += 4) {
            if (px[3] == 0)
                continue;
            double c[3];
            if (px[3] == 255) {
                for (int k = 0; k < 3; ++k)
                    c[k] = p.linear[px[k]];
            } else {
                const double a = px[3];
                for (int k = 0; k < 3; ++k)
                    c[k] = srgbToLinear(std::min(px[k] / a, 1.0));
            }
            const double M = std::max({c[1], c[2], c[0]});
            const double w = px[3] / 255.0;
            s[0] += w * M;
            s[1] += w * (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]);
            s[2] += w * std::log(M + 0.0003);
            s[3] += w;
        }
    }
    p.sums[band] = s;
}

// sin and cos of an angle within 0..2π to about 1e-13: quadrant reduction and Taylor series to
// the 14th power.
[[gnu::always_inline]] inline void fastSinCos(double angle, double *sine, double *cosine)
{
    constexpr double halfPi = 1.5707963267948966;
    const double q = double(int64_t(angle * (1 / halfPi) + 0.5)); // the angle is not negative
    const double t = angle - q * halfPi;
    const double t2 = t * t;
    const double s = t * (1 + t2 * (-1.0 / 6 + t2 * (1.0 / 120 + t2 * (-1.0 / 5040 + t2 * (1.0 / 362880
                     + t2 * (-1.0 / 39916800 + t2 * (1.0 / 6227020800)))))));
    const double c = 1 + t2 * (-0.5 + t2 * (1.0 / 24 + t2 * (-1.0 / 720 + t2 * (1.0 / 40320 + t2 * (-1.0 / 3628800
                     + t2 * (1.0 / 479001600 + t2 * (-1.0 / 87178291200)))))));
    switch (int64_t(q) & 3) {
    case 0:
        *sine = s, *cosine = c;
        break;
    case 1:
        *sine = c, *cosine = -s;
        break;
    case 2:
        *sine = -s, *cosine = -c;
        break;
    default:
        *sine = -c, *cosine = s;
        break;
    }
}

// Whether v (not negative) lies so near a whole number that an error of 1e-9 could move its
// truncation.
[[gnu::always_inline]] inline bool nearWhole(double v)
{
    return std::abs(v - double(int64_t(v + 0.5))) < 1e-9;
}

// The vectorscope cell of one straight colour: row × side + column, or side² (the slot past the
// last cell, which is never read) for a grey or black colour. This is the definition; the vector
// build computes the same cell in single precision and comes here wherever that could differ.
size_t scopeCell(double r, double g, double b, int32_t side)
{
    const size_t sideCells = size_t(side);
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double chroma = max - min;
    if (!(chroma > 0.0001 && max > 0.0001))
        return sideCells * sideCells;
    double h;
    if (r == max)
        h = (g - b) / chroma;
    else if (g == max)
        h = (b - r) / chroma + 2;
    else
        h = (r - g) / chroma + 4;
    h /= 6;
    if (h < 0)
        h += 1;
    const double s = chroma / max;
    // The cell from series values of sin and cos, which truncate as the library's do unless the
    // position lies within 1e-9 of a cell edge; there the library's values decide.
    constexpr double twoPi = 2 * 3.141592653589793;
    const double angle = twoPi * h;
    double sine, cosine;
    fastSinCos(angle, &sine, &cosine);
    double across = (cosine * s * 0.48 + 0.5) * side;
    double down = (sine * s * 0.48 + 0.5) * side;
    if (nearWhole(across) || nearWhole(down)) {
        across = (std::cos(angle) * s * 0.48 + 0.5) * side;
        down = (std::sin(angle) * s * 0.48 + 0.5) * side;
    }
    const int64_t limit = int64_t(side) - 1;
    const int64_t column = std::clamp(int64_t(across), int64_t(0), limit);
    const int64_t rowIndex = std::clamp(int64_t(down), int64_t(0), limit);
    return size_t(rowIndex) * sideCells + size_t(column);
}

// The vectorscope cell of a premultiplied pixel with nonzero alpha.
size_t pixelCell(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha, int32_t side)
{
    const double a = alpha;
    return scopeCell(std::min(red / a, 1.0), std::min(green / a, 1.0), std::min(blue / a, 1.0), side);
}

// The histogram bin of every (alpha, byte) pair at alpha × 256 + byte: round(255 × min(byte /
// alpha, 1)), half away from zero, in doubles. Alpha 0 gives bin 0, where its weight of 0 lands.
const uint8_t *straightBins()
{
    static const std::unique_ptr<uint8_t[]> bins = [] {
        auto out = std::make_unique<uint8_t[]>(256 * 256);
        for (int a = 1; a < 256; ++a)
            for (int v = 0; v < 256; ++v)
                out[size_t(a * 256 + v)] = uint8_t(roundAway(255 * std::min(v / double(a), 1.0)));
        return out;
    }();
    return bins.get();
}

// Each band counts whole alphas: every sample adds its alpha (0..255) to its three bins and its
// cell, so the sums are exact whatever the order, and the caller's arrays get them divided by 255
// once.
struct Scope
{
    const uint8_t *pixels;
    uint64_t width;
    uint64_t height;
    uint64_t bytesPerLine;
    uint64_t rowsPerBand;
    uint64_t step;
    int32_t side;
    size_t each;        // 768 + side² + 1 sums per band: histogram, vectorscope, the slot for no cell
    uint64_t *partials; // 16 × each
    const uint8_t *bins; // straightBins()
};

void scope_band_scalar(void *parameters, size_t band)
{
    const Scope &p = *static_cast<const Scope *>(parameters);
    uint64_t *histogram = p.partials + band * p.each;
    uint64_t *vectorscope = histogram + 768;
    const uint64_t first = band * p.rowsPerBand;
    const uint64_t end = std::min(p.height, first + p.rowsPerBand);
    for (uint64_t y = first; y < end; y += p.step) {
        const uint8_t *row = p.pixels + y * p.bytesPerLine;
        for (uint64_t x = 0; x < p.width; x += p.step) {
            const uint8_t *px = row + 4 * x;
            const uint32_t alpha = px[3];
            if (alpha == 0)
                continue;
            const uint8_t *bins = p.bins + alpha * 256;
            histogram[bins[px[0]]] += alpha;
            histogram[256 + bins[px[1]]] += alpha;
            histogram[512 + bins[px[2]]] += alpha;
            vectorscope[pixelCell(px[0], px[1], px[2], alpha, p.side)] += alpha;
        }
    }
}

// The vector build takes sides up to this; its single-precision cells are then within side / 400,000
// of the exact position, and any position within side / 65,536 of a cell edge is worked again by
// scopeCell.
constexpr int32_t kVectorSide = 1024;

#if VELLANOR_X86_BUILDS
// Lanes of v within margin of a whole number.
[[VELLANOR_TARGET_AVX2]] inline __m256 nearWhole(__m256 v, __m256 margin)
{
    const __m256 whole = _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    return _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(v, whole), absMask), margin, _CMP_LT_OQ);
}

// The cells of eight pixels (RGBA words) in single precision: each lane's cell, the slot past the
// last cell where the pixel is grey, black or transparent, and that slot too where the position
// lies so near a cell edge that the rounding could move it; those lanes are set in the returned
// mask. The hue comes from whole numbers: with the straight channels min(byte, alpha) / alpha,
// the hue and saturation are ratios of the clamped bytes alone.
[[VELLANOR_TARGET_AVX2]] inline int scopeCells(const uint32_t *words, int32_t side, int32_t *cells)
{
    const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i *>(words));
    const __m256i byte = _mm256_set1_epi32(255);
    const __m256i a = _mm256_srli_epi32(w, 24);
    const __m256i r = _mm256_min_epi32(_mm256_and_si256(w, byte), a);
    const __m256i g = _mm256_min_epi32(_mm256_and_si256(_mm256_srli_epi32(w, 8), byte), a);
    const __m256i b = _mm256_min_epi32(_mm256_and_si256(_mm256_srli_epi32(w, 16), byte), a);
    const __m256i max = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
    const __m256i min = _mm256_min_epi32(_mm256_min_epi32(r, g), b);
    const __m256i chroma = _mm256_sub_epi32(max, min);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i coloured = _mm256_cmpgt_epi32(chroma, _mm256_setzero_si256());
    // Hue in sixths of a turn: red the maximum (g − b) / chroma, else green (b − r) / chroma + 2,
    // else (r − g) / chroma + 4.
    const __m256i redMax = _mm256_cmpeq_epi32(r, max);
    const __m256i greenMax = _mm256_andnot_si256(redMax, _mm256_cmpeq_epi32(g, max));
    __m256i numerator = _mm256_sub_epi32(r, g);
    __m256i offset = _mm256_set1_epi32(4);
    numerator = _mm256_blendv_epi8(numerator, _mm256_sub_epi32(b, r), greenMax);
    offset = _mm256_blendv_epi8(offset, _mm256_set1_epi32(2), greenMax);
    numerator = _mm256_blendv_epi8(numerator, _mm256_sub_epi32(g, b), redMax);
    offset = _mm256_andnot_si256(redMax, offset);
    const __m256 chromaF = _mm256_cvtepi32_ps(_mm256_max_epi32(chroma, one));
    const __m256 sixths = _mm256_add_ps(_mm256_div_ps(_mm256_cvtepi32_ps(numerator), chromaF),
                                        _mm256_cvtepi32_ps(offset));
    // Quarter turns in 0..4, then the angle within the nearest quarter turn.
    __m256 quarters = _mm256_mul_ps(sixths, _mm256_set1_ps(2.0f / 3));
    quarters = _mm256_add_ps(quarters, _mm256_and_ps(_mm256_cmp_ps(quarters, _mm256_setzero_ps(), _CMP_LT_OQ),
                                                     _mm256_set1_ps(4)));
    const __m256 q = _mm256_round_ps(quarters, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 t = _mm256_mul_ps(_mm256_sub_ps(quarters, q), _mm256_set1_ps(1.5707963267948966f));
    const __m256 t2 = _mm256_mul_ps(t, t);
    __m256 sp = _mm256_set1_ps(-1.0f / 5040);
    for (const float c : {1.0f / 120, -1.0f / 6, 1.0f})
        sp = _mm256_add_ps(_mm256_mul_ps(sp, t2), _mm256_set1_ps(c));
    const __m256 sn = _mm256_mul_ps(t, sp);
    __m256 cs = _mm256_set1_ps(1.0f / 40320);
    for (const float c : {-1.0f / 720, 1.0f / 24, -0.5f, 1.0f})
        cs = _mm256_add_ps(_mm256_mul_ps(cs, t2), _mm256_set1_ps(c));
    // Turned by the whole quarters k: 1 → (cos, −sin), 2 → (−sin, −cos), 3 → (−cos, sin): odd k
    // swaps the two, bit 1 of k negates the sine and bit 1 of k + 1 the cosine.
    const __m256i quarter = _mm256_cvtps_epi32(q);
    const __m256 odd = _mm256_castsi256_ps(_mm256_slli_epi32(quarter, 31));
    const __m256 sineSign = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_srli_epi32(quarter, 1), 31));
    const __m256 cosineSign
        = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_srli_epi32(_mm256_add_epi32(quarter, one), 1), 31));
    const __m256 sine = _mm256_xor_ps(_mm256_blendv_ps(sn, cs, odd), sineSign);
    const __m256 cosine = _mm256_xor_ps(_mm256_blendv_ps(cs, sn, odd), cosineSign);
    // Position (trig × saturation × 0.48 + 0.5) × side.
    const __m256 size = _mm256_set1_ps(float(side));
    const __m256 saturation = _mm256_div_ps(_mm256_cvtepi32_ps(chroma), _mm256_cvtepi32_ps(_mm256_max_epi32(max, one)));
    const __m256 scale = _mm256_mul_ps(_mm256_mul_ps(saturation, _mm256_set1_ps(0.48f)), size);
    const __m256 centre = _mm256_mul_ps(_mm256_set1_ps(0.5f), size);
    const __m256 across = _mm256_add_ps(_mm256_mul_ps(cosine, scale), centre);
    // Hues of exactly 0 (green equals blue below red) and one half (green and blue above red)
    // lie on the horizontal axis, where the exact row is that of side / 2.
    const __m256 onAxis = _mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(redMax, _mm256_cmpeq_epi32(g, b)),
                                                              _mm256_and_si256(greenMax, _mm256_cmpeq_epi32(b, max))));
    const __m256 down = _mm256_blendv_ps(_mm256_add_ps(_mm256_mul_ps(sine, scale), centre), centre, onAxis);
    const __m256 margin = _mm256_set1_ps(float(side) / 65536);
    const __m256i near = _mm256_castps_si256(
        _mm256_or_ps(nearWhole(across, margin), _mm256_andnot_ps(onAxis, nearWhole(down, margin))));
    const __m256i limit = _mm256_set1_epi32(side - 1);
    const __m256i column = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(across), _mm256_setzero_si256()), limit);
    const __m256i rowIndex = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(down), _mm256_setzero_si256()), limit);
    const __m256i cell = _mm256_add_epi32(_mm256_mullo_epi32(rowIndex, _mm256_set1_epi32(side)), column);
    const __m256i none = _mm256_set1_epi32(side * side);
    const __m256i exact = _mm256_andnot_si256(near, coloured);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(cells), _mm256_blendv_epi8(none, cell, exact));
    return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(near, coloured)));
}

[[VELLANOR_TARGET_AVX2]] void scope_band_avx2(void *parameters, size_t band)
{
    const Scope &p = *static_cast<const Scope *>(parameters);
    if (p.side > kVectorSide) {
        scope_band_scalar(parameters, band);
        return;
    }
    uint64_t *histogram = p.partials + band * p.each;
    uint64_t *vectorscope = histogram + 768;
    const uint64_t first = band * p.rowsPerBand;
    const uint64_t end = std::min(p.height, first + p.rowsPerBand);
    constexpr size_t chunk = 256;
    alignas(32) uint32_t words[chunk];
    alignas(32) int32_t cells[chunk];
    for (uint64_t y = first; y < end; y += p.step) {
        const uint8_t *row = p.pixels + y * p.bytesPerLine;
        for (uint64_t start = 0; start < p.width; start += chunk * p.step) {
            // The row's samples, a chunk at a time, padded with transparent pixels to whole eights.
            size_t n = 0;
            uint64_t x = start;
            if (p.step == 1) {
                for (; n + 8 <= chunk && x + 8 <= p.width; n += 8, x += 8)
                    _mm256_store_si256(reinterpret_cast<__m256i *>(words + n),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 4 * x)));
            } else if (p.step == 2) {
                // The even pixels of sixteen.
                for (; n + 8 <= chunk && x + 16 <= p.width; n += 8, x += 16) {
                    const __m256 a = _mm256_loadu_ps(reinterpret_cast<const float *>(row + 4 * x));
                    const __m256 b = _mm256_loadu_ps(reinterpret_cast<const float *>(row + 4 * x + 32));
                    const __m256d even = _mm256_permute4x64_pd(
                        _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0));
                    _mm256_store_pd(reinterpret_cast<double *>(words + n), even);
                }
            }
            for (; x < p.width && n < chunk; x += p.step)
                std::memcpy(&words[n++], row + 4 * x, 4);
            for (size_t k = n; k % 8 != 0; ++k)
                words[k] = 0;
            // The cells first, eight at a time, then one pass adding every sample, then the
            // samples whose cell needs the exact position.
            uint32_t redo[chunk / 8];
            for (size_t k = 0; k < n; k += 8)
                redo[k / 8] = uint32_t(scopeCells(words + k, p.side, cells + k));
            for (size_t k = 0; k < n; ++k) {
                const uint32_t word = words[k];
                const uint32_t alpha = word >> 24;
                const uint8_t *bins = p.bins + alpha * 256;
                histogram[bins[word & 255]] += alpha;
                histogram[256 + bins[(word >> 8) & 255]] += alpha;
                histogram[512 + bins[(word >> 16) & 255]] += alpha;
                vectorscope[cells[k]] += alpha;
            }
            for (size_t k = 0; k < n; k += 8) {
                for (uint32_t lanes = redo[k / 8]; lanes != 0; lanes &= lanes - 1) {
                    const uint32_t word = words[k + size_t(std::countr_zero(lanes))];
                    const uint32_t alpha = word >> 24;
                    vectorscope[pixelCell(word & 255, (word >> 8) & 255, (word >> 16) & 255, alpha, p.side)] += alpha;
                }
            }
        }
    }
}
#else
void scope_band_avx2(void *parameters, size_t band)
{
    scope_band_scalar(parameters, band);
}
#endif

// The scope with the given band build: 16 bands of ceil(height / 16) rows, their sums added in
// band order.
void scope_run(void (*bandFunction)(void *, size_t), const uint8_t *pixels, uint64_t width, uint64_t height,
               uint64_t bytesPerLine, int32_t step, double *histogram, double *vectorscope, int32_t side)
{
    if (pixels == nullptr || histogram == nullptr || vectorscope == nullptr || width == 0 || height == 0 || side <= 0)
        return;
    size_t cellCount = 0, each = 0, total = 0;
    if (__builtin_mul_overflow(size_t(side), size_t(side), &cellCount) || __builtin_add_overflow(cellCount, 769, &each)
        || __builtin_mul_overflow(each, size_t(16), &total))
        return;
    std::unique_ptr<uint64_t[]> partials(new (std::nothrow) uint64_t[total]());
    if (!partials)
        return;
    Scope p{pixels, width, height, bytesPerLine, (height + 15) / 16, uint64_t(std::max(step, 1)), side, each,
            partials.get(), straightBins()};
    adjust_bands(16, bandFunction, &p);
    for (size_t i = 0; i < 768 + cellCount; ++i) {
        uint64_t sum = 0;
        for (size_t band = 0; band < 16; ++band)
            sum += partials[band * each + i];
        if (i < 768)
            histogram[i] += double(sum) / 255;
        else
            vectorscope[i - 768] += double(sum) / 255;
    }
}

} // namespace

extern "C" void camera_raw_statistics(const uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                      double result[3])
{
    result[0] = result[1] = result[2] = 0.5;
    if (pixels == nullptr || width == 0 || height == 0)
        return;
    std::array<double, 256> linear{};
    for (int i = 0; i < 256; ++i)
        linear[size_t(i)] = srgbToLinear(i / 255.0);
    auto p = std::make_unique<Statistics>();
    *p = Statistics{pixels, width, height, bytesPerLine, (height + 31) / 32, linear.data(), {}};
    adjust_bands(32, statistics_band, p.get());
    double total[4] = {0, 0, 0, 0};
    for (const auto &s : p->sums)
        for (int k = 0; k < 4; ++k)
            total[k] += s[size_t(k)];
    if (!(total[3] > 0))
        return;
    result[0] = linearToSrgb(total[0] / total[3]);
    result[1] = linearToSrgb(total[1] / total[3]);
    result[2] = linearToSrgb(std::exp(total[2] / total[3]) - 0.0003);
}

extern "C" void camera_raw_scope(const uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                 int32_t step, double *histogram, double *vectorscope, int32_t side)
{
    const auto chosen = pickKernelBuild(scope_band_scalar, scope_band_avx2);
    scope_run(chosen, pixels, width, height, bytesPerLine, step, histogram, vectorscope, side);
}

extern "C" void camera_raw_scope_scalar(const uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                        int32_t step, double *histogram, double *vectorscope, int32_t side)
{
    scope_run(scope_band_scalar, pixels, width, height, bytesPerLine, step, histogram, vectorscope, side);
}

extern "C" void adjust_camera_raw_clip_overlay(uint8_t *pixels, uint64_t width, uint64_t height,
                                               uint64_t bytesPerLine, uint32_t shadows, uint32_t highlights)
{
    if (pixels == nullptr || width == 0 || (!shadows && !highlights))
        return;
    constexpr double low = 0.5 / 255;
    constexpr double high = 254.5 / 255;
    for (uint64_t y = 0; y < height; ++y) {
        uint8_t *px = pixels + y * bytesPerLine;
        for (uint64_t x = 0; x < width; ++x, px += 4) {
            if (px[3] == 0)
                continue;
            const double a = px[3];
            double r = std::min(px[0] / a, 1.0), g = std::min(px[1] / a, 1.0), b = std::min(px[2] / a, 1.0);
            if (shadows && (r <= low || g <= low || b <= low)) {
                r = 0.35 * r;
                g = 0.35 * g;
                b = 0.35 * b + 0.65;
            }
            if (highlights && (r >= high || g >= high || b >= high)) {
                r = 0.35 * r + 0.65;
                g = 0.35 * g;
                b = 0.35 * b;
            }
            write_premultiplied(px, r, g, b, a);
        }
    }
}
