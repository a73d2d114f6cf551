#include "render/DownsampleCache.h"
#include "raster/CpuFeatures.h"
#include "render/DownsampleKernels.h"

#include "raster/RasterMemory.h"
#include "raster/RasterScratch.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr int taps = 12;

// Lanczos-3, L(x) = sinc(x) sinc(x / 3), at 0.25, 0.75, ..., 2.75 output pixels (0.5 ... 5.5
// source pixels) on both sides, scaled to sum to 1.
constexpr float weights[taps] = {0.0036891354f, 0.015056143f, -0.03399863f, -0.066637315f,
                                 0.13550529f,   0.44638538f,  0.44638538f,  0.13550529f,
                                 -0.066637315f, -0.03399863f, 0.015056143f, 0.0036891354f};

// Pixels each float row carries beyond both ends of the source row: the farthest tap reaches 5
// past the first pixel and 6 past the last (one more when the width is odd).
constexpr int pad = kDownsamplePad;

// What one band of output rows works in: one transparent source row, and the vertical sum of one
// output row as floats with `pad` pixels beyond both ends (transparent for colour, the edge
// repeated for grey).
struct Band
{
    int first;         // first output row
    int last;          // the row after the band
    const uchar *zero; // a transparent source row
    qint16 *fixed;     // the vertical sum in fixed point, C × width samples
    float *sum;        // C × (width + 2 pad) floats
};

} // namespace

// The kernels are plain loops that the compiler turns into vector code, or intrinsics, built for
// AVX2 and for the baseline and picked at first use (raster/CpuFeatures.h). Without FMA
// contraction both keep the same rounding.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3", "no-trapping-math", "fp-contract=off")
#endif

// The vertical pass of one output row, read straight from the 12 source rows (a dozen rows stay
// in cache), in 16-bit fixed point: rows t and 11 − t are added (the kernel is symmetric), scaled
// by 64 and multiplied by the weight in Q15 with rounding, (a × w + 2^14) >> 15, so out holds the
// weighted sum in 64ths (well within 16 bits: the weights' lobes keep it in −3,300 … 19,600).
// The Q15 weights sum to exactly 1. This scalar loop is the definition; the AVX2 one below does
// the same integer arithmetic sixteen samples at a time.
constexpr qint16 kFixedWeights[6] = {121, 493, -1114, -2184, 4440, 14628}; // taps 0 … 5, = 11 … 6

inline int mulhrs(int a, int w)
{
    return (a * w + (1 << 14)) >> 15;
}

namespace {

[[gnu::always_inline]] inline void sum_rows_from(const uchar *const *ring, int from, int n, qint16 *out)
{
    for (int i = from; i < n; ++i) {
        int acc = 0;
        for (int t = 5; t >= 0; --t)
            acc += mulhrs((int(ring[t][i]) + int(ring[11 - t][i])) << 6, kFixedWeights[t]);
        out[i] = qint16(acc);
    }
}

} // namespace

void downsample_sum_rows_scalar(const uchar *const *ring, int n, qint16 *out)
{
    sum_rows_from(ring, 0, n, out);
}

[[VELLANOR_TARGET_AVX2]] void downsample_sum_rows_avx2(const uchar *const *ring, int n, qint16 *out)
{
    int i = 0;
#if VELLANOR_X86_BUILDS
    for (; i + 16 <= n; i += 16) {
        __m256i acc = _mm256_setzero_si256();
        for (int t = 5; t >= 0; --t) {
            const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ring[t] + i)));
            const __m256i b =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ring[11 - t] + i)));
            const __m256i pair = _mm256_slli_epi16(_mm256_add_epi16(a, b), 6);
            acc = _mm256_add_epi16(acc, _mm256_mulhrs_epi16(pair, _mm256_set1_epi16(kFixedWeights[t])));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), acc);
    }
#endif
    sum_rows_from(ring, i, n, out);
}

void downsample_sum_rows(const uchar *const *ring, int n, qint16 *out)
{
    static const auto chosen = pickKernelBuild(downsample_sum_rows_scalar, downsample_sum_rows_avx2);
    chosen(ring, n, out);
}

namespace {

[[gnu::always_inline]] inline void widen_sixty_fourths(const qint16 *__restrict in, int n, float *__restrict out)
{
    for (int i = 0; i < n; ++i)
        out[i] = float(in[i]) * (1.f / 64.f);
}

} // namespace

