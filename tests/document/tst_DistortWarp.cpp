/*
 * Checks the geometry and the resampling of DistortWarp without a session. The geometry tests come
 * first: the corners of a box, which quadrilaterals are usable, the homography from the unit
 * square, and how placements and paths are carried through it. The raster tests build on them,
 * warping small synthetic images whose expected pixels can be worked out by hand, then covering
 * size limits, refusals, masks and trimming. Quadrilaterals list their corners in the order top
 * left, top right, bottom right, bottom left of the source, and y grows downwards.
 */
#include "document/DistortWarp.h"

#include "raster/RasterError.h"
#include "raster/RasterError.h"
#include "support/TestSupport.h"
#include "raster/BrushRaster.h"

#include <QPainter>

#include <QPolygonF>
#include <QtTest>

#include <cmath>

using TestSupport::box;

namespace {

// Applies the matrix by hand, with points as row vectors: m31 and m32 translate, while m13 and m23
// make the divisor w vary across the plane. It gives the tests a reference separate from
// QTransform::map. Points where w is 0 have no image and must not be passed.
QPointF project(const QTransform &m, QPointF p)
{
    const double w = m.m13() * p.x() + m.m23() * p.y() + m.m33();
    return QPointF((m.m11() * p.x() + m.m21() * p.y() + m.m31()) / w,
                   (m.m12() * p.x() + m.m22() * p.y() + m.m32()) / w);
}

// Compares each axis on its own rather than the distance. A NaN coordinate makes the comparison
// false, so a broken result cannot pass as close.
bool near(QPointF a, QPointF b, double tolerance = 1e-6)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

using Corners = DistortWarp::Corners;
using TestSupport::Pixel;

// Left half opaque red, right half opaque blue.
QImage halves(int width, int height)
{
    QImage image = TestSupport::solidImage(width, height, 255, 0, 0, 255);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // For an odd width the blue part takes the extra column: a width of 5 gives 2 red and 3 blue
    // columns. Source mode replaces the red instead of blending over it.
    painter.fillRect(QRect(width / 2, 0, width - width / 2, height), QColor(0, 0, 255));
    return image;
}

// Reads one byte per pixel, so it only fits 8-bit greyscale images, and the coordinates must lie
// inside the image.
int grey(const QImage &image, int x, int y)
{
    return image.constScanLine(y)[x];
}

} // namespace

// The functions under test are called without any object or shared state, so the tests can run in
// any order.
class tst_DistortWarp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cornersOfBoxes();
    void usability_data();
    void usability();
    void affineHomography();
    void projectiveHomography_data();
    void projectiveHomography();
    void carriedBoxIsTheCorners();
    void carriedInnerPlacement();
    void mapPath();
    void warpOntoItsOwnBox();
    void warpFollowsFlips();
    void warpIsProjective();
    void warpReducedToMaxSide();
    void warpRefuses_data();
    void warpRefuses();
    void bowTieDrawsTwoTriangles();
    void solidMaskIsNotResampled();
    void warpMaskKeepsTheBackgroundOutside();
    void warpTrimmedCutsToContent();
};

void tst_DistortWarp::cornersOfBoxes()
{
    const Corners plain = DistortWarp::corners(box(10, 20, 100, 50));
    QCOMPARE(plain[0], QPointF(10, 20));
    QCOMPARE(plain[1], QPointF(110, 20));
    QCOMPARE(plain[2], QPointF(110, 70));
    QCOMPARE(plain[3], QPointF(10, 70));

    // Turned by 90 degrees clockwise about its centre (60, 45); flips never move corners.
    LayerTransform turned = box(10, 20, 100, 50, 90);
    turned.flipX = true;
    const Corners c = DistortWarp::corners(turned);
    // Corner 0 lies at (-50, -25) from the centre. A clockwise quarter turn with y downwards sends
    // (x, y) to (-y, x), here (25, -50), which lands at (85, -5).
    QVERIFY(near(c[0], QPointF(85, -5)));
    QVERIFY(near(c[1], QPointF(85, 95)));
    QVERIFY(near(c[2], QPointF(35, 95)));
    QVERIFY(near(c[3], QPointF(35, -5)));
}

