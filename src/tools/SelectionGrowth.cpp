/*
 * Resizes and combines outlines as pixels instead of as curves. A path is filled without
 * antialiasing into a raster placed at the whole-pixel corner of its bounds, then thresholded at
 * 128 into a byte mask. MagicWand::outline turns the final mask back into a path, which is moved
 * to document coordinates. Resizing adds a step between: distances from the marked pixels are
 * computed in a column pass and a row pass, then compared with the amount. Size limits are checked
 * before the rasters are allocated.
 */
#include "tools/SelectionGrowth.h"

#include "raster/BrushRaster.h"
#include "raster/DocumentLimits.h"
#include "raster/ParallelBands.h"
#include "raster/RasterError.h"
#include "tools/MagicWand.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr float kFar = 1e20f;

// One line of the lower envelope of parabolas (Felzenszwalb and Huttenlocher, "Distance
// Transforms of Sampled Functions"): out[q] = min over p of (q - p)^2 + f[p].
void distanceLine(const float *f, int n, float *out, int *v, float *z)
{
    // v[0..k] holds the positions of the parabolas on the envelope, and v[k] is lowest from z[k]
    // to z[k + 1], so z needs n + 1 entries. With f = {kFar, 0, kFar} the middle parabola wins at
    // every sample and out becomes {1, 0, 1}.
    int k = 0;
    v[0] = 0;
    z[0] = -kFar;
    z[1] = kFar;
    for (int q = 1; q < n; ++q) {
        float s = 0;
        for (;;) {
            const int p = v[k];
            // s is where the parabolas of p and q cross: with f = 0 at both p = 0 and q = 4 it is
            // 16 / 8 = 2.
            s = ((f[q] + float(q) * float(q)) - (f[p] + float(p) * float(p))) / (2.0f * float(q - p));
            if (s > z[k] || k == 0)
                break;
            // The new parabola passes below v[k] before v[k]'s own span begins, so v[k] is lowest
            // nowhere and is dropped.
            --k;
        }
        if (s <= z[k]) {
            // k == 0 and the new parabola lies below the first everywhere left of it.
            v[0] = q;
            z[0] = -kFar;
            z[1] = kFar;
            continue;
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = kFar;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        // q only rises, so k never has to move back; the kFar kept in the last z ends the walk.
        while (z[k + 1] < float(q))
            ++k;
        const float d = float(q - v[k]);
        out[q] = d * d + f[v[k]];
    }
}

} // namespace

void SelectionGrowth::squaredDistances(const unsigned char *from, int width, int height, float *distances)
{
    // Columns first, then rows; each pass is independent per line.
    parallelBands(width, qint64(height) * 12, [&](int first, int count) {
        // Scratch arrays belong to one band, because bands may run at the same time.
        std::vector<float> f(static_cast<size_t>(height)), out(static_cast<size_t>(height)), z(static_cast<size_t>(height) + 1);
        std::vector<int> v(static_cast<size_t>(height));
        for (int x = first; x < first + count; ++x) {
            for (int y = 0; y < height; ++y)
                f[size_t(y)] = from[size_t(y) * size_t(width) + size_t(x)] ? 0.0f : kFar;
            distanceLine(f.data(), height, out.data(), v.data(), z.data());
            for (int y = 0; y < height; ++y)
                distances[size_t(y) * size_t(width) + size_t(x)] = out[size_t(y)];
        }
    });
    // The row pass takes the finished column results as its f, so the two squared offsets add up:
    // a source 3 columns and 4 rows away gives 16, then 16 + 9 = 25.
    parallelBands(height, qint64(width) * 12, [&](int first, int count) {
        std::vector<float> f(static_cast<size_t>(width)), z(static_cast<size_t>(width) + 1);
        std::vector<int> v(static_cast<size_t>(width));
        for (int y = first; y < first + count; ++y) {
            float *row = distances + size_t(y) * size_t(width);
            // The row is both input and output, and distanceLine still reads f after it has begun
            // writing out, hence the copy.
            std::copy(row, row + width, f.begin());
            distanceLine(f.data(), width, row, v.data(), z.data());
        }
    });
}

