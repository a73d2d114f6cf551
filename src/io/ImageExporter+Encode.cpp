#include "io/ImageExporter.h"

#include "raster/Logging.h"
#include "raster/DocumentLimits.h"
#include "io/CancellationError.h"
#include "io/ExportError.h"
#include "io/ImageExporter+Encode.h"
#include "io/ImageImporter.h"
#include "io/PngEncoder.h"
#include "raster/RasterMemory.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <climits>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unistd.h>

using ImageExporterDetail::withMemoryGuard;

namespace {

constexpr int kLargestPreviewSide = 8192;

void checkCancelled(const std::function<bool()> &cancelled)
{
    if (cancelled && cancelled())
        throw CancellationError();
}

// Quality 0..1 onto the writer's 0..100, halves away from zero. A NaN quality (never a user's
// choice) falls back to the Export As sheet's starting quality rather than an undefined round.
int jpegQuality(double quality)
{
    if (std::isnan(quality))
        quality = 0.85;
    if (quality < 0)
        return 0;
    if (quality > 1)
        return 100;
    return int(std::lround(quality * 100));
}

// The raster composed over an opaque colour, as 24-bit RGB.
QImage composedOver(const QImage &image, const QColor &colour)
{
    QImage target = RasterMemory::allocate(image.width(), image.height(), QImage::Format_RGB888);
    if (target.isNull())
        throw ExportError(ExportError::renderFailed);
    target.fill(colour);
    QPainter painter(&target);
    painter.drawImage(QRect(0, 0, target.width(), target.height()), image);
    painter.end();
    return target;
}

// A side of 1..30,000 and at most 200,000,000 pixels in all.
bool withinSurfaceLimits(int width, int height)
{
    if (width < 1 || width > DocumentLimits::maxSide || height < 1 || height > DocumentLimits::maxSide)
        return false;
    return qint64(width) * qint64(height) <= DocumentLimits::maxSurfacePixels;
}

// A file written atomically through QSaveFile, but with the system's own calls on its
// descriptor: Qt's buffered writes lose the reason when a write ends part-way (a disk that fills
// up says "Unknown error"), and its commit does not report a failed sync. Every failure logs one
// warning and throws std::runtime_error with the system's words for it; the target is then
// untouched and the temporary file removed.
class ExportFile
{
public:
    explicit ExportFile(const QString &path) : m_file(path), m_path(path)
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            failed(m_file.errorString());
    }