// Usable and convex are separate questions. Bow-ties and concave shapes can still be drawn as two
// triangles, so they are usable, but they have no single well-behaved projective map, so they are
// not convex.
void tst_DistortWarp::usability_data()
{
    QTest::addColumn<Corners>("corners");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<bool>("convex");
    QTest::newRow("square") << Corners{QPointF(0, 0), QPointF(100, 0), QPointF(100, 100), QPointF(0, 100)} << true << true;
    QTest::newRow("anticlockwise square") << Corners{QPointF(0, 0), QPointF(0, 100), QPointF(100, 100), QPointF(100, 0)} << true << true;
    // Corner 1 lies on the line from corner 0 to corner 2, so the triangle 0, 1, 2 has no area.
    QTest::newRow("three collinear corners") << Corners{QPointF(0, 0), QPointF(50, 0), QPointF(100, 0), QPointF(0, 100)} << false << false;
    QTest::newRow("bow-tie") << Corners{QPointF(0, 0), QPointF(100, 100), QPointF(100, 0), QPointF(0, 100)} << true << false;
    // Corner 2 at (30, 30) lies inside the triangle of the other three, yet triangles 0, 1, 2 and
    // 0, 2, 3 each have an area of 1,500.
    QTest::newRow("concave") << Corners{QPointF(0, 0), QPointF(100, 0), QPointF(30, 30), QPointF(0, 100)} << true << false;
    // The limit is inclusive: exactly 1,000,000 passes, and the next row fails by half a unit.
    QTest::newRow("coordinate at 1,000,000") << Corners{QPointF(0, 0), QPointF(1'000'000, 0), QPointF(1'000'000, 100), QPointF(0, 100)} << true << true;
    QTest::newRow("coordinate past 1,000,000") << Corners{QPointF(0, 0), QPointF(1'000'000.5, 0), QPointF(1'000'000, 100), QPointF(0, 100)} << false << false;
    QTest::newRow("not finite") << Corners{QPointF(0, 0), QPointF(qQNaN(), 0), QPointF(100, 100), QPointF(0, 100)} << false << false;
    // Triangle 0, 1, 2 has an area of 0.1 x 0.05 / 2 = 0.0025, while triangle 0, 2, 3 has about 5.
    // One triangle that is too small is enough to refuse the shape.
    QTest::newRow("tiny triangle") << Corners{QPointF(0, 0), QPointF(0.1, 0), QPointF(0.1, 0.05), QPointF(0, 100)} << false << false;
}

void tst_DistortWarp::usability()
{
    QFETCH(Corners, corners);
    QFETCH(bool, usable);
    QFETCH(bool, convex);
    QCOMPARE(DistortWarp::isUsable(corners), usable);
    // Unusable corners must never be reported as convex, which is why each unusable row expects
    // false here too.
    QCOMPARE(DistortWarp::isConvex(corners), convex);
}

void tst_DistortWarp::affineHomography()
{
    const QTransform h = DistortWarp::homography(
        {QPointF(0, 0), QPointF(100, 0), QPointF(100, 100), QPointF(0, 100)});
    // QCOMPARE's fuzzy comparison gives no slack against 0, so a parallelogram must produce
    // perspective terms that are exactly zero, not merely tiny ones.
    QCOMPARE(h.m13(), 0.0);
    QCOMPARE(h.m23(), 0.0);
    QCOMPARE(h.m33(), 1.0);
    QCOMPARE(h.m11(), 100.0);
    QCOMPARE(h.m22(), 100.0);
    QCOMPARE(h.m12(), 0.0);
    QCOMPARE(h.m21(), 0.0);
    QCOMPARE(h.map(QPointF(0.25, 0.5)), QPointF(25, 50));
}

void tst_DistortWarp::projectiveHomography_data()
{
    QTest::addColumn<Corners>("corners");
    QTest::newRow("trapezoid") << Corners{QPointF(10, 10), QPointF(90, 20), QPointF(120, 140), QPointF(-5, 100)};
    QTest::newRow("perspective") << Corners{QPointF(0, 0), QPointF(200, 30), QPointF(180, 170), QPointF(20, 200)};
    // Opposite corners add up to the same point, (130, 60), so this is the affine case among the
    // rows; the other two need a real perspective divide.
    QTest::newRow("parallelogram") << Corners{QPointF(0, 0), QPointF(100, 10), QPointF(130, 60), QPointF(30, 50)};
}

