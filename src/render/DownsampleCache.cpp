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
    float *sum;        // width + 2 pad floats for grey; for colour, downsampleRowFloats(width) per row of a pass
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
    const auto chosen = pickKernelBuild(downsample_sum_rows_scalar, downsample_sum_rows_avx2);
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
    const auto chosen = pickKernelBuild(downsample_widen_scalar, downsample_widen_avx2);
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
    const auto chosen = pickKernelBuild(downsample_across_rgba_scalar, downsample_across_rgba_avx2);
    chosen(sum, outWidth, out);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3", "no-trapping-math", "fp-contract=off")
#endif

void downsample_rows_rgba_scalar(const uchar *const *ring, int rows, int width, qint16 *fixed, float *scratch,
                                 uchar *const *out)
{
    std::fill(scratch, scratch + 4 * pad, 0.f);
    std::fill(scratch + 4 * (pad + width), scratch + 4 * (width + 2 * pad), 0.f);
    for (int r = 0; r < rows; ++r) {
        downsample_sum_rows_scalar(ring + 2 * r, 4 * width, fixed);
        downsample_widen_scalar(fixed, 4 * width, scratch + 4 * pad);
        downsample_across_rgba_scalar(scratch, (width + 1) / 2, out[r]);
    }
}

#if VELLANOR_X86_BUILDS
// GCC 12 takes the deliberately undefined upper lanes inside its AVX-512 intrinsics for uninitialised
// values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
namespace {

// The vector builds keep the vertical sums of even and odd source pixels apart (in vectors of four
// pixels, or arrays), so that each tap of neighbouring output pixels is one contiguous run: source
// pixel 2j is even pair j and 2j + 1 odd pair j, four floats each, in 64ths (as the fixed point
// leaves them). The AVX-512 build weights them with the filter's weights divided by 64: scaling by
// a power of two rounds nothing, so every product and partial sum is the scalar build's divided by
// 64, and the total the scalar one.
alignas(64) constexpr float kSplitWeights[taps] = {
    weights[0] / 64, weights[1] / 64, weights[2] / 64, weights[3] / 64, weights[4] / 64,  weights[5] / 64,
    weights[6] / 64, weights[7] / 64, weights[8] / 64, weights[9] / 64, weights[10] / 64, weights[11] / 64};

// The vertical sums of source pixels 16g … 16g + 15 (samples 64g on; `mask` the samples inside the
// row, the rest transparent, unless the group is `whole`) in 16-bit fixed point: each 128-bit lane
// k of `low` holds pixels 4k and 4k + 1, of `high` 4k + 2 and 4k + 3. Rows t and 11 − t are
// interleaved bytewise and multiplied by 64 and added in one step (at most 2 × 255 × 64, so nothing
// saturates).
template<bool whole>
[[gnu::target("avx512f,avx512bw,avx512vl")]] inline void sumGroupAvx512(const uchar *const *rows, int g,
                                                                        __mmask64 mask, __m512i &low, __m512i &high)
{
    const __m512i sixtyFour = _mm512_set1_epi8(64);
    const int i = 64 * g;
    low = _mm512_setzero_si512();
    high = _mm512_setzero_si512();
    for (int t = 5; t >= 0; --t) {
        const __m512i a = whole ? _mm512_loadu_si512(rows[t] + i) : _mm512_maskz_loadu_epi8(mask, rows[t] + i);
        const __m512i b =
            whole ? _mm512_loadu_si512(rows[11 - t] + i) : _mm512_maskz_loadu_epi8(mask, rows[11 - t] + i);
        const __m512i weight = _mm512_set1_epi16(kFixedWeights[t]);
        const __m512i pairLow = _mm512_maddubs_epi16(_mm512_unpacklo_epi8(a, b), sixtyFour);
        const __m512i pairHigh = _mm512_maddubs_epi16(_mm512_unpackhi_epi8(a, b), sixtyFour);
        low = _mm512_add_epi16(low, _mm512_mulhrs_epi16(pairLow, weight));
        high = _mm512_add_epi16(high, _mm512_mulhrs_epi16(pairHigh, weight));
    }
}

// The sums the sixteen output pixels 16m … 16m + 15 centre on, as floats in phases: lane i of
// e[d] holds even pair 16m + 4i + d (source pixel 32m + 8i + 2d), of o[d] odd pair 16m + 4i + d
// (source pixel 32m + 8i + 2d + 1), for d = 0 … 3. Source pixels past the row are transparent.
[[gnu::target("avx512f,avx512bw,avx512vl")]] inline void phasesAvx512(const uchar *const *rows, int m, int samples,
                                                                      __m512 *e, __m512 *o)
{
    const int g = 2 * m;
    __m512i low[2], high[2];
    if (64 * (g + 2) <= samples) {
        sumGroupAvx512<true>(rows, g, 0, low[0], high[0]);
        sumGroupAvx512<true>(rows, g + 1, 0, low[1], high[1]);
    } else {
        for (int h = 0; h < 2; ++h) {
            const int left = samples - 64 * (g + h);
            const __mmask64 mask = left >= 64 ? ~__mmask64(0) : left <= 0 ? __mmask64(0) : (__mmask64(1) << left) - 1;
            sumGroupAvx512<false>(rows, g + h, mask, low[h], high[h]);
        }
    }
    // A quadword holds one pixel's four sums. In a group's `low`, quadwords 0, 4 hold its pixels 0
    // and 8 (phase 0 of lanes 0 and 1), 2, 6 its pixels 4 and 12 (phase 2), and the odd pixels after
    // them the quadword after; `high` holds the pixels two on (phases 1 and 3). The first group
    // fills lanes 0 and 1, the second lanes 2 and 3.
    const __m512i evenOrder = _mm512_setr_epi64(0, 4, 8, 12, 2, 6, 10, 14);
    const __m512i oddOrder = _mm512_setr_epi64(1, 5, 9, 13, 3, 7, 11, 15);
    const __m512i words[4] = {_mm512_permutex2var_epi64(low[0], evenOrder, low[1]),
                              _mm512_permutex2var_epi64(high[0], evenOrder, high[1]),
                              _mm512_permutex2var_epi64(low[0], oddOrder, low[1]),
                              _mm512_permutex2var_epi64(high[0], oddOrder, high[1])};
    __m512 *const into[4] = {e, e + 1, o, o + 1};
    for (int k = 0; k < 4; ++k) {
        into[k][0] = _mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(_mm512_castsi512_si256(words[k])));
        into[k][2] = _mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(words[k], 1)));
    }
}

