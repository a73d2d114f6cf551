/*
 * Deforms a rasterised copy of a layer while the pointer moves. The constructor renders the layer
 * into image, then append cuts the pointer's path into evenly spaced dabs and hands each to smudge
 * or push, which change image in place. Smudge trades colour between image and a carried buffer;
 * push updates a displacement field and redraws the touched pixels from the unchanged source. Both
 * take their falloff from weight, and committedPoints thins the dab centres gathered on the way.
 * The first append has to precede any smudge, as it fills the carried buffer.
 */
#include "tools/WarpStroke.h"

#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "raster/ParallelBands.h"
#include "raster/RasterError.h"
#include "render/LayerRenderer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Falls back to the low bound for NaN and for either infinity, so an infinite opacity gives
// strength 0.01, not 1.
double clampedSetting(double value, double low, double high)
{
    return std::isfinite(value) ? std::clamp(value, low, high) : low;
}

} // namespace

WarpStroke::WarpStroke(const ImageLayer &layer, const QImage &pixels, const LayerTransform &placement, QSizeF canvas,
                       BlurToolMode mode, const BrushSettings &settings)
    : layer(layer)
    , mode(mode)
    , size(std::isfinite(settings.size) ? std::max(settings.size, 2.0) : 2.0)
    , hardness(clampedSetting(settings.hardness, 0, 0.98))
    , strength(clampedSetting(settings.opacity, 0.01, 1))
    , width(int(canvas.width()))
    , height(int(canvas.height()))
{
    image = BrushRaster::context(width, height, false);
    {
        // The braces end the painter before image is copied below or written by a dab.
        QPainter painter(&image);
        LayerRenderer::Options options;
        options.scale = 1;
        options.opacity = 1;
        LayerRenderer::draw(pixels, placement, placement.center(), painter, options);
    }
    if (mode == BlurToolMode::Liquify) {
        // A deep copy, so the dabs that write image leave the picture that liquify samples
        // unchanged.
        source = image.copy();
        if (source.isNull())
            throw RasterError(RasterError::renderFailed);
        try {
            displacement.assign(size_t(width) * size_t(height), {0.0f, 0.0f});
        } catch (const std::bad_alloc &) {
            throw RasterError(RasterError::renderFailed);
        }
    }
}

int WarpStroke::radius() const
{
    // Rounds up to cover the outermost pixels: size 5 gives 3, a window 7 pixels wide, and weight
    // then drops whatever lies 2.5 or more from the centre.
    return int(std::ceil(size / 2));
}

float WarpStroke::weight(float x) const
{
    if (x >= 1)
        return 0;
    if (x <= float(hardness))
        return 1;
    // With hardness 0.5 and x = 0.75, t is 0.5 and the result (3 - 1) × 0.25 = 0.5. The 0.98 cap
    // on hardness keeps the divisor above zero.
    const float t = (1 - x) / (1 - float(hardness));
    return (3 - 2 * t) * t * t;
}

void WarpStroke::append(QPointF point)
{
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return;
    if (!started) {
        lastPoint = point;
        started = true;
        if (mode == BlurToolMode::Smudge)
            pickUp(point);
        return;
    }
    const double distance = std::hypot(point.x() - lastPoint.x(), point.y() - lastPoint.y());
    // Size 100 gives liquify a step of 2.5 pixels, and smudge 0.5, raised to 1.
    const double step = std::max(size * (mode == BlurToolMode::Smudge ? 0.005 : 0.025), 1.0);
    // lastPoint stays put here, so slow movements add up until they span a step.
    if (distance < step)
        return;
    // Rounding up keeps the spacing at or below step: 6 pixels at step 2.5 make 3 dabs, 2 pixels
    // apart.
    const int count = int(std::ceil(distance / step));
    QPointF previous = lastPoint;
    for (int i = 1; i <= count; ++i) {
        const QPointF next = lastPoint + (point - lastPoint) * (double(i) / count);
        if (mode == BlurToolMode::Smudge)
            smudge(next);
        else
            push(previous, next);
        points.push_back(next);
        previous = next;
    }
    lastPoint = point;
}

