#include "io/PngEncoder.h"

#include "raster/CancellationError.h"
#include "io/DeflateBlocks.h"
#include "io/ExportError.h"
#include "raster/ParallelBands.h"

#include <QColorSpace>
#include <QThread>
#include <QtEndian>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// libdeflate's level 6 (lazy matching): files within about 2 % of QImageWriter's (zlib's level 6
// with Z_FILTERED) several times faster. Level 5 gives files about 5 % larger, level 7 takes
// twice as long.
constexpr int kDeflateLevel = 6;
// The zlib header: deflate, 32 KiB window, level field "default", no dictionary (header % 31 == 0).
constexpr uchar kZlibHeader[2] = {0x78, 0x9c};

inline unsigned signedMagnitude(uchar value)
{
    return value < 128 ? value : 256u - value;
}

inline uchar paethPredictor(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc)
        return uchar(a);
    return uchar(pb <= pc ? b : c);
}

// The format the rows are stored from, and the PNG colour type and channels it gives.
struct StoredLayout
{
    QImage::Format format;
    uchar colourType;
    int channels;
};

StoredLayout storedLayout(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        return {QImage::Format_Grayscale8, 0, 1};
    default:
        break;
    }
    if (image.hasAlphaChannel())
        return {QImage::Format_RGBA8888, 6, 4};
    return {QImage::Format_RGB888, 2, 3};
}

// The stored bytes of the image's rows, one at a time: straight from the image when it already
// holds them, else converted row by row by Qt (the conversion QImageWriter's rows go through).
class StoredRows
{
public:
    StoredRows(const QImage &image, QImage::Format stored) : m_image(image), m_stored(stored) {}

    // Row y's bytes, valid while `holder` is unchanged.
    const uchar *row(int y, QImage &holder) const
    {
        if (m_image.format() == m_stored)
            return m_image.constScanLine(y);
        const QImage view(m_image.constScanLine(y), m_image.width(), 1, m_image.bytesPerLine(), m_image.format());
        holder = view.convertToFormat(m_stored);
        if (holder.isNull())
            throw std::bad_alloc();
        return holder.constBits();
    }

private:
    const QImage &m_image;
    QImage::Format m_stored;
};

void appendChunk(QByteArray &file, const char type[4], const QByteArray &data)
{
    uchar length[4];
    qToBigEndian(quint32(data.size()), length);
    file.append(reinterpret_cast<const char *>(length), 4);
    const qsizetype start = file.size();
    file.append(type, 4);
    file.append(data);
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(file.constData() + start), uInt(file.size() - start));
    uchar crcBytes[4];
    qToBigEndian(quint32(crc), crcBytes);
    file.append(reinterpret_cast<const char *>(crcBytes), 4);
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A PNG keyword: 1..79 Latin-1 characters, no leading, trailing or double spaces.
QByteArray keyword(const QString &text)
{
    QByteArray key = text.simplified().toLatin1().left(79).trimmed();
    key.replace('\0', ' ');
    return key;
}

// zlib's compress at its default level; nothing of the encoder's bands.
QByteArray compressed(const QByteArray &data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                  uLong(data.size()), Z_DEFAULT_COMPRESSION)
        != Z_OK)
        throw ExportError(ExportError::encodeFailed);
    out.truncate(qsizetype(size));
    return out;
}

// One band's IDAT chunk, and the Adler-32 and length of the filtered bytes it holds.
struct EncodedBand
{
    QByteArray chunk;
    uLong adler = 0;
    qint64 length = 0;
};

// The filtered rows of one band and the filter candidates of one row: taken from a pool for each
// band and given back after it, so the pages of a few are touched once per image rather than
// fresh pages for every band.
struct BandBuffers
{
    std::vector<uchar> filtered;
    std::vector<uchar> scratch;
};

class BandBufferPool
{
public:
    std::unique_ptr<BandBuffers> take()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free.empty())
            return std::make_unique<BandBuffers>();
        std::unique_ptr<BandBuffers> buffers = std::move(m_free.back());
        m_free.pop_back();
        return buffers;
    }
    void giveBack(std::unique_ptr<BandBuffers> buffers)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(std::move(buffers));
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<BandBuffers>> m_free;
};

