#include "render/BlendKernels.h"
#include "render/VectorClones.h"

#include "io/ExportError.h"
#include "tools/PoolCourtesy.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The kernels below are plain loops over fixed-size chunks of pixels, written so that the
// compiler turns them into vector code: every quantity is computed for every pixel and picked by
// a select afterwards, never behind a branch. GCC only if-converts such loops when it may
// evaluate a division or a conversion whose result is then thrown away, so this file is compiled
// with FP traps assumed off (the program never unmasks them) and with full loop vectorisation.
// Only helpers defined inside this region are used by the loops, so that everything inlines.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3", "no-trapping-math")
#endif

namespace {

// Pixels per chunk: a multiple of every vector width, so the chunk loops have no remainder.
constexpr int kChunk = 32;

inline float minf(float a, float b) { return b < a ? b : a; }
inline float maxf(float a, float b) { return a < b ? b : a; }
inline float clamp01(float v) { return minf(maxf(v, 0.f), 1.f); }

// Square roots of a span whose length is a multiple of 8. Written with intrinsics because a
// plain sqrt call may set errno and so keeps the loop scalar.
inline void sqrt_span(const float *in, float *out, int count)
{
#if defined(__AVX__)
    for (int i = 0; i < count; i += 8)
        _mm256_storeu_ps(out + i, _mm256_sqrt_ps(_mm256_loadu_ps(in + i)));
#elif defined(__SSE2__)
    for (int i = 0; i < count; i += 4)
        _mm_storeu_ps(out + i, _mm_sqrt_ps(_mm_loadu_ps(in + i)));
#else
    for (int i = 0; i < count; ++i)
        out[i] = std::sqrt(in[i]);
#endif
}

// Separable modes: B(Cb, Cs) for one channel. rootCb is √Cb, computed ahead for the modes that
// ask for it (usesRoot).

// Linear Burn: Cb + Cs − 1 when that is above 0, else 0.
struct LinearBurn
{
    static constexpr bool usesRoot = false;
    // B·as·ab from premultiplied colours sc = Cs·as, bc = Cb·ab: max(0, bc·as + sc·ab − as·ab).
    static float premultiplied(float bc, float sc, float as, float ab, float)
    {
        const float v = bc * as + sc * ab - as * ab;
        return v > 0.f ? v : 0.f;
    }
    static float channel(float cb, float cs, float)
    {
        const float v = cb + cs - 1.f;
        return v > 0.f ? v : 0.f;
    }
};

// Linear Dodge (Add): min(1, Cb + Cs).
struct LinearDodge
{
    static constexpr bool usesRoot = false;
    // B·as·ab = min(as·ab, bc·as + sc·ab).
    static float premultiplied(float bc, float sc, float as, float ab, float)
    {
        return minf(as * ab, bc * as + sc * ab);
    }
    static float channel(float cb, float cs, float) { return minf(1.f, cb + cs); }
};

// Soft Light: Cs ≤ 0.5: (1 − 2Cs)·Cb² + 2·Cb·Cs; Cs > 0.5: (2Cs − 1)·√Cb + 2·Cb·(1 − Cs).
struct SoftLight
{
    static constexpr bool usesRoot = true;
    static float channel(float cb, float cs, float rootCb)
    {
        const float low = (1.f - 2.f * cs) * cb * cb + 2.f * cb * cs;
        const float high = (2.f * cs - 1.f) * rootCb + 2.f * cb * (1.f - cs);
        return cs <= 0.5f ? low : high;
    }
};

// Vivid Light: Cs ≤ 0.5 burns: 1 when Cb ≥ 1, else with l = (1 − Cb) / (2Cs), 1 − l when l < 1,
// else 0 (Cs = 0 makes l infinite). Cs > 0.5 dodges: 0 when Cb ≤ 0, else
// min(1, Cb / (1 − (2Cs − 1))) (Cs = 1 makes the quotient infinite).
struct VividLight
{
    static constexpr bool usesRoot = false;
    static float channel(float cb, float cs, float)
    {
        const float l = (1.f - cb) / (2.f * cs);
        const float burnt = l < 1.f ? 1.f - l : 0.f;
        const float burn = cb >= 1.f ? 1.f : burnt;
        const float dodged = minf(1.f, cb / (1.f - (2.f * cs - 1.f)));
        const float dodge = cb <= 0.f ? 0.f : dodged;
        return cs <= 0.5f ? burn : dodge;
    }
};

// Linear Light: Cb + 2Cs − 1, held to 0..1.
struct LinearLight
{
    static constexpr bool usesRoot = false;
    // B·as·ab = bc·as + 2·sc·ab − as·ab, held to 0 … as·ab.
    static float premultiplied(float bc, float sc, float as, float ab, float)
    {
        return minf(maxf(bc * as + 2.f * sc * ab - as * ab, 0.f), as * ab);
    }
    static float channel(float cb, float cs, float) { return clamp01(cb + 2.f * cs - 1.f); }
};

// Pin Light: Cs > 0.5: max(2Cs − 1, Cb); else min(2Cs, Cb).
struct PinLight
{
    static constexpr bool usesRoot = false;
    // Cs > 0.5 (2·sc > as): max(2·sc·ab − as·ab, bc·as); else min(2·sc·ab, bc·as).
    static float premultiplied(float bc, float sc, float as, float ab, float)
    {
        const float lighten = maxf(2.f * sc * ab - as * ab, bc * as);
        const float darken = minf(2.f * sc * ab, bc * as);
        return 2.f * sc > as ? lighten : darken;
    }
    static float channel(float cb, float cs, float)
    {
        const float lighten = maxf(2.f * cs - 1.f, cb);
        const float darken = minf(2.f * cs, cb);
        return cs > 0.5f ? lighten : darken;
    }
};

// Hard Mix: 1 when Cb + Cs ≥ 1, else 0.
struct HardMix
{
    static constexpr bool usesRoot = false;
    // as·ab where Cb + Cs ≥ 1, decided exactly on the bytes (hardMix: sc·ba + bc·sa ≥ sa·ba, all
    // products of integers below 2^24, which single precision holds exactly); else 0.
    static float premultiplied(float, float, float as, float ab, float hardMix)
    {
        return hardMix > 0.f ? as * ab : 0.f;
    }
    static float channel(float cb, float cs, float) { return cb + cs >= 1.f ? 1.f : 0.f; }
};

// Subtract: Cb − Cs when that is above 0, else 0.
struct Subtract
{
    static constexpr bool usesRoot = false;
    // B·as·ab = max(0, bc·as − sc·ab).
    static float premultiplied(float bc, float sc, float as, float ab, float)
    {
        const float v = bc * as - sc * ab;
        return v > 0.f ? v : 0.f;
    }
    static float channel(float cb, float cs, float)
    {
        const float v = cb - cs;
        return v > 0.f ? v : 0.f;
    }
};

// Divide: 1 when Cs ≤ 0, else min(1, Cb / Cs).
struct Divide
{
    static constexpr bool usesRoot = false;
    static float channel(float cb, float cs, float)
    {
        const float q = minf(1.f, cb / cs);
        return cs <= 0.f ? 1.f : q;
    }
};

// Non-separable colour arithmetic (W3C Compositing and Blending: Lum, ClipColor, SetLum, SetSat).

inline float lum(float r, float g, float b) { return 0.3f * r + 0.59f * g + 0.11f * b; }
inline float min3(float r, float g, float b) { return minf(minf(r, g), b); }
inline float max3(float r, float g, float b) { return maxf(maxf(r, g), b); }

inline BlendColor setLum(BlendColor x, float l)
{
    const float d = l - lum(x.r, x.g, x.b);
    float r = x.r + d, g = x.g + d, b = x.b + d;
    const float shifted = lum(r, g, b);
    const float n = min3(r, g, b);
    const float m = max3(r, g, b);
    // Below 0: pull every channel towards the luminosity until the smallest is 0.
    const float below = shifted / (shifted - n);
    const bool under = n < 0.f;
    r = under ? shifted + (r - shifted) * below : r;
    g = under ? shifted + (g - shifted) * below : g;
    b = under ? shifted + (b - shifted) * below : b;
    // Above 1: likewise until the largest is 1; m is still the maximum before the first pull.
    const float above = (1.f - shifted) / (m - shifted);
    const bool over = m > 1.f;
    r = over ? shifted + (r - shifted) * above : r;
    g = over ? shifted + (g - shifted) * above : g;
    b = over ? shifted + (b - shifted) * above : b;
    return {r, g, b};
}

inline float setSatChannel(float v, float lo, float hi, float s, float scale)
{
    const float middle = (v - lo) * scale;
    const float spread = v == hi ? s : (v == lo ? 0.f : middle);
    return hi > lo ? spread : 0.f;
}

inline BlendColor setSat(BlendColor x, float s)
{
    const float lo = min3(x.r, x.g, x.b);
    const float hi = max3(x.r, x.g, x.b);
    const float scale = s / (hi - lo);
    return {setSatChannel(x.r, lo, hi, s, scale), setSatChannel(x.g, lo, hi, s, scale),
            setSatChannel(x.b, lo, hi, s, scale)};
}

inline float sat(BlendColor x) { return max3(x.r, x.g, x.b) - min3(x.r, x.g, x.b); }
inline float lum(BlendColor x) { return lum(x.r, x.g, x.b); }

// Hue: SetLum(SetSat(Cs, Sat(Cb)), Lum(Cb)).
struct Hue
{
    static BlendColor color(BlendColor cb, BlendColor cs) { return setLum(setSat(cs, sat(cb)), lum(cb)); }
};

// Saturation: SetLum(SetSat(Cb, Sat(Cs)), Lum(Cb)).
struct Saturation
{
    static BlendColor color(BlendColor cb, BlendColor cs) { return setLum(setSat(cb, sat(cs)), lum(cb)); }
};

// Color: SetLum(Cs, Lum(Cb)).
struct Color
{
    static BlendColor color(BlendColor cb, BlendColor cs) { return setLum(cs, lum(cb)); }
};

// Luminosity: SetLum(Cb, Lum(Cs)).
struct Luminosity
{
    static BlendColor color(BlendColor cb, BlendColor cs) { return setLum(cb, lum(cs)); }
};

// The opacity of each of kChunk pixels: the layer's, times the coverage byte / 255 when there is
// one (a mask folded into the blend instead of cutting the source's bytes first).
[[gnu::always_inline]] inline void chunk_opacity(float opacity, const uchar *cover, float *out)
{
    if (!cover) {
        for (int i = 0; i < kChunk; ++i)
            out[i] = opacity;
        return;
    }
    for (int i = 0; i < kChunk; ++i)
        out[i] = opacity * (float(cover[i]) / 255.f);
}

template<class Mode>
concept Separable = requires(float v) { Mode::channel(v, v, v); };

// Modes whose blended term B·as·ab is a plain expression of premultiplied colours and alphas:
// no colour is unpremultiplied, so there is no division at all.
template<class Mode>
concept Premultiplied = requires(float v) { Mode::premultiplied(v, v, v, v, v); };

// Splits kChunk interleaved RGBA pixels into one row of floats per channel.
[[gnu::always_inline]] inline void load_chunk(const uchar *pixels, float (&channels)[4][kChunk])
{
    for (int i = 0; i < kChunk; ++i) {
        for (int c = 0; c < 4; ++c)
            channels[c][i] = pixels[4 * i + c];
    }
}

// Interleaves kChunk pixels back from channel rows that hold whole numbers 0 … 255.
[[gnu::always_inline]] inline void store_chunk(const float (&channels)[4][kChunk], uchar *pixels)
{
    for (int i = 0; i < kChunk; ++i) {
        for (int c = 0; c < 4; ++c)
            pixels[4 * i + c] = uchar(int(channels[c][i]));
    }
}

// Blends exactly kChunk pixels of a mode in premultiplied form. With sc = s·o/255, bc = b/255
// and the alphas likewise, colour = trunc((sc·(1 − ab) + bc·(1 − as) + B·as·ab) × 255 + 0.5),
// held to 0 … alpha, the same formula as blend_chunk's without the quotients.
template<class Mode>
[[gnu::always_inline]] inline void blend_chunk_premultiplied(uchar *out, const uchar *backdrop, const uchar *source,
                                                             float opacity, const uchar *cover)
{
    alignas(64) float s[4][kChunk];
    alignas(64) float b[4][kChunk];
    load_chunk(source, s);
    load_chunk(backdrop, b);
    alignas(64) float op[kChunk];
    chunk_opacity(opacity, cover, op);
    alignas(64) float o[4][kChunk];
    for (int i = 0; i < kChunk; ++i) {
        const float sourceScale = op[i] / 255.f;
        const float a = s[3][i] * sourceScale;
        const float d = b[3][i] / 255.f;
        const float alpha = minf(maxf(float(int((a + d - a * d) * 255.f + 0.5f)), 0.f), 255.f);
        const bool keep = a <= 0.f;
        for (int c = 0; c < 3; ++c) {
            const float sc = s[c][i] * sourceScale;
            const float bc = b[c][i] / 255.f;
            const float hardMix = s[c][i] * b[3][i] + b[c][i] * s[3][i] >= s[3][i] * b[3][i] ? 1.f : 0.f;
            const float mixed = Mode::premultiplied(bc, sc, a, d, hardMix);
            const float v = float(int((sc * (1.f - d) + bc * (1.f - a) + mixed) * 255.f + 0.5f));
            const float held = minf(maxf(v, 0.f), alpha);
            o[c][i] = keep ? b[c][i] : held;
        }
        o[3][i] = keep ? b[3][i] : alpha;
    }
    store_chunk(o, out);
}

// Blends exactly kChunk pixels. Everything is read before anything is written, so out may be
// the backdrop.
template<class Mode>
[[gnu::always_inline]] inline void blend_chunk(uchar *out, const uchar *backdrop, const uchar *source,
                                               float opacity, const uchar *cover)
{
    alignas(64) float s[4][kChunk];
    alignas(64) float b[4][kChunk];
    load_chunk(source, s);
    load_chunk(backdrop, b);

    // Alphas and unpremultiplied colours; a transparent backdrop counts as black.
    alignas(64) float as[kChunk];
    alignas(64) float ab[kChunk];
    alignas(64) float cs[3][kChunk];
    alignas(64) float cb[3][kChunk];
    alignas(64) float op[kChunk];
    chunk_opacity(opacity, cover, op);
    for (int i = 0; i < kChunk; ++i) {
        as[i] = s[3][i] / 255.f * op[i];
        ab[i] = b[3][i] / 255.f;
        // One reciprocal per pixel and side, not a quotient per channel. Every mode blended here
        // is continuous where it switches formula (Cs = 0.5), so a last-place error there changes
        // nothing; Hard Mix, whose threshold is a true step, is blended in premultiplied form.
        const float sourceScale = 1.f / maxf(s[3][i], 1.f);
        const float backdropScale = 1.f / maxf(b[3][i], 1.f);
        const bool transparent = !(b[3][i] > 0.f);
        for (int c = 0; c < 3; ++c) {
            cs[c][i] = s[c][i] * sourceScale;
            const float backdropColor = b[c][i] * backdropScale;
            cb[c][i] = transparent ? 0.f : backdropColor;
        }
    }

    alignas(64) float blended[3][kChunk];
    if constexpr (Separable<Mode>) {
        alignas(64) float root[3][kChunk];
        if constexpr (Mode::usesRoot)
            sqrt_span(&cb[0][0], &root[0][0], 3 * kChunk);
        for (int i = 0; i < kChunk; ++i) {
            for (int c = 0; c < 3; ++c)
                blended[c][i] = Mode::channel(cb[c][i], cs[c][i], Mode::usesRoot ? root[c][i] : 0.f);
        }
    } else {
        for (int i = 0; i < kChunk; ++i) {
            const BlendColor v = Mode::color({cb[0][i], cb[1][i], cb[2][i]}, {cs[0][i], cs[1][i], cs[2][i]});
            blended[0][i] = v.r;
            blended[1][i] = v.g;
            blended[2][i] = v.b;
        }
    }

    alignas(64) float o[4][kChunk];
    for (int i = 0; i < kChunk; ++i) {
        const float a = as[i];
        const float d = ab[i];
        const float alpha = minf(maxf(float(int((a + d - a * d) * 255.f + 0.5f)), 0.f), 255.f);
        const bool keep = a <= 0.f;
        for (int c = 0; c < 3; ++c) {
            const float mixed = blended[c][i];
            const float safe = mixed == mixed ? mixed : 0.f; // a NaN from degenerate input
            const float v = float(int((cs[c][i] * a * (1.f - d) + cb[c][i] * d * (1.f - a) + safe * a * d) * 255.f + 0.5f));
            const float held = minf(maxf(v, 0.f), alpha);
            o[c][i] = keep ? b[c][i] : held;
        }
        o[3][i] = keep ? b[3][i] : alpha;
    }

    store_chunk(o, out);
}

template<class Mode>
[[gnu::always_inline]] inline void blend_chunk_any(uchar *out, const uchar *backdrop, const uchar *source,
                                                   float opacity, const uchar *cover)
{
    if constexpr (Premultiplied<Mode>)
        blend_chunk_premultiplied<Mode>(out, backdrop, source, opacity, cover);
    else
        blend_chunk<Mode>(out, backdrop, source, opacity, cover);
}

template<class Mode>
[[gnu::always_inline]] inline void blend_rows_as(uchar *out, qsizetype outBytesPerLine, const uchar *backdrop,
                   qsizetype backdropBytesPerLine, const uchar *source, qsizetype sourceBytesPerLine,
                   const uchar *coverage, qsizetype coverageBytesPerLine, int width, int height, float opacity)
{
    for (int y = 0; y < height; ++y) {
        uchar *o = out + y * outBytesPerLine;
        const uchar *b = backdrop + y * backdropBytesPerLine;
        const uchar *s = source + y * sourceBytesPerLine;
        const uchar *k = coverage ? coverage + y * coverageBytesPerLine : nullptr;
        int x = 0;
        for (; x + kChunk <= width; x += kChunk)
            blend_chunk_any<Mode>(o + 4 * x, b + 4 * x, s + 4 * x, opacity, k ? k + x : nullptr);
        if (x < width) {
            // The tail goes through the same chunk code on zero-padded copies.
            const size_t count = size_t(width - x);
            alignas(64) uchar tailBackdrop[4 * kChunk] = {};
            alignas(64) uchar tailSource[4 * kChunk] = {};
            alignas(64) uchar tailCover[kChunk] = {};
            alignas(64) uchar tailOut[4 * kChunk];
            std::memcpy(tailBackdrop, b + 4 * x, 4 * count);
            std::memcpy(tailSource, s + 4 * x, 4 * count);
            if (k)
                std::memcpy(tailCover, k + x, count);
            blend_chunk_any<Mode>(tailOut, tailBackdrop, tailSource, opacity, k ? tailCover : nullptr);
            std::memcpy(o + 4 * x, tailOut, 4 * count);
        }
    }
}

} // namespace