std::optional<QPainterPath> SelectionGrowth::resized(const QPainterPath &path, double amount, const QRectF &canvas)
{
    // nullopt means there was nothing to resize; an outline that shrinks away entirely comes back
    // as an empty path further down.
    if (!std::isfinite(amount) || amount == 0 || path.isEmpty())
        return std::nullopt;
    const double reach = std::abs(amount);
    QRectF area = path.boundingRect();
    if (amount > 0)
        area = area.adjusted(-reach - 1, -reach - 1, reach + 1, reach + 1).intersected(canvas);
    else
        area = area.adjusted(-1, -1, 1, 1);
    // Bounds are widened to whole pixels: 2.3 to 5.1 gives left 2 and width 4. The 64-bit sides
    // keep width * height from overflowing int in the check below.
    const int left = int(std::floor(area.left()));
    const int top = int(std::floor(area.top()));
    const long long width = (long long)std::ceil(area.right()) - left;
    const long long height = (long long)std::ceil(area.bottom()) - top;
    if (width < 1 || height < 1)
        return std::nullopt;
    if (width > DocumentLimits::maxSide * 4LL || height > DocumentLimits::maxSide * 4LL
        || width * height > DocumentLimits::maxSurfacePixels)
        throw RasterError(RasterError::tooLarge);

    // Hard coverage: a pixel is inside when the path covers its centre.
    QImage coverage = BrushRaster::context(int(width), int(height), true);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.translate(-left, -top);
        painter.fillPath(path, Qt::white);
    }
    const size_t count = size_t(width) * size_t(height);
    std::vector<unsigned char> mask;
    std::vector<float> distances;
    try {
        mask.resize(count);
        distances.resize(count);
    } catch (const std::bad_alloc &) {
        throw RasterError(RasterError::renderFailed);
    }
    // The mask marks the pixels distances are measured from: the inside when growing, the outside
    // when shrinking.
    const bool grow = amount > 0;
    for (int y = 0; y < int(height); ++y) {
        const uchar *row = coverage.constScanLine(y);
        unsigned char *out = mask.data() + size_t(y) * size_t(width);
        for (int x = 0; x < int(width); ++x)
            out[x] = grow ? (row[x] >= 128) : (row[x] < 128);
    }
    coverage = QImage();
    // Growing: within reach of an inside pixel. Shrinking: farther than reach from every
    // outside pixel (the border beyond the raster counts as outside).
    if (!grow) {
        for (int x = 0; x < int(width); ++x) {
            mask[size_t(x)] = 1;
            mask[size_t(height - 1) * size_t(width) + size_t(x)] = 1;
        }
        for (int y = 0; y < int(height); ++y) {
            mask[size_t(y) * size_t(width)] = 1;
            mask[size_t(y) * size_t(width) + size_t(width - 1)] = 1;
        }
    }
    squaredDistances(mask.data(), int(width), int(height), distances.data());
    // Squared values are compared, so no root is taken. Growing by 2 has limit 4: a pixel at
    // offset (1, 1) has distance 2 and joins, one at (2, 1) has 5 and does not. Shrinking by 1
    // drops pixels at distance 1, so a 5 x 5 square becomes 3 x 3.
    const float limit = float(reach * reach);
    bool any = false;
    for (size_t i = 0; i < count; ++i) {
        mask[i] = grow ? (distances[i] <= limit ? 255 : 0) : (distances[i] > limit ? 255 : 0);
        any = any || mask[i];
    }
    if (!any)
        return QPainterPath();
    std::optional<QPainterPath> traced = MagicWand::outline(mask, int(width), int(height));
    if (!traced)
        return QPainterPath();
    traced->translate(left, top);
    return traced;
}

QPainterPath SelectionGrowth::combined(const QPainterPath &base, const QPainterPath &other, bool subtract)
{
    // A difference cannot reach beyond base, so other widens the raster only for a union.
    QRectF area = base.boundingRect();
    if (!subtract)
        area = area.united(other.boundingRect());
    const int left = int(std::floor(area.left()));
    const int top = int(std::floor(area.top()));
    const long long width = (long long)std::ceil(area.right()) - left;
    const long long height = (long long)std::ceil(area.bottom()) - top;
    // With an empty base a union returns other as it is, without tracing it along pixel edges.
    if (width < 1 || height < 1 || base.isEmpty())
        return subtract ? QPainterPath() : other;
    if (width * height > DocumentLimits::maxSurfacePixels)
        throw RasterError(RasterError::tooLarge);
    QImage coverage = BrushRaster::context(int(width), int(height), true);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.translate(-left, -top);
        painter.fillPath(base, Qt::white);
        // Painted after base, so that black erases the overlap when subtracting; the reverse order
        // would give base back whole.
        painter.fillPath(other, subtract ? Qt::black : Qt::white);
    }
    std::vector<unsigned char> mask;
    try {
        mask.resize(size_t(width) * size_t(height));
    } catch (const std::bad_alloc &) {
        throw RasterError(RasterError::renderFailed);
    }
    for (int y = 0; y < int(height); ++y) {
        const uchar *row = coverage.constScanLine(y);
        unsigned char *out = mask.data() + size_t(y) * size_t(width);
        for (int x = 0; x < int(width); ++x)
            out[x] = row[x] >= 128 ? 255 : 0;
    }
    std::optional<QPainterPath> traced = MagicWand::outline(mask, int(width), int(height));
    if (!traced)
        return QPainterPath();
    traced->translate(left, top);
    return *traced;
}
