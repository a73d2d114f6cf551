#include "io/ImageExporter.h"

#include "raster/Logging.h"
#include "raster/DocumentLimits.h"
#include "raster/CancellationError.h"
#include "io/ExportError.h"
#include "io/ImageExporter+Encode.h"
#include "io/JpegDecoder.h"
#include "io/JpegEncoder.h"
#include "io/PngEncoder.h"
#include "raster/RasterMemory.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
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

// The bytes of a JPEG file handed from its encoder to the preview's decoder as they are made, so
// that the decode runs beside the encode. Thread-safe.
class BytePipe
{
public:
    void push(const char *data, qint64 size)
    {
        QByteArray piece(data, qsizetype(size));
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_pieces.push_back(std::move(piece));
        m_ready.notify_one();
    }
    // No more bytes come: the file is whole, or its encoding failed.
    void close()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_ready.notify_one();
    }
    // The next piece, waiting for it; empty once the pipe is closed and drained.
    QByteArray next()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_pieces.empty() || m_closed; });
        if (m_pieces.empty())
            return QByteArray();
        QByteArray piece = std::move(m_pieces.front());
        m_pieces.pop_front();
        return piece;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<QByteArray> m_pieces;
    bool m_closed = false;
};

// libjpeg's source reading the pipe: when the pipe ends before the image does, libjpeg is told
// the image ended (the usual end marker) and the decode is refused once it returns.
struct PipeSource : jpeg_source_mgr
{
    BytePipe *pipe = nullptr;
    QByteArray current;
    bool endedEarly = false;
};

const JOCTET pipeEnd[2] = {0xFF, JPEG_EOI};

void pipeInit(j_decompress_ptr) {}
void pipeTerm(j_decompress_ptr) {}

boolean pipeFill(j_decompress_ptr info)
{
    auto *source = static_cast<PipeSource *>(info->src);
    source->current = source->pipe->next();
    if (source->current.isEmpty()) {
        source->endedEarly = true;
        source->next_input_byte = pipeEnd;
        source->bytes_in_buffer = sizeof(pipeEnd);
        return TRUE;
    }
    source->next_input_byte = reinterpret_cast<const JOCTET *>(source->current.constData());
    source->bytes_in_buffer = size_t(source->current.size());
    return TRUE;
}

