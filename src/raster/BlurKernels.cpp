#include "raster/BlurKernels.h"

#include "raster/CpuFeatures.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <utility>

#if VELLANOR_X86_BUILDS
#include <immintrin.h>
#endif

// The blur's float passes hold runs of samples in vector registers through all the taps, written
// with each width's intrinsics (GCC scatters a generic vector wider than the target's registers
// through the stack), and are built for the baseline, AVX2 with FMA and AVX-512 and picked at
// each call (raster/CpuFeatures.h). Every build forms a sum alike: w0·centre rounded, then for each
// pair from the nearest outward the two samples added (rounded) and that times its weight added in
// one rounding (a fused multiply-add, a call of fmaf in the baseline build), so every build gives
// the same bits. Nothing else is contracted. Predictive commoning is off: it carried the down
// pass's rows from one tap to the next in registers it did not have, and spilled the sums.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3", "no-trapping-math", "fp-contract=off", "no-predictive-commoning")
#endif

namespace {

// Samples per block of the passes: a strip this narrow keeps the window of rows the down pass
// reads in the second-level cache for the usual radii, and a run of kBlurLanes samples stays in
// vector registers while all the taps are added.
constexpr int kBlurBlock = blurBlock;
constexpr int kBlurLanes = 64;

// Bytes to floats, n of them.
[[gnu::always_inline]] inline void widen_bytes(const uchar *__restrict source, int n, float *__restrict out)
{
    for (int i = 0; i < n; ++i)
        out[i] = source[i];
}

// acc[i] = w × source[i], n samples: the motion blur's centre tap.
[[gnu::always_inline]] inline void start_copy(const uchar *__restrict source, int n, float w, float *__restrict acc)
{
    for (int i = 0; i < n; ++i)
        acc[i] = w * float(source[i]);
}

// acc[i] += w × source[i], n samples: one shifted copy of the raster.
[[gnu::always_inline]] inline void add_copy(const uchar *__restrict source, int n, float w, float *__restrict acc)
{
    for (int i = 0; i < n; ++i)
        acc[i] += w * float(source[i]);
}

// acc + wk·(a + b): the pair's sum rounded, then multiplied and added in one rounding.
[[gnu::always_inline]] inline float addPair(float acc, float wk, float a, float b)
{
    return __builtin_fmaf(wk, a + b, acc);
}

// Samples from … to − 1 of blur_across, one at a time: the scalar build, and the vector builds' tail.
[[gnu::always_inline]] inline void across_samples(const float *row, int from, int to, int step, const float *w, int r,
                                                  float *out)
{
    for (int i = from; i < to; ++i) {
        const float *c = row + i;
        float v = w[0] * c[0];
        for (int k = 1; k <= r; ++k)
            v = addPair(v, w[k], c[-step * k], c[step * k]);
        out[i] = v;
    }
}

// Sums as bytes, m of them: 0 at or below 0, else the integer part of the sum + 0.5, at most 255.
[[gnu::always_inline]] inline void sums_to_bytes(const float *acc, int m, uchar *out)
{
    for (int i = 0; i < m; ++i) {
        const float v = acc[i];
        const float rounded = v + 0.5f;
        const float held = rounded < 255.f ? rounded : 255.f;
        out[i] = v <= 0.f ? uchar(0) : uchar(int(held));
    }
}

// Sample s of output row j of blur_down_rows, unrounded.
[[gnu::always_inline]] inline float down_sample(const float *centre, const float *w, int r, int j, int s)
{
    const float *c = centre + j * kBlurBlock + s;
    float v = w[0] * c[0];
    for (int k = 1; k <= r; ++k)
        v = addPair(v, w[k], c[-k * kBlurBlock], c[k * kBlurBlock]);
    return v;
}

// The scalar build of blur_down_rows: a block of sums per output row.
[[gnu::always_inline]] inline void down_rows_plain(const float *centre, const float *w, int r, int m, int rows,
                                                   uchar *out, qsizetype outBytesPerLine)
{
    float acc[kBlurBlock];
    for (int j = 0; j < rows; ++j) {
        for (int s = 0; s < m; ++s)
            acc[s] = down_sample(centre, w, r, j, s);
        sums_to_bytes(acc, m, out + j * outBytesPerLine);
    }
}

// The small-radius passes' scalar build, a block of samples at a time so that the sums stay in
// the first-level cache while the taps are added. The vector builds below do the same arithmetic
// with the rounding high multiply, a group of samples held in registers through all the taps.
constexpr int kSmallBlock = 512;

// ⌊(a × b + 16384) / 32768⌋ kept to 16 bits: the vector rounding high multiply.
[[gnu::always_inline]] inline qint16 mulhrs(qint16 a, qint16 b)
{
    return qint16((qint32(a) * qint32(b) + 0x4000) >> 15);
}

// ⌈(a + b) / 2⌉ of unsigned words: the vector average.
[[gnu::always_inline]] inline quint16 averageUp(quint16 a, quint16 b)
{
    return quint16((quint32(a) + quint32(b) + 1) >> 1);
}

// Samples from … to − 1 of blur_small_down.
[[gnu::always_inline]] inline void small_down(const uchar *const *rows, const qint16 *w, int r, int from, int to,
                                              quint16 *out)
{
    // The sums in a local block: no store of the loop can then reach the rows it reads.
    alignas(64) quint16 acc[kSmallBlock];
    for (int start = from; start < to; start += kSmallBlock) {
        const int m = std::min(kSmallBlock, to - start);
        const uchar *centre = rows[r] + start;
        for (int i = 0; i < m; ++i)
            acc[i] = quint16(mulhrs(qint16(centre[i] << 7), w[0]));
        for (int k = 1; k <= r; ++k) {
            const uchar *a = rows[r - k] + start;
            const uchar *b = rows[r + k] + start;
            const qint16 wk = w[k];
            for (int i = 0; i < m; ++i)
                acc[i] = quint16(acc[i] + quint16(mulhrs(qint16((a[i] + b[i]) << 6), wk)));
        }
        std::memcpy(out + start, acc, size_t(m) * sizeof(quint16));
    }
}

// The byte of a sum across: ⌊(v + 64) / 128⌋ held to 0 … 255.
[[gnu::always_inline]] inline uchar small_byte(quint16 sum)
{
    const int v = (int(qint16(sum)) + 64) >> 7;
    return uchar(std::clamp(v, 0, 255));
}

// Samples from … to − 1 of blur_small_across.
[[gnu::always_inline]] inline void small_across(const quint16 *line, int from, int to, int step, const qint16 *w,
                                                int r, uchar *__restrict out)
{
    alignas(64) quint16 acc[kSmallBlock];
    for (int start = from; start < to; start += kSmallBlock) {
        const int m = std::min(kSmallBlock, to - start);
        const quint16 *__restrict centre = line + start;
        for (int i = 0; i < m; ++i)
            acc[i] = quint16(mulhrs(qint16(centre[i]), w[0]));
        for (int k = 1; k <= r; ++k) {
            const quint16 *__restrict a = centre - step * k;
            const quint16 *__restrict b = centre + step * k;
            const qint16 wk = w[k];
            for (int i = 0; i < m; ++i)
                acc[i] = quint16(acc[i] + quint16(mulhrs(qint16(averageUp(a[i], b[i])), wk)));
        }
        uchar *__restrict o = out + start;
        for (int i = 0; i < m; ++i)
            o[i] = small_byte(acc[i]);
    }
}

#if VELLANOR_X86_BUILDS
// Vectors pass between inlined helpers of this file only, so the note that their calling
// convention differs without AVX is moot; and GCC 12 takes the deliberately undefined upper lanes
// inside its AVX-512 intrinsics for uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The 16-bit operations of one vector width, for the templates below.
struct Avx2Words
{
    typedef __m256i V;
    static constexpr int lanes = 16;
    [[gnu::target("avx2")]] static V bytes(const uchar *p)
    {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    [[gnu::target("avx2")]] static V words(const quint16 *p)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    [[gnu::target("avx2")]] static void store(quint16 *p, V v)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
    }
    [[gnu::target("avx2")]] static V splat(qint16 v) { return _mm256_set1_epi16(v); }
    [[gnu::target("avx2")]] static V add(V a, V b) { return _mm256_add_epi16(a, b); }
    [[gnu::target("avx2")]] static V shiftLeft(V a, int bits) { return _mm256_slli_epi16(a, bits); }
    [[gnu::target("avx2")]] static V mulhrs(V a, V b) { return _mm256_mulhrs_epi16(a, b); }
    [[gnu::target("avx2")]] static V average(V a, V b) { return _mm256_avg_epu16(a, b); }
    // The words of a and then b as bytes held to 0 … 255, in order.
    [[gnu::target("avx2")]] static void storeBytes(uchar *p, V a, V b)
    {
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), packed);
    }
};