void tst_DistortWarp::projectiveHomography()
{
    QFETCH(Corners, corners);
    const QTransform h = DistortWarp::homography(corners);
    // A homography is only defined up to a common factor. Fixing m33 at 1 picks one
    // representative, so matrices can be compared entry by entry.
    QCOMPARE(h.m33(), 1.0);

    // The unit square's corners land on the quadrilateral's, in order.
    const QPointF unit[4] = {QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)};
    for (int i = 0; i < 4; ++i)
        QVERIFY2(near(project(h, unit[i]), corners[size_t(i)]), qPrintable(QString::number(i)));

    // Qt's own square-to-quad map, scaled so that m33 = 1, is the same projective map.
    QTransform reference;
    QVERIFY(QTransform::squareToQuad(QPolygonF({corners[0], corners[1], corners[2], corners[3]}), reference));
    // Brings Qt's matrix to the same normalisation before comparing.
    const double s = 1 / reference.m33();
    const double ours[9] = {h.m11(), h.m12(), h.m13(), h.m21(), h.m22(), h.m23(), h.m31(), h.m32(), h.m33()};
    const double theirs[9] = {reference.m11(), reference.m12(), reference.m13(), reference.m21(), reference.m22(),
                              reference.m23(), reference.m31(), reference.m32(), reference.m33()};
    // The tolerance is relative for entries larger than 1 and absolute below that, so entries near
    // zero do not demand an impossible precision.
    for (int i = 0; i < 9; ++i)
        QVERIFY2(std::abs(ours[i] - theirs[i] * s) <= 1e-9 * std::max(1.0, std::abs(ours[i])),
                 qPrintable(QStringLiteral("entry %1: %2 vs %3").arg(i).arg(ours[i]).arg(theirs[i] * s)));

    // An inner point maps as QTransform itself maps it.
    QVERIFY(near(h.map(QPointF(0.3, 0.7)), project(h, QPointF(0.3, 0.7))));
}

void tst_DistortWarp::carriedBoxIsTheCorners()
{
    const LayerTransform b = box(10, 20, 100, 50, 30);
    const Corners quad{QPointF(0, 0), QPointF(200, 30), QPointF(180, 170), QPointF(20, 200)};
    // The placement is first expressed in the box's own unit square, so with both equal the 30
    // degree turn cancels out and the result is the quadrilateral itself.
    const Corners carried = DistortWarp::carried(b, b, quad);
    for (size_t i = 0; i < 4; ++i)
        QVERIFY(near(carried[i], quad[i]));
}

void tst_DistortWarp::carriedInnerPlacement()
{
    // The left half of a box, with the box sent onto a quadrilateral: the half's corners are
    // where the unit square's (0, 0), (0.5, 0), (0.5, 1), (0, 1) land.
    const LayerTransform b = box(0, 0, 100, 100);
    const Corners quad{QPointF(0, 0), QPointF(200, 30), QPointF(180, 170), QPointF(20, 200)};
    const QTransform h = DistortWarp::homography(quad);
    // The half is 50 wide in a box of 100, so its right edge sits at 0.5 in the unit square. Its
    // corners must go through the homography, because in perspective that is not the midpoint of
    // the quadrilateral's edges.
    const Corners carried = DistortWarp::carried(box(0, 0, 50, 100), b, quad);
    QVERIFY(near(carried[0], project(h, QPointF(0, 0))));
    QVERIFY(near(carried[1], project(h, QPointF(0.5, 0))));
    QVERIFY(near(carried[2], project(h, QPointF(0.5, 1))));
    QVERIFY(near(carried[3], project(h, QPointF(0, 1))));
}

