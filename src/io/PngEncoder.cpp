#include "io/PngEncoder.h"

#include "raster/CancellationError.h"
#include "io/DeflateBlocks.h"
#include "io/ExportError.h"
#include "raster/CpuFeatures.h"
#include "raster/ParallelBands.h"
#include "raster/RasterMemory.h"

#include <QColorSpace>
#include <QThread>
#include <QtEndian>

#include <libdeflate.h>
#include <zlib.h>

#if VELLANOR_X86_BUILDS
#include <immintrin.h>
#endif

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

// One band's IDAT chunk, and the Adler-32 and length of the filtered bytes it holds. The chunk's
// room is kept for the band at the same place in the next window, so its pages are touched once.
struct EncodedBand
{
    QByteArray chunk;
    uLong adler = 0;
    qint64 length = 0;
};

// The filtered rows of one band: taken from a pool for each band and given back after it, so the
// pages of a few are touched once per image rather than fresh pages for every band.
struct BandBuffers
{
    std::unique_ptr<uchar[]> filtered; // left uninitialised: every byte is written before it is read
    qint64 filteredBytes = 0;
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

void png_filter_sums_scalar(const uchar *row, const uchar *above, qint64 bytes, int bpp, quint64 sums[5])
{
    quint64 none = 0, sub = 0, up = 0, average = 0, paeth = 0;
    for (qint64 i = 0; i < bytes; ++i) {
        const int x = row[i];
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = above[i];
        const int c = i >= bpp ? above[i - bpp] : 0;
        none += signedMagnitude(uchar(x));
        sub += signedMagnitude(uchar(x - a));
        up += signedMagnitude(uchar(x - b));
        average += signedMagnitude(uchar(x - ((a + b) >> 1)));
        paeth += signedMagnitude(uchar(x - paethPredictor(a, b, c)));
    }
    sums[0] = none;
    sums[1] = sub;
    sums[2] = up;
    sums[3] = average;
    sums[4] = paeth;
}

void png_filter_apply_scalar(int type, const uchar *row, const uchar *above, qint64 bytes, int bpp, uchar *out)
{
    using Filter = quint64 (*)(const uchar *, const uchar *, qint64, int, uchar *);
    static constexpr std::array<Filter, 5> filters = {png_filter_none, png_filter_sub, png_filter_up,
                                                      png_filter_average, png_filter_paeth};
    filters[size_t(std::clamp(type, 0, 4))](row, above, bytes, bpp, out);
}

#if VELLANOR_X86_BUILDS
namespace {

// 32 filtered bytes of each kind at once; every operation is on bytes, as the filters are
// defined modulo 256. The Paeth predictor compares pa = |b − c|, pb = |a − c| and
// pc = |a + b − 2c|: pc is pa + pb when b − c and a − c have the same sign, else |pa − pb|, and
// saturating pa + pb at 255 keeps it at least pa and pb, so the comparisons are exact.
struct FilterVectors
{
    __m256i x, a, b, c;

    [[VELLANOR_TARGET_AVX2]] static __m256i lessOrEqual(__m256i u, __m256i v)
    {
        return _mm256_cmpeq_epi8(_mm256_min_epu8(u, v), u);
    }
    [[VELLANOR_TARGET_AVX2]] static __m256i distance(__m256i u, __m256i v)
    {
        return _mm256_or_si256(_mm256_subs_epu8(u, v), _mm256_subs_epu8(v, u));
    }
    [[VELLANOR_TARGET_AVX2]] __m256i sub() const { return _mm256_sub_epi8(x, a); }
    [[VELLANOR_TARGET_AVX2]] __m256i up() const { return _mm256_sub_epi8(x, b); }
    [[VELLANOR_TARGET_AVX2]] __m256i average() const
    {
        // avg_epu8 rounds up; the filter's average rounds down.
        const __m256i one = _mm256_set1_epi8(1);
        const __m256i floor = _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), one));
        return _mm256_sub_epi8(x, floor);
    }
    [[VELLANOR_TARGET_AVX2]] __m256i paeth() const
    {
        const __m256i pa = distance(b, c);
        const __m256i pb = distance(a, c);
        const __m256i bUp = lessOrEqual(c, b);
        const __m256i aUp = lessOrEqual(c, a);
        const __m256i sameSign = _mm256_cmpeq_epi8(bUp, aUp);
        const __m256i pc = _mm256_blendv_epi8(distance(pa, pb), _mm256_adds_epu8(pa, pb), sameSign);
        const __m256i takeA = _mm256_and_si256(lessOrEqual(pa, pb), lessOrEqual(pa, pc));
        const __m256i bOrC = _mm256_blendv_epi8(c, b, lessOrEqual(pb, pc));
        return _mm256_sub_epi8(x, _mm256_blendv_epi8(bOrC, a, takeA));
    }
};

