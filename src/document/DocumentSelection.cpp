#include "document/DocumentSelection.h"

#include "raster/RasterError.h"
#include "raster/BrushRaster.h"
#include "raster/PoolCourtesy.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

// Runs fn(firstRow, rowCount) over the rows in about two bands per thread on the global pool.
template<typename Fn>
void inRowBands(int rows, Fn &&fn)
{
    const int bands = std::clamp(rows / 16, 1, 2 * std::max(QThread::idealThreadCount(), 1));
    std::vector<int> indices(static_cast<size_t>(bands));
    std::iota(indices.begin(), indices.end(), 0);
    const PoolCourtesy courtesy;
    QtConcurrent::blockingMap(indices, [&](int band) {
        const int first = int(qint64(band) * rows / bands);
        const int last = int(qint64(band + 1) * rows / bands);
        fn(first, last - first);
    });
}

uchar toByte(float value)
{
    return uchar(std::clamp(int(value + 0.5f), 0, 255));
}

// seam: replaced by PixelAdjust::gaussianBlur(image, sigma, true) of the filters.
// A separable Gaussian of standard deviation sigma over an 8-bit grey image, taps out to
// ceil(3 sigma) pixels with weights exp(-i^2 / (2 sigma^2)) normalised to 1; taps beyond the
// border read the nearest edge pixel.
QImage gaussian_blur_grey_clamped(const QImage &grey, double sigma)
{
    const int width = grey.width();
    const int height = grey.height();
    std::vector<float> weights;
    try {
        const int radius = int(std::ceil(3 * sigma));
        weights.resize(size_t(2 * radius + 1));
        double total = 0;
        for (int i = -radius; i <= radius; ++i)
            total += std::exp(-double(i) * i / (2 * sigma * sigma));
        for (int i = -radius; i <= radius; ++i)
            weights[size_t(i + radius)] = float(std::exp(-double(i) * i / (2 * sigma * sigma)) / total);
    } catch (const std::bad_alloc &) {
        throw RasterError(RasterError::renderFailed);
    } catch (const std::length_error &) {
        throw RasterError(RasterError::renderFailed);
    }
    const int radius = int(weights.size() / 2);
    const int taps = int(weights.size());

    QImage across = BrushRaster::context(width, height, true);
    QImage result = BrushRaster::context(width, height, true);
    const int window = taps; // samples under one output pixel

    // Coverage is mostly runs of 0 and 255: where every sample under the window is alike the
    // weights (summing to 1) give that value back, so only pixels near an edge are summed.
    inRowBands(height, [&](int first, int count) {
        std::vector<uchar> padded(size_t(width) + 2 * size_t(radius));
        std::vector<int> runEnd(padded.size());
        for (int y = first; y < first + count; ++y) {
            const uchar *in = grey.constScanLine(y);
            const int length = int(padded.size());
            for (int i = 0; i < length; ++i)
                padded[size_t(i)] = in[std::clamp(i - radius, 0, width - 1)];
            runEnd[size_t(length - 1)] = length;
            for (int i = length - 2; i >= 0; --i)
                runEnd[size_t(i)] = padded[size_t(i)] == padded[size_t(i) + 1] ? runEnd[size_t(i) + 1] : i + 1;
            uchar *out = across.scanLine(y);
            for (int x = 0; x < width; ++x) {
                if (runEnd[size_t(x)] >= x + window) {
                    out[x] = padded[size_t(x)];
                    continue;
                }
                float sum = 0;
                const uchar *samples = padded.data() + x;
                for (int t = 0; t < taps; ++t)
                    sum += weights[size_t(t)] * samples[t];
                out[x] = toByte(sum);
            }
        }
    });
    inRowBands(height, [&](int first, int count) {
        const auto sourceRow = [&](int row) { return across.constScanLine(std::clamp(row, 0, height - 1)); };
        // run[x]: how many of the window's last rows agree at x with the newest one.
        std::vector<int> run(static_cast<size_t>(width), 0);
        std::vector<const uchar *> rows(static_cast<size_t>(taps));
        for (int t = 0; t < taps - 1; ++t) {
            const uchar *row = sourceRow(first - radius + t);
            const uchar *previous = t > 0 ? sourceRow(first - radius + t - 1) : nullptr;
            for (int x = 0; x < width; ++x)
                run[size_t(x)] = previous && previous[x] == row[x] ? run[size_t(x)] + 1 : 1;
        }
        for (int y = first; y < first + count; ++y) {
            for (int t = 0; t < taps; ++t)
                rows[size_t(t)] = sourceRow(y - radius + t);
            const uchar *newest = rows[size_t(taps - 1)];
            const uchar *before = rows[size_t(taps - 2 >= 0 ? taps - 2 : 0)];
            uchar *out = result.scanLine(y);
            for (int x = 0; x < width; ++x) {
                int &agree = run[size_t(x)];
                agree = taps > 1 && before[x] == newest[x] ? agree + 1 : 1;
                if (agree >= window) {
                    out[x] = newest[x];
                    continue;
                }
                float sum = 0;
                for (int t = 0; t < taps; ++t)
                    sum += weights[size_t(t)] * rows[size_t(t)][x];
                out[x] = toByte(sum);
            }
        }
    });
    return result;
}

bool isFeathered(double feather)
{
    return std::isfinite(feather) && feather > 0;
}

} // namespace

bool DocumentSelection::isEmpty() const
{
    if (path.isEmpty())
        return true;
    const QRectF bounds = path.boundingRect();
    return !(bounds.width() > 0) || !(bounds.height() > 0);
}

QImage DocumentSelection::coverage(int width, int height) const
{
    QImage image = BrushRaster::context(width, height, true);
    {
        QPainter painter(&image);
        // Feathering forces smooth edges: the blur would show the steps of a hard edge.
        painter.setRenderHint(QPainter::Antialiasing, antialiased || isFeathered(feather));
        painter.fillPath(path, Qt::white);
    }
    if (isFeathered(feather))
        return gaussian_blur_grey_clamped(image, feather * 0.5);
    return image;
}

QRectF DocumentSelection::coverageBounds() const
{
    const double margin = isFeathered(feather) ? std::ceil(2 * feather) : 0.0;
    return path.boundingRect().adjusted(-margin, -margin, margin, margin);
}

SelectionClip DocumentSelection::clip(QSizeF canvasSize) const
{
    const QRectF bounds = coverageBounds().adjusted(-1, -1, 1, 1);
    // Whole pixels outward, cut to the canvas in floating point so far-away outlines cannot
    // overflow an int.
    const double canvasWidth = std::trunc(canvasSize.width());
    const double canvasHeight = std::trunc(canvasSize.height());
    const double left = std::max(std::floor(bounds.left()), 0.0);
    const double top = std::max(std::floor(bounds.top()), 0.0);
    const double right = std::min(std::ceil(bounds.right()), canvasWidth);
    const double bottom = std::min(std::ceil(bounds.bottom()), canvasHeight);
    if (isEmpty() || !(right > left) || !(bottom > top))
        return SelectionClip{QRectF(0, 0, 0, 0), std::nullopt};

    const QRect area(int(left), int(top), int(right - left), int(bottom - top));
    DocumentSelection local = *this;
    local.path.translate(-area.x(), -area.y());
    return SelectionClip{QRectF(area), local.coverage(area.width(), area.height())};
}