struct Avx512Words
{
    typedef __m512i V;
    static constexpr int lanes = 32;
    [[gnu::target("avx512f,avx512bw")]] static V bytes(const uchar *p)
    {
        return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
    }
    [[gnu::target("avx512f,avx512bw")]] static V words(const quint16 *p) { return _mm512_loadu_si512(p); }
    [[gnu::target("avx512f,avx512bw")]] static void store(quint16 *p, V v) { _mm512_storeu_si512(p, v); }
    [[gnu::target("avx512f,avx512bw")]] static V splat(qint16 v) { return _mm512_set1_epi16(v); }
    [[gnu::target("avx512f,avx512bw")]] static V add(V a, V b) { return _mm512_add_epi16(a, b); }
    [[gnu::target("avx512f,avx512bw")]] static V shiftLeft(V a, int bits) { return _mm512_slli_epi16(a, bits); }
    [[gnu::target("avx512f,avx512bw")]] static V mulhrs(V a, V b) { return _mm512_mulhrs_epi16(a, b); }
    [[gnu::target("avx512f,avx512bw")]] static V average(V a, V b) { return _mm512_avg_epu16(a, b); }
    [[gnu::target("avx512f,avx512bw")]] static void storeBytes(uchar *p, V a, V b)
    {
        const __m512i order = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
        _mm512_storeu_si512(p, _mm512_permutexvar_epi64(order, _mm512_packus_epi16(a, b)));
    }
};

