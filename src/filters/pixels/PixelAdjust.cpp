#include "filters/pixels/PixelAdjust.h"

#include "io/ExportError.h"
#include "tools/BrushRaster.h"
#include "tools/PoolCourtesy.h"

#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

// The half kernel w0 … wr of a Gaussian, r = ⌈3σ⌉, normalised in double precision so that the
// full symmetric kernel of 2r + 1 taps sums to 1, then stored as single precision.
//
// Only the taps up to `reach` are stored: a tap further out than the raster is long never meets a
// pixel of it. Beyond the border such a tap sees zero (dropped) or, with the edges extended, the
// edge pixel, which every tap from `reach` on sees too, so their weights are summed into the last
// stored one. Either way the result is the full kernel's, and the kernel's size is bounded by the
// raster's however large sigma is.
std::vector<float> gaussian(double sigma, int reach, bool foldTail)
{
    const double r = std::ceil(3.0 * sigma);
    const int stored = int(std::min(r, double(std::max(reach, 1))));
    const double twoSigmaSquared = 2.0 * sigma * sigma;
    std::vector<double> w(size_t(stored) + 1);
    for (int i = 0; i <= stored; ++i)
        w[size_t(i)] = std::exp(-double(i) * i / twoSigmaSquared);
    double tail = 0;
    for (double i = stored + 1.0; i <= r; i += 1.0)
        tail += std::exp(-i * i / twoSigmaSquared);
    const double sum = w[0] + 2.0 * (std::accumulate(w.begin() + 1, w.end(), 0.0) + tail);
    if (foldTail)
        w.back() += tail;
    std::vector<float> out(w.size());
    for (size_t i = 0; i < w.size(); ++i)
        out[i] = float(w[i] / sum);
    return out;
}

// Sigma beyond this is refused as nonsense: a kernel of millions of pixels on every side.
constexpr double kLargestSigma = 1e6;

// 0 … count − 1: the items of a parallel map over rows.
std::vector<int> rowNumbers(int count)
{
    try {
        std::vector<int> rows(size_t(std::max(count, 0)));
        std::iota(rows.begin(), rows.end(), 0);
        return rows;
    } catch (const std::bad_alloc &) {
        throw ExportError(ExportError::renderFailed);
    }
}

template<class Fn>
void forEachRow(int count, Fn &&fn)
{
    std::vector<int> rows = rowNumbers(count);
    const PoolCourtesy courtesy;
    QtConcurrent::blockingMap(rows, [&](const int &y) { fn(y); });
}

inline uchar toByte(float v)
{
    return v <= 0.f ? uchar(0) : uchar(std::min(255, int(v + 0.5f)));
}

template<int C>
void blurRows(const QImage &image, QImage &result, const std::vector<float> &w, bool extend)
{
    const int width = image.width();
    const int height = image.height();
    const int r = int(w.size()) - 1;
    size_t count = 0;
    if (qMulOverflow(size_t(width), size_t(height), &count) || qMulOverflow(count, size_t(C), &count))
        throw ExportError(ExportError::renderFailed);
    const std::unique_ptr<float[]> buffer(new (std::nothrow) float[count]);
    if (!buffer)
        throw ExportError(ExportError::renderFailed);
    float *const buf = buffer.get();

    // Horizontal pass into the float buffer, unrounded.
    forEachRow(height, [&](int y) {
        const uchar *src = image.constScanLine(y);
        float *out = buf + size_t(y) * size_t(width) * C;
        for (int x = 0; x < width; ++x) {
            float acc[C];
            for (int c = 0; c < C; ++c)
                acc[c] = w[0] * src[x * C + c];
            if (x >= r && x < width - r) {
                for (int i = 1; i <= r; ++i)
                    for (int c = 0; c < C; ++c)
                        acc[c] += w[size_t(i)] * (float(src[(x - i) * C + c]) + float(src[(x + i) * C + c]));
            } else {
                for (int i = 1; i <= r; ++i) {
                    int left = x - i, right = x + i;
                    if (extend) {
                        left = std::max(left, 0);
                        right = std::min(right, width - 1);
                    }
                    for (int c = 0; c < C; ++c) {
                        const float a = left >= 0 ? float(src[left * C + c]) : 0.f;
                        const float b = right < width ? float(src[right * C + c]) : 0.f;
                        acc[c] += w[size_t(i)] * (a + b);
                    }
                }
            }
            for (int c = 0; c < C; ++c)
                out[x * C + c] = acc[c];
        }
    });

    // Vertical pass in strips of 64 pixels: every source row of the window is added to the whole
    // strip before the next, so the rows are read sequentially.
    constexpr int strip = 64;
    forEachRow(height, [&](int y) {
        uchar *dst = result.scanLine(y);
        auto rowAt = [&](int row) -> const float * {
            if (extend)
                row = std::clamp(row, 0, height - 1);
            else if (row < 0 || row >= height)
                return nullptr;
            return buf + size_t(row) * size_t(width) * C;
        };
        for (int x0 = 0; x0 < width; x0 += strip) {
            const int n = std::min(strip, width - x0) * C;
            float acc[strip * C];
            const float *centre = rowAt(y) + x0 * C;
            for (int k = 0; k < n; ++k)
                acc[k] = w[0] * centre[k];
            for (int i = 1; i <= r; ++i) {
                const float *above = rowAt(y - i);
                const float *below = rowAt(y + i);
                const float wi = w[size_t(i)];
                for (int k = 0; k < n; ++k) {
                    const float a = above ? above[x0 * C + k] : 0.f;
                    const float b = below ? below[x0 * C + k] : 0.f;
                    acc[k] += wi * (a + b);
                }
            }
            for (int k = 0; k < n; ++k)
                dst[x0 * C + k] = toByte(acc[k]);
        }
    });
}

} // namespace