float blend_lum(BlendColor color) { return lum(color); }
float blend_sat(BlendColor color) { return sat(color); }
BlendColor blend_set_lum(BlendColor color, float l) { return setLum(color, l); }
BlendColor blend_set_sat(BlendColor color, float s) { return setSat(color, s); }

float blend_separable_channel(LayerBlendMode mode, float backdrop, float source)
{
    const float root = std::sqrt(maxf(backdrop, 0.f));
    switch (mode) {
    case LayerBlendMode::linearBurn: return LinearBurn::channel(backdrop, source, root);
    case LayerBlendMode::linearDodge: return LinearDodge::channel(backdrop, source, root);
    case LayerBlendMode::softLight: return SoftLight::channel(backdrop, source, root);
    case LayerBlendMode::vividLight: return VividLight::channel(backdrop, source, root);
    case LayerBlendMode::linearLight: return LinearLight::channel(backdrop, source, root);
    case LayerBlendMode::pinLight: return PinLight::channel(backdrop, source, root);
    case LayerBlendMode::hardMix: return HardMix::channel(backdrop, source, root);
    case LayerBlendMode::subtract: return Subtract::channel(backdrop, source, root);
    case LayerBlendMode::divide: return Divide::channel(backdrop, source, root);
    default: return 0.f;
    }
}