[[VELLANOR_TARGET_AVX2]] inline FilterVectors filterVectors(const uchar *row, const uchar *above, qint64 i, int bpp)
{
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + i)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + i - bpp)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(above + i)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(above + i - bpp))};
}

// The bytes' signed magnitudes summed into four 64-bit lanes.
[[VELLANOR_TARGET_AVX2]] inline __m256i magnitudes(__m256i bytes)
{
    return _mm256_sad_epu8(_mm256_abs_epi8(bytes), _mm256_setzero_si256());
}

[[VELLANOR_TARGET_AVX2]] inline quint64 lanesSum(__m256i lanes)
{
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    return quint64(_mm_cvtsi128_si64(half)) + quint64(_mm_extract_epi64(half, 1));
}

} // namespace

[[VELLANOR_TARGET_AVX2]] void png_filter_sums_avx2(const uchar *row, const uchar *above, qint64 bytes, int bpp,
                                                   quint64 sums[5])
{
    // The first pixel (no left neighbour) and the bytes after the last whole vector as defined.
    const qint64 lead = std::min<qint64>(bpp, bytes);
    png_filter_sums_scalar(row, above, lead, bpp, sums);
    qint64 i = lead;
    __m256i none = _mm256_setzero_si256(), sub = none, up = none, average = none, paeth = none;
    for (; i + 32 <= bytes; i += 32) {
        const FilterVectors v = filterVectors(row, above, i, bpp);
        none = _mm256_add_epi64(none, magnitudes(v.x));
        sub = _mm256_add_epi64(sub, magnitudes(v.sub()));
        up = _mm256_add_epi64(up, magnitudes(v.up()));
        average = _mm256_add_epi64(average, magnitudes(v.average()));
        paeth = _mm256_add_epi64(paeth, magnitudes(v.paeth()));
    }
    sums[0] += lanesSum(none);
    sums[1] += lanesSum(sub);
    sums[2] += lanesSum(up);
    sums[3] += lanesSum(average);
    sums[4] += lanesSum(paeth);
    for (; i < bytes; ++i) {
        const int x = row[i], a = row[i - bpp], b = above[i], c = above[i - bpp];
        sums[0] += signedMagnitude(uchar(x));
        sums[1] += signedMagnitude(uchar(x - a));
        sums[2] += signedMagnitude(uchar(x - b));
        sums[3] += signedMagnitude(uchar(x - ((a + b) >> 1)));
        sums[4] += signedMagnitude(uchar(x - paethPredictor(a, b, c)));
    }
}

[[VELLANOR_TARGET_AVX2]] void png_filter_apply_avx2(int type, const uchar *row, const uchar *above, qint64 bytes,
                                                    int bpp, uchar *out)
{
    if (type <= 0 || type > 4 || bytes < bpp + 32) {
        png_filter_apply_scalar(type, row, above, bytes, bpp, out);
        return;
    }
    // The first pixel as defined, then whole vectors, the last one ending at the row's end
    // (overlapping the one before it: the same bytes again).
    png_filter_apply_scalar(type, row, above, bpp, bpp, out);
    for (qint64 i = bpp;; i += 32) {
        const qint64 at = std::min(i, bytes - 32);
        const FilterVectors v = filterVectors(row, above, at, bpp);
        const __m256i filtered = type == 1 ? v.sub() : type == 2 ? v.up() : type == 3 ? v.average() : v.paeth();
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + at), filtered);
        if (at == bytes - 32)
            break;
    }
}
#else
void png_filter_sums_avx2(const uchar *row, const uchar *above, qint64 bytes, int bpp, quint64 sums[5])
{
    png_filter_sums_scalar(row, above, bytes, bpp, sums);
}

void png_filter_apply_avx2(int type, const uchar *row, const uchar *above, qint64 bytes, int bpp, uchar *out)
{
    png_filter_apply_scalar(type, row, above, bytes, bpp, out);
}
#endif

void png_filter_sums(const uchar *row, const uchar *above, qint64 bytes, int bpp, quint64 sums[5])
{
    const auto chosen = pickKernelBuild(png_filter_sums_scalar, png_filter_sums_avx2);
    chosen(row, above, bytes, bpp, sums);
}

void png_filter_apply(int type, const uchar *row, const uchar *above, qint64 bytes, int bpp, uchar *out)
{
    const auto chosen = pickKernelBuild(png_filter_apply_scalar, png_filter_apply_avx2);
    chosen(type, row, above, bytes, bpp, out);
}

