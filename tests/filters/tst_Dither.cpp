// The Dither filter's settings, names, glyph ramp and chunky-pixel entry point.
#include "filters/Dither.h"

#include "filters/FilterSettings.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// NaN fails each ordered comparison, so clamping alone need not catch it; the rows below expect a
// fixed fallback.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// QColor::fromRgba keeps the alpha of the colour, which the plain QColor constructor would drop.
// The clear layer in tinyAndTransparentLayers depends on that.
QImage opaque(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor::fromRgba(colour));
    return image;
}

} // namespace

// Expected pixels are exact values that follow from the settings, so a change in rounding or
// pattern phase shows up here.
class tst_Dither : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void names();
    void groups();
    void normalized_data();
    void normalized();
    void characters_data();
    void characters();
    void glyphs();
    void chunkyEdgesStayOpaque();
    void pixelSizeOneAndAscii();
    void dotShapeUsesTheDarkColour();
    void tinyAndTransparentLayers();
    void filterSettingsCarryTheRecord();
};

void tst_Dither::names()
{
    // The dash and the multiplication sign are spelled as UTF-8 bytes, so the comparison does not
    // depend on the source file's encoding.
    QCOMPARE(rawValue(DitherStyle::floydSteinberg), QString::fromUtf8("Floyd\xE2\x80\x93Steinberg"));
    QCOMPARE(rawValue(DitherStyle::bayer2), QString::fromUtf8("Bayer 2 \xC3\x97 2"));
    QCOMPARE(rawValue(DitherStyle::atkinson), QStringLiteral("Atkinson (Classic Mac)"));
    QCOMPARE(rawValue(DitherStyle::ascii), QStringLiteral("ASCII"));
    // A pixel shape out of range reads as Dot, while a style or colour mode out of range throws.
    QCOMPARE(rawValue(DitherPixelShape(7)), QStringLiteral("Dot"));
    QCOMPARE(rawValue(DitherPixelShape::square), QStringLiteral("Square"));
    QCOMPARE(rawValue(DitherColors::twoColors), QStringLiteral("Two Colors"));
    try {
        rawValue(DitherStyle(-1));
        QFAIL("no throw");
    } catch (const std::logic_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("unknown dither style"));
    }
    QVERIFY_THROWS_EXCEPTION(std::logic_error, rawValue(DitherColors(3)));
}

void tst_Dither::groups()
{
    // Indexed by the enum's numeric value, so the order of the styles matters and a new style
    // needs an entry here.
    const int expected[] = {0, 0, 1, 1, 1, 2, 2, 2, 3, 3};
    for (const DitherStyle style : allDitherStyles) {
        const int group = expected[int(style)];
        QCOMPARE(ditherGroup(style), group);
        QCOMPARE(diffuses(style), group == 0);
        QCOMPARE(hasTones(style), group <= 1);
        QCOMPARE(isHalftone(style), group == 2);
        QCOMPARE(drawsMarks(style), group >= 2);
        QCOMPARE(usesPixelSize(style), style != DitherStyle::ascii);
    }
}

void tst_Dither::normalized_data()
{
    // The column holds a pointer to a member, so one test body can set and read whichever field
    // the row names.
    QTest::addColumn<double DitherSettings::*>("field");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    // Values that are not finite give a fallback, not the nearest limit: NaN becomes 2 here, and
    // an infinite text size becomes 14. Finite values are clamped, and 2.5 rounds up to 3.
    QTest::newRow("pixel size NaN") << &DitherSettings::pixelSize << notANumber << 2.0;
    QTest::newRow("pixel size 0.4") << &DitherSettings::pixelSize << 0.4 << 1.0;
    QTest::newRow("pixel size 40") << &DitherSettings::pixelSize << 40.0 << 32.0;
    QTest::newRow("pixel size 2.5") << &DitherSettings::pixelSize << 2.5 << 3.0;
    QTest::newRow("angle NaN") << &DitherSettings::angle << notANumber << 45.0;
    QTest::newRow("diffusion -5") << &DitherSettings::diffusion << -5.0 << 0.0;
    QTest::newRow("tones 9") << &DitherSettings::tones << 9.0 << 8.0;
    QTest::newRow("cell size 3") << &DitherSettings::cellSize << 3.0 << 4.0;
    QTest::newRow("text size inf") << &DitherSettings::textSize << double(INFINITY) << 14.0;
}

