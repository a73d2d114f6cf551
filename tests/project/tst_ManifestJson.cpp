#include "ProjectFixtures.h"
#include "project/ManifestJson.h"
#include "document/ProjectError.h"

#include <QJsonDocument>
#include <QtTest>

#include <functional>

namespace {

// The value of "v" in a one-key object written as JSON text, so that numbers keep their spelling
// through Qt's own parser.
QJsonValue valueOf(const QByteArray &json)
{
    return QJsonDocument::fromJson("{\"v\": " + json + "}").object().value(QLatin1StringView("v"));
}

// The kind of the ProjectError that the call throws, or -1 when it returns.
int refusalKind(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ProjectError &error) {
        return int(error.kind);
    }
    return -1;
}

} // namespace

class tst_ManifestJson : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readers_data();
    void readers();
    void uuidReadsEitherCase();
    void optionalTreatsNullAsAbsent();
    void pairs();
    void spelledIntegers_data();
    void spelledIntegers();
    void transformRoundTrip();
    void effectsRefusals_data();
    void effectsRefusals();
    void effectsRoundTrip();
    void effectsEnabledFlag();
    void adjustmentRefusals_data();
    void adjustmentRefusals();
    void adjustmentRoundTrip();
    void adjustmentRangeMaps();
    void writtenText();
    void manifestRoundTrip();
    void manifestRefusals_data();
    void manifestRefusals();
    void idsAndGuidesWrittenBack();
    void header();
    void styleReadings();
};

void tst_ManifestJson::readers_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("string") << "string" << QByteArray("\"text\"") << true;
    QTest::newRow("empty string") << "string" << QByteArray("\"\"") << true;
    QTest::newRow("string from number") << "string" << QByteArray("1") << false;
    QTest::newRow("string from null") << "string" << QByteArray("null") << false;
    QTest::newRow("boolean") << "boolean" << QByteArray("false") << true;
    QTest::newRow("boolean from 0") << "boolean" << QByteArray("0") << false;
    QTest::newRow("boolean from text") << "boolean" << QByteArray("\"true\"") << false;
    QTest::newRow("number") << "number" << QByteArray("0.25") << true;
    QTest::newRow("number from integer") << "number" << QByteArray("1") << true;
    QTest::newRow("number from text") << "number" << QByteArray("\"1\"") << false;
    QTest::newRow("number from null") << "number" << QByteArray("null") << false;
    QTest::newRow("integer") << "integer" << QByteArray("11") << true;
    QTest::newRow("negative integer") << "integer" << QByteArray("-9223372036854775808") << true;
    QTest::newRow("integer with fraction") << "integer" << QByteArray("11.5") << false;
    QTest::newRow("integer over 64 bits") << "integer" << QByteArray("9223372036854775808") << false;
    QTest::newRow("integer from text") << "integer" << QByteArray("\"11\"") << false;
    QTest::newRow("uuid") << "uuid" << QByteArray("\"0F8FAD5B-D9CB-469F-A165-70867728950E\"") << true;
    QTest::newRow("uuid in braces") << "uuid" << QByteArray("\"{0F8FAD5B-D9CB-469F-A165-70867728950E}\"") << false;
    QTest::newRow("uuid without hyphens") << "uuid" << QByteArray("\"0F8FAD5BD9CB469FA16570867728950E\"") << false;
    QTest::newRow("uuid with trailing text") << "uuid" << QByteArray("\"0F8FAD5B-D9CB-469F-A165-70867728950Ex\"") << false;
    QTest::newRow("uuid with other letters") << "uuid" << QByteArray("\"0F8FAD5B-D9CB-469F-A165-70867728950G\"") << false;
}

void tst_ManifestJson::readers()
{
    QFETCH(QString, reader);
    QFETCH(QByteArray, json);
    QFETCH(bool, accepted);
    const QJsonValue value = valueOf(json);
    const int kind = refusalKind([&] {
        if (reader == "string")
            ManifestJson::string(value);
        else if (reader == "boolean")
            ManifestJson::boolean(value);
        else if (reader == "number")
            ManifestJson::number(value);
        else if (reader == "integer")
            ManifestJson::integer(value);
        else
            ManifestJson::uuid(value);
    });
    QCOMPARE(kind, accepted ? -1 : int(ProjectError::invalidProject));
}