// Output pixels 16m … 16m + n − 1 (n ≤ 16) at out, from the phases of their own block (e, o), the
// block before (before[0], before[1]: even phases 2 and 3; before[2 … 4]: odd phases 1 … 3) and the
// block after (after[0 … 2]: even phases 0 … 2, after[3], after[4]: odd phases 0 and 1). Pixel
// 16m + 4i + q is lane i of the q-th sum, whose tap pairs are phases q − 3 … q + 3, the phases
// beyond 0 … 3 shifted a lane out of the neighbouring blocks'. Each sum is the scalar build's, in
// its products and order, plus one half; its integer part is held to 0 … 255 by the saturating
// packs (any value the filter can give truncates to a 32-bit integer), which is the scalar build's
// clamp before truncation; colour is then held to alpha byte by byte.
[[gnu::target("avx512f,avx512bw,avx512vl")]] inline void filterBlockAvx512(const __m512 *e, const __m512 *o,
                                                                           const __m512 *before,
                                                                           const __m512 *after, uchar *out, int n)
{
    // up: lanes 1 … 3 of `own` and lane 0 of `next`; down: lane 3 of `previous` and lanes 0 … 2 of `own`.
#define up(next, own) \
    _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(next), _mm512_castps_si512(own), 4))
#define down(own, previous) \
    _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(own), _mm512_castps_si512(previous), 12))
    // Even phases −2 … 6 at E[d + 2], odd phases −3 … 5 at O[d + 3].
    const __m512 E[9] = {down(e[2], before[0]), down(e[3], before[1]), e[0], e[1], e[2], e[3],
                         up(after[0], e[0]),    up(after[1], e[1]),    up(after[2], e[2])};
    const __m512 O[9] = {down(o[1], before[2]), down(o[2], before[3]), down(o[3], before[4]),
                         o[0], o[1], o[2], o[3], up(after[3], o[0]), up(after[4], o[1])};