// The JPEG file read from the pipe and decoded again for the Export As sheet's preview, as RGB32
// with no side over kLargestPreviewSide and each side at least `scale` of the file's: libjpeg
// reduces the file by its DCT scaling to the smallest n / 8 of each side at or above that, and a
// result still over the largest side is then scaled smoothly to fit it exactly. Reads the pipe to
// its end on every path, so the encoder never waits for it.
QImage previewOf(BytePipe &pipe, double scale)
{
    const auto drain = qScopeGuard([&pipe] {
        while (!pipe.next().isEmpty()) {
        }
    });
    JpegDecoder decoder(nullptr, 0);
    PipeSource source;
    source.pipe = &pipe;
    source.init_source = pipeInit;
    source.fill_input_buffer = pipeFill;
    source.skip_input_data = jpegSkipInput;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = pipeTerm;
    source.next_input_byte = nullptr; // nothing read yet: the first read fills
    source.bytes_in_buffer = 0;
    jpeg_decompress_struct &info = decoder.info;
    info.src = &source;
    if (!decoder.guarded([&] { jpeg_read_header(&info, TRUE); }) || source.endedEarly)
        throw ExportError(ExportError::encodeFailed);
    const QSize size(int(info.image_width), int(info.image_height));
    QSize largest = size;
    if (std::max(size.width(), size.height()) > kLargestPreviewSide) {
        const QSize fitted = size.scaled(kLargestPreviewSide, kLargestPreviewSide, Qt::KeepAspectRatio);
        largest = QSize(std::max(1, fitted.width()), std::max(1, fitted.height()));
    }
    // NaN or more than 1 asks for every pixel.
    const double part = scale > 0 && scale < 1 ? scale : 1.0;
    const auto least = [part](int side, int most) {
        return std::clamp(int(std::ceil(side * part - 1e-9)), 1, most);
    };
    const QSize wanted(least(size.width(), largest.width()), least(size.height(), largest.height()));
    if (wanted != size) {
        // n / 8 of each side, n the least that keeps both sides at least the wanted ones.
        const auto eighths = [](int piece, int whole) { return int((qint64(piece) * 8 + whole - 1) / whole); };
        info.scale_num = unsigned(std::clamp(std::max(eighths(wanted.width(), size.width()),
                                                      eighths(wanted.height(), size.height())),
                                             1, 8));
        info.scale_denom = 8;
    }
    info.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB; // RGB32
    if (!decoder.guarded([&] { jpeg_start_decompress(&info); }) || source.endedEarly)
        throw ExportError(ExportError::encodeFailed);
    QImage image = RasterMemory::allocate(int(info.output_width), int(info.output_height), QImage::Format_RGB32);
    if (image.isNull())
        throw ExportError(ExportError::renderFailed);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[16];
        const int count = std::min<int>(16, int(info.output_height - info.output_scanline));
        for (int i = 0; i < count; ++i)
            rows[i] = image.scanLine(int(info.output_scanline) + i);
        if (!decoder.guarded([&] { jpeg_read_scanlines(&info, rows, JDIMENSION(count)); }) || source.endedEarly)
            throw ExportError(ExportError::encodeFailed);
    }
    decoder.guarded([&] { jpeg_finish_decompress(&info); });
    if (image.width() > largest.width() || image.height() > largest.height()) {
        image = image.scaled(largest, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (image.isNull())
            throw ExportError(ExportError::renderFailed);
    }
    return image;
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

        if (qstrcmp(format, "jpeg") == 0)
            return JpegEncoder::encode(view, quality, qRgb(255, 255, 255), view.dotsPerMeterX());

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
                                const std::function<bool()> &cancelled, double previewScale)
{
    checkCancelled(cancelled);
    return withMemoryGuard([&] {
        if (raster.image.isNull())
            throw ExportError(ExportError::renderFailed); // nothing to compose
        const QRgb matte = QColor::fromRgbF(float(options.matte.red), float(options.matte.green),
                                            float(options.matte.blue), 1.0f)
                               .rgb();
        // The preview is decoded on the pool from the bytes as the encoder makes them. The job
        // catches everything; the pipe is closed and the job waited for on every path.
        BytePipe pipe;
        QFuture<std::pair<QImage, std::exception_ptr>> decoding = QtConcurrent::run([&pipe, previewScale] {
            try {
                return std::make_pair(previewOf(pipe, previewScale), std::exception_ptr());
            } catch (...) {
                return std::make_pair(QImage(), std::current_exception());
            }
        });
        const auto settle = qScopeGuard([&] {
            pipe.close();
            decoding.waitForFinished();
        });
        // Composing and encoding go together, a chunk of rows at a time; the cancel check between
        // the stages comes once every row is composed.
        const int chunks = (raster.image.height() + JpegEncoder::chunkRows - 1) / JpegEncoder::chunkRows;
        int composed = 0;
        EncodedJPEG result;
        result.bytes = JpegEncoder::encode(
            raster.image, jpegQuality(options.quality), matte, ImageExporterDetail::dotsPerMetre(raster.resolution),
            [&] {
                if (++composed == chunks)
                    checkCancelled(cancelled);
            },
            [&](const char *data, qint64 size) { pipe.push(data, size); });
        pipe.close();
        checkCancelled(cancelled);
        auto [image, failure] = decoding.result();
        if (failure)
            std::rethrow_exception(failure);
        result.image = std::move(image);
        return result;
    });
}

QImage ImageExporter::jpegPreview(const QByteArray &bytes, double previewScale)
{
    return withMemoryGuard([&] {
        BytePipe pipe;
        pipe.push(bytes.constData(), bytes.size());
        pipe.close();
        return previewOf(pipe, previewScale);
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