void WarpStroke::pickUp(QPointF point)
{
    const int r = radius();
    const int side = 2 * r + 1;
    // Cells off the canvas keep these zeros, so the brush carries transparency in from beyond the
    // edge.
    pickup.assign(size_t(side) * size_t(side) * 4, 0.0f);
    const int cx = int(std::lround(point.x()));
    const int cy = int(std::lround(point.y()));
    for (int j = -r; j <= r; ++j) {
        const int y = cy + j;
        if (y < 0 || y >= height)
            continue;
        const uchar *row = image.constScanLine(y);
        for (int k = -r; k <= r; ++k) {
            const int x = cx + k;
            if (x < 0 || x >= width)
                continue;
            float *carried = pickup.data() + (size_t(j + r) * side + size_t(k + r)) * 4;
            for (int b = 0; b < 4; ++b)
                carried[b] = row[4 * x + b];
        }
    }
}

void WarpStroke::smudge(QPointF point)
{
    const int r = radius();
    const int side = 2 * r + 1;
    // Without a pickUp at this size, the indexing below would run outside the buffer.
    if (pickup.size() != size_t(side) * size_t(side) * 4)
        return;
    const int cx = int(std::lround(point.x()));
    const int cy = int(std::lround(point.y()));
    const float half = float(size / 2);
    const float rate = float(strength);
    for (int j = -r; j <= r; ++j) {
        const int y = cy + j;
        if (y < 0 || y >= height)
            continue;
        uchar *row = image.scanLine(y);
        for (int k = -r; k <= r; ++k) {
            const int x = cx + k;
            if (x < 0 || x >= width)
                continue;
            const float w = weight(std::sqrt(float(j * j + k * k)) / half);
            if (!(w > 0))
                continue;
            float *carried = pickup.data() + (size_t(j + r) * side + size_t(k + r)) * 4;
            uchar *pixel = row + 4 * x;
            for (int b = 0; b < 4; ++b) {
                // Pixel 100, carried 200, weight 1 and rate 0.5 give 150 for both. The carried
                // value keeps its fraction, so small differences are not rounded away from dab to
                // dab.
                const float v = pixel[b] + (carried[b] - pixel[b]) * w * rate;
                pixel[b] = uchar(std::clamp(std::roundf(v), 0.0f, 255.0f));
                carried[b] = v;
            }
        }
    }
}