void tst_ManifestJson::uuidReadsEitherCase()
{
    const QUuid id = ManifestJson::uuid(valueOf("\"0f8fad5b-d9cb-469f-a165-70867728950e\""));
    QCOMPARE(id, QUuid::fromString(QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}")));
    QCOMPARE(ManifestJson::number(valueOf("1")), 1.0);
    QCOMPARE(ManifestJson::integer(valueOf("-7")), qint64(-7));
}

void tst_ManifestJson::optionalTreatsNullAsAbsent()
{
    const QJsonObject object = QJsonDocument::fromJson(R"({"a": null, "b": 2})").object();
    QVERIFY(!ManifestJson::optional(object, "a", ManifestJson::number));
    QVERIFY(!ManifestJson::optional(object, "missing", ManifestJson::number));
    QCOMPARE(ManifestJson::optional(object, "b", ManifestJson::number), std::optional<double>(2));
    QCOMPARE(refusalKind([&] { ManifestJson::optional(object, "b", ManifestJson::string); }),
             int(ProjectError::invalidProject));
}

void tst_ManifestJson::pairs()
{
    QCOMPARE(ManifestJson::point(valueOf("[1, 2, 3]")), QPointF(1, 2));
    QCOMPARE(ManifestJson::pair(valueOf("[0.5, -4]")), std::make_pair(0.5, -4.0));
    QCOMPARE(refusalKind([] { ManifestJson::pair(valueOf("[1]")); }), 0);
    QCOMPARE(refusalKind([] { ManifestJson::pair(valueOf("{\"x\": 1, \"y\": 2}")); }), 0);
    QCOMPARE(refusalKind([] { ManifestJson::pair(valueOf("[1, \"2\"]")); }), 0);
    QCOMPARE(ManifestJson::pair(3, 4), (QJsonArray{3, 4}));
}

void tst_ManifestJson::spelledIntegers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("plain integers") << QByteArray(R"({"version": 11, "list": [{"n": 2}]})") << true;
    QTest::newRow("fraction") << QByteArray(R"({"version": 11.0})") << false;
    QTest::newRow("exponent") << QByteArray(R"({"version": 1.1e1})") << false;
    QTest::newRow("upper-case exponent") << QByteArray(R"({"version": 11E0})") << false;
    QTest::newRow("in an array element") << QByteArray(R"({"version": 1, "list": [{"n": 3}, {"n": 2.0}]})") << false;
    QTest::newRow("same key elsewhere") << QByteArray(R"({"other": {"version": 11.0}, "n": 2.0})") << true;
    QTest::newRow("number key beside") << QByteArray(R"({"version": 11, "opacity": 1.0})") << true;
    QTest::newRow("key spelled with escapes") << QByteArray(R"({"\u0076ersion": 11.0})") << false;
    QTest::newRow("strings that look like numbers") << QByteArray(R"({"s": "1.0,\"version\": 2.0", "version": 3})") << true;
}

void tst_ManifestJson::spelledIntegers()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, accepted);
    const int kind = refusalKind([&] { ManifestJson::document(json, {"version", "list/*/n"}); });
    QCOMPARE(kind, accepted ? -1 : 0);
    QCOMPARE(ManifestJson::document("[1, 2]", {"version"}), QJsonObject());
    QCOMPARE(ManifestJson::document("not json", {"version"}), QJsonObject());
}

void tst_ManifestJson::transformRoundTrip()
{
    const LayerTransform transform{-12.5, 40, 300, 0.75, -33.25, true, false, LayerSampling::nearest};
    const QJsonObject object = ManifestJson::encoded(transform);
    QCOMPARE(object.value("origin"), QJsonValue(QJsonArray{-12.5, 40}));
    QCOMPARE(object.value("size"), QJsonValue(QJsonArray{300, 0.75}));
    QCOMPARE(object.value("sampling"), QJsonValue("Nearest"));
    QCOMPARE(ManifestJson::transform(object), transform);
    QJsonObject lowerCase = object;
    lowerCase.insert("sampling", "nearest");
    QCOMPARE(refusalKind([&] { ManifestJson::transform(lowerCase); }), 0);
    QCOMPARE(refusalKind([&] { ManifestJson::transform(QJsonValue(3)); }), 0);
}

