#include "filters/pixels/CameraRawKernels.h"
#include "raster/SrgbCurve.h"

#include "filters/pixels/AdjustBands.h"
#include "filters/pixels/KernelMath.h"
#include "raster/CpuFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>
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

struct Scope
{
    const uint8_t *pixels;
    uint64_t width;
    uint64_t height;
    uint64_t bytesPerLine;
    uint64_t rowsPerBand;
    uint64_t step;
    int32_t side;
    double *partials; // 16 × (768 + side²)
    const double *fractions; // i / 255, the straight value of an opaque byte
    const size_t *bins;      // round(255 × (i / 255)), its histogram bin
};

[[gnu::always_inline]] inline void scopeBand(void *parameters, size_t band)
{
    const Scope &p = *static_cast<const Scope *>(parameters);
    const size_t side = size_t(p.side);
    double *histogram = p.partials + band * (768 + side * side);
    double *vectorscope = histogram + 768;
    const uint64_t first = band * p.rowsPerBand;
    const uint64_t end = std::min(p.height, first + p.rowsPerBand);
    constexpr double twoPi = 2 * 3.141592653589793;
    for (uint64_t y = first; y < end; y += p.step) {
        const uint8_t *row = p.pixels + y * p.bytesPerLine;
        for (uint64_t x = 0; x < p.width; x += p.step) {
            const uint8_t *px = row + 4 * x;
            const uint32_t alpha = px[3];
            if (alpha == 0)
                continue;
            double r, g, b;
            if (alpha == 255) {
                r = p.fractions[px[0]];
                g = p.fractions[px[1]];
                b = p.fractions[px[2]];
            } else {
                const double a = alpha;
                r = std::min(px[0] / a, 1.0);
                g = std::min(px[1] / a, 1.0);
                b = std::min(px[2] / a, 1.0);
            }
            const double w = alpha / 255.0;
            histogram[size_t(roundAway(255 * r))] += w;
            histogram[256 + size_t(roundAway(255 * g))] += w;
            histogram[512 + size_t(roundAway(255 * b))] += w;
            const double max = std::max({r, g, b});
            const double min = std::min({r, g, b});
            const double chroma = max - min;
            if (!(chroma > 0.0001 && max > 0.0001))
                continue;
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
            // The cell from series values of sin and cos, which truncate as the library's do unless
            // the position lies within 1e-9 of a cell edge; there the library's values decide.
            const double angle = twoPi * h;
            double sine, cosine;
            fastSinCos(angle, &sine, &cosine);
            double across = (cosine * s * 0.48 + 0.5) * p.side;
            double down = (sine * s * 0.48 + 0.5) * p.side;
            if (nearWhole(across) || nearWhole(down)) {
                across = (std::cos(angle) * s * 0.48 + 0.5) * p.side;
                down = (std::sin(angle) * s * 0.48 + 0.5) * p.side;
            }
            const int64_t limit = int64_t(p.side) - 1;
            const int64_t column = std::clamp(int64_t(across), int64_t(0), limit);
            const int64_t rowIndex = std::clamp(int64_t(down), int64_t(0), limit);
            vectorscope[size_t(rowIndex) * side + size_t(column)] += w;
        }
    }
}

void scope_band(void *parameters, size_t band)
{
    scopeBand(parameters, band);
}

