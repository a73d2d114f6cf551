#include "io/ImageImporter.h"
#include "io/JpegDecoder.h"
#include "io/MappedFile.h"
#include "io/ProfileConversion.h"
#include "io/RegularFile.h"

#include "raster/DocumentLimits.h"
#include "raster/ParallelBands.h"
#include "raster/PoolCourtesy.h"
#include "raster/RasterMemory.h"

#include <QColorSpace>
#include <QFile>
#include <QFuture>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QTransform>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

// JPEG files are decoded by libjpeg (libjpeg-turbo), the library Qt's reader drives, with the
// settings Qt's reader uses (accurate integer DCT, smooth chroma upsampling) and the file's ICC
// profile and EXIF orientation read as Qt's reader reads them. Qt's reader writes the rows into
// a raster of its own, which the importer then converts and orients in a second full-size pass;
// here libjpeg writes the rows straight into the final premultiplied RGBA raster (an opaque
// pixel is already premultiplied), where the pool converts them from the file's colour profile
// while the decoder goes on; only quarter turns and CMYK go through a small band buffer, placed
// on the pool the same way.

namespace {

// --- what the file says about itself ------------------------------------------------------------

// The EXIF orientation (1 to 8) of the APP1 data, 0 when it names none, -1 when the data cannot
// be read: the same walk as Qt's reader, which follows at most ten image directories, never
// backwards, and takes the first orientation entry that is one SHORT of value 1 to 8.
int exifOrientation(const QByteArray &exif)
{
    const auto *data = reinterpret_cast<const uchar *>(exif.constData());
    const qint64 size = exif.size();
    constexpr qint64 headerStart = 6;
    if (size < headerStart || std::memcmp(data, "Exif\0\0", 6) != 0)
        return -1;

    qint64 at = headerStart;
    bool ok = true;
    bool littleEndian = false;
    const auto read16 = [&]() -> quint32 {
        if (at + 2 > size) {
            ok = false;
            at = size;
            return 0;
        }
        const quint32 value = littleEndian ? data[at] | (data[at + 1] << 8) : (data[at] << 8) | data[at + 1];
        at += 2;
        return value;
    };
    const auto read32 = [&]() -> quint32 {
        const quint32 first = read16();
        const quint32 second = read16();
        return littleEndian ? first | (second << 16) : (first << 16) | second;
    };

    const quint32 order = read16();
    if (order == 0x4949)
        littleEndian = true;
    else if (order != 0x4d4d)
        return -1;
    if (read16() != 0x2a)
        return -1;
    quint32 offset = read32();

    constexpr int maxDirectories = 10;
    for (int n = 0; n < maxDirectories; ++n) {
        const qint64 skip = qint64(offset) - (at - headerStart);
        if (skip < 0 || qint64(offset) + headerStart >= size)
            return -1;
        at = qint64(offset) + headerStart;
        quint32 entries = read16();
        for (; entries > 0 && ok; --entries) {
            const quint32 tag = read16();
            const quint32 type = read16();
            const quint32 components = read32();
            const quint32 value = read16();
            read16();
            if (!ok)
                break;
            if (tag == 0x0112) {
                if (components != 1 || type != 3 || value < 1 || value > 8)
                    return -1;
                return int(value);
            }
        }
        offset = read32();
        if (!ok)
            return -1;
        if (offset == 0)
            return 0;
    }
    return -1;
}

QImageIOHandler::Transformations orientationTransformations(int orientation)
{
    switch (orientation) {
    case 2:
        return QImageIOHandler::TransformationMirror;
    case 3:
        return QImageIOHandler::TransformationRotate180;
    case 4:
        return QImageIOHandler::TransformationFlip;
    case 5:
        return QImageIOHandler::TransformationFlipAndRotate90;
    case 6:
        return QImageIOHandler::TransformationRotate90;
    case 7:
        return QImageIOHandler::TransformationMirrorAndRotate90;
    case 8:
        return QImageIOHandler::TransformationRotate270;
    default:
        return QImageIOHandler::TransformationNone;
    }
}

// What the header and the saved markers say: the orientation from every APP1 segment taken
// together, and the ICC profile from the APP2 segments that carry one, in file order.
struct JpegHeader
{
    QImageIOHandler::Transformations transformations = QImageIOHandler::TransformationNone;
    QByteArray iccProfile;
};

JpegHeader headerOf(const jpeg_decompress_struct &info)
{
    JpegHeader header;
    QByteArray exif;
    constexpr unsigned iccPrefix = 14; // "ICC_PROFILE\0", sequence number, count
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        const auto *data = reinterpret_cast<const char *>(marker->data);
        if (marker->marker == JPEG_APP0 + 1) {
            exif.append(data, qsizetype(marker->data_length));
        } else if (marker->marker == JPEG_APP0 + 2 && marker->data_length > 128 + 4 + iccPrefix
                   && std::memcmp(data, "ICC_PROFILE\0", 12) == 0) {
            header.iccProfile.append(data + iccPrefix, qsizetype(marker->data_length - iccPrefix));
        }
    }
    if (!exif.isEmpty())
        header.transformations = orientationTransformations(exifOrientation(exif));
    return header;
}

