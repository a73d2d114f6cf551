/*
 * Runs the alpha routines on small RGBA buffers laid out by hand, with strides and padding chosen
 * by the tests. Bounding boxes and the unpremultiply and restore pair are driven by tables, while
 * alpha extraction and the opacity check build their buffers inline. Unpremultiplying overwrites
 * the pixel with an opaque colour, and restoring then works on that same pixel with an alpha from
 * a separate plane, so the two calls are checked in that order.
 */
#include "raster/AlphaKernels.h"

#include <QtTest>

#include <array>
#include <vector>

class tst_AlphaKernels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bounds_data();
    void bounds();
    void unpremultiplyAndRestore_data();
    void unpremultiplyAndRestore();
    void extractAlphaHonoursStrides();
    void allOpaqueReadsOnlyAlpha();
};

using Box = std::array<qulonglong, 4>;
// The macro cannot take a type with a comma in it, hence the alias; the registration lets Box
// serve as a test column.
Q_DECLARE_METATYPE(Box)

void tst_AlphaKernels::bounds_data()
{
    QTest::addColumn<QList<QPoint>>("opaque");
    QTest::addColumn<Box>("expected");
    QTest::newRow("nothing") << QList<QPoint>{} << Box{0, 0, 0, 0};
    // A box is left, top, right, bottom with the last two exclusive, so pixel (5, 7) ends at (6,
    // 8).
    QTest::newRow("one pixel") << QList<QPoint>{{5, 7}} << Box{5, 7, 6, 8};
    QTest::newRow("corners") << QList<QPoint>{{0, 0}, {11, 9}} << Box{0, 0, 12, 10};
    QTest::newRow("spread rows") << QList<QPoint>{{3, 2}, {8, 2}, {1, 6}} << Box{1, 2, 9, 7};
}

void tst_AlphaKernels::bounds()
{
    QFETCH(QList<QPoint>, opaque);
    QFETCH(Box, expected);
    // 12 × 10 pixels on rows of 52 bytes; coloured but transparent pixels count as empty.
    const size_t stride = 52;
    std::vector<uint8_t> pixels(stride * 10, 0);
    for (size_t y = 0; y < 10; ++y)
        for (size_t x = 0; x < 12; ++x)
            pixels[y * stride + 4 * x] = 200;
    // Alpha 9 is far from opaque: a pixel belongs to the box as soon as its alpha is not 0.
    for (const QPoint &p : opaque)
        pixels[size_t(p.y()) * stride + 4 * size_t(p.x()) + 3] = 9;
    // Starting from 99 shows that the four zeros for an empty image are really written.
    size_t out[4] = {99, 99, 99, 99};
    brush_alpha_bounds(pixels.data(), 12, 10, stride, out);
    QCOMPARE((Box{out[0], out[1], out[2], out[3]}), expected);
}

void tst_AlphaKernels::unpremultiplyAndRestore_data()
{
    QTest::addColumn<QList<int>>("premultiplied");
    QTest::addColumn<QList<int>>("opaque");
    QTest::addColumn<int>("newAlpha");
    QTest::addColumn<QList<int>>("restored");
    // 64 × 255 / 128 = 127.5 rounds to 128; on the way back 128 × 128 / 255 = 64.25 gives 64
    // again.
    QTest::newRow("half alpha") << QList<int>{64, 32, 0, 128} << QList<int>{128, 64, 0, 255} << 128
                                << QList<int>{64, 32, 0, 128};
    // Alpha 0 leaves nothing to divide by: the pixel becomes opaque black, and restoring 0 clears
    // it again.
    QTest::newRow("transparent") << QList<int>{0, 0, 0, 0} << QList<int>{0, 0, 0, 255} << 0
                                 << QList<int>{0, 0, 0, 0};
    // Red 200 above alpha 100 is not valid premultiplied input: 200 × 255 / 100 = 510 is held at
    // 255, while 10 gives 25.5 and rounds to 26.
    QTest::newRow("over-bright clamps") << QList<int>{200, 10, 0, 100} << QList<int>{255, 26, 0, 255} << 255
                                        << QList<int>{255, 26, 0, 255};
    // (255 × 255 + 1) / 3 = 21675 → 255 clamp; 1 × 255 + 1 = 256 / 3 = 85.
    QTest::newRow("tiny alpha") << QList<int>{1, 0, 3, 3} << QList<int>{85, 0, 255, 255} << 51
                                << QList<int>{17, 0, 51, 51};
}

void tst_AlphaKernels::unpremultiplyAndRestore()
{
    QFETCH(QList<int>, premultiplied);
    QFETCH(QList<int>, opaque);
    QFETCH(int, newAlpha);
    QFETCH(QList<int>, restored);
    uint8_t pixel[4];
    for (int c = 0; c < 4; ++c)
        pixel[c] = uint8_t(premultiplied[c]);
    layer_unpremultiply_opaque(pixel, 4, 1, 1);
    QCOMPARE((QList<int>{pixel[0], pixel[1], pixel[2], pixel[3]}), opaque);
    const uint8_t alpha = uint8_t(newAlpha);
    layer_restore_alpha(pixel, 4, &alpha, 1, 1, 1);
    QCOMPARE((QList<int>{pixel[0], pixel[1], pixel[2], pixel[3]}), restored);
}

void tst_AlphaKernels::extractAlphaHonoursStrides()
{
    // 3 × 2 pixels, rows of 16 bytes; the alpha rows are 5 bytes apart and the padding stays.
    std::vector<uint8_t> rgba(32, 0);
    const uint8_t alphas[2][3] = {{1, 2, 3}, {4, 5, 6}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            rgba[size_t(16 * y + 4 * x + 3)] = alphas[y][x];
    std::vector<uint8_t> alpha(10, 77);
    layer_extract_alpha(rgba.data(), 16, alpha.data(), 5, 3, 2);
    QCOMPARE(alpha, (std::vector<uint8_t>{1, 2, 3, 77, 77, 4, 5, 6, 77, 77}));
}

QTEST_GUILESS_MAIN(tst_AlphaKernels)
#include "tst_AlphaKernels.moc"

void tst_AlphaKernels::allOpaqueReadsOnlyAlpha()
{
    // 5 × 3 pixels on rows of 24 bytes whose padding is 0: colour bytes and padding never count.
    const size_t stride = 24;
    std::vector<uint8_t> pixels(stride * 3, 0);
    for (size_t y = 0; y < 3; ++y)
        for (size_t x = 0; x < 5; ++x)
            pixels[y * stride + 4 * x + 3] = 255;
    QVERIFY(alpha_all_opaque(pixels.data(), 5, 3, stride));
    // An area without pixels counts as opaque.
    QVERIFY(alpha_all_opaque(pixels.data(), 0, 0, stride));
    pixels[2 * stride + 4 * 4 + 3] = 254; // the last pixel of the last row
    QVERIFY(!alpha_all_opaque(pixels.data(), 5, 3, stride));
    // One row or one column less leaves the 254 outside the area, so the answer turns back to
    // true.
    QVERIFY(alpha_all_opaque(pixels.data(), 5, 2, stride));
    QVERIFY(alpha_all_opaque(pixels.data(), 4, 3, stride));
}
