/*
 * Measures, copies, removes and reapplies the alpha of RGBA rows. Unpremultiplying overwrites
 * alpha with 255, so a caller that still needs the old values extracts them first and can hand
 * them, changed or not, to the restoring kernel afterwards. Those two kernels exist as a byte-wise
 * scalar loop and as word-wise loops built for AVX2 and AVX-512, and the entry points at the end
 * select one per call. The builds must agree byte for byte, so a change to the arithmetic of one
 * belongs in the others too.
 */
#include "raster/AlphaKernels.h"

#include "raster/CpuFeatures.h"
#include "raster/PixelMath.h"

#include <QtGlobal>

#include <algorithm>

void brush_alpha_bounds(const uint8_t *pixels, size_t width, size_t height, size_t bytesPerLine,
                        size_t out[4])
{
    // The box starts inside out so that the first row with a visible pixel sets every edge through
    // min and max.
    size_t left = width, top = height, right = 0, bottom = 0;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t *row = pixels + y * bytesPerLine;
        // Scans inward from both ends, so pixels between the outermost visible ones are never
        // read. Alphas 0 0 9 7 0 give x0 = 2 and x1 = 4, one past the last visible pixel.
        size_t x0 = 0;
        while (x0 < width && row[4 * x0 + 3] == 0)
            ++x0;
        if (x0 == width)
            continue;
        // This scan needs no test for an empty row: pixel x0 is visible, so it stops at x0 + 1 at
        // the latest.
        size_t x1 = width;
        while (x1 > x0 && row[4 * (x1 - 1) + 3] == 0)
            --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
        top = std::min(top, y);
        // Rows come in ascending order, so the last visible one simply overwrites the earlier
        // value.
        bottom = y + 1;
    }
    // A visible pixel makes right at least 1, so 0 means none was found; left and top still hold
    // width and height and are reset, while bottom is already 0.
    if (right == 0)
        left = top = 0;
    out[0] = left;
    out[1] = top;
    out[2] = right;
    out[3] = bottom;
}

bool alpha_all_opaque(const uint8_t *pixels, size_t width, size_t height, size_t bytesPerLine)
{
    for (size_t y = 0; y < height; ++y) {
        const uint8_t *row = pixels + y * bytesPerLine;
        // A whole row folded with AND so the loop vectorises; alpha is the fourth byte of each pixel.
        uint8_t all = 255;
        for (size_t x = 0; x < width; ++x)
            all &= row[4 * x + 3];
        // Tested once per row, so the scan ends after the first row that holds a translucent
        // pixel.
        if (all != 255)
            return false;
    }
    return true;
}

void layer_extract_alpha(const uint8_t *rgba, size_t rgbaBytesPerLine, uint8_t *alpha,
                         size_t alphaBytesPerLine, size_t width, size_t height)
{
    for (size_t y = 0; y < height; ++y) {
        const uint8_t *in = rgba + y * rgbaBytesPerLine;
        // The two strides are independent, and bytes beyond width in an alpha row stay untouched.
        uint8_t *out = alpha + y * alphaBytesPerLine;
        for (size_t x = 0; x < width; ++x)
            out[x] = in[4 * x + 3];
    }
}

void layer_unpremultiply_opaque_scalar(uint8_t *rgba, size_t bytesPerLine, size_t width, size_t height)
{
    for (size_t y = 0; y < height; ++y) {
        uint8_t *p = rgba + y * bytesPerLine;
        for (size_t x = 0; x < width; ++x, p += 4) {
            // Alpha is read before the pixel is changed, because all three colours divide by it
            // and it is then overwritten.
            const unsigned a = p[3];
            // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 =
            // 128. A colour above its alpha, which valid premultiplied data lacks, would exceed a
            // byte: 200 at alpha 100 gives 510, held to 255.
            for (int c = 0; c < 3; ++c)
                p[c] = a == 0 ? 0 : uint8_t(std::min(255u, (p[c] * 255u + a / 2) / a));
            p[3] = 255;
        }
    }
}

void layer_restore_alpha_scalar(uint8_t *rgba, size_t rgbaBytesPerLine, const uint8_t *alpha,
                                size_t alphaBytesPerLine, size_t width, size_t height)
{
    for (size_t y = 0; y < height; ++y) {
        uint8_t *p = rgba + y * rgbaBytesPerLine;
        const uint8_t *b = alpha + y * alphaBytesPerLine;
        for (size_t x = 0; x < width; ++x, p += 4) {
            const unsigned weight = b[x];
            // Colour 128 at weight 128 comes back as 64, since (16384 + 127) / 255 rounds down to
            // 64.
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(div255(p[c] * weight));
            p[3] = uint8_t(weight);
        }
    }
}

// The vector builds: plain loops over 32-bit pixel words that the compiler vectorises for each
// build's registers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3", "no-trapping-math")
#endif