void tst_Dither::normalized()
{
    QFETCH(double DitherSettings::*, field);
    QFETCH(double, value);
    QFETCH(double, expected);
    DitherSettings s;
    s.*field = value;
    QCOMPARE(s.normalized().*field, expected);
    // Colour components are limited as well, here from 1.5 to 1.
    s.darkColor.red = 1.5;
    QCOMPARE(s.normalized().darkColor.red, 1.0);
}

void tst_Dither::characters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("line breaks only") << QStringLiteral("\r\n\n\u2029") << QString();
    QTest::newRow("breaks dropped") << QStringLiteral("a\nb\u2028c") << QStringLiteral("abc");
    QString hundred;
    for (int i = 0; i < 100; ++i)
        hundred += QChar(u'A' + i % 26);
    // The limit is 64 characters as a reader counts them, not 64 UTF-16 units.
    QTest::newRow("100 graphemes") << hundred << hundred.left(64);
    QString accents;
    for (int i = 0; i < 70; ++i)
        accents += QStringLiteral("e\u0301");
    // Each accented letter is two units, so 64 of the 70 letters take 128 units.
    QTest::newRow("combining marks count once") << accents << accents.left(128);
}

void tst_Dither::characters()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    DitherSettings s;
    s.characters = text;
    QCOMPARE(s.normalized().characters, expected);
}

void tst_Dither::glyphs()
{
    const DitherSettings::Glyphs ramp = DitherSettings::glyphs(QStringLiteral(" .:-=+*#%@"), 14);
    QCOMPARE(ramp.height, 14);
    QVERIFY(ramp.width >= 1);
    QCOMPARE(ramp.coverage.size(), size_t(10));
    // The masks lie in one array, with width times height entries for each glyph.
    QCOMPARE(ramp.masks.size(), size_t(10) * size_t(ramp.width) * 14);
    // The ramp runs from least to most ink, so the space, with none, comes first.
    QCOMPARE(ramp.coverage.front(), 0.0f);
    QVERIFY(std::is_sorted(ramp.coverage.begin(), ramp.coverage.end()));
    QVERIFY(ramp.coverage.back() > 0);
    // A repeated letter, and é typed two ways, each give one glyph.
    QCOMPARE(DitherSettings::glyphs(QStringLiteral("aa\u00E9e\u0301"), 14).coverage.size(), size_t(2));
    // Empty text gives no glyphs but still reports the height, so a caller has to allow for an
    // empty ramp.
    const DitherSettings::Glyphs none = DitherSettings::glyphs(QString(), 14);
    QVERIFY(none.coverage.empty());
    QCOMPARE(none.height, 14);
}