// A compressor per thread, kept for the thread's life: making one costs about as much as
// deflating a small band.
libdeflate_compressor *threadCompressor()
{
    struct Holder
    {
        libdeflate_compressor *compressor = nullptr;
        ~Holder()
        {
            if (compressor != nullptr)
                libdeflate_free_compressor(compressor);
        }
    };
    thread_local Holder holder;
    if (holder.compressor == nullptr) {
        holder.compressor = libdeflate_alloc_compressor(kDeflateLevel);
        if (holder.compressor == nullptr)
            throw std::bad_alloc();
    }
    return holder.compressor;
}

} // namespace

quint64 png_filter_none(const uchar *row, const uchar *, qint64 bytes, int, uchar *out)
{
    quint64 sum = 0;
    for (qint64 i = 0; i < bytes; ++i) {
        out[i] = row[i];
        sum += signedMagnitude(row[i]);
    }
    return sum;
}

quint64 png_filter_sub(const uchar *row, const uchar *, qint64 bytes, int bpp, uchar *out)
{
    quint64 sum = 0;
    const qint64 lead = std::min<qint64>(bpp, bytes);
    for (qint64 i = 0; i < lead; ++i) {
        out[i] = row[i];
        sum += signedMagnitude(out[i]);
    }
    for (qint64 i = lead; i < bytes; ++i) {
        out[i] = uchar(row[i] - row[i - bpp]);
        sum += signedMagnitude(out[i]);
    }
    return sum;
}

quint64 png_filter_up(const uchar *row, const uchar *above, qint64 bytes, int, uchar *out)
{
    quint64 sum = 0;
    for (qint64 i = 0; i < bytes; ++i) {
        out[i] = uchar(row[i] - above[i]);
        sum += signedMagnitude(out[i]);
    }
    return sum;
}

quint64 png_filter_average(const uchar *row, const uchar *above, qint64 bytes, int bpp, uchar *out)
{
    quint64 sum = 0;
    const qint64 lead = std::min<qint64>(bpp, bytes);
    for (qint64 i = 0; i < lead; ++i) {
        out[i] = uchar(row[i] - (above[i] >> 1));
        sum += signedMagnitude(out[i]);
    }
    for (qint64 i = lead; i < bytes; ++i) {
        out[i] = uchar(row[i] - ((unsigned(row[i - bpp]) + above[i]) >> 1));
        sum += signedMagnitude(out[i]);
    }
    return sum;
}

quint64 png_filter_paeth(const uchar *row, const uchar *above, qint64 bytes, int bpp, uchar *out)
{
    quint64 sum = 0;
    const qint64 lead = std::min<qint64>(bpp, bytes);
    // Left and upper left are 0 in the first pixel: the predictor is the byte above.
    for (qint64 i = 0; i < lead; ++i) {
        out[i] = uchar(row[i] - above[i]);
        sum += signedMagnitude(out[i]);
    }
    for (qint64 i = lead; i < bytes; ++i) {
        out[i] = uchar(row[i] - paethPredictor(row[i - bpp], above[i], above[i - bpp]));
        sum += signedMagnitude(out[i]);
    }
    return sum;
}

int png_filter_adaptive(const uchar *row, const uchar *above, qint64 bytes, int bpp, uchar *out, uchar *scratch)
{
    using Filter = quint64 (*)(const uchar *, const uchar *, qint64, int, uchar *);
    static constexpr std::array<Filter, 4> filters = {png_filter_sub, png_filter_up, png_filter_average,
                                                      png_filter_paeth};
    quint64 best = 0;
    for (qint64 i = 0; i < bytes; ++i)
        best += signedMagnitude(row[i]);
    int bestType = 0;
    for (int type = 1; type <= 4; ++type) {
        const quint64 sum = filters[size_t(type - 1)](row, above, bytes, bpp, scratch + (type - 1) * bytes);
        if (sum < best) {
            best = sum;
            bestType = type;
        }
    }
    out[0] = uchar(bestType);
    std::memcpy(out + 1, bestType == 0 ? row : scratch + (bestType - 1) * bytes, size_t(bytes));
    return bestType;
}