void downsample_widen_scalar(const qint16 *__restrict in, int n, float *__restrict out)
{
    widen_sixty_fourths(in, n, out);
}

[[VELLANOR_TARGET_AVX2, gnu::flatten]] void downsample_widen_avx2(const qint16 *__restrict in, int n,
                                                                     float *__restrict out)
{
    widen_sixty_fourths(in, n, out);
}

void downsample_widen(const qint16 *in, int n, float *out)
{
    static const auto chosen = pickKernelBuild(downsample_widen_scalar, downsample_widen_avx2);
    chosen(in, n, out);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

namespace {

// The stored byte: the integer part of value + 0.5, held to 0 … 255.
inline float rounded(float value)
{
    return float(int(std::min(std::max(value + 0.5f, 0.f), 255.f)));
}

#if VELLANOR_X86_BUILDS
// The four-channel horizontal pass below, two output pixels at a time, one in each 128-bit half:
// the same products and sums in the same order, so the bytes come out the same. Returns the
// pixels done.
[[gnu::target("avx2")]] int filterAcross4Avx2(const float *base, int outWidth, uchar *out)
{
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 low = _mm256_setzero_ps();
    const __m256 high = _mm256_set1_ps(255.f);
    int x = 0;
    for (; x + 2 <= outWidth; x += 2) {
        const float *p = base + 8 * x;
        // Tap `offset / 4` of both pixels.
#define VELLANOR_PAIR(offset) \
    _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + (offset))), _mm_loadu_ps(p + 8 + (offset)), 1)
        __m256 acc = _mm256_mul_ps(_mm256_set1_ps(weights[5]), _mm256_add_ps(VELLANOR_PAIR(20), VELLANOR_PAIR(24)));
        for (int t = 4; t >= 0; --t)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(weights[t]),
                                                   _mm256_add_ps(VELLANOR_PAIR(4 * t), VELLANOR_PAIR(4 * (11 - t)))));
#undef VELLANOR_PAIR
        const __m256 held = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(acc, half), low), high);
        __m256 bytes = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(held));
        bytes = _mm256_min_ps(bytes, _mm256_shuffle_ps(bytes, bytes, _MM_SHUFFLE(3, 3, 3, 3)));
        const __m256i integers = _mm256_cvttps_epi32(bytes);
        const __m256i words = _mm256_packs_epi32(integers, integers);
        const __m256i packed = _mm256_packus_epi16(words, words);
        const int first = _mm256_cvtsi256_si32(packed);
        const int second = _mm256_extract_epi32(packed, 4);
        std::memcpy(out + 4 * x, &first, 4);
        std::memcpy(out + 4 * x + 4, &second, 4);
    }
    return x;
}
#endif

// Output pixels from … outWidth − 1 of the horizontal pass (below) of C channels, from `base`,
// the float of the first tap of output pixel 0.
template<int C>
[[gnu::always_inline]] inline void filter_across_from(const float *base, int from, int outWidth, uchar *out)
{
    int x = from;
#if defined(__SSE2__)
    if constexpr (C == 4) {
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 low = _mm_setzero_ps();
        const __m128 high = _mm_set1_ps(255.f);
        for (; x < outWidth; ++x) {
            const float *p = base + 8 * x;
            __m128 acc = _mm_mul_ps(_mm_set1_ps(weights[5]), _mm_add_ps(_mm_loadu_ps(p + 20), _mm_loadu_ps(p + 24)));
            for (int t = 4; t >= 0; --t)
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(weights[t]),
                                                 _mm_add_ps(_mm_loadu_ps(p + 4 * t), _mm_loadu_ps(p + 4 * (11 - t)))));
            const __m128 held = _mm_min_ps(_mm_max_ps(_mm_add_ps(acc, half), low), high);
            __m128 bytes = _mm_cvtepi32_ps(_mm_cvttps_epi32(held));
            bytes = _mm_min_ps(bytes, _mm_shuffle_ps(bytes, bytes, _MM_SHUFFLE(3, 3, 3, 3)));
            const __m128i integers = _mm_cvttps_epi32(bytes);
            const __m128i words = _mm_packs_epi32(integers, integers);
            const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
            std::memcpy(out + 4 * x, &packed, 4);
        }
        return;
    }
