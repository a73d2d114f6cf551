// The dither kernels on real pixels, against values worked from their formulas.
#include "filters/pixels/DitherPixels.h"
#include "raster/CpuFeatures.h"

#include <QImage>
#include <QtTest>

#include <cmath>
#include <vector>

namespace {

// Writes the four channels as raw bytes in R, G, B, A order. QColor only splits the value and
// nothing is multiplied by alpha, so callers pass channels that are already premultiplied:
// qRgba(128, 128, 128, 128) is white at about half opacity.
QImage filled(int width, int height, QRgb premultiplied)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    const QColor c = QColor::fromRgba(premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar *p = image.scanLine(y);
        for (int x = 0; x < width; ++x, p += 4) {
            p[0] = uchar(c.red());
            p[1] = uchar(c.green());
            p[2] = uchar(c.blue());
            p[3] = uchar(c.alpha());
        }
    }
    return image;
}

DitherParams params(int style)
{
    // The braces value-initialise the fields not assigned below, such as contrast, original and
    // lightOnDark, so each test starts from known values and changes only what it is about.
    DitherParams p{};
    p.style = style;
    p.tones = 2;
    p.diffusion = 1;
    p.cellSize = 8;
    p.angle = 0;
    p.light[0] = p.light[1] = p.light[2] = 255;
    p.glyphWidth = p.glyphHeight = 1;
    return p;
}

// The kernel works in place on the image's own bytes, so a test that needs the input again has to
// copy it first. The returned value is the kernel's status, 1 in all the calls here.
int run(QImage &image, const DitherParams &p)
{
    return dither_apply(image.bits(), image.width(), image.height(), image.bytesPerLine(), &p);
}

// One channel is enough where the output is grey. The factor 4 holds for the four-byte RGBA format
// that filled() makes.
uchar red(const QImage &image, int x, int y)
{
    return image.constScanLine(y)[x * 4];
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name.
class tst_DitherPixels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bayerCheckerboard();
    void contrastFlattensEveryPicture_data();
    void contrastFlattensEveryPicture();
    void thresholdAtHalf_data();
    void thresholdAtHalf();
    void transparentPixelsStay();
    void emptyRaster();
    void macPatternsExtremes_data();
    void macPatternsExtremes();
    void asciiPicksTheNearestGlyph();
    void originalKeepsChannels();
    void twoColors();
    void dots();
    void quantize16();
    void quantize16Toned_data();
    void quantize16Toned();
    void bandRule();
};

// 128 / 255 is 0.502, just over a half, so every second pixel turns light: (0, 0) stays dark and
// (1, 0) is light.
void tst_DitherPixels::bayerCheckerboard()
{
    QImage image = filled(8, 8, qRgba(128, 128, 128, 255));
    QCOMPARE(run(image, params(2)), 1);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool light = (x + y) % 2 == 1;
            QCOMPARE(red(image, x, y), uchar(light ? 255 : 0));
        }
    }
}

// Black, white and a strong colour have very different tones, so the same output for all three
// shows that none of the input tone is left.
void tst_DitherPixels::contrastFlattensEveryPicture_data()
{
    QTest::addColumn<QRgb>("colour");
    QTest::newRow("black") << qRgba(0, 0, 0, 255);
    QTest::newRow("white") << qRgba(255, 255, 255, 255);
    QTest::newRow("red") << qRgba(200, 10, 30, 255);
}

void tst_DitherPixels::contrastFlattensEveryPicture()
{
    QFETCH(QRgb, colour);
    QImage image = filled(4, 4, colour);
    DitherParams p = params(2);
    p.contrast = -1;
    QCOMPARE(run(image, p), 1);
    // Every tone is 0.5: the checkerboard of a 50 % grey.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            QCOMPARE(red(image, x, y), uchar((x + y) % 2 ? 255 : 0));
}

