/*
 * Unpacks a packed set of colour tables and turns slider values into weighted picks from it. The
 * set is read, checked and expanded on first use and then kept, and stages hold bare pointers into
 * it. stages(), mixerStages() and gradingStages() each return an ordered list that compose() hands
 * to the kernel to build one float LUT. brightness() measures a picture so that the adaptive
 * sliders can choose their rows, and neutralize() finds a white balance by trying stages on a
 * single colour.
 */
#include "filters/CameraRawTables.h"

#include "filters/CameraRawSettings.h"
#include "filters/ImageAdjustmentPixels.h"
#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"

#include <QFile>
#include <QPainter>

#include <lzma.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

constexpr int tablesGrid = CameraRawTables::grid;
constexpr int tablePoints = tablesGrid * tablesGrid * tablesGrid; // 4,913
constexpr qsizetype tableBytes = qsizetype(tablePoints) * 3;   // 14,739
constexpr qsizetype setBytes = tableBytes * CameraRawTables::count; // 11,245,857
// Four signature bytes, then three 16-bit numbers: grid, table count and step scale.
constexpr qsizetype headerBytes = 10;
constexpr qsizetype lutFloats = qsizetype(CameraRawTables::lutGrid) * CameraRawTables::lutGrid
    * CameraRawTables::lutGrid * 3;

constexpr char missingText[] = "Camera Raw's tables are missing from the build";
constexpr char headerText[] = "Camera Raw's tables have the wrong header";
constexpr char sizeText[] = "Camera Raw's tables do not unpack to their size";

// Slider levels of the brightness-adaptive rows and the brightness of each row (0..255).
constexpr std::array<double, 7> adaptiveValues{-100, -50, -25, 0, 25, 50, 100};
constexpr std::array<double, 7> brightnesses{53, 80, 104, 130, 160, 190, 224};

// First tables of each block of the set.
constexpr int exposureBase = 81;
// Blocks follow each other without gaps, so a base is the previous base plus that block's levels.
// White balance fills 0 to 80 with 9 × 9 tables, and the 21 exposure levels from 81 end at 101.
constexpr int whitesBase = 102;
constexpr int blacksBase = 111;
constexpr int saturationBase = 120;
constexpr int vibranceBase = 129;
constexpr int contrastBase = 138;
constexpr int highlightsBase = 187;
constexpr int shadowsBase = 236;
constexpr int mixerLuminanceBase = 285;
constexpr int mixerSaturationBase = 325;
constexpr int mixerHueBase = 365;
constexpr int calibrationBase = 405;
constexpr int curveBase = 435;
// One block per blending level. The outer two hold 72 tables, 12 hues × 3 saturations for shadows
// and for highlights; the middle one holds 144, because midtones and global exist only there.
constexpr std::array<int, 3> gradingColorBases{455, 527, 671};
constexpr int gradingLuminanceBase = 743;

uint16_t readU16(const char *bytes)
{
    // Low byte first. The casts to uint8_t matter where char is signed: a byte of 128 or more
    // would otherwise extend its sign into the high half.
    return uint16_t(uint8_t(bytes[0]) | (uint16_t(uint8_t(bytes[1])) << 8));
}

