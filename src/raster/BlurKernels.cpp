#include "raster/BlurKernels.h"

#include "raster/CpuFeatures.h"

#include <algorithm>
#include <cstring>

// The blur's two passes are plain loops over contiguous floats that the compiler turns into
// vector code, built for the baseline, AVX2 and AVX-512 (they gain from every doubling of the
// vector width) and picked at first use (raster/CpuFeatures.h). Without FMA contraction the sums
// are formed exactly as written, w0·centre, then the pairs from the nearest outward, so every
// build rounds alike.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3", "no-trapping-math", "fp-contract=off")
#endif

namespace {

// Samples per block of the passes: a strip this narrow keeps the ring of rows the down pass reads
// in the first-level cache for the usual radii, and a run of kBlurLanes samples stays in vector
// registers while all the taps are added.
constexpr int kBlurBlock = blurBlock;
constexpr int kBlurLanes = 64;

// acc[j] = w0·centre[j] + Σ k = 1 … r of wk·(before(k)[j] + after(k)[j]) for j < count (at most
// kBlurLanes), the pairs added nearest first.
template<class Before, class After>
[[gnu::always_inline]] inline void blur_run(const float *centre, Before before, After after, const float *w, int r,
                                            int count, float *acc)
{
    if (count == kBlurLanes) {
        // Held in vector registers explicitly: as a plain array the loop stays scalar.
        typedef float Group __attribute__((vector_size(64)));
        constexpr int groups = kBlurLanes / 16;
        Group run[groups];
        for (int g = 0; g < groups; ++g) {
            std::memcpy(&run[g], centre + 16 * g, sizeof(Group));
            run[g] *= w[0];
        }
        for (int k = 1; k <= r; ++k) {
            const float wk = w[k];
            const float *a = before(k);
            const float *b = after(k);
            for (int g = 0; g < groups; ++g) {
                Group x, y;
                std::memcpy(&x, a + 16 * g, sizeof x);
                std::memcpy(&y, b + 16 * g, sizeof y);
                run[g] += wk * (x + y);
            }
        }
        std::memcpy(acc, run, sizeof run);
        return;
    }
    for (int j = 0; j < count; ++j)
        acc[j] = w[0] * centre[j];
    for (int k = 1; k <= r; ++k) {
        const float wk = w[k];
        const float *a = before(k);
        const float *b = after(k);
        for (int j = 0; j < count; ++j)
            acc[j] += wk * (a[j] + b[j]);
    }
}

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

// One row across: out[i] = w0·row[i] + Σ k = 1 … r of wk·(row[i − step·k] + row[i + step·k]) for
// i < n, where row may be read `step × r` samples before its start and after its end.
[[gnu::always_inline]] inline void across(const float *row, int n, int step, const float *w, int r, float *out)
{
    for (int start = 0; start < n; start += kBlurLanes) {
        const float *centre = row + start;
        blur_run(centre, [&](int k) { return centre - step * k; }, [&](int k) { return centre + step * k; }, w, r,
                 std::min(kBlurLanes, n - start), out + start);
    }
}

// One block of an output row down: acc[i] = w0·centre[i] + Σ k = 1 … r of wk·(above[k − 1][i] +
// below[k − 1][i]) for i < m (m ≤ kBlurBlock), stored as bytes: 0 at or below 0, else the integer
// part of acc + 0.5, at most 255.
[[gnu::always_inline]] inline void down(const float *centre, const float *const *above, const float *const *below,
                                        const float *w, int r, int m, uchar *out)
{
    alignas(64) float acc[kBlurBlock];
    for (int start = 0; start < m; start += kBlurLanes) {
        blur_run(centre + start, [&](int k) { return above[k - 1] + start; },
                 [&](int k) { return below[k - 1] + start; }, w, r, std::min(kBlurLanes, m - start), acc + start);
    }
    for (int i = 0; i < m; ++i) {
        const float v = acc[i];
        const float rounded = v + 0.5f;
        const float held = rounded < 255.f ? rounded : 255.f;
        out[i] = v <= 0.f ? uchar(0) : uchar(int(held));
    }
}

// The small-radius passes, a block of samples at a time so that the sums stay in the first-level
// cache while the taps are added. Plain 16-bit loops: the compiler turns mulhi into the vector
// high-half multiply and the rounded halving add into the vector average.
constexpr int kSmallBlock = 512;

// a × b / 65536 rounded to nearest, so that taps over zeros add exactly nothing and the errors
// of the others cancel instead of drifting one way.
[[gnu::always_inline]] inline quint16 mulhi(quint16 a, quint16 b)
{
    return quint16((quint32(a) * quint32(b) + 0x8000u) >> 16);
}

// ⌈(a + b) / 2⌉ without a wider type: the vector average.
[[gnu::always_inline]] inline quint16 averageUp(quint16 a, quint16 b)
{
    return quint16((a | b) - ((a ^ b) >> 1));
}

[[gnu::always_inline]] inline void small_down(const uchar *const *rows, const quint16 *w, int r, quint16 bias, int n,
                                              quint16 *out)
{
    // The sums in a local block: no store of the loop can then reach the rows it reads.
    alignas(64) quint16 acc[kSmallBlock];
    for (int start = 0; start < n; start += kSmallBlock) {
        const int m = std::min(kSmallBlock, n - start);
        const uchar *centre = rows[r] + start;
        const quint16 w0 = w[0];
        for (int i = 0; i < m; ++i)
            acc[i] = quint16(bias + mulhi(quint16(centre[i] << 8), w0));
        for (int k = 1; k <= r; ++k) {
            const uchar *a = rows[r - k] + start;
            const uchar *b = rows[r + k] + start;
            const quint16 wk = w[k];
            for (int i = 0; i < m; ++i)
                acc[i] = quint16(acc[i] + mulhi(quint16((a[i] + b[i]) << 7), wk));
        }
        std::memcpy(out + start, acc, size_t(m) * sizeof(quint16));
    }
}

[[gnu::always_inline]] inline void small_across(const quint16 *line, int n, int step, const quint16 *w, int r,
                                                quint16 bias, uchar *__restrict out)
{
    alignas(64) quint16 acc[kSmallBlock];
    for (int start = 0; start < n; start += kSmallBlock) {
        const int m = std::min(kSmallBlock, n - start);
        const quint16 *__restrict centre = line + start;
        const quint16 w0 = w[0];
        for (int i = 0; i < m; ++i)
            acc[i] = quint16(bias + mulhi(centre[i], w0));
        for (int k = 1; k <= r; ++k) {
            const quint16 *__restrict a = centre - step * k;
            const quint16 *__restrict b = centre + step * k;
            const quint16 wk = w[k];
            for (int i = 0; i < m; ++i)
                acc[i] = quint16(acc[i] + mulhi(averageUp(a[i], b[i]), wk));
        }
        uchar *__restrict o = out + start;
        for (int i = 0; i < m; ++i) {
            const quint16 v = quint16((acc[i] >> 8) + ((acc[i] >> 7) & 1));
            o[i] = uchar(v < 255 ? v : 255);
        }
    }
}

} // namespace