PngEncoder::PngEncoder(const QImage &image) : m_image(image)
{
    if (m_image.isNull())
        throw ExportError(ExportError::encodeFailed);
    const StoredLayout layout = storedLayout(m_image);
    m_channels = layout.channels;
    m_rowBytes = qint64(m_image.width()) * m_channels;
    const qint64 lineBytes = m_rowBytes + 1;
    const qint64 total = lineBytes * m_image.height();
    const qint64 threads = std::max(1, QThread::idealThreadCount());
    const qint64 bandBytes = std::clamp(total / (4 * threads), minBandBytes, maxBandBytes);
    m_bandRows = int(std::clamp<qint64>(bandBytes / lineBytes, 1, m_image.height()));
}

QByteArray PngEncoder::headerChunks() const
{
    QByteArray file("\x89PNG\r\n\x1a\n", 8);

    const StoredLayout layout = storedLayout(m_image);
    QByteArray header = bigEndian32(quint32(m_image.width())) + bigEndian32(quint32(m_image.height()));
    header.append(char(8));                 // bits per channel
    header.append(char(layout.colourType)); // grey 0, RGB 2, RGBA 6
    header.append(3, char(0));              // deflate, adaptive filtering, no interlace
    appendChunk(file, "IHDR", header);

    const QColorSpace colourSpace = m_image.colorSpace();
    if (colourSpace.isValid()) {
        const QByteArray profile = colourSpace.iccProfile();
        if (!profile.isEmpty()) {
            QByteArray name = keyword(colourSpace.description());
            if (name.isEmpty())
                name = QByteArrayLiteral("Custom");
            QByteArray iccp = name;
            iccp.append(char(0)); // end of the name
            iccp.append(char(0)); // compression: deflate
            iccp.append(compressed(profile));
            appendChunk(file, "iCCP", iccp);
        }
    }

    if (m_image.dotsPerMeterX() > 0 || m_image.dotsPerMeterY() > 0) {
        QByteArray density = bigEndian32(quint32(std::max(0, m_image.dotsPerMeterX())))
            + bigEndian32(quint32(std::max(0, m_image.dotsPerMeterY())));
        density.append(char(1)); // unit: the metre
        appendChunk(file, "pHYs", density);
    }

    const QStringList keys = m_image.textKeys();
    for (const QString &key : keys) {
        const QByteArray name = keyword(key);
        if (name.isEmpty())
            continue;
        const QString value = m_image.text(key);
        QByteArray chunk = name;
        chunk.append(char(0));
        const QByteArray latin1 = value.toLatin1();
        if (QString::fromLatin1(latin1) == value) {
            chunk.append(latin1);
            appendChunk(file, "tEXt", chunk);
        } else {
            chunk.append(4, char(0)); // uncompressed, no language, no translated keyword
            chunk.append(value.toUtf8());
            appendChunk(file, "iTXt", chunk);
        }
    }
    return file;
}

