// The Scanlines filter on real pixels: line profiles worked from the beam formula.
#include "filters/Scanlines.h"

#include "filters/pixels/DitherPixels.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Fills with the alpha of the colour too, so a caller can also ask for a transparent image.
QImage opaque(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor::fromRgba(colour));
    return image;
}

// The beam strength of a default white line at distance d from its centre: J = 2 × 0.7.
int profile(float d, float thickness)
{
    const float J = 2 * thickness;
    // The edge is a ramp one pixel wide. At d = 0.5 and thickness 0.7, 1.4 − 0.5 + 0.5 = 1.4 is
    // clamped to 1; at d = 1.5 it is 0.4.
    const float s = std::clamp(J - d + 0.5f, 0.0f, 1.0f);
    // The gain of 1.35 is cut at full white, so a row needs only about 0.74 of the beam to reach
    // 255.
    return int(std::lround(255 * std::min(1.0f, 1.35f * s)));
}

} // namespace

class tst_Scanlines : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void normalized_data();
    void normalized();
    void whiteLines_data();
    void whiteLines();
    void thresholdLeavesTheScreen();
    void narrowerThanTheSplit();
    void transparentStaysTransparent();
    void twoColors();
    void glowBrightensWithinAlpha();
    void emptyAndTiny();
};

void tst_Scanlines::normalized_data()
{
    // A pointer to member as the column lets one test body set and read whichever field the row
    // names.
    QTest::addColumn<double ScanlinesSettings::*>("field");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Halves round up here: 2.5 becomes 3. NaN passes no range check, so its rows expect a fixed
    // value instead, and the others land on the nearest limit.
    QTest::newRow("spacing 2.5") << &ScanlinesSettings::lineSpacing << 2.5 << 3.0;
    QTest::newRow("spacing NaN") << &ScanlinesSettings::lineSpacing << nan << 4.0;
    QTest::newRow("thickness 1") << &ScanlinesSettings::thickness << 1.0 << 5.0;
    QTest::newRow("smoothness NaN") << &ScanlinesSettings::smoothness << nan << 50.0;
    QTest::newRow("displace -300") << &ScanlinesSettings::displace << -300.0 << -100.0;
    QTest::newRow("split 3.5") << &ScanlinesSettings::colorSplit << 3.5 << 4.0;
}

void tst_Scanlines::normalized()
{
    QFETCH(double ScanlinesSettings::*, field);
    QFETCH(double, value);
    QFETCH(double, expected);
    ScanlinesSettings s;
    s.*field = value;
    QCOMPARE(s.normalized().*field, expected);
}

void tst_Scanlines::whiteLines_data()
{
    QTest::addColumn<double>("thickness");
    QTest::newRow("default") << 70.0;
    QTest::newRow("thickness 100 closes the gaps") << 100.0;
}

void tst_Scanlines::whiteLines()
{
    QFETCH(double, thickness);
    ScanlinesSettings s;
    s.thickness = thickness;
    const QImage out = s.apply(opaque(10, 16, qRgba(255, 255, 255, 255)));
    // Rows 4l + 0.5 and 4l + 3.5 lie 1.5 from the centre, the middle two 0.5.
    const float t = float(thickness / 100);
    // The pattern repeats every four rows and is symmetric about the line centre, so four values
    // indexed by y % 4 cover all 16 rows.
    const int expected[4] = {profile(1.5f, t), profile(0.5f, t), profile(0.5f, t), profile(1.5f, t)};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 10; ++x) {
            const QRgb p = out.pixel(x, y);
            QCOMPARE(qRed(p), expected[y % 4]);
            QCOMPARE(qBlue(p), expected[y % 4]);
            QCOMPARE(qAlpha(p), 255);
        }
    }
    if (thickness == 70) {
        QCOMPARE(expected[0], 138); // 1.35 × 0.4: the line is 0.4 + 1 + 1 + 0.4 = 2.8 px wide
        QCOMPARE(expected[1], 255);
    } else {
        // At thickness 100 the half width is 2, so the outer rows get 2 − 1.5 + 0.5 = 1 and no
        // dark gap is left between lines.
        QCOMPARE(expected[0], 255);
    }
}

void tst_Scanlines::thresholdLeavesTheScreen()
{
    ScanlinesSettings s;
    // Grey 128 is about 50 % brightness, under the threshold of 60, so every row shows the opaque
    // black screen and no beam.
    s.threshold = 60;
    const QImage out = s.apply(opaque(6, 8, qRgba(128, 128, 128, 255)));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 6; ++x)
            QCOMPARE(out.pixel(x, y), qRgba(0, 0, 0, 255));
}

