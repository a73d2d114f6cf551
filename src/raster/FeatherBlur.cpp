/*
 * Blurs a one-byte-per-pixel raster by one of three routes chosen from sigma: a plain copy, a
 * direct gaussian_blur, or a shrink, blur and enlarge. In the third, block means go into a small
 * raster, gaussian_blur turns that into a second one, and bilinear interpolation writes the output
 * from it. The work estimate uses the same scale and remaining deviation as the blur, so the two
 * must be changed together.
 */
#include "raster/FeatherBlur.h"

#include "raster/GaussianBlur.h"
#include "raster/ParallelBands.h"
#include "raster/RasterError.h"
#include "raster/RenderStop.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

int feather_blur_scale(double sigma)
{
    // Written as a negation so that NaN also gives 1.
    if (!(sigma >= featherScaledFrom))
        return 1;
    // Sigma 16 gives 2 and sigma 100 gives 12. The cap keeps the conversion to int in range for
    // huge deviations.
    return int(std::min(std::floor(sigma / 8), 1e6));
}

qint64 feather_blur_work(qint64 width, qint64 height, double sigma)
{
    const qint64 f = feather_blur_scale(sigma);
    // For sigma 100, f is 12 and sqrt(10000 − 36) / 12 is about 8.3, so the reach is 25 and the
    // taps come to 102 for both passes.
    const double left = f > 1 ? std::sqrt(std::max(sigma * sigma - double(f * f) / 4, 1.0)) / double(f) : sigma;
    // A tap costs about a twentieth of a step; each pass blurs across and down.
    const qint64 taps = 2 * (2 * qint64(std::ceil(3 * left)) + 1);
    const qint64 blurred = ((width + f - 1) / f) * ((height + f - 1) / f);
    // The scaled route goes over the full raster twice, once to average and once to interpolate.
    return width * height * (f > 1 ? 2 : 1) + blurred * taps / 20;
}

void feather_blur(const uchar *source, qsizetype sourceBytesPerLine, uchar *out, qsizetype outBytesPerLine, int width,
                  int height, double sigma)
{
    if (width <= 0 || height <= 0)
        return;
    // Zero, negative and NaN deviations end here too; gaussian_blur would throw for them.
    if (!(sigma >= featherSmallest)) {
        for (int y = 0; y < height; ++y)
            std::copy_n(source + qsizetype(y) * sourceBytesPerLine, width, out + qsizetype(y) * outBytesPerLine);
        return;
    }
    const int f = feather_blur_scale(sigma);
    if (f <= 1) {
        gaussian_blur(source, sourceBytesPerLine, out, outBytesPerLine, width, height, 1, sigma, true);
        return;
    }
    // Rounded up so that leftover pixels get a block of their own: width 25 at f 12 makes three
    // blocks, the last one pixel wide.
    const int smallWidth = (width + f - 1) / f;
    const int smallHeight = (height + f - 1) / f;
    std::vector<uchar> small;
    std::vector<uchar> blurred;
    try {
        small.resize(size_t(smallWidth) * size_t(smallHeight));
        blurred.resize(small.size());
    } catch (const std::bad_alloc &) {
        // Callers then see the same error type as when gaussian_blur runs out of memory.
        throw RasterError(RasterError::renderFailed);
    }
    // Each block's mean (the blocks at the right and bottom edges are cut short).
    parallelBands(smallHeight, qint64(f) * width, [&](int top, int count) {
        // Taken inside the band because the stop belongs to the calling thread, and bands run
        // under it too.
        const std::atomic<bool> *const stop = RenderStop::current();
        std::vector<quint32> sums(static_cast<size_t>(smallWidth));
        for (int sy = top; sy < top + count; ++sy) {
            RenderStop::check(stop);
            std::fill(sums.begin(), sums.end(), 0);
            // Bands are cut between block rows, so no block is summed by two threads and each band
            // writes its own rows of the small raster.
            const int firstRow = sy * f;
            const int rows = std::min(f, height - firstRow);
            for (int y = firstRow; y < firstRow + rows; ++y) {
                const uchar *row = source + qsizetype(y) * sourceBytesPerLine;
                for (int x = 0; x < width; ++x)
                    sums[size_t(x / f)] += row[x];
            }
            uchar *to = small.data() + size_t(sy) * size_t(smallWidth);
            for (int sx = 0; sx < smallWidth; ++sx) {
                const quint32 pixels = quint32(rows) * quint32(std::min(f, width - sx * f));
                // Divides by the pixels really summed, so cut blocks are not darkened; adding half
                // the divisor rounds to nearest.
                to[sx] = uchar((sums[size_t(sx)] + pixels / 2) / pixels);
            }
        }
    });
    const double left = std::sqrt(std::max(sigma * sigma - double(f) * f / 4, 1.0)) / f;
    gaussian_blur(small.data(), smallWidth, blurred.data(), smallWidth, smallWidth, smallHeight, 1, left, true);
    // Back to full size: each pixel between the four block centres around it.
    std::vector<int> x0(static_cast<size_t>(width));
    std::vector<quint16> fx(static_cast<size_t>(width)); // the weight of the right one, of 256
    for (int x = 0; x < width; ++x) {
        // Block centres lie at whole values of u. At f 12, pixel 11 gives 11.5 / 12 − 0.5 = 0.458,
        // hence block 0 with weight 117 for block 1. Pixels outside the outermost centres are
        // clamped to the edge block.
        const double u = std::clamp((x + 0.5) / f - 0.5, 0.0, double(smallWidth - 1));
        const int i = std::min(int(u), smallWidth - 1);
        x0[size_t(x)] = i;
        // Can round up to 256, which a byte would not hold.
        fx[size_t(x)] = quint16(std::lround((u - i) * 256));
    }
    parallelBands(height, width, [&](int top, int count) {
        const std::atomic<bool> *const stop = RenderStop::current();
        for (int y = top; y < top + count; ++y) {
            // Counted from the band's top, so each band looks at the stop before its first row.
            if ((y - top) % RenderStop::rowsPerLook == 0)
                RenderStop::check(stop);
            const double v = std::clamp((y + 0.5) / f - 0.5, 0.0, double(smallHeight - 1));
            const int j = std::min(int(v), smallHeight - 1);
            // On the last block row both neighbours are the same row, which keeps the read inside
            // the raster.
            const int j1 = std::min(j + 1, smallHeight - 1);
            const quint32 fy = quint32(std::lround((v - j) * 256));
            const uchar *above = blurred.data() + size_t(j) * size_t(smallWidth);
            const uchar *below = blurred.data() + size_t(j1) * size_t(smallWidth);
            uchar *row = out + qsizetype(y) * outBytesPerLine;
            for (int x = 0; x < width; ++x) {
                const int i = x0[size_t(x)];
                const int i1 = std::min(i + 1, smallWidth - 1);
                const quint32 wx = fx[size_t(x)];
                const quint32 top2 = above[i] * (256 - wx) + above[i1] * wx;
                const quint32 bottom2 = below[i] * (256 - wx) + below[i1] * wx;
                // The four weights add up to 256 × 256 = 65536, so the shift by 16 restores the
                // byte range and 32768 rounds to nearest; a flat 255 stays 255.
                row[x] = uchar((top2 * (256 - fy) + bottom2 * fy + 32768) >> 16);
            }
        }
    });
}