namespace {

// Filters and deflates one band of rows: a raw deflate stream of its own, made continuable
// (ending on a byte boundary with no final block) unless it is the last band.
EncodedBand encodeBand(const QImage &image, QImage::Format stored, int channels, qint64 rowBytes, int top, int rows,
                       bool first, bool last, BandBuffers &buffers)
{
    const qint64 lineBytes = rowBytes + 1;
    const qint64 length = qint64(rows) * lineBytes;
    std::vector<uchar> &filtered = buffers.filtered;
    std::vector<uchar> &scratch = buffers.scratch;
    if (qint64(filtered.size()) < length)
        filtered.resize(size_t(length));
    if (qint64(scratch.size()) < 4 * rowBytes)
        scratch.resize(size_t(4 * rowBytes));
    std::vector<uchar> zeros;
    const StoredRows source(image, stored);
    QImage holders[2];
    const uchar *above = nullptr;
    if (top > 0) {
        above = source.row(top - 1, holders[(top - 1) & 1]);
    } else {
        zeros.assign(size_t(rowBytes), 0);
        above = zeros.data();
    }
    for (int y = top; y < top + rows; ++y) {
        const uchar *row = source.row(y, holders[y & 1]);
        png_filter_adaptive(row, above, rowBytes, channels, filtered.data() + (y - top) * lineBytes, scratch.data());
        above = row;
    }

    EncodedBand result;
    result.length = length;
    result.adler = libdeflate_adler32(1, filtered.data(), size_t(length));

    // Chunk: length, "IDAT", [zlib header], deflated bytes, CRC.
    libdeflate_compressor *compressor = threadCompressor();
    const qint64 prefix = 8 + (first ? 2 : 0);
    const qint64 bound = qint64(libdeflate_deflate_compress_bound(compressor, size_t(length)));
    QByteArray &chunk = result.chunk;
    chunk.resize(qsizetype(prefix + bound + deflate_continuable_extra + 4));
    uchar *bytes = reinterpret_cast<uchar *>(chunk.data());
    std::memcpy(bytes + 4, "IDAT", 4);
    if (first)
        std::memcpy(bytes + 8, kZlibHeader, 2);
    qint64 deflated = qint64(
        libdeflate_deflate_compress(compressor, filtered.data(), size_t(length), bytes + prefix, size_t(bound)));
    if (deflated == 0)
        throw ExportError(ExportError::encodeFailed);
    if (!last) {
        deflated = deflate_make_continuable(bytes + prefix, deflated);
        if (deflated < 0)
            throw ExportError(ExportError::encodeFailed);
    }
    const qint64 written = prefix + deflated;
    const qint64 dataBytes = written - 8;
    if (dataBytes > qint64(std::numeric_limits<qint32>::max()))
        throw ExportError(ExportError::encodeFailed);
    chunk.truncate(qsizetype(written + 4));
    qToBigEndian(quint32(dataBytes), bytes);
    const quint32 crc = libdeflate_crc32(0, bytes + 4, size_t(dataBytes + 4));
    qToBigEndian(crc, bytes + written);
    return result;
}

} // namespace

void PngEncoder::write(const Sink &sink, const std::function<bool()> &cancelled) const
{
    try {
        const StoredLayout layout = storedLayout(m_image);
        const QByteArray header = headerChunks();
        sink(header.constData(), header.size());

        const int height = m_image.height();
        const int bandCount = (height - 1) / m_bandRows + 1;
        // A window of bands at a time: enough to keep every core busy, few enough that their
        // pieces stay small beside the image.
        const int window = 4 * std::max(1, QThread::idealThreadCount());
        uLong adler = adler32(0, nullptr, 0);
        BandBufferPool bufferPool;
        std::vector<EncodedBand> pieces;
        for (int begin = 0; begin < bandCount; begin += window) {
            const int count = std::min(window, bandCount - begin);
            pieces.assign(size_t(count), EncodedBand());
            ParallelBands::forEach(count, [&](qint64 index) {
                if (cancelled && cancelled())
                    throw CancellationError();
                const int band = begin + int(index);
                const int top = band * m_bandRows;
                std::unique_ptr<BandBuffers> buffers = bufferPool.take();
                pieces[size_t(index)] = encodeBand(m_image, layout.format, m_channels, m_rowBytes, top,
                                                   std::min(m_bandRows, height - top), band == 0,
                                                   band == bandCount - 1, *buffers);
                bufferPool.giveBack(std::move(buffers));
            });
            for (EncodedBand &piece : pieces) {
                sink(piece.chunk.constData(), piece.chunk.size());
                adler = adler32_combine(adler, piece.adler, z_off_t(piece.length));
                piece.chunk = QByteArray();
            }
        }

        QByteArray tail;
        appendChunk(tail, "IDAT", bigEndian32(quint32(adler))); // the zlib stream's checksum
        appendChunk(tail, "IEND", QByteArray());
        sink(tail.constData(), tail.size());
    } catch (const std::bad_alloc &) {
        throw ExportError(ExportError::renderFailed);
    }
}

QByteArray PngEncoder::data(const std::function<bool()> &cancelled) const
{
    QByteArray file;
    write([&](const char *bytes, qint64 size) { file.append(bytes, qsizetype(size)); }, cancelled);
    return file;
}

QByteArray PngEncoder::encode(const QImage &image, const std::function<bool()> &cancelled)
{
    return PngEncoder(image).data(cancelled);
}