void tst_DitherPixels::thresholdAtHalf_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("grey");
    QTest::addColumn<float>("contrast");
    QTest::addColumn<int>("expected");
    // No 8-bit grey is exactly 0.5, so the tie is made with a contrast of -1, which flattens grey
    // 10 to 0.5. A tie must go to the light colour.
    QTest::newRow("Atkinson exactly half") << 0 << 10 << -1.0f << 255;
    QTest::newRow("Floyd exactly half") << 1 << 10 << -1.0f << 255;
    // 127 / 255 is 0.498 and 128 / 255 is 0.502: these are the two greys closest to the threshold,
    // one on each side.
    QTest::newRow("Floyd below") << 1 << 127 << 0.0f << 0;
    QTest::newRow("Floyd above") << 1 << 128 << 0.0f << 255;
}

void tst_DitherPixels::thresholdAtHalf()
{
    QFETCH(int, style);
    QFETCH(int, grey);
    QFETCH(float, contrast);
    QFETCH(int, expected);
    QImage image = filled(5, 3, qRgba(grey, grey, grey, 255));
    DitherParams p = params(style);
    // Without diffusion no error reaches the neighbours and each pixel is decided alone. With it,
    // a flat 127 would come out as a mix of dark and light pixels instead of one value.
    p.diffusion = 0;
    p.contrast = contrast;
    QCOMPARE(run(image, p), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            QCOMPARE(int(red(image, x, y)), expected);
}

void tst_DitherPixels::transparentPixelsStay()
{
    QImage image = filled(6, 6, qRgba(100, 100, 100, 255));
    for (int y = 0; y < 6; ++y) {
        // The colour bytes are larger than the alpha of 0, so a kernel that recomputed them from
        // alpha would write 0 and be noticed.
        uchar *p = image.scanLine(y) + 3 * 4;
        p[0] = 7, p[1] = 8, p[2] = 9, p[3] = 0; // column 3 transparent (not valid premultiplied)
    }
    // Each style gets a fresh copy because the kernel overwrites its input. Style 9 runs here with
    // no glyph tables and a glyphCount of 0, and must still return 1 and leave the column as it
    // was.
    for (int style = 0; style <= 9; ++style) {
        QImage copy = image.copy();
        QCOMPARE(run(copy, params(style)), 1);
        for (int y = 0; y < 6; ++y) {
            const uchar *p = copy.constScanLine(y) + 3 * 4;
            QCOMPARE(p[0], uchar(7));
            QCOMPARE(p[3], uchar(0));
        }
    }
}

// A raster without rows or columns counts as success. The null pointer must not be read, even when
// the width and the row length are not zero, as in the second call.
void tst_DitherPixels::emptyRaster()
{
    DitherParams p = params(1);
    QCOMPARE(dither_apply(nullptr, 0, 0, 0, &p), 1);
    QCOMPARE(dither_apply(nullptr, 5, 0, 20, &p), 1);
}

// Both polarities must keep the ends of the scale. White stays white whether it is paper without
// ink or, with light on dark, a cell filled with light ink.
void tst_DitherPixels::macPatternsExtremes_data()
{
    QTest::addColumn<int>("grey");
    QTest::addColumn<int>("lightOnDark");
    QTest::addColumn<int>("expected");
    QTest::newRow("white, no ink") << 255 << 0 << 255;
    QTest::newRow("black, all ink") << 0 << 0 << 0;
    QTest::newRow("white, light on dark") << 255 << 1 << 255;
    QTest::newRow("black, light on dark") << 0 << 1 << 0;
}

void tst_DitherPixels::macPatternsExtremes()
{
    QFETCH(int, grey);
    QFETCH(int, lightOnDark);
    QFETCH(int, expected);
    QImage image = filled(8, 8, qRgba(grey, grey, grey, 255));
    DitherParams p = params(8);
    p.lightOnDark = lightOnDark;
    QCOMPARE(run(image, p), 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            QCOMPARE(int(red(image, x, y)), expected);
}

void tst_DitherPixels::asciiPicksTheNearestGlyph()
{
    // Two 2 × 1 glyphs: empty and full. A white cell needs no ink: the empty glyph, paper white.
    const std::vector<uint8_t> masks{0, 0, 255, 255};
    // There is one coverage per glyph, in the order of the masks, which take width × height bytes
    // each: 0, 0 for the first glyph and 255, 255 for the second. The parameters hold only
    // pointers to both vectors, which must therefore outlive the calls to run().
    const std::vector<float> coverage{0, 1};
    // Four pixels make two cells of 2 × 1. Bytes 8 to 10 and 12 to 14 are the colours of pixels 2
    // and 3, whose alpha stays 255.
    QImage image = filled(4, 1, qRgba(255, 255, 255, 255));
    uchar *p = image.scanLine(0);
    p[8] = p[9] = p[10] = 0; // second cell: black
    p[12] = p[13] = p[14] = 0;
    DitherParams params9 = params(9);
    params9.glyphWidth = 2;
    params9.glyphHeight = 1;
    params9.glyphMasks = masks.data();
    params9.glyphCoverage = coverage.data();
    params9.glyphCount = 2;
    QCOMPARE(run(image, params9), 1);
    QCOMPARE(red(image, 0, 0), uchar(255));
    QCOMPARE(red(image, 2, 0), uchar(0));
    // Light on dark swaps the need and the colours: white needs full ink, drawn light.
    QImage again = filled(2, 1, qRgba(255, 255, 255, 255));
    params9.lightOnDark = 1;
    QCOMPARE(run(again, params9), 1);
    QCOMPARE(red(again, 0, 0), uchar(255));
}

// Each channel of this colour is already at 0 or 255, so dithering the channels separately changes
// nothing. One shared tone would have painted the pixel black or light instead.
void tst_DitherPixels::originalKeepsChannels()
{
    QImage image = filled(3, 3, qRgba(255, 0, 255, 255));
    DitherParams p = params(1);
    p.original = 1;
    QCOMPARE(run(image, p), 1);
    // This is pixel (1, 1), the middle one, which would also show an error passed on by the pixels
    // before it.
    const uchar *px = image.constScanLine(1) + 4;
    QCOMPARE(px[0], uchar(255));
    QCOMPARE(px[1], uchar(0));
    QCOMPARE(px[2], uchar(255));
}

void tst_DitherPixels::twoColors()
{
    // Half-transparent white in Two Colors: light (40, 80, 120) premultiplied by 128 / 255.
    QImage image = filled(2, 2, qRgba(128, 128, 128, 128));
    // The input is white once alpha is divided out, so all its pixels take the light colour
    // whatever their threshold. Red becomes 40 × 128 / 255 = 20 and blue 120 × 128 / 255 = 60.
    DitherParams p = params(2);
    p.light[0] = 40, p.light[1] = 80, p.light[2] = 120;
    QCOMPARE(run(image, p), 1);
    const uchar *px = image.constScanLine(0);
    const float a = 128 / 255.0f;
    QCOMPARE(px[0], uchar(std::lround(255 * (40 / 255.0f * a))));
    QCOMPARE(px[2], uchar(std::lround(255 * (120 / 255.0f * a))));
    QCOMPARE(px[3], uchar(128));
}

void tst_DitherPixels::dots()
{
    QImage image = filled(4, 4, qRgba(255, 255, 255, 255));
    const uint8_t black[3] = {0, 0, 0};
    QImage unchanged = image.copy();
    // A cell size of 1 must leave the picture untouched.
    dither_dots(unchanged.bits(), 4, 4, unchanged.bytesPerLine(), 1, black);
    QCOMPARE(unchanged, image);
    dither_dots(image.bits(), 4, 4, image.bytesPerLine(), 4, black);
    // Centre pixels stay; corners h = 1.68 − √4.5 + 0.5; edges h = 1.68 − √2.5 + 0.5.
    const float corner = 1.68f - std::sqrt(4.5f) + 0.5f;
    // Distances run from the middle of the 4-pixel cell to pixel centres. Corner (0, 0) is 1.5
    // away on both axes, √4.5 = 2.121, so h is 0.059 and the value 15. Edge (1, 0) is 0.5 and 1.5
    // away, √2.5 = 1.581, so h is 0.599 and the value 153. The centre pixels get an h above 1 and
    // keep 255.
    const float edge = 1.68f - std::sqrt(2.5f) + 0.5f;
    for (const QPoint centre : {QPoint(1, 1), QPoint(2, 1), QPoint(1, 2), QPoint(2, 2)})
        QCOMPARE(red(image, centre.x(), centre.y()), uchar(255));
    QCOMPARE(red(image, 0, 0), uchar(std::lround(255 * corner)));
    QCOMPARE(red(image, 3, 3), uchar(std::lround(255 * corner)));
    QCOMPARE(red(image, 1, 0), uchar(std::lround(255 * edge)));
}

void tst_DitherPixels::quantize16()
{
    const int width = 37, height = 70;
    std::vector<uint16_t> source(size_t(width * height * 4));
    for (size_t i = 0; i < source.size(); i += 4) {
        source[i] = source[i + 1] = source[i + 2] = 65535;
        // Alpha climbs in steps of 977 and wraps, so it covers the whole range: pixel 67 has 65459
        // and pixel 68 has 900. The colours stay at full, above nearly every alpha.
        source[i + 3] = uint16_t((i / 4 * 977) % 65536);
    }
    QImage target(width, height, QImage::Format_RGBA8888_Premultiplied);
    dither_quantize16(source.data(), target.bits(), width, height, target.bytesPerLine());
    for (int y = 0; y < height; ++y) {
        const uchar *p = target.constScanLine(y);
        for (int x = 0; x < width; ++x, p += 4) {
            const uint16_t a16 = source[size_t(y * width + x) * 4 + 3];
            // The factor is 1 / 257, which takes 65535 to 255. Alpha is plainly rounded, without
            // noise, and no colour may exceed it, or the pixel would not be valid premultiplied.
            QCOMPARE(p[3], uchar(std::lround(a16 * 0.0038910506f)));
            for (int c = 0; c < 3; ++c)
                QVERIFY(p[c] <= p[3]);
        }
    }
    // A second run must give the same bytes, so the noise may not depend on what ran before.
    QImage again(width, height, QImage::Format_RGBA8888_Premultiplied);
    dither_quantize16(source.data(), again.bits(), width, height, again.bytesPerLine());
    QCOMPARE(again, target);
}

void tst_DitherPixels::quantize16Toned_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bandRows"); // the toned kernel runs in bands of this many rows
    QTest::addColumn<bool>("identity"); // the tone table maps every value to itself
    // 256 x 256 pixels of 3 channels pass every 16-bit value through the table.
    QTest::newRow("every value, one band") << 256 << 256 << 256 << true;
    QTest::newRow("every value, bands of 7 rows") << 256 << 256 << 7 << true;
    QTest::newRow("a curve, bands of 1 row") << 97 << 61 << 1 << false;
    QTest::newRow("a curve, bands of 40 rows") << 300 << 130 << 40 << false;
}

// Every build, memory layout and band height must give the very bytes that one run of
// dither_quantize16 gives for the whole picture.
void tst_DitherPixels::quantize16Toned()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bandRows);
    QFETCH(bool, identity);
    std::vector<uint16_t> tone(65536);
    for (size_t v = 0; v < tone.size(); ++v)
        tone[v] = identity ? uint16_t(v) : uint16_t(std::lround(65535 * std::pow(v / 65535.0, 0.45)));
    // Every value in turn, so that values at the rounding edges of each level meet the noise.
    std::vector<uint16_t> rgb(size_t(width) * size_t(height) * 3);
    // 40503 is odd, so any 65536 successive indices give each 16-bit value exactly once, in
    // scattered order.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint16_t((i * 40503u) % 65536);

    // The reference: the toned values as opaque 16-bit RGBA through dither_quantize16.
    std::vector<uint16_t> rgba(size_t(width) * size_t(height) * 4);
    for (size_t p = 0; p < size_t(width) * size_t(height); ++p) {
        for (size_t c = 0; c < 3; ++c)
            rgba[p * 4 + c] = tone[rgb[p * 3 + c]];
        // Full alpha, because the toned kernel writes opaque pixels.
        rgba[p * 4 + 3] = 65535;
    }
    QImage expected(width, height, QImage::Format_RGBA8888_Premultiplied);
    dither_quantize16(rgba.data(), expected.bits(), width, height, expected.bytesPerLine());

    // The scalar build, the AVX2 build where the processor has it, and the one the program picks.
    using Build = decltype(&dither_quantize16_toned);
    std::vector<Build> builds{dither_quantize16_toned_scalar, dither_quantize16_toned};
    // These builds are called directly, and one with instructions the processor lacks would crash
    // the test. On such a machine fewer builds are compared.
    if (cpuHasAvx2())
        builds.push_back(dither_quantize16_toned_avx2);
    if (cpuHasAvx512f())
        builds.push_back(dither_quantize16_toned_avx512);
    // The same pixels also read in place from four values a pixel, stored turned: the picture's
    // rows are the store's columns from the right, its columns the store's rows from the bottom.
    const qint64 storeWidth = height;
    // The fourth value of each pixel stays 0 and must not influence the result.
    std::vector<uint16_t> turned(size_t(width) * size_t(height) * 4, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                turned[size_t(((width - 1 - x) * storeWidth + (height - 1 - y)) * 4 + c)] =
                    rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)];
    // Steps count 16-bit values, not bytes, and may be negative.
    struct Layout
    {
        const uint16_t *first;
        qint64 pixelStep;
        qint64 rowStep;
    };
    // For 97 × 61 pixels the turned store is 61 wide and picture pixel (0, 0) lies in its row 96,
    // column 60. One picture column to the right is one store row up, -61 × 4 values; one picture
    // row down is one store column to the left, -4 values.
    const Layout layouts[] = {{rgb.data(), 3, qint64(width) * 3},
                              {turned.data() + ((width - 1) * storeWidth + height - 1) * 4, -storeWidth * 4, -4}};
    QImage toned(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (const Layout &layout : layouts) {
        for (const Build build : builds) {
            // Clears what the previous build wrote, so that rows a build skips cannot pass as its
            // own.
            toned.fill(Qt::transparent);
            for (int top = 0; top < height; top += bandRows) {
                // The last band may be shorter: 256 rows in bands of 7 leave 4.
                const int rows = std::min(bandRows, height - top);
                // The last argument is the band's first row in the whole picture. The noise has to
                // continue from there; if each band started at row 0, the bands would differ from
                // the reference.
                build(layout.first + top * layout.rowStep, layout.pixelStep, layout.rowStep, tone.data(),
                      toned.scanLine(top), width, rows, toned.bytesPerLine(), top);
            }
            QCOMPARE(toned, expected);
        }
    }

    // The noise is at most one level either way of the toned value.
    for (int y = 0; y < height; ++y) {
        const uchar *p = toned.constScanLine(y);
        for (int x = 0; x < width; ++x, p += 4) {
            QCOMPARE(p[3], uchar(255));
            for (int c = 0; c < 3; ++c) {
                const double exact = tone[rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)]] / 257.0;
                // 1.5 is one level of noise plus half a level of rounding, and 257 is 65535 / 255.
                QVERIFY2(std::abs(p[c] - exact) <= 1.5, qPrintable(QString("%1 for %2").arg(p[c]).arg(exact)));
            }
        }
    }
}

// 63 rows stay in one band, while 64 are split into 32 bands of 2. 1000 rows also make 32 bands:
// 31 of 32 rows and a last one of 8.
void tst_DitherPixels::bandRule()
{
    QCOMPARE(ditherPlan(63, nullptr, nullptr).rowsPerBand, uint64_t(63));
    QCOMPARE(ditherPlan(64, nullptr, nullptr).rowsPerBand, uint64_t(2));
    QCOMPARE(ditherPlan(1000, nullptr, nullptr).rowsPerBand, uint64_t(32));
}

QTEST_GUILESS_MAIN(tst_DitherPixels)
#include "tst_DitherPixels.moc"