#undef up
#undef down
    __m512i sums[4];
    for (int q = 0; q < 4; ++q) {
        // Taps t and 11 − t: even(k) and odd(k) are the phases k on from the pixel's own.
#define even(k) E[q + (k) + 2]
#define odd(k) O[q + (k) + 3]
#define tap(t, a, b) _mm512_mul_ps(_mm512_set1_ps(kSplitWeights[t]), _mm512_add_ps(a, b))
        __m512 acc = tap(5, even(0), odd(0));
        acc = _mm512_add_ps(acc, tap(4, odd(-1), even(1)));
        acc = _mm512_add_ps(acc, tap(3, even(-1), odd(1)));
        acc = _mm512_add_ps(acc, tap(2, odd(-2), even(2)));
        acc = _mm512_add_ps(acc, tap(1, even(-2), odd(2)));
        acc = _mm512_add_ps(acc, tap(0, odd(-3), even(3)));
#undef tap
#undef odd
#undef even
        sums[q] = _mm512_cvttps_epi32(_mm512_add_ps(acc, _mm512_set1_ps(0.5f)));
    }
    // Lane i then holds pixels 4i … 4i + 3, in order.
    __m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32(sums[0], sums[1]), _mm512_packs_epi32(sums[2], sums[3]));
    // Each pixel's alpha byte in all four of its bytes.
    const __m512i alpha = _mm512_set4_epi32(0x0f0f0f0f, 0x0b0b0b0b, 0x07070707, 0x03030303);
    bytes = _mm512_min_epu8(bytes, _mm512_shuffle_epi8(bytes, alpha));
    if (n == 16)
        _mm512_storeu_si512(out, bytes);
    else
        _mm512_mask_storeu_epi32(out, __mmask16((1u << n) - 1), bytes);
}

// The AVX-512 rows: both passes in registers, sixteen output pixels (two groups of sixteen source
// pixels summed) a step, in stretches of columns, each stretch done for every row before the next
// so that the source bytes the rows share are still in the first-level cache. Between stretches
// each row keeps in `scratch` the phases of its next block and what its filter needs of the block
// before.
[[gnu::target("avx512f,avx512bw,avx512vl")]] void rowsFusedAvx512(const uchar *const *ring, int rows, int width,
                                                                  float *scratch, uchar *const *out)
{
    constexpr int blocksAtOnce = 8; // output pixels 128 a stretch, source bytes 1024 a row
    constexpr int kept = 13;        // vectors a row keeps: 5 of the block before, 8 of its own
    const int outWidth = (width + 1) / 2;
    const int blocks = (outWidth + 15) / 16;
    const int samples = 4 * width;
    scratch += (64 - reinterpret_cast<quintptr>(scratch) % 64) % 64 / sizeof(float);
    for (int r = 0; r < rows; ++r) {
        // Before the row: transparent. Then the phases of block 0.
        __m512 state[kept];
        for (int k = 0; k < 5; ++k)
            state[k] = _mm512_setzero_ps();
        phasesAvx512(ring + 2 * r, 0, samples, state + 5, state + 9);
        for (int k = 0; k < kept; ++k)
            _mm512_store_ps(scratch + 16 * (kept * r + k), state[k]);
    }
    for (int first = 0; first < blocks; first += blocksAtOnce) {
        const int last = std::min(blocks, first + blocksAtOnce);
        for (int r = 0; r < rows; ++r) {
            // Held here, where the stores below cannot reach them, so they are not read again each step.
            const uchar *source[taps];
            std::copy(ring + 2 * r, ring + 2 * r + taps, source);
            __m512 before[5], e[4], o[4];
            for (int k = 0; k < 5; ++k)
                before[k] = _mm512_load_ps(scratch + 16 * (kept * r + k));
            for (int k = 0; k < 4; ++k) {
                e[k] = _mm512_load_ps(scratch + 16 * (kept * r + 5 + k));
                o[k] = _mm512_load_ps(scratch + 16 * (kept * r + 9 + k));
            }
            for (int m = first; m < last; ++m) {
                const int g = 2 * m + 2; // the next block's first group
                // The last two rows are the ones the rows above did not read: ask for them early.
                if (64 * g + 4096 < samples) {
                    _mm_prefetch(reinterpret_cast<const char *>(source[10] + 64 * g + 4096), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char *>(source[11] + 64 * g + 4096), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char *>(source[10] + 64 * g + 4160), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char *>(source[11] + 64 * g + 4160), _MM_HINT_T0);
                }
                __m512 nextE[4], nextO[4];
                phasesAvx512(source, m + 1, samples, nextE, nextO);
                const __m512 after[5] = {nextE[0], nextE[1], nextE[2], nextO[0], nextO[1]};
                filterBlockAvx512(e, o, before, after, out[r] + 64 * m, std::min(16, outWidth - 16 * m));
                before[0] = e[2];
                before[1] = e[3];
                before[2] = o[1];
                before[3] = o[2];
                before[4] = o[3];
                for (int k = 0; k < 4; ++k) {
                    e[k] = nextE[k];
                    o[k] = nextO[k];
                }
            }
            for (int k = 0; k < 5; ++k)
                _mm512_store_ps(scratch + 16 * (kept * r + k), before[k]);
            for (int k = 0; k < 4; ++k) {
                _mm512_store_ps(scratch + 16 * (kept * r + 5 + k), e[k]);
                _mm512_store_ps(scratch + 16 * (kept * r + 9 + k), o[k]);
            }
        }
    }
}


