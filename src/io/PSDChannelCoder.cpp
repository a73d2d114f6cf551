#include "io/PSDChannelCoder.h"

#include "io/PSDError.h"
#include "io/ProfileConversion.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"
#include "raster/PixelMath.h"


#include <algorithm>
#include <cstring>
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
    qint64 position = 0;

    qint64 left() const { return data->size() - position; }
};

// The row byte counts of `rows` rows: 2 bytes each in PSD, 4 in PSB.
std::vector<qint64> counts(Reader &reader, qint64 rows, bool psb)
{
    const qint64 width = psb ? 4 : 2;
    if (reader.position < 0 || reader.left() / width < rows)
        damaged();
    std::vector<qint64> result(size_t(std::max<qint64>(rows, 0)));
    const auto *bytes = reinterpret_cast<const uchar *>(reader.data->constData() + reader.position);
    for (qint64 r = 0; r < rows; ++r) {
        const uchar *at = bytes + r * width;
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
    const qint64 first = window.x;
    const qint64 last = window.x + window.width; // one past
    qint64 c = 0;
    while (c < width) {
        if (in >= end)
            damaged();
        const int n = qint8(*in++);
        if (n >= 0) {
            const qint64 run = n + 1;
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

// The window of a PackBits plane whose row counts have been read: rows outside the window are
// stepped over by their counts, rows inside are unpacked in row bands on the pool.
PSDPlane unpackRows(Reader &reader, const std::vector<qint64> &rowCounts, qint64 width, const PSDCrop &window)
{
    const qint64 rows = qint64(rowCounts.size());
    const qint64 firstRow = window.y;
    const qint64 endRow = std::min(rows, window.y + window.height);

    // Where each kept row starts; every row's end must lie within the data.
    std::vector<qint64> starts(size_t(std::max<qint64>(endRow - firstRow, 0)));
    const qint64 size = reader.data->size();
    qint64 position = reader.position;
    for (qint64 r = 0; r < rows; ++r) {
        const qint64 count = rowCounts[size_t(r)];
        if (count > size - position)
            damaged();
        if (r >= firstRow && r < endRow) {
            // A run of two bytes covers at most 128 columns: a shorter row cannot fill the width.
            if (count < (width + 127) / 128 * 2)
                damaged();
            starts[size_t(r - firstRow)] = position;
        }
        position += count;
    }

    PSDPlane plane(size_t(window.width * window.height), 0);

    const auto *bytes = reinterpret_cast<const uchar *>(reader.data->constData());
    if (endRow > firstRow) {
        parallelBands(int(endRow - firstRow), width, [&](int top, int count) {
            for (int i = top; i < top + count; ++i) {
                const qint64 start = starts[size_t(i)];
                const qint64 end = start + rowCounts[size_t(firstRow + i)];
                unpackRow(bytes + start, bytes + end, width, window, plane.data() + qint64(i) * window.width);
            }
        });
    }
    reader.position = position;
    return plane;
}

// The window of a raw plane of width x height bytes at offset. Sizes are checked without
// overflow: a stored side may be as large as 2^32 - 1.
PSDPlane cropRaw(qint64 width, qint64 height, const QByteArray &data, qint64 offset, const PSDCrop &window)
{
    const qint64 left = data.size() - offset;
    if (offset < 0 || left < 0 || width <= 0 || height <= 0 || width > left / height)
        damaged();
    PSDPlane plane(size_t(window.width * window.height));
    const char *base = data.constData() + offset + window.x;
    for (qint64 i = 0; i < window.height; ++i)
        std::memcpy(plane.data() + i * window.width, base + width * (window.y + i), size_t(window.width));
    return plane;
}

} // namespace

PSDPlane PSDChannelCoder::decode(int compression, qint64 width, qint64 height, const QByteArray &data, bool psb,
                                 const std::optional<PSDCrop> &crop)
{
    if (width < 1 || height < 1)
        return {};
    const PSDCrop window = crop.value_or(PSDCrop{0, 0, width, height});
    if (window.x < 0 || window.y < 0 || window.width < 0 || window.height < 0 || window.x > width
        || window.width > width - window.x || window.y > height || window.height > height - window.y)
        damaged();
    if (window.width == 0 || window.height == 0)
        return {};

    if (compression == 0)
        return cropRaw(width, height, data, 0, window);
    if (compression == 1) {
        Reader reader{&data, 0};
        const std::vector<qint64> rowCounts = counts(reader, height, psb);
        return unpackRows(reader, rowCounts, width, window);
    }
    throw PSDError(PSDError::UnsupportedCompression);
}

std::vector<PSDPlane> PSDChannelCoder::mergedPlanes(int compression, int width, int height, int channels, int planes,
                                                    const QByteArray &data, bool psb)
{
    const PSDCrop whole{0, 0, width, height};
    const qint64 planeSize = qint64(width) * height;
    std::vector<PSDPlane> result;
    result.reserve(size_t(std::max(planes, 0)));
    if (compression == 0) {
        for (int i = 0; i < planes; ++i)
            result.push_back(cropRaw(width, height, data, i * planeSize, whole));
        return result;
    }
    if (compression == 1) {
        Reader reader{&data, 0};
        std::vector<std::vector<qint64>> rowCounts;
        for (int i = 0; i < channels; ++i)
            rowCounts.push_back(counts(reader, height, psb));
        for (int i = 0; i < planes && i < channels; ++i)
            result.push_back(unpackRows(reader, rowCounts[size_t(i)], width, whole));
        return result;
    }
    throw PSDError(PSDError::UnsupportedCompression);
}

QImage PSDChannelCoder::rgbaImage(int width, int height, const PSDPlane &red, const PSDPlane &green,
                                  const PSDPlane &blue, const PSDPlane &alpha)
{
    const auto need = size_t(qint64(width) * height);
    if (red.size() < need || green.size() < need || blue.size() < need || alpha.size() < need)
        throw std::invalid_argument("a colour plane is shorter than its image");
    QImage image = BrushRaster::context(width, height, false);
    image.setColorSpace(QColorSpace::SRgb);
    uchar *const bits = image.bits(); // the raster was just made: not shared
    const qsizetype stride = image.bytesPerLine();
    parallelBands(height, qint64(width) * 8, [&](int top, int count) {
        for (int y = top; y < top + count; ++y) {
            const qint64 row = qint64(y) * width;
            const uchar *r = red.data() + row;
            const uchar *g = green.data() + row;
            const uchar *b = blue.data() + row;
            const uchar *a = alpha.data() + row;
            uchar *out = bits + y * stride;
            for (int x = 0; x < width; ++x) {
                const uint alphaValue = a[x];
                out[4 * x] = uchar(mul255(uint(r[x]), alphaValue));
                out[4 * x + 1] = uchar(mul255(uint(g[x]), alphaValue));
                out[4 * x + 2] = uchar(mul255(uint(b[x]), alphaValue));
                out[4 * x + 3] = uchar(alphaValue);
            }
        }
    });
    return image;
}

QImage PSDChannelCoder::maskImage(int width, int height, const PSDPlane &plane)
{
    if (plane.size() < size_t(qint64(width) * height))
        throw std::invalid_argument("a mask plane is shorter than its image");
    QImage image = BrushRaster::context(width, height, true);
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = 0; y < height; ++y)
        std::memcpy(bits + y * stride, plane.data() + qint64(y) * width, size_t(width));
    return image;
}

std::optional<QColorSpace> PSDChannelCoder::conversionProfile(const QByteArray &iccProfile)
{
    if (iccProfile.isEmpty())
        return std::nullopt;
    const QColorSpace space = QColorSpace::fromIccProfile(iccProfile);
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return std::nullopt;
    return space;
}

void PSDChannelCoder::convertToSRGB(QImage &image, const QColorSpace &profile)
{
    if (image.isNull())
        return;
    // A profile the colour engine cannot use leaves the colours as they are, taken as sRGB.
    if (const std::optional<ProfileConversion> conversion =
            ProfileConversion::toSRGB(profile.iccProfile(), ProfileConversion::Depth::eight, false))
        conversion->convertPremultiplied(image.bits(), image.bytesPerLine(), image.width(), image.height());
    image.setColorSpace(QColorSpace::SRgb);
}
