#include "render/CoverKernels.h"

#include "raster/CpuFeatures.h"
#include "raster/PixelMath.h"

#include <cstring>

// Plain loops over 32-bit words that the compiler vectorises for each build's registers; the
// arithmetic is integer, so every build gives the same bytes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3")
#endif

namespace {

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

[[gnu::always_inline]] inline void coverRows(uchar *pixels, qsizetype bytesPerLine, const uchar *cover,
                                             qsizetype coverBytesPerLine, const uchar *clip,
                                             qsizetype clipBytesPerLine, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<quint32 *>(pixels + y * bytesPerLine);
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
    constexpr int alphaShift = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 24 : 0;
    for (int y = 0; y < height; ++y) {
        uchar *__restrict out = alpha + y * alphaBytesPerLine;
        const auto *__restrict in = reinterpret_cast<const quint32 *>(rgba + y * rgbaBytesPerLine);
        if (!clip) {
            for (int x = 0; x < width; ++x)
                out[x] = uchar(in[x] >> alphaShift);
            continue;
        }
        const uchar *__restrict f = clip + y * clipBytesPerLine;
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

[[VELLANOR_TARGET_AVX2, gnu::flatten]] void cover_rows_avx2(uchar *pixels, qsizetype bytesPerLine,
                                                           const uchar *cover, qsizetype coverBytesPerLine,
                                                           const uchar *clip, qsizetype clipBytesPerLine, int width,
                                                           int height)
{
    coverRows(pixels, bytesPerLine, cover, coverBytesPerLine, clip, clipBytesPerLine, width, height);
}

[[VELLANOR_TARGET_AVX512, gnu::flatten]] void cover_rows_avx512(uchar *pixels, qsizetype bytesPerLine,
                                                               const uchar *cover, qsizetype coverBytesPerLine,
                                                               const uchar *clip, qsizetype clipBytesPerLine,
                                                               int width, int height)
{
    coverRows(pixels, bytesPerLine, cover, coverBytesPerLine, clip, clipBytesPerLine, width, height);
}

void cover_rows(uchar *pixels, qsizetype bytesPerLine, const uchar *cover, qsizetype coverBytesPerLine,
                const uchar *clip, qsizetype clipBytesPerLine, int width, int height)
{
    static const auto chosen = pickKernelBuild(cover_rows_scalar, cover_rows_avx2, cover_rows_avx512);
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
    static const auto chosen = pickKernelBuild(cover_alpha_rows_scalar, cover_alpha_rows_avx2);
    chosen(alpha, alphaBytesPerLine, rgba, rgbaBytesPerLine, clip, clipBytesPerLine, width, height);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
