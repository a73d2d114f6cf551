#include "raster/AlphaKernels.h"

#include "raster/PixelMath.h"

#include <algorithm>

void brush_alpha_bounds(const uint8_t *pixels, size_t width, size_t height, size_t bytesPerLine,
                        size_t out[4])
{
    size_t left = width, top = height, right = 0, bottom = 0;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t *row = pixels + y * bytesPerLine;
        size_t x0 = 0;
        while (x0 < width && row[4 * x0 + 3] == 0)
            ++x0;
        if (x0 == width)
            continue;
        size_t x1 = width;
        while (x1 > x0 && row[4 * (x1 - 1) + 3] == 0)
            --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
        top = std::min(top, y);
        bottom = y + 1;
    }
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
        uint8_t *out = alpha + y * alphaBytesPerLine;
        for (size_t x = 0; x < width; ++x)
            out[x] = in[4 * x + 3];
    }
}

void layer_unpremultiply_opaque(uint8_t *rgba, size_t bytesPerLine, size_t width, size_t height)
{
    for (size_t y = 0; y < height; ++y) {
        uint8_t *p = rgba + y * bytesPerLine;
        for (size_t x = 0; x < width; ++x, p += 4) {
            const unsigned a = p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = a == 0 ? 0 : uint8_t(std::min(255u, (p[c] * 255u + a / 2) / a));
            p[3] = 255;
        }
    }
}

void layer_restore_alpha(uint8_t *rgba, size_t rgbaBytesPerLine, const uint8_t *alpha,
                         size_t alphaBytesPerLine, size_t width, size_t height)
{
    for (size_t y = 0; y < height; ++y) {
        uint8_t *p = rgba + y * rgbaBytesPerLine;
        const uint8_t *b = alpha + y * alphaBytesPerLine;
        for (size_t x = 0; x < width; ++x, p += 4) {
            const unsigned weight = b[x];
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(div255(p[c] * weight));
            p[3] = uint8_t(weight);
        }
    }
}