// Adobe CMYK as libjpeg gives it (inverted, so 255 is no ink) to RGB32, as Qt's reader turns it.
void cmykRowToRGB32(uchar *row, int width)
{
    for (int x = 0; x < width; ++x) {
        uchar *pixel = row + 4 * x;
        const int k = pixel[3];
        const QRgb rgb = qRgb(k * pixel[0] / 255, k * pixel[1] / 255, k * pixel[2] / 255);
        std::memcpy(pixel, &rgb, 4);
    }
}

void reverseRow(uchar *row, int width)
{
    auto *pixels = reinterpret_cast<quint32 *>(row);
    std::reverse(pixels, pixels + width);
}

} // namespace

ImportedImage ImageImporter::decodeJPEG(QFile &file, const QString &path, qint64 pixelBudget)
{
    // Read from a guarded mapping: a file cut short or rewritten meanwhile is refused as
    // unreadable, never the end of the program.
    const MappedFile mapped(file);
    if (!mapped.data())
        return decodeJPEGData(file, path, pixelBudget, nullptr, 0);
    return mapped.readIntact(path, [&](const QByteArray &) {
        return decodeJPEGData(file, path, pixelBudget, mapped.data(), mapped.size());
    });
}

ImportedImage ImageImporter::decodeJPEGData(QFile &file, const QString &path, qint64 pixelBudget,
                                            const uchar *mappedData, qint64 mappedSize)
{
    // The whole file, once known: a decode that fails on a file whose scans were not counted
    // first is told apart from one with too many scans by counting them then.
    const uchar *data = nullptr;
    qint64 fileSize = 0;
    bool scansCounted = false;
    const auto unreadable = [&] {
        if (data && !scansCounted && jpegScanCount(data, fileSize, maxJPEGScans) > maxJPEGScans)
            refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("more than %1 scans").arg(maxJPEGScans));
        // The reader's own words for a decode that failed.
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("Unable to read image data"),
               ImageImportError::Reason::corrupt);
    };

    // The whole file, mapped (read when it cannot be mapped).
    fileSize = mappedData ? mappedSize : file.size();
    QByteArray readBytes;
    data = mappedData;
    if (!data) {
        file.seek(0);
        readBytes = file.readAll();
        if (readBytes.size() != fileSize)
            refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("it cannot be read"),
                   ImageImportError::Reason::cannotOpen);
        data = reinterpret_cast<const uchar *>(readBytes.constData());
    }

    JpegDecoder decoder(data, fileSize);
    jpeg_decompress_struct &info = decoder.info;
    const bool headerRead = decoder.guarded([&] {
        jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF); // EXIF
        jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF); // ICC profile
        jpeg_read_header(&info, TRUE);
        jpeg_calc_output_dimensions(&info);
    });
    if (!headerRead)
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("it states no size"),
               // a header cut short is a file that ends early, not one with damaged data
               fileSize >= 2 && data[fileSize - 2] == 0xFF && data[fileSize - 1] == 0xD9
                   ? ImageImportError::Reason::corrupt
                   : ImageImportError::Reason::endsEarly);
    const int width = int(info.output_width);
    const int height = int(info.output_height);
    checkSize(QSize(width, height), pixelBudget, path);

    // A progressive JPEG is decoded once per scan; thousands of scans cost minutes. A file whose
    // first scan holds every component in one sequential pass has no other scan (libjpeg stops
    // at a second one, and only then are its scans counted, for the message), so only files with
    // several scans are counted before the decode.
    scansCounted = jpeg_has_multiple_scans(&info);
    if (scansCounted && jpegScanCount(data, fileSize, maxJPEGScans) > maxJPEGScans)
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("more than %1 scans").arg(maxJPEGScans));

    const JpegHeader header = headerOf(info);
    const QColorSpace space = header.iccProfile.isEmpty() ? QColorSpace() : QColorSpace::fromIccProfile(header.iccProfile);
    const QImageIOHandler::Transformations transformations = header.transformations;
    const bool rotate = transformations.testFlag(QImageIOHandler::TransformationRotate90);
    const bool mirror = transformations.testFlag(QImageIOHandler::TransformationMirror);
    const bool flip = transformations.testFlag(QImageIOHandler::TransformationFlip);

    // The rows libjpeg writes: opaque RGBA (grey expanded to colour), which is already the
    // premultiplied import format and the layout the colour conversion reads; or RGB32 made from
    // CMYK as Qt's reader makes it.
    const int components = info.num_components;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    if (!(components == 1 || components == 3 || (components == 4 && cmyk)))
        unreadable();
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    // Rows that need no turn go straight into their place, with no copy; those with a colour
    // profile are converted there, in bands on the pool while the decoder goes on. Where other
    // threads can help, the pool faults the fresh raster's pages in ahead of the decoder (below),
    // so that the kernel's zeroing of them happens beside it, not in its way.
    const bool direct = !cmyk && !rotate;

    // The rows' format as the colour conversion takes them: expanded to RGBA, but grey at heart.
    const QImage::Format decodedFormat = cmyk ? QImage::Format_RGB32
        : components == 1                     ? QImage::Format_Grayscale8
                                              : QImage::Format_RGBX8888;
    const Placement placement = placementFor(QSize(width, height), decodedFormat, space, transformations);
    if (placement.target.isNull())
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("out of memory"), ImageImportError::Reason::outOfMemory);
    const QImage::Format bandFormat = cmyk ? QImage::Format_RGB32
        : placement.conversion             ? QImage::Format_RGBX8888
                                           : QImage::Format_RGBA8888_Premultiplied;
    if (!decoder.guarded([&] { jpeg_start_decompress(&info); }))
        unreadable();
    if (decoder.source.endedEarly)
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("its data ends early"),
                   ImageImportError::Reason::endsEarly);

    // The one writer of the target's memory until it is returned.
    uchar *const targetBits = const_cast<uchar *>(placement.target.constBits());
    const qsizetype targetStride = placement.target.bytesPerLine();

    if (direct) {
        std::vector<QFuture<void>> prefaults;
        std::vector<QFuture<void>> conversions;
        const PoolCourtesy courtesy; // the decode job is a pool thread itself
        // Every helper is finished before the raster goes, also when the decode is refused.
        const auto settleHelpers = qScopeGuard([&] {
            for (std::vector<QFuture<void>> *futures : {&prefaults, &conversions}) {
                for (QFuture<void> &future : *futures)
                    future.waitForFinished();
            }
        });
        if (QThreadPool::globalInstance()->maxThreadCount() > 1) {
            // In parts from the end the decoder starts at, so that it rarely meets an unfaulted page.
            const qint64 total = qint64(targetStride) * height;
            const int parts = std::clamp(QThread::idealThreadCount() - 1, 1, 4);
            const qint64 part = (total / parts + 4095) & ~qint64(4095);
            for (int i = 0; i < parts && qint64(i) * part < total; ++i) {
                const qint64 from = flip ? std::max<qint64>(0, total - qint64(i + 1) * part) : qint64(i) * part;
                const qint64 to = flip ? total - qint64(i) * part : std::min(total, qint64(i + 1) * part);
                prefaults.push_back(QtConcurrent::run([targetBits, from, to] {
                    RasterMemory::prefault(targetBits + from, to - from);
                }));
            }
        }
        // Decoded rows first .. end - 1 converted to sRGB in their place on the pool: bands of
        // about 1 MiB, each in the rows it was decoded into (upside down under a flip).
        const int bandRows = std::max(1, int(chunkBytes / (qint64(width) * 4)));
        int unconverted = 0;
        const auto convertDecoded = [&](int end) {
            const int top = flip ? height - end : unconverted;
            const int count = end - unconverted;
            unconverted = end;
            uchar *const bandBits = targetBits + qsizetype(top) * targetStride;
            conversions.push_back(QtConcurrent::run([&placement, bandBits, targetStride, width, count] {
                placement.conversion->convertRows(bandBits, targetStride, bandBits, targetStride, width, count,
                                                  ProfileConversion::Alpha::unused);
            }));
        };
        // Each row straight into its place: the last row first when the file asks for a flip,
        // reversed in place while still in cache when it asks for a mirror.
        constexpr int rowsPerCall = 16;
        JSAMPROW rows[rowsPerCall];
        while (int(info.output_scanline) < height) {
            const int first = int(info.output_scanline);
            const int count = std::min(rowsPerCall, height - first);
            for (int i = 0; i < count; ++i)
                rows[i] = targetBits + qsizetype(flip ? height - 1 - (first + i) : first + i) * targetStride;
            JDIMENSION read = 0;
            if (!decoder.guarded([&] { read = jpeg_read_scanlines(&info, rows, JDIMENSION(count)); }))
                unreadable();
            if (decoder.source.endedEarly)
                refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("its data ends early"),
                   ImageImportError::Reason::endsEarly);
            if (mirror) {
                for (JDIMENSION i = 0; i < read; ++i)
                    reverseRow(rows[i], width);
            }
            const int decoded = int(info.output_scanline);
            if (placement.conversion && (decoded - unconverted >= bandRows || decoded == height))
                convertDecoded(decoded);
        }
    } else {
        // Bands of about 1 MiB, a whole number of libjpeg's output groups, each converted and
        // placed on the pool while the next ones are decoded. A slot's buffer is reused once its
        // previous band has been placed.
        const int group = std::max(1, info.rec_outbuf_height);
        const int bandRows = std::clamp(int((qint64(1) << 20) / (qint64(width) * 4)) / group * group, group,
                                        (height + group - 1) / group * group);
        const int slotCount = std::clamp(QThread::idealThreadCount(), 1, 8) + 1;
        struct Slot
        {
            QImage buffer;
            QFuture<bool> placed;
        };
        std::vector<Slot> slots(static_cast<size_t>(slotCount));
        bool placeFailed = false;
        const auto settle = [&](Slot &slot) {
            if (slot.placed.isValid()) {
                slot.placed.waitForFinished(); // runs it here when no thread has taken it yet
                placeFailed = placeFailed || !slot.placed.result();
                slot.placed = QFuture<bool>();
            }
        };
        const PoolCourtesy courtesy; // the decode job is a pool thread itself
        // Every band in flight is finished before the buffers and the placement go, also when
        // the decode is refused.
        const auto settleAll = qScopeGuard([&] {
            for (Slot &slot : slots)
                settle(slot);
        });

        std::vector<JSAMPROW> rows(static_cast<size_t>(bandRows));
        for (int band = 0; int(info.output_scanline) < height; ++band) {
            Slot &slot = slots[size_t(band % slotCount)];
            settle(slot);
            if (placeFailed)
                refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("out of memory"), ImageImportError::Reason::outOfMemory);
            if (slot.buffer.isNull()) {
                slot.buffer = QImage(width, bandRows, bandFormat);
                if (slot.buffer.isNull())
                    refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("out of memory"), ImageImportError::Reason::outOfMemory);
            }
            uchar *const bufferBits = slot.buffer.bits();
            const qsizetype bufferStride = slot.buffer.bytesPerLine();
            const int top = int(info.output_scanline);
            const int count = std::min(bandRows, height - top);
            for (int i = 0; i < count; ++i)
                rows[size_t(i)] = bufferBits + i * bufferStride;
            int filled = 0;
            while (filled < count) {
                JDIMENSION read = 0;
                if (!decoder.guarded([&] {
                        read = jpeg_read_scanlines(&info, rows.data() + filled, JDIMENSION(count - filled));
                    }))
                    unreadable();
                if (decoder.source.endedEarly)
                    refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("its data ends early"),
                   ImageImportError::Reason::endsEarly);
                filled += int(read);
            }
            if (cmyk) {
                for (int i = 0; i < count; ++i)
                    cmykRowToRGB32(rows[size_t(i)], width);
            }
            const QImage view(bufferBits, width, count, bufferStride, bandFormat);
            slot.placed = QtConcurrent::run([&placement, view, top] {
                try {
                    return placeBand(placement, view, top);
                } catch (...) { // an allocation inside Qt's conversions
                    return false;
                }
            });
        }
        for (Slot &slot : slots)
            settle(slot);
        if (placeFailed)
            refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("out of memory"), ImageImportError::Reason::outOfMemory);
    }

    if (!decoder.guarded([&] { jpeg_finish_decompress(&info); }))
        unreadable();
    if (decoder.source.endedEarly)
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("its data ends early"),
                   ImageImportError::Reason::endsEarly);
    file.close();

    QImage image = placement.target;
    QImage thumbnail = thumbnailOf(image);
    if (thumbnail.isNull())
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("out of memory"), ImageImportError::Reason::outOfMemory);
    ImportedImage imported(std::move(image), std::move(thumbnail), sourceName(path));
    imported.opaque = true; // a JPEG holds no alpha: every row was written with alpha 255
    return imported;
}

