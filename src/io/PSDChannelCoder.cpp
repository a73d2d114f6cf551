/*
 * Turns the colour, alpha and mask channels of Photoshop files, stored raw or packed with
 * PackBits, into byte planes and raster images. A channel is first only located: the sizes and the
 * table of row byte counts are checked, and what results is a PSDChannelRows that knows where each
 * row of the wanted window lies. Pixels are produced later, when its row() is called from parallel
 * bands, so a packed row is unpacked by the band that needs it. A broken run inside a row
 * therefore shows up only then, while a wrong count or size is reported when the rows are located.
 * Colour profile conversion is a separate last step on the finished image.
 */
#include "io/PSDChannelCoder.h"

#include "io/PSDError.h"
#include "io/ProfileConversion.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"
#include "raster/RenderStop.h"
#include "raster/PixelMath.h"

#include <QtEndian>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

[[noreturn]] void damaged()
{
    throw PSDError(PSDError::Damaged);
}

// The coder's cursor over one channel's data (or the composite's), like PSDRecords::Cursor.
struct Reader
{
    const QByteArray *data = nullptr;
    // Moves past each part once it has been read: the count tables by counts(), then the packed
    // rows by packedStarts().
    qint64 position = 0;

    qint64 left() const { return data->size() - position; }
};

// The row byte counts of `rows` rows: 2 bytes each in PSD, 4 in PSB.
std::vector<qint64> counts(Reader &reader, qint64 rows, bool psb)
{
    // The row count is compared with a quotient, since rows times width need not be trusted to
    // fit: 11 bytes left in a PSD hold 5 counts, so 6 rows are damaged. The check comes before the
    // allocation, so a huge stored height cannot ask for more memory than the data justifies.
    const qint64 width = psb ? 4 : 2;
    if (reader.position < 0 || reader.left() / width < rows)
        damaged();
    std::vector<qint64> result(size_t(std::max<qint64>(rows, 0)));
    const auto *bytes = reinterpret_cast<const uchar *>(reader.data->constData() + reader.position);
    for (qint64 r = 0; r < rows; ++r) {
        const uchar *at = bytes + r * width;
        // The shifts are done unsigned, so a PSB count with its top bit set stays a large positive
        // number, which packedStarts() then rejects, instead of a negative one that would pass its
        // size check.
        result[size_t(r)] = psb ? qint64(quint32(at[0]) << 24 | quint32(at[1]) << 16 | quint32(at[2]) << 8 | at[3])
                                : qint64(quint32(at[0]) << 8 | at[1]);
    }
    reader.position += rows * width;
    return result;
}

// One packed row of `width` columns between in and end, its columns window.x ..
// window.x + window.width - 1 written to out.
void unpackRow(const uchar *in, const uchar *end, qint64 width, const PSDCrop &window, uchar *out)
{
    // Runs are decoded over the full row and only clipped when written, because a run's place is
    // known only after the runs before it. With a window of 5 columns from 10, a literal run of 6
    // at column 8 has from 10 and to 14: four bytes, starting at the run's third, go to out.
    const qint64 first = window.x;
    const qint64 last = window.x + window.width; // one past
    qint64 c = 0;
    while (c < width) {
        if (in >= end)
            damaged();
        // The control byte is signed: 0 to 127 announces that many plus one literal bytes, -1 to
        // -127 repeats the next byte 1 - n times (0xFE is -2, three copies), and -128 does
        // nothing. The loop ends when the width is filled; bytes left over before end are ignored.
        const int n = qint8(*in++);
        if (n >= 0) {
            const qint64 run = n + 1;
            // Both limits are tested before anything is copied: a run may neither pass the row's
            // width nor read beyond the row's own bytes into the next row.
            if (run > width - c || run > end - in)
                damaged();
            const qint64 from = std::max(c, first);
            const qint64 to = std::min(c + run, last);
            if (from < to)
                std::memcpy(out + (from - first), in + (from - c), size_t(to - from));
            in += run;
            c += run;
        } else if (n != -128) {
            const qint64 run = 1 - n;
            if (run > width - c || in >= end)
                damaged();
            const qint64 from = std::max(c, first);
            const qint64 to = std::min(c + run, last);
            if (from < to)
                std::memset(out + (from - first), *in, size_t(to - from));
            ++in;
            c += run;
        }
    }
}

