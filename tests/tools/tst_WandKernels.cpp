/*
 * Checks the byte-mask functions wand_mask, wand_trace and color_range_mask, and the path-making
 * calls of MagicWand, MaskTracing and SelectionGrowth. Masks are row-major with one byte per
 * pixel, 255 for selected and 0 for not, and the outlines run along pixel edges at whole
 * coordinates. Small cases compare against values written out by hand. Larger ones build an image
 * or mask from a fixed random seed and compare with a slower reference worked out here: a flood
 * fill, a per-pixel colour formula or a search for the nearest pixel. Paths are turned back into
 * masks by sampling, so that both sides can be compared pixel by pixel.
 */
#include "tools/MagicWand.h"
#include "tools/MagicWandError.h"
#include "tools/MaskTracing.h"
#include "tools/SelectionGrowth.h"
#include "tools/WandKernels.h"

#include "support/TestSupport.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

using Mask = std::vector<unsigned char>;

// The contours of wand_trace as lists of points.
struct Traced
{
    // The code wand_trace returned: 0 when it traced the mask, -2 when the mask has too many
    // edges.
    int result = 0;
    std::vector<std::vector<QPoint>> contours;
};

// Copies the C arrays of wand_trace into vectors. The points of all contours lie end to end as x,
// y pairs, and lengths holds the number of points in each contour, not of integers.
Traced trace(const Mask &mask, int width, int height)
{
    // The pointers start null and the counts at zero, so that a call which refuses the mask and
    // sets none of them still gives an empty list of contours and two harmless calls of free.
    int32_t *points = nullptr;
    int32_t *lengths = nullptr;
    size_t pointCount = 0;
    size_t contourCount = 0;
    Traced traced;
    traced.result = wand_trace(mask.data(), size_t(width), size_t(height), &points, &pointCount, &lengths, &contourCount);
    // Index of the next point over all contours. It is not reset between contours: with lengths 4
    // and 4 the second contour begins at point 4, which is points[8] and points[9].
    size_t at = 0;
    for (size_t c = 0; c < contourCount; ++c) {
        std::vector<QPoint> contour;
        for (int32_t i = 0; i < lengths[c]; ++i, ++at)
            contour.emplace_back(points[2 * at], points[2 * at + 1]);
        traced.contours.push_back(contour);
    }
    // The arrays come from C code and are released with free, not delete. The contours were copied
    // above, so nothing refers to them any more.
    std::free(points);
    std::free(lengths);
    return traced;
}

// Joins the rows into one mask, '#' for selected and any other character for not. The rows must be
// equally long, since the caller takes the width from the first one.
Mask maskOf(const QStringList &rows)
{
    Mask mask;
    for (const QString &row : rows)
        for (const QChar c : row)
            mask.push_back(c == QLatin1Char('#') ? 255 : 0);
    return mask;
}