// The AVX2 build: four source pixels a step summed into an array of even pairs and one of odd pairs
// (group `from` at even[0] and odd[0]), two output pixels a step out of them. The last step of a
// row reads its bytes from a zero-padded copy.
[[gnu::target("avx2")]] inline void sumSplitAvx2(const uchar *const *ring, int width, int from, int to, float *even,
                                                 float *odd)
{
    const auto step = [&](const uchar *const *rows, int offset, int g) {
        __m256i acc = _mm256_setzero_si256();
        for (int t = 5; t >= 0; --t) {
            const __m256i a =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[t] + offset)));
            const __m256i b =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[11 - t] + offset)));
            const __m256i pair = _mm256_slli_epi16(_mm256_add_epi16(a, b), 6);
            acc = _mm256_add_epi16(acc, _mm256_mulhrs_epi16(pair, _mm256_set1_epi16(kFixedWeights[t])));
        }
        // Pixels 0, 2 into the low half, 1, 3 into the high half.
        const __m256i parts = _mm256_permute4x64_epi64(acc, _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_ps(even + 8 * (g - from),
                         _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(parts))));
        _mm256_storeu_ps(odd + 8 * (g - from),
                         _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(parts, 1))));
    };
    const int samples = 4 * width;
    const int whole = std::min(to, samples / 16);
    for (int g = from; g < whole; ++g) {
        // The last two rows are the ones the rows above did not read: ask for them early.
        if (16 * g + 4096 < samples && g % 4 == 0) {
            _mm_prefetch(reinterpret_cast<const char *>(ring[10] + 16 * g + 4096), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char *>(ring[11] + 16 * g + 4096), _MM_HINT_T0);
        }
        step(ring, 16 * g, g);
    }
    if (whole < to) {
        alignas(16) uchar copies[12][16] = {};
        const uchar *rows[12];
        for (int t = 0; t < 12; ++t) {
            std::memcpy(copies[t], ring[t] + 16 * whole, size_t(samples - 16 * whole));
            rows[t] = copies[t];
        }
        step(rows, 0, whole);
    }
}