// The float operations of one vector width, for the templates below.
struct Avx2Floats
{
    typedef __m256 V;
    static constexpr int lanes = 8;
    [[gnu::target("avx2,fma")]] static V load(const float *p) { return _mm256_loadu_ps(p); }
    [[gnu::target("avx2,fma")]] static void store(float *p, V v) { _mm256_storeu_ps(p, v); }
    [[gnu::target("avx2,fma")]] static V splat(float v) { return _mm256_set1_ps(v); }
    [[gnu::target("avx2,fma")]] static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    // acc + wk·(a + b), as addPair.
    [[gnu::target("avx2,fma")]] static V addPair(V acc, V wk, V a, V b)
    {
        return _mm256_fmadd_ps(wk, _mm256_add_ps(a, b), acc);
    }
};

struct Avx512Floats
{
    typedef __m512 V;
    static constexpr int lanes = 16;
    [[gnu::target("avx512f")]] static V load(const float *p) { return _mm512_loadu_ps(p); }
    [[gnu::target("avx512f")]] static void store(float *p, V v) { _mm512_storeu_ps(p, v); }
    [[gnu::target("avx512f")]] static V splat(float v) { return _mm512_set1_ps(v); }
    [[gnu::target("avx512f")]] static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
    [[gnu::target("avx512f")]] static V addPair(V acc, V wk, V a, V b)
    {
        return _mm512_fmadd_ps(wk, _mm512_add_ps(a, b), acc);
    }
};