// The mask the path covers, sampled at pixel centres.
Mask coveredBy(const QPainterPath &path, int width, int height)
{
    // Outlines run along whole coordinates, so a centre such as (3.5, 4.5) never lies on an edge
    // and contains() has a clear answer for it.
    Mask mask(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask[size_t(y) * size_t(width) + size_t(x)] = path.contains(QPointF(x + 0.5, y + 0.5)) ? 255 : 0;
    return mask;
}

// The 4-connected region of pixels within tolerance of the seed's bytes, by a plain breadth-first
// walk: the definition wand_mask is checked against.
Mask floodReference(const QImage &image, int sx, int sy, int tolerance)
{
    const int w = image.width();
    const int h = image.height();
    Mask mask(size_t(w) * size_t(h));
    const uchar *seed = image.constScanLine(sy) + 4 * sx;
    // Compares with the seed and not with the neighbour the walk came from, so slow gradients
    // cannot drift beyond the tolerance. Alpha counts like the colour bytes, and a difference
    // equal to the tolerance still matches.
    const auto matches = [&](int x, int y) {
        const uchar *p = image.constScanLine(y) + 4 * x;
        for (int k = 0; k < 4; ++k)
            if (std::abs(int(p[k]) - int(seed[k])) > tolerance)
                return false;
        return true;
    };
    std::deque<QPoint> queue{QPoint(sx, sy)};
    // The seed is marked without a test, which is right as long as it is compared with its own
    // colour. This reference therefore suits calls with a sampling radius of 0, not ones that
    // average around the seed.
    mask[size_t(sy) * size_t(w) + size_t(sx)] = 255;
    while (!queue.empty()) {
        const QPoint p = queue.front();
        queue.pop_front();
        const QPoint next[4] = {p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1)};
        for (const QPoint &n : next) {
            if (n.x() < 0 || n.y() < 0 || n.x() >= w || n.y() >= h)
                continue;
            unsigned char &m = mask[size_t(n.y()) * size_t(w) + size_t(n.x())];
            // A pixel is marked when it is queued, not when it is taken out, so that two
            // neighbours cannot queue it twice. That also bounds the walk to one visit per pixel.
            if (!m && matches(n.x(), n.y())) {
                m = 255;
                queue.push_back(n);
            }
        }
    }
    return mask;
}

// A few colours in blobs, so that regions of many shapes and holes appear.
QImage patches(int width, int height, quint32 seed)
{
    // Rows are addressed through scanLine and the tests pass bytesPerLine as the stride. The fixed
    // seed gives the same picture on every run. Any two palette colours differ by 160 in two
    // channels and by 0 in the others, which the tolerant flood-fill row relies on.
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    QRandomGenerator random(seed);
    const uchar palette[3][4] = {{200, 40, 40, 255}, {40, 200, 40, 255}, {40, 40, 200, 255}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(image.scanLine(y) + 4 * x, palette[random.bounded(3)], 4);
    return image;
}

} // namespace

// Qt Test runs a slot whose name ends in _data before its namesake, to fill the rows that QFETCH
// reads. The two are paired by name alone, so renaming one means renaming the other.
class tst_WandKernels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void notContiguousSelectsEqualPixels();
    void contiguousMatchesFloodFill_data();
    void contiguousMatchesFloodFill();
    void cornerAverageUsesPixelsInside();
    void seedThatDoesNotMatchSelectsNothing();
    void traceContours_data();
    void traceContours();
    void traceRefusesTooManyEdges();
    void traceOutlineCoversMask();
    void singlePixelOutline();
    void colorRange_data();
    void colorRange();
    void colorRangeMatchesTheFormula_data();
    void colorRangeMatchesTheFormula();
    void maskTracing();
    void growthMatchesDiscDilation();
};

void tst_WandKernels::notContiguousSelectsEqualPixels()
{
    QImage image = patches(37, 23, 5);
    // One pixel differs from the seed colour by one in alpha only.
    std::memcpy(image.scanLine(4) + 4 * 9, "\xc8\x28\x28\xfe", 4);
    // Puts the first palette colour at the seed (0, 0), whatever the random picture had there,
    // because the expected bytes below are spelled out as c8 28 28 ff.
    std::memcpy(image.scanLine(0), "\xc8\x28\x28\xff", 4);
    Mask mask(size_t(37 * 23));
    // After the stride come the seed's x and y, the sampling radius, the tolerance and the
    // contiguous flag. With the last three at 0 the selection is exact equality with the seed
    // pixel anywhere in the image, so the pixel with alpha fe must stay out.
    const ssize_t count = wand_mask(image.constBits(), 37, 23, size_t(image.bytesPerLine()), 0, 0, 0, 0, 0, mask.data());
    ssize_t expected = 0;
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 37; ++x) {
            const bool equal = std::memcmp(image.constScanLine(y) + 4 * x, "\xc8\x28\x28\xff", 4) == 0;
            expected += equal;
            QCOMPARE(mask[size_t(y * 37 + x)], equal ? 255 : 0);
        }
    }
    QCOMPARE(count, expected);
}

