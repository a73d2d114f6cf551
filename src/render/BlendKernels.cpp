#include "render/BlendKernels.h"
#include "raster/CpuFeatures.h"

#include "raster/RasterError.h"
#include "raster/ParallelBands.h"
#include "raster/PixelMath.h"


#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The kernels below work on groups of N pixels held in GCC vector types: every quantity is
// computed for every pixel and picked by a select afterwards, never behind a branch, and the
// per-pixel formulas are templates that serve both the vectors and the single-float helpers of
// the public interface. Pixels are unpacked from their 32-bit words with shifts and masks (a
// middle byte with one shuffle in the AVX2 build) and packed back the same way (the AVX2 build
// through saturating packs and a shuffle), so no channel is ever moved through memory. Colours
// are blended in output units, 255 for an alpha of 1 (see Alphas), so that no channel is scaled
// by 1/255 on the way in nor by 255 on the way out. The file is compiled with FP traps and errno
// assumed off (the program never unmasks them; square roots take no negative value here). The
// vector builds use fused multiply-adds (the AVX2 one is picked only where the processor has
// them): the sums then differ from the scalar build's in the last place at most, far below the
// byte rounding, and Hard Mix's threshold is decided on exact integer products either way.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3", "no-trapping-math", "no-math-errno", "fp-contract=fast")
#endif

namespace {

// Groups of N pixels: N floats fill one vector register of the instruction set the kernel is
// built for (16 for AVX-512, 8 for AVX2, 4 for the baseline).
template<int N>
struct Vec
{
    typedef float F __attribute__((vector_size(4 * N)));
    typedef int I __attribute__((vector_size(4 * N)));
    typedef unsigned U __attribute__((vector_size(4 * N)));
    typedef unsigned char B __attribute__((vector_size(N)));
};

// min(a, b) is b < a ? b : a and max(a, b) is a < b ? b : a, lane by lane, for numbers and
// vectors alike. Where the build has them, vectors take the lanes' own instructions, which mean
// exactly that (MINPS x, y gives x < y ? x : y and MAXPS x, y gives x > y ? x : y, the second
// operand wherever a NaN or two zeros meet; PMINSD and PMAXSD likewise on whole numbers): GCC
// does not turn such selects into them itself (for floats it would have to know that no NaN or
// −0 takes part), and makes a compare and a blend of each.
template<class V>
[[gnu::always_inline]] inline V lanesMin(V a, V b)
{
    return b < a ? b : a;
}
template<class V>
[[gnu::always_inline]] inline V lanesMax(V a, V b)
{
    return a < b ? b : a;
}
#if defined(__SSE2__)
[[gnu::always_inline]] inline Vec<4>::F lanesMin(Vec<4>::F a, Vec<4>::F b)
{
    return Vec<4>::F(_mm_min_ps(__m128(b), __m128(a)));
}
[[gnu::always_inline]] inline Vec<4>::F lanesMax(Vec<4>::F a, Vec<4>::F b)
{
    return Vec<4>::F(_mm_max_ps(__m128(b), __m128(a)));
}
#endif
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
[[gnu::target("avx2")]] inline Vec<8>::F lanesMin(Vec<8>::F a, Vec<8>::F b)
{
    return Vec<8>::F(_mm256_min_ps(__m256(b), __m256(a)));
}
[[gnu::target("avx2")]] inline Vec<8>::F lanesMax(Vec<8>::F a, Vec<8>::F b)
{
    return Vec<8>::F(_mm256_max_ps(__m256(b), __m256(a)));
}
[[gnu::target("avx2")]] inline Vec<8>::I lanesMin(Vec<8>::I a, Vec<8>::I b)
{
    return Vec<8>::I(_mm256_min_epi32(__m256i(a), __m256i(b)));
}
[[gnu::target("avx2")]] inline Vec<8>::I lanesMax(Vec<8>::I a, Vec<8>::I b)
{
    return Vec<8>::I(_mm256_max_epi32(__m256i(a), __m256i(b)));
}
[[gnu::target("avx512f")]] inline Vec<16>::F lanesMin(Vec<16>::F a, Vec<16>::F b)
{
    return Vec<16>::F(_mm512_maskz_min_ps(__mmask16(0xffff), __m512(b), __m512(a)));
}
[[gnu::target("avx512f")]] inline Vec<16>::F lanesMax(Vec<16>::F a, Vec<16>::F b)
{
    return Vec<16>::F(_mm512_maskz_max_ps(__mmask16(0xffff), __m512(b), __m512(a)));
}
[[gnu::target("avx512f")]] inline Vec<16>::I lanesMin(Vec<16>::I a, Vec<16>::I b)
{
    return Vec<16>::I(_mm512_maskz_min_epi32(__mmask16(0xffff), __m512i(a), __m512i(b)));
}
[[gnu::target("avx512f")]] inline Vec<16>::I lanesMax(Vec<16>::I a, Vec<16>::I b)
{
    return Vec<16>::I(_mm512_maskz_max_epi32(__mmask16(0xffff), __m512i(a), __m512i(b)));
}
#endif

template<class A, class B>
[[gnu::always_inline]] inline auto minf(A a, B b)
{
    if constexpr (std::is_arithmetic_v<A> && std::is_arithmetic_v<B>)
        return b < a ? b : a;
    else if constexpr (std::is_arithmetic_v<A>)
        return lanesMin(B{} + a, b);
    else if constexpr (std::is_arithmetic_v<B>)
        return lanesMin(a, A{} + b);
    else
        return lanesMin(a, b);
}
template<class A, class B>
[[gnu::always_inline]] inline auto maxf(A a, B b)
{
    if constexpr (std::is_arithmetic_v<A> && std::is_arithmetic_v<B>)
        return a < b ? b : a;
    else if constexpr (std::is_arithmetic_v<A>)
        return lanesMax(B{} + a, b);
    else if constexpr (std::is_arithmetic_v<B>)
        return lanesMax(a, A{} + b);
    else
        return lanesMax(a, b);
}
template<class T>
[[gnu::always_inline]] inline T clamp01(T v)
{
    return minf(maxf(v, 0.f), 1.f);
}

// v in every lane.
template<class T>
[[gnu::always_inline]] inline T filled(float v)
{
    return T{} + v;
}

[[gnu::always_inline]] inline float root(float v) { return __builtin_sqrtf(v); }
// Square roots of a group, with the instruction of the build's own width (a plain sqrt per lane
// stays scalar, as it may set errno).
#if defined(__SSE2__)
[[gnu::always_inline]] inline Vec<4>::F root(Vec<4>::F v)
{
    return Vec<4>::F(_mm_sqrt_ps(__m128(v)));
}
#endif
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
[[gnu::target("avx2")]] inline Vec<8>::F root(Vec<8>::F v)
{
    return Vec<8>::F(_mm256_sqrt_ps(__m256(v)));
}
[[gnu::target("avx512f")]] inline Vec<16>::F root(Vec<16>::F v)
{
    return Vec<16>::F(_mm512_maskz_sqrt_ps(__mmask16(0xffff), __m512(v)));
}
#endif
template<class F>
[[gnu::always_inline]] inline F root(F v)
{
    F out;
    for (int i = 0; i < int(sizeof(F) / sizeof(float)); ++i)
        out[i] = __builtin_sqrtf(v[i]);
    return out;
}

// N coverage bytes zero-extended to N words, by the build's own widening instruction (a generic
// shuffle of bytes becomes byte-by-byte inserts without AVX-512's byte permutes).
#if defined(__SSE2__)
[[gnu::always_inline]] inline Vec<4>::U widen_bytes(const uchar *bytes, Vec<4>::U)
{
    quint32 four;
    std::memcpy(&four, bytes, sizeof four);
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_cvtsi32_si128(int(four));
    return Vec<4>::U(_mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero));
}
#endif
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
[[gnu::target("avx2")]] inline Vec<8>::U widen_bytes(const uchar *bytes, Vec<8>::U)
{
    return Vec<8>::U(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes))));
}
[[gnu::target("avx512f")]] inline Vec<16>::U widen_bytes(const uchar *bytes, Vec<16>::U)
{
    return Vec<16>::U(
        _mm512_maskz_cvtepu8_epi32(__mmask16(0xffff), _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes))));
}
#endif
template<class U>
[[gnu::always_inline]] inline U widen_bytes(const uchar *bytes, U)
{
    U out;
    for (int i = 0; i < int(sizeof(U) / sizeof(unsigned)); ++i)
        out[i] = bytes[i];
    return out;
}