#endif
    for (; x < outWidth; ++x) {
        const float *p = base + 2 * C * x;
        float value[C];
        for (int c = 0; c < C; ++c) {
            float acc = weights[0] * p[c];
            for (int t = 1; t < taps; ++t)
                acc += weights[t] * p[C * t + c];
            value[c] = rounded(acc);
        }
        if constexpr (C == 4)
            for (int c = 0; c < 3; ++c)
                value[c] = std::min(value[c], value[3]);
        for (int c = 0; c < C; ++c)
            out[C * x + c] = uchar(int(value[c]));
    }
}

// The horizontal pass of one output row from its vertical sum (pixel 0 of the source at float
// index C × pad): output column x takes source columns 2x − 5 … 2x + 6. Colour bytes are held to
// their pixel's alpha, as premultiplied pixels must be.
template<int C>
void filter_across(const float *sum, int outWidth, uchar *out)
{
    if constexpr (C == 4)
        downsample_across_rgba(sum, outWidth, out);
    else
        filter_across_from<C>(sum + C * (pad - 5), 0, outWidth, out);
}

} // namespace

void downsample_across_rgba_scalar(const float *sum, int outWidth, uchar *out)
{
    filter_across_from<4>(sum + 4 * (pad - 5), 0, outWidth, out);
}

[[VELLANOR_TARGET_AVX2]] void downsample_across_rgba_avx2(const float *sum, int outWidth, uchar *out)
{
    const float *base = sum + 4 * (pad - 5);
    int x = 0;
#if VELLANOR_X86_BUILDS
    x = filterAcross4Avx2(base, outWidth, out);
#endif
    filter_across_from<4>(base, x, outWidth, out);
}

void downsample_across_rgba(const float *sum, int outWidth, uchar *out)
{
    static const auto chosen = pickKernelBuild(downsample_across_rgba_scalar, downsample_across_rgba_avx2);
    chosen(sum, outWidth, out);
}

namespace {

// Filters output rows band.first … band.last − 1 of `target` from `source`, down then across:
// output row y takes source rows 2y − 5 … 2y + 6, clamped to the raster for grey, transparent
// beyond it for colour.
template<int C>
void filterBand(const QImage &source, QImage &target, const Band &band)
{
    const int width = source.width();
    const int height = source.height();
    for (int y = band.first; y < band.last; ++y) {
        const uchar *ring[taps];
        for (int t = 0; t < taps; ++t) {
            int row = 2 * y - 5 + t;
            if (C == 1)
                row = std::clamp(row, 0, height - 1);
            ring[t] = row < 0 || row >= height ? band.zero : source.constScanLine(row);
        }
        float *sum = band.sum + C * pad;
        downsample_sum_rows(ring, C * width, band.fixed);
        downsample_widen(band.fixed, C * width, sum);
        if constexpr (C == 1) {
            std::fill(band.sum, sum, sum[0]);
            std::fill(sum + width, sum + width + pad, sum[width - 1]);
        }
        filter_across<C>(band.sum, target.width(), target.scanLine(y));
    }
}

// Filters the source into the target in row bands (on the pool when parallel); false when a
// band's scratch memory ran out.
bool lanczosHalve(const QImage &source, QImage &target, int channels, bool parallel)
{
    const int height = target.height();
    const size_t rowFloats = size_t(channels) * size_t(source.width() + 2 * pad);
    std::atomic<bool> failed = false;

    const auto runBand = [&](int first, int rows) {
        try {
            // Zero-filled: the pads of a colour row's sum stay transparent.
            std::vector<float> sum(rowFloats, 0.0f);
            const std::vector<uchar> zero(size_t(channels) * size_t(source.width()), 0);
            std::vector<qint16> fixed(size_t(channels) * size_t(source.width()));
            const Band band{first, first + rows, zero.data(), fixed.data(), sum.data()};
            if (channels == 1)
                filterBand<1>(source, target, band);
            else
                filterBand<4>(source, target, band);
        } catch (const std::bad_alloc &) {
            failed = true;
        }
    };

    if (parallel)
        parallelBands(height, qint64(source.bytesPerLine()) * 2, runBand); // an output row halves two source rows
    else
        runBand(0, height);
    return !failed;
}

} // namespace

long long DownsampleCache::Entry::pixels() const
{
    long long total = 0;
    for (const QImage &level : levels)
        total += qint64(level.width()) * level.height();
    return total;
}

