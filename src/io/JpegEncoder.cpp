#include "io/JpegEncoder.h"

#include "io/ExportError.h"
#include "io/JpegDecoder.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

namespace {

// How the image's rows are read: straight (4-byte pixels, alpha or padding last, colour bytes in
// `order`), or through Qt's conversion to premultiplied RGBA a chunk at a time.
struct RowLayout
{
    bool direct = false;
    J_COLOR_SPACE space = JCS_EXT_RGBX;
    bool bgr = false; // colour bytes in memory are blue, green, red
};

RowLayout rowLayout(QImage::Format format)
{
    const bool littleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    switch (format) {
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX8888:
        return {true, JCS_EXT_RGBX, false};
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB32:
        if (littleEndian) // 0xAARRGGBB as bytes B, G, R, A
            return {true, JCS_EXT_BGRX, true};
        break;
    default:
        break;
    }
    return {false, JCS_EXT_RGBX, false};
}

// libjpeg's output through a fixed buffer: each full buffer (and the rest at the end) is appended
// to the file's bytes and handed to the caller's sink.
struct ByteDestination : jpeg_destination_mgr
{
    QByteArray *bytes = nullptr;
    const std::function<void(const char *, qint64)> *sink = nullptr;
    std::vector<JOCTET> buffer;
    bool failed = false; // memory ran out or the sink threw
    std::exception_ptr sinkFailure;

    void deliver(qint64 count)
    {
        const char *data = reinterpret_cast<const char *>(buffer.data());
        try {
            bytes->append(data, qsizetype(count));
            if (*sink)
                (*sink)(data, count);
        } catch (...) {
            failed = true;
            sinkFailure = std::current_exception();
        }
    }
};

void destinationInit(j_compress_ptr info)
{
    auto *destination = static_cast<ByteDestination *>(info->dest);
    destination->next_output_byte = destination->buffer.data();
    destination->free_in_buffer = destination->buffer.size();
}

// Called when the buffer is full (libjpeg's contract: every byte of it is written).
boolean destinationFull(j_compress_ptr info)
{
    auto *destination = static_cast<ByteDestination *>(info->dest);
    destination->deliver(qint64(destination->buffer.size()));
    if (destination->failed)
        (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info)); // does not return
    destination->next_output_byte = destination->buffer.data();
    destination->free_in_buffer = destination->buffer.size();
    return TRUE;
}

void destinationTerm(j_compress_ptr info)
{
    auto *destination = static_cast<ByteDestination *>(info->dest);
    destination->deliver(qint64(destination->buffer.size() - destination->free_in_buffer));
    if (destination->failed)
        (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info)); // does not return
}

struct Compression
{
    jpeg_compress_struct info{};
    JpegError error{};
    ByteDestination destination{};
    bool created = false;

    ~Compression()
    {
        if (created)
            jpeg_destroy_compress(&info);
    }
};

} // namespace

void jpeg_compose_over(const uchar *source, uchar *out, int width, const uchar matte[3])
{
    // Branch-free, so that the compiler turns it into vector code.
    for (int x = 0; x < width; ++x) {
        const uchar *pixel = source + 4 * x;
        uchar *target = out + 4 * x;
        const unsigned rest = 255u - pixel[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned product = matte[c] * rest;
            const unsigned value = pixel[c] + ((product + (product >> 8) + 0x80) >> 8);
            target[c] = uchar(std::min(value, 255u));
        }
        target[3] = 255;
    }
}

namespace {

// Whether every pixel of the row is opaque: libjpeg may then read the row itself, its alpha
// taken as padding.
bool rowOpaque(const uchar *row, int width)
{
    unsigned all = 255;
    for (int x = 0; x < width; ++x)
        all &= row[4 * x + 3];
    return all == 255;
}

} // namespace

