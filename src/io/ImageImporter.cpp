#include "io/ImageImporter.h"

#include "raster/Logging.h"
#include "raster/DocumentLimits.h"
#include "io/FileStamp.h"
#include "io/PSDReader.h"
#include "io/RegularFile.h"
#include "raster/RasterMemory.h"
#include "raster/ParallelBands.h"
#include "raster/RasterThumbnail.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <numeric>
#include <vector>

namespace {

// The four formats read through Qt's readers; everything else Qt recognises is refused.
bool isAcceptedReaderFormat(const QByteArray &format)
{
    return format == "jpeg" || format == "png" || format == "tiff" || format == "webp";
}

// The layout a colour conversion reads: RGBA with straight alpha, or RGBX without alpha, of 8 bits
// a channel or, for a source of more than 32 bits a pixel, 16. tableAlpha says that the colour
// table of an indexed source holds alpha, which its pixel format does not tell.
QImage::Format colourWorkFormat(QImage::Format format, bool tableAlpha)
{
    const QPixelFormat pixel = QImage::toPixelFormat(format);
    const bool alpha = tableAlpha || pixel.alphaUsage() == QPixelFormat::UsesAlpha;
    if (pixel.bitsPerPixel() > 32)
        return alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
    return alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888;
}

// Whether the first bytes of a file read as text: printable ASCII, white space and well-formed
// UTF-8 beyond ASCII (a character cut by the end of the head counts), and no control bytes. An
// empty file is not text, nor are bytes beyond ASCII that are no UTF-8 (a file overwritten with
// 0xA5, a damaged picture).
bool looksLikeText(const QByteArray &head)
{
    if (head.isEmpty())
        return false;
    const auto *bytes = reinterpret_cast<const uchar *>(head.constData());
    const qsizetype size = head.size();
    for (qsizetype at = 0; at < size;) {
        const uchar byte = bytes[at];
        if (byte < 0x80) {
            if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f') || byte == 0x7F)
                return false;
            ++at;
            continue;
        }
        // A lead byte of two, three or four bytes (no overlong two-byte forms, nothing past U+10FFFF).
        const int length = byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3 : byte >= 0xF0 && byte <= 0xF4 ? 4 : 0;
        if (length == 0)
            return false;
        for (int i = 1; i < length; ++i) {
            if (at + i >= size)
                return true; // cut by the end of the head
            if ((bytes[at + i] & 0xC0) != 0x80)
                return false;
        }
        at += length;
    }
    return true;
}

} // namespace

void ImageImporter::liftAllocationLimit()
{
    static std::once_flag lifted;
    std::call_once(lifted, [] { QImageReader::setAllocationLimit(0); });
}

ImportedImage ImageImporter::decode(const QString &path, qint64 pixelBudget, bool photoshopComposite)
{
    liftAllocationLimit();
    if (photoshopComposite && PSDReader::matches(path)) {
        ImportedImage imported = finish(PSDReader::merged(path, pixelBudget), path, QImageIOHandler::TransformationNone);
        logImported(path, imported.size());
        return imported;
    }

    QFile file;
    openRegular(file, path);
    // Whatever reads the file, it must not have changed by the end: a TIFF or WebP rewritten in
    // place while read would otherwise import as the top of one picture over the rest of another.
    const StableRead stable(file);
    ImportedImage imported = stable.run(path, [&] {
        const QByteArray head = file.peek(64);
        if (isHEIC(head))
            return decodeHEIC(file, path, pixelBudget);
        if (head.size() >= 8 && head.mid(4, 4) == QByteArrayLiteral("ftyp"))
            refuse(ImageImportError::Kind::Unsupported, path, QStringLiteral("ISO media that is not HEIC"));

        QImageReader reader(&file);
        reader.setAutoTransform(false); // the orientation is applied once, by finish
        const QByteArray format = reader.format();
        if (format.isEmpty())
            refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("no image format is recognised"),
                   looksLikeText(head) ? ImageImportError::Reason::text : ImageImportError::Reason::notAnImage);
        if (!isAcceptedReaderFormat(format))
            refuse(ImageImportError::Kind::Unsupported, path, QString::fromLatin1(format));

        if (format == "jpeg")
            return decodeJPEG(file, path, pixelBudget);
        return decodeWithReader(reader, path, pixelBudget);
    });
    logImported(path, imported.size()); // only once the file proved unchanged
    return imported;
}

void ImageImporter::openRegular(QFile &file, const QString &path)
{
    switch (RegularFile::open(file, path)) {
    case RegularFile::Outcome::opened:
        return;
    case RegularFile::Outcome::notRegular:
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("it is not a regular file"), ImageImportError::Reason::notRegular);
    case RegularFile::Outcome::missing:
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("no such file"), ImageImportError::Reason::missing);
    case RegularFile::Outcome::failed:
        break;
    }
    refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("it cannot be opened"), ImageImportError::Reason::cannotOpen);
}