int png_filter_adaptive(const uchar *row, const uchar *above, qint64 bytes, int bpp, uchar *out)
{
    quint64 sums[5];
    png_filter_sums(row, above, bytes, bpp, sums);
    int best = 0;
    for (int type = 1; type <= 4; ++type) {
        if (sums[type] < sums[best])
            best = type;
    }
    out[0] = uchar(best);
    png_filter_apply(best, row, above, bytes, bpp, out + 1);
    return best;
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
void encodeBand(const QImage &image, QImage::Format stored, int channels, qint64 rowBytes, int top, int rows,
                bool first, bool last, BandBuffers &buffers, EncodedBand &result)
{
    const qint64 lineBytes = rowBytes + 1;
    const qint64 length = qint64(rows) * lineBytes;
    if (buffers.filteredBytes < length) {
        buffers.filtered.reset();
        buffers.filtered.reset(new uchar[size_t(length)]);
        buffers.filteredBytes = length;
    }
    uchar *const filtered = buffers.filtered.get();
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
        png_filter_adaptive(row, above, rowBytes, channels, filtered + (y - top) * lineBytes);
        above = row;
    }

    result.length = length;
    result.adler = libdeflate_adler32(1, filtered, size_t(length));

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
        libdeflate_deflate_compress(compressor, filtered, size_t(length), bytes + prefix, size_t(bound)));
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
}

} // namespace

void PngEncoder::pieces(const std::function<void(QByteArray &piece)> &take,
                        const std::function<bool()> &cancelled) const
{
    try {
        const StoredLayout layout = storedLayout(m_image);
        QByteArray header = headerChunks();
        take(header);

        const int height = m_image.height();
        const int bandCount = (height - 1) / m_bandRows + 1;
        // A window of bands at a time: enough to keep every core busy, few enough that their
        // pieces stay small beside the image.
        const int window = 4 * std::max(1, QThread::idealThreadCount());
        // On one core the bands of a window run one after another on this thread: helpers
        // taking turns on the same core would only evict each other's deflate state.
        const bool oneCore = QThread::idealThreadCount() <= 1;
        uLong adler = adler32(0, nullptr, 0);
        BandBufferPool bufferPool;
        std::vector<EncodedBand> encoded(size_t(std::min(window, bandCount)));
        for (int begin = 0; begin < bandCount; begin += window) {
            const int count = std::min(window, bandCount - begin);
            const auto encodeOne = [&](qint64 index) {
                if (cancelled && cancelled())
                    throw CancellationError();
                const int band = begin + int(index);
                const int top = band * m_bandRows;
                std::unique_ptr<BandBuffers> buffers = bufferPool.take();
                encodeBand(m_image, layout.format, m_channels, m_rowBytes, top, std::min(m_bandRows, height - top),
                           band == 0, band == bandCount - 1, *buffers, encoded[size_t(index)]);
                bufferPool.giveBack(std::move(buffers));
            };
            if (oneCore) {
                for (int index = 0; index < count; ++index)
                    encodeOne(index);
            } else {
                ParallelBands::forEach(count, encodeOne);
            }
            for (int index = 0; index < count; ++index) {
                EncodedBand &piece = encoded[size_t(index)];
                adler = adler32_combine(adler, piece.adler, z_off_t(piece.length));
                take(piece.chunk);
            }
        }

        QByteArray tail;
        appendChunk(tail, "IDAT", bigEndian32(quint32(adler))); // the zlib stream's checksum
        appendChunk(tail, "IEND", QByteArray());
        take(tail);
    } catch (const std::bad_alloc &) {
        throw ExportError(ExportError::renderFailed);
    }
}

void PngEncoder::write(const Sink &sink, const std::function<bool()> &cancelled) const
{
    pieces([&](QByteArray &piece) { sink(piece.constData(), piece.size()); }, cancelled);
}

QByteArray PngEncoder::data(const std::function<bool()> &cancelled) const
{
    // Room for half the raw rows at first, doubled when more is needed (a reallocation that moves
    // no bytes where the block is mapped on its own), on huge pages: the file's pages are touched
    // once, by the copy of each piece, and fault in 2 MiB at a time.
    QByteArray file;
    const qint64 firstGuess = (m_rowBytes + 1) * m_image.height() / 2 + (qint64(64) << 10);
    const auto reserve = [&](qint64 needed) {
        if (needed <= file.capacity())
            return;
        file.reserve(qsizetype(std::max({needed, 2 * qint64(file.capacity()), firstGuess})));
        RasterMemory::adviseHugePages(reinterpret_cast<uchar *>(file.data()), file.capacity());
    };
    try {
        pieces(
            [&](QByteArray &piece) {
                reserve(file.size() + piece.size());
                file.append(piece.constData(), piece.size());
            },
            cancelled);
        file.squeeze();
    } catch (const std::bad_alloc &) {
        throw ExportError(ExportError::renderFailed);
    }
    return file;
}

QByteArray PngEncoder::encode(const QImage &image, const std::function<bool()> &cancelled)
{
    return PngEncoder(image).data(cancelled);
}
