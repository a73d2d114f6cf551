#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

// Small uncompressed DNG files made in memory, for tests, benchmarks and fuzz seeds: a Bayer
// mosaic (CFA) or linear RGB (LinearRaw) in 16-bit strips, with black and white levels, a colour
// matrix and an as-shot neutral. The tag set is the one LibRaw reads for a developable DNG.
namespace DngWriter {

// XYZ (D65) to linear sRGB: as ColorMatrix1 it makes the camera's own colours linear sRGB.
inline constexpr std::array<double, 9> xyzToSRGB{3.2404542, -1.5371385, -0.4985314, -0.969266,  1.8760108,
                                                 0.041556,  0.0556434,  -0.2040259, 1.0572252};

struct Spec
{
    int width = 8;
    int height = 6;
    bool linearRaw = false;  // LinearRaw (three samples a pixel) instead of a CFA mosaic
    bool fourColours = false; // CFA of four plane colours (0, 1, 3, 2)
    bool oneColour = false;   // LinearRaw of one sample a pixel (a monochrome sensor)
    uint16_t compression = 1; // the stated compression; the strip is always written uncompressed
    // The colour matrix entry written with a denominator of 0 (its numerator kept), or -1.
    int zeroDenominatorEntry = -1;
    uint32_t blackLevel = 0;
    uint32_t whiteLevel = 65535;
    std::array<double, 9> colorMatrix = xyzToSRGB; // XYZ to camera, row by row
    std::array<double, 3> asShotNeutral{1, 1, 1};
    QByteArray make = "Vellanor";
    QByteArray model = "Test Camera";
    // The stored value at (x, y) of the colour plane c (0 red, 1 green, 2 blue; for CFA the
    // mosaic's colour there). Empty: every sample 1000.
    std::function<uint16_t(int x, int y, int c)> sample;
    // Whether stated sizes may differ from the data: the strip holds dataRows rows when that is
    // 0 or more (a file whose data is cut short).
    int dataRows = -1;
    // The TIFF orientation (1 upright, 3 turned half round, 6 and 8 turned a quarter, 2, 4, 5, 7
    // mirrored), or 0 for none written.
    uint16_t orientation = 0;
};

namespace detail {

struct Entry
{
    uint16_t tag;
    uint16_t type; // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 10 SRATIONAL
    uint32_t count;
    QByteArray data; // little-endian values
};

inline void put16(QByteArray &out, uint16_t v)
{
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}

inline void put32(QByteArray &out, uint32_t v)
{
    put16(out, uint16_t(v & 0xffff));
    put16(out, uint16_t(v >> 16));
}

inline Entry shorts(uint16_t tag, std::vector<uint16_t> values)
{
    Entry e{tag, 3, uint32_t(values.size()), {}};
    for (uint16_t v : values)
        put16(e.data, v);
    return e;
}

inline Entry longs(uint16_t tag, std::vector<uint32_t> values)
{
    Entry e{tag, 4, uint32_t(values.size()), {}};
    for (uint32_t v : values)
        put32(e.data, v);
    return e;
}

inline Entry bytes(uint16_t tag, std::vector<uint8_t> values)
{
    Entry e{tag, 1, uint32_t(values.size()), {}};
    for (uint8_t v : values)
        e.data.append(char(v));
    return e;
}

inline Entry ascii(uint16_t tag, const QByteArray &text)
{
    Entry e{tag, 2, uint32_t(text.size() + 1), text};
    e.data.append('\0');
    return e;
}

inline Entry rationals(uint16_t tag, bool isSigned, const std::vector<double> &values, int zeroDenominator = -1)
{
    Entry e{tag, uint16_t(isSigned ? 10 : 5), uint32_t(values.size()), {}};
    for (size_t i = 0; i < values.size(); ++i) {
        put32(e.data, uint32_t(int32_t(std::lround(values[i] * 10000))));
        put32(e.data, int(i) == zeroDenominator ? 0 : 10000);
    }
    return e;
}

} // namespace detail

// The DNG file described.
inline QByteArray write(const Spec &spec)
{
    using namespace detail;
    const bool linear = spec.linearRaw || spec.oneColour;
    const int samples = spec.linearRaw && !spec.oneColour ? 3 : 1;
    const int rows = spec.dataRows >= 0 ? spec.dataRows : spec.height;
    QByteArray pixels;
    pixels.reserve(qsizetype(spec.width) * rows * samples * 2);
    // The CFA pattern 0 1 / 1 2 (red green / green blue); a four-colour mosaic calls its second
    // green colour 3.
    const auto cfaColour = [&](int x, int y) {
        const int index = (y & 1) * 2 + (x & 1);
        static constexpr int three[4] = {0, 1, 1, 2};
        static constexpr int four[4] = {0, 1, 3, 2};
        return spec.fourColours ? four[index] : three[index];
    };
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            for (int s = 0; s < samples; ++s) {
                const int c = linear ? s : cfaColour(x, y);
                put16(pixels, spec.sample ? spec.sample(x, y, c) : uint16_t(1000));
            }
        }
    }

    std::vector<Entry> entries;
    entries.push_back(longs(254, {0}));
    entries.push_back(longs(256, {uint32_t(spec.width)}));
    entries.push_back(longs(257, {uint32_t(spec.height)}));
    entries.push_back(shorts(258, std::vector<uint16_t>(size_t(samples), 16)));
    entries.push_back(shorts(259, {spec.compression}));
    entries.push_back(shorts(262, {uint16_t(linear ? 34892 : 32803)}));
    entries.push_back(ascii(271, spec.make));
    entries.push_back(ascii(272, spec.model));
    entries.push_back(longs(273, {0})); // strip offset, filled in below
    if (spec.orientation)
        entries.push_back(shorts(274, {spec.orientation}));
    entries.push_back(shorts(277, {uint16_t(samples)}));
    entries.push_back(longs(278, {uint32_t(spec.height)}));
    entries.push_back(longs(279, {uint32_t(pixels.size())}));
    entries.push_back(shorts(284, {1}));
    if (!linear) {
        entries.push_back(shorts(33421, {2, 2}));
        entries.push_back(spec.fourColours ? bytes(33422, {0, 1, 3, 2}) : bytes(33422, {0, 1, 1, 2}));
    }
    entries.push_back(bytes(50706, {1, 4, 0, 0}));
    entries.push_back(ascii(50708, spec.make + ' ' + spec.model));
    if (!linear)
        entries.push_back(spec.fourColours ? bytes(50710, {0, 1, 2, 3}) : bytes(50710, {0, 1, 2}));
    entries.push_back(longs(50714, {spec.blackLevel}));
    entries.push_back(longs(50717, {spec.whiteLevel}));
    std::vector<double> matrix(spec.colorMatrix.begin(), spec.colorMatrix.end());
    std::vector<double> neutral(spec.asShotNeutral.begin(), spec.asShotNeutral.end());
    if (spec.fourColours) {
        // The fourth colour (the second green) sees what the first green sees.
        matrix.insert(matrix.end(), spec.colorMatrix.begin() + 3, spec.colorMatrix.begin() + 6);
        neutral.push_back(spec.asShotNeutral[1]);
    }
    if (spec.oneColour) {
        // One colour that sees luminance (Y), and a neutral of one value.
        matrix = {0, 1, 0};
        neutral = {spec.asShotNeutral[1]};
    }
    entries.push_back(rationals(50721, true, matrix, spec.zeroDenominatorEntry));
    entries.push_back(rationals(50728, false, neutral));
    entries.push_back(shorts(50778, {21}));

    // Layout: header, IFD, the values that do not fit in four bytes, then the strip.
    const uint32_t ifdOffset = 8;
    const uint32_t ifdSize = 2 + uint32_t(entries.size()) * 12 + 4;
    uint32_t extraOffset = ifdOffset + ifdSize;
    uint32_t extraSize = 0;
    for (const Entry &e : entries) {
        if (e.data.size() > 4)
            extraSize += uint32_t(e.data.size() + (e.data.size() & 1));
    }
    const uint32_t stripOffset = extraOffset + extraSize;
    for (Entry &e : entries) {
        if (e.tag == 273) {
            e.data.clear();
            put32(e.data, stripOffset);
        }
    }

    QByteArray out("II");
    put16(out, 42);
    put32(out, ifdOffset);
    put16(out, uint16_t(entries.size()));
    QByteArray extra;
    for (const Entry &e : entries) {
        put16(out, e.tag);
        put16(out, e.type);
        put32(out, e.count);
        if (e.data.size() <= 4) {
            QByteArray inline4 = e.data;
            inline4.append(QByteArray(4 - inline4.size(), '\0'));
            out.append(inline4);
        } else {
            put32(out, extraOffset + uint32_t(extra.size()));
            extra.append(e.data);
            if (e.data.size() & 1)
                extra.append('\0');
        }
    }
    put32(out, 0); // no next IFD
    out.append(extra);
    out.append(pixels);
    return out;
}

// Writes the described file to path; false when it cannot.
inline bool save(const Spec &spec, const QString &path)
{
    QFile file(path);
    const QByteArray data = write(spec);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace DngWriter