    void append(const char *bytes, qint64 count)
    {
        for (qint64 done = 0; done < count;) {
            const ssize_t written = ::write(m_file.handle(), bytes + done, size_t(count - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                failed(systemReason(written == 0 ? EIO : errno));
            done += written;
        }
        m_size += count;
    }

    void commit()
    {
        // Where the file system reserves space only when it writes back, a full disk shows here.
        if (::fsync(m_file.handle()) != 0 && errno != EINVAL && errno != EROFS)
            failed(systemReason(errno));
        if (!m_file.commit())
            failed(m_file.errorString());
        qCInfo(lcIO) << "wrote" << m_size << "bytes to" << m_path;
    }

private:
    static QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

    [[noreturn]] void failed(const QString &reason)
    {
        m_file.cancelWriting();
        qCWarning(lcIO) << "could not write" << m_path << ":" << reason;
        throw std::runtime_error(reason.toStdString());
    }

    QSaveFile m_file;
    QString m_path;
    qint64 m_size = 0;
};

} // namespace

namespace ImageExporterDetail {

int dotsPerMetre(double dotsPerInch)
{
    const double perMetre = dotsPerInch / 0.0254;
    if (!std::isfinite(perMetre) || perMetre <= 0 || perMetre >= double(INT_MAX))
        return 0;
    return int(std::lround(perMetre));
}

QImage taggedView(const QImage &image, double dotsPerInch)
{
    // Density and colour space are set on a view of the pixels, not on `image` itself:
    // changing the metadata of a shared QImage would deep-copy every pixel first, and so would
    // changing that of a view made over const pixels. The view is only ever read.
    QImage view(const_cast<uchar *>(image.constBits()), image.width(), image.height(), image.bytesPerLine(),
                image.format());
    if (image.colorCount() > 0)
        view.setColorTable(image.colorTable());
    const int perMetre = dotsPerMetre(dotsPerInch);
    if (perMetre > 0) {
        view.setDotsPerMeterX(perMetre);
        view.setDotsPerMeterY(perMetre);
    }
    view.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return view;
}

QByteArray encode(QImage image, const char *format, int quality, double dotsPerInch)
{
    return encode(std::move(image), format, quality, dotsPerInch, {});
}

QByteArray encode(QImage image, const char *format, int quality, double dotsPerInch,
                  const std::function<bool()> &cancelled)
{
    return withMemoryGuard([&] {
        const QImage view = taggedView(image, dotsPerInch);
        if (qstrcmp(format, "png") == 0)
            return PngEncoder(view).data(cancelled);

        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        writer.setQuality(quality);
        if (!writer.write(view))
            throw ExportError(ExportError::encodeFailed);
        buffer.close();
        return bytes;
    });
}

} // namespace ImageExporterDetail

ExportRaster ImageExporter::resized(const ExportRaster &raster, int width, int height)
{
    if (width == raster.image.width() && height == raster.image.height())
        return raster;
    if (!withinSurfaceLimits(width, height))
        throw ExportError(ExportError::tooLarge);
    return withMemoryGuard([&] {
        QImage scaled = raster.image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (scaled.isNull())
            throw ExportError(ExportError::renderFailed);
        ExportRaster result;
        result.image = std::move(scaled);
        result.resolution = raster.resolution;
        return result;
    });
}

QImage ImageExporter::flattened(const ExportRaster &raster, const QColor &colour)
{
    return withMemoryGuard([&] { return composedOver(raster.image, colour); });
}

QByteArray ImageExporter::pngData(const ExportRaster &raster)
{
    return ImageExporterDetail::encode(raster.image, "png", -1, raster.resolution);
}

QByteArray ImageExporter::pngData(const ExportRaster &raster, const std::function<bool()> &cancelled)
{
    return ImageExporterDetail::encode(raster.image, "png", -1, raster.resolution, cancelled);
}

QByteArray ImageExporter::pngData(const ProjectSnapshot &snapshot)
{
    return pngData(render(snapshot));
}

EncodedJPEG ImageExporter::jpeg(const ExportRaster &raster, const JPEGOptions &options,
                                const std::function<bool()> &cancelled)
{
    checkCancelled(cancelled);
    return withMemoryGuard([&] {
        const QColor matte = QColor::fromRgbF(float(options.matte.red), float(options.matte.green),
                                              float(options.matte.blue), 1.0f);
        QImage composed = composedOver(raster.image, matte);
        checkCancelled(cancelled);

        EncodedJPEG result;
        result.bytes = ImageExporterDetail::encode(std::move(composed), "jpeg",
                                                   jpegQuality(options.quality), raster.resolution);
        checkCancelled(cancelled);

        ImageImporter::liftAllocationLimit();
        QBuffer buffer(&result.bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        QSize size = reader.size();
        if (std::max(size.width(), size.height()) > kLargestPreviewSide) {
            const QSize fitted = size.scaled(kLargestPreviewSide, kLargestPreviewSide, Qt::KeepAspectRatio);
            size = QSize(std::max(1, fitted.width()), std::max(1, fitted.height()));
            reader.setScaledSize(size);
        }
        // Our own bytes of a known size, decoded into a raster made for them.
        result.image = RasterMemory::allocate(size.width(), size.height(), reader.imageFormat());
        if (result.image.isNull() || !reader.read(&result.image) || result.image.isNull())
            throw ExportError(ExportError::encodeFailed);
        return result;
    });
}

void ImageExporter::write(const QByteArray &bytes, const QString &path)
{
    ExportFile file(path);
    file.append(bytes.constData(), bytes.size());
    file.commit();
}

void ImageExporter::exportPNG(const ProjectSnapshot &snapshot, const QString &path)
{
    exportPNG(render(snapshot), path, {});
}

void ImageExporter::exportPNG(const ExportRaster &raster, const QString &path, const std::function<bool()> &cancelled)
{
    ExportFile file(path);
    // The file is written band by band as the encoder hands them over, so the whole file is
    // never held in memory; an unfinished save file leaves the target untouched.
    ImageExporterDetail::withMemoryGuard([&] {
        const QImage view = ImageExporterDetail::taggedView(raster.image, raster.resolution);
        PngEncoder(view).write([&](const char *bytes, qint64 count) { file.append(bytes, count); }, cancelled);
    });
    file.commit();
}
