#include "document/DistortWarp.h"

#include "tools/BrushRaster.h"

#include <QPolygonF>
#include <QtTest>

#include <cmath>

namespace {

LayerTransform box(double x, double y, double width, double height, double angle = 0)
{
    LayerTransform t;
    t.x = x;
    t.y = y;
    t.width = width;
    t.height = height;
    t.angle = angle;
    return t;
}

QPointF project(const QTransform &m, QPointF p)
{
    const double w = m.m13() * p.x() + m.m23() * p.y() + m.m33();
    return QPointF((m.m11() * p.x() + m.m21() * p.y() + m.m31()) / w,
                   (m.m12() * p.x() + m.m22() * p.y() + m.m32()) / w);
}

bool near(QPointF a, QPointF b, double tolerance = 1e-6)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

using Corners = DistortWarp::Corners;

} // namespace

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
    QVERIFY(near(c[0], QPointF(85, -5)));
    QVERIFY(near(c[1], QPointF(85, 95)));
    QVERIFY(near(c[2], QPointF(35, 95)));
    QVERIFY(near(c[3], QPointF(35, -5)));
}

void tst_DistortWarp::usability_data()
{
    QTest::addColumn<Corners>("corners");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<bool>("convex");
    QTest::newRow("square") << Corners{QPointF(0, 0), QPointF(100, 0), QPointF(100, 100), QPointF(0, 100)} << true << true;
    QTest::newRow("anticlockwise square") << Corners{QPointF(0, 0), QPointF(0, 100), QPointF(100, 100), QPointF(100, 0)} << true << true;
    QTest::newRow("three collinear corners") << Corners{QPointF(0, 0), QPointF(50, 0), QPointF(100, 0), QPointF(0, 100)} << false << false;
    QTest::newRow("bow-tie") << Corners{QPointF(0, 0), QPointF(100, 100), QPointF(100, 0), QPointF(0, 100)} << true << false;
    QTest::newRow("concave") << Corners{QPointF(0, 0), QPointF(100, 0), QPointF(30, 30), QPointF(0, 100)} << true << false;
    QTest::newRow("coordinate at 1,000,000") << Corners{QPointF(0, 0), QPointF(1'000'000, 0), QPointF(1'000'000, 100), QPointF(0, 100)} << true << true;
    QTest::newRow("coordinate past 1,000,000") << Corners{QPointF(0, 0), QPointF(1'000'000.5, 0), QPointF(1'000'000, 100), QPointF(0, 100)} << false << false;
    QTest::newRow("not finite") << Corners{QPointF(0, 0), QPointF(qQNaN(), 0), QPointF(100, 100), QPointF(0, 100)} << false << false;
    QTest::newRow("tiny triangle") << Corners{QPointF(0, 0), QPointF(0.1, 0), QPointF(0.1, 0.05), QPointF(0, 100)} << false << false;
}

void tst_DistortWarp::usability()
{
    QFETCH(Corners, corners);
    QFETCH(bool, usable);
    QFETCH(bool, convex);
    QCOMPARE(DistortWarp::isUsable(corners), usable);
    QCOMPARE(DistortWarp::isConvex(corners), convex);
}

void tst_DistortWarp::affineHomography()
{
    const QTransform h = DistortWarp::homography(
        {QPointF(0, 0), QPointF(100, 0), QPointF(100, 100), QPointF(0, 100)});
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
    QTest::newRow("parallelogram") << Corners{QPointF(0, 0), QPointF(100, 10), QPointF(130, 60), QPointF(30, 50)};
}

void tst_DistortWarp::projectiveHomography()
{
    QFETCH(Corners, corners);
    const QTransform h = DistortWarp::homography(corners);
    QCOMPARE(h.m33(), 1.0);

    // The unit square's corners land on the quadrilateral's, in order.
    const QPointF unit[4] = {QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)};
    for (int i = 0; i < 4; ++i)
        QVERIFY2(near(project(h, unit[i]), corners[size_t(i)]), qPrintable(QString::number(i)));

    // Qt's own square-to-quad map, scaled so that m33 = 1, is the same projective map.
    QTransform reference;
    QVERIFY(QTransform::squareToQuad(QPolygonF({corners[0], corners[1], corners[2], corners[3]}), reference));
    const double s = 1 / reference.m33();
    const double ours[9] = {h.m11(), h.m12(), h.m13(), h.m21(), h.m22(), h.m23(), h.m31(), h.m32(), h.m33()};
    const double theirs[9] = {reference.m11(), reference.m12(), reference.m13(), reference.m21(), reference.m22(),
                              reference.m23(), reference.m31(), reference.m32(), reference.m33()};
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
    const Corners carried = DistortWarp::carried(box(0, 0, 50, 100), b, quad);
    QVERIFY(near(carried[0], project(h, QPointF(0, 0))));
    QVERIFY(near(carried[1], project(h, QPointF(0.5, 0))));
    QVERIFY(near(carried[2], project(h, QPointF(0.5, 1))));
    QVERIFY(near(carried[3], project(h, QPointF(0, 1))));
}

void tst_DistortWarp::mapPath()
{
    const LayerTransform placement = box(0, 0, 100, 50);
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
    QCOMPARE(mapped->elementCount(), path.elementCount());
    QVERIFY(near(mapped->elementAt(1), QPointF(200, 100)));
    QVERIFY(near(mapped->elementAt(2), QPointF(100, 0)));
    QCOMPARE(mapped->elementAt(2).type, QPainterPath::CurveToElement);
    QVERIFY(near(mapped->elementAt(4), QPointF(0, 100)));

    // A horizontally flipped placement mirrors the unit square.
    LayerTransform flipped = placement;
    flipped.flipX = true;
    const std::optional<QPainterPath> mirrored = DistortWarp::mapPath(
        path, BrushRaster::pixelToDocument(flipped, 10, 5), QSizeF(10, 5), flipped, quad);
    QVERIFY(near(mirrored->elementAt(0), QPointF(0, 0)));
    QVERIFY(near(mirrored->elementAt(1), QPointF(200, 100)));

    // Not convex, or an empty size: none.
    const Corners bowTie{QPointF(0, 0), QPointF(100, 100), QPointF(100, 0), QPointF(0, 100)};
    QVERIFY(!DistortWarp::mapPath(path, pixelToDocument, QSizeF(10, 5), placement, bowTie));
    QVERIFY(!DistortWarp::mapPath(path, pixelToDocument, QSizeF(0, 5), placement, quad));
}

QTEST_GUILESS_MAIN(tst_DistortWarp)
#include "tst_DistortWarp.moc"