// The alphas of a group of pixels for the blends from premultiplied colours: as and ab in 0 … 1,
// and in output units (255 for an alpha of 1) A = as·255, D = ab·255 and K = as·ab·255, the
// weight of the blended term. Colours are taken in output units too, sc = Cs·as·255 and
// bc = Cb·ab·255, so that the blended term B·as·ab·255 comes out in the units the output is
// rounded in, with no division by 255 per channel and no multiplication by it at the end.
template<class T>
struct Alphas
{
    T as, ab, A, D, K;
};

// Separable modes: B(Cb, Cs) for one channel. rootCb is √Cb, computed ahead for the modes that
// ask for it (usesRoot). The modes with a premultiplied form give the blended term B·as·ab·255
// from colours in output units (see Alphas).

// Linear Burn: Cb + Cs − 1 when that is above 0, else 0.
struct LinearBurn
{
    static constexpr bool usesRoot = false;
    // max(0, bc·as + sc·ab − K).
    template<class T>
    [[gnu::always_inline]] static T premultiplied(T bc, T sc, const Alphas<T> &x, T)
    {
        return maxf(T{}, T(bc * x.as + sc * x.ab - x.K));
    }
    template<class T>
    [[gnu::always_inline]] static T channel(T cb, T cs, T)
    {
        const T v = cb + cs - 1.f;
        return v > 0.f ? v : 0.f;
    }
};

// Linear Dodge (Add): min(1, Cb + Cs).
struct LinearDodge
{
    static constexpr bool usesRoot = false;
    // min(K, bc·as + sc·ab).
    template<class T>
    [[gnu::always_inline]] static T premultiplied(T bc, T sc, const Alphas<T> &x, T)
    {
        return minf(x.K, T(bc * x.as + sc * x.ab));
    }
    template<class T>
    [[gnu::always_inline]] static T channel(T cb, T cs, T)
    {
        return minf(1.f, cb + cs);
    }
};

// Soft Light: Cs ≤ 0.5: (1 − 2Cs)·Cb² + 2·Cb·Cs; Cs > 0.5: (2Cs − 1)·√Cb + 2·Cb·(1 − Cs).
struct SoftLight
{
    static constexpr bool usesRoot = true;
    // Both sides are Cb + (2Cs − 1)·w, with w = Cb − Cb² where Cs ≤ 0.5, else √Cb − Cb.
    template<class T>
    [[gnu::always_inline]] static T channel(T cb, T cs, T rootCb)
    {
        const T w = cs <= 0.5f ? cb - cb * cb : rootCb - cb;
        return cb + (2.f * cs - 1.f) * w;
    }
};

// Vivid Light: Cs ≤ 0.5 burns: with l = (1 − Cb) / (2Cs), 1 − l when l < 1, else 0. Cs > 0.5
// dodges: min(1, Cb / (1 − (2Cs − 1))). The ends of the source decide alone, as Photoshop
// blends them: Cs = 0 gives 0 and Cs = 1 gives 1 whatever the backdrop (white stays 0 under a
// black source, black becomes 1 under a white one). Only the side that applies is divided, so
// each channel costs one quotient.
struct VividLight
{
    static constexpr bool usesRoot = false;
    // Burning (2·sc ≤ A): with q = as·A·(D − bc) / (2·sc), K − q when q < K, else 0 (sc = 0
    // makes the quotient infinite or not a number, both giving 0). Dodging: K when sc ≥ A, else
    // min(K, as·A·bc / (2·(A − sc))). One quotient per channel and no unpremultiplying.
    //
    // Written with one comparison (burning) and the rest as min, which gives the same values:
    // with r = min(K, q), K − r is 0 wherever q ≥ K or q is not a number (min then gives K), and
    // dodging divides by max(0, 2·(A − sc)), +0 where sc ≥ A, so that the quotient is +∞ or not a
    // number and r is K. Selects on several comparisons joined GCC 12 turns into lane-by-lane code
    // under AVX-512.
    template<class T>
    [[gnu::always_inline]] static T premultiplied(T bc, T sc, const Alphas<T> &x, T)
    {
        const auto burning = 2.f * sc <= x.A;
        const T q = (x.as * x.A) * (burning ? x.D - bc : bc) / (burning ? 2.f * sc : maxf(T{}, T(2.f * (x.A - sc))));
        const T r = minf(x.K, q);
        return burning ? x.K - r : r;
    }
    template<class T>
    [[gnu::always_inline]] static T channel(T cb, T cs, T)
    {
        const auto burning = cs <= 0.5f;
        const T q = (burning ? 1.f - cb : cb) / (burning ? 2.f * cs : 1.f - (2.f * cs - 1.f));
        const T burn = q < 1.f ? 1.f - q : 0.f;
        const T dodge = cs >= 1.f ? 1.f : minf(1.f, q);
        return burning ? burn : dodge;
    }
};

// Linear Light: Cb + 2Cs − 1, held to 0..1.
struct LinearLight
{
    static constexpr bool usesRoot = false;
    // bc·as + 2·sc·ab − K, held to 0 … K.
    template<class T>
    [[gnu::always_inline]] static T premultiplied(T bc, T sc, const Alphas<T> &x, T)
    {
        return minf(maxf(bc * x.as + 2.f * sc * x.ab - x.K, 0.f), x.K);
    }
    template<class T>
    [[gnu::always_inline]] static T channel(T cb, T cs, T)
    {
        return clamp01(T(cb + 2.f * cs - 1.f));
    }
};

// Pin Light: Cs > 0.5: max(2Cs − 1, Cb); else min(2Cs, Cb).
struct PinLight
{
    static constexpr bool usesRoot = false;
    // Cs > 0.5 (2·sc > A): max(2·sc·ab − K, bc·as); else min(2·sc·ab, bc·as).
    template<class T>
    [[gnu::always_inline]] static T premultiplied(T bc, T sc, const Alphas<T> &x, T)
    {
        const T lighten = maxf(2.f * sc * x.ab - x.K, bc * x.as);
        const T darken = minf(2.f * sc * x.ab, bc * x.as);
        return 2.f * sc > x.A ? lighten : darken;
    }
    template<class T>
    [[gnu::always_inline]] static T channel(T cb, T cs, T)
    {
        const T lighten = maxf(2.f * cs - 1.f, cb);
        const T darken = minf(2.f * cs, cb);
        return cs > 0.5f ? lighten : darken;
    }
};

// Hard Mix: 1 when Cb + Cs ≥ 1 and Cb > 0, else 0: the Vivid Light of the burn and dodge
// formulas above thresholded at one half, so that a black backdrop stays black under a white
// source, as Photoshop blends it.
struct HardMix
{
    static constexpr bool usesRoot = false;
    // K where Cb + Cs ≥ 1 and Cb > 0, else 0, decided exactly on the bytes s, b and alphas sa,
    // ba: hardMix = min(s·ba + b·sa − sa·ba, b − 1) is ≥ 0 just there (integers below 2^24, which
    // single precision holds exactly), one comparison for both conditions.
    template<class T>
    [[gnu::always_inline]] static T premultiplied(T, T, const Alphas<T> &x, T hardMix)
    {
        return hardMix >= 0.f ? x.K : 0.f;
    }
    template<class T>
    [[gnu::always_inline]] static T channel(T cb, T cs, T)
    {
        return cb + cs >= 1.f && cb > 0.f ? 1.f : 0.f;
    }
};