void tst_WandKernels::contiguousMatchesFloodFill_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("corner") << 0 << 0 << 0;
    QTest::newRow("middle") << 60 << 40 << 0;
    QTest::newRow("edge") << 119 << 17 << 0;
    // The palette colours are at most 160 apart on a channel, and 160 is within a tolerance of
    // 160, so this row selects all 120 x 80 = 9600 pixels. An exclusive comparison would leave
    // just the seed's own colour.
    QTest::newRow("tolerant") << 33 << 70 << 160;
}

void tst_WandKernels::contiguousMatchesFloodFill()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, tolerance);
    const QImage image = patches(120, 80, 11);
    Mask mask(size_t(120 * 80));
    const ssize_t count = wand_mask(image.constBits(), 120, 80, size_t(image.bytesPerLine()), size_t(x), size_t(y), 0,
                                    tolerance, 1, mask.data());
    const Mask expected = floodReference(image, x, y, tolerance);
    QVERIFY(mask == expected);
    // The returned count is checked apart from the mask, since a right mask with a wrong count
    // would pass the comparison above.
    QCOMPARE(count, ssize_t(std::count(expected.begin(), expected.end(), 255)));
}

void tst_WandKernels::cornerAverageUsesPixelsInside()
{
    // 2 x 2 inside the image at the corner: bytes 0, 10, 20 and 31 average to (61 + 2) / 4 = 15.
    QImage image(3, 3, QImage::Format_RGBA8888_Premultiplied);
    image.fill(0);
    const uchar values[4] = {0, 10, 20, 31};
    const QPoint at[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i)
        std::memset(image.scanLine(at[i].y()) + 4 * at[i].x(), values[i], 4);
    // Pixel (2, 2) gets the average, 15, on all four bytes. None of the averaged pixels equals 15
    // and the remaining ones are 0, so at tolerance 0 it is the one pixel selected. A division by
    // 9, as if the pixels outside counted, would give another average and select nothing here.
    std::memset(image.scanLine(2) + 8, 15, 4);
    Mask mask(9);
    QCOMPARE(wand_mask(image.constBits(), 3, 3, size_t(image.bytesPerLine()), 0, 0, 1, 0, 0, mask.data()), ssize_t(1));
    QCOMPARE(mask[8], 255);
}

void tst_WandKernels::seedThatDoesNotMatchSelectsNothing()
{
    QImage image(3, 1, QImage::Format_RGBA8888_Premultiplied);
    std::memset(image.scanLine(0), 0, 4);
    // The 8 bytes cover pixels 1 and 2. Sampling with radius 1 at x = 0 averages 0 and 100 to 50,
    // and the seed's own 0 is 50 away, beyond the tolerance of 10. A contiguous selection then has
    // nowhere to start.
    std::memset(image.scanLine(0) + 4, 100, 8);
    // Filled with 7 so that the test notices if the mask is left as it was: an empty selection
    // must still write zeros.
    Mask mask(3, 7);
    QCOMPARE(wand_mask(image.constBits(), 3, 1, size_t(image.bytesPerLine()), 0, 0, 1, 10, 1, mask.data()), ssize_t(0));
    QVERIFY(mask == Mask(3, 0));
}

void tst_WandKernels::traceContours_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one pixel") << QStringList{QStringLiteral("#")} << QStringLiteral("0,0 1,0 1,1 0,1");
    // The outer contour runs clockwise on screen and the hole the other way round. Under winding
    // fill the two cancel inside the hole, so it stays empty.
    QTest::newRow("ring") << QStringList{QStringLiteral("###"), QStringLiteral("#.#"), QStringLiteral("###")}
                          << QStringLiteral("0,0 3,0 3,3 0,3 | 1,1 1,2 2,2 2,1");
    // Pixels that touch at a corner give two contours that both pass through (1, 1), not one
    // contour that crosses itself there.
    QTest::newRow("diagonal pair") << QStringList{QStringLiteral("#."), QStringLiteral(".#")}
                                   << QStringLiteral("0,0 1,0 1,1 0,1 | 1,1 2,1 2,2 1,2");
    // The sides are two pixels long, yet four corners are expected: points in the middle of a
    // straight side are left out.
    QTest::newRow("block") << QStringList{QStringLiteral("..."), QStringLiteral(".##"), QStringLiteral(".##")}
                           << QStringLiteral("1,1 3,1 3,3 1,3");
}

