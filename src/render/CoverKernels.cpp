/*
 * Cuts premultiplied RGBA rows by coverage bytes, writes out the cut alpha alone, and composes
 * source rows onto destination rows with the integer rounding of QPainter's engine. The three
 * operations each have one always-inline body, wrapped by thin functions that compile it for
 * different instruction sets; the plain-named entry point selects a wrapper through
 * pickKernelBuild. Blending first turns the opacity into a constant alpha, then picks the loop of
 * the mode once per call, so no mode is tested per pixel. No state is kept here between calls: the
 * buffers belong to the caller and are walked by their own byte strides.
 */
#include "render/CoverKernels.h"

#include "raster/CpuFeatures.h"
#include "raster/PixelMath.h"

#include <algorithm>
#include <cstring>

// Plain loops over 32-bit words that the compiler vectorises for each build's registers; the
// arithmetic is integer, so every build gives the same bytes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3")
#endif

namespace {

// The flags are compile-time constants, so the loop holds no test for a missing buffer, and the
// pointer of a cleared flag is never read and may be null. The __restrict pointers promise that
// the buffers do not overlap. With cover 128 and clip 128, k is round(16384 / 255) = 64, and a
// pixel byte of 200 becomes round(200 × 64 / 255) = 50.
template<bool HasCover, bool HasClip>
[[gnu::always_inline]] inline void coverRow(quint32 *__restrict pixel, const uchar *__restrict cover,
                                            const uchar *__restrict clip, int width)
{
    for (int x = 0; x < width; ++x) {
        quint32 k = HasCover ? quint32(cover[x]) : 255u;
        if (HasClip)
            k = mul255(k, quint32(clip[x]));
        // mul255 by 255 gives the byte back, so full coverage needs no test.
        pixel[x] = pixel_mul255(pixel[x], k);
    }
}

// Chooses the coverRow variant from which buffers are present. With neither, the pixels stay as
// they are, which is what a coverage of 255 everywhere means.
[[gnu::always_inline]] inline void coverRows(uchar *pixels, qsizetype bytesPerLine, const uchar *cover,
                                             qsizetype coverBytesPerLine, const uchar *clip,
                                             qsizetype clipBytesPerLine, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        // Pixels are read as whole 32-bit words, so the start of the buffer and its stride must
        // keep each row 4-byte aligned.
        auto *row = reinterpret_cast<quint32 *>(pixels + y * bytesPerLine);
        // The null test comes before the offset: a stride added to a null pointer would pass for a
        // real buffer from the second row on.
        const uchar *k = cover ? cover + y * coverBytesPerLine : nullptr;
        const uchar *f = clip ? clip + y * clipBytesPerLine : nullptr;
        if (k && f)
            coverRow<true, true>(row, k, f, width);
        else if (k)
            coverRow<true, false>(row, k, nullptr, width);
        else if (f)
            coverRow<false, true>(row, nullptr, f, width);
    }
}

[[gnu::always_inline]] inline void coverAlphaRows(uchar *alpha, qsizetype alphaBytesPerLine, const uchar *rgba,
                                                  qsizetype rgbaBytesPerLine, const uchar *clip,
                                                  qsizetype clipBytesPerLine, int width, int height)
{
    // RGBA keeps alpha in the fourth byte in memory, which is the top byte of a little-endian word
    // and the bottom byte of a big-endian one.
    constexpr int alphaShift = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 24 : 0;
    for (int y = 0; y < height; ++y) {
        uchar *__restrict out = alpha + y * alphaBytesPerLine;
        const auto *__restrict in = reinterpret_cast<const quint32 *>(rgba + y * rgbaBytesPerLine);
        if (!clip) {
            // The cast to uchar keeps the low byte alone, so no mask is needed when the shift is
            // 0.
            for (int x = 0; x < width; ++x)
                out[x] = uchar(in[x] >> alphaShift);
            continue;
        }
        const uchar *__restrict f = clip + y * clipBytesPerLine;
        // Here the mask is needed, because the multiplication comes before the cast and must not
        // see the colour bytes that a shift of 0 leaves above alpha. Alpha 200 under clip 128
        // gives round(25600 / 255) = 100.
        for (int x = 0; x < width; ++x)
            out[x] = uchar(mul255((in[x] >> alphaShift) & 0xffu, quint32(f[x])));
    }
}

} // namespace