// Subtract: Cb − Cs when that is above 0, else 0.
struct Subtract
{
    static constexpr bool usesRoot = false;
    // max(0, bc·as − sc·ab).
    template<class T>
    [[gnu::always_inline]] static T premultiplied(T bc, T sc, const Alphas<T> &x, T)
    {
        return maxf(T{}, T(bc * x.as - sc * x.ab));
    }
    template<class T>
    [[gnu::always_inline]] static T channel(T cb, T cs, T)
    {
        const T v = cb - cs;
        return v > 0.f ? v : 0.f;
    }
};

// Divide: min(1, Cb / Cs); a black source gives 1 over any backdrop but black, and a black
// backdrop stays 0 (0 / 0 is 0, as Photoshop divides).
struct Divide
{
    static constexpr bool usesRoot = false;
    // Cb / Cs = (bc·as) / (sc·ab), so B·as·ab·255 = min(K, as·A·bc / sc): one quotient per
    // channel. A source of 0 divides by a divisor so small that any backdrop above 0 saturates
    // (a source from bytes is opacity/255 or more) while 0 stays 0; no select, which GCC 12
    // would turn into scalar code lane by lane.
    template<class T>
    [[gnu::always_inline]] static T premultiplied(T bc, T sc, const Alphas<T> &x, T)
    {
        return minf(x.K, T((x.as * x.A) * bc / maxf(sc, filled<T>(1e-30f))));
    }
    template<class T>
    [[gnu::always_inline]] static T channel(T cb, T cs, T)
    {
        return minf(1.f, cb / maxf(cs, filled<T>(1e-30f)));
    }
};

// Non-separable colour arithmetic (W3C Compositing and Blending: Lum, ClipColor, SetLum, SetSat).

template<class T>
struct Rgb
{
    T r, g, b;
};

template<class T>
[[gnu::always_inline]] inline T lum(T r, T g, T b)
{
    return 0.3f * r + 0.59f * g + 0.11f * b;
}
template<class T>
[[gnu::always_inline]] inline T min3(T r, T g, T b)
{
    return minf(minf(r, g), b);
}
template<class T>
[[gnu::always_inline]] inline T max3(T r, T g, T b)
{
    return maxf(maxf(r, g), b);
}

template<class T>
[[gnu::always_inline]] inline Rgb<T> setLum(Rgb<T> x, T l)
{
    const T d = l - lum(x.r, x.g, x.b);
    T r = x.r + d, g = x.g + d, b = x.b + d;
    const T shifted = lum(r, g, b);
    const T n = min3(r, g, b);
    const T m = max3(r, g, b);
    // Below 0: pull every channel towards the luminosity until the smallest is 0.
    const T below = shifted / (shifted - n);
    const auto under = n < 0.f;
    r = under ? shifted + (r - shifted) * below : r;
    g = under ? shifted + (g - shifted) * below : g;
    b = under ? shifted + (b - shifted) * below : b;
    // Above 1: likewise until the largest is 1; m is still the maximum before the first pull.
    const T above = (1.f - shifted) / (m - shifted);
    const auto over = m > 1.f;
    r = over ? shifted + (r - shifted) * above : r;
    g = over ? shifted + (g - shifted) * above : g;
    b = over ? shifted + (b - shifted) * above : b;
    return {r, g, b};
}

template<class T>
[[gnu::always_inline]] inline T setSatChannel(T v, T lo, T hi, T s, T scale)
{
    const T middle = (v - lo) * scale;
    const T spread = v == hi ? s : (v == lo ? T{} : middle);
    return hi > lo ? spread : T{};
}

template<class T>
[[gnu::always_inline]] inline Rgb<T> setSat(Rgb<T> x, T s)
{
    const T lo = min3(x.r, x.g, x.b);
    const T hi = max3(x.r, x.g, x.b);
    const T scale = s / (hi - lo);
    return {setSatChannel(x.r, lo, hi, s, scale), setSatChannel(x.g, lo, hi, s, scale),
            setSatChannel(x.b, lo, hi, s, scale)};
}

template<class T>
[[gnu::always_inline]] inline T sat(Rgb<T> x)
{
    return max3(x.r, x.g, x.b) - min3(x.r, x.g, x.b);
}
template<class T>
[[gnu::always_inline]] inline T lum(Rgb<T> x)
{
    return lum(x.r, x.g, x.b);
}

// The non-separable modes from premultiplied colours. SetLum, ClipColor and SetSat are
// homogeneous: scaling every colour, luminosity and saturation by k > 0 (and ClipColor's bound 1
// with them) scales the result by k. With k = K = as·ab·255 the blended term B·as·ab·255
// therefore comes from premultiplied colours in output units (Cs·k = sc·ab, Cb·k = bc·as, see
// Alphas) with no colour unpremultiplied. Each mode's result is then SetLum(x, l) with
// x = g·v + c for a colour v (sc or bc), a gain g = gn / gd (SetSat's, or the other side's alpha)
// and a constant c; the shift and ClipColor's pulls all move the channels along v − Lum(v), so
// B·as·ab·255 = l + (v − Lum(v))·q where q is
//   l / (Lum(v) − min v)        when the shifted colour falls below 0 (l·gd < gn·(Lum(v) − min v)),
//   (k − l) / (max v − Lum(v))  when it rises above k ((k − l)·gd < gn·(max v − Lum(v))),
//   gn / gd                     otherwise (0 for gd = 0: a grey v, which SetSat makes black),
// one quotient per pixel. lo and hi are v's smallest and largest channels. v may be taken at any
// scale, q then scaling inversely with gn / gd: the modes take the source's colour bytes s for
// sc = s·op (op the opacity of the pixel) and fold op into the gains, which saves multiplying
// each channel by it. The quotient is finite for any opacity above 1e-26 (a divisor above 0 is
// at least a rounding of colours of opacity/255 or more), so no channel comes out not a number.
// bias is added to every channel (the output's rounding half, added here at no cost).
template<class T>
[[gnu::always_inline]] inline Rgb<T> lumAlong(Rgb<T> v, T lo, T hi, T gn, T gd, T l, T k, float bias)
{
    const T lumV = lum(v.r, v.g, v.b);
    const T toLow = lumV - lo;
    const T toHigh = hi - lumV;
    // A grey v has no direction: its Lum may lie a rounding off its channels, so it must not clip.
    gn = gd > 0.f ? gn : T{};
    const auto under = l * gd < gn * toLow;
    const auto over = (k - l) * gd < gn * toHigh;
    const T num = under ? l : (over ? k - l : gn);
    const T den = under ? toLow : (over ? toHigh : gd);
    const T q = den > 0.f ? num / den : T{};
    const T base = l + bias;
    return {base + (v.r - lumV) * q, base + (v.g - lumV) * q, base + (v.b - lumV) * q};
}

// Hue: SetLum(SetSat(Cs, Sat(Cb)), Lum(Cb)).
struct Hue
{
    template<class T>
    [[gnu::always_inline]] static Rgb<T> color(Rgb<T> cb, Rgb<T> cs)
    {
        return setLum(setSat(cs, sat(cb)), lum(cb));
    }
    // B·as·ab·255 + bias from the backdrop's premultiplied colour in output units and the
    // source's colour bytes s with the opacity op (see lumAlong). SetSat leaves nothing of the
    // source's scale, so op takes no part.
    template<class T>
    [[gnu::always_inline]] static Rgb<T> premultipliedColor(Rgb<T> bc, Rgb<T> s, T, const Alphas<T> &x, float bias)
    {
        const T lo = min3(s.r, s.g, s.b);
        const T hi = max3(s.r, s.g, s.b);
        return lumAlong(s, lo, hi, sat(bc) * x.as, hi - lo, lum(bc) * x.as, x.K, bias);
    }
};