[[gnu::target("avx2")]] inline void filterSplitAvx2(const float *even, const float *odd, int to, uchar *out)
{
    const __m256 sixtyFourth = _mm256_set1_ps(1.f / 64.f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 low = _mm256_setzero_ps();
    const __m256 high = _mm256_set1_ps(255.f);
    for (int x = 0; x < to; x += 2) {
        const float *e = even + 4 * x;
        const float *o = odd + 4 * x;
#define VELLANOR_TAPS(a, i, b, j) _mm256_add_ps(_mm256_loadu_ps(a + 4 * (i)), _mm256_loadu_ps(b + 4 * (j)))
        __m256 acc = _mm256_mul_ps(_mm256_set1_ps(weights[5]), VELLANOR_TAPS(e, 0, o, 0));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(weights[4]), VELLANOR_TAPS(o, -1, e, 1)));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(weights[3]), VELLANOR_TAPS(e, -1, o, 1)));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(weights[2]), VELLANOR_TAPS(o, -2, e, 2)));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(weights[1]), VELLANOR_TAPS(e, -2, o, 2)));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(weights[0]), VELLANOR_TAPS(o, -3, e, 3)));
#undef VELLANOR_TAPS
        const __m256 value = _mm256_mul_ps(acc, sixtyFourth);
        const __m256 held = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(value, half), low), high);
        __m256i bytes = _mm256_cvttps_epi32(held);
        bytes = _mm256_min_epi32(bytes, _mm256_shuffle_epi32(bytes, _MM_SHUFFLE(3, 3, 3, 3)));
        const __m256i words = _mm256_packs_epi32(bytes, bytes);
        const __m256i packed = _mm256_packus_epi16(words, words);
        const int first = _mm256_cvtsi256_si32(packed);
        std::memcpy(out + 4 * x, &first, 4);
        if (x + 1 < to) {
            const int second = _mm256_extract_epi32(packed, 4);
            std::memcpy(out + 4 * x + 4, &second, 4);
        }
    }
}

} // namespace
#pragma GCC diagnostic pop
#endif

#if VELLANOR_X86_BUILDS
namespace {

// The rows of the AVX2 build: `step` source pixels a group of `sum`, `chunk` groups a stretch of
// columns, each stretch summed and filtered for every row before the next. Each row's arrays hold
// one stretch's pairs after the last kCarried pairs of the stretch before (transparent before the
// first), so what the filter reads is still in the first-level cache.
constexpr int kCarried = 8;

template<int step, int chunk, auto sum, auto filter>
void rowsSplit(const uchar *const *ring, int rows, int width, float *scratch, uchar *const *out)
{
    const int outWidth = (width + 1) / 2;
    const int groups = (width + step - 1) / step;
    constexpr int perGroup = step / 2; // pairs a group fills
    const int span = perGroup * std::min(chunk, groups); // pairs a stretch fills
    const int pairs = kCarried + span + 4;
    // Row r keeps its even and odd halves at scratch + 8 × pairs × r, from a 64-byte boundary (every
    // half's size is a multiple of 64 bytes, and so is the offset of every fourth pair).
    scratch += (64 - reinterpret_cast<quintptr>(scratch) % 64) % 64 / sizeof(float);
    for (float *half = scratch; half < scratch + 8 * pairs * rows; half += 4 * pairs)
        std::fill(half, half + 4 * kCarried, 0.f);
    // Output pixel x reads pairs x − 3 … x + 3, and the filter writes pixels in groups of perGroup:
    // once groups 0 … end − 1 are summed, the pixels before perGroup × end − 4 are ready.
    int x = 0;
    for (int g = 0; g < groups; g += chunk) {
        const int end = std::min(groups, g + chunk);
        const int ready = end == groups ? outWidth : perGroup * end - 4;
        const int first = perGroup * g - kCarried; // the pair at the arrays' start
        for (int r = 0; r < rows; ++r) {
            float *even = scratch + 8 * pairs * r;
            float *odd = even + 4 * pairs;
            if (g > 0) {
                std::copy(even + 4 * span, even + 4 * (span + kCarried), even);
                std::copy(odd + 4 * span, odd + 4 * (span + kCarried), odd);
            }
            sum(ring + 2 * r, width, g, end, even + 4 * kCarried, odd + 4 * kCarried);
            if (end == groups) {
                const int filled = kCarried + perGroup * (end - g);
                std::fill(even + 4 * filled, even + 4 * (filled + 4), 0.f);
                std::fill(odd + 4 * filled, odd + 4 * (filled + 4), 0.f);
            }
            filter(even + 4 * (x - first), odd + 4 * (x - first), ready - x, out[r] + 4 * x);
        }
        x = ready;
    }
}

} // namespace
#endif