// Where the kept rows of a PackBits plane whose row counts have been read begin and end: rows
// outside the window are stepped over by their counts. Every row's end must lie within the data.
std::vector<qint64> packedStarts(Reader &reader, const std::vector<qint64> &rowCounts, qint64 width,
                                 const PSDCrop &window)
{
    const qint64 rows = qint64(rowCounts.size());
    const qint64 firstRow = window.y;
    const qint64 endRow = std::min(rows, window.y + window.height);

    // One entry more than there are kept rows: row i runs from starts[i] to starts[i + 1], and
    // since rows are stored without gaps the end of one is the start of the next.
    std::vector<qint64> starts(size_t(std::max<qint64>(endRow - firstRow, 0) + 1));
    const qint64 size = reader.data->size();
    qint64 position = reader.position;
    for (qint64 r = 0; r < rows; ++r) {
        const qint64 count = rowCounts[size_t(r)];
        // Compared with what remains, so position never passes size and the subtraction stays at
        // zero or above. Rows outside the window are checked too, as the place of every later row
        // depends on their counts.
        if (count > size - position)
            damaged();
        if (r >= firstRow && r < endRow) {
            // A run of two bytes covers at most 128 columns: a shorter row cannot fill the width.
            if (count < (width + 127) / 128 * 2)
                damaged();
            starts[size_t(r - firstRow)] = position;
            starts[size_t(r - firstRow + 1)] = position + count;
        }
        position += count;
    }
    // Left after the plane's last row, not the window's last, which is where mergedRows() finds
    // the next plane.
    reader.position = position;
    return starts;
}

// The window of a raw plane of width x height bytes at offset. Sizes are checked without
// overflow: a stored side may be as large as 2^32 - 1.
PSDChannelRows rawRows(qint64 width, qint64 height, const QByteArray &data, qint64 offset, const PSDCrop &window)
{
    const qint64 left = data.size() - offset;
    // Dividing what is left by the height replaces the product width x height, which could
    // overflow. With 1000 bytes left and 30 rows the quotient is 33, so a width of 34 (1020 bytes)
    // is damaged.
    if (offset < 0 || left < 0 || width <= 0 || height <= 0 || width > left / height)
        damaged();
    return PSDChannelRows{0, width, window, data, offset, {}};
}