void tst_ManifestJson::effectsRefusals_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");

    const QByteArray shadow = R"("angle": 120, "distance": 4, "blur": 6, "red": 0, "green": 0, "blue": 0, "opacity": 0.5)";
    QTest::newRow("empty object") << QByteArray("{}") << true;
    QTest::newRow("array") << QByteArray("[]") << false;
    QTest::newRow("number") << QByteArray("1") << false;
    QTest::newRow("null stroke") << QByteArray(R"({"stroke": null})") << true;
    QTest::newRow("empty stroke") << QByteArray(R"({"stroke": {}})") << false;
    QTest::newRow("stroke true") << QByteArray(R"({"stroke": true})") << false;
    QTest::newRow("stroke without inside")
        << QByteArray(R"({"stroke": {"size": 3, "red": 1, "green": 0, "blue": 0, "opacity": 1}})") << false;
    QTest::newRow("shadow") << QByteArray("{\"shadow\": {" + shadow + "}}") << true;
    QTest::newRow("shadow without blur")
        << QByteArray(R"({"shadow": {"angle": 120, "distance": 4, "red": 0, "green": 0, "blue": 0, "opacity": 0.5}})") << false;
    QTest::newRow("enabled 0") << QByteArray("{\"innerShadow\": {\"enabled\": 0, " + shadow + "}}") << false;
    QTest::newRow("enabled null") << QByteArray("{\"innerShadow\": {\"enabled\": null, " + shadow + "}}") << true;
    QTest::newRow("nested colour")
        << QByteArray(R"({"colorOverlay": {"color": {"red": 1, "green": 0, "blue": 0}, "opacity": 1}})") << false;
    QTest::newRow("overlay opacity out of range passes the reader")
        << QByteArray(R"({"colorOverlay": {"red": 1, "green": 0, "blue": 0, "opacity": 2}})") << true;
    QTest::newRow("glow size as text")
        << QByteArray(R"({"outerGlow": {"size": "4", "red": 1, "green": 0, "blue": 0, "opacity": 1}})") << false;
    QTest::newRow("unknown keys")
        << QByteArray(R"({"sparkle": 3, "innerGlow": {"size": 4, "red": 1, "green": 0, "blue": 0, "opacity": 1, "x": 1}})") << true;
}

void tst_ManifestJson::effectsRefusals()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, accepted);
    QCOMPARE(refusalKind([&] { ManifestJson::effects(valueOf(json)); }), accepted ? -1 : 0);
}

void tst_ManifestJson::effectsRoundTrip()
{
    LayerEffects effects;
    effects.stroke = StrokeEffect{std::nullopt, 3.5, PaletteColor{1, 0.5, 0.25}, 0.8, true};
    effects.shadow = ShadowEffect{true, -120, 14, 6.5, PaletteColor{0, 0, 0.1}, 0.35};
    effects.colorOverlay = ColorOverlayEffect{false, PaletteColor{0.2, 0.4, 0.6}, 1};
    effects.innerShadow = InnerShadowEffect{std::nullopt, 360, 5000, 500, PaletteColor{1, 1, 1}, 0};
    effects.outerGlow = OuterGlowEffect{std::nullopt, 12, PaletteColor{1, 1, 0}, 0.75};
    effects.innerGlow = InnerGlowEffect{true, 0, PaletteColor{0, 1, 0}, 0.5};

    const QJsonObject object = ManifestJson::encoded(effects);
    const QJsonObject stroke = object.value("stroke").toObject();
    QCOMPARE(stroke.keys(), (QStringList{"blue", "green", "inside", "opacity", "red", "size"}));
    QCOMPARE(stroke.value("red"), QJsonValue(1));
    // Through text, as the manifest goes to disk.
    const QByteArray text = QJsonDocument(object).toJson();
    QCOMPARE(ManifestJson::effects(QJsonDocument::fromJson(text).object()), effects);

    const LayerEffects none;
    QCOMPARE(ManifestJson::encoded(none), QJsonObject());
    QCOMPARE(ManifestJson::effects(QJsonObject()), none);
}

void tst_ManifestJson::effectsEnabledFlag()
{
    const QByteArray base = R"({"size": 4, "red": 0, "green": 0, "blue": 0, "opacity": 1)";
    const LayerEffects unset = ManifestJson::effects(valueOf("{\"outerGlow\": " + base + "}}"));
    QVERIFY(unset.outerGlow);
    QVERIFY(!unset.outerGlow->enabled);
    QVERIFY(unset.isEnabled(LayerEffectKind::outerGlow));
    QVERIFY(!ManifestJson::encoded(unset).value("outerGlow").toObject().contains("enabled"));

    const LayerEffects off = ManifestJson::effects(valueOf("{\"outerGlow\": " + base + ", \"enabled\": false}}"));
    QCOMPARE(off.outerGlow->enabled, std::optional<bool>(false));
    QVERIFY(!off.isEnabled(LayerEffectKind::outerGlow));
    QCOMPARE(ManifestJson::encoded(off).value("outerGlow").toObject().value("enabled"), QJsonValue(false));
}

namespace {

// The smallest adjustment object the reader accepts, with one key replaced or added.
QJsonObject adjustmentObject(const QString &key = {}, const QJsonValue &value = QJsonValue::Undefined)
{
    QJsonObject object = ManifestJson::encoded(LayerAdjustment{});
    if (!key.isEmpty()) {
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
    }
    return object;
}

QJsonValue json(const char *text)
{
    return valueOf(text);
}

} // namespace

