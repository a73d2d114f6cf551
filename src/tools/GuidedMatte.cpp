/*
 * Refines a matte so that its edges follow a guide picture. refine() is the whole path: levels()
 * turns both images into planes of one size, filter() fits the matte to the guide, and image()
 * turns the result back into grey pixels. filter() gets its local means from box(). The loops
 * split into bands write only their own rows or columns, so bands share no output.
 */
#include "tools/GuidedMatte.h"

#include "raster/ParallelBands.h"
#include "raster/RasterError.h"
#include "tools/MatteImages.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

using namespace MatteImages;

std::vector<float> floats(size_t count)
{
    try {
        return std::vector<float>(count, 0.0f);
    } catch (const std::bad_alloc &) {
        throw RasterError(RasterError::renderFailed);
    }
}

} // namespace

// Two passes, across and then down, each dividing by 2 radius + 1, together give the mean of the
// square window. A plane that does not match its size comes back unchanged, without an exception.
std::vector<float> GuidedMatte::box(const std::vector<float> &plane, int width, int height, int radius)
{
    const size_t count = size_t(width) * size_t(height);
    if (width < 1 || height < 1 || plane.size() != count)
        return plane;
    if (radius <= 0)
        return plane;
    const float window = float(2 * radius + 1);
    std::vector<float> across = floats(count);
    // Horizontal running sums, one row at a time.
    parallelBands(height, qint64(width) * 8, [&](int top, int rows) {
        for (int y = top; y < top + rows; ++y) {
            const float *in = plane.data() + size_t(y) * size_t(width);
            float *out = across.data() + size_t(y) * size_t(width);
            float sum = 0;
            // Sums the window around x = 0, with clamping repeating the edge value. For the row 1,
            // 2, 3, 4 and radius 1 this is 1 + 1 + 2 = 4.
            for (int k = -radius; k <= radius; ++k)
                sum += in[std::clamp(k, 0, width - 1)];
            for (int x = 0; x < width; ++x) {
                out[x] = sum / window;
                // Slides the window to x + 1 after the mean is written. In the same row, 4 - 1 + 3
                // = 6, the sum of 1, 2 and 3.
                sum -= in[std::clamp(x - radius, 0, width - 1)];
                sum += in[std::clamp(x + radius + 1, 0, width - 1)];
            }
        }
    });
    std::vector<float> result = floats(count);
    // Vertical running sums, one per column, over bands of columns.
    ParallelBands::forItems(width, qint64(height) * 8, [&](qint64 first, qint64 length) {
        const size_t left = size_t(first);
        const size_t span = size_t(length);
        std::vector<float> sums(span, 0.0f);
        const auto row = [&](int y) { return across.data() + size_t(std::clamp(y, 0, height - 1)) * size_t(width) + left; };
        for (int k = -radius; k <= radius; ++k) {
            const float *in = row(k);
            for (size_t i = 0; i < span; ++i)
                sums[i] += in[i];
        }
        for (int y = 0; y < height; ++y) {
            float *out = result.data() + size_t(y) * size_t(width) + left;
            const float *leaving = row(y - radius);
            const float *entering = row(y + radius + 1);
            for (size_t i = 0; i < span; ++i) {
                out[i] = sums[i] / window;
                sums[i] += entering[i] - leaving[i];
            }
        }
    });
    return result;
}