// Saturation: SetLum(SetSat(Cb, Sat(Cs)), Lum(Cb)).
struct Saturation
{
    template<class T>
    [[gnu::always_inline]] static Rgb<T> color(Rgb<T> cb, Rgb<T> cs)
    {
        return setLum(setSat(cb, sat(cs)), lum(cb));
    }
    template<class T>
    [[gnu::always_inline]] static Rgb<T> premultipliedColor(Rgb<T> bc, Rgb<T> s, T op, const Alphas<T> &x, float bias)
    {
        const T lo = min3(bc.r, bc.g, bc.b);
        const T hi = max3(bc.r, bc.g, bc.b);
        return lumAlong(bc, lo, hi, sat(s) * (op * x.ab), hi - lo, lum(bc) * x.as, x.K, bias);
    }
};

// Color: SetLum(Cs, Lum(Cb)).
struct Color
{
    template<class T>
    [[gnu::always_inline]] static Rgb<T> color(Rgb<T> cb, Rgb<T> cs)
    {
        return setLum(cs, lum(cb));
    }
    template<class T>
    [[gnu::always_inline]] static Rgb<T> premultipliedColor(Rgb<T> bc, Rgb<T> s, T op, const Alphas<T> &x, float bias)
    {
        return lumAlong(s, min3(s.r, s.g, s.b), max3(s.r, s.g, s.b), op * x.ab, filled<T>(1.f), lum(bc) * x.as, x.K,
                        bias);
    }
};

// Luminosity: SetLum(Cb, Lum(Cs)).
struct Luminosity
{
    template<class T>
    [[gnu::always_inline]] static Rgb<T> color(Rgb<T> cb, Rgb<T> cs)
    {
        return setLum(cb, lum(cs));
    }
    template<class T>
    [[gnu::always_inline]] static Rgb<T> premultipliedColor(Rgb<T> bc, Rgb<T> s, T op, const Alphas<T> &x, float bias)
    {
        return lumAlong(bc, min3(bc.r, bc.g, bc.b), max3(bc.r, bc.g, bc.b), x.as, filled<T>(1.f),
                        lum(s) * (op * x.ab), x.K, bias);
    }
};

template<class Mode>
concept Separable = requires(float v) { Mode::channel(v, v, v); };

// Modes whose blended term B·as·ab is an expression of premultiplied colours and alphas: no
// colour is unpremultiplied (Vivid Light and Divide still divide once per channel).
template<class Mode>
concept Premultiplied = requires(float v, Alphas<float> x) { Mode::premultiplied(v, v, x, v); };

// Non-separable modes likewise blended from premultiplied colours.
template<class Mode>
concept PremultipliedColor = requires(Rgb<float> c, Alphas<float> x) { Mode::premultipliedColor(c, c, 0.f, x, 0.f); };

#if VELLANOR_X86_BUILDS
// Every lane: the masked forms of the intrinsics below, whose unmasked forms GCC 12 warns about.
constexpr __mmask16 kAllPixels = 0xffff;
constexpr __mmask32 kAllWords = 0xffffffffu;

// round(x × a / 255) for bytes x and a held in 16-bit lanes: t = x × a + 128 fits a lane, and the
// high half of t × 257 equals div255's (t + t / 256) / 256 for every t below 65,536.
[[VELLANOR_TARGET_AVX512BW]] inline __m512i mul255Words(__m512i x, __m512i a)
{
    const __m512i t = _mm512_add_epi16(_mm512_mullo_epi16(x, a), _mm512_set1_epi16(128));
    return _mm512_mulhi_epu16(t, _mm512_set1_epi16(257));
}

// pixel_mul255 of 16 pixel words, each by the byte held in both 16-bit halves of its word of a.
[[VELLANOR_TARGET_AVX512BW]] inline __m512i pixelMul255Words(__m512i pixel, __m512i a)
{
    const __m512i even = mul255Words(_mm512_and_si512(pixel, _mm512_set1_epi32(0x00ff00ff)), a);
    const __m512i odd = mul255Words(_mm512_maskz_srli_epi16(kAllWords, pixel, 8), a);
    return _mm512_or_si512(even, _mm512_maskz_slli_epi16(kAllWords, odd, 8));
}

// over_rows's chunk of 16 pixels in 16-bit lanes (x86 order: alpha is a word's top byte): the same
// arithmetic as the generic chunk, with each division by 255 one high-half multiply. level may be
// null.
[[VELLANOR_TARGET_AVX512BW]] inline void overChunk16(uchar *d, const uchar *s, const uchar *k, uchar *level,
                                                        uint opacity)
{
    __m512i a = _mm512_maskz_cvtepu8_epi32(kAllPixels, _mm_loadu_si128(reinterpret_cast<const __m128i *>(k)));
    a = _mm512_or_si512(a, _mm512_maskz_slli_epi32(kAllPixels, a, 16));
    if (opacity != 255)
        a = mul255Words(a, _mm512_set1_epi16(short(opacity)));
    const __m512i p = pixelMul255Words(_mm512_loadu_si512(s), a);
    const __m512i alpha = _mm512_maskz_srli_epi32(kAllPixels, p, 24);
    const __m512i bothHalves = _mm512_or_si512(alpha, _mm512_maskz_slli_epi32(kAllPixels, alpha, 16));
    const __m512i inverse = _mm512_sub_epi16(_mm512_set1_epi16(255), bothHalves);
    _mm512_storeu_si512(d, _mm512_add_epi32(p, pixelMul255Words(_mm512_loadu_si512(d), inverse)));
    if (level)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(level), _mm512_maskz_cvtepi32_epi8(kAllPixels, alpha));
}

// The same three steps for 8 pixels in AVX2's registers.
[[VELLANOR_TARGET_AVX2]] inline __m256i mul255Words(__m256i x, __m256i a)
{
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, a), _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}

[[VELLANOR_TARGET_AVX2]] inline __m256i pixelMul255Words(__m256i pixel, __m256i a)
{
    const __m256i even = mul255Words(_mm256_and_si256(pixel, _mm256_set1_epi32(0x00ff00ff)), a);
    const __m256i odd = mul255Words(_mm256_srli_epi16(pixel, 8), a);
    return _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
}

[[VELLANOR_TARGET_AVX2]] inline void overChunk8(uchar *d, const uchar *s, const uchar *k, uchar *level,
                                                     uint opacity)
{
    __m256i a = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(k)));
    a = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
    if (opacity != 255)
        a = mul255Words(a, _mm256_set1_epi16(short(opacity)));
    const __m256i p = pixelMul255Words(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s)), a);
    const __m256i alpha = _mm256_srli_epi32(p, 24);
    const __m256i bothHalves = _mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 16));
    const __m256i inverse = _mm256_sub_epi16(_mm256_set1_epi16(255), bothHalves);
    const __m256i backdrop = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_add_epi32(p, pixelMul255Words(backdrop, inverse)));
    if (level) {
        // Each half's four alphas packed into its low four bytes, the halves' then side by side.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(alpha, alpha), _mm256_setzero_si256());
        const __m256i joined = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(level), _mm256_castsi256_si128(joined));
    }
}