[[VELLANOR_TARGET_AVX2]] void downsample_rows_rgba_avx2(const uchar *const *ring, int rows, int width,
                                                         qint16 *fixed, float *scratch, uchar *const *out)
{
#if VELLANOR_X86_BUILDS
    (void)fixed;
    rowsSplit<4, 64, sumSplitAvx2, filterSplitAvx2>(ring, rows, width, scratch, out);
#else
    downsample_rows_rgba_scalar(ring, rows, width, fixed, scratch, out);
#endif
}

[[gnu::target("avx512f,avx512bw,avx512vl")]] void downsample_rows_rgba_avx512(const uchar *const *ring, int rows,
                                                                              int width, qint16 *fixed,
                                                                              float *scratch, uchar *const *out)
{
#if VELLANOR_X86_BUILDS
    (void)fixed;
    rowsFusedAvx512(ring, rows, width, scratch, out);
#else
    downsample_rows_rgba_scalar(ring, rows, width, fixed, scratch, out);
#endif
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

void downsample_rows_rgba(const uchar *const *ring, int rows, int width, qint16 *fixed, float *scratch,
                          uchar *const *out)
{
    const auto chosen = pickKernelBuild(downsample_rows_rgba_scalar, downsample_rows_rgba_avx2,
                                               cpuHasAvx512bwVl() ? downsample_rows_rgba_avx512 : nullptr);
    chosen(ring, rows, width, fixed, scratch, out);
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
    if constexpr (C == 4) {
        // A few output rows at once, so that the source rows they share are read once.
        constexpr int rowsAtOnce = kDownsampleRowsAtOnce;
        for (int y = band.first; y < band.last; y += rowsAtOnce) {
            const int rows = std::min(rowsAtOnce, band.last - y);
            const uchar *ring[2 * rowsAtOnce + taps - 2];
            uchar *out[rowsAtOnce];
            for (int t = 0; t < 2 * rows + taps - 2; ++t) {
                const int row = 2 * y - 5 + t;
                ring[t] = row < 0 || row >= height ? band.zero : source.constScanLine(row);
            }
            for (int r = 0; r < rows; ++r)
                out[r] = target.scanLine(y + r);
            downsample_rows_rgba(ring, rows, width, band.fixed, band.sum, out);
        }
        return;
    }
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
    const size_t rowFloats = channels == 4 ? kDownsampleRowsAtOnce * downsampleRowFloats(source.width())
                                           : size_t(source.width() + 2 * pad);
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
            touch(found->second);
            // The level is kept: the usual answer of a paint, taken without copying the list.
            if (int(found->second.levels.size()) >= wanted) {
                const QImage level = found->second.levels[size_t(wanted) - 1];
                dropOrphans(key);
                evict(key);
                return {level, wanted};
            }
            levels = found->second.levels;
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
        dropOrphans(key);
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
    ++storesSinceLook;
    bytesStoredSinceLook += image.sizeInBytes();
    entry.place = order.insert(order.end(), key);
    total += entry.pixelCount;
    entries.emplace(key, std::move(entry));
}

void DownsampleCache::dropOrphans(long long keep)
{
    constexpr qint64 bytesBetweenLooks = qint64(64) << 20;
    if (storesSinceLook * 8 < entries.size() && bytesStoredSinceLook < bytesBetweenLooks)
        return;
    storesSinceLook = 0;
    bytesStoredSinceLook = 0;
    for (auto next = order.begin(); next != order.end();) {
        const auto found = entries.find(*next);
        // Only this entry holds the raster, and nothing can copy it from here: it is gone for good.
        if (*next != keep && found->second.source.isDetached()) {
            total -= found->second.pixelCount;
            shortOf.erase(*next);
            entries.erase(found);
            next = order.erase(next);
        } else {
            ++next;
        }
    }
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