// The 16-bit kernels' AVX-512 builds need the word instructions (AVX-512 BW), picked only where
// the processor has them.
#if VELLANOR_X86_BUILDS
#define VELLANOR_TARGET_AVX512BW gnu::target("avx512f,avx512bw,avx512vl")
#else
#define VELLANOR_TARGET_AVX512BW
#endif

// Each kernel's scalar, AVX2 and AVX-512 builds (for the target TARGET512, picked where HAS512
// holds), and its plain name running the one picked at its first call. PARAMS is the
// parenthesised parameter list, ARGS the names passed on.
#define VELLANOR_KERNEL_BUILDS(name, body, TARGET512, HAS512, PARAMS, ARGS)                        \
    void name##_scalar PARAMS { body ARGS; }                                                      \
    [[VELLANOR_TARGET_AVX2, gnu::flatten]] void name##_avx2 PARAMS { body ARGS; }                 \
    [[TARGET512, gnu::flatten]] void name##_avx512 PARAMS { body ARGS; }                          \
    void name PARAMS                                                                              \
    {                                                                                             \
        static const auto chosen =                                                                \
            pickKernelBuild(name##_scalar, name##_avx2, (HAS512) ? name##_avx512 : nullptr);      \
        chosen ARGS;                                                                              \
    }
#define VELLANOR_BLUR_BUILDS(name, body, PARAMS, ARGS)                                             \
    VELLANOR_KERNEL_BUILDS(name, body, VELLANOR_TARGET_AVX512, true, PARAMS, ARGS)
#define VELLANOR_WORD_BUILDS(name, body, PARAMS, ARGS)                                             \
    VELLANOR_KERNEL_BUILDS(name, body, VELLANOR_TARGET_AVX512BW, cpuHasAvx512bwVl(), PARAMS, ARGS)

VELLANOR_BLUR_BUILDS(blur_widen, widen_bytes, (const uchar *__restrict source, int n, float *__restrict out),
                     (source, n, out))
VELLANOR_BLUR_BUILDS(motion_start, start_copy,
                     (const uchar *__restrict source, int n, float w, float *__restrict acc), (source, n, w, acc))
VELLANOR_BLUR_BUILDS(motion_add, add_copy, (const uchar *__restrict source, int n, float w, float *__restrict acc),
                     (source, n, w, acc))
VELLANOR_BLUR_BUILDS(blur_across, across, (const float *row, int n, int step, const float *w, int r, float *out),
                     (row, n, step, w, r, out))
VELLANOR_BLUR_BUILDS(blur_down, down,
                     (const float *centre, const float *const *above, const float *const *below, const float *w,
                      int r, int m, uchar *out),
                     (centre, above, below, w, r, m, out))

// Jamming two taps' loops into one (unroll and jam) leaves the down pass scalar: off here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-loop-unroll-and-jam")
#endif
VELLANOR_WORD_BUILDS(blur_small_down, small_down,
                     (const uchar *const *rows, const quint16 *w, int r, quint16 bias, int n, quint16 *out),
                     (rows, w, r, bias, n, out))
VELLANOR_WORD_BUILDS(blur_small_across, small_across,
                     (const quint16 *line, int n, int step, const quint16 *w, int r, quint16 bias, uchar *out),
                     (line, n, step, w, r, bias, out))
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

#undef VELLANOR_WORD_BUILDS
#undef VELLANOR_KERNEL_BUILDS
#undef VELLANOR_TARGET_AVX512BW
#undef VELLANOR_BLUR_BUILDS

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