QByteArray JpegEncoder::encode(const QImage &image, int quality, QRgb matte, int dotsPerMeter,
                               const std::function<void()> &afterChunk, const Sink &written)
{
    if (image.isNull())
        throw ExportError(ExportError::encodeFailed);
    try {
        const int width = image.width();
        const int height = image.height();
        const RowLayout layout = rowLayout(image.format());
        const uchar matteBytes[3] = {uchar(layout.bgr ? qBlue(matte) : qRed(matte)), uchar(qGreen(matte)),
                                     uchar(layout.bgr ? qRed(matte) : qBlue(matte))};
        const qint64 rowBytes = qint64(width) * 4;
        const int bufferRows = std::min(chunkRows, height);
        std::vector<uchar> rows(size_t(rowBytes * bufferRows));
        std::vector<JSAMPROW> pointers(static_cast<size_t>(bufferRows));

        QByteArray bytes;
        // Photographs at usual qualities take one to two bits a pixel.
        bytes.reserve(qsizetype(std::clamp<qint64>(qint64(width) * height / 4, qint64(1) << 16, qint64(1) << 28)));
        Compression compression;
        compression.destination.bytes = &bytes;
        compression.destination.sink = &written;
        compression.destination.buffer.resize(size_t(1) << 18);
        compression.destination.init_destination = destinationInit;
        compression.destination.empty_output_buffer = destinationFull;
        compression.destination.term_destination = destinationTerm;
        jpeg_compress_struct &info = compression.info;
        compression.error.attach(*reinterpret_cast<jpeg_common_struct *>(&info));
        const QByteArray profile = QColorSpace(QColorSpace::SRgb).iccProfile();

        // QImageWriter's settings (Qt's JPEG handler): density in whole dots per inch, quality
        // -1 meaning 75, baseline tables.
        const int perMeter = dotsPerMeter > 0 ? dotsPerMeter : image.dotsPerMeterX();
        const int perInch = std::clamp(int(std::lround(perMeter * 2.54 / 100.0)), 1, 65535);
        const int written = quality < 0 ? 75 : std::min(quality, 100);
        const bool started = jpegGuarded(compression.error, [&] {
            jpeg_create_compress(&info);
            compression.created = true;
            info.dest = &compression.destination;
            info.image_width = JDIMENSION(width);
            info.image_height = JDIMENSION(height);
            info.input_components = 4;
            info.in_color_space = layout.space;
            jpeg_set_defaults(&info);
            info.density_unit = 1;
            info.X_density = UINT16(perInch);
            info.Y_density = UINT16(perInch);
            jpeg_set_quality(&info, written, TRUE);
            jpeg_start_compress(&info, TRUE);
            jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET *>(profile.constData()),
                                   unsigned(profile.size()));
        });
        const auto failed = [&] {
            if (compression.destination.sinkFailure)
                std::rethrow_exception(compression.destination.sinkFailure);
            throw ExportError(ExportError::encodeFailed);
        };
        if (!started)
            failed();

        for (int top = 0; top < height; top += bufferRows) {
            const int count = std::min(bufferRows, height - top);
            QImage converted;
            const uchar *source = image.constScanLine(top);
            qint64 sourceBytesPerLine = image.bytesPerLine();
            if (!layout.direct) {
                const QImage view(source, width, count, image.bytesPerLine(), image.format());
                converted = view.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
                if (converted.isNull())
                    throw std::bad_alloc();
                source = converted.constBits();
                sourceBytesPerLine = converted.bytesPerLine();
            }
            // Opaque rows go to libjpeg as they are; the others are composed into the buffer.
            for (int y = 0; y < count; ++y) {
                const uchar *row = source + y * sourceBytesPerLine;
                uchar *composed = rows.data() + y * rowBytes;
                if (rowOpaque(row, width)) {
                    pointers[size_t(y)] = const_cast<uchar *>(row); // libjpeg only reads it
                } else {
                    jpeg_compose_over(row, composed, width, matteBytes);
                    pointers[size_t(y)] = composed;
                }
            }
            if (!jpegGuarded(compression.error,
                             [&] { jpeg_write_scanlines(&info, pointers.data(), JDIMENSION(count)); }))
                failed();
            if (afterChunk)
                afterChunk();
        }
        if (!jpegGuarded(compression.error, [&] { jpeg_finish_compress(&info); }))
            failed();
        return bytes;
    } catch (const std::bad_alloc &) {
        throw ExportError(ExportError::renderFailed);
    }
}
