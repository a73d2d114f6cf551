// Writes Camera Raw's reference tables, "CameraRawTables.bin", compiled into the program as the
// resource ":/CameraRawTables.bin". Usage: camera_raw_tables OUTPUT
//
// File: "CRT3", grid 17, count 763 and scale 3 (three little-endian u16), then one xz stream of
// 763 tables × 3 planes (red, green, blue output) × 17³ bytes. A plane byte is the signed step
// from the previous grid point's value q, where the decoded output is q × 3 + the identity value
// of the plane's own input coordinate, round(k × 255 / 16). Each table maps the input colour
// (round(r × 255 / 16), round(g × 255 / 16), round(b × 255 / 16)) / 255 to an output colour.
//
// The output is a pure function of this file and of the kernels and records it links: the same
// sources give the same bytes (single-threaded xz at preset 2, which packs the mostly-zero steps to about 310 KB in a
// fraction of the time of the default preset; every table is computed per
// grid point, whatever the band scheduling).
//
// The tables and how each one is made. Levels are the slider values of the index map; every
// neutral level (slider 0) is written as the exact identity (all-zero planes), and the run fails
// if any computed neutral table would differ from it.
//
//   0-80     temperature t × tint τ, levels -100, -75, ..., 100, table 9i + j.
//            PROJECT CHOICE: Bradford chromatic adaptation, in linear sRGB through XYZ (D65
//            primaries), from the source white W(t, τ) = RawImporter::whitePoint(K(t), τ) to the
//            neutral white W(0, 0) = whitePoint(6500 K, 0). K(t) = 1,000,000 / (10⁶ / 6500 − 0.8 t)
//            kelvin, 0.8 mired per slider unit: a positive temperature says the light was bluer than
//            neutral, so the picture is warmed (more red, less blue); a positive tint says the light
//            was greener (whitePoint tint towards larger v), so the picture turns mauve. Results
//            are clipped to 0..1 in linear light.
//   81-101   exposure −5 .. 5 EV in steps of 0.5: the exposure formula of the Exposure adjustment
//            (sRGB decoded, times 2^EV, clipped to 1, encoded), per channel.
//   102-110  whites w = level / 100. PROJECT CHOICE: per channel, y = clamp(x + 0.3 w x³, 0, 1) on
//            sRGB-encoded values: the brightest tones move most, black stays.
//   111-119  blacks b = level / 100. PROJECT CHOICE: y = clamp(x + 0.3 b (1 − x)³, 0, 1).
//   120-128  saturation s = level / 100. PROJECT CHOICE: every channel moved away from (or
//            towards) the encoded luma L = 0.2126 R + 0.7152 G + 0.0722 B by the factor 1 + s,
//            clamped to 0..1: −100 gives grey, +100 doubles the chroma.
//   129-137  vibrance v = level / 100. PROJECT CHOICE: as saturation with the factor
//            1 + v (1 − c)², c = max − min of the encoded colour: weak colours move most.
//   138-186  contrast, 7 brightness rows k × 7 slider levels h. PROJECT CHOICE: per channel, a
//            power curve pivoting on p = brightnesses[k] / 255: below p, y = p (x / p)^γ; above,
//            y = 1 − (1 − p) ((1 − x) / (1 − p))^γ, with γ = 2^(0.7 c), c = level / 100.
//   187-235  highlights a = level / 100 on row k. PROJECT CHOICE: per channel,
//            y = x + 0.9 a (1 − x) (1 − S((1 − x) / w)), S the smoothstep 3t² − 2t³ on 0..1 and
//            w = 0.3 + 0.6 (1 − p): the upper tones move, white stays; a brighter picture narrows
//            the range. |d/dx| of the added term stays below 0.9, so the curve keeps rising.
//   236-284  shadows a = level / 100 on row k. PROJECT CHOICE: y = x + 0.9 a x (1 − S(x / w)),
//            w = 0.3 + 0.6 p: the lower tones move, black stays.
//   285-404  colour mixer luminance, saturation and hue, family f × levels −100, −50, 0, 50, 100:
//            the colour mixer's family step of the curve-and-colour kernel
//            (adjust_camera_raw_curve_color) with that one family value (level / 100) and
//            everything else neutral.
//   405-434  calibration primaries red hue ... blue saturation × five levels: the calibration
//            kernel (adjust_camera_raw_calibration) at process version 6 with that one primary.
//   435-454  parametric curve regions shadows, darks, lights, highlights × five levels:
//            CameraRawCurveSettings::parametric with that one region and the standard dividers
//            25, 50, 75, per channel.
//   455-742  grading colour: blending 0, 50 and 100 (blocks 455, 527, 671), wheels shadows,
//            highlights (and at blending 50 midtones and global), 12 hue sectors (30h degrees) ×
//            saturations 25, 50, 100: the grading wheel step of the curve-and-colour kernel with
//            that one wheel, balance 0.
//   743-762  grading luminance of the shadows, midtones, highlights and global wheels × five
//            levels: the same kernel step with that wheel's luminance, blending 50, balance 0.
#include "filters/CameraRawCurve.h"
#include "filters/pixels/CameraRawKernels.h"
#include "io/RawImporter.h"