// Byte c of each of 8 pixel words, zero-extended: a middle byte with one shuffle instead of a
// shift and a mask.
[[VELLANOR_TARGET_AVX2]] inline Vec<8>::U byteLanes8(Vec<8>::U words, int c)
{
    if (c == 0)
        return words & 0xffu;
    if (c == 3)
        return words >> 24;
    const char z = -1; // a shuffle index that gives 0
    const char b = char(c);
    const char b4 = char(b + 4), b8 = char(b + 8), b12 = char(b + 12);
    const __m256i pick = _mm256_setr_epi8(b, z, z, z, b4, z, z, z, b8, z, z, z, b12, z, z, z, //
                                          b, z, z, z, b4, z, z, z, b8, z, z, z, b12, z, z, z);
    return Vec<8>::U(_mm256_shuffle_epi8(__m256i(words), pick));
}

// Lanes::pack_held for 8 pixels: two saturating packs hold every number to 0 … 255 on the way to
// bytes (a pixel's colours and alpha then sit in one 32-bit group of each half, channel by
// channel), one shuffle puts each pixel's bytes together and one byte minimum with its alpha
// holds the colours to it.
[[VELLANOR_TARGET_AVX2]] inline Vec<8>::U packHeld8(Vec<8>::I r, Vec<8>::I g, Vec<8>::I b, Vec<8>::I alpha)
{
    const __m256i redGreen = _mm256_packs_epi32(__m256i(r), __m256i(g));
    const __m256i blueAlpha = _mm256_packs_epi32(__m256i(b), __m256i(alpha));
    const __m256i channels = _mm256_packus_epi16(redGreen, blueAlpha);
    const __m256i pixels = _mm256_shuffle_epi8(
        channels, _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6,
                                   10, 14, 3, 7, 11, 15));
    const __m256i alphas = _mm256_shuffle_epi8(
        channels, _mm256_setr_epi8(12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15, 12, 12, 12, 12, 13,
                                   13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15));
    return Vec<8>::U(_mm256_min_epu8(pixels, alphas));
}
#endif

// The kernels for groups of N pixels.
template<int N>
struct Lanes
{
    using VF = typename Vec<N>::F;
    using VI = typename Vec<N>::I;
    using VU = typename Vec<N>::U;

    // N pixels, one 32-bit word each (bytes R, G, B, A in memory order).
    [[gnu::always_inline]] static VU load_chunk(const uchar *pixels)
    {
        VU words;
        std::memcpy(&words, pixels, sizeof words);
        return words;
    }

    // Where byte c of a pixel (0 red … 3 alpha) sits in its word.
    static constexpr int shift(int c) { return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 8 * c : 24 - 8 * c; }

    // Channel c of every pixel, as floats 0 … 255.
    [[gnu::always_inline]] static VF channel_of(VU words, int c)
    {
        return __builtin_convertvector(VI(byte_lanes(words, c)), VF);
    }

    // Byte c of every word, zero-extended.
    [[gnu::always_inline]] static VU byte_lanes(VU words, int c)
    {
#if VELLANOR_X86_BUILDS
        if constexpr (N == 8)
            return byteLanes8(words, c);
#endif
        return (words >> shift(c)) & 0xffu;
    }

    // Pixel words from colours and alphas (whole numbers of any size): alpha held to 0 … 255 and
    // each colour to 0 … alpha, so that the output stays validly premultiplied.
    [[gnu::always_inline]] static VU pack_held(VI r, VI g, VI b, VI alpha)
    {
#if VELLANOR_X86_BUILDS
        if constexpr (N == 8)
            return packHeld8(r, g, b, alpha);
#endif
        alpha = minf(maxf(alpha, 0), 255);
        const auto held = [&](VI v) { return VU(minf(maxf(v, 0), alpha)); };
        return (held(r) << shift(0)) | (held(g) << shift(1)) | (held(b) << shift(2)) | (VU(alpha) << shift(3));
    }

    [[gnu::always_inline]] static void store_chunk(VU words, uchar *pixels)
    {
        std::memcpy(pixels, &words, sizeof words);
    }

    // The opacity of each pixel: the layer's, times the coverage byte / 255 when there is one (a
    // mask folded into the blend instead of cutting the source's bytes first).
    [[gnu::always_inline]] static VF chunk_opacity(float opacity, const uchar *cover)
    {
        const VF flat = VF{} + opacity;
        if (!cover)
            return flat;
        return opacity * (__builtin_convertvector(VI(widen_bytes(cover, VU{})), VF) * (1.f / 255.f));
    }

    // The alphas of N pixels, sa and ba their alpha bytes and op the opacity of each (see Alphas).
    [[gnu::always_inline]] static Alphas<VF> alphas_of(VF sa, VF ba, VF op)
    {
        const VF as = sa * (op * (1.f / 255.f));
        const VF ab = ba * (1.f / 255.f);
        const VF A = sa * op;
        return {as, ab, A, ba, A * ab};
    }

    // The output is rounded as trunc(v + 0.5) of values v in output units: the conversion truncates
    // toward zero, and a value beyond an int's range (or not a number) converts to the least int,
    // which pack_held holds to 0.

    // The output alpha, (as + ab − as·ab) × 255 rounded: A + D − K.
    [[gnu::always_inline]] static VI out_alpha(const Alphas<VF> &x)
    {
        return __builtin_convertvector(x.A + x.D - x.K + 0.5f, VI);
    }

    // One output colour in output units: sc·(1 − ab) + bc·(1 − as) + the blended term, rounded
    // (the half added where a fused multiply-add takes it for nothing).
    [[gnu::always_inline]] static VI out_colour(VF sc, VF bc, VF mixed, const Alphas<VF> &x)
    {
        return __builtin_convertvector(mixed + (sc * (1.f - x.ab) + (bc * (1.f - x.as) + 0.5f)), VI);
    }

    // Blends N pixels of a mode in premultiplied form. With colours and alphas in output units
    // (see Alphas; sc = s·op for the source's colour byte s and bc = b, the backdrop's), colour =
    // trunc(sc·(1 − ab) + bc·(1 − as) + B·as·ab·255 + 0.5), held to 0 … alpha (the header's
    // formula in output units). sw and bw are the source and backdrop pixel words, op the opacity
    // of each pixel; the result is the output's words.
    template<class Mode>
    [[gnu::always_inline]] static VU blend_words_premultiplied(VU sw, VU bw, VF op)
    {
        const VF sa = channel_of(sw, 3);
        const VF ba = channel_of(bw, 3);
        const Alphas<VF> x = alphas_of(sa, ba, op);
        VI o[3];
        for (int c = 0; c < 3; ++c) {
            const VF s = channel_of(sw, c);
            const VF b = channel_of(bw, c);
            const VF sc = s * op;
            const VF hardMix = minf(s * ba + b * sa - sa * ba, b - 1.f); // HardMix's threshold
            o[c] = out_colour(sc, b, Mode::premultiplied(b, sc, x, hardMix), x);
        }
        const VI keep = x.as <= 0.f;
        return keep ? bw : pack_held(o[0], o[1], o[2], out_alpha(x));
    }

    // As blend_words_premultiplied, for a non-separable mode.
    template<class Mode>
    [[gnu::always_inline]] static VU blend_words_premultiplied_color(VU sw, VU bw, VF op)
    {
        const Alphas<VF> x = alphas_of(channel_of(sw, 3), channel_of(bw, 3), op);
        const Rgb<VF> s{channel_of(sw, 0), channel_of(sw, 1), channel_of(sw, 2)};
        const Rgb<VF> bc{channel_of(bw, 0), channel_of(bw, 1), channel_of(bw, 2)};
        const Rgb<VF> mixed = Mode::premultipliedColor(bc, s, op, x, 0.5f);
        // sc·(1 − ab) + bc·(1 − as) + the blended term with its half, sc = s·op.
        const VF sourceWeight = op * (1.f - x.ab);
        const VF backdropWeight = 1.f - x.as;
        const auto colour = [&](VF sb, VF b, VF m) {
            return __builtin_convertvector(sb * sourceWeight + (b * backdropWeight + m), VI);
        };
        const VI keep = x.as <= 0.f;
        return keep ? bw
                    : pack_held(colour(s.r, bc.r, mixed.r), colour(s.g, bc.g, mixed.g), colour(s.b, bc.b, mixed.b),
                                out_alpha(x));
    }