// blur_across in runs of kBlurLanes samples held in registers through all the taps, then single
// vectors, then single samples.
template<class F>
[[gnu::always_inline]] inline void across_vector(const float *row, int n, int step, const float *w, int r, float *out)
{
    typedef typename F::V V;
    constexpr int lanes = F::lanes;
    constexpr int vectors = kBlurLanes / lanes;
    const V w0 = F::splat(w[0]);
    int i = 0;
    for (; i + kBlurLanes <= n; i += kBlurLanes) {
        const float *c = row + i;
        V acc[vectors];
        for (int g = 0; g < vectors; ++g)
            acc[g] = F::mul(w0, F::load(c + g * lanes));
        for (int k = 1; k <= r; ++k) {
            const V wk = F::splat(w[k]);
            const float *a = c - step * k;
            const float *b = c + step * k;
            for (int g = 0; g < vectors; ++g)
                acc[g] = F::addPair(acc[g], wk, F::load(a + g * lanes), F::load(b + g * lanes));
        }
        for (int g = 0; g < vectors; ++g)
            F::store(out + i + g * lanes, acc[g]);
    }
    for (; i + lanes <= n; i += lanes) {
        const float *c = row + i;
        V acc = F::mul(w0, F::load(c));
        for (int k = 1; k <= r; ++k)
            acc = F::addPair(acc, F::splat(w[k]), F::load(c - step * k), F::load(c + step * k));
        F::store(out + i, acc);
    }
    across_samples(row, i, n, step, w, r, out);
}

// `Rows` output rows of blur_down_rows, one vector of each at a time: the rows' sums stay in
// registers through all the taps, and so do the rows below that they read. At tap k output row j
// reads rows j − k and j + k; of the rows below, j + k, all but the last were read by the tap
// before, one output row further down, so each tap loads Rows rows above and one below.
template<class F, int Rows>
[[gnu::always_inline]] inline void down_rows_vector(const float *centre, const float *w, int r, int m, uchar *out,
                                                    qsizetype outBytesPerLine)
{
    typedef typename F::V V;
    constexpr int lanes = F::lanes;
    alignas(64) float acc[Rows][kBlurBlock];
    const V w0 = F::splat(w[0]);
    int start = 0;
    for (; start + lanes <= m; start += lanes) {
        const float *c = centre + start;
        V sum[Rows], below[Rows]; // below[j]: row j + k at tap k
        for (int j = 0; j < Rows; ++j) {
            sum[j] = F::mul(w0, F::load(c + j * kBlurBlock));
            below[j] = F::load(c + (j + 1) * kBlurBlock);
        }
        for (int k = 1; k <= r; ++k) {
            const V wk = F::splat(w[k]);
            const float *up = c - k * kBlurBlock;
            for (int j = 0; j < Rows; ++j)
                sum[j] = F::addPair(sum[j], wk, F::load(up + j * kBlurBlock), below[j]);
            if (k == r)
                break; // the window ends at row Rows − 1 + r
            for (int j = 0; j + 1 < Rows; ++j)
                below[j] = below[j + 1];
            below[Rows - 1] = F::load(c + (Rows + k) * kBlurBlock);
        }
        for (int j = 0; j < Rows; ++j)
            F::store(acc[j] + start, sum[j]);
    }
    for (; start < m; ++start)
        for (int j = 0; j < Rows; ++j)
            acc[j][start] = down_sample(centre, w, r, j, start);
    for (int j = 0; j < Rows; ++j)
        sums_to_bytes(acc[j], m, out + j * outBytesPerLine);
}

// blur_down_rows with groups of Rows rows, then one group of the rows left.
template<class F, int Rows>
[[gnu::always_inline]] inline void down_row_groups(const float *centre, const float *w, int r, int m, int rows,
                                                   uchar *out, qsizetype outBytesPerLine)
{
    int j = 0;
    for (; j + Rows <= rows; j += Rows)
        down_rows_vector<F, Rows>(centre + j * kBlurBlock, w, r, m, out + j * outBytesPerLine, outBytesPerLine);
    if (j == rows)
        return;
    if constexpr (Rows > 1) {
        if (rows - j == Rows - 1)
            down_rows_vector<F, Rows - 1>(centre + j * kBlurBlock, w, r, m, out + j * outBytesPerLine,
                                          outBytesPerLine);
        else
            down_row_groups<F, Rows - 1>(centre + j * kBlurBlock, w, r, m, rows - j, out + j * outBytesPerLine,
                                         outBytesPerLine);
    }
}