#include <QPointF>

#include <lzma.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int grid = 17;
constexpr int points = grid * grid * grid;
constexpr int tableCount = 763;
constexpr int scale = 3;

using Colour = std::array<double, 3>;
using Table = std::vector<Colour>; // points outputs, 0..1; empty: the identity
using ColourMap = std::function<Colour(const Colour &)>;

int identityValue(int k)
{
    return int(std::lround(k * 255.0 / (grid - 1)));
}

Colour inputAt(int i)
{
    return {identityValue(i / (grid * grid)) / 255.0, identityValue(i / grid % grid) / 255.0,
            identityValue(i % grid) / 255.0};
}

double decode(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double encode(double l)
{
    if (!(l > 0))
        return 0;
    if (l >= 1)
        return 1;
    return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
}

double smoothstep(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

Table mapped(const ColourMap &map)
{
    Table table(points);
    for (int i = 0; i < points; ++i)
        table[size_t(i)] = map(inputAt(i));
    return table;
}

// A curve applied to each channel alike: evaluated once at each of the 17 input levels.
Table perChannel(const std::function<double(double)> &curve)
{
    std::array<double, grid> levels{};
    for (int k = 0; k < grid; ++k)
        levels[size_t(k)] = curve(identityValue(k) / 255.0);
    Table table(points);
    for (int i = 0; i < points; ++i)
        table[size_t(i)] = {levels[size_t(i / (grid * grid))], levels[size_t(i / grid % grid)], levels[size_t(i % grid)]};
    return table;
}

// --- white balance ---------------------------------------------------------------------------

using Matrix = std::array<std::array<double, 3>, 3>;

Matrix multiply(const Matrix &a, const Matrix &b)
{
    Matrix m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[size_t(i)][size_t(j)] += a[size_t(i)][size_t(k)] * b[size_t(k)][size_t(j)];
    return m;
}

Colour times(const Matrix &m, const Colour &c)
{
    return {m[0][0] * c[0] + m[0][1] * c[1] + m[0][2] * c[2], m[1][0] * c[0] + m[1][1] * c[1] + m[1][2] * c[2],
            m[2][0] * c[0] + m[2][1] * c[1] + m[2][2] * c[2]};
}

Matrix inverse(const Matrix &m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
        - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix r{};
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

Colour xyzOf(QPointF xy)
{
    return {xy.x() / xy.y(), 1, (1 - xy.x() - xy.y()) / xy.y()};
}

Table whiteBalanceTable(double temperature, double tint)
{
    constexpr Matrix rgbToXyz{{{0.4124564, 0.3575761, 0.1804375},
                               {0.2126729, 0.7151522, 0.0721750},
                               {0.0193339, 0.1191920, 0.9503041}}};
    constexpr Matrix bradford{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    constexpr double neutralKelvin = 6500;
    const double kelvin = 1e6 / (1e6 / neutralKelvin - 0.8 * temperature);
    const Colour source = times(bradford, xyzOf(RawImporter::whitePoint(kelvin, tint)));
    const Colour target = times(bradford, xyzOf(RawImporter::whitePoint(neutralKelvin, 0)));
    Matrix gain{};
    for (int i = 0; i < 3; ++i)
        gain[size_t(i)][size_t(i)] = target[size_t(i)] / source[size_t(i)];
    const Matrix adapt = multiply(inverse(bradford), multiply(gain, bradford));
    const Matrix m = multiply(inverse(rgbToXyz), multiply(adapt, rgbToXyz));
    return mapped([&](const Colour &c) {
        const Colour linear = times(m, {decode(c[0]), decode(c[1]), decode(c[2])});
        return Colour{encode(linear[0]), encode(linear[1]), encode(linear[2])};
    });
}

// --- light and colour ------------------------------------------------------------------------

double luma(const Colour &c)
{
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

Colour scaledFromLuma(const Colour &c, double factor)
{
    const double l = luma(c);
    return {std::clamp(l + (c[0] - l) * factor, 0.0, 1.0), std::clamp(l + (c[1] - l) * factor, 0.0, 1.0),
            std::clamp(l + (c[2] - l) * factor, 0.0, 1.0)};
}

double contrastCurve(double x, double pivot, double amount)
{
    const double gamma = std::exp2(0.7 * amount);
    if (x < pivot)
        return pivot * std::pow(x / pivot, gamma);
    return 1 - (1 - pivot) * std::pow((1 - x) / (1 - pivot), gamma);
}

double highlightsCurve(double x, double pivot, double amount)
{
    const double width = 0.3 + 0.6 * (1 - pivot);
    return x + 0.9 * amount * (1 - x) * (1 - smoothstep((1 - x) / width));
}

double shadowsCurve(double x, double pivot, double amount)
{
    const double width = 0.3 + 0.6 * pivot;
    return x + 0.9 * amount * x * (1 - smoothstep(x / width));
}

// --- tables through the develop kernels ------------------------------------------------------

// The grid colours as an opaque 289 × 17 raster, run through kernel, read back.
Table throughKernel(const std::function<void(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t line)> &kernel)
{
    constexpr uint64_t width = grid * grid;
    constexpr uint64_t height = grid;
    constexpr uint64_t line = width * 4;
    std::vector<uint8_t> raster(size_t(line * height));
    for (int i = 0; i < points; ++i) {
        raster[size_t(i) * 4 + 0] = uint8_t(identityValue(i / (grid * grid)));
        raster[size_t(i) * 4 + 1] = uint8_t(identityValue(i / grid % grid));
        raster[size_t(i) * 4 + 2] = uint8_t(identityValue(i % grid));
        raster[size_t(i) * 4 + 3] = 255;
    }
    kernel(raster.data(), width, height, line);
    Table table(points);
    for (int i = 0; i < points; ++i)
        table[size_t(i)] = {raster[size_t(i) * 4] / 255.0, raster[size_t(i) * 4 + 1] / 255.0,
                            raster[size_t(i) * 4 + 2] / 255.0};
    return table;
}

// The curve-and-colour kernel with identity curves and only the given families or wheels.
Table curveColorTable(const std::array<float, 24> &families, const std::array<float, 12> &wheels, double blending)
{
    std::array<float, 256> identityCurve{};
    for (int i = 0; i < 256; ++i)
        identityCurve[size_t(i)] = float(i / 255.0);
    return throughKernel([&](uint8_t *pixels, uint64_t width, uint64_t height, uint64_t line) {
        adjust_camera_raw_curve_color(pixels, width, height, line, identityCurve.data(), identityCurve.data(), 0,
                                      blending, 0, identityCurve.data(), identityCurve.data(), families.data(), 0,
                                      nullptr, wheels.data(), -1, nullptr, nullptr, 33);
    });
}

Table mixerTable(int array, int family, double amount)
{
    std::array<float, 24> families{};
    families[size_t(array * 8 + family)] = float(amount);
    return curveColorTable(families, {}, 0.5);
}

Table calibrationTable(int primary, double level)
{
    std::array<double, 6> values{};
    values[size_t(primary)] = level;
    return throughKernel([&](uint8_t *pixels, uint64_t width, uint64_t height, uint64_t line) {
        adjust_camera_raw_calibration(pixels, width, height, line, 6, 0, values[0], values[1], values[2], values[3],
                                      values[4], values[5]);
    });
}

// Wheel positions in the kernel's 12 floats: shadows, midtones, highlights, global.
Table gradingColorTable(int wheel, int sector, double saturation, double blending)
{
    std::array<float, 12> wheels{};
    wheels[size_t(wheel * 3)] = float(sector / 12.0);
    wheels[size_t(wheel * 3 + 1)] = float(saturation);
    return curveColorTable({}, wheels, blending);
}

Table gradingLuminanceTable(int wheel, double luminance)
{
    std::array<float, 12> wheels{};
    wheels[size_t(wheel * 3 + 2)] = float(luminance);
    return curveColorTable({}, wheels, 0.5);
}

Table curveRegionTable(int region, double level)
{
    CameraRawCurveSettings curve;
    std::array<double *, 4> regions{&curve.curveShadows, &curve.curveDarks, &curve.curveLights,
                                    &curve.curveHighlights};
    *regions[size_t(region)] = level;
    return perChannel([&](double x) { return curve.parametric(x); });
}

// --- the set ---------------------------------------------------------------------------------

constexpr std::array<double, 5> fiveLevels{-100, -50, 0, 50, 100};
constexpr std::array<double, 7> adaptiveValues{-100, -50, -25, 0, 25, 50, 100};
constexpr std::array<double, 7> brightnesses{53, 80, 104, 130, 160, 190, 224};

std::vector<Table> buildTables(std::vector<int> &neutral)
{
    std::vector<Table> tables;
    tables.reserve(tableCount);
    const auto add = [&](bool isNeutral, const std::function<Table()> &make) {
        if (isNeutral)
            neutral.push_back(int(tables.size()));
        tables.push_back(make());
    };
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j)
            add(i == 4 && j == 4, [&] { return whiteBalanceTable(-100 + 25 * i, -100 + 25 * j); });
    for (int n = 0; n < 21; ++n) {
        const double ev = -5 + 0.5 * n;
        add(n == 10, [&] { return perChannel([&](double x) { return encode(decode(x) * std::exp2(ev)); }); });
    }
    for (int n = 0; n < 9; ++n) {
        const double w = (-100 + 25 * n) / 100.0;
        add(n == 4, [&] { return perChannel([&](double x) { return std::clamp(x + 0.3 * w * x * x * x, 0.0, 1.0); }); });
    }
    for (int n = 0; n < 9; ++n) {
        const double b = (-100 + 25 * n) / 100.0;
        add(n == 4, [&] {
            return perChannel([&](double x) { return std::clamp(x + 0.3 * b * std::pow(1 - x, 3), 0.0, 1.0); });
        });
    }
    for (int n = 0; n < 9; ++n) {
        const double s = (-100 + 25 * n) / 100.0;
        add(n == 4, [&] { return mapped([&](const Colour &c) { return scaledFromLuma(c, 1 + s); }); });
    }
    for (int n = 0; n < 9; ++n) {
        const double v = (-100 + 25 * n) / 100.0;
        add(n == 4, [&] {
            return mapped([&](const Colour &c) {
                const double chroma = std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
                return scaledFromLuma(c, 1 + v * (1 - chroma) * (1 - chroma));
            });
        });
    }
    using Curve = double (*)(double, double, double);
    for (const Curve curve : {Curve(contrastCurve), Curve(highlightsCurve), Curve(shadowsCurve)}) {
        for (int k = 0; k < 7; ++k) {
            for (int h = 0; h < 7; ++h) {
                const double pivot = brightnesses[size_t(k)] / 255;
                const double amount = adaptiveValues[size_t(h)] / 100;
                add(h == 3, [&] {
                    return perChannel([&](double x) { return std::clamp(curve(x, pivot, amount), 0.0, 1.0); });
                });
            }
        }
    }
    for (const int array : {2, 1, 0}) // luminance, saturation, hue blocks; the kernel's order is hue, saturation, luminance
        for (int f = 0; f < 8; ++f)
            for (int l = 0; l < 5; ++l)
                add(l == 2, [&] { return mixerTable(array, f, fiveLevels[size_t(l)] / 100); });
    for (int primary = 0; primary < 6; ++primary)
        for (int l = 0; l < 5; ++l)
            add(l == 2, [&] { return calibrationTable(primary, fiveLevels[size_t(l)]); });
    for (int region = 0; region < 4; ++region)
        for (int l = 0; l < 5; ++l)
            add(l == 2, [&] { return curveRegionTable(region, fiveLevels[size_t(l)]); });
    // Grading colour blocks: wheels in block order, as kernel wheel positions (shadows 0,
    // midtones 1, highlights 2, global 3).
    constexpr std::array<double, 3> saturations{0.25, 0.5, 1.0};
    const std::array<std::pair<double, std::vector<int>>, 3> blocks{
        {{0.0, {0, 2}}, {0.5, {0, 2, 1, 3}}, {1.0, {0, 2}}}};
    for (const auto &block : blocks)
        for (const int wheel : block.second)
            for (int sector = 0; sector < 12; ++sector)
                for (const double saturation : saturations)
                    add(false, [&] { return gradingColorTable(wheel, sector, saturation, block.first); });
    for (int wheel = 0; wheel < 4; ++wheel)
        for (int l = 0; l < 5; ++l)
            add(l == 2, [&] { return gradingLuminanceTable(wheel, fiveLevels[size_t(l)] / 100); });
    return tables;
}

// The difference-coded planes of one table.
bool appendPlanes(const Table &table, bool neutral, std::vector<uint8_t> &out)
{
    bool identity = true;
    for (int c = 0; c < 3; ++c) {
        int previous = 0;
        for (int i = 0; i < points; ++i) {
            const int k = c == 0 ? i / (grid * grid) : c == 1 ? i / grid % grid : i % grid;
            int q = 0;
            if (!neutral) {
                const double value = std::clamp(table[size_t(i)][size_t(c)], 0.0, 1.0) * 255;
                q = int(std::clamp(std::lround((value - identityValue(k)) / scale), -128L, 127L));
            }
            identity = identity && q == 0;
            out.push_back(uint8_t(q - previous));
            previous = q;
        }
    }
    return identity;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: camera_raw_tables OUTPUT\n");
        return 2;
    }
    std::vector<int> neutral;
    const std::vector<Table> tables = buildTables(neutral);
    if (tables.size() != size_t(tableCount)) {
        std::fprintf(stderr, "camera_raw_tables: made %zu tables, not %d\n", tables.size(), tableCount);
        return 1;
    }
    std::vector<uint8_t> planes;
    planes.reserve(size_t(tableCount) * points * 3);
    for (int t = 0; t < tableCount; ++t) {
        const bool isNeutral = std::find(neutral.begin(), neutral.end(), t) != neutral.end();
        if (isNeutral) {
            // Written as the exact identity; computed, it must round to it all the same.
            std::vector<uint8_t> computed;
            if (!appendPlanes(tables[size_t(t)], false, computed)) {
                std::fprintf(stderr, "camera_raw_tables: neutral table %d is not the identity\n", t);
                return 1;
            }
        }
        appendPlanes(tables[size_t(t)], isNeutral, planes);
    }

    std::vector<uint8_t> file = {'C', 'R', 'T', '3', grid, 0, uint8_t(tableCount & 0xff), uint8_t(tableCount >> 8),
                                 scale, 0};
    const size_t header = file.size();
    file.resize(header + lzma_stream_buffer_bound(planes.size()));
    size_t written = 0;
    if (lzma_easy_buffer_encode(2, LZMA_CHECK_CRC64, nullptr, planes.data(), planes.size(), file.data() + header,
                                &written, file.size() - header)
        != LZMA_OK) {
        std::fprintf(stderr, "camera_raw_tables: xz compression failed\n");
        return 1;
    }
    file.resize(header + written);

    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "camera_raw_tables: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
