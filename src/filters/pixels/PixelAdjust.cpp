#include "filters/pixels/PixelAdjust.h"

#include "raster/BlurKernels.h"
#include "raster/BrushRaster.h"
#include "raster/GaussianBlur.h"
#include "raster/ParallelBands.h"
#include "raster/PixelMath.h"
#include "raster/RasterError.h"
#include "raster/RasterThumbnail.h"
#include "raster/RenderStop.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

inline uchar toByte(float v)
{
    return v <= 0.f ? uchar(0) : uchar(std::min(255, int(v + 0.5f)));
}

} // namespace

QImage PixelAdjust::gaussianBlur(const QImage &image, double sigma, bool extendEdges)
{
    const bool grey = image.format() == QImage::Format_Grayscale8;
    if (!grey && image.format() != QImage::Format_RGBA8888_Premultiplied)
        throw std::logic_error("a blur takes premultiplied RGBA or gray");
    if (!(sigma > 0) || !(sigma <= gaussianLargestSigma))
        throw std::logic_error("a blur needs a positive sigma");
    QImage result = BrushRaster::context(image.width(), image.height(), grey);
    gaussian_blur(image.constBits(), image.bytesPerLine(), result.bits(), result.bytesPerLine(), image.width(),
                  image.height(), grey ? 1 : 4, sigma, extendEdges);
    return result;
}

QImage PixelAdjust::motionBlur(const QImage &image, double sigma, double angleRadians)
{
    if (image.format() != QImage::Format_RGBA8888_Premultiplied)
        throw std::logic_error("a motion blur takes premultiplied RGBA");
    if (!(sigma > 0) || !(sigma <= gaussianLargestSigma) || !std::isfinite(angleRadians))
        throw std::logic_error("a motion blur needs a finite positive radius and angle");
    const int width = image.width();
    const int height = image.height();
    // A tap further than the diagonal samples only outside pixels, which count as transparent.
    const int diagonal = int(std::ceil(std::hypot(double(width), double(height)))) + 2;
    const std::vector<float> w = gaussian_half_kernel(sigma, diagonal, false);
    const int r = int(w.size()) - 1;
    QImage result = BrushRaster::context(width, height, false);
    // One tap's step; rows grow downward, so a positive angle climbs.
    const double dx = std::cos(angleRadians);
    const double dy = -std::sin(angleRadians);

    // Tap ±j samples (x ± j·dx, y ± j·dy) bilinearly: the same four pixel offsets and weights
    // for every pixel, since x and y are whole. So the blur is a sum of shifted, weighted copies
    // of the raster, one per distinct offset, each added along whole rows (the raster's outside
    // counting as transparent) instead of four reads per tap per pixel.
    std::map<std::pair<int, int>, float> offsets;
    for (int j = 1; j <= r; ++j) {
        for (const int side : {1, -1}) {
            const double px = side * j * dx;
            const double py = side * j * dy;
            const double fx0 = std::floor(px), fy0 = std::floor(py);
            const float fx = float(px - fx0), fy = float(py - fy0);
            const float corner[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            for (int k = 0; k < 4; ++k) {
                if (corner[k] == 0.f)
                    continue;
                const int ox = int(fx0) + (k & 1);
                const int oy = int(fy0) + (k >> 1);
                if (std::abs(ox) >= width || std::abs(oy) >= height)
                    continue; // never on the raster
                offsets[{oy, ox}] += w[size_t(j)] * corner[k];
            }
        }
    }
    struct Shift
    {
        int oy;
        int ox;
        float weight;
    };
    std::vector<Shift> shifts;
    shifts.reserve(offsets.size());
    for (const auto &[at, weight] : offsets)
        shifts.push_back({at.first, at.second, weight});

    std::atomic<bool> failed = false;
    // A row's work reads the row itself and one source row per shift.
    const qint64 bytesPerRow = qint64(4) * width * qint64(shifts.size() + 1);
    parallelBands(height, bytesPerRow, [&](int top, int rows) {
        std::unique_ptr<float[]> acc(new (std::nothrow) float[size_t(4) * size_t(width)]);
        if (!acc) {
            failed = true;
            return;
        }
        const std::atomic<bool> *const stop = RenderStop::current();
        for (int y = top; y < top + rows; ++y) {
            RenderStop::check(stop); // a row costs one pass over the source per shift
            motion_start(image.constScanLine(y), 4 * width, w[0], acc.get());
            for (const Shift &shift : shifts) {
                const int row = y + shift.oy;
                if (row < 0 || row >= height)
                    continue;
                const int first = std::max(0, -shift.ox);
                const int last = std::min(width, width - shift.ox); // one past
                if (last <= first)
                    continue;
                motion_add(image.constScanLine(row) + 4 * (first + shift.ox), 4 * (last - first), shift.weight,
                           acc.get() + 4 * first);
            }
            uchar *dst = result.scanLine(y);
            for (int i = 0; i < 4 * width; ++i)
                dst[i] = toByte(acc[size_t(i)]);
        }
    });
    if (failed)
        throw RasterError(RasterError::renderFailed);
    return result;
}

QImage PixelAdjust::thumbnail(const QImage &image)
{
    if (image.isNull())
        return BrushRaster::context(1, 1, false);
    QImage result = RasterThumbnail::of(image);
    if (result.isNull())
        throw RasterError(RasterError::renderFailed);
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
                out[k] = uchar(div255(f[k] * weight + u[k] * (255 - weight)));
        }
    }
    return result;
}