// Premultiplied RGBA from four rows: colour = (value x alpha + 127) / 255, alpha kept. SSE2 takes
// 16 pixels at a time with the same division (PixelMath's div255), the rest go one by one.
void interleaveRow(const uchar *r, const uchar *g, const uchar *b, const uchar *a, uchar *out, int width)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    const __m128i opaque = _mm_set1_epi8(char(0xFF));
    // (value x alpha + 128 + ((value x alpha + 128) >> 8)) >> 8 for 8 16-bit lanes.
    const auto times = [&](__m128i value, __m128i alpha) {
        // The lanes are unsigned 16-bit and cannot overflow: the largest sum is 255 x 255 + 128 =
        // 65153, and adding its high byte, 254, gives 65407. For value 200 and alpha 128: 25728,
        // plus 100 is 25828, and shifted down 100.
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(value, alpha), half);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    const auto premultiplied = [&](__m128i value, __m128i alpha) {
        const __m128i low = times(_mm_unpacklo_epi8(value, zero), _mm_unpacklo_epi8(alpha, zero));
        const __m128i high = times(_mm_unpackhi_epi8(value, zero), _mm_unpackhi_epi8(alpha, zero));
        return _mm_packus_epi16(low, high);
    };
    for (; x + 16 <= width; x += 16) {
        __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r + x));
        __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i *>(g + x));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + x));
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + x));
        // Multiplying by alpha 255 gives the value back, so a block of 16 opaque pixels skips the
        // arithmetic with the same result.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(va, opaque)) != 0xFFFF) {
            vr = premultiplied(vr, va);
            vg = premultiplied(vg, va);
            vb = premultiplied(vb, va);
        }
        // Bytes are paired first as r g and b a, then the pairs are woven as 16-bit units into r g
        // b a, four pixels to each of the four stores. The unaligned loads and stores are needed
        // because the rows may start at any address.
        const __m128i rgLow = _mm_unpacklo_epi8(vr, vg);
        const __m128i rgHigh = _mm_unpackhi_epi8(vr, vg);
        const __m128i baLow = _mm_unpacklo_epi8(vb, va);
        const __m128i baHigh = _mm_unpackhi_epi8(vb, va);
        auto *o = reinterpret_cast<__m128i *>(out + 4 * x);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(rgLow, baLow));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(rgLow, baLow));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(rgHigh, baHigh));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(rgHigh, baHigh));
    }
#endif
    for (; x < width; ++x) {
        const uint alpha = a[x];
        uint colour = uint(r[x]) | uint(g[x]) << 8 | uint(b[x]) << 16;
        if (alpha != 255)
            colour = pixel_mul255(colour, alpha);
        // Red sits in the lowest byte of the word, so storing it little-endian puts red, green,
        // blue, alpha in memory in that order on any machine, as the SSE2 part does. The alpha
        // byte is added after the multiplication so that it is not scaled itself.
        const quint32 word = qToLittleEndian(colour | alpha << 24);
        std::memcpy(out + 4 * x, &word, 4);
    }
}

// The raster of rows channels over width x height: rowOf(channel, y, scratch) gives row y of
// channel 0 .. 3 (red, green, blue, alpha), width bytes, using scratch (width bytes of its own for
// each channel) when it must.
template<class RowOf>
QImage interleaved(int width, int height, RowOf rowOf)
{
    QImage image = BrushRaster::context(width, height, false);
    image.setColorSpace(QColorSpace::SRgb);
    uchar *const bits = image.bits(); // the raster was just made: not shared
    const qsizetype stride = image.bytesPerLine();
    parallelBands(height, qint64(width) * 8, [&](int top, int count) {
        // Each band has its own scratch, so bands never write to the same one. It holds four rows
        // because all four channels of a row must be present together when interleaveRow() reads
        // them.
        const std::unique_ptr<uchar[]> scratch(new uchar[size_t(width) * 4]);
        const std::atomic<bool> *const stop = RenderStop::current();
        for (int y = top; y < top + count; ++y) {
            if ((y - top) % RenderStop::rowsPerLook == 0)
                RenderStop::check(stop); // a read the user cancelled stops within a large layer
            const uchar *row[4];
            for (int c = 0; c < 4; ++c)
                row[c] = rowOf(c, y, scratch.get() + size_t(width) * size_t(c));
            interleaveRow(row[0], row[1], row[2], row[3], bits + y * stride, width);
        }
    });
    return image;
}

} // namespace

// Row i counts from the window's top, not the plane's. A raw row is returned as a pointer into
// data with scratch untouched, so a caller must use the returned pointer and not assume scratch
// was filled: with width 100 and a window at x 10, y 2, row 3 starts at offset + 510. A packed row
// is written to scratch, which needs window.width bytes, and may throw Damaged.
const uchar *PSDChannelRows::row(qint64 i, uchar *scratch) const
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    if (compression == 0)
        return bytes + offset + width * (window.y + i) + window.x;
    unpackRow(bytes + starts[size_t(i)], bytes + starts[size_t(i) + 1], width, window, scratch);
    return scratch;
}