BlendColor blend_hsl_color(LayerBlendMode mode, BlendColor backdrop, BlendColor source)
{
    switch (mode) {
    case LayerBlendMode::hue: return Hue::color(backdrop, source);
    case LayerBlendMode::saturation: return Saturation::color(backdrop, source);
    case LayerBlendMode::color: return Color::color(backdrop, source);
    case LayerBlendMode::luminosity: return Luminosity::color(backdrop, source);
    default: return {};
    }
}

// Built twice, for AVX2 and for the baseline instruction set; the loader picks one at start-up.
// AVX2 without FMA keeps every rounding step of the baseline build.
VELLANOR_CLONES
void blend_rows_covered(uchar *out, qsizetype outBytesPerLine, const uchar *backdrop,
                        qsizetype backdropBytesPerLine, const uchar *source, qsizetype sourceBytesPerLine,
                        const uchar *coverage, qsizetype coverageBytesPerLine, int width, int height,
                        LayerBlendMode mode, float opacity)
{
#define VELLANOR_BLEND_AS(Mode)                                                                \
    blend_rows_as<Mode>(out, outBytesPerLine, backdrop, backdropBytesPerLine, source,         \
                        sourceBytesPerLine, coverage, coverageBytesPerLine, width, height, opacity)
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
    // Bands of rows, a few per thread: each map item is a stretch of memory, not one row.
    const int bands = std::min(height, 4 * std::max(1, QThread::idealThreadCount()));
    std::vector<int> items;
    try {
        items.resize(size_t(bands));
    } catch (const std::bad_alloc &) {
        throw ExportError(ExportError::renderFailed);
    }
    std::iota(items.begin(), items.end(), 0);

    // A pool worker that waits here gives its slot back, so nested blending cannot starve the pool.
    const PoolCourtesy courtesy;
    QtConcurrent::blockingMap(items, [&](const int &band) {
        const int top = int(qint64(height) * band / bands);
        const int rows = int(qint64(height) * (band + 1) / bands) - top;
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
