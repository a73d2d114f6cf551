#include "filters/pixels/LensPixels.h"

#include "filters/pixels/KernelMath.h"

#include <cmath>

extern "C" void lens_distort_rows(const uint8_t *source, uint8_t *destination, uint64_t width, uint64_t height,
                                  uint64_t bytesPerLine, double k, uint64_t top, uint64_t rows)
{
    if (source == nullptr || destination == nullptr || width == 0 || height == 0)
        return;
    const double cx = double(width) * 0.5;
    const double cy = double(height) * 0.5;
    const double factor = k / (cx * cx + cy * cy);
    const int64_t w = int64_t(width);
    const int64_t h = int64_t(height);
    const uint64_t end = top + rows < height ? top + rows : height;
    for (uint64_t j = top; j < end; ++j) {
        uint8_t *out = destination + j * bytesPerLine;
        const double dy = double(j) + 0.5 - cy;
        for (uint64_t i = 0; i < width; ++i) {
            const double dx = double(i) + 0.5 - cx;
            const double f = 1.0 - (dx * dx + dy * dy) * factor;
            const double sx = dx * f + cx - 0.5;
            const double sy = dy * f + cy - 0.5;
            // Far outside (or not a number) every tap misses; the bounds test below skips them all.
            const bool near = sx > -2.0 && sy > -2.0 && sx < double(w) + 1 && sy < double(h) + 1;
            const double fx = near ? floorExact(sx) : -2.0;
            const double fy = near ? floorExact(sy) : -2.0;
            const double tx = sx - fx;
            const double ty = sy - fy;
            double sum[4] = {0, 0, 0, 0};
            if (fx >= -1.0 && fy >= -1.0 && fx < double(w) && fy < double(h)) {
                const int64_t x0 = int64_t(fx);
                const int64_t y0 = int64_t(fy);
                const double weights[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
                for (int tap = 0; tap < 4; ++tap) {
                    const int64_t x = x0 + (tap & 1);
                    const int64_t y = y0 + (tap >> 1);
                    const double weight = weights[tap];
                    if (weight == 0.0 || x < 0 || y < 0 || x >= w || y >= h)
                        continue;
                    const uint8_t *in = source + uint64_t(y) * bytesPerLine + 4 * uint64_t(x);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += weight * in[c];
                }
            }
            for (int c = 0; c < 4; ++c)
                out[4 * i + c] = uint8_t(roundAway(sum[c]));
        }
    }
}

extern "C" void lens_distort(const uint8_t *source, uint8_t *destination, uint64_t width, uint64_t height,
                             uint64_t bytesPerLine, double k)
{
    lens_distort_rows(source, destination, width, height, bytesPerLine, k, 0, height);
}