void tst_ManifestJson::adjustmentRefusals_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("accepted");

    LayerAdjustment withHsv;
    withHsv.hsvSettings = HueSaturationSettings(0, 0, 0, false, ColorRange::master);
    const QJsonObject hsv = ManifestJson::encoded(withHsv).value("hsvSettings").toObject();
    auto hsvWith = [&](const char *key, const char *value) {
        QJsonObject changed = hsv;
        changed.insert(QLatin1StringView(key), json(value));
        return QJsonValue(adjustmentObject("hsvSettings", changed));
    };
    auto levelsWithRanges = [](int count) {
        QJsonArray ranges;
        for (int i = 0; i < count; ++i)
            ranges.append(QJsonObject{{"black", 0}, {"gamma", 1}, {"white", 255}, {"outputBlack", 0}, {"outputWhite", 255}});
        return QJsonValue(adjustmentObject("levels", QJsonObject{{"channel", "RGB"}, {"ranges", ranges}}));
    };

    QTest::newRow("defaults") << QJsonValue(adjustmentObject()) << true;
    QTest::newRow("array") << json("[]") << false;
    QTest::newRow("number") << json("4") << false;
    QTest::newRow("kind in lower case") << QJsonValue(adjustmentObject("kind", "levels")) << false;
    QTest::newRow("kind with spaces") << QJsonValue(adjustmentObject("kind", "Hue / Saturation")) << false;
    QTest::newRow("Black & White") << QJsonValue(adjustmentObject("kind", "Black & White")) << true;
    QTest::newRow("no hue") << QJsonValue(adjustmentObject("hue")) << false;
    QTest::newRow("colorize as number") << QJsonValue(adjustmentObject("colorize", 1)) << false;
    QTest::newRow("no levels") << QJsonValue(adjustmentObject("levels")) << false;
    QTest::newRow("three ranges") << levelsWithRanges(3) << false;
    QTest::newRow("five ranges") << levelsWithRanges(5) << false;
    QTest::newRow("four ranges") << levelsWithRanges(4) << true;
    QTest::newRow("curves without lists")
        << QJsonValue(adjustmentObject("curves", QJsonObject{{"channel", "Red"}, {"channels", QJsonArray()}})) << true;
    QTest::newRow("curves list not an array")
        << QJsonValue(adjustmentObject("curves", QJsonObject{{"channel", "Red"}, {"channels", QJsonArray{1}}})) << false;
    QTest::newRow("curves channel unknown")
        << QJsonValue(adjustmentObject("curves", QJsonObject{{"channel", "red"}, {"channels", QJsonArray()}})) << false;
    QTest::newRow("hsv null") << QJsonValue(adjustmentObject("hsvSettings", QJsonValue::Null)) << true;
    QTest::newRow("hsv odd adjustments") << hsvWith("adjustments", R"(["Reds", {"hue": 1, "saturation": 0, "lightness": 0}, "Blues"])") << false;
    QTest::newRow("hsv adjustments not an array") << hsvWith("adjustments", "{}") << false;
    QTest::newRow("hsv unknown range") << hsvWith("bands", R"(["Oranges", {"falloffStart": 0, "rangeStart": 0, "rangeEnd": 0, "falloffEnd": 0}])") << false;
    QTest::newRow("hsv empty bands") << hsvWith("bands", "[]") << true;
    QTest::newRow("exposure empty") << QJsonValue(adjustmentObject("exposureSettings", QJsonObject())) << false;
    QTest::newRow("exposure null") << QJsonValue(adjustmentObject("exposureSettings", QJsonValue::Null)) << true;
    QTest::newRow("gradient map nested colour missing")
        << QJsonValue(adjustmentObject("gradientMapSettings", QJsonObject{{"shadows", QJsonObject{{"red", 0}, {"green", 0}}},
                                                                          {"highlights", QJsonObject{{"red", 1}, {"green", 1}, {"blue", 1}}},
                                                                          {"reversed", false}}))
        << false;
    auto grainWithSeed = [](const QJsonValue &seed) {
        return QJsonValue(adjustmentObject("grainSettings", QJsonObject{{"amount", 25}, {"size", 1.5}, {"roughness", 50}, {"seed", seed}}));
    };
    QTest::newRow("grain seed largest") << grainWithSeed(qint64(4294967295)) << true;
    QTest::newRow("grain seed too large") << grainWithSeed(qint64(4294967296)) << false;
    QTest::newRow("grain seed negative") << grainWithSeed(-1) << false;
    QTest::newRow("grain seed fractional") << grainWithSeed(7.5) << false;
    QTest::newRow("noise seed too large") << QJsonValue(adjustmentObject("noiseSeed", qint64(4294967296))) << false;
    QTest::newRow("noise gaussian as text") << QJsonValue(adjustmentObject("noiseGaussian", "yes")) << false;
    QTest::newRow("unknown key") << QJsonValue(adjustmentObject("sharpness", 3)) << true;
}