void tst_WandKernels::traceContours()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, expected);
    const Traced traced = trace(maskOf(rows), int(rows.front().size()), int(rows.size()));
    QCOMPARE(traced.result, 0);
    QStringList contours;
    for (const auto &contour : traced.contours) {
        QStringList points;
        for (const QPoint &p : contour)
            points << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
        contours << points.join(QLatin1Char(' '));
    }
    QCOMPARE(contours.join(QStringLiteral(" | ")), expected);
}

void tst_WandKernels::traceRefusesTooManyEdges()
{
    // A checkerboard has four edges per selected pixel: 2000 x 2001 has 8,004,000.
    const auto checkerboard = [](int width, int height) {
        Mask mask(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                mask[size_t(y) * size_t(width) + size_t(x)] = (x + y) % 2 ? 0 : 255;
        return mask;
    };
    // Half of the 2000 x 2001 pixels are selected, 2,001,000 of them, with four edges each. The
    // 2000 x 2000 board further down has exactly 8,000,000 edges and must still be traced, so the
    // two sizes hold the limit between them.
    QCOMPARE(trace(checkerboard(2000, 2001), 2000, 2001).result, -2);
    try {
        MagicWand::outline(checkerboard(2000, 2001), 2000, 2001);
        QFAIL("no error");
    } catch (const MagicWandError &error) {
        QCOMPARE(error.kind(), MagicWandError::Kind::tooDetailed);
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("That selection is too detailed to outline. Try a different Tolerance, or turn on "
                                "Contiguous."));
    }
    const Traced traced = trace(checkerboard(2000, 2000), 2000, 2000);
    QCOMPARE(traced.result, 0);
    // No two selected pixels share an edge, so each of the 2,000,000 becomes a contour of its own.
    QCOMPARE(traced.contours.size(), size_t(2000000));
}

void tst_WandKernels::traceOutlineCoversMask()
{
    // Noise has holes, islands and pixels meeting at corners: the winding path covers exactly the mask.
    const QImage noise = TestSupport::noiseGrey(41, 29, 3);
    Mask mask(size_t(41 * 29));
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 41; ++x)
            mask[size_t(y * 41 + x)] = noise.constScanLine(y)[x] > 110 ? 255 : 0;
    const std::optional<QPainterPath> path = MagicWand::outline(mask, 41, 29);
    QVERIFY(path);
    QCOMPARE(path->fillRule(), Qt::WindingFill);
    QVERIFY(coveredBy(*path, 41, 29) == mask);
    // An empty mask has no outline, and neither has one whose size is not width times height: 11
    // bytes cannot be a 4 x 3 mask. Both give no path instead of an empty one.
    QVERIFY(!MagicWand::outline(Mask(12, 0), 4, 3));
    QVERIFY(!MagicWand::outline(Mask(11, 255), 4, 3));
}