PSDChannelRows PSDChannelCoder::rows(int compression, qint64 width, qint64 height, const QByteArray &data, bool psb,
                                     const std::optional<PSDCrop> &crop)
{
    if (width < 1 || height < 1)
        return {};
    // Without a crop the window is the whole plane. The extents are compared with width - x and
    // height - y, after x and y are known to be in range, so no sum can overflow. A crop outside
    // the plane is damaged even when it is empty.
    const PSDCrop window = crop.value_or(PSDCrop{0, 0, width, height});
    if (window.x < 0 || window.y < 0 || window.width < 0 || window.height < 0 || window.x > width
        || window.width > width - window.x || window.y > height || window.height > height - window.y)
        damaged();
    if (window.width == 0 || window.height == 0)
        return {};

    if (compression == 0)
        return rawRows(width, height, data, 0, window);
    if (compression == 1) {
        Reader reader{&data, 0};
        // Counts are read for the full height even under a crop: the packed rows begin after the
        // whole table, and rows above the window can be stepped over only by their counts.
        const std::vector<qint64> rowCounts = counts(reader, height, psb);
        return PSDChannelRows{1, width, window, data, 0, packedStarts(reader, rowCounts, width, window)};
    }
    throw PSDError(PSDError::UnsupportedCompression);
}

PSDPlane PSDChannelCoder::decode(int compression, qint64 width, qint64 height, const QByteArray &data, bool psb,
                                 const std::optional<PSDCrop> &crop)
{
    const PSDChannelRows kept = rows(compression, width, height, data, psb, crop);
    if (kept.empty())
        return {};
    const qint64 rowBytes = kept.window.width;
    PSDPlane plane(size_t(rowBytes * kept.window.height));
    parallelBands(int(kept.window.height), rowBytes, [&](int top, int count) {
        for (int i = top; i < top + count; ++i) {
            uchar *out = plane.data() + qint64(i) * rowBytes;
            // The row's place in the plane serves as scratch, so a packed row is unpacked straight
            // into it and only a raw row, returned as a pointer into the data, still has to be
            // copied. Bands write separate rows and need no lock.
            const uchar *row = kept.row(i, out);
            if (row != out)
                std::memcpy(out, row, size_t(rowBytes));
        }
    });
    return plane;
}

// Locates the first `planes` planes of the composite, whose channels share one compression. Raw
// planes follow one another, so for 100 x 50 pixels the third starts at byte 10000, and one that
// does not fit is damaged. Packed data gives at most `channels` planes, so the result may be
// shorter than asked.
std::vector<PSDChannelRows> PSDChannelCoder::mergedRows(int compression, int width, int height, int channels,
                                                        int planes, const QByteArray &data, bool psb)
{
    const PSDCrop whole{0, 0, width, height};
    const qint64 planeSize = qint64(width) * height;
    std::vector<PSDChannelRows> result;
    result.reserve(size_t(std::max(planes, 0)));
    if (compression == 0) {
        for (int i = 0; i < planes; ++i)
            result.push_back(rawRows(width, height, data, i * planeSize, whole));
        return result;
    }
    if (compression == 1) {
        Reader reader{&data, 0};
        // The count tables of all channels stand before the first packed row, so every table is
        // read, even of channels that are not wanted; stopping early would take counts for pixels.
        // The reader then moves on from plane to plane.
        std::vector<std::vector<qint64>> rowCounts;
        for (int i = 0; i < channels; ++i)
            rowCounts.push_back(counts(reader, height, psb));
        for (int i = 0; i < planes && i < channels; ++i)
            result.push_back(
                PSDChannelRows{1, width, whole, data, 0, packedStarts(reader, rowCounts[size_t(i)], width, whole)});
        return result;
    }
    throw PSDError(PSDError::UnsupportedCompression);
}

