/*
 * Renders a project snapshot and reduces it to a small JPEG. The pixel count is checked before any
 * rendering starts, and a std::runtime_error from the later steps is logged and becomes an empty
 * result instead of reaching the caller.
 */
#include "io/ImageExporter.h"

#include "raster/Logging.h"
#include "io/ExportError.h"
#include "io/ImageExporter+Encode.h"
#include "io/JpegEncoder.h"
#include "document/ProjectSnapshot.h"

#include <cmath>

namespace {

constexpr qint64 kLargestPreviewedDocument = 50'000'000; // pixels
constexpr int kPreviewSide = 1024;
constexpr int kPreviewQuality = 80;
constexpr double kPreviewDotsPerInch = 72.0;

// The flattened document reduced to fit 1024 x 1024 (never enlarged), over white, as JPEG.
QByteArray previewJPEG(const QImage &rendered)
{
    // 4000 x 3000 gives 0.256 and so 1024 x 768; the cap of 1.0 leaves smaller pictures at their
    // own size.
    const double scale = std::min(1.0, double(kPreviewSide) / std::max(rendered.width(), rendered.height()));
    // A thin picture could round to nothing: 5000 x 2 scales its height to 0.41, which the lower
    // bound lifts to 1.
    const int width = std::max(1, int(std::lround(rendered.width() * scale)));
    const int height = std::max(1, int(std::lround(rendered.height() * scale)));
    const QImage scaled = rendered.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        throw ExportError(ExportError::renderFailed);
    return JpegEncoder::encode(scaled, kPreviewQuality, qRgb(255, 255, 255),
                               ImageExporterDetail::dotsPerMetre(kPreviewDotsPerInch));
}

} // namespace

std::optional<QuickLookImages> ImageExporter::quickLookImages(const ProjectSnapshot &snapshot)
{
    const qint64 width = snapshot.manifest.width;
    const qint64 height = snapshot.manifest.height;
    qint64 pixels = 0;
    // Exactly 50,000,000 pixels still passes. A zero side passes too and is refused by render().
    if (qMulOverflow(width, height, &pixels) || pixels > kLargestPreviewedDocument) {
        qCInfo(lcIO) << "no Quick Look preview for" << width << "x" << height;
        return std::nullopt;
    }
    try {
        // std::bad_alloc is no std::runtime_error, so the catch below would miss it unconverted.
        return ImageExporterDetail::withMemoryGuard([&] {
            QuickLookImages images;
            images.preview = previewJPEG(render(snapshot).image);
            return std::optional<QuickLookImages>(std::move(images));
        });
    } catch (const std::runtime_error &error) {
        qCWarning(lcIO) << "no Quick Look preview:" << error.what();
        return std::nullopt;
    }
}