std::vector<uint8_t> load()
{
    QFile file(QStringLiteral(":/CameraRawTables.bin"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::logic_error(missingText);
    const QByteArray bytes = file.readAll();
    std::vector<uint8_t> set = CameraRawTables::decode(bytes);
    if (lcRendering().isInfoEnabled())
        qCInfo(lcRendering) << "Camera Raw's tables loaded:" << CameraRawTables::count << "tables";
    return set;
}

// The first call loads the set and so may throw. The index is not checked; the pointer stays valid
// because the set is never changed after loading.
const uint8_t *tableAt(int index)
{
    return CameraRawTables::tables().data() + qsizetype(index) * tableBytes;
}

// Two tables of a row of levels, blended linearly at the value's place in it.
CameraRawStage stage(int base, double value, double low, double step, int count)
{
    // Exposure 1.3 with low -5 and step 0.5 gives g = 12.6, so levels 12 and 13 get the weights
    // 0.4 and 0.6.
    double g = (value - low) / step;
    // Written as a negation so that a NaN also lands on the first level.
    if (!(g > 0))
        g = 0;
    const double m = std::min(g, double(count - 1));
    // Stops one short of the last level so that l + 1 exists; the top value then has f = 1 and
    // takes the last table in full.
    const int l = std::min(int(m), count - 2);
    const double f = m - l;
    CameraRawStage s{};
    s.tables[0] = tableAt(base + l);
    s.weights[0] = float(1 - f);
    s.tables[1] = tableAt(base + l + 1);
    s.weights[1] = float(f);
    return s;
}

CameraRawStage fiveLevels(int base, double value)
{
    return stage(base, value, -100, 50, 5);
}

// The four tables around the value and the brightness in a 7 × 7 brightness-adaptive block.
CameraRawStage adaptive(int base, double value, double brightness)
{
    // std::clamp would hand a NaN through and spoil all four weights, so a NaN counts as the
    // darkest row.
    const double b = std::isnan(brightness) ? brightnesses.front()
                                            : std::clamp(brightness, brightnesses.front(), brightnesses.back());
    int k = 0;
    // Finds the last row strictly below b, starting at 5 so that row k + 1 exists. Brightness 117
    // gives k = 2 and o = (117 - 104) / 26 = 0.5; exactly 130 also gives k = 2, with o = 1.
    if (b > brightnesses[1]) {
        for (int i = 5; i >= 0; --i) {
            if (brightnesses[size_t(i)] < b) {
                k = i;
                break;
            }
        }
    }
    const double o = (b - brightnesses[size_t(k)]) / (brightnesses[size_t(k) + 1] - brightnesses[size_t(k)]);

    const double v = ImageAdjustmentPixels::clamp(value, -100, 100, 0);
    // Upper bounds are inclusive, so 0 falls in interval 2 with r = 1, which is the level for 0 in
    // full. The value 30 gives h = 4 and r = 0.2; at brightness 117 the four weights are then 0.4,
    // 0.1, 0.4 and 0.1.
    const int h = v <= -50 ? 0 : v <= -25 ? 1 : v <= 0 ? 2 : v <= 25 ? 3 : v <= 50 ? 4 : 5;
    const double r = (v - adaptiveValues[size_t(h)]) / (adaptiveValues[size_t(h) + 1] - adaptiveValues[size_t(h)]);

    CameraRawStage s{};
    s.tables[0] = tableAt(base + 7 * k + h);
    s.weights[0] = float((1 - o) * (1 - r));
    s.tables[1] = tableAt(base + 7 * k + h + 1);
    s.weights[1] = float((1 - o) * r);
    s.tables[2] = tableAt(base + 7 * (k + 1) + h);
    s.weights[2] = float(o * (1 - r));
    s.tables[3] = tableAt(base + 7 * (k + 1) + h + 1);
    s.weights[3] = float(o * r);
    return s;
}

// The level of a white-balance axis and the fraction towards the next one.
void balanceLevel(double value, int &level, double &fraction)
{
    // Nine levels 25 apart: 10 becomes 4.4, so level 4 and fraction 0.4. The level never exceeds
    // 7, because whiteBalance() also reads the next one; 100 is therefore level 7 with fraction 1.
    // A NaN falls to level 0.
    fraction = (value + 100) / 25;
    if (!(fraction > 0)) {
        level = 0;
        fraction = 0;
    } else if (fraction >= 8) {
        level = 7;
        fraction = 1;
    } else {
        level = std::min(int(fraction), 7);
        fraction -= level;
    }
}

std::vector<float> newLut()
{
    // Turns a failed allocation into the render error that the develop reports to its callers.
    try {
        return std::vector<float>(static_cast<size_t>(lutFloats));
    } catch (const std::bad_alloc &) {
        throw RasterError(RasterError::renderFailed);
    }
}

// Zero for a neutral grey, and larger the further the channels lie apart; neutralize() minimises
// it.
double spreadOf(double colour[3])
{
    return std::max({colour[0], colour[1], colour[2]}) - std::min({colour[0], colour[1], colour[2]});
}

} // namespace

std::vector<uint8_t> CameraRawTables::decode(const QByteArray &file)
{
    const char *bytes = file.constData();
    // The size test comes first so that the signature and header reads stay inside the data. It
    // also refuses a header with nothing after it.
    if (file.size() <= headerBytes || std::memcmp(bytes, "CRT3", 4) != 0 || readU16(bytes + 4) != grid
        || readU16(bytes + 6) != count || readU16(bytes + 8) == 0)
        throw std::logic_error(headerText);
    const int scale = readU16(bytes + 8);

    std::vector<uint8_t> planes(static_cast<size_t>(setBytes));
    // The largest value switches off the decoder's memory limit.
    uint64_t memoryLimit = std::numeric_limits<uint64_t>::max();
    size_t inPosition = 0;
    size_t outPosition = 0;
    const size_t inSize = size_t(file.size() - headerBytes);
    const lzma_ret result = lzma_stream_buffer_decode(&memoryLimit, 0, nullptr,
                                                      reinterpret_cast<const uint8_t *>(bytes + headerBytes),
                                                      &inPosition, inSize, planes.data(), &outPosition, planes.size());
    // Both positions must reach the end: a short result would leave tables at zero, and unread
    // input means the file holds more than the set.
    if (result != LZMA_OK || outPosition != planes.size() || inPosition != inSize)
        throw std::logic_error(sizeText);

    // Each plane is a running sum of signed 8-bit steps from the identity table.
    std::array<int, tablesGrid> base{};
    // With 17 grid points the levels are 0, 16, 32 and so on up to 255.
    for (int k = 0; k < tablesGrid; ++k)
        base[size_t(k)] = int(std::lround(k * 255.0 / (tablesGrid - 1)));
    std::vector<uint8_t> set(static_cast<size_t>(setBytes));
    for (int t = 0; t < count; ++t) {
        for (int c = 0; c < 3; ++c) {
            // The packed data keeps each table as three separate channel planes, while the
            // finished set interleaves the channels, hence the output stride of 3.
            const uint8_t *plane = planes.data() + qsizetype(t) * tableBytes + qsizetype(c) * tablePoints;
            uint8_t *out = set.data() + qsizetype(t) * tableBytes + c;
            int8_t sum = 0;
            int i = 0;
            for (int r = 0; r < tablesGrid; ++r) {
                for (int g = 0; g < tablesGrid; ++g) {
                    for (int b = 0; b < tablesGrid; ++b, ++i) {
                        // Steps are added modulo 256, so a byte of 255 means -1: a sum of 3
                        // becomes 258, which wraps to 2. The sum starts again at 0 for each plane.
                        sum = int8_t(uint8_t(sum) + plane[i]);
                        const int k = c == 0 ? r : c == 1 ? g : b;
                        // The sum is an offset in units of scale from the identity level: with
                        // scale 2, sum -3 and level 16 the entry is 10.
                        out[qsizetype(i) * 3] = uint8_t(std::clamp(sum * scale + base[size_t(k)], 0, 255));
                    }
                }
            }
        }
    }
    return set;
}

// Initialisation of a function's static is thread-safe, so callers that arrive together wait for a
// single load.
const std::vector<uint8_t> &CameraRawTables::tables()
{
    // A load that throws leaves the static unset, so the next call tries again.
    static const std::vector<uint8_t> set = load();
    return set;
}

std::vector<float> CameraRawTables::identity()
{
    std::vector<float> lut = newLut();
    // Calls the kernel directly with no stages, because compose() answers an empty list with an
    // empty vector instead of a LUT.
    camera_raw_compose(lut.data(), lutGrid, nullptr, 0, grid);
    return lut;
}

std::vector<float> CameraRawTables::compose(const std::vector<CameraRawStage> &stages)
{
    // The empty vector stands for the identity, so no LUT is allocated when nothing adjusts.
    if (stages.empty())
        return {};
    std::vector<float> lut = newLut();
    camera_raw_compose(lut.data(), lutGrid, stages.data(), int(stages.size()), grid);
    return lut;
}

const uint8_t *CameraRawTables::exposureTables()
{
    return tableAt(exposureBase);
}

CameraRawStage CameraRawTables::whiteBalance(double temperature, double tint)
{
    int i = 0;
    double d = 0;
    int j = 0;
    double e = 0;
    balanceLevel(temperature, i, d);
    balanceLevel(tint, j, e);
    CameraRawStage s{};
    // Temperature picks the group of nine and tint the table inside it. Temperature 10 and tint
    // -25 give tables 39, 40, 48 and 49 with the weights 0.6, 0, 0.4 and 0; neutral sliders land
    // on table 40.
    s.tables[0] = tableAt(9 * i + j);
    s.weights[0] = float((1 - d) * (1 - e));
    s.tables[1] = tableAt(9 * i + j + 1);
    s.weights[1] = float((1 - d) * e);
    s.tables[2] = tableAt(9 * (i + 1) + j);
    s.weights[2] = float(d * (1 - e));
    s.tables[3] = tableAt(9 * (i + 1) + j + 1);
    s.weights[3] = float(d * e);
    return s;
}

std::optional<CameraRawTables::Balance> CameraRawTables::neutralize(double red, double green, double blue)
{
    // A channel this close to black, or below it, gives no balance.
    if (!(std::min({red, green, blue}) > 0.0001))
        return std::nullopt;
    // Works on a fresh copy of the colour each time, since the kernel writes its result back into
    // the array.
    const auto spreadAt = [&](double temperature, double tint) {
        double colour[3] = {red, green, blue};
        const CameraRawStage s = whiteBalance(temperature, tint);
        camera_raw_stage_color(&s, grid, colour);
        return spreadOf(colour);
    };
    Balance best;
    double bestSpread = spreadAt(0, 0);
    // Radius and step of each pass, coarse to fine. The passes try at most 21 × 21, 11 × 11 and 9
    // × 9 positions, 643 in all, and still end on steps of 0.5.
    constexpr std::array<std::array<double, 2>, 3> passes{{{100, 10}, {10, 2}, {2, 0.5}}};
    for (const auto &[radius, step] : passes) {
        // Copied because best moves during the pass, which would otherwise shift the grid being
        // walked.
        const Balance centre = best;
        const int n = int(std::lround(2 * radius / step));
        for (int i = 0; i <= n; ++i) {
            const double temperature = centre.temperature - radius + i * step;
            if (std::abs(temperature) > 100)
                continue;
            for (int j = 0; j <= n; ++j) {
                const double tint = centre.tint - radius + j * step;
                if (std::abs(tint) > 100)
                    continue;
                const double spread = spreadAt(temperature, tint);
                // Strictly smaller, so a tie keeps the earlier find and a colour that nothing
                // improves keeps the starting balance.
                if (spread < bestSpread) {
                    bestSpread = spread;
                    best = {temperature, tint};
                }
            }
        }
    }
    return best;
}

// Expects normalised settings: a NaN passes the tests against 0 and would take the lowest level of
// an evenly spaced block. A slider at 0 adds no stage, and the order of the pushes is the order in
// which compose() receives them.
std::vector<CameraRawStage> CameraRawTables::stages(const CameraRawSettings &settings, const Brightness &brightness)
{
    std::vector<CameraRawStage> list;
    const CameraRawCalibrationSettings &c = settings.calibration;
    // The order must match the table blocks, five levels each: redHue starts at 405, redSaturation
    // at 410 and blueSaturation at 430.
    const std::array<double, 6> primaries{c.redHue, c.redSaturation, c.greenHue,
                                          c.greenSaturation, c.blueHue, c.blueSaturation};
    for (int i = 0; i < 6; ++i) {
        if (primaries[size_t(i)] != 0)
            list.push_back(fiveLevels(calibrationBase + 5 * i, primaries[size_t(i)]));
    }
    if (settings.exposure != 0)
        list.push_back(stage(exposureBase, settings.exposure, -5, 0.5, 21));
    if (settings.temperature != 0 || settings.tint != 0)
        list.push_back(whiteBalance(settings.temperature, settings.tint));
    // Each of the three adaptive sliders reads its own brightness measure, and the measures are
    // not interchangeable.
    if (settings.contrast != 0)
        list.push_back(adaptive(contrastBase, settings.contrast, brightness.maxMean));
    if (settings.highlights != 0)
        list.push_back(adaptive(highlightsBase, settings.highlights, brightness.logMean));
    if (settings.shadows != 0)
        list.push_back(adaptive(shadowsBase, settings.shadows, brightness.lumaMean));
    if (settings.whites != 0)
        list.push_back(stage(whitesBase, settings.whites, -100, 25, 9));
    if (settings.blacks != 0)
        list.push_back(stage(blacksBase, settings.blacks, -100, 25, 9));
    if (settings.saturation != 0)
        list.push_back(stage(saturationBase, settings.saturation, -100, 25, 9));
    if (settings.vibrance != 0)
        list.push_back(stage(vibranceBase, settings.vibrance, -100, 25, 9));
    // The region tables are used only with these dividers; otherwise the four region sliders add
    // no stage here.
    if (settings.curve.hasMeasuredDividers()) {
        const CameraRawCurveSettings &curve = settings.curve;
        const std::array<double, 4> regions{curve.curveShadows, curve.curveDarks, curve.curveLights,
                                            curve.curveHighlights};
        for (int j = 0; j < 4; ++j) {
            if (regions[size_t(j)] != 0)
                list.push_back(fiveLevels(curveBase + 5 * j, regions[size_t(j)]));
        }
    }
    return list;
}

std::vector<CameraRawStage> CameraRawTables::mixerStages(const CameraRawMixerSettings &mixer)
{
    std::vector<CameraRawStage> list;
    const std::array<std::pair<const std::array<double, 8> *, int>, 3> arrays{
        {{&mixer.luminance, mixerLuminanceBase}, {&mixer.saturation, mixerSaturationBase}, {&mixer.hue, mixerHueBase}}};
    for (const auto &[values, base] : arrays) {
        for (int f = 0; f < 8; ++f) {
            // A saturation of 50 at f = 2 starts at 325 + 10 = 335 and takes table 338 with weight
            // 1.
            if ((*values)[size_t(f)] != 0)
                list.push_back(fiveLevels(base + 5 * f, (*values)[size_t(f)]));
        }
    }
    return list;
}

std::vector<CameraRawStage> CameraRawTables::gradingStages(const CameraRawGradingSettings &grading)
{
    std::vector<CameraRawStage> list;
    const std::array<CameraRawGradeWheel, 4> wheels = grading.wheels(); // shadows, midtones, highlights, global
    for (int w = 0; w < 4; ++w) {
        if (wheels[size_t(w)].luminance != 0)
            list.push_back(fiveLevels(gradingLuminanceBase + 5 * w, wheels[size_t(w)].luminance));
    }

    // Balance shifts strength between the highlight and shadow wheels. At -50 the weights are 0.3
    // and 1.6, at 50 they are 2 and 0.3, and at 0 both are 1. The max calls stop a weight from
    // turning negative, which would happen beyond about 71.
    const double b = grading.balance / 100;
    double highlightsWeight = 0;
    double shadowsWeight = 0;
    if (b < 0) {
        highlightsWeight = std::max(1 + 1.4 * b, 0.0);
        shadowsWeight = 1 - 1.2 * b;
    } else {
        highlightsWeight = std::max(1 + 2 * b, 0.0);
        shadowsWeight = std::max(1 - 1.4 * b, 0.0);
    }

    // Blending 25 mixes levels 0 and 1 equally, 50 is level 1 in full, and 75 mixes levels 1 and 2
    // equally.
    int blendLow = 0;
    double blendFraction = 0;
    if (grading.blending > 50) {
        blendLow = 1;
        blendFraction = (std::min(grading.blending, 100.0) - 50) / 50;
    } else if (grading.blending > 0) {
        blendFraction = grading.blending / 50;
    }

    // Wheel, its weight and its block offset inside a blending block, in the order applied.
    struct Wheel
    {
        // A reference into the grading argument, so an entry must not outlive this call.
        const CameraRawGradeWheel &wheel;
        double weight;
        int offset;
        bool blended;
    };
    const std::array<Wheel, 4> order{{{grading.global, 1, 108, false},
                                      {grading.midtones, 1, 72, false},
                                      {grading.highlights, highlightsWeight, 36, true},
                                      {grading.shadows, shadowsWeight, 0, true}}};
    constexpr std::array<double, 4> saturationLevels{0, 25, 50, 100};
    for (const Wheel &entry : order) {
        // The weight can push saturation past its range, so 80 at weight 2 gives 160 and is capped
        // at 100 below. A wheel weighted down to 0 adds no stage.
        const double effective = entry.wheel.saturation * entry.weight;
        if (!(effective > 0))
            continue;
        const double s = std::min(effective, 100.0);
        const int lower = s <= 25 ? 0 : s <= 50 ? 1 : 2;
        const double t = (s - saturationLevels[size_t(lower)])
            / (saturationLevels[size_t(lower) + 1] - saturationLevels[size_t(lower)]);
        const std::array<std::pair<int, double>, 2> saturations{{{lower, 1 - t}, {lower + 1, t}}};

        // fmod keeps the sign, so the sector is wrapped by hand: hue -30 gives x = -1 and sector
        // 11. Hue 345 lies halfway between sector 11 and sector 0.
        const double x = std::fmod(entry.wheel.hue, 360) / 30;
        const double whole = std::floor(x);
        const int h0 = ((int(whole) % 12) + 12) % 12;
        const std::array<std::pair<int, double>, 2> hues{{{h0, 1 - (x - whole)}, {(h0 + 1) % 12, x - whole}}};

        std::vector<std::pair<int, double>> blends;
        if (entry.blended)
            blends = {{blendLow, 1 - blendFraction}, {blendLow + 1, blendFraction}};
        else
            blends = {{1, 1}};

        // Holds up to eight tables: two hues × two saturations, doubled for a blended wheel. Slots
        // of an unblended wheel beyond the fourth keep their initial value.
        CameraRawStage st{};
        int slot = 0;
        for (const auto &[level, blendWeight] : blends) {
            for (const auto &[sector, hueWeight] : hues) {
                for (const auto &[saturationLevel, saturationWeight] : saturations) {
                    // The set has no tables for saturation 0, so that share gets a null pointer
                    // but keeps its weight, and the stored levels count from 1. Shadows at
                    // blending level 0, sector 11 and saturation level 2 use table 455 + 33 + 1 =
                    // 489.
                    st.tables[slot] = saturationLevel == 0
                        ? nullptr
                        : tableAt(gradingColorBases[size_t(level)] + entry.offset + 3 * sector + saturationLevel - 1);
                    st.weights[slot] = float(saturationWeight * (blendWeight * hueWeight));
                    ++slot;
                }
            }
        }
        list.push_back(st);
    }
    return list;
}

CameraRawTables::Brightness CameraRawTables::brightness(const unsigned char *pixels, int width, int height,
                                                        long long bytesPerLine)
{
    // Negative sizes are raised to 0 before the unsigned casts. The results are scaled by 255 to
    // match the row brightnesses that adaptive() compares them with.
    double result[3] = {0.5, 0.5, 0.5};
    camera_raw_statistics(pixels, uint64_t(std::max(width, 0)), uint64_t(std::max(height, 0)), uint64_t(bytesPerLine),
                          result);
    return {result[0] * 255, result[1] * 255, result[2] * 255};
}

CameraRawTables::Brightness CameraRawTables::brightness(const QImage &image)
{
    try {
        QImage canvas = BrushRaster::context(image.width(), image.height(), false);
        {
            // The inner scope ends the painter before the canvas pixels are read.
            QPainter painter(&canvas);
            BrushRaster::draw(image, QRectF(0, 0, image.width(), image.height()), painter);
        }
        return brightness(canvas.constBits(), canvas.width(), canvas.height(), canvas.bytesPerLine());
    } catch (const RasterError &e) {
        // A failed measurement does not stop the develop: it is logged, and the default brightness
        // is returned.
        qCWarning(lcRendering) << "Camera Raw could not measure the picture's brightness:" << e.what();
        return {};
    }
}