bool ImageImporter::isSVG(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0
        || suffix.compare(QLatin1String("svgz"), Qt::CaseInsensitive) == 0;
}

int ImageImporter::jpegScanCount(const uchar *data, qint64 size, int limit)
{
    // Marker segments: FF, a marker byte, a big-endian length that counts itself. After a
    // start-of-scan segment come entropy-coded bytes, in which FF is followed by 00 (a stuffed
    // byte) or a restart marker D0 to D7; any other marker ends the scan.
    int scans = 0;
    qint64 at = 2; // past the start-of-image marker
    while (at + 1 < size) {
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        const uchar marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) // end of image
            break;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (at + 3 >= size)
            break;
        const qint64 length = (qint64(data[at + 2]) << 8) | data[at + 3];
        if (length < 2)
            break;
        at += 2 + length;
        if (marker != 0xDA)
            continue;
        if (++scans > limit)
            break;
        while (at + 1 < size) {
            const void *next = std::memchr(data + at, 0xFF, size_t(size - at - 1));
            if (!next) {
                at = size;
                break;
            }
            at = static_cast<const uchar *>(next) - data;
            const uchar following = data[at + 1];
            if (following != 0x00 && following != 0xFF && !(following >= 0xD0 && following <= 0xD7))
                break;
            at += following == 0xFF ? 1 : 2;
        }
    }
    return scans;
}

void ImageImporter::refuse(ImageImportError::Kind kind, const QString &path, const QString &detail,
                           ImageImportError::Reason reason)
{
    qCWarning(lcIO).noquote() << "cannot import" << QString(path + u':') << detail;
    throw ImageImportError(kind, reason);
}

void ImageImporter::checkSize(const QSize &size, qint64 pixelBudget, const QString &path)
{
    const qint64 width = size.width();
    const qint64 height = size.height();
    if (width <= 0 || height <= 0)
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("it states no size"), ImageImportError::Reason::corrupt);
    if (width > DocumentLimits::maxSide || height > DocumentLimits::maxSide || width * height > pixelBudget)
        refuse(ImageImportError::Kind::OverBudget, path, QStringLiteral("%1 x %2 pixels").arg(width).arg(height));
}

ImportedImage ImageImporter::finish(QImage image, const QString &path, QImageIOHandler::Transformations transformations)
{
    // A raster without a colour space is taken as sRGB. (Qt's convertedToColorSpace returns a null
    // image for one, which must not read as running out of memory.)
    const QColorSpace space = image.colorSpace();
    const bool ready = image.format() == QImage::Format_RGBA8888_Premultiplied
        && (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        && transformations == QImageIOHandler::TransformationNone;
    if (!ready)
        image = importRaster(image, space, transformations); // the decoded raster is released here
    if (image.isNull())
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("out of memory"), ImageImportError::Reason::outOfMemory);
    image.setColorSpace(QColorSpace::SRgb);

    QImage thumbnail = thumbnailOf(image);
    if (thumbnail.isNull())
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("out of memory"), ImageImportError::Reason::outOfMemory);

    return ImportedImage(std::move(image), std::move(thumbnail), sourceName(path));
}

ImageImporter::Placement ImageImporter::placementFor(QSize size, QImage::Format format, const QColorSpace &space,
                                                     QImageIOHandler::Transformations transformations, bool tableAlpha)
{
    const bool rotate = transformations.testFlag(QImageIOHandler::TransformationRotate90);
    QImage target = RasterMemory::allocate(rotate ? size.height() : size.width(), rotate ? size.width() : size.height(),
                                           QImage::Format_RGBA8888_Premultiplied);
    return placementInto(std::move(target), size, format, space, transformations, tableAlpha);
}

ImageImporter::Placement ImageImporter::placementInto(QImage target, QSize size, QImage::Format format,
                                                      const QColorSpace &space,
                                                      QImageIOHandler::Transformations transformations, bool tableAlpha)
{
    Placement placement;
    placement.width = size.width();
    placement.height = size.height();
    placement.transformations = transformations;
    placement.workFormat = colourWorkFormat(format, tableAlpha);
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        const bool wide = QImage::toPixelFormat(placement.workFormat).bitsPerPixel() > 32;
        const bool grey = format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16;
        placement.conversion = ProfileConversion::toSRGB(
            space.iccProfile(), wide ? ProfileConversion::Depth::sixteen : ProfileConversion::Depth::eight, grey);
    }
    placement.target = std::move(target);
    if (!placement.target.isNull())
        placement.target.setColorSpace(QColorSpace::SRgb);
    return placement;
}