void tst_Dither::chunkyEdgesStayOpaque()
{
    // A white 3 × 2 picture at pixel size 2: the cut cells average the pixels they cover.
    DitherSettings s;
    s.style = DitherStyle::bayer2;
    s.pixelSize = 2;
    // The right-hand cells are one pixel wide. Averaging them over a full cell of four would halve
    // their alpha and darken the edge.
    const QImage out = s.apply(opaque(3, 2, qRgba(255, 255, 255, 255)));
    QCOMPARE(out.size(), QSize(3, 2));
    QCOMPARE(out.format(), QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            QCOMPARE(out.pixel(x, y), qRgba(255, 255, 255, 255));
    // Chunky cells of 2: each 2 × 2 block of a 50 % grey takes one dithered value.
    const QImage grey = s.apply(opaque(8, 8, qRgba(128, 128, 128, 255)));
    // Integer division finds the cell: (2, 0) is in cell (1, 0), an odd sum and so white; (3, 3)
    // is in cell (1, 1), an even sum and so black.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            QCOMPARE(qRed(grey.pixel(x, y)), ((x / 2 + y / 2) % 2) ? 255 : 0);
}

void tst_Dither::pixelSizeOneAndAscii()
{
    DitherSettings s;
    s.style = DitherStyle::bayer2;
    s.pixelSize = 1;
    // At pixel size 1 the dot shape makes no difference: the plain checkerboard is expected.
    s.pixelShape = DitherPixelShape::dot;
    const QImage grey = opaque(4, 4, qRgba(128, 128, 128, 255));
    const QImage one = s.apply(grey);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            QCOMPARE(qRed(one.pixel(x, y)), ((x + y) % 2) ? 255 : 0);
    // ASCII ignores the pixel size: white is drawn with the space, all paper.
    s.style = DitherStyle::ascii;
    s.pixelSize = 8;
    s.lightOnDark = false;
    const QImage text = s.apply(opaque(20, 20, qRgba(255, 255, 255, 255)));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            QCOMPARE(text.pixel(x, y), qRgba(255, 255, 255, 255));
}

void tst_Dither::dotShapeUsesTheDarkColour()
{
    DitherSettings s;
    s.style = DitherStyle::bayer2;
    s.pixelSize = 4;
    s.pixelShape = DitherPixelShape::dot;
    s.colors = DitherColors::twoColors;
    // Both colours have full red and differ in green and blue, so green alone shows how much of
    // the light colour a pixel received.
    s.darkColor = {1, 0, 0};
    s.lightColor = {1, 1, 1};
    const QImage out = s.apply(opaque(4, 4, qRgba(255, 255, 255, 255)));
    QCOMPARE(out.pixel(1, 1), qRgba(255, 255, 255, 255));
    // The centre of pixel (0, 0) lies 1.5 from the cell's centre on each axis, a distance of
    // sqrt(4.5) or about 2.12. With radius 1.68 and a soft edge one pixel wide, coverage is about
    // 0.059, a green of 15. Pixel (1, 1) is only 0.71 away and is fully covered.
    const float h = 1.68f - std::sqrt(4.5f) + 0.5f;
    QCOMPARE(qRed(out.pixel(0, 0)), 255);
    QCOMPARE(qGreen(out.pixel(0, 0)), int(std::lround(255 * h)));
}

void tst_Dither::tinyAndTransparentLayers()
{
    // Each style has to cope with layers of 5 x 3 and 1 x 1: full transparency comes back
    // unchanged, and a single black pixel stays black.
    for (const DitherStyle style : allDitherStyles) {
        DitherSettings s;
        s.style = style;
        const QImage clear = opaque(5, 3, qRgba(0, 0, 0, 0));
        QCOMPARE(s.apply(clear), clear);
        const QImage dot = opaque(1, 1, qRgba(0, 0, 0, 255));
        QCOMPARE(s.apply(dot).pixel(0, 0), qRgba(0, 0, 0, 255));
    }
}

void tst_Dither::filterSettingsCarryTheRecord()
{
    FilterSettings s;
    QCOMPARE(s.ditherSettings, DitherSettings());
    s.ditherSettings.pixelSize = 0.4;
    s.scanlinesSettings.lineSpacing = 100;
    // Normalising the outer record normalises the nested ones too: pixel size 0.4 becomes 1 and
    // line spacing 100 becomes 32.
    const FilterSettings n = s.normalized();
    QCOMPARE(n.ditherSettings.pixelSize, 1.0);
    QCOMPARE(n.scanlinesSettings.lineSpacing, 32.0);
    // normalized() returns a changed copy and leaves s as it was, so the two differ.
    QVERIFY(!(s == n));
}

// QTEST_MAIN creates a GUI application object, which Qt's font classes require.
QTEST_MAIN(tst_Dither)
#include "tst_Dither.moc"