void tst_Scanlines::narrowerThanTheSplit()
{
    ScanlinesSettings s;
    // The split of 8 is wider than the 5 pixel image, so red and blue find nothing to show at any
    // column, while green stays in place.
    s.colorSplit = 8;
    const QImage out = s.apply(opaque(5, 8, qRgba(255, 255, 255, 255)));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 5; ++x) {
            QCOMPARE(qRed(out.pixel(x, y)), 0);
            QCOMPARE(qBlue(out.pixel(x, y)), 0);
        }
    }
    QCOMPARE(qGreen(out.pixel(0, 1)), 255);
}

void tst_Scanlines::transparentStaysTransparent()
{
    QImage image = opaque(8, 8, qRgba(255, 255, 255, 255));
    for (int y = 0; y < 8; ++y)
        image.setPixel(3, y, qRgba(0, 0, 0, 0));
    // This single hole lies in the first line of rows 0 to 3, whose other pixels in column 5 are
    // white.
    image.setPixel(5, 0, qRgba(0, 0, 0, 0));
    ScanlinesSettings s;
    // Glow is on so that light spreading from the white neighbours would show up in the
    // transparent column.
    s.glow = 50;
    const QImage out = s.apply(image);
    for (int y = 0; y < 8; ++y)
        QCOMPARE(out.pixel(3, y), qRgba(0, 0, 0, 0));
    // A transparent pixel does not darken the average of its line.
    ScanlinesSettings plain;
    QCOMPARE(plain.apply(image).pixel(5, 1), qRgba(255, 255, 255, 255));
}

void tst_Scanlines::twoColors()
{
    ScanlinesSettings s;
    s.colors = DitherColors::twoColors;
    s.screenColor = {0, 0, 1};
    s.lineColor = {1, 0, 0};
    s.thickness = 100;
    const QImage out = s.apply(opaque(4, 8, qRgba(0, 0, 0, 255)));
    // On black a beam is the screen colour at 0.29 of the half width: J = 0.58 does not reach
    // rows 0.5 from its centre fully; the screen keeps its blue.
    const float S = std::clamp(0.58f - 0.5f + 0.5f, 0.0f, 1.0f);
    // 1 + 0.35 × 0.58 = 1.203, about 307 in bytes, so the comparison below has to cap it at 255.
    const int blue = int(std::lround(255 * (1 + (1.35f * 1 - 1) * S)));
    QCOMPARE(qBlue(out.pixel(0, 1)), std::min(255, blue));
    QCOMPARE(qRed(out.pixel(0, 1)), 0);
}

void tst_Scanlines::glowBrightensWithinAlpha()
{
    // Three premultiplied pixels with red 100 under alpha 200, and an opaque red glow over each of
    // them.
    uchar pixels[12] = {100, 0, 0, 200, 100, 0, 0, 200, 100, 0, 0, 200};
    const uchar glow[12] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    dither_glow(pixels, glow, 3, 1, 12, 1.0f);
    // The glow may use 70 % of the headroom up to alpha, here 70. The exponential approaches that
    // limit without passing it: 100 + (1 − e^(−200/70)) × 70 is about 166, still below alpha 200,
    // so the pixel stays valid premultiplied.
    const float room = (200 - 100) * 0.7f;
    const float v = 100 + (1 - std::exp(-(255 * 1.0f * 200 / 255.0f) / room)) * room;
    QCOMPARE(int(pixels[0]), int(std::lround(v)));
    QCOMPARE(int(pixels[1]), 0);
    QCOMPARE(int(pixels[3]), 200);
}

void tst_Scanlines::emptyAndTiny()
{
    ScanlinesParams p{};
    p.lineSpacing = 4;
    // With zero width and height the null buffers are accepted and the call returns 1.
    QCOMPARE(scanlines_apply(nullptr, 0, 0, 0, &p), 1);
    ScanlinesSettings s;
    s.glow = 100;
    // A single pixel leaves the glow no neighbours; the run must still return an image of the same
    // size and keep a transparent pixel empty.
    QCOMPARE(s.apply(opaque(1, 1, qRgba(0, 0, 0, 0))).pixel(0, 0), qRgba(0, 0, 0, 0));
    QCOMPARE(s.apply(opaque(1, 1, qRgba(255, 255, 255, 255))).size(), QSize(1, 1));
    QVERIFY(s.glowing(QImage()).isNull());
}

QTEST_MAIN(tst_Scanlines)
#include "tst_Scanlines.moc"