void tst_ManifestJson::adjustmentRefusals()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, accepted);
    QCOMPARE(refusalKind([&] { ManifestJson::adjustment(value); }), accepted ? -1 : 0);
}

void tst_ManifestJson::adjustmentRoundTrip()
{
    LayerAdjustment full;
    full.kind = AdjustmentKind::colorBalance;
    full.hue = -45;
    full.saturation = 12.5;
    full.lightness = -100;
    full.colorize = true;
    HueSaturationSettings hsv(10, 20, 30, true, ColorRange::cyans);
    hsv.invertRange = true;
    hsv.adjustments[ColorRange::reds] = RangeAdjustment{-10, 5, 1};
    hsv.bands[ColorRange::blues] = HueBand{190, 220, 260, 290};
    full.hsvSettings = hsv;
    full.levels.channel = LevelsChannel::green;
    full.levels.ranges[2] = LevelRange{10, 1.5, 200, 255, 0};
    full.curves.channel = LevelsChannel::blue;
    full.curves.channels[3] = {{0, 10}, {64.5, 80}, {255, 240}};
    full.exposureSettings = ExposureSettings{1.5, -0.25, 2.2};
    full.gradientMapSettings = GradientMapSettings{{0.1, 0.2, 0.3}, {0.9, 0.8, 0.7}, true};
    full.grainSettings = GrainSettings{40, 2, 75, 4294967295u};
    full.blackWhiteSettings = BlackWhiteSettings{-200, 300, 1, 2, 3, 4, true, 359, 99};
    full.colorBalanceSettings = ColorBalanceSettings{1, 2, 3, 4, 5, 6, 7, 8, -100, false};
    full.blurRadius = 3.25;
    full.motionAngle = -90;
    full.motionDistance = 2000;
    full.noiseAmount = 0.1;
    full.noiseGaussian = true;
    full.noiseMonochromatic = false;
    full.noiseSeed = 17;

    for (const LayerAdjustment &adjustment : {full, LayerAdjustment{}}) {
        const QByteArray text = QJsonDocument(ManifestJson::encoded(adjustment)).toJson();
        QCOMPARE(ManifestJson::adjustment(QJsonDocument::fromJson(text).object()), adjustment);
    }
    const QJsonObject written = ManifestJson::encoded(full);
    QCOMPARE(written.value("kind"), QJsonValue("Color Balance"));
    QCOMPARE(written.value("noiseSeed").toVariant().typeId(), QMetaType::LongLong);
    const QJsonArray adjustments = written.value("hsvSettings").toObject().value("adjustments").toArray();
    QCOMPARE(adjustments.at(0), QJsonValue("Reds"));
    QCOMPARE(adjustments.at(2), QJsonValue("Cyans"));
    const QJsonObject defaults = ManifestJson::encoded(LayerAdjustment{});
    QCOMPARE(defaults.keys(), (QStringList{"colorize", "curves", "hue", "kind", "levels", "lightness", "saturation"}));
}

void tst_ManifestJson::adjustmentRangeMaps()
{
    const QJsonObject hsv{{"range", "Reds"}, {"colorize", false}, {"invertRange", false},
                          {"adjustments", json(R"(["Reds", {"hue": 10, "saturation": 0, "lightness": 0},
                                                   "Reds", {"hue": 20, "saturation": 0, "lightness": 0}])")},
                          {"bands", QJsonArray()}};
    const LayerAdjustment adjustment = ManifestJson::adjustment(adjustmentObject("hsvSettings", hsv));
    QVERIFY(adjustment.hsvSettings);
    QCOMPARE(adjustment.hsvSettings->adjustments.size(), size_t(1));
    QCOMPARE(adjustment.hsvSettings->adjustments.at(ColorRange::reds).hue, 20.0);
    QVERIFY(adjustment.hsvSettings->bands.empty());
}

void tst_ManifestJson::writtenText()
{
    const QByteArray text = ProjectFixtures::everyKindManifest().encoded();
    QVERIFY(text.startsWith("{\n  \""));
    QVERIFY(text.endsWith("\n}\n"));
    QVERIFY(!text.endsWith("\n\n"));
    QVERIFY(text.contains("\n  \"format\": \"com.tavrisk.project\",\n"));
    QVERIFY(text.contains("\n  \"version\": 11,\n"));
    QVERIFY(text.contains("\n  \"layers\": [\n    {\n      \"blendMode\": \"Linear Dodge (Add)\","));
    // Every line is indented by an even number of spaces, one level per two.
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype indent = line.size() - line.trimmed().size();
        QVERIFY2(indent % 2 == 0, line.constData());
        QVERIFY2(!line.endsWith(' '), line.constData());
    }
}