void tst_DistortWarp::mapPath()
{
    const LayerTransform placement = box(0, 0, 100, 50);
    // The placement holds 10 x 5 pixels over 100 x 50 units, so a pixel covers 10 units. The path
    // is given in document units, and the matrix is what relates it to the pixel frame.
    const QTransform pixelToDocument = BrushRaster::pixelToDocument(placement, 10, 5);
    const Corners quad{QPointF(0, 0), QPointF(200, 0), QPointF(200, 100), QPointF(0, 100)};
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(0, 0);
    path.lineTo(100, 50);
    path.cubicTo(QPointF(50, 0), QPointF(50, 50), QPointF(0, 50));
    const std::optional<QPainterPath> mapped
        = DistortWarp::mapPath(path, pixelToDocument, QSizeF(10, 5), placement, quad);
    QVERIFY(mapped);
    QCOMPARE(mapped->fillRule(), Qt::WindingFill);
    // The path has 5 elements: a move, a line and three for the curve. Control points are mapped
    // like any other point, so the count and the element types must survive.
    QCOMPARE(mapped->elementCount(), path.elementCount());
    // (100, 50) is the far corner of the placement, (1, 1) in the unit square, and so lands on
    // corner 2. The curve's first control point (50, 0) is (0.5, 0) and lands halfway along the
    // top edge.
    QVERIFY(near(mapped->elementAt(1), QPointF(200, 100)));
    QVERIFY(near(mapped->elementAt(2), QPointF(100, 0)));
    QCOMPARE(mapped->elementAt(2).type, QPainterPath::CurveToElement);
    QVERIFY(near(mapped->elementAt(4), QPointF(0, 100)));

    // A horizontally flipped placement mirrors the unit square.
    LayerTransform flipped = placement;
    flipped.flipX = true;
    const std::optional<QPainterPath> mirrored = DistortWarp::mapPath(
        path, BrushRaster::pixelToDocument(flipped, 10, 5), QSizeF(10, 5), flipped, quad);
    // The flip is present both in the pixel matrix and in the placement, and the two cancel. The
    // path therefore lands where it did without a flip; taking only one of them into account would
    // swap left and right.
    QVERIFY(near(mirrored->elementAt(0), QPointF(0, 0)));
    QVERIFY(near(mirrored->elementAt(1), QPointF(200, 100)));

    // Not convex, or an empty size: none.
    const Corners bowTie{QPointF(0, 0), QPointF(100, 100), QPointF(100, 0), QPointF(0, 100)};
    QVERIFY(!DistortWarp::mapPath(path, pixelToDocument, QSizeF(10, 5), placement, bowTie));
    // A zero width leaves no pixel frame to normalise the path by, so there is no result, even for
    // a convex quadrilateral.
    QVERIFY(!DistortWarp::mapPath(path, pixelToDocument, QSizeF(0, 5), placement, quad));
}

void tst_DistortWarp::warpOntoItsOwnBox()
{
    const QImage image = halves(100, 50);
    const LayerTransform placement = box(10, 20, 100, 50);
    // Source and target coincide, so the warp must act as an identity: same size, same position,
    // and no shift of the pixel grid.
    const WarpedImage warped = DistortWarp::warp(image, placement, DistortWarp::corners(placement), false, std::nullopt);
    QCOMPARE(warped.image.size(), QSize(100, 50));
    QCOMPARE(warped.image.format(), QImage::Format_RGBA8888_Premultiplied);
    QCOMPARE(warped.placement.x, 10.0);
    QCOMPARE(warped.placement.y, 20.0);
    QCOMPARE(warped.placement.width, 100.0);
    QCOMPARE(warped.placement.height, 50.0);
    COMPARE_PIXEL(warped.image, 5, 25, (Pixel{255, 0, 0, 255}), 2);
    // Columns 48 and 52 lie just either side of the seam at x = 50, far enough away to escape the
    // blending there but near enough to notice a shift of a few pixels.
    COMPARE_PIXEL(warped.image, 48, 0, (Pixel{255, 0, 0, 255}), 2);
    COMPARE_PIXEL(warped.image, 52, 49, (Pixel{0, 0, 255, 255}), 2);
    COMPARE_PIXEL(warped.image, 99, 25, (Pixel{0, 0, 255, 255}), 2);
}