#if VELLANOR_X86_BUILDS
// The vectorscope cells of up to four samples, one per lane, with the scalar band's operations
// lane by lane (the three hue candidates are all divided and the one the scalar branch takes is
// kept); the series sin and cos only choose a cell away from its edges, as in the scalar band.
[[VELLANOR_TARGET_AVX2]] void scopeCells(const double *r, const double *g, const double *b, int count,
                                         int32_t side, int64_t *cells)
{
    const __m256d R = _mm256_loadu_pd(r);
    const __m256d G = _mm256_loadu_pd(g);
    const __m256d B = _mm256_loadu_pd(b);
    const __m256d max = _mm256_max_pd(_mm256_max_pd(R, G), B);
    const __m256d min = _mm256_min_pd(_mm256_min_pd(R, G), B);
    const __m256d chroma = _mm256_sub_pd(max, min);
    const __m256d limit = _mm256_set1_pd(0.0001);
    const int valid = _mm256_movemask_pd(
        _mm256_and_pd(_mm256_cmp_pd(chroma, limit, _CMP_GT_OQ), _mm256_cmp_pd(max, limit, _CMP_GT_OQ)));
    if ((valid & ((1 << count) - 1)) == 0) {
        for (int k = 0; k < count; ++k)
            cells[k] = -1;
        return;
    }
    const __m256d hueRed = _mm256_div_pd(_mm256_sub_pd(G, B), chroma);
    const __m256d hueGreen = _mm256_add_pd(_mm256_div_pd(_mm256_sub_pd(B, R), chroma), _mm256_set1_pd(2));
    const __m256d hueBlue = _mm256_add_pd(_mm256_div_pd(_mm256_sub_pd(R, G), chroma), _mm256_set1_pd(4));
    __m256d h = _mm256_blendv_pd(hueBlue, hueGreen, _mm256_cmp_pd(G, max, _CMP_EQ_OQ));
    h = _mm256_blendv_pd(h, hueRed, _mm256_cmp_pd(R, max, _CMP_EQ_OQ));
    h = _mm256_div_pd(h, _mm256_set1_pd(6));
    h = _mm256_add_pd(h, _mm256_and_pd(_mm256_cmp_pd(h, _mm256_setzero_pd(), _CMP_LT_OQ), _mm256_set1_pd(1)));
    const __m256d sat = _mm256_div_pd(chroma, max);
    const __m256d angle = _mm256_mul_pd(_mm256_set1_pd(2 * 3.141592653589793), h);
    // Series sin and cos as in fastSinCos.
    constexpr double halfPi = 1.5707963267948966;
    const __m256d q = _mm256_round_pd(_mm256_add_pd(_mm256_mul_pd(angle, _mm256_set1_pd(1 / halfPi)), _mm256_set1_pd(0.5)),
                                      _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d t = _mm256_sub_pd(angle, _mm256_mul_pd(q, _mm256_set1_pd(halfPi)));
    const __m256d t2 = _mm256_mul_pd(t, t);
    __m256d sp = _mm256_set1_pd(1.0 / 6227020800);
    for (const double c : {-1.0 / 39916800, 1.0 / 362880, -1.0 / 5040, 1.0 / 120, -1.0 / 6, 1.0})
        sp = _mm256_add_pd(_mm256_set1_pd(c), _mm256_mul_pd(t2, sp));
    const __m256d sn = _mm256_mul_pd(t, sp);
    __m256d cp = _mm256_set1_pd(-1.0 / 87178291200);
    for (const double c : {1.0 / 479001600, -1.0 / 3628800, 1.0 / 40320, -1.0 / 720, 1.0 / 24, -0.5, 1.0})
        cp = _mm256_add_pd(_mm256_set1_pd(c), _mm256_mul_pd(t2, cp));
    const __m256d quadrant = _mm256_sub_pd(q, _mm256_mul_pd(_mm256_set1_pd(4), _mm256_floor_pd(_mm256_mul_pd(q, _mm256_set1_pd(0.25)))));
    const __m256d negate = _mm256_set1_pd(-0.0);
    const __m256d q1 = _mm256_cmp_pd(quadrant, _mm256_set1_pd(1), _CMP_EQ_OQ);
    const __m256d q2 = _mm256_cmp_pd(quadrant, _mm256_set1_pd(2), _CMP_EQ_OQ);
    const __m256d q3 = _mm256_cmp_pd(quadrant, _mm256_set1_pd(3), _CMP_EQ_OQ);
    __m256d sine = sn, cosine = cp;
    sine = _mm256_blendv_pd(sine, cp, q1);
    cosine = _mm256_blendv_pd(cosine, _mm256_xor_pd(sn, negate), q1);
    sine = _mm256_blendv_pd(sine, _mm256_xor_pd(sn, negate), q2);
    cosine = _mm256_blendv_pd(cosine, _mm256_xor_pd(cp, negate), q2);
    sine = _mm256_blendv_pd(sine, _mm256_xor_pd(cp, negate), q3);
    cosine = _mm256_blendv_pd(cosine, sn, q3);
    const __m256d scale = _mm256_mul_pd(sat, _mm256_set1_pd(0.48));
    const __m256d size = _mm256_set1_pd(double(side));
    const __m256d across = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(cosine, scale), _mm256_set1_pd(0.5)), size);
    const __m256d down = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(sine, scale), _mm256_set1_pd(0.5)), size);
    alignas(32) double acrossOut[4], downOut[4], angleOut[4], satOut[4];
    _mm256_store_pd(acrossOut, across);
    _mm256_store_pd(downOut, down);
    _mm256_store_pd(angleOut, angle);
    _mm256_store_pd(satOut, sat);
    const int64_t last = int64_t(side) - 1;
    for (int k = 0; k < count; ++k) {
        if (!(valid & (1 << k))) {
            cells[k] = -1;
            continue;
        }
        double x = acrossOut[k], y = downOut[k];
        if (nearWhole(x) || nearWhole(y)) {
            x = (std::cos(angleOut[k]) * satOut[k] * 0.48 + 0.5) * side;
            y = (std::sin(angleOut[k]) * satOut[k] * 0.48 + 0.5) * side;
        }
        cells[k] = std::clamp(int64_t(y), int64_t(0), last) * side + std::clamp(int64_t(x), int64_t(0), last);
    }
}