void tst_WandKernels::singlePixelOutline()
{
    QImage image = TestSupport::solidImage(8, 8, 0, 0, 0, 255);
    // Byte 12 is the start of pixel 3, so the white pixel is (3, 4). The point (3.7, 4.2) is
    // rounded down to it; rounding to the nearest would pick (4, 4), which is black.
    std::memcpy(image.scanLine(4) + 12, "\xff\xff\xff\xff", 4);
    WandSettings settings;
    settings.tolerance = 0;
    const std::optional<QPainterPath> path = MagicWand::select(image, QPointF(3.7, 4.2), settings);
    QVERIFY(path);
    QCOMPARE(path->boundingRect(), QRectF(3, 4, 1, 1));
    // Four corners and the closing line back to the first one.
    QCOMPARE(path->elementCount(), 5);
    // An image 8 wide covers x from 0 up to but not including 8, so 8 is outside while 7.5 falls
    // in the last column. NaN is tested because it fails every ordinary comparison and must not be
    // turned into an index.
    QVERIFY(!MagicWand::select(image, QPointF(8, 1), settings));
    QVERIFY(!MagicWand::select(image, QPointF(qQNaN(), 1), settings));
    QVERIFY(MagicWand::select(image, QPointF(7.5, 1), settings));
}

void tst_WandKernels::colorRange_data()
{
    QTest::addColumn<QByteArray>("pixel"); // premultiplied RGBA
    QTest::addColumn<QByteArray>("picked");
    QTest::addColumn<QByteArray>("removed");
    QTest::addColumn<int>("invert");
    QTest::addColumn<int>("selected");
    const QByteArray red("\xc8\x14\x14\xff", 4);
    const QByteArray halfRed("\x64\x0a\x0a\x80", 4); // un-premultiplies to (199, 20, 20)
    QTest::newRow("picked") << red << QByteArray("\xc8\x14\x14", 3) << QByteArray() << 0 << 255;
    // The stored red byte is 100 at alpha 128: (100 * 255 + 64) / 128 = 199, one away from the
    // picked 198. Compared without un-premultiplying, 100 would be 98 away and miss the threshold
    // of 8.
    QTest::newRow("un-premultiplied") << halfRed << QByteArray("\xc6\x14\x14", 3) << QByteArray() << 0 << 255;
    QTest::newRow("too far") << red << QByteArray("\xc8\x30\x14", 3) << QByteArray() << 0 << 0;
    QTest::newRow("nothing picked") << red << QByteArray() << QByteArray() << 0 << 0;
    QTest::newRow("nothing picked, inverted") << red << QByteArray() << QByteArray() << 1 << 255;
    // The picked colour is black and the pixel's bytes are all zero, but a fully transparent pixel
    // has no colour to match. Inverting therefore selects it.
    QTest::newRow("transparent, inverted") << QByteArray(4, 0) << QByteArray(3, 0) << QByteArray() << 1 << 255;
    // The removed red is 204, within 8 of the pixel's 200, so removal wins over the exact match
    // with the picked colour. Inversion is applied after that, as the next row shows.
    QTest::newRow("removed") << red << QByteArray("\xc8\x14\x14", 3) << QByteArray("\xcc\x14\x14", 3) << 0 << 0;
    QTest::newRow("removed, inverted") << red << QByteArray("\xc8\x14\x14", 3) << QByteArray("\xcc\x14\x14", 3) << 1
                                       << 255;
}

void tst_WandKernels::colorRange()
{
    QFETCH(QByteArray, pixel);
    QFETCH(QByteArray, picked);
    QFETCH(QByteArray, removed);
    QFETCH(int, invert);
    QFETCH(int, selected);
    // Neither 0 nor 255, so a mask byte that was not written shows up in the comparison.
    unsigned char mask = 7;
    const ssize_t count = color_range_mask(reinterpret_cast<const unsigned char *>(pixel.constData()), 1, 1, 4,
                                           reinterpret_cast<const unsigned char *>(picked.constData()),
                                           int(picked.size() / 3),
                                           reinterpret_cast<const unsigned char *>(removed.constData()),
                                           int(removed.size() / 3), 8, invert, &mask);
    QCOMPARE(int(mask), selected);
    QCOMPARE(count, ssize_t(selected ? 1 : 0));
}