void tst_DistortWarp::warpFollowsFlips()
{
    // A horizontal flip sends the image's left (red) edge to corners 1 and 2.
    LayerTransform placement = box(0, 0, 100, 50);
    placement.flipX = true;
    // The target corners come from an unflipped box, so the flip can only reach the result through
    // the placement argument.
    const WarpedImage warped = DistortWarp::warp(halves(100, 50), placement, DistortWarp::corners(box(0, 0, 100, 50)),
                                                 false, std::nullopt);
    COMPARE_PIXEL(warped.image, 5, 25, (Pixel{0, 0, 255, 255}), 2);
    COMPARE_PIXEL(warped.image, 95, 25, (Pixel{255, 0, 0, 255}), 2);
}

void tst_DistortWarp::warpIsProjective()
{
    // Ramps: red = 4 x column, green = 4 x row of a 64 x 64 image; each output pixel centre,
    // mapped back through the inverse of the unit-square map, names the source point sampled.
    QImage ramp = TestSupport::solidImage(64, 64, 0, 0, 0, 255);
    // The highest value is 4 x 63 = 252, so neither ramp overflows a byte, and a colour names its
    // source position uniquely. Blue and alpha keep the values from the fill.
    for (int y = 0; y < 64; ++y) {
        uchar *row = ramp.scanLine(y);
        for (int x = 0; x < 64; ++x) {
            row[4 * x] = uchar(4 * x);
            row[4 * x + 1] = uchar(4 * y);
        }
    }
    const Corners trapezoid{QPointF(0, 0), QPointF(200, 20), QPointF(200, 80), QPointF(0, 100)};
    const WarpedImage warped = DistortWarp::warp(ramp, box(0, 0, 64, 64), trapezoid, false, std::nullopt);
    QCOMPARE(warped.image.size(), QSize(200, 100));
    // Maps output pixels back to the unit square, the direction a sampler works in.
    const QTransform inverse = DistortWarp::homography(trapezoid).inverted();
    for (const QPoint at : {QPoint(20, 50), QPoint(100, 30), QPoint(150, 60), QPoint(190, 50), QPoint(60, 80)}) {
        // Pixel centres are at half units. For (100, 30) the centre x of 100.5 maps back to about
        // 0.377, so red is (0.377 x 64 - 0.5) x 4, about 95. Spreading the image evenly across the
        // width would give about 127, well outside the tolerance.
        const QPointF unit = project(inverse, QPointF(at) + QPointF(0.5, 0.5));
        // Bilinear sampling between pixel centres of the source.
        const double red = std::clamp(unit.x() * 64 - 0.5, 0.0, 63.0) * 4;
        const double green = std::clamp(unit.y() * 64 - 0.5, 0.0, 63.0) * 4;
        // A step of 4 levels per source pixel makes the tolerance of 6 equal to one and a half
        // source pixels.
        COMPARE_PIXEL(warped.image, at.x(), at.y(), (Pixel{int(std::lround(red)), int(std::lround(green)), 0, 255}), 6);
    }
    // Outside the quadrilateral nothing is drawn.
    COMPARE_PIXEL(warped.image, 190, 5, (Pixel{0, 0, 0, 0}), 0);
}

void tst_DistortWarp::warpReducedToMaxSide()
{
    const Corners quad = DistortWarp::corners(box(0, 0, 4096, 1024));
    const QImage image = TestSupport::solidImage(8, 8, 10, 20, 30, 255);
    // The longer side of 4096 is held to 2048, so both sides are halved and 1024 becomes 512. Only
    // the raster shrinks; the placement keeps the full document size, so the result still covers
    // the same area.
    const WarpedImage warped = DistortWarp::warp(image, box(0, 0, 8, 8), quad, false, 2048.0);
    QCOMPARE(warped.image.size(), QSize(2048, 512));
    QCOMPARE(warped.placement.width, 4096.0);
    QCOMPARE(warped.placement.height, 1024.0);
    COMPARE_PIXEL(warped.image, 1000, 256, (Pixel{10, 20, 30, 255}), 1);
}