void tst_ManifestJson::manifestRoundTrip()
{
    const ProjectManifest manifest = ProjectFixtures::everyKindManifest();
    const ProjectManifest read = ProjectManifest::decoded(manifest.encoded());
    QCOMPARE(read.layers.size(), manifest.layers.size());
    for (size_t i = 0; i < read.layers.size(); ++i)
        QVERIFY2(read.layers[i] == manifest.layers[i], qPrintable(manifest.layers[i].name));
    QVERIFY(read == manifest);
    QCOMPARE(read.encoded(), manifest.encoded());

    ProjectManifest bare = ProjectFixtures::emptyManifest();
    bare.resolution.reset();
    ProjectLayerRecord minimal;
    minimal.id = ProjectFixtures::fixedId(9);
    minimal.name = QStringLiteral("Minimal");
    minimal.transform = ProjectFixtures::placement(1, 2, 3, 4);
    bare.layers = {minimal};
    const QByteArray text = bare.encoded();
    for (const char *key : {"resolution", "activeLayerID", "guides", "imageFile", "isGroup", "opacity", "blendMode",
                            "maskFile", "effects", "null"})
        QVERIFY2(!text.contains(key), key);
    QVERIFY(ProjectManifest::decoded(text) == bare);
}

namespace {

// A manifest text assembled from raw member texts, so that rows keep the spelling of numbers.
struct RawObject
{
    QList<std::pair<QByteArray, QByteArray>> members;

    void set(const QByteArray &key, const QByteArray &raw)
    {
        for (auto &member : members) {
            if (member.first == key) {
                member.second = raw;
                return;
            }
        }
        members.append({key, raw});
    }
    void remove(const QByteArray &key)
    {
        members.removeIf([&](const auto &member) { return member.first == key; });
    }
    QByteArray text() const
    {
        QByteArrayList parts;
        for (const auto &[key, raw] : members)
            parts.append('"' + key + "\": " + raw);
        return '{' + parts.join(", ") + '}';
    }
};

const QByteArray absent = "<absent>";

QByteArray rawManifest(const QByteArray &where, const QByteArray &key, const QByteArray &raw)
{
    RawObject transform{{{"origin", "[0, 0]"}, {"size", "[10, 5]"}, {"rotation", "0"}, {"flipX", "false"},
                         {"flipY", "false"}, {"sampling", "\"High quality\""}}};
    RawObject text{{{"content", "\"Hi\""}, {"fontName", "\"Sans\""}, {"fontSize", "12"}, {"red", "0"}, {"green", "0"},
                    {"blue", "0"}, {"alignment", "\"Left\""}, {"tracking", "0"}, {"leading", "0"},
                    {"colorRuns", "[{\"location\": 0, \"length\": 1, \"red\": 1, \"green\": 0, \"blue\": 0}]"}}};
    RawObject shape{{{"kind", "\"Rectangle\""}, {"red", "0"}, {"green", "0"}, {"blue", "0"}, {"cornerRadius", "2"}}};
    RawObject guide{{{"id", "\"0F8FAD5B-D9CB-469F-A165-708677289501\""}, {"axis", "\"vertical\""}, {"position", "3"}}};
    RawObject layer{{{"id", "\"0F8FAD5B-D9CB-469F-A165-708677289500\""}, {"name", "\"Layer\""}, {"isVisible", "true"},
                     {"opacity", "0.5"}, {"blendMode", "\"Multiply\""}}};
    RawObject root{{{"format", "\"com.tavrisk.project\""}, {"version", "11"}, {"colorSpace", "\"sRGB\""},
                    {"documentID", "\"0F8FAD5B-D9CB-469F-A165-7086772895FF\""}, {"width", "100"}, {"height", "50"}}};

    RawObject *target = where == "root" ? &root : where == "layer" ? &layer : where == "transform" ? &transform
                      : where == "text" ? &text : where == "shape" ? &shape : &guide;
    if (raw == absent)
        target->remove(key);
    else
        target->set(key, raw);

    layer.set("transform", transform.text());
    layer.set("text", text.text());
    layer.set("shape", shape.text());
    if (!root.members.contains(std::pair<QByteArray, QByteArray>("layers", absent)) && !(where == "root" && key == "layers"))
        root.set("layers", '[' + layer.text() + ']');
    if (!(where == "root" && key == "guides"))
        root.set("guides", '[' + guide.text() + ']');
    return root.text();
}

} // namespace