void tst_WandKernels::colorRangeMatchesTheFormula_data()
{
    QTest::addColumn<int>("pickedCount");
    QTest::addColumn<int>("removedCount");
    QTest::newRow("three and one") << 3 << 1;
    // The rows lie on both sides of 32 colours, so that a change in how many are handled together
    // is checked against the same formula.
    QTest::newRow("32 and 32, the most by table") << 32 << 32;
    QTest::newRow("40 and 2, one by one") << 40 << 2;
}

// Every pixel of varied colour and alpha against the rule worked out per pixel: un-premultiplied
// colour rounded, within the threshold of some picked colour on each channel and of no removed one.
void tst_WandKernels::colorRangeMatchesTheFormula()
{
    QFETCH(int, pickedCount);
    QFETCH(int, removedCount);
    QRandomGenerator random(5);
    const int width = 64;
    const int height = 48;
    std::vector<unsigned char> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // Colour bytes are drawn from 0 to alpha, because a premultiplied channel cannot exceed
        // its alpha. Pixels are drawn before the colours, so all rows test the same picture.
        const int alpha = int(random.bounded(256));
        for (int k = 0; k < 3; ++k)
            pixels[i + size_t(k)] = uchar(random.bounded(alpha + 1));
        pixels[i + 3] = uchar(alpha);
    }
    std::vector<unsigned char> picked(size_t(pickedCount) * 3);
    std::vector<unsigned char> removed(size_t(removedCount) * 3);
    for (unsigned char &byte : picked)
        byte = uchar(random.bounded(256));
    for (unsigned char &byte : removed)
        byte = uchar(random.bounded(256));
    const int threshold = 60;
    std::vector<unsigned char> mask(size_t(width) * height);
    color_range_mask(pixels.data(), width, height, size_t(width) * 4, picked.data(), pickedCount, removed.data(),
                     removedCount, threshold, 0, mask.data());
    const auto near = [&](const int c[3], const unsigned char *colour) {
        for (int k = 0; k < 3; ++k) {
            if (std::abs(c[k] - int(colour[k])) > threshold)
                return false;
        }
        return true;
    };
    int selected = 0;
    for (size_t i = 0; i < mask.size(); ++i) {
        const unsigned char *p = pixels.data() + 4 * i;
        bool matches = false;
        // A transparent pixel is left unmatched, which also avoids a division by zero. Adding half
        // of alpha rounds to the nearest: a byte of 10 at alpha 20 gives (2550 + 10) / 20 = 128.
        if (p[3] != 0) {
            int c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = std::min(255, (p[k] * 255 + p[3] / 2) / p[3]);
            for (int j = 0; j < pickedCount && !matches; ++j)
                matches = near(c, picked.data() + 3 * j);
            // Runs just for pixels that matched a picked colour, and stops at the first removed
            // colour that is near, which clears the match.
            for (int j = 0; j < removedCount && matches; ++j)
                matches = !near(c, removed.data() + 3 * j);
        }
        QCOMPARE(int(mask[i]), matches ? 255 : 0);
        selected += matches ? 1 : 0;
    }
    // Guards against a test that proves nothing: if no pixel matched, an all-zero mask would pass
    // every comparison above.
    QVERIFY(selected > 0);
}

void tst_WandKernels::maskTracing()
{
    QImage grey = TestSupport::solidGrey(5, 4, 255);
    grey.scanLine(1)[1] = 0;
    // 127 still counts as dark, while the plain 128 image below has no dark pixel and is wholly
    // white. The four changed pixels form a 2 x 2 block, hence one polygon.
    grey.scanLine(1)[2] = 127;
    grey.scanLine(2)[1] = 100;
    grey.scanLine(2)[2] = 0;
    const std::optional<QPainterPath> dark = MaskTracing::darkPixels(grey);
    QVERIFY(dark);
    QCOMPARE(dark->boundingRect(), QRectF(1, 1, 2, 2));
    QCOMPARE(dark->elementCount(), 5); // one four-corner polygon
    QVERIFY(!MaskTracing::darkPixels(TestSupport::solidGrey(5, 4, 128)));
    QCOMPARE(MaskTracing::whitePixels(TestSupport::solidGrey(5, 4, 128))->boundingRect(), QRectF(0, 0, 5, 4));
    QImage colour = TestSupport::solidImage(3, 3, 0, 0, 0, 0);
    // Byte 8 is pixel 2, so (2, 2) gets alpha 128, the lowest that counts as opaque here. The last
    // check uses 127, which does not.
    std::memset(colour.scanLine(2) + 8, 128, 4);
    QCOMPARE(MaskTracing::opaquePixels(colour)->boundingRect(), QRectF(2, 2, 1, 1));
    QVERIFY(!MaskTracing::opaquePixels(TestSupport::solidImage(3, 3, 0, 0, 0, 127)));
}