// A null channel is allowed and filled in: black for a colour, opaque for alpha. A window of
// another size is the caller's mistake, hence invalid_argument and not PSDError; it must be
// refused because each row is read for the full image width.
QImage PSDChannelCoder::rgbaImage(int width, int height, const PSDChannelRows *red, const PSDChannelRows *green,
                                  const PSDChannelRows *blue, const PSDChannelRows *alpha)
{
    const PSDChannelRows *channels[4] = {red, green, blue, alpha};
    for (const PSDChannelRows *channel : channels) {
        if (channel && (channel->window.width != width || channel->window.height != height))
            throw std::invalid_argument("a colour channel's window is not its image's size");
    }
    // Rows of a missing channel: 0 for a colour, 255 for alpha.
    const std::vector<uchar> zeros(size_t(std::max(width, 0)), 0);
    // Both filler rows are made once and only read afterwards, so all bands can share them.
    const std::vector<uchar> opaque(size_t(std::max(width, 0)), 255);
    return interleaved(width, height, [&](int c, int y, uchar *scratch) {
        if (const PSDChannelRows *channel = channels[c])
            return channel->row(y, scratch);
        return c == 3 ? opaque.data() : zeros.data();
    });
}

QImage PSDChannelCoder::rgbaImage(int width, int height, const PSDPlane &red, const PSDPlane &green,
                                  const PSDPlane &blue, const PSDPlane &alpha)
{
    // Multiplied in 64 bits, since the product of two int sides can exceed an int. Longer planes
    // are accepted and their excess ignored.
    const auto need = size_t(qint64(width) * height);
    if (red.size() < need || green.size() < need || blue.size() < need || alpha.size() < need)
        throw std::invalid_argument("a colour plane is shorter than its image");
    const PSDPlane *planes[4] = {&red, &green, &blue, &alpha};
    return interleaved(width, height,
                       [&](int c, int y, uchar *) { return planes[c]->data() + qint64(y) * width; });
}

QImage PSDChannelCoder::maskImage(int width, int height, const PSDChannelRows &rows)
{
    if (rows.window.width != width || rows.window.height != height)
        throw std::invalid_argument("a mask channel's window is not its image's size");
    QImage image = BrushRaster::context(width, height, true);
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    parallelBands(height, qint64(width) * 2, [&](int top, int count) {
        const std::atomic<bool> *const stop = RenderStop::current();
        for (int y = top; y < top + count; ++y) {
            if ((y - top) % RenderStop::rowsPerLook == 0)
                RenderStop::check(stop);
            uchar *out = bits + y * stride;
            // As in decode(), a packed row is unpacked directly into the image. Only the first
            // width bytes of a line are written; the stride may be longer.
            const uchar *row = rows.row(y, out);
            if (row != out)
                std::memcpy(out, row, size_t(width));
        }
    });
    return image;
}

// Nothing means that no conversion is to be done: there is no profile, it cannot be read, or it
// already describes sRGB.
std::optional<QColorSpace> PSDChannelCoder::conversionProfile(const QByteArray &iccProfile)
{
    if (iccProfile.isEmpty())
        return std::nullopt;
    const QColorSpace space = QColorSpace::fromIccProfile(iccProfile);
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return std::nullopt;
    return space;
}

// Converts the pixels in place and returns whether they were converted. The image is tagged sRGB
// in either case, so false for an image that is not null still means its colour space was set.
bool PSDChannelCoder::convertToSRGB(QImage &image, const QColorSpace &profile)
{
    if (image.isNull())
        return false;
    // A profile the colour engine cannot use leaves the colours as they are, taken as sRGB.
    const std::optional<ProfileConversion> conversion =
        ProfileConversion::toSRGB(profile.iccProfile(), ProfileConversion::Depth::eight, false);
    if (conversion)
        conversion->convertPremultiplied(image.bits(), image.bytesPerLine(), image.width(), image.height());
    image.setColorSpace(QColorSpace::SRgb);
    return conversion.has_value();
}