void tst_DistortWarp::warpRefuses_data()
{
    QTest::addColumn<Corners>("corners");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    const QString unusable = QStringLiteral("The corners don\u2019t enclose an area that can be distorted.");
    const QString oversized = QStringLiteral("The distorted layer would exceed 30,000 pixels per side or 200 megapixels.");
    QTest::newRow("collinear") << Corners{QPointF(0, 0), QPointF(50, 0), QPointF(100, 0), QPointF(0, 100)}
                               << int(RasterError::unusableGeometry) << unusable;
    QTest::newRow("not finite") << Corners{QPointF(0, 0), QPointF(qQNaN(), 0), QPointF(100, 100), QPointF(0, 100)}
                                << int(RasterError::unusableGeometry) << unusable;
    // 30,001 x 10 is only about 0.3 megapixels, so the side limit alone refuses it. The next row
    // keeps both sides under 30,000 but reaches 200,020,000 pixels, which isolates the limit on
    // the total.
    QTest::newRow("30,001 wide") << DistortWarp::corners(box(0, 0, 30001, 10)) << int(RasterError::tooLarge)
                                 << oversized;
    QTest::newRow("over 200 megapixels") << DistortWarp::corners(box(0, 0, 20000, 10001))
                                         << int(RasterError::tooLarge) << oversized;
}