namespace {

// Where byte c of a pixel (0 red … 3 alpha) sits in its word.
constexpr unsigned byteShift(int c)
{
    // Alpha is the top byte of a word on little-endian machines (shift 24) and the lowest on
    // big-endian ones (shift 0).
    return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? unsigned(8 * c) : unsigned(24 - 8 * c);
}

// The quotient (c × 255 + ⌊a / 2⌋) / a is taken in single precision: the dividend is below 2^16
// and whole, so a quotient that is not whole lies at least 1 / a, a relative 2^-16, from the next
// whole number, far beyond the division's rounding (2^-24), and truncation gives the integer
// quotient exactly.
[[gnu::always_inline]] inline void unpremultiplyOpaqueRows(uint8_t *rgba, size_t bytesPerLine, size_t width,
                                                           size_t height)
{
    for (size_t y = 0; y < height; ++y) {
        // Pixels are accessed as whole words, so the buffer and its stride must keep each row
        // aligned to four bytes.
        auto *__restrict row = reinterpret_cast<uint32_t *>(rgba + y * bytesPerLine);
        for (size_t x = 0; x < width; ++x) {
            const uint32_t word = row[x];
            const int a = int((word >> byteShift(3)) & 0xffu);
            // A transparent pixel divides by 1 and keeps none of the quotients.
            const float divisor = float(std::max(a, 1));
            // A mask instead of a branch keeps the loop body uniform for vectorising; for a
            // transparent pixel it clears every colour byte.
            const uint32_t kept = a == 0 ? 0u : 0xffffffffu;
            uint32_t out = 0;
            for (int c = 0; c < 3; ++c) {
                // At most 255 × 255 + 127 = 65152, which a float holds exactly.
                const int n = int((word >> byteShift(c)) & 0xffu) * 255 + a / 2;
                // The clamp must come before the shift, or a quotient such as 510 would spill into
                // the neighbouring colour's byte.
                out |= uint32_t(std::min(255, int(float(n) / divisor))) << byteShift(c);
            }
            row[x] = (out & kept) | (0xffu << byteShift(3));
        }
    }
}

[[gnu::always_inline]] inline void restoreAlphaRows(uint8_t *rgba, size_t rgbaBytesPerLine, const uint8_t *alpha,
                                                    size_t alphaBytesPerLine, size_t width, size_t height)
{
    // Covers the three colour bytes. The old alpha is cleared before the multiplication, so the
    // new one can be ORed into an empty byte.
    constexpr uint32_t colour = ~(0xffu << byteShift(3));
    for (size_t y = 0; y < height; ++y) {
        auto *__restrict row = reinterpret_cast<uint32_t *>(rgba + y * rgbaBytesPerLine);
        // __restrict promises that the alpha buffer does not overlap the pixels being written;
        // overlapping buffers would break the vectorised loop.
        const uint8_t *__restrict b = alpha + y * alphaBytesPerLine;
        for (size_t x = 0; x < width; ++x) {
            const uint32_t weight = b[x];
            row[x] = pixel_mul255(row[x] & colour, weight) | (weight << byteShift(3));
        }
    }
}

} // namespace

// The shared loop is inlined into this function and so compiled with its target's instructions;
// the function may run only on a processor that has them.
[[VELLANOR_TARGET_AVX2, gnu::flatten]] void layer_unpremultiply_opaque_avx2(uint8_t *rgba, size_t bytesPerLine,
                                                                           size_t width, size_t height)
{
    unpremultiplyOpaqueRows(rgba, bytesPerLine, width, height);
}

[[VELLANOR_TARGET_AVX512, gnu::flatten]] void layer_unpremultiply_opaque_avx512(uint8_t *rgba, size_t bytesPerLine,
                                                                               size_t width, size_t height)
{
    unpremultiplyOpaqueRows(rgba, bytesPerLine, width, height);
}

[[VELLANOR_TARGET_AVX2, gnu::flatten]] void layer_restore_alpha_avx2(uint8_t *rgba, size_t rgbaBytesPerLine,
                                                                    const uint8_t *alpha, size_t alphaBytesPerLine,
                                                                    size_t width, size_t height)
{
    restoreAlphaRows(rgba, rgbaBytesPerLine, alpha, alphaBytesPerLine, width, height);
}

[[VELLANOR_TARGET_AVX512, gnu::flatten]] void layer_restore_alpha_avx512(uint8_t *rgba, size_t rgbaBytesPerLine,
                                                                        const uint8_t *alpha,
                                                                        size_t alphaBytesPerLine, size_t width,
                                                                        size_t height)
{
    restoreAlphaRows(rgba, rgbaBytesPerLine, alpha, alphaBytesPerLine, width, height);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

void layer_unpremultiply_opaque(uint8_t *rgba, size_t bytesPerLine, size_t width, size_t height)
{
    // All candidates share one signature, so the pick is a plain function pointer, made once per
    // call and not per row.
    const auto chosen = pickKernelBuild(layer_unpremultiply_opaque_scalar, layer_unpremultiply_opaque_avx2,
                                               layer_unpremultiply_opaque_avx512);
    chosen(rgba, bytesPerLine, width, height);
}

void layer_restore_alpha(uint8_t *rgba, size_t rgbaBytesPerLine, const uint8_t *alpha, size_t alphaBytesPerLine,
                         size_t width, size_t height)
{
    const auto chosen =
        pickKernelBuild(layer_restore_alpha_scalar, layer_restore_alpha_avx2, layer_restore_alpha_avx512);
    chosen(rgba, rgbaBytesPerLine, alpha, alphaBytesPerLine, width, height);
}