void cover_rows_scalar(uchar *pixels, qsizetype bytesPerLine, const uchar *cover, qsizetype coverBytesPerLine,
                       const uchar *clip, qsizetype clipBytesPerLine, int width, int height)
{
    coverRows(pixels, bytesPerLine, cover, coverBytesPerLine, clip, clipBytesPerLine, width, height);
}

// The flatten attribute inlines the whole call tree here, so the shared loops are compiled under
// this function's target attribute and not for the baseline.
[[VELLANOR_TARGET_AVX2, gnu::flatten]] void cover_rows_avx2(uchar *pixels, qsizetype bytesPerLine,
                                                           const uchar *cover, qsizetype coverBytesPerLine,
                                                           const uchar *clip, qsizetype clipBytesPerLine, int width,
                                                           int height)
{
    coverRows(pixels, bytesPerLine, cover, coverBytesPerLine, clip, clipBytesPerLine, width, height);
}

// With AVX-512's byte and word instructions (BW, VL) too, which the vectorised loop needs for
// its bytes: without them it narrows and widens through halves of the registers and measured no
// faster than the AVX2 build.
[[VELLANOR_TARGET_AVX512BW, gnu::flatten]] void cover_rows_avx512(uchar *pixels, qsizetype bytesPerLine,
                                                               const uchar *cover, qsizetype coverBytesPerLine,
                                                               const uchar *clip, qsizetype clipBytesPerLine,
                                                               int width, int height)
{
    coverRows(pixels, bytesPerLine, cover, coverBytesPerLine, clip, clipBytesPerLine, width, height);
}

void cover_rows(uchar *pixels, qsizetype bytesPerLine, const uchar *cover, qsizetype coverBytesPerLine,
                const uchar *clip, qsizetype clipBytesPerLine, int width, int height)
{
    // The AVX-512 build is offered only when the CPU also has BW and VL; otherwise a null pointer
    // stands in its place.
    const auto chosen =
        pickKernelBuild(cover_rows_scalar, cover_rows_avx2, cpuHasAvx512bwVl() ? cover_rows_avx512 : nullptr);
    chosen(pixels, bytesPerLine, cover, coverBytesPerLine, clip, clipBytesPerLine, width, height);
}

void cover_alpha_rows_scalar(uchar *alpha, qsizetype alphaBytesPerLine, const uchar *rgba,
                             qsizetype rgbaBytesPerLine, const uchar *clip, qsizetype clipBytesPerLine, int width,
                             int height)
{
    coverAlphaRows(alpha, alphaBytesPerLine, rgba, rgbaBytesPerLine, clip, clipBytesPerLine, width, height);
}

[[VELLANOR_TARGET_AVX2, gnu::flatten]] void cover_alpha_rows_avx2(uchar *alpha, qsizetype alphaBytesPerLine,
                                                                 const uchar *rgba, qsizetype rgbaBytesPerLine,
                                                                 const uchar *clip, qsizetype clipBytesPerLine,
                                                                 int width, int height)
{
    coverAlphaRows(alpha, alphaBytesPerLine, rgba, rgbaBytesPerLine, clip, clipBytesPerLine, width, height);
}

void cover_alpha_rows(uchar *alpha, qsizetype alphaBytesPerLine, const uchar *rgba, qsizetype rgbaBytesPerLine,
                      const uchar *clip, qsizetype clipBytesPerLine, int width, int height)
{
    const auto chosen = pickKernelBuild(cover_alpha_rows_scalar, cover_alpha_rows_avx2);
    chosen(alpha, alphaBytesPerLine, rgba, rgbaBytesPerLine, clip, clipBytesPerLine, width, height);
}