void tst_ManifestJson::manifestRefusals_data()
{
    QTest::addColumn<QByteArray>("where");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("accepted");

    auto row = [](const char *name, const char *where, const char *key, const QByteArray &raw, bool accepted) {
        QTest::newRow(name) << QByteArray(where) << QByteArray(key) << raw << accepted;
    };
    row("base", "root", "unknownKey", "{\"anything\": [1.5]}", true);
    row("version 11.0", "root", "version", "11.0", false);
    row("version 1.1e1", "root", "version", "1.1e1", false);
    row("version as text", "root", "version", "\"11\"", false);
    row("width 1e3", "root", "width", "1e3", false);
    row("height 50.0", "root", "height", "50.0", false);
    row("width over 64 bits", "root", "width", "18446744073709551616", false);
    row("no format", "root", "format", absent, false);
    row("resolution null", "root", "resolution", "null", true);
    row("resolution as integer", "root", "resolution", "300", true);
    row("no layers", "root", "layers", absent, false);
    row("empty layers", "root", "layers", "[]", true);
    row("layers as object", "root", "layers", "{}", false);
    row("layer not an object", "root", "layers", "[3]", false);
    row("active layer in braces", "root", "activeLayerID", "\"{0F8FAD5B-D9CB-469F-A165-708677289500}\"", false);
    row("guides null", "root", "guides", "null", true);
    row("guides as object", "root", "guides", "{}", false);
    row("guide axis in capitals", "guide", "axis", "\"Vertical\"", false);
    row("guide without position", "guide", "position", absent, false);
    row("name null", "layer", "name", "null", false);
    row("empty name", "layer", "name", "\"\"", true);
    row("opacity null", "layer", "opacity", "null", true);
    row("opacity 1", "layer", "opacity", "1", true);
    row("opacity as text", "layer", "opacity", "\"1\"", false);
    row("id in lower case", "layer", "id", "\"0f8fad5b-d9cb-469f-a165-708677289500\"", true);
    row("id in braces", "layer", "id", "\"{0F8FAD5B-D9CB-469F-A165-708677289500}\"", false);
    row("parent without hyphens", "layer", "parentID", "\"0F8FAD5BD9CB469FA165708677289500\"", false);
    row("blend mode lower case", "layer", "blendMode", "\"multiply\"", false);
    row("blend mode Linear Dodge", "layer", "blendMode", "\"Linear Dodge (Add)\"", true);
    row("isVisible as number", "layer", "isVisible", "1", false);
    row("maskEnabled null", "layer", "maskEnabled", "null", true);
    row("effects null", "layer", "effects", "null", true);
    row("effects array", "layer", "effects", "[]", false);
    row("adjustment array", "layer", "adjustment", "[]", false);
    row("grain seed 7.0", "layer", "adjustment",
        R"({"kind": "Grain", "hue": 0, "saturation": 0, "lightness": 0, "colorize": false,
            "levels": {"channel": "RGB", "ranges": [
              {"black": 0, "gamma": 1, "white": 255, "outputBlack": 0, "outputWhite": 255},
              {"black": 0, "gamma": 1, "white": 255, "outputBlack": 0, "outputWhite": 255},
              {"black": 0, "gamma": 1, "white": 255, "outputBlack": 0, "outputWhite": 255},
              {"black": 0, "gamma": 1, "white": 255, "outputBlack": 0, "outputWhite": 255}]},
            "curves": {"channel": "RGB", "channels": []},
            "grainSettings": {"amount": 25, "size": 1.5, "roughness": 50, "seed": 7.0}})", false);
    row("noise seed 7e0", "layer", "adjustment",
        R"({"kind": "Add Noise", "hue": 0, "saturation": 0, "lightness": 0, "colorize": false,
            "levels": {"channel": "RGB", "ranges": [
              {"black": 0, "gamma": 1, "white": 255, "outputBlack": 0, "outputWhite": 255},
              {"black": 0, "gamma": 1, "white": 255, "outputBlack": 0, "outputWhite": 255},
              {"black": 0, "gamma": 1, "white": 255, "outputBlack": 0, "outputWhite": 255},
              {"black": 0, "gamma": 1, "white": 255, "outputBlack": 0, "outputWhite": 255}]},
            "curves": {"channel": "RGB", "channels": []}, "noiseSeed": 7e0})", false);
    row("origin of three", "transform", "origin", "[1, 2, 3]", true);
    row("origin of one", "transform", "origin", "[1]", false);
    row("sampling lower case", "transform", "sampling", "\"high quality\"", false);
    row("no rotation", "transform", "rotation", absent, false);
    row("text without alignment", "text", "alignment", absent, false);
    row("alignment lower case", "text", "alignment", "\"center\"", false);
    row("alignment Center", "text", "alignment", "\"Center\"", true);
    row("run location 2.0", "text", "colorRuns", "[{\"location\": 2.0, \"length\": 1, \"red\": 1, \"green\": 0, \"blue\": 0}]", false);
    row("run length 1e0", "text", "fontRuns", "[{\"location\": 0, \"length\": 1e0, \"fontName\": \"Serif\"}]", false);
    row("run without colour", "text", "colorRuns", "[{\"location\": 0, \"length\": 1}]", false);
    row("runs as object", "text", "fontRuns", "{}", false);
    row("runs empty", "text", "colorRuns", "[]", true);
    row("box of three", "text", "boxSize", "[200, 100, 5]", true);
    row("box null", "text", "boxSize", "null", true);
    row("box of one", "text", "boxSize", "[200]", false);
    row("shape kind lower case", "shape", "kind", "\"line\"", false);
    row("shape kind Line", "shape", "kind", "\"Line\"", true);
    row("shape without corner radius", "shape", "cornerRadius", absent, false);
    row("shape start null", "shape", "start", "null", true);
    row("shape start as number", "shape", "start", "0.5", false);
}