// Samples per group of the vector builds: the sums of a group stay in registers through all the
// taps (four AVX2 vectors, two AVX-512 ones).
constexpr int kSmallGroup = 64;

template<class S>
[[gnu::always_inline]] inline void small_down_vector(const uchar *const *rows, const qint16 *w, int r, int n,
                                                     quint16 *out)
{
    typedef typename S::V V;
    constexpr int vectors = kSmallGroup / S::lanes;
    const V w0 = S::splat(w[0]);
    const uchar *const centre = rows[r];
    int i = 0;
    for (; i + kSmallGroup <= n; i += kSmallGroup) {
        V acc[vectors];
        for (int g = 0; g < vectors; ++g)
            acc[g] = S::mulhrs(S::shiftLeft(S::bytes(centre + i + g * S::lanes), 7), w0);
        for (int k = 1; k <= r; ++k) {
            const uchar *a = rows[r - k] + i;
            const uchar *b = rows[r + k] + i;
            const V wk = S::splat(w[k]);
            for (int g = 0; g < vectors; ++g) {
                const V pair = S::add(S::bytes(a + g * S::lanes), S::bytes(b + g * S::lanes));
                acc[g] = S::add(acc[g], S::mulhrs(S::shiftLeft(pair, 6), wk));
            }
        }
        for (int g = 0; g < vectors; ++g)
            S::store(out + i + g * S::lanes, acc[g]);
    }
    small_down(rows, w, r, i, n, out);
}

template<class S>
[[gnu::always_inline]] inline void small_across_vector(const quint16 *line, int n, int step, const qint16 *w, int r,
                                                       uchar *out)
{
    typedef typename S::V V;
    constexpr int vectors = kSmallGroup / S::lanes;
    const V w0 = S::splat(w[0]);
    const V toByte = S::splat(256); // mulhrs(v, 256) = ⌊(v + 64) / 128⌋
    int i = 0;
    for (; i + kSmallGroup <= n; i += kSmallGroup) {
        const quint16 *centre = line + i;
        V acc[vectors];
        for (int g = 0; g < vectors; ++g)
            acc[g] = S::mulhrs(S::words(centre + g * S::lanes), w0);
        for (int k = 1; k <= r; ++k) {
            const quint16 *a = centre - step * k;
            const quint16 *b = centre + step * k;
            const V wk = S::splat(w[k]);
            for (int g = 0; g < vectors; ++g) {
                const V pair = S::average(S::words(a + g * S::lanes), S::words(b + g * S::lanes));
                acc[g] = S::add(acc[g], S::mulhrs(pair, wk));
            }
        }
        for (int g = 0; g < vectors; g += 2)
            S::storeBytes(out + i + g * S::lanes, S::mulhrs(acc[g], toByte), S::mulhrs(acc[g + 1], toByte));
    }
    small_across(line, i, n, step, w, r, out);
}
#pragma GCC diagnostic pop
#endif

} // namespace