namespace {

// QPainter's raster engine divides by 255 as (x + x / 256 + 128) / 256.
[[gnu::always_inline]] inline int painterDiv255(int x)
{
    // For example 200 × 100 = 20000 gives (20000 + 78 + 128) >> 8 = 78.
    return (x + (x >> 8) + 0x80) >> 8;
}

// x × a / 255 + y × b / 255 for each byte of two pixel words, rounded as QPainter's engine rounds.
[[gnu::always_inline]] inline quint32 painterMix(quint32 x, quint32 a, quint32 y, quint32 b)
{
    // Two bytes are worked on at once, each in its own 16-bit lane. This needs a + b ≤ 255: a lane
    // then holds at most 255 × 255 = 65025, and 65407 with the rounding terms, so nothing carries
    // into the neighbouring lane. Bytes 200 and 50 with weights 128 and 127 give 31950, which
    // comes out as 125.
    quint32 even = (x & 0x00ff00ffu) * a + (y & 0x00ff00ffu) * b;
    even = ((even + ((even >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
    // The other two bytes are shifted down to be multiplied. Their quotients end up in the upper
    // half of each lane, already in their final place, so they are masked and not shifted back.
    quint32 odd = ((x >> 8) & 0x00ff00ffu) * a + ((y >> 8) & 0x00ff00ffu) * b;
    odd = (odd + ((odd >> 8) & 0x00ff00ffu) + 0x00800080u) & 0xff00ff00u;
    return even | odd;
}

// One colour byte of the mode: d, s the destination and source bytes, da, sa their alphas.
template<LayerBlendMode Mode>
[[gnu::always_inline]] inline int painterChannel(int d, int s, int da, int sa)
{
    // Apart from screen and difference, the formulas add a blend term to s × (255 − da) + d × (255
    // − sa), the parts where one layer shows without the other, and divide the whole sum once so
    // that it is rounded once. The final else takes any mode not named before it, so a mode added
    // to the list in painterBlendRows needs its own branch here.
    if constexpr (Mode == LayerBlendMode::multiply)
        return painterDiv255(s * d + s * (255 - da) + d * (255 - sa));
    else if constexpr (Mode == LayerBlendMode::screen)
        return 255 - painterDiv255((255 - s) * (255 - d));
    else if constexpr (Mode == LayerBlendMode::overlay) {
        const int rest = s * (255 - da) + d * (255 - sa);
        // The destination picks the half: below half its alpha it multiplies, otherwise it
        // screens. With both alphas 255 and s = 100, d = 100 gives 20000 / 255, stored as 78,
        // while d = 200 gives (65025 − 2 × 55 × 155) / 255, stored as 188.
        return 2 * d < da ? painterDiv255(2 * s * d + rest) : painterDiv255(sa * da - 2 * (da - d) * (sa - s) + rest);
    } else if constexpr (Mode == LayerBlendMode::darken)
        return painterDiv255(std::min(s * da, d * sa) + s * (255 - da) + d * (255 - sa));
    else if constexpr (Mode == LayerBlendMode::lighten)
        return painterDiv255(std::max(s * da, d * sa) + s * (255 - da) + d * (255 - sa));
    else
        return s + d - painterDiv255(2 * std::min(s * da, d * sa)); // difference
}

template<LayerBlendMode Mode>
[[gnu::always_inline]] inline void painterBlendRow(quint32 *__restrict dst, const quint32 *__restrict src, int width,
                                                   quint32 alpha)
{
    constexpr int alphaShift = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 24 : 0;
    // Shift of the first of the three colour bytes, which sit next to each other on the side of
    // the word that alpha leaves free.
    constexpr int lowShift = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 0 : 8;
    for (int x = 0; x < width; ++x) {
        const quint32 d = dst[x];
        quint32 s = src[x];
        if constexpr (Mode == LayerBlendMode::normal) {
            // The constant alpha goes into the source first, because the scaled source alpha
            // decides how much of the destination remains. At 255 the mix would return s
            // unchanged, so it is skipped.
            if (alpha != 255)
                s = painterMix(s, alpha, 0, 0);
            // The words are added without carry guards. That relies on premultiplied input: a
            // source byte is at most its alpha, and the scaled destination byte at most 255 minus
            // that alpha, so their sum stays within 255.
            dst[x] = s + painterMix(d, 255 - (s >> alphaShift), 0, 0);
        } else {
            const int da = int(d >> alphaShift) & 0xff;
            const int sa = int(s >> alphaShift) & 0xff;
            // Alphas combine as in source over whatever the mode: 128 over 128 gives 255 − 63 =
            // 192. The colour bytes are then ORed into the bits still zero.
            quint32 result = quint32(255 - painterDiv255((255 - sa) * (255 - da))) << alphaShift;
            for (int c = 0; c < 3; ++c) {
                const int shift = lowShift + 8 * c;
                result |= quint32(painterChannel<Mode>(int(d >> shift) & 0xff, int(s >> shift) & 0xff, da, sa))
                    << shift;
            }
            // Unlike Normal, these modes blend at full strength and then fade between that result
            // and the old destination; the weights add up to 255, as painterMix needs.
            dst[x] = alpha == 255 ? result : painterMix(result, alpha, d, 255 - alpha);
        }
    }
}

template<LayerBlendMode Mode>
[[gnu::always_inline]] inline void painterBlendRowsAs(uchar *dst, qsizetype dstBytesPerLine, const uchar *src,
                                                      qsizetype srcBytesPerLine, int width, int height, uint alpha)
{
    for (int y = 0; y < height; ++y)
        painterBlendRow<Mode>(reinterpret_cast<quint32 *>(dst + y * dstBytesPerLine),
                              reinterpret_cast<const quint32 *>(src + y * srcBytesPerLine), width, alpha);
}

// Runs the build of the mode among Modes; false when it is none of them.
template<LayerBlendMode... Modes>
[[gnu::always_inline]] inline bool painterBlendAny(LayerBlendMode mode, uchar *dst, qsizetype dstBytesPerLine,
                                                   const uchar *src, qsizetype srcBytesPerLine, int width,
                                                   int height, uint alpha)
{
    // The fold compares the modes in order and stops at the first match, where the comma operator
    // yields true after the rows are done. This turns the runtime mode into a template argument.
    return ((mode == Modes
             && (painterBlendRowsAs<Modes>(dst, dstBytesPerLine, src, srcBytesPerLine, width, height, alpha), true))
            || ...);
}

// The modes whose QPainter composition the rows give byte for byte.
[[gnu::always_inline]] inline bool painterBlendRows(LayerBlendMode mode, uchar *dst, qsizetype dstBytesPerLine,
                                                    const uchar *src, qsizetype srcBytesPerLine, int width,
                                                    int height, uint alpha)
{
    // painter_blend_handles gets its answer from this same list, so the modes it reports and the
    // modes that are drawn cannot drift apart.
    return painterBlendAny<LayerBlendMode::normal, LayerBlendMode::multiply, LayerBlendMode::screen,
                           LayerBlendMode::overlay, LayerBlendMode::darken, LayerBlendMode::lighten,
                           LayerBlendMode::difference>(mode, dst, dstBytesPerLine, src, srcBytesPerLine, width,
                                                       height, alpha);
}

} // namespace

bool painter_blend_handles(LayerBlendMode mode)
{
    // No rows: only the test of the mode runs.
    return painterBlendRows(mode, nullptr, 0, nullptr, 0, 0, 0, 255);
}

void painter_blend_rows_scalar(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine,
                               int width, int height, LayerBlendMode mode, uint alpha)
{
    // The returned bool is dropped: a mode outside the list leaves the destination untouched.
    painterBlendRows(mode, dst, dstBytesPerLine, src, srcBytesPerLine, width, height, alpha);
}

[[VELLANOR_TARGET_AVX2, gnu::flatten]] void painter_blend_rows_avx2(uchar *dst, qsizetype dstBytesPerLine,
                                                                   const uchar *src, qsizetype srcBytesPerLine,
                                                                   int width, int height, LayerBlendMode mode,
                                                                   uint alpha)
{
    painterBlendRows(mode, dst, dstBytesPerLine, src, srcBytesPerLine, width, height, alpha);
}

void painter_blend_rows(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine,
                        int width, int height, LayerBlendMode mode, double opacity)
{
    // The painter holds its opacity as a fraction of 256, cut (not rounded), and its engine takes
    // that times 255 / 256 as the constant alpha; NaN counts as 0, as QPainter::setOpacity holds it.
    const double held = opacity > 0.0 ? (opacity < 1.0 ? opacity : 1.0) : 0.0;
    // Opacity 1 gives 256 × 255 >> 8 = 255, the value for which the row loops skip the extra mix.
    // Opacity 0.5 gives 128 × 255 >> 8 = 127, and anything below 2 / 256 gives 0, which leaves the
    // destination bytes as they were.
    const uint alpha = (uint(held * 256) * 255) >> 8;
    const auto chosen = pickKernelBuild(painter_blend_rows_scalar, painter_blend_rows_avx2);
    chosen(dst, dstBytesPerLine, src, srcBytesPerLine, width, height, mode, alpha);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