    // Blends N pixels of a mode that needs unpremultiplied colours Cs and Cb, as
    // blend_words_premultiplied with the blended term B(Cb, Cs)·K.
    template<class Mode>
    [[gnu::always_inline]] static VU blend_words(VU sw, VU bw, VF op)
    {
        const VF sa = channel_of(sw, 3);
        const VF ba = channel_of(bw, 3);
        const Alphas<VF> x = alphas_of(sa, ba, op);
        // One reciprocal per pixel and side, not a quotient per channel. Every mode blended here
        // is continuous where it switches formula (Cs = 0.5), so a last-place error there changes
        // nothing; Hard Mix, whose threshold is a true step, is blended in premultiplied form. A
        // transparent backdrop gives K = 0, so its Cb (its colour bytes, 0 if premultiplied)
        // weighs nothing.
        const VF sourceScale = 1.f / maxf(sa, 1.f);
        const VF backdropScale = 1.f / maxf(ba, 1.f);
        VI o[3];
        for (int c = 0; c < 3; ++c) {
            const VF s = channel_of(sw, c);
            const VF b = channel_of(bw, c);
            const VF cs = s * sourceScale;
            const VF cb = b * backdropScale;
            const VF blended = Mode::channel(cb, cs, Mode::usesRoot ? root(cb) : VF{});
            o[c] = out_colour(s * op, b, blended * x.K, x);
        }
        const VI keep = x.as <= 0.f;
        return keep ? bw : pack_held(o[0], o[1], o[2], out_alpha(x));
    }

    template<class Mode>
    [[gnu::always_inline]] static VU blend_words_any(VU sw, VU bw, VF op)
    {
        if constexpr (Premultiplied<Mode>)
            return blend_words_premultiplied<Mode>(sw, bw, op);
        else if constexpr (PremultipliedColor<Mode>)
            return blend_words_premultiplied_color<Mode>(sw, bw, op);
        else
            return blend_words<Mode>(sw, bw, op);
    }

    // Blends N pixels. Everything is read before anything is written, so out may be the backdrop.
    template<class Mode>
    [[gnu::always_inline]] static void blend_chunk_any(uchar *out, const uchar *backdrop, const uchar *source,
                                                       float opacity, const uchar *cover)
    {
        store_chunk(blend_words_any<Mode>(load_chunk(source), load_chunk(backdrop), chunk_opacity(opacity, cover)),
                    out);
    }

    // Blends 2N pixels as two independent groups, read before either is written, so that their
    // long chains of arithmetic overlap.
    template<class Mode>
    [[gnu::always_inline]] static void blend_pair_any(uchar *out, const uchar *backdrop, const uchar *source,
                                                      float opacity, const uchar *cover)
    {
        const VU s0 = load_chunk(source);
        const VU s1 = load_chunk(source + 4 * N);
        const VU b0 = load_chunk(backdrop);
        const VU b1 = load_chunk(backdrop + 4 * N);
        const VF o0 = chunk_opacity(opacity, cover);
        const VF o1 = chunk_opacity(opacity, cover ? cover + N : nullptr);
        const VU r0 = blend_words_any<Mode>(s0, b0, o0);
        const VU r1 = blend_words_any<Mode>(s1, b1, o1);
        store_chunk(r0, out);
        store_chunk(r1, out + 4 * N);
    }

    template<class Mode>
    [[gnu::always_inline]] static void blend_rows_as(uchar *out, qsizetype outBytesPerLine, const uchar *backdrop,
                       qsizetype backdropBytesPerLine, const uchar *source, qsizetype sourceBytesPerLine,
                       const uchar *coverage, qsizetype coverageBytesPerLine, int width, int height, float opacity)
    {
        for (int y = 0; y < height; ++y) {
            uchar *o = out + y * outBytesPerLine;
            const uchar *b = backdrop + y * backdropBytesPerLine;
            const uchar *s = source + y * sourceBytesPerLine;
            const uchar *k = coverage ? coverage + y * coverageBytesPerLine : nullptr;
            int x = 0;
            if (k) {
                for (; x + 2 * N <= width; x += 2 * N)
                    blend_pair_any<Mode>(o + 4 * x, b + 4 * x, s + 4 * x, opacity, k + x);
                for (; x + N <= width; x += N)
                    blend_chunk_any<Mode>(o + 4 * x, b + 4 * x, s + 4 * x, opacity, k + x);
            } else {
                for (; x + 2 * N <= width; x += 2 * N)
                    blend_pair_any<Mode>(o + 4 * x, b + 4 * x, s + 4 * x, opacity, nullptr);
                for (; x + N <= width; x += N)
                    blend_chunk_any<Mode>(o + 4 * x, b + 4 * x, s + 4 * x, opacity, nullptr);
            }
            if (x < width) {
                // The tail goes through the same chunk code on zero-padded copies.
                const size_t count = size_t(width - x);
                alignas(64) uchar tailBackdrop[4 * N] = {};
                alignas(64) uchar tailSource[4 * N] = {};
                alignas(64) uchar tailCover[N] = {};
                alignas(64) uchar tailOut[4 * N];
                std::memcpy(tailBackdrop, b + 4 * x, 4 * count);
                std::memcpy(tailSource, s + 4 * x, 4 * count);
                if (k)
                    std::memcpy(tailCover, k + x, count);
                blend_chunk_any<Mode>(tailOut, tailBackdrop, tailSource, opacity, k ? tailCover : nullptr);
                std::memcpy(o + 4 * x, tailOut, 4 * count);
            }
        }
    }

    // Whether the N bytes are all 0.
    [[gnu::always_inline]] static bool zero_bytes(const uchar *bytes)
    {
        if constexpr (N == 4) {
            quint32 word;
            std::memcpy(&word, bytes, 4);
            return word == 0;
        } else {
            quint64 first, second = 0;
            std::memcpy(&first, bytes, 8);
            if constexpr (N == 16)
                std::memcpy(&second, bytes + 8, 8);
            return (first | second) == 0;
        }
    }

    // Pixels per span of over_rows's skip test.
    static constexpr int kSpan = 64;

    // Whether the kSpan bytes are all 0.
    [[gnu::always_inline]] static bool zero_span(const uchar *bytes)
    {
        quint64 any = 0;
        for (int i = 0; i < kSpan; i += 8) {
            quint64 word;
            std::memcpy(&word, bytes + i, 8);
            any |= word;
        }
        return any == 0;
    }

    // One chunk of over_rows: a pixel of no coverage comes out as it was (p is 0, d × 255 / 255 is
    // d). With Level, writes the drawn alphas to l.
    template<bool Level>
    [[gnu::always_inline]] static void over_chunk(uchar *d, const uchar *s, const uchar *k, uchar *l, uint opacity)
    {
#if VELLANOR_X86_BUILDS
        if constexpr (N == 16) {
            overChunk16(d, s, k, Level ? l : nullptr, opacity);
            return;
        } else if constexpr (N == 8) {
            overChunk8(d, s, k, Level ? l : nullptr, opacity);
            return;
        }
#endif
        const VU a = mul255(widen_bytes(k, VU{}), VU{} + opacity);
        const VU p = pixel_mul255(load_chunk(s), a);
        const VU alpha = (p >> shift(3)) & 0xffu;
        store_chunk(p + pixel_mul255(load_chunk(d), 255u - alpha), d);
        if constexpr (Level) {
            const typename Vec<N>::B narrow = __builtin_convertvector(alpha, typename Vec<N>::B);
            std::memcpy(l, &narrow, N);
        }
    }