// Each kernel's scalar, AVX2 and AVX-512 builds, and its plain name running the one picked at
// the call. PARAMS is the parenthesised parameter list, ARGS the names passed on.
#define VELLANOR_BLUR_BUILDS(name, body, PARAMS, ARGS)                                             \
    void name##_scalar PARAMS { body ARGS; }                                                      \
    [[VELLANOR_TARGET_AVX2, gnu::flatten]] void name##_avx2 PARAMS { body ARGS; }                 \
    [[VELLANOR_TARGET_AVX512, gnu::flatten]] void name##_avx512 PARAMS { body ARGS; }             \
    static auto name##_chosen()                                                                   \
    {                                                                                             \
        const auto chosen = pickKernelBuild(name##_scalar, name##_avx2, name##_avx512);   \
        return chosen;                                                                            \
    }                                                                                             \
    void name PARAMS { name##_chosen() ARGS; }

VELLANOR_BLUR_BUILDS(blur_widen, widen_bytes, (const uchar *__restrict source, int n, float *__restrict out),
                     (source, n, out))
VELLANOR_BLUR_BUILDS(motion_start, start_copy,
                     (const uchar *__restrict source, int n, float w, float *__restrict acc), (source, n, w, acc))
VELLANOR_BLUR_BUILDS(motion_add, add_copy, (const uchar *__restrict source, int n, float w, float *__restrict acc),
                     (source, n, w, acc))
// The float passes: the AVX2 builds use FMA too, picked only where the processor has it.
void blur_across_scalar(const float *row, int n, int step, const float *w, int r, float *out)
{
    across_samples(row, 0, n, step, w, r, out);
}

void blur_down_rows_scalar(const float *centre, const float *w, int r, int m, int rows, uchar *out,
                           qsizetype outBytesPerLine)
{
    down_rows_plain(centre, w, r, m, rows, out, outBytesPerLine);
}

#if VELLANOR_X86_BUILDS
[[VELLANOR_TARGET_AVX2_FMA, gnu::flatten]] void blur_across_avx2(const float *row, int n, int step, const float *w,
                                                                 int r, float *out)
{
    across_vector<Avx2Floats>(row, n, step, w, r, out);
}

[[gnu::target("avx512f"), gnu::flatten]] void blur_across_avx512(const float *row, int n, int step, const float *w,
                                                                  int r, float *out)
{
    across_vector<Avx512Floats>(row, n, step, w, r, out);
}

// Rows at once per build: as many as keep the sums and the rows below in the vector registers
// with a weight and a pair's sum (seven in the sixteen AVX2 registers; eight AVX-512 rows, which
// measured best).
[[VELLANOR_TARGET_AVX2_FMA, gnu::flatten]] void blur_down_rows_avx2(const float *centre, const float *w, int r,
                                                                    int m, int rows, uchar *out,
                                                                    qsizetype outBytesPerLine)
{
    down_row_groups<Avx2Floats, 7>(centre, w, r, m, rows, out, outBytesPerLine);
}

[[gnu::target("avx512f"), gnu::flatten]] void blur_down_rows_avx512(const float *centre, const float *w, int r,
                                                                     int m, int rows, uchar *out,
                                                                     qsizetype outBytesPerLine)
{
    down_row_groups<Avx512Floats, 8>(centre, w, r, m, rows, out, outBytesPerLine);
}
#else
void blur_across_avx2(const float *row, int n, int step, const float *w, int r, float *out)
{
    across_samples(row, 0, n, step, w, r, out);
}

void blur_across_avx512(const float *row, int n, int step, const float *w, int r, float *out)
{
    across_samples(row, 0, n, step, w, r, out);
}

void blur_down_rows_avx2(const float *centre, const float *w, int r, int m, int rows, uchar *out,
                         qsizetype outBytesPerLine)
{
    down_rows_plain(centre, w, r, m, rows, out, outBytesPerLine);
}

void blur_down_rows_avx512(const float *centre, const float *w, int r, int m, int rows, uchar *out,
                           qsizetype outBytesPerLine)
{
    down_rows_plain(centre, w, r, m, rows, out, outBytesPerLine);
}
#endif

static auto blur_across_chosen()
{
    const auto chosen = pickKernelBuildFma(blur_across_scalar, blur_across_avx2, blur_across_avx512);
    return chosen;
}

void blur_across(const float *row, int n, int step, const float *w, int r, float *out)
{
    blur_across_chosen()(row, n, step, w, r, out);
}

static auto blur_down_rows_chosen()
{
    const auto chosen = pickKernelBuildFma(blur_down_rows_scalar, blur_down_rows_avx2, blur_down_rows_avx512);
    return chosen;
}

void blur_down_rows(const float *centre, const float *w, int r, int m, int rows, uchar *out,
                    qsizetype outBytesPerLine)
{
    blur_down_rows_chosen()(centre, w, r, m, rows, out, outBytesPerLine);
}

void blur_small_down_scalar(const uchar *const *rows, const qint16 *w, int r, int n, quint16 *out)
{
    small_down(rows, w, r, 0, n, out);
}

void blur_small_across_scalar(const quint16 *line, int n, int step, const qint16 *w, int r, uchar *out)
{
    small_across(line, 0, n, step, w, r, out);
}

#if VELLANOR_X86_BUILDS
[[gnu::target("avx2")]] void blur_small_down_avx2(const uchar *const *rows, const qint16 *w, int r, int n,
                                                  quint16 *out)
{
    small_down_vector<Avx2Words>(rows, w, r, n, out);
}

[[gnu::target("avx2")]] void blur_small_across_avx2(const quint16 *line, int n, int step, const qint16 *w, int r,
                                                    uchar *out)
{
    small_across_vector<Avx2Words>(line, n, step, w, r, out);
}

[[gnu::target("avx512f,avx512bw")]] void blur_small_down_avx512(const uchar *const *rows, const qint16 *w, int r,
                                                                 int n, quint16 *out)
{
    small_down_vector<Avx512Words>(rows, w, r, n, out);
}

[[gnu::target("avx512f,avx512bw")]] void blur_small_across_avx512(const quint16 *line, int n, int step,
                                                                   const qint16 *w, int r, uchar *out)
{
    small_across_vector<Avx512Words>(line, n, step, w, r, out);
}
#else
void blur_small_down_avx2(const uchar *const *rows, const qint16 *w, int r, int n, quint16 *out)
{
    small_down(rows, w, r, 0, n, out);
}

void blur_small_across_avx2(const quint16 *line, int n, int step, const qint16 *w, int r, uchar *out)
{
    small_across(line, 0, n, step, w, r, out);
}

void blur_small_down_avx512(const uchar *const *rows, const qint16 *w, int r, int n, quint16 *out)
{
    small_down(rows, w, r, 0, n, out);
}

void blur_small_across_avx512(const quint16 *line, int n, int step, const qint16 *w, int r, uchar *out)
{
    small_across(line, 0, n, step, w, r, out);
}
#endif

// The 16-bit builds need AVX-512's word instructions (BW), picked only where the processor has them.
static auto blur_small_down_chosen()
{
    const auto chosen = pickKernelBuild(blur_small_down_scalar, blur_small_down_avx2,
                                               cpuHasAvx512bwVl() ? blur_small_down_avx512 : nullptr);
    return chosen;
}

void blur_small_down(const uchar *const *rows, const qint16 *w, int r, int n, quint16 *out)
{
    blur_small_down_chosen()(rows, w, r, n, out);
}

static auto blur_small_across_chosen()
{
    const auto chosen = pickKernelBuild(blur_small_across_scalar, blur_small_across_avx2,
                                               cpuHasAvx512bwVl() ? blur_small_across_avx512 : nullptr);
    return chosen;
}

void blur_small_across(const quint16 *line, int n, int step, const qint16 *w, int r, uchar *out)
{
    blur_small_across_chosen()(line, n, step, w, r, out);
}

namespace {

// The name of the build `chosen` is: one of the two vector builds, or else the scalar one.
template<class Fn>
const char *buildOf(Fn chosen, Fn avx2, Fn avx512)
{
    return chosen == avx512 ? "avx512" : chosen == avx2 ? "avx2" : "scalar";
}

} // namespace

QByteArray blur_kernel_builds()
{
    const std::pair<const char *, const char *> builds[] = {
        {"blur_widen", buildOf(blur_widen_chosen(), blur_widen_avx2, blur_widen_avx512)},
        {"blur_across", buildOf(blur_across_chosen(), blur_across_avx2, blur_across_avx512)},
        {"blur_down_rows", buildOf(blur_down_rows_chosen(), blur_down_rows_avx2, blur_down_rows_avx512)},
        {"blur_small_down", buildOf(blur_small_down_chosen(), blur_small_down_avx2, blur_small_down_avx512)},
        {"blur_small_across", buildOf(blur_small_across_chosen(), blur_small_across_avx2, blur_small_across_avx512)},
    };
    QByteArray text;
    for (const auto &[name, build] : builds) {
        if (!text.isEmpty())
            text += ", ";
        text += name;
        text += ' ';
        text += build;
    }
    return text;
}

#undef VELLANOR_BLUR_BUILDS

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