void WarpStroke::push(QPointF from, QPointF to)
{
    const float vx = float((to.x() - from.x()) * strength);
    const float vy = float((to.y() - from.y()) * strength);
    // The margin holds the field values that a dab pixel looks up behind itself, with 2 to spare
    // for rounding and the bilinear neighbour.
    const int reachOut = int(std::ceil(std::max(std::abs(vx), std::abs(vy)))) + 2;
    const int r = radius();
    const int cx = int(std::lround(to.x()));
    const int cy = int(std::lround(to.y()));
    const int left = std::max(cx - r - reachOut, 0);
    const int top = std::max(cy - r - reachOut, 0);
    const int right = std::min(cx + r + reachOut, width - 1);
    const int bottom = std::min(cy + r + reachOut, height - 1);
    if (right < left || bottom < top)
        return;
    const int windowWidth = right - left + 1;
    const int windowHeight = bottom - top + 1;
    try {
        // On failure this dab is dropped with the field and image as they were, and the stroke
        // goes on.
        scratch.resize(size_t(windowWidth) * size_t(windowHeight));
    } catch (const std::bad_alloc &) {
        qCWarning(lcRendering) << "a Liquify dab finds no memory:" << windowWidth << "by" << windowHeight;
        return;
    }
    // The dab writes the field while reading it at shifted places, so it reads this snapshot
    // instead of offsets it has already changed.
    for (int y = 0; y < windowHeight; ++y)
        std::copy_n(displacement.begin() + ptrdiff_t(size_t(top + y) * size_t(width) + size_t(left)), windowWidth,
                    scratch.begin() + ptrdiff_t(size_t(y) * size_t(windowWidth)));
    // Interpolation needs two columns and two rows; otherwise the cap windowWidth - 2 on ix would
    // be negative.
    if (windowWidth < 2 || windowHeight < 2)
        return;

    const float half = float(size / 2);
    const int lastX = width - 1;
    const int lastY = height - 1;
    const uchar *pixels = source.constBits();
    const qsizetype line = source.bytesPerLine();
    const int firstRow = std::max(cy - r, top);
    const int lastRow = std::min(cy + r, bottom);
    const int firstColumn = std::max(cx - r, left);
    const int lastColumn = std::min(cx + r, right);
    if (lastRow < firstRow || lastColumn < firstColumn)
        return;
    // Fetched once before the bands start, because bits() may detach the image.
    uchar *bits = image.bits();
    const qsizetype imageLine = image.bytesPerLine();
    // Rows are independent: each reads the saved window and the source and writes only itself.
    const auto dabRows = [&](int firstInBand, int count) {
        for (int y = firstRow + firstInBand; y < firstRow + firstInBand + count; ++y) {
            uchar *row = bits + y * imageLine;
            for (int x = firstColumn; x <= lastColumn; ++x) {
                const float L = weight(std::sqrt(float((x - cx) * (x - cx) + (y - cy) * (y - cy))) / half);
                if (!(L > 0))
                    continue;
                // Where the pixel's content comes from, in the saved window.
                const float qx = std::clamp(float(x - left) - vx * L, 0.0f, float(windowWidth - 1));
                const float qy = std::clamp(float(y - top) - vy * L, 0.0f, float(windowHeight - 1));
                // At the far edge qx = windowWidth - 1 gives ix one less and fx = 1, so ix + 1
                // stays inside the window.
                const int ix = std::min(int(qx), windowWidth - 2);
                const int iy = std::min(int(qy), windowHeight - 2);
                const float fx = qx - ix;
                const float fy = qy - iy;
                const auto at = [&](int i, int j) { return scratch[size_t(j) * size_t(windowWidth) + size_t(i)]; };
                const auto a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
                // The old offset found there, less the push. In a fresh field, vx = 2 and L = 1
                // give dx = -2, so pixel 100 shows source pixel 98 and the picture moves 2 to the
                // right.
                const float dx = (a.first * (1 - fx) + b.first * fx) * (1 - fy) + (c.first * (1 - fx) + d.first * fx) * fy
                    - vx * L;
                const float dy = (a.second * (1 - fx) + b.second * fx) * (1 - fy)
                    + (c.second * (1 - fx) + d.second * fx) * fy - vy * L;
                displacement[size_t(y) * size_t(width) + size_t(x)] = {dx, dy};

                // Positions beyond the canvas repeat its edge pixels. Sampling source through the
                // summed offset, not image, keeps softening from building up with each dab.
                const float sx = std::clamp(float(x) + dx, 0.0f, float(lastX));
                const float sy = std::clamp(float(y) + dy, 0.0f, float(lastY));
                const int x0 = int(sx);
                const int y0 = int(sy);
                const int x1 = std::min(x0 + 1, lastX);
                const int y1 = std::min(y0 + 1, lastY);
                const float wx = sx - x0;
                const float wy = sy - y0;
                const uchar *p00 = pixels + y0 * line + 4 * x0;
                const uchar *p10 = pixels + y0 * line + 4 * x1;
                const uchar *p01 = pixels + y1 * line + 4 * x0;
                const uchar *p11 = pixels + y1 * line + 4 * x1;
                uchar *out = row + 4 * x;
                for (int ch = 0; ch < 4; ++ch) {
                    const float value = ((p00[ch] * (1 - wx) + p10[ch] * wx) * (1 - wy)
                                         + (p01[ch] * (1 - wx) + p11[ch] * wx) * wy)
                        / 255.0f;
                    out[ch] = uchar(std::clamp(std::roundf(value * 255.0f), 0.0f, 255.0f));
                }
            }
        }
    };
    // Windows over 64 K pixels go in row bands.
    const int rows = lastRow - firstRow + 1;
    const qint64 columns = lastColumn - firstColumn + 1;
    if (qint64(rows) * columns > 65536)
        parallelBands(rows, columns * 16, dabRows);
    else
        dabRows(0, rows);
}

std::vector<QPointF> WarpStroke::committedPoints() const
{
    std::vector<QPointF> result;
    if (points.empty())
        return result;
    // Distance counts from the last kept point, so short steps add up: size 40 gives a gap of 2,
    // and dabs 1 apart keep every second one.
    const double gap = std::max(0.05 * size, 1.0);
    result.push_back(points.front());
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        const QPointF &last = result.back();
        if (std::hypot(points[i].x() - last.x(), points[i].y() - last.y()) >= gap)
            result.push_back(points[i]);
    }
    // The end is kept however near it lies; a lone point is already in as the front.
    if (points.size() > 1)
        result.push_back(points.back());
    return result;
}