std::optional<ImageImporter::Preview> ImageImporter::previewJPEG(const QString &path, QSize fitIn,
                                                                 qint64 pixelBudget, const std::atomic<bool> *stop)
{
    const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    if (stopped())
        return std::nullopt;
    try {
        QFile file;
        // Quietly: the import that follows reports a file it cannot open.
        if (RegularFile::open(file, path) != RegularFile::Outcome::opened)
            return std::nullopt;
        // Guarded: a file cut short meanwhile reads zeros and is dropped below, never SIGBUS.
        const MappedFile mapped(file);
        const qint64 fileSize = mapped.size();
        const uchar *data = fileSize > 2 ? mapped.data() : nullptr;
        if (!data || data[0] != 0xFF || data[1] != 0xD8)
            return std::nullopt;
        RasterMemory::prefaultRead(data, fileSize); // read through at once
        JpegDecoder decoder(data, fileSize);
        jpeg_decompress_struct &info = decoder.info;
        if (!decoder.guarded([&] {
                jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF); // EXIF
                jpeg_read_header(&info, TRUE);
            }))
            return std::nullopt;
        const QSize full(int(info.image_width), int(info.image_height));
        if (full.isEmpty() || full.width() > DocumentLimits::maxSide || full.height() > DocumentLimits::maxSide
            || qint64(full.width()) * full.height() > pixelBudget || jpeg_has_multiple_scans(&info)
            || info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK
            || !(info.num_components == 1 || info.num_components == 3))
            return std::nullopt;
        const QImageIOHandler::Transformations transformations = headerOf(info).transformations;
        const bool rotate = transformations.testFlag(QImageIOHandler::TransformationRotate90);
        const QSize oriented = rotate ? full.transposed() : full;
        // The smallest of 1/8, 1/4, 1/2 and the whole size (the scales libjpeg decodes quickly)
        // at which the picture fitted into fitIn is drawn no larger than decoded.
        const double wanted = std::min(double(std::max(1, fitIn.width())) / oriented.width(),
                                       double(std::max(1, fitIn.height())) / oriented.height());
        unsigned eighths = 1;
        while (eighths < 8 && eighths < wanted * 8 - 1e-9)
            eighths *= 2;
        info.scale_num = eighths;
        info.scale_denom = 8;
        info.out_color_space = JCS_EXT_RGBA;
        info.dct_method = JDCT_ISLOW;
        if (!decoder.guarded([&] { jpeg_calc_output_dimensions(&info); }))
            return std::nullopt;
        // Fresh memory on 4 KiB pages costs a fault per page at first touch; the quick look of a
        // photo is a few megabytes, a handful of huge pages.
        QImage image = RasterMemory::allocate(int(info.output_width), int(info.output_height),
                                              QImage::Format_RGBA8888_Premultiplied);
        if (image.isNull() || !decoder.guarded([&] { jpeg_start_decompress(&info); }))
            return std::nullopt;
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = image.scanLine(int(info.output_scanline));
            if (stopped() || !decoder.guarded([&] { jpeg_read_scanlines(&info, &row, 1); })
                || decoder.source.endedEarly)
                return std::nullopt;
        }
        decoder.guarded([&] { jpeg_finish_decompress(&info); });
        if (transformations != QImageIOHandler::TransformationNone) {
            const bool mirror = transformations.testFlag(QImageIOHandler::TransformationMirror);
            const bool flip = transformations.testFlag(QImageIOHandler::TransformationFlip);
            // Mirrored first, then turned a quarter clockwise, as the file's orientation reads.
            QTransform orient = QTransform::fromScale(mirror ? -1 : 1, flip ? -1 : 1);
            if (rotate)
                orient *= QTransform().rotate(90);
            image = image.transformed(orient);
        }
        if (image.isNull() || !mapped.intact())
            return std::nullopt;
        return Preview{std::move(image), oriented};
    } catch (...) {
        // Whatever stops the quick look, the decode itself reports.
        return std::nullopt;
    }
}