bool ImageImporter::placeBand(const Placement &placement, const QImage &band, int top)
{
    const int width = placement.width;
    const int height = placement.height;
    const int rows = band.height();
    const QImageIOHandler::Transformations transformations = placement.transformations;
    const bool rotate = transformations.testFlag(QImageIOHandler::TransformationRotate90);
    const bool mirror = transformations.testFlag(QImageIOHandler::TransformationMirror);
    const bool flip = transformations.testFlag(QImageIOHandler::TransformationFlip);
    // The target's memory is written in place; its one owner is the placement.
    uchar *const targetBits = const_cast<uchar *>(placement.target.constBits());
    const qsizetype targetStride = placement.target.bytesPerLine();

    QImage pixels;
    if (placement.conversion) {
        const QImage work = band.convertToFormat(placement.workFormat); // the band itself when it has that format
        pixels = QImage(width, rows, QImage::Format_RGBA8888_Premultiplied);
        if (work.isNull() || pixels.isNull())
            return false;
        const bool alpha = QImage::toPixelFormat(placement.workFormat).alphaUsage() == QPixelFormat::UsesAlpha;
        placement.conversion->convertRows(work.constBits(), work.bytesPerLine(), pixels.bits(), pixels.bytesPerLine(),
                                          width, rows,
                                          alpha ? ProfileConversion::Alpha::straight : ProfileConversion::Alpha::unused);
    } else {
        pixels = band.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    }
    if (pixels.isNull() || pixels.format() != QImage::Format_RGBA8888_Premultiplied)
        return false;

    // Mirror (x -> width-1-x) and flip (y -> height-1-y) first, then turn 90 degrees clockwise:
    // (x, y) -> (height-1-y, x).
    if (!rotate) {
        for (int i = 0; i < rows; ++i) {
            const int y = top + i;
            const auto *in = reinterpret_cast<const quint32 *>(pixels.constScanLine(i));
            auto *out = reinterpret_cast<quint32 *>(targetBits + qsizetype(flip ? height - 1 - y : y) * targetStride);
            if (mirror) {
                for (int x = 0; x < width; ++x)
                    out[width - 1 - x] = in[x];
            } else {
                std::memcpy(out, in, size_t(width) * 4);
            }
        }
        return true;
    }
    const qsizetype inStride = pixels.bytesPerLine();
    const uchar *const in = pixels.constBits();
    for (int x = 0; x < width; ++x) {
        auto *out = reinterpret_cast<quint32 *>(targetBits + qsizetype(mirror ? width - 1 - x : x) * targetStride);
        for (int i = 0; i < rows; ++i) {
            const int y = top + i;
            const int column = height - 1 - (flip ? height - 1 - y : y);
            out[column] = reinterpret_cast<const quint32 *>(in + i * inStride)[x];
        }
    }
    return true;
}

QImage ImageImporter::importRaster(const QImage &source, const QColorSpace &space,
                                   QImageIOHandler::Transformations transformations)
{
    if (source.isNull())
        return {};
    const int width = source.width();
    const int height = source.height();
    // A palette image (a PNG with transparency entries) carries its alpha in the colour table.
    const bool tableAlpha = !source.colorTable().isEmpty() && source.hasAlphaChannel();
    const Placement placement = placementFor(source.size(), source.format(), space, transformations, tableAlpha);
    if (placement.target.isNull())
        return {};

    const QList<QRgb> colourTable = source.colorTable();
    const uchar *const sourceBits = source.constBits();
    const qsizetype sourceStride = source.bytesPerLine();
    const qsizetype compactStride = (qsizetype(width) * source.depth() + 31) / 32 * 4; // QImage's own rows

    // Chunks of about 1 MiB of converted pixels: Qt converts each chunk with its own (vectorised)
    // converters into a small buffer that stays in cache while it is copied into place, mirrored
    // or turned as the orientation asks. The source is only read.
    std::atomic<bool> failed = false;

    parallelChunks(height, qint64(width) * 4, [&](int top, int rows) {
        if (failed.load(std::memory_order_relaxed))
            return;
        QImage view;
        if (sourceStride == compactStride) {
            view = QImage(sourceBits + top * sourceStride, width, rows, sourceStride, source.format());
        } else {
            // Some of Qt's converters copy whole source rows, padding included, into rows without
            // it; a padded source (libheif's planes) is therefore compacted band by band first.
            view = QImage(width, rows, source.format());
            if (view.isNull()) {
                failed = true;
                return;
            }
            for (int i = 0; i < rows; ++i)
                std::memcpy(view.scanLine(i), sourceBits + (top + i) * sourceStride, size_t(compactStride));
        }
        if (!colourTable.isEmpty())
            view.setColorTable(colourTable);
        if (!placeBand(placement, view, top))
            failed = true;
    });

    if (failed)
        return {};
    return placement.target;
}

QImage ImageImporter::thumbnailOf(const QImage &image)
{
    return RasterThumbnail::of(image);
}

QString ImageImporter::sourceName(const QString &path)
{
    const QFileInfo info(path);
    const QString base = info.completeBaseName();
    return base.isEmpty() ? info.fileName() : base;
}

void ImageImporter::logImported(const QString &path, const QSize &size)
{
    qCInfo(lcIO).noquote() << "imported" << path << size.width() << "x" << size.height();
}