void tst_WandKernels::growthMatchesDiscDilation()
{
    // A wand-like outline: the traced region of noise. Expand by 10 must equal the disc dilation of
    // its mask within 1 pixel; contract by 3 the disc erosion likewise.
    const int w = 90;
    const int h = 70;
    const QImage noise = TestSupport::noiseGrey(w, h, 9);
    Mask mask(size_t(w * h));
    // Selected pixels lie within x 21 to 69 and y 16 to 54. Grown by 10 they reach at most 79 and
    // 64, so the 90 x 70 canvas does not clip the result and blur the comparison.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            mask[size_t(y * w + x)] = (x > 20 && x < 70 && y > 15 && y < 55 && noise.constScanLine(y)[x] > 60) ? 255 : 0;
    const QPainterPath outline = *MagicWand::outline(mask, w, h);
    const QRectF canvas(0, 0, w, h);
    for (const double amount : {10.0, -3.0}) {
        const std::optional<QPainterPath> resized = SelectionGrowth::resized(outline, amount, canvas);
        QVERIFY(resized);
        const Mask got = coveredBy(*resized, w, h);
        const double r = std::abs(amount);
        // Pixels farther than 1 from the disc boundary must agree with the formula.
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Distances between pixel centres, found by trying every pixel of the mask. That
                // is slow but does not depend on the code under test. A distance of 0 means that
                // the pixel itself is in or out.
                double nearestIn = 1e9;
                double nearestOut = 1e9;
                for (int v = 0; v < h; ++v) {
                    for (int u = 0; u < w; ++u) {
                        const double d = std::hypot(u - x, v - y);
                        if (mask[size_t(v * w + u)])
                            nearestIn = std::min(nearestIn, d);
                        else
                            nearestOut = std::min(nearestOut, d);
                    }
                }
                const bool inside = got[size_t(y * w + x)] != 0;
                // Growing by 10, a pixel at most 9 from the mask must be in and one more than 11
                // away must be out. Between the two either answer passes, because the outline's
                // curves and the pixel grid need not agree there.
                if (amount > 0) {
                    if (nearestIn <= r - 1)
                        QVERIFY2(inside, qPrintable(QStringLiteral("(%1, %2) left out").arg(x).arg(y)));
                    if (nearestIn > r + 1)
                        QVERIFY2(!inside, qPrintable(QStringLiteral("(%1, %2) taken").arg(x).arg(y)));
                } else {
                    // Shrinking by 3, a selected pixel more than 4 from the nearest unselected one
                    // must stay. One less than 2 away must go, and a pixel that was not selected
                    // must never appear.
                    if (mask[size_t(y * w + x)] && nearestOut > r + 1)
                        QVERIFY2(inside, qPrintable(QStringLiteral("(%1, %2) left out").arg(x).arg(y)));
                    if (nearestOut < r - 1 || !mask[size_t(y * w + x)])
                        QVERIFY2(!inside, qPrintable(QStringLiteral("(%1, %2) taken").arg(x).arg(y)));
                }
            }
        }
    }
}

// Runs without a GUI application object: images and painter paths need neither a window nor a
// display.
QTEST_GUILESS_MAIN(tst_WandKernels)
#include "tst_WandKernels.moc"
