/*
 * Converts layer adjustments to and from the JSON of a project manifest. ManifestJson::encoded and
 * ManifestJson::adjustment are the entry points; each settings type has an encoded() overload and
 * a matching reader in the unnamed namespace. Both directions must use the same keys and the same
 * rawValue names, or a written manifest cannot be read back. The readers reach members through the
 * ManifestJson helpers and call refuse() on unknown names, wrong array shapes and seeds out of
 * range, so a bad value ends the whole read.
 */
#include "project/ManifestJson.h"

#include <limits>

namespace {

using Json = ManifestJson;

// Joins lookup and type conversion, so what happens to a missing or wrongly typed member is
// decided in ManifestJson and not in each reader.
double numberAt(const QJsonObject &object, const char *key)
{
    return Json::number(Json::member(object, key));
}

// The boolean counterpart of numberAt.
bool booleanAt(const QJsonObject &object, const char *key)
{
    return Json::boolean(Json::member(object, key));
}

// The first value of the table whose stored name equals the text exactly.
template <typename Enum, size_t N>
Enum kindNamed(const QJsonValue &value, const std::array<Enum, N> &table)
{
    // The names come from the same rawValue() that the writers use, and the comparison is
    // case-sensitive. Changing such a string makes manifests stored with the old one unreadable,
    // and an enum value left out of its table can be written but not read.
    const QString name = Json::string(value);
    for (const Enum candidate : table) {
        if (rawValue(candidate) == name)
            return candidate;
    }
    // Nothing is returned after this call, so the function relies on refuse() not coming back.
    Json::refuse();
}

// A seed is stored as a JSON integer and must fit 32 unsigned bits.
quint32 seed(const QJsonValue &value)
{
    const qint64 stored = Json::integer(value);
    // Checked while still 64 bits wide: 4294967295 is the largest seed accepted, and 4294967296
    // would otherwise wrap to 0 in the cast.
    if (stored < 0 || stored > qint64(std::numeric_limits<quint32>::max()))
        Json::refuse();
    return quint32(stored);
}

// The components are written as they are, with no scaling or rounding; colour() reads them back by
// the same three keys.
QJsonObject encoded(const AdjustmentColor &color)
{
    return QJsonObject{{QStringLiteral("red"), color.red},
                       {QStringLiteral("green"), color.green},
                       {QStringLiteral("blue"), color.blue}};
}

// toObject() turns anything that is not an object into an empty one, so a wrong type shows up as
// missing members. The other readers of objects here depend on the same behaviour.
AdjustmentColor colour(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    return AdjustmentColor{numberAt(object, "red"), numberAt(object, "green"), numberAt(object, "blue")};
}

// One entry of the ranges array in LevelsSettings. It carries no channel name, since its position
// in the array identifies it.
QJsonObject encoded(const LevelRange &range)
{
    return QJsonObject{{QStringLiteral("black"), range.black},
                       {QStringLiteral("gamma"), range.gamma},
                       {QStringLiteral("white"), range.white},
                       {QStringLiteral("outputBlack"), range.outputBlack},
                       {QStringLiteral("outputWhite"), range.outputWhite}};
}

// The ranges are written in index order, and levels() puts them back by index, so reordering them
// would give each range to a different channel.
QJsonObject encoded(const LevelsSettings &levels)
{
    QJsonArray ranges;
    for (const LevelRange &range : levels.ranges)
        ranges.append(encoded(range));
    return QJsonObject{{QStringLiteral("channel"), rawValue(levels.channel)}, {QStringLiteral("ranges"), ranges}};
}

LevelsSettings levels(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue ranges = Json::member(object, "ranges");
    // Exactly four ranges are accepted. A shorter or longer list is refused as a whole, not padded
    // or cut.
    if (!ranges.isArray() || ranges.toArray().size() != 4)
        Json::refuse();
    LevelsSettings result;
    result.channel = kindNamed(Json::member(object, "channel"), allLevelsChannels);
    const QJsonArray array = ranges.toArray();
    for (qsizetype i = 0; i < 4; ++i) {
        const QJsonObject range = array.at(i).toObject();
        // The values are filled by position, so their order must follow the fields of LevelRange.
        // As they are all numbers, a swapped pair would compile without complaint.
        result.ranges[size_t(i)] = LevelRange{numberAt(range, "black"), numberAt(range, "gamma"),
                                              numberAt(range, "white"), numberAt(range, "outputBlack"),
                                              numberAt(range, "outputWhite")};
    }
    return result;
}

// Written as an array of channels, each an array of points. Channel order and point order are both
// kept, and a channel without points becomes an empty array.
QJsonObject encoded(const CurvesSettings &curves)
{
    QJsonArray channels;
    for (const std::vector<CurvePoint> &points : curves.channels) {
        QJsonArray list;
        for (const CurvePoint &point : points)
            list.append(QJsonObject{{QStringLiteral("x"), point.x}, {QStringLiteral("y"), point.y}});
        channels.append(list);
    }
    return QJsonObject{{QStringLiteral("channel"), rawValue(curves.channel)}, {QStringLiteral("channels"), channels}};
}

CurvesSettings curves(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    CurvesSettings result;
    result.channel = kindNamed(Json::member(object, "channel"), allLevelsChannels);
    // Channels are appended below, so any that a default CurvesSettings holds must go first, or
    // the stored ones would end up behind them.
    result.channels.clear();
    const QJsonValue channels = Json::member(object, "channels");
    if (!channels.isArray())
        Json::refuse();
    for (const QJsonValue &list : channels.toArray()) {
        // toArray() would turn a wrong type into an empty list, and a damaged channel would then
        // pass as one without points.
        if (!list.isArray())
            Json::refuse();
        std::vector<CurvePoint> points;
        for (const QJsonValue &point : list.toArray()) {
            const QJsonObject pointObject = point.toObject();
            // Points keep their stored order; they are not sorted here. CurvePoint is filled by
            // position, x before y.
            points.push_back(CurvePoint{numberAt(pointObject, "x"), numberAt(pointObject, "y")});
        }
        result.channels.push_back(std::move(points));
    }
    return result;
}

// Both maps are written as flat arrays in which a range name is followed by its object, so two
// ranges give four elements. rangeMap() reads this layout back in steps of two.
QJsonObject encoded(const HueSaturationSettings &settings)
{
    QJsonArray adjustments;
    for (const auto &[range, shift] : settings.adjustments) {
        adjustments.append(rawValue(range));
        adjustments.append(QJsonObject{{QStringLiteral("hue"), shift.hue},
                                       {QStringLiteral("saturation"), shift.saturation},
                                       {QStringLiteral("lightness"), shift.lightness}});
    }
    // Bands use the same alternating layout but a list of their own, so a range can have a band
    // without an adjustment, or the reverse.
    QJsonArray bands;
    for (const auto &[range, band] : settings.bands) {
        bands.append(rawValue(range));
        bands.append(QJsonObject{{QStringLiteral("falloffStart"), band.falloffStart},
                                 {QStringLiteral("rangeStart"), band.rangeStart},
                                 {QStringLiteral("rangeEnd"), band.rangeEnd},
                                 {QStringLiteral("falloffEnd"), band.falloffEnd}});
    }
    return QJsonObject{{QStringLiteral("range"), rawValue(settings.range)},
                       {QStringLiteral("colorize"), settings.colorize},
                       {QStringLiteral("invertRange"), settings.invertRange},
                       {QStringLiteral("adjustments"), adjustments},
                       {QStringLiteral("bands"), bands}};
}

// Walks an array of range name, object, range name, object, ...; a later entry for a range
// replaces an earlier one. An odd length fails on the missing last object.
template <typename Entry, typename Read>
std::map<ColorRange, Entry> rangeMap(const QJsonValue &value, Read read)
{
    if (!value.isArray())
        Json::refuse();
    const QJsonArray array = value.toArray();
    std::map<ColorRange, Entry> result;
    for (qsizetype i = 0; i < array.size(); i += 2) {
        // The entry sits one place after its name. It is read by the caller's function, which lets
        // adjustments and bands share this walk.
        const Entry entry = read(array.at(i + 1).toObject());
        // The name goes through kindNamed(), so an unknown range refuses the whole map and is not
        // skipped.
        result[kindNamed(array.at(i), allColorRanges)] = entry;
    }
    return result;
}

HueSaturationSettings hueSaturation(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    // The constructor arguments only serve as a starting point: the range, both flags and both
    // maps are replaced by stored values below.
    HueSaturationSettings result(0, 0, 0, false, ColorRange::master);
    result.range = kindNamed(Json::member(object, "range"), allColorRanges);
    result.colorize = booleanAt(object, "colorize");
    result.invertRange = booleanAt(object, "invertRange");
    result.adjustments = rangeMap<RangeAdjustment>(Json::member(object, "adjustments"), [](const QJsonObject &shift) {
        return RangeAdjustment{numberAt(shift, "hue"), numberAt(shift, "saturation"), numberAt(shift, "lightness")};
    });
    // The band is filled by position, from the start of the falloff to its end, in the order in
    // which the writer lists the keys.
    result.bands = rangeMap<HueBand>(Json::member(object, "bands"), [](const QJsonObject &band) {
        return HueBand{numberAt(band, "falloffStart"), numberAt(band, "rangeStart"), numberAt(band, "rangeEnd"),
                       numberAt(band, "falloffEnd")};
    });
    return result;
}

// All three numbers are written each time; the choice to leave exposure out altogether is made in
// ManifestJson::encoded.
QJsonObject encoded(const ExposureSettings &settings)
{
    return QJsonObject{{QStringLiteral("exposure"), settings.exposure},
                       {QStringLiteral("offset"), settings.offset},
                       {QStringLiteral("gamma"), settings.gamma}};
}

// Filled by position, with offset before gamma, so the order must match the fields of
// ExposureSettings.
ExposureSettings exposure(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    return ExposureSettings{numberAt(object, "exposure"), numberAt(object, "offset"), numberAt(object, "gamma")};
}

// The two colours are nested objects written by the AdjustmentColor overload of encoded().
QJsonObject encoded(const GradientMapSettings &settings)
{
    return QJsonObject{{QStringLiteral("shadows"), encoded(settings.shadows)},
                       {QStringLiteral("highlights"), encoded(settings.highlights)},
                       {QStringLiteral("reversed"), settings.reversed}};
}

// Each colour is looked up here and unpacked by colour(), so a gradient map with either one
// damaged is refused.
GradientMapSettings gradientMap(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    GradientMapSettings result;
    result.shadows = colour(Json::member(object, "shadows"));
    result.highlights = colour(Json::member(object, "highlights"));
    result.reversed = booleanAt(object, "reversed");
    return result;
}

// The seed is widened to qint64 because a 32-bit int would turn seeds above 2147483647 negative,
// and seed() refuses negative numbers.
QJsonObject encoded(const GrainSettings &settings)
{
    return QJsonObject{{QStringLiteral("amount"), settings.amount},
                       {QStringLiteral("size"), settings.size},
                       {QStringLiteral("roughness"), settings.roughness},
                       {QStringLiteral("seed"), qint64(settings.seed)}};
}

GrainSettings grain(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    GrainSettings result;
    result.amount = numberAt(object, "amount");
    result.size = numberAt(object, "size");
    result.roughness = numberAt(object, "roughness");
    // This goes through seed() and not numberAt(), which adds the check for a whole number within
    // 32 unsigned bits.
    result.seed = seed(Json::member(object, "seed"));
    return result;
}

// The tint hue and saturation are stored even when tint is off, so their values survive until it
// is switched on again.
QJsonObject encoded(const BlackWhiteSettings &settings)
{
    return QJsonObject{{QStringLiteral("reds"), settings.reds},
                       {QStringLiteral("yellows"), settings.yellows},
                       {QStringLiteral("greens"), settings.greens},
                       {QStringLiteral("cyans"), settings.cyans},
                       {QStringLiteral("blues"), settings.blues},
                       {QStringLiteral("magentas"), settings.magentas},
                       {QStringLiteral("tint"), settings.tint},
                       {QStringLiteral("tintHue"), settings.tintHue},
                       {QStringLiteral("tintSaturation"), settings.tintSaturation}};
}

// Each field is assigned by name, so the order of these lines is free; only the keys have to match
// those of the writer.
BlackWhiteSettings blackWhite(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    BlackWhiteSettings result;
    result.reds = numberAt(object, "reds");
    result.yellows = numberAt(object, "yellows");
    result.greens = numberAt(object, "greens");
    result.cyans = numberAt(object, "cyans");
    result.blues = numberAt(object, "blues");
    result.magentas = numberAt(object, "magentas");
    result.tint = booleanAt(object, "tint");
    result.tintHue = numberAt(object, "tintHue");
    result.tintSaturation = numberAt(object, "tintSaturation");
    return result;
}

// Three numbers for each of the shadows, midtones and highlights, stored flat under separate keys,
// followed by one flag.
QJsonObject encoded(const ColorBalanceSettings &settings)
{
    return QJsonObject{{QStringLiteral("shadowCyanRed"), settings.shadowCyanRed},
                       {QStringLiteral("shadowMagentaGreen"), settings.shadowMagentaGreen},
                       {QStringLiteral("shadowYellowBlue"), settings.shadowYellowBlue},
                       {QStringLiteral("midCyanRed"), settings.midCyanRed},
                       {QStringLiteral("midMagentaGreen"), settings.midMagentaGreen},
                       {QStringLiteral("midYellowBlue"), settings.midYellowBlue},
                       {QStringLiteral("highlightCyanRed"), settings.highlightCyanRed},
                       {QStringLiteral("highlightMagentaGreen"), settings.highlightMagentaGreen},
                       {QStringLiteral("highlightYellowBlue"), settings.highlightYellowBlue},
                       {QStringLiteral("preserveLuminosity"), settings.preserveLuminosity}};
}

// All ten members are looked up, with no fallback to the defaults of ColorBalanceSettings for one
// that is absent.
ColorBalanceSettings colorBalance(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    ColorBalanceSettings result;
    result.shadowCyanRed = numberAt(object, "shadowCyanRed");
    result.shadowMagentaGreen = numberAt(object, "shadowMagentaGreen");
    result.shadowYellowBlue = numberAt(object, "shadowYellowBlue");
    result.midCyanRed = numberAt(object, "midCyanRed");
    result.midMagentaGreen = numberAt(object, "midMagentaGreen");
    result.midYellowBlue = numberAt(object, "midYellowBlue");
    result.highlightCyanRed = numberAt(object, "highlightCyanRed");
    result.highlightMagentaGreen = numberAt(object, "highlightMagentaGreen");
    result.highlightYellowBlue = numberAt(object, "highlightYellowBlue");
    result.preserveLuminosity = booleanAt(object, "preserveLuminosity");
    return result;
}

} // namespace