void tst_ManifestJson::manifestRefusals()
{
    QFETCH(QByteArray, where);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, raw);
    QFETCH(bool, accepted);
    const QByteArray text = rawManifest(where, key, raw);
    QVERIFY2(QJsonDocument::fromJson(text).isObject(), text.constData());
    QCOMPARE(refusalKind([&] { ProjectManifest::decoded(text); }), accepted ? -1 : 0);
}

void tst_ManifestJson::idsAndGuidesWrittenBack()
{
    ProjectManifest read = ProjectManifest::decoded(rawManifest("layer", "id", "\"0f8fad5b-d9cb-469f-a165-708677289500\""));
    QCOMPARE(read.layers.at(0).id, ProjectFixtures::fixedId(0));
    QCOMPARE(read.layers.at(0).opacity, std::optional<double>(0.5));
    QVERIFY(read.encoded().contains("\"id\": \"0F8FAD5B-D9CB-469F-A165-708677289500\""));

    read = ProjectManifest::decoded(rawManifest("root", "guides", "[]"));
    QVERIFY(read.guides && read.guides->empty());
    QVERIFY(read.encoded().contains("\"guides\": [\n  ]") || read.encoded().contains("\"guides\": []"));
    read = ProjectManifest::decoded(rawManifest("root", "guides", absent));
    QVERIFY(!read.guides);
    QVERIFY(!read.encoded().contains("guides"));
}

void tst_ManifestJson::header()
{
    const ProjectManifest::Header newer = ProjectManifest::header(R"({"format": "com.tavrisk.project", "version": 12, "layers": 5})");
    QCOMPARE(newer.version, qint64(12));
    QCOMPARE(newer.format, QStringLiteral("com.tavrisk.project"));
    QCOMPARE(refusalKind([] { ProjectManifest::decoded(R"({"format": "com.tavrisk.project", "version": 12, "layers": 5})"); }), 0);
    // The header reads only its two keys: a badly spelled width is for the full read to refuse.
    QCOMPARE(ProjectManifest::header(rawManifest("root", "width", "1e3")).version, qint64(11));
    QCOMPARE(refusalKind([] { ProjectManifest::header(rawManifest("root", "version", "11.0")); }), 0);
    QCOMPARE(refusalKind([] { ProjectManifest::header(rawManifest("root", "format", absent)); }), 0);
    QCOMPARE(refusalKind([] { ProjectManifest::header("{\"format\": \"x\", \"version\": 1"); }), 0);
    QCOMPARE(refusalKind([] { ProjectManifest::header("[]"); }), 0);
}

void tst_ManifestJson::styleReadings()
{
    const ProjectManifest boxed = ProjectManifest::decoded(rawManifest("text", "boxSize", "[200, 100, 5]"));
    QCOMPARE(boxed.layers.at(0).text->boxSize, std::optional<QSizeF>(QSizeF(200, 100)));
    const ProjectManifest emptyRuns = ProjectManifest::decoded(rawManifest("text", "colorRuns", "[]"));
    QVERIFY(emptyRuns.layers.at(0).text->colorRuns && emptyRuns.layers.at(0).text->colorRuns->empty());
    QVERIFY(emptyRuns.encoded().contains("\"colorRuns\": ["));

    const LayerShapeStyle rectangle = *ProjectManifest::decoded(rawManifest("shape", "x", "1")).layers.at(0).shape;
    QVERIFY(!rectangle.lineWidth && !rectangle.start && !rectangle.end);
    QCOMPARE(rectangle.cornerRadius, 2.0);
    QCOMPARE(ManifestJson::encoded(rectangle).keys(), (QStringList{"blue", "cornerRadius", "green", "kind", "red"}));
}

QTEST_GUILESS_MAIN(tst_ManifestJson)
#include "tst_ManifestJson.moc"