    // With Level, also writes each drawn pixel's alpha (the coverage the draw leaves) into level.
    template<bool Level>
    [[gnu::always_inline]] static void over_rows(uchar *dst, qsizetype dstBytesPerLine, const uchar *src,
                                                 qsizetype srcBytesPerLine, const uchar *cover,
                                                 qsizetype coverBytesPerLine, uchar *level,
                                                 qsizetype levelBytesPerLine, int width, int height, uint opacity)
    {
        for (int y = 0; y < height; ++y) {
            uchar *d = dst + y * dstBytesPerLine;
            const uchar *s = src + y * srcBytesPerLine;
            const uchar *k = cover + y * coverBytesPerLine;
            uchar *l = Level ? level + y * levelBytesPerLine : nullptr;
            // No coverage draws nothing: such spans, common deep in a live-mask chain, are not read
            // at all. The test is made per span of kSpan pixels (a cache line of coverage): per
            // chunk, where coverage is scattered, its outcome is a coin toss that the processor
            // mispredicts.
            int x = 0;
            for (; x + kSpan <= width; x += kSpan) {
                if (zero_span(k + x)) {
                    if constexpr (Level)
                        std::memset(l + x, 0, kSpan);
                    continue;
                }
                for (int at = x; at < x + kSpan; at += N)
                    over_chunk<Level>(d + 4 * at, s + 4 * at, k + at, Level ? l + at : nullptr, opacity);
            }
            for (; x + N <= width; x += N) {
                if (zero_bytes(k + x)) {
                    if constexpr (Level)
                        std::memset(l + x, 0, N);
                    continue;
                }
                over_chunk<Level>(d + 4 * x, s + 4 * x, k + x, Level ? l + x : nullptr, opacity);
            }
            for (; x < width; ++x) {
                quint32 source, backdrop;
                std::memcpy(&source, s + 4 * x, 4);
                std::memcpy(&backdrop, d + 4 * x, 4);
                const uint a = mul255(uint(k[x]), opacity);
                const quint32 p = pixel_mul255(source, a);
                const quint32 out = p + pixel_mul255(backdrop, 255 - ((p >> shift(3)) & 0xffu));
                std::memcpy(d + 4 * x, &out, 4);
                if constexpr (Level)
                    l[x] = uchar((p >> shift(3)) & 0xffu);
            }
        }
    }
};

} // namespace

namespace {

Rgb<float> rgb(BlendColor c) { return {c.r, c.g, c.b}; }
BlendColor blendColor(Rgb<float> c) { return {c.r, c.g, c.b}; }

} // namespace

float blend_lum(BlendColor color) { return lum(rgb(color)); }
float blend_sat(BlendColor color) { return sat(rgb(color)); }
BlendColor blend_set_lum(BlendColor color, float l) { return blendColor(setLum(rgb(color), l)); }
BlendColor blend_set_sat(BlendColor color, float s) { return blendColor(setSat(rgb(color), s)); }

float blend_separable_channel(LayerBlendMode mode, float backdrop, float source)
{
    const float rootCb = std::sqrt(maxf(backdrop, 0.f));
    switch (mode) {
    case LayerBlendMode::linearBurn: return LinearBurn::channel(backdrop, source, rootCb);
    case LayerBlendMode::linearDodge: return LinearDodge::channel(backdrop, source, rootCb);
    case LayerBlendMode::softLight: return SoftLight::channel(backdrop, source, rootCb);
    case LayerBlendMode::vividLight: return VividLight::channel(backdrop, source, rootCb);
    case LayerBlendMode::linearLight: return LinearLight::channel(backdrop, source, rootCb);
    case LayerBlendMode::pinLight: return PinLight::channel(backdrop, source, rootCb);
    case LayerBlendMode::hardMix: return HardMix::channel(backdrop, source, rootCb);
    case LayerBlendMode::subtract: return Subtract::channel(backdrop, source, rootCb);
    case LayerBlendMode::divide: return Divide::channel(backdrop, source, rootCb);
    default: return 0.f;
    }
}

BlendColor blend_hsl_color(LayerBlendMode mode, BlendColor backdrop, BlendColor source)
{
    switch (mode) {
    case LayerBlendMode::hue: return blendColor(Hue::color(rgb(backdrop), rgb(source)));
    case LayerBlendMode::saturation: return blendColor(Saturation::color(rgb(backdrop), rgb(source)));
    case LayerBlendMode::color: return blendColor(Color::color(rgb(backdrop), rgb(source)));
    case LayerBlendMode::luminosity: return blendColor(Luminosity::color(rgb(backdrop), rgb(source)));
    default: return {};
    }
}

namespace {

// Every mode's rows for groups of N pixels.
template<int N>
[[gnu::always_inline]] inline void blend_rows_lanes(uchar *out, qsizetype outBytesPerLine, const uchar *backdrop,
                                                    qsizetype backdropBytesPerLine, const uchar *source,
                                                    qsizetype sourceBytesPerLine, const uchar *coverage,
                                                    qsizetype coverageBytesPerLine, int width, int height,
                                                    LayerBlendMode mode, float opacity)
{
#define VELLANOR_BLEND_AS(Mode)                                                                          \
    Lanes<N>::template blend_rows_as<Mode>(out, outBytesPerLine, backdrop, backdropBytesPerLine, source, \
                                           sourceBytesPerLine, coverage, coverageBytesPerLine, width,     \
                                           height, opacity)
    switch (mode) {
    case LayerBlendMode::linearBurn: VELLANOR_BLEND_AS(LinearBurn); break;
    case LayerBlendMode::linearDodge: VELLANOR_BLEND_AS(LinearDodge); break;
    case LayerBlendMode::softLight: VELLANOR_BLEND_AS(SoftLight); break;
    case LayerBlendMode::vividLight: VELLANOR_BLEND_AS(VividLight); break;
    case LayerBlendMode::linearLight: VELLANOR_BLEND_AS(LinearLight); break;
    case LayerBlendMode::pinLight: VELLANOR_BLEND_AS(PinLight); break;
    case LayerBlendMode::hardMix: VELLANOR_BLEND_AS(HardMix); break;
    case LayerBlendMode::subtract: VELLANOR_BLEND_AS(Subtract); break;
    case LayerBlendMode::divide: VELLANOR_BLEND_AS(Divide); break;
    case LayerBlendMode::hue: VELLANOR_BLEND_AS(Hue); break;
    case LayerBlendMode::saturation: VELLANOR_BLEND_AS(Saturation); break;
    case LayerBlendMode::color: VELLANOR_BLEND_AS(Color); break;
    case LayerBlendMode::luminosity: VELLANOR_BLEND_AS(Luminosity); break;
    default: break;
    }
#undef VELLANOR_BLEND_AS
}

} // namespace

// One build per instruction set, each with groups as wide as its registers (4 pixels for the
// scalar build, 8 for AVX2 with fused multiply-adds, 16 for AVX-512).
void blend_rows_covered_scalar(uchar *out, qsizetype outBytesPerLine, const uchar *backdrop,
                               qsizetype backdropBytesPerLine, const uchar *source, qsizetype sourceBytesPerLine,
                               const uchar *coverage, qsizetype coverageBytesPerLine, int width, int height,
                               LayerBlendMode mode, float opacity)
{
    blend_rows_lanes<4>(out, outBytesPerLine, backdrop, backdropBytesPerLine, source, sourceBytesPerLine, coverage,
                        coverageBytesPerLine, width, height, mode, opacity);
}