// Writes one adjustment. The basic members, levels and curves included, are written whatever the
// kind is, while optional settings get a key only when they hold a value. The calls are qualified
// as ::encoded because inside this class the plain name finds the ManifestJson members first and
// hides the overloads above.
QJsonObject ManifestJson::encoded(const LayerAdjustment &adjustment)
{
    QJsonObject object{{QStringLiteral("kind"), rawValue(adjustment.kind)},
                       {QStringLiteral("hue"), adjustment.hue},
                       {QStringLiteral("saturation"), adjustment.saturation},
                       {QStringLiteral("lightness"), adjustment.lightness},
                       {QStringLiteral("colorize"), adjustment.colorize},
                       {QStringLiteral("levels"), ::encoded(adjustment.levels)},
                       {QStringLiteral("curves"), ::encoded(adjustment.curves)}};
    // An unset setting leaves no key at all, not a null or a default, so unset and set to 0 remain
    // different in the file.
    if (adjustment.hsvSettings)
        object.insert(QStringLiteral("hsvSettings"), ::encoded(*adjustment.hsvSettings));
    if (adjustment.exposureSettings)
        object.insert(QStringLiteral("exposureSettings"), ::encoded(*adjustment.exposureSettings));
    if (adjustment.gradientMapSettings)
        object.insert(QStringLiteral("gradientMapSettings"), ::encoded(*adjustment.gradientMapSettings));
    if (adjustment.grainSettings)
        object.insert(QStringLiteral("grainSettings"), ::encoded(*adjustment.grainSettings));
    if (adjustment.blackWhiteSettings)
        object.insert(QStringLiteral("blackWhiteSettings"), ::encoded(*adjustment.blackWhiteSettings));
    if (adjustment.colorBalanceSettings)
        object.insert(QStringLiteral("colorBalanceSettings"), ::encoded(*adjustment.colorBalanceSettings));
    if (adjustment.blurRadius)
        object.insert(QStringLiteral("blurRadius"), *adjustment.blurRadius);
    if (adjustment.motionAngle)
        object.insert(QStringLiteral("motionAngle"), *adjustment.motionAngle);
    if (adjustment.motionDistance)
        object.insert(QStringLiteral("motionDistance"), *adjustment.motionDistance);
    if (adjustment.noiseAmount)
        object.insert(QStringLiteral("noiseAmount"), *adjustment.noiseAmount);
    // Tests whether the flag is set, not whether it is true: a stored false is written too.
    if (adjustment.noiseGaussian)
        object.insert(QStringLiteral("noiseGaussian"), *adjustment.noiseGaussian);
    if (adjustment.noiseMonochromatic)
        object.insert(QStringLiteral("noiseMonochromatic"), *adjustment.noiseMonochromatic);
    // Widened for the same reason as the grain seed.
    if (adjustment.noiseSeed)
        object.insert(QStringLiteral("noiseSeed"), qint64(*adjustment.noiseSeed));
    return object;
}

