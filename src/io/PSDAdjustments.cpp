// Photoshop adjustment layers: the Levels, Curves and Hue/Saturation blocks as the editor's own
// adjustment settings. All numbers are big-endian.
#include "io/PSDAdjustments.h"

#include "io/PSDNotes.h"

#include <QtEndian>

#include <algorithm>
#include <array>

namespace {

constexpr qsizetype levelsSize = 292;
constexpr qsizetype hueSize = 16;
constexpr int curveChannels = 4; // composite, red, green, blue

// Whether n bytes from at lie inside the bytes.
bool fits(const QByteArray &bytes, qsizetype at, qsizetype n)
{
    return at >= 0 && n >= 0 && at <= bytes.size() - n;
}

quint16 u16(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

qint16 i16(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<qint16>(bytes.constData() + at);
}

// One channel's point list at the cursor: a 16-bit count, then (output, input) pairs. Nothing
// when it runs past the block.
std::optional<std::vector<CurvePoint>> pointList(const QByteArray &block, qsizetype &at)
{
    if (!fits(block, at, 2))
        return std::nullopt;
    const int count = u16(block, at);
    at += 2;
    if (!fits(block, at, qsizetype(count) * 4))
        return std::nullopt;
    std::vector<CurvePoint> points;
    points.reserve(size_t(count));
    for (int i = 0; i < count; ++i, at += 4) {
        const double output = std::min<int>(u16(block, at), 255);
        const double input = std::min<int>(u16(block, at + 2), 255);
        points.push_back(CurvePoint{input, output});
    }
    return points;
}

// A read point list as a whole curve: sorted by input (points of equal input keep their order)
// and run out flat to 0 and 255. A single point says nothing and leaves the straight line.
std::vector<CurvePoint> completed(std::vector<CurvePoint> points)
{
    if (points.size() < 2)
        return {{0, 0}, {255, 255}};
    std::stable_sort(points.begin(), points.end(), [](const CurvePoint &a, const CurvePoint &b) { return a.x < b.x; });
    if (points.front().x != 0)
        points.insert(points.begin(), CurvePoint{0, points.front().y});
    if (points.back().x != 255)
        points.push_back(CurvePoint{255, points.back().y});
    return points;
}

// A "curv" block: a map flag byte (a map curve cannot be held), a 16-bit version (1 or 4) and a
// 32-bit field, for version 1 the channels present (bit 0 composite, then red, green, blue), for
// version 4 their count; then one point list per channel present, in order. Lists past blue are
// read and dropped.
std::optional<LayerAdjustment> curves(const QByteArray &block)
{
    if (!fits(block, 0, 7) || block.at(0) != 0)
        return std::nullopt;
    const quint16 version = u16(block, 1);
    if (version != 1 && version != 4)
        return std::nullopt;
    const quint32 field = qFromBigEndian<quint32>(block.constData() + 3);
    std::vector<int> channels; // the channel of each list in the block, in order
    if (version == 1) {
        for (int bit = 0; bit < 32; ++bit) {
            if (field & (quint32(1) << bit))
                channels.push_back(bit);
        }
    } else {
        for (quint32 i = 0; i < std::min<quint32>(field, curveChannels); ++i)
            channels.push_back(int(i));
    }
    LayerAdjustment adjustment;
    adjustment.kind = AdjustmentKind::curves;
    qsizetype at = 7;
    for (const int channel : channels) {
        std::optional<std::vector<CurvePoint>> points = pointList(block, at);
        if (!points)
            return std::nullopt;
        if (channel < curveChannels)
            adjustment.curves.channels[size_t(channel)] = completed(std::move(*points));
    }
    if (!adjustment.curves.isValid())
        return std::nullopt;
    return adjustment;
}

// A Hue/Saturation shift within what the editor holds.
RangeAdjustment shift(const QByteArray &block, qsizetype at)
{
    return RangeAdjustment{std::clamp<double>(i16(block, at), -360, 360),
                           std::clamp<double>(i16(block, at + 2), -100, 100),
                           std::clamp<double>(i16(block, at + 4), -100, 100)};
}

// A hue in degrees, wrapped into 0 up to 360.
double wrapped(int degrees)
{
    const int remainder = degrees % 360;
    return remainder < 0 ? remainder + 360 : remainder;
}

} // namespace

std::optional<LayerAdjustment> PSDAdjustments::parse(const std::map<QString, QByteArray> &blocks)
{
    if (const auto found = blocks.find(QStringLiteral("levl")); found != blocks.end())
        return levels(found->second);
    if (const auto found = blocks.find(QStringLiteral("curv")); found != blocks.end())
        return curves(found->second);
    for (const char *key : {"hue2", "hue "}) {
        if (const auto found = blocks.find(QString::fromLatin1(key)); found != blocks.end())
            return hue(found->second);
    }
    return std::nullopt;
}

std::optional<LayerAdjustment> PSDAdjustments::levels(const QByteArray &block)
{
    if (block.size() < levelsSize)
        return std::nullopt;
    LayerAdjustment adjustment;
    adjustment.kind = AdjustmentKind::levels;
    // From byte 2 (after the version), one record of five 16-bit numbers per channel: input
    // black, input white, output black, output white and gamma times 100.
    for (size_t channel = 0; channel < adjustment.levels.ranges.size(); ++channel) {
        const qsizetype at = 2 + qsizetype(channel) * 10;
        LevelRange range;
        range.black = u16(block, at);
        range.white = u16(block, at + 2);
        range.outputBlack = u16(block, at + 4);
        range.outputWhite = u16(block, at + 6);
        range.gamma = u16(block, at + 8) / 100.0;
        adjustment.levels.ranges[channel] = range.normalized();
    }
    return adjustment;
}

std::optional<LayerAdjustment> PSDAdjustments::hue(const QByteArray &block)
{
    if (block.size() < hueSize)
        return std::nullopt;
    const bool colorize = block.at(2) != 0;
    HueSaturationSettings settings(0, 0, 0, colorize, ColorRange::master);
    // The colorization values (bytes 4 to 9) replace the master shifts (10 to 15) when set.
    settings.adjustments[ColorRange::master] = shift(block, colorize ? 4 : 10);
    if (!colorize) {
        constexpr std::array<ColorRange, 6> colorRanges{ColorRange::reds,  ColorRange::yellows, ColorRange::greens,
                                                        ColorRange::cyans, ColorRange::blues,   ColorRange::magentas};
        for (size_t j = 0; j < colorRanges.size(); ++j) {
            const qsizetype at = 16 + 14 * qsizetype(j);
            if (!fits(block, at, 14))
                break;
            settings.bands[colorRanges[j]] = HueBand{wrapped(i16(block, at)), wrapped(i16(block, at + 2)),
                                                     wrapped(i16(block, at + 4)), wrapped(i16(block, at + 6))};
            settings.adjustments[colorRanges[j]] = shift(block, at + 8);
        }
    }
    LayerAdjustment adjustment;
    adjustment.kind = AdjustmentKind::hueSaturation;
    adjustment.hsvSettings = settings;
    return adjustment;
}

std::vector<QString> PSDAdjustments::formulaNotes(const LayerAdjustment &adjustment)
{
    if (adjustment.kind != AdjustmentKind::hueSaturation || !adjustment.hsvSettings || adjustment.hsvSettings->colorize)
        return {};
    bool lightness = false;
    bool ranges = false;
    for (const auto &[range, shift] : adjustment.hsvSettings->adjustments) {
        lightness = lightness || shift.lightness != 0;
        ranges = ranges || (range != ColorRange::master && (shift.hue != 0 || shift.saturation != 0));
    }
    std::vector<QString> notes;
    if (lightness)
        notes.push_back(PSDNotes::hueSaturationLightness());
    if (ranges)
        notes.push_back(PSDNotes::hueSaturationRanges());
    return notes;
}