[[VELLANOR_TARGET_AVX2_FMA, gnu::flatten]] void blend_rows_covered_avx2(
    uchar *out, qsizetype outBytesPerLine, const uchar *backdrop, qsizetype backdropBytesPerLine, const uchar *source,
    qsizetype sourceBytesPerLine, const uchar *coverage, qsizetype coverageBytesPerLine, int width, int height,
    LayerBlendMode mode, float opacity)
{
    blend_rows_lanes<8>(out, outBytesPerLine, backdrop, backdropBytesPerLine, source, sourceBytesPerLine, coverage,
                        coverageBytesPerLine, width, height, mode, opacity);
}

[[VELLANOR_TARGET_AVX512, gnu::flatten]] void blend_rows_covered_avx512(
    uchar *out, qsizetype outBytesPerLine, const uchar *backdrop, qsizetype backdropBytesPerLine, const uchar *source,
    qsizetype sourceBytesPerLine, const uchar *coverage, qsizetype coverageBytesPerLine, int width, int height,
    LayerBlendMode mode, float opacity)
{
    blend_rows_lanes<16>(out, outBytesPerLine, backdrop, backdropBytesPerLine, source, sourceBytesPerLine, coverage,
                         coverageBytesPerLine, width, height, mode, opacity);
}

void over_rows_covered_scalar(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine,
                              const uchar *cover, qsizetype coverBytesPerLine, int width, int height, uint opacity)
{
    Lanes<4>::over_rows<false>(dst, dstBytesPerLine, src, srcBytesPerLine, cover, coverBytesPerLine, nullptr, 0, width,
                               height, opacity);
}

[[VELLANOR_TARGET_AVX2, gnu::flatten]] void over_rows_covered_avx2(uchar *dst, qsizetype dstBytesPerLine,
                                                                  const uchar *src, qsizetype srcBytesPerLine,
                                                                  const uchar *cover, qsizetype coverBytesPerLine,
                                                                  int width, int height, uint opacity)
{
    Lanes<8>::over_rows<false>(dst, dstBytesPerLine, src, srcBytesPerLine, cover, coverBytesPerLine, nullptr, 0, width,
                               height, opacity);
}

[[VELLANOR_TARGET_AVX512BW, gnu::flatten]] void over_rows_covered_avx512(uchar *dst, qsizetype dstBytesPerLine,
                                                                      const uchar *src, qsizetype srcBytesPerLine,
                                                                      const uchar *cover, qsizetype coverBytesPerLine,
                                                                      int width, int height, uint opacity)
{
    Lanes<16>::over_rows<false>(dst, dstBytesPerLine, src, srcBytesPerLine, cover, coverBytesPerLine, nullptr, 0,
                                width, height, opacity);
}

void over_rows_covering_scalar(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine,
                               const uchar *cover, qsizetype coverBytesPerLine, uchar *level,
                               qsizetype levelBytesPerLine, int width, int height, uint opacity)
{
    Lanes<4>::over_rows<true>(dst, dstBytesPerLine, src, srcBytesPerLine, cover, coverBytesPerLine, level,
                              levelBytesPerLine, width, height, opacity);
}

[[VELLANOR_TARGET_AVX2, gnu::flatten]] void over_rows_covering_avx2(uchar *dst, qsizetype dstBytesPerLine,
                                                                   const uchar *src, qsizetype srcBytesPerLine,
                                                                   const uchar *cover, qsizetype coverBytesPerLine,
                                                                   uchar *level, qsizetype levelBytesPerLine,
                                                                   int width, int height, uint opacity)
{
    Lanes<8>::over_rows<true>(dst, dstBytesPerLine, src, srcBytesPerLine, cover, coverBytesPerLine, level,
                              levelBytesPerLine, width, height, opacity);
}

[[VELLANOR_TARGET_AVX512BW, gnu::flatten]] void over_rows_covering_avx512(uchar *dst, qsizetype dstBytesPerLine,
                                                                       const uchar *src, qsizetype srcBytesPerLine,
                                                                       const uchar *cover, qsizetype coverBytesPerLine,
                                                                       uchar *level, qsizetype levelBytesPerLine,
                                                                       int width, int height, uint opacity)
{
    Lanes<16>::over_rows<true>(dst, dstBytesPerLine, src, srcBytesPerLine, cover, coverBytesPerLine, level,
                               levelBytesPerLine, width, height, opacity);
}

void over_rows_covering(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine,
                        const uchar *cover, qsizetype coverBytesPerLine, uchar *level, qsizetype levelBytesPerLine,
                        int width, int height, uint opacity)
{
    const auto chosen =
        pickKernelBuild(over_rows_covering_scalar, over_rows_covering_avx2,
                        cpuHasAvx512bwVl() ? over_rows_covering_avx512 : nullptr);
    chosen(dst, dstBytesPerLine, src, srcBytesPerLine, cover, coverBytesPerLine, level, levelBytesPerLine, width,
           height, opacity);
}

void blend_rows_covered(uchar *out, qsizetype outBytesPerLine, const uchar *backdrop,
                        qsizetype backdropBytesPerLine, const uchar *source, qsizetype sourceBytesPerLine,
                        const uchar *coverage, qsizetype coverageBytesPerLine, int width, int height,
                        LayerBlendMode mode, float opacity)
{
    const auto chosen =
        pickKernelBuildFma(blend_rows_covered_scalar, blend_rows_covered_avx2, blend_rows_covered_avx512);
    chosen(out, outBytesPerLine, backdrop, backdropBytesPerLine, source, sourceBytesPerLine, coverage,
           coverageBytesPerLine, width, height, mode, opacity);
}

void over_rows_covered(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine,
                       const uchar *cover, qsizetype coverBytesPerLine, int width, int height, uint opacity)
{
    const auto chosen =
        pickKernelBuild(over_rows_covered_scalar, over_rows_covered_avx2,
                        cpuHasAvx512bwVl() ? over_rows_covered_avx512 : nullptr);
    chosen(dst, dstBytesPerLine, src, srcBytesPerLine, cover, coverBytesPerLine, width, height, opacity);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

void blend_rows(uchar *out, qsizetype outBytesPerLine, const uchar *backdrop, qsizetype backdropBytesPerLine,
                const uchar *source, qsizetype sourceBytesPerLine, int width, int height, LayerBlendMode mode,
                float opacity)
{
    blend_rows_covered(out, outBytesPerLine, backdrop, backdropBytesPerLine, source, sourceBytesPerLine, nullptr, 0,
                       width, height, mode, opacity);
}

void blend_rows_covered_parallel(uchar *out, qsizetype outBytesPerLine, const uchar *backdrop,
                                 qsizetype backdropBytesPerLine, const uchar *source, qsizetype sourceBytesPerLine,
                                 const uchar *coverage, qsizetype coverageBytesPerLine, int width, int height,
                                 LayerBlendMode mode, float opacity)
{
    if (width <= 0 || height <= 0)
        return;
    // A row's work reads the backdrop, source and coverage rows and writes the output row.
    const qint64 bytesPerRow = qint64(width) * (coverage ? 13 : 12);
    parallelBands(height, bytesPerRow, [&](int top, int rows) {
        blend_rows_covered(out + top * outBytesPerLine, outBytesPerLine, backdrop + top * backdropBytesPerLine,
                           backdropBytesPerLine, source + top * sourceBytesPerLine, sourceBytesPerLine,
                           coverage ? coverage + top * coverageBytesPerLine : nullptr, coverageBytesPerLine, width,
                           rows, mode, opacity);
    });
}

void blend_rows_parallel(uchar *out, qsizetype outBytesPerLine, const uchar *backdrop,
                         qsizetype backdropBytesPerLine, const uchar *source,
                         qsizetype sourceBytesPerLine, int width, int height, LayerBlendMode mode,
                         float opacity)
{
    blend_rows_covered_parallel(out, outBytesPerLine, backdrop, backdropBytesPerLine, source, sourceBytesPerLine,
                                nullptr, 0, width, height, mode, opacity);
}