DownsampleCache &DownsampleCache::shared()
{
    static DownsampleCache cache(sharedBudget);
    return cache;
}

DownsampleCache::DownsampleCache(long long budget)
    : budget(budget)
{
}

int DownsampleCache::level(double scale)
{
    if (!std::isfinite(scale) || scale <= 0 || scale >= 0.5)
        return 0;
    return int(std::min<double>(maxLevel, std::floor(std::log2(1.0 / scale))));
}

ReducedImage DownsampleCache::imageAtLevel(const QImage &image, int wanted)
{
    if (wanted < 1 || (image.width() < 2 && image.height() <= 1))
        return {image, 0};

    const long long key = image.cacheKey();
    std::vector<QImage> levels;
    {
        const std::lock_guard lock(mutex);
        const auto found = entries.find(key);
        if (found != entries.end() && !found->second.levels.empty()) {
            levels = found->second.levels;
            touch(found->second);
        }
    }

    if (int(levels.size()) < wanted) {
        if (std::optional<ReducedImage> instead = deferred(image, wanted, levels))
            return *instead;
    }
    while (int(levels.size()) < wanted) {
        const QImage &last = levels.empty() ? image : levels.back();
        if (last.width() <= 1 && last.height() <= 1)
            break;
        std::optional<QImage> half = halve(last, true);
        if (!half)
            break;
        levels.push_back(std::move(*half));
    }
    if (levels.empty())
        return {image, 0};

    {
        const std::lock_guard lock(mutex);
        const auto found = entries.find(key);
        if (found != entries.end() && found->second.levels.size() >= levels.size())
            touch(found->second);
        else
            store(key, image, levels);
        evict(key);
    }

    const int reached = std::min(int(levels.size()), wanted);
    return {levels[size_t(reached) - 1], reached};
}

QImage DownsampleCache::imageDrawnAt(const QImage &image, double scale)
{
    return imageAtLevel(image, level(scale)).image;
}

void DownsampleCache::touch(Entry &entry)
{
    order.splice(order.end(), order, entry.place);
}

void DownsampleCache::store(long long key, const QImage &image, std::vector<QImage> levels)
{
    const auto found = entries.find(key);
    if (found != entries.end()) {
        total -= found->second.pixelCount;
        order.erase(found->second.place);
        entries.erase(found);
    }
    Entry entry{image, std::move(levels), 0, {}};
    entry.pixelCount = entry.pixels();
    entry.place = order.insert(order.end(), key);
    total += entry.pixelCount;
    entries.emplace(key, std::move(entry));
}

void DownsampleCache::evict(long long keep)
{
    auto next = order.begin();
    while (total > budget && next != order.end()) {
        if (*next == keep) {
            ++next;
            continue;
        }
        const auto found = entries.find(*next);
        total -= found->second.pixelCount;
        entries.erase(found);
        next = order.erase(next);
    }
}

std::optional<QImage> DownsampleCache::halve(const QImage &image, bool parallel)
{
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0)
        return std::nullopt;
    const int ow = (w + 1) / 2;
    const int oh = (h + 1) / 2;
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const QImage::Format format = grey ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888_Premultiplied;

    // The filter reads the raster where it lies: only a colour raster of another format is
    // converted first.
    QImage source = image;
    if (source.format() != format) {
        source = RasterMemory::allocate(w, h, format);
        if (source.isNull())
            return std::nullopt;
        QPainter painter(&source);
        BrushRaster::draw(image, QRectF(0, 0, w, h), painter);
    }
    // Every byte of the result is written by the filter, so memory let go by an earlier level
    // (or surface) is taken as it is, neither cleared nor mapped afresh.
    QImage target = RasterScratch::takeUncleared(ow, oh, format);
    if (target.isNull())
        return std::nullopt;
    if (!lanczosHalve(source, target, grey ? 1 : 4, parallel))
        return std::nullopt;
    return target;
}

size_t DownsampleCache::entryCount() const
{
    const std::lock_guard lock(mutex);
    return entries.size();
}

long long DownsampleCache::cachedPixels() const
{
    const std::lock_guard lock(mutex);
    return total;
}

bool DownsampleCache::contains(qint64 cacheKey) const
{
    const std::lock_guard lock(mutex);
    return entries.count(cacheKey) != 0;
}

void DownsampleCache::clear()
{
    const std::lock_guard lock(mutex);
    entries.clear();
    order.clear();
    total = 0;
}