[[VELLANOR_TARGET_AVX2]] void scope_band_avx2(void *parameters, size_t band)
{
    const Scope &p = *static_cast<const Scope *>(parameters);
    const size_t side = size_t(p.side);
    double *histogram = p.partials + band * (768 + side * side);
    double *vectorscope = histogram + 768;
    const uint64_t first = band * p.rowsPerBand;
    const uint64_t end = std::min(p.height, first + p.rowsPerBand);
    double r[4], g[4], b[4], w[4];
    int64_t cells[4];
    int count = 0;
    const auto flush = [&] {
        scopeCells(r, g, b, count, p.side, cells);
        for (int k = 0; k < count; ++k)
            if (cells[k] >= 0)
                vectorscope[cells[k]] += w[k];
        count = 0;
    };
    for (uint64_t y = first; y < end; y += p.step) {
        const uint8_t *row = p.pixels + y * p.bytesPerLine;
        for (uint64_t x = 0; x < p.width; x += p.step) {
            const uint8_t *px = row + 4 * x;
            const uint32_t alpha = px[3];
            if (alpha == 0)
                continue;
            if (alpha == 255) {
                r[count] = p.fractions[px[0]];
                g[count] = p.fractions[px[1]];
                b[count] = p.fractions[px[2]];
                w[count] = 1;
                histogram[p.bins[px[0]]] += 1;
                histogram[256 + p.bins[px[1]]] += 1;
                histogram[512 + p.bins[px[2]]] += 1;
            } else {
                const double a = alpha;
                r[count] = std::min(px[0] / a, 1.0);
                g[count] = std::min(px[1] / a, 1.0);
                b[count] = std::min(px[2] / a, 1.0);
                w[count] = alpha / 255.0;
                histogram[size_t(roundAway(255 * r[count]))] += w[count];
                histogram[256 + size_t(roundAway(255 * g[count]))] += w[count];
                histogram[512 + size_t(roundAway(255 * b[count]))] += w[count];
            }
            if (++count == 4)
                flush();
        }
    }
    if (count > 0) {
        for (int k = count; k < 4; ++k)
            r[k] = g[k] = b[k] = 0;
        flush();
    }
}
#else
void scope_band_avx2(void *parameters, size_t band)
{
    scope_band(parameters, band);
}
#endif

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
    if (pixels == nullptr || histogram == nullptr || vectorscope == nullptr || width == 0 || height == 0 || side <= 0)
        return;
    const size_t each = 768 + size_t(side) * size_t(side);
    std::unique_ptr<double[]> partials(new (std::nothrow) double[16 * each]());
    if (!partials)
        return;
    std::array<double, 256> fractions{};
    std::array<size_t, 256> bins{};
    for (int i = 0; i < 256; ++i) {
        fractions[size_t(i)] = i / 255.0;
        bins[size_t(i)] = size_t(roundAway(255 * fractions[size_t(i)]));
    }
    Scope p{pixels, width, height, bytesPerLine, (height + 15) / 16, uint64_t(std::max(step, 1)), side, partials.get(),
            fractions.data(), bins.data()};
    static const auto chosen = pickKernelBuild(scope_band, scope_band_avx2);
    adjust_bands(16, chosen, &p);
    for (size_t band = 0; band < 16; ++band) {
        const double *part = partials.get() + band * each;
        for (size_t i = 0; i < 768; ++i)
            histogram[i] += part[i];
        for (size_t i = 768; i < each; ++i)
            vectorscope[i - 768] += part[i];
    }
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