std::vector<float> GuidedMatte::filter(const std::vector<float> &p, const std::vector<float> &guide, int width,
                                       int height, int radius, float epsilon)
{
    const size_t count = size_t(width) * size_t(height);
    if (width < 1 || height < 1 || p.size() != count || guide.size() != count)
        throw std::logic_error("a guided filter needs planes of its size");
    const qint64 rowBytes = qint64(width) * 16;
    // Runs fn once per index over bands of rows. fn may touch only element i of the planes it
    // writes, as bands may run at the same time.
    const auto each = [&](auto fn) {
        parallelBands(height, rowBytes, [&](int top, int rows) {
            const size_t end = size_t(top + rows) * size_t(width);
            for (size_t i = size_t(top) * size_t(width); i < end; ++i)
                fn(i);
        });
    };
    std::vector<float> product = floats(count);
    each([&](size_t i) { product[i] = guide[i] * guide[i]; });
    std::vector<float> corrII = box(product, width, height, radius);
    each([&](size_t i) { product[i] = guide[i] * p[i]; });
    std::vector<float> corrIp = box(product, width, height, radius);
    product = {};
    std::vector<float> a = box(guide, width, height, radius); // mean of I for now
    std::vector<float> b = box(p, width, height, radius);     // mean of p for now
    // Overwrites the means in place, so both are read before a and b are assigned. Where the guide
    // is flat the slope is near 0 and the result is the matte's local mean; epsilon keeps the
    // divisor from vanishing there. With variance and covariance both 0.01 and epsilon 0.0001 the
    // slope is about 0.99, so the guide's edge is kept.
    each([&](size_t i) {
        const float meanI = a[i];
        const float meanP = b[i];
        const float slope = (corrIp[i] - meanI * meanP) / (corrII[i] - meanI * meanI + epsilon);
        a[i] = slope;
        b[i] = meanP - slope * meanI;
    });
    corrII = {};
    corrIp = {};
    const std::vector<float> meanA = box(a, width, height, radius);
    a = {};
    std::vector<float> q = box(b, width, height, radius);
    // q enters holding the averaged b and leaves holding the result.
    each([&](size_t i) {
        const float v = meanA[i] * guide[i] + q[i];
        q[i] = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    });
    return q;
}

std::vector<float> GuidedMatte::levels(const QImage &image, int width, int height)
{
    if (image.isNull() || width < 1 || height < 1)
        throw RasterError(RasterError::renderFailed);
    const QImage colour = resampled(image, QSize(width, height));
    std::vector<float> plane = floats(size_t(width) * size_t(height));
    parallelBands(height, qint64(width) * 8, [&](int top, int rows) {
        for (int y = top; y < top + rows; ++y) {
            const uchar *in = colour.constScanLine(y);
            float *out = plane.data() + size_t(y) * size_t(width);
            // The weights add up to 32, which the shift divides out: white gives exactly 1, and
            // pure red gives 2805 >> 5 = 87, or about 0.34.
            for (int x = 0; x < width; ++x, in += 4)
                out[x] = float((11 * in[0] + 16 * in[1] + 5 * in[2]) >> 5) / 255.0f;
        }
    });
    return plane;
}

QImage GuidedMatte::image(const std::vector<float> &plane, int width, int height)
{
    if (width < 1 || height < 1 || plane.size() != size_t(width) * size_t(height))
        throw RasterError(RasterError::renderFailed);
    QImage grey(width, height, QImage::Format_Grayscale8);
    if (grey.isNull())
        throw RasterError(RasterError::renderFailed);
    for (int y = 0; y < height; ++y) {
        const float *in = plane.data() + size_t(y) * size_t(width);
        // Fetched for each row because QImage pads rows to 4 bytes, while the plane has no
        // padding.
        uchar *out = grey.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Adding 0.5 makes the truncation round: 0.5 becomes 128. The clamp brings 255.5, from
            // a value of 1, back to 255.
            const float v = std::clamp(255.0f * in[x] + 0.5f, 0.0f, 255.0f); // NaN stays NaN
            out[x] = std::isnan(v) ? 0 : uchar(v);
        }
    }
    return grey;
}

QImage GuidedMatte::refine(const QImage &matte, const QImage &guide, double radius, double maxSide)
{
    if (matte.isNull() || guide.isNull())
        throw RasterError(RasterError::renderFailed);
    const int w = matte.width();
    const int h = matte.height();
    // A 4000 x 3000 matte with maxSide 1000 and radius 20 gives s = 0.25, a 1000 x 750 working
    // size and radius 5. The cap at 1 below means a small matte is never enlarged.
    const double s = maxSide / double(std::max(w, h));
    const double scale = std::min(s, 1.0);
    const int gw = std::max(1, int(std::lround(w * scale)));
    const int gh = std::max(1, int(std::lround(h * scale)));
    const double scaledRadius = s < 1 ? radius * s : radius;
    // The upper bound keeps the rounding within int; the lower one matters because box() with
    // radius 0 returns its input unaveraged.
    const int r = std::max(1, int(std::lround(std::clamp(scaledRadius, 0.0, 1e6))));
    // Both planes take the matte's working size, so the guide may have other dimensions.
    const std::vector<float> p = levels(matte, gw, gh);
    const std::vector<float> guideLevels = levels(guide, gw, gh);
    const QImage q = image(filter(p, guideLevels, gw, gh, r, 0.0001f), gw, gh);
    if (gw == w && gh == h)
        return q;
    return grey(resampled(q, QSize(w, h)));
}