void tst_DistortWarp::warpRefuses()
{
    QFETCH(Corners, corners);
    QFETCH(int, kind);
    QFETCH(QString, message);
    try {
        DistortWarp::warp(TestSupport::solidImage(4, 4, 1, 2, 3, 255), box(0, 0, 4, 4), corners, false, std::nullopt);
        // Reached only if the warp returned normally; without it a missing refusal would pass
        // unnoticed.
        QFAIL("no error");
    } catch (const RasterError &error) {
        QCOMPARE(int(error.kind), kind);
        // The message is decoded as UTF-8 because one of the texts contains a typographic
        // apostrophe, which takes several bytes.
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
}

void tst_DistortWarp::bowTieDrawsTwoTriangles()
{
    // Corners 0, 1, 2 make the upper right triangle, 0, 2, 3 the upper left one; the bottom middle
    // lies in neither.
    const Corners bowTie{QPointF(0, 0), QPointF(100, 100), QPointF(100, 0), QPointF(0, 100)};
    QVERIFY(DistortWarp::isUsable(bowTie));
    QVERIFY(!DistortWarp::isConvex(bowTie));
    const QImage image = TestSupport::solidImage(10, 10, 0, 128, 0, 255);
    const WarpedImage warped = DistortWarp::warp(image, box(0, 0, 10, 10), bowTie, false, std::nullopt);
    QCOMPARE(warped.image.size(), QSize(100, 100));
    // The first triangle covers y < x and the second x + y < 100. (90, 10) is only in the first,
    // (10, 20) only in the second, and (50, 40) in both, where the overlap must still give the
    // plain colour. (50, 90) and (30, 90) satisfy neither condition.
    COMPARE_PIXEL(warped.image, 90, 10, (Pixel{0, 128, 0, 255}), 0);
    COMPARE_PIXEL(warped.image, 10, 20, (Pixel{0, 128, 0, 255}), 0);
    COMPARE_PIXEL(warped.image, 50, 40, (Pixel{0, 128, 0, 255}), 0);
    COMPARE_PIXEL(warped.image, 50, 90, (Pixel{0, 0, 0, 0}), 0);
    COMPARE_PIXEL(warped.image, 30, 90, (Pixel{0, 0, 0, 0}), 0);
}

void tst_DistortWarp::solidMaskIsNotResampled()
{
    const QImage solid = TestSupport::solidGrey(1, 1, 255);
    const Corners quad{QPointF(0, 0), QPointF(40, 5), QPointF(35, 30), QPointF(2, 25)};
    const WarpedImage warped = DistortWarp::warp(solid, box(0, 0, 1, 1), quad, true, std::nullopt);
    // An equal cache key means the 1 x 1 image itself came back. Only the placement changes, to
    // the corners' bounds: x from 0 to 40 and y from 0 to 30.
    QCOMPARE(warped.image.cacheKey(), solid.cacheKey());
    QCOMPARE(warped.placement.width, 40.0);
    QCOMPARE(warped.placement.height, 30.0);
    QCOMPARE(DistortWarp::warpMask(solid, box(0, 0, 1, 1), quad, 1, std::nullopt).image.cacheKey(), solid.cacheKey());
}

void tst_DistortWarp::warpMaskKeepsTheBackgroundOutside()
{
    // A parallelogram covering half its 100 x 100 bounds; the mask inside hides (0).
    const Corners half{QPointF(0, 0), QPointF(50, 0), QPointF(100, 100), QPointF(50, 100)};
    const QImage mask = TestSupport::solidGrey(4, 4, 0);
    // The background of 1 stands for full reveal, which becomes grey 255 outside the
    // quadrilateral. Near y = 10 the shape spans about x = 5 to 55, so column 30 shows the mask's
    // own 0 and column 90 the background.
    const WarpedImage revealing = DistortWarp::warpMask(mask, box(0, 0, 4, 4), half, 1, std::nullopt);
    QCOMPARE(revealing.image.format(), QImage::Format_Grayscale8);
    QCOMPARE(revealing.image.size(), QSize(100, 100));
    QCOMPARE(grey(revealing.image, 30, 10), 0);
    QCOMPARE(grey(revealing.image, 90, 10), 255);
    QCOMPARE(grey(revealing.image, 10, 90), 255);
    // Without a background the outside stays hidden.
    const WarpedImage hiding = DistortWarp::warpMask(TestSupport::solidGrey(4, 4, 200), box(0, 0, 4, 4), half, 0,
                                                     std::nullopt);
    QCOMPARE(grey(hiding.image, 90, 10), 0);
    // One level of slack allows for rounding while resampling; the outside has to be exactly 0.
    QVERIFY(std::abs(grey(hiding.image, 30, 10) - 200) <= 1);
}

void tst_DistortWarp::warpTrimmedCutsToContent()
{
    // Only the 2 x 2 block at (4, 4) is opaque.
    QImage image = TestSupport::solidImage(10, 10, 0, 0, 0, 0);
    for (int y = 4; y < 6; ++y)
        for (int x = 4; x < 6; ++x) {
            // Four bytes per pixel, with red first and alpha last. Alpha is what counts as
            // content, so it must be set along with the colour.
            uchar *pixel = image.scanLine(y) + 4 * x;
            pixel[0] = 255;
            pixel[3] = 255;
        }
    const LayerTransform placement = box(0, 0, 10, 10);
    const TrimmedWarp trimmed = DistortWarp::warpTrimmed(image, placement, DistortWarp::corners(placement));
    // The trim is measured in pixels of the untrimmed warp. Here a pixel equals a document unit,
    // so the placement moves by the same (4, 4) and shrinks to 2 units.
    QCOMPARE(trimmed.trim, QRect(4, 4, 2, 2));
    QCOMPARE(trimmed.image.size(), QSize(2, 2));
    QCOMPARE(trimmed.placement.x, 4.0);
    QCOMPARE(trimmed.placement.y, 4.0);
    QCOMPARE(trimmed.placement.width, 2.0);
    COMPARE_PIXEL(trimmed.image, 0, 0, (Pixel{255, 0, 0, 255}), 0);

    // Content touching every edge, or none at all: kept whole.
    const QImage full = TestSupport::solidImage(10, 10, 9, 9, 9, 255);
    QCOMPARE(DistortWarp::warpTrimmed(full, placement, DistortWarp::corners(placement)).trim, QRect(0, 0, 10, 10));
    const QImage empty = TestSupport::solidImage(10, 10, 0, 0, 0, 0);
    const TrimmedWarp none = DistortWarp::warpTrimmed(empty, placement, DistortWarp::corners(placement));
    // A fully transparent result has no content bounds. Keeping the whole frame avoids an image
    // and a placement of zero size.
    QCOMPARE(none.trim, QRect(0, 0, 10, 10));
    QCOMPARE(none.placement.width, 10.0);
}

// Painting shapes into a QImage works without a GUI application, so a QCoreApplication is enough
// here.
QTEST_GUILESS_MAIN(tst_DistortWarp)
#include "tst_DistortWarp.moc"