QImage PixelAdjust::gaussianBlur(const QImage &image, double sigma, bool extendEdges)
{
    const bool grey = image.format() == QImage::Format_Grayscale8;
    if (!grey && image.format() != QImage::Format_RGBA8888_Premultiplied)
        throw std::logic_error("a blur takes premultiplied RGBA or gray");
    if (!(sigma > 0) || !(sigma <= kLargestSigma))
        throw std::logic_error("a blur needs a positive sigma");
    const std::vector<float> w = gaussian(sigma, std::max(image.width(), image.height()), extendEdges);
    QImage result = BrushRaster::context(image.width(), image.height(), grey);
    if (grey)
        blurRows<1>(image, result, w, extendEdges);
    else
        blurRows<4>(image, result, w, extendEdges);
    return result;
}

QImage PixelAdjust::motionBlur(const QImage &image, double sigma, double angleRadians)
{
    if (image.format() != QImage::Format_RGBA8888_Premultiplied)
        throw std::logic_error("a motion blur takes premultiplied RGBA");
    if (!(sigma > 0) || !(sigma <= kLargestSigma) || !std::isfinite(angleRadians))
        throw std::logic_error("a motion blur needs a finite positive radius and angle");
    const int width = image.width();
    const int height = image.height();
    // A tap further than the diagonal samples only outside pixels, which count as transparent.
    const int diagonal = int(std::ceil(std::hypot(double(width), double(height)))) + 2;
    const std::vector<float> w = gaussian(sigma, diagonal, false);
    const int r = int(w.size()) - 1;
    QImage result = BrushRaster::context(width, height, false);
    // One tap's step; rows grow downward, so a positive angle climbs.
    const double dx = std::cos(angleRadians);
    const double dy = -std::sin(angleRadians);

    forEachRow(height, [&](int y) {
        // B: bilinear sample, each of the four pixels outside the raster counting as transparent.
        auto sample = [&](double px, double py, float *acc, float weight) {
            const double fx0 = std::floor(px), fy0 = std::floor(py);
            if (fx0 < -1 || fy0 < -1 || fx0 >= width || fy0 >= height)
                return;
            const int x0 = int(fx0), y0 = int(fy0);
            const float fx = float(px - fx0), fy = float(py - fy0);
            const float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            const int xs[4] = {x0, x0 + 1, x0, x0 + 1};
            const int ys[4] = {y0, y0, y0 + 1, y0 + 1};
            for (int k = 0; k < 4; ++k) {
                if (xs[k] < 0 || ys[k] < 0 || xs[k] >= width || ys[k] >= height)
                    continue;
                const uchar *p = image.constScanLine(ys[k]) + 4 * xs[k];
                for (int c = 0; c < 4; ++c)
                    acc[c] += weight * weights[k] * p[c];
            }
        };
        const uchar *src = image.constScanLine(y);
        uchar *dst = result.scanLine(y);
        for (int x = 0; x < width; ++x) {
            float acc[4];
            for (int c = 0; c < 4; ++c)
                acc[c] = w[0] * src[4 * x + c];
            for (int j = 1; j <= r; ++j) {
                sample(x + j * dx, y + j * dy, acc, w[size_t(j)]);
                sample(x - j * dx, y - j * dy, acc, w[size_t(j)]);
            }
            for (int c = 0; c < 4; ++c)
                dst[4 * x + c] = toByte(acc[c]);
        }
    });
    return result;
}

QImage PixelAdjust::thumbnail(const QImage &image)
{
    const int longer = std::max(image.width(), image.height());
    const double scale = longer > 0 ? std::min(double(thumbnailSide) / longer, 1.0) : 1.0;
    const int width = std::max(1, int(image.width() * scale));
    const int height = std::max(1, int(image.height() * scale));
    QImage result = BrushRaster::context(width, height, false);
    if (!image.isNull()) {
        QPainter painter(&result);
        BrushRaster::draw(image, QRectF(0, 0, width, height), painter);
    }
    return result;
}

QImage PixelAdjust::coverage(const SelectionClip &clip, int width, int height,
                             const QTransform &pixelToDocument)
{
    QImage result = BrushRaster::context(width, height, true);
    if (clip.coverage && !clip.coverage->isNull()) {
        QPainter painter(&result);
        painter.setTransform(pixelToDocument.inverted());
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(clip.rect), *clip.coverage);
    }
    return result;
}

QImage PixelAdjust::blend(const QImage &filtered, const QImage &unfiltered, const SelectionClip &clip,
                          const QTransform &pixelToDocument, bool grey)
{
    // The flag must also fit the format: reading four bytes a pixel from grey rows would run past
    // their end.
    const int bytes = grey ? 1 : 4;
    if (filtered.size() != unfiltered.size() || filtered.format() != unfiltered.format()
        || filtered.depth() != 8 * bytes)
        throw std::logic_error("blend needs two images of one size and format");
    const int width = filtered.width();
    const int height = filtered.height();
    const QImage cover = coverage(clip, width, height, pixelToDocument);
    QImage result = BrushRaster::context(width, height, grey);
    for (int y = 0; y < height; ++y) {
        const uchar *f = filtered.constScanLine(y);
        const uchar *u = unfiltered.constScanLine(y);
        const uchar *c = cover.constScanLine(y);
        uchar *out = result.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const unsigned weight = c[x];
            for (int k = x * bytes; k < (x + 1) * bytes; ++k)
                out[k] = uchar((f[k] * weight + u[k] * (255 - weight) + 127) / 255);
        }
    }
    return result;
}