// Reads what encoded() wrote. Members that are written each time are fetched through member() and
// are therefore required; those that may be left out go through optional(), which gets the key and
// the reader for the value. A new field needs a line here and one in encoded(), and belongs with
// the optional ones if manifests without it must still load.
LayerAdjustment ManifestJson::adjustment(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    LayerAdjustment result;
    result.kind = kindNamed(Json::member(object, "kind"), allAdjustmentKinds);
    result.hue = numberAt(object, "hue");
    result.saturation = numberAt(object, "saturation");
    result.lightness = numberAt(object, "lightness");
    result.colorize = booleanAt(object, "colorize");
    // The reader is passed as a function, so the same helper serves whole settings objects here
    // and plain numbers and flags below.
    result.hsvSettings = optional(object, "hsvSettings", hueSaturation);
    result.levels = levels(Json::member(object, "levels"));
    result.curves = curves(Json::member(object, "curves"));
    result.exposureSettings = optional(object, "exposureSettings", exposure);
    result.gradientMapSettings = optional(object, "gradientMapSettings", gradientMap);
    result.grainSettings = optional(object, "grainSettings", grain);
    result.blackWhiteSettings = optional(object, "blackWhiteSettings", blackWhite);
    result.colorBalanceSettings = optional(object, "colorBalanceSettings", colorBalance);
    result.blurRadius = optional(object, "blurRadius", number);
    result.motionAngle = optional(object, "motionAngle", number);
    result.motionDistance = optional(object, "motionDistance", number);
    result.noiseAmount = optional(object, "noiseAmount", number);
    result.noiseGaussian = optional(object, "noiseGaussian", boolean);
    result.noiseMonochromatic = optional(object, "noiseMonochromatic", boolean);
    // Uses the file's own seed() so that the noise seed has the same limits as the grain seed.
    result.noiseSeed = optional(object, "noiseSeed", seed);
    return result;
}
