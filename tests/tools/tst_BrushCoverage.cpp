/*
 * Checks the brush's density and coverage against formulas written out here, on one small tile.
 * The fixture holds two things that last between renders: the cells, which collect the density of
 * settled segments, and the coverage bytes, which also show the pending ones. The tests render
 * once or several times and compare bytes or cells with values worked out from the distance to a
 * pixel's centre. Soft dabs add up to a cap, while a brush of hardness 1 keeps the greatest
 * coverage.
 */
#include "tools/BrushCoverage.h"
#include "raster/BrushRaster.h"
#include "tools/BrushSettings.h"

#include <QtTest>

#include <cmath>

namespace {

// One 64 x 64 tile at the document origin, pixels 1:1 with document units.
struct BrushCoverageFixture
{
    BrushCoverage::Tile cells = BrushCoverage::tile(64, 64);
    QImage coverage = BrushRaster::context(64, 64, true);

    // Adds to what earlier calls left in the cells, so repeated calls act like repeated strokes; a
    // new fixture starts afresh.
    void render(const std::vector<BrushSegment> &settled, const std::vector<BrushSegment> &pending, double size,
                double hardness, QSizeF canvas = QSizeF(1000, 1000), QRect box = QRect())
    {
        BrushSettings settings;
        settings.size = size;
        settings.hardness = hardness;
        const std::vector<BrushCoverage::Work> work{{&cells, QPointF(0, 0), QSizeF(64, 64), &coverage, box}};
        BrushCoverage::render(work, settled, pending, QTransform(), settings, canvas);
    }

    int byteAt(int x, int y) const { return coverage.constScanLine(y)[x]; }
    float cellAt(int x, int y) const { return cells.density[size_t(y * 64 + x)]; }
};

BrushSegment dot(float x, float y)
{
    return BrushSegment{x, y, x, y};
}

// The dab density written out from its definition, in double precision.
double dabDensity(double distance, double radius, double hardness)
{
    // t runs from 0 at the core's edge to 1 at the rim; hardness must stay below 1, or this
    // divides by zero.
    const double t = (distance / radius - hardness) / (1 - hardness);
    if (t <= 0)
        return -std::log(0.001);
    if (t >= 1)
        return 0;
    // 0.082085 is e^-2.5 and 0.917915 is 1 minus that, so g falls from 1 at t = 0 to 0 at t = 1.
    // Distance 7.5, radius 10 and hardness 0.5 give t = 0.5, g = 0.494 and a density of about
    // 0.68.
    const double g = (std::exp(-2.5 * t * t) - 0.082085) / 0.917915;
    // The floor of 0.001 limits the density to the core's value, about 6.9.
    return g > 0 ? -std::log(std::max(0.001, 1 - g)) : 0;
}

} // namespace

class tst_BrushCoverage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tipDensityFollowsTheFalloff_data();
    void tipDensityFollowsTheFalloff();
    void aDotIsExactlyOneDab_data();
    void aDotIsExactlyOneDab();
    void denseCellsSaturateAt20();
    void hardBrushKeepsTheNearestCoverage();
    void pendingSegmentsLeaveTheCells();
    void pixelsOutsideTheCanvasStayEmpty();
    void boxedRenderMatchesWholeTile();
};

void tst_BrushCoverage::tipDensityFollowsTheFalloff_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("hardness");
    QTest::newRow("core") << 2.0 << 10.0 << 0.5;
    QTest::newRow("core edge") << 5.0 << 10.0 << 0.5;
    QTest::newRow("mid falloff") << 7.5 << 10.0 << 0.5;
    QTest::newRow("near rim") << 9.9 << 10.0 << 0.5;
    QTest::newRow("rim") << 10.0 << 10.0 << 0.5;
    QTest::newRow("outside") << 12.0 << 10.0 << 0.5;
    QTest::newRow("soft centre") << 0.0 << 20.0 << 0.0;
    QTest::newRow("soft half") << 10.0 << 20.0 << 0.0;
}

void tst_BrushCoverage::tipDensityFollowsTheFalloff()
{
    QFETCH(double, distance);
    QFETCH(double, radius);
    QFETCH(double, hardness);
    const float got = BrushCoverage::tipDensity(float(distance * distance), float(radius), float(hardness));
    QVERIFY2(std::abs(got - dabDensity(distance, radius, hardness)) < 1e-4,
             qPrintable(QString::number(got)));
}

void tst_BrushCoverage::aDotIsExactlyOneDab_data()
{
    QTest::addColumn<double>("hardness");
    QTest::newRow("soft") << 0.0;
    QTest::newRow("half") << 0.5;
    // Just below 1, so that dabDensity can still divide by 1 - hardness.
    QTest::newRow("nearly hard, exact formula") << 0.99999;
}

void tst_BrushCoverage::aDotIsExactlyOneDab()
{
    // A zero-length segment is one dab, not divided by the spacing: 255 (1 - e^-D) per pixel.
    QFETCH(double, hardness);
    BrushCoverageFixture f;
    const double radius = 12;
    f.render({dot(32, 32)}, {}, 2 * radius, hardness);
    // The samples start 14 pixels left of and above the centre, beyond the radius of 12, so empty
    // pixels are checked too.
    for (int y = 18; y < 46; y += 3)
        for (int x = 18; x < 46; x += 2) {
            const double d = std::hypot(x + 0.5 - 32, y + 0.5 - 32);
            const int expected = int(std::lround(255 * (1 - std::exp(-dabDensity(d, radius, hardness)))));
            QVERIFY2(std::abs(f.byteAt(x, y) - expected) <= 1,
                     qPrintable(QStringLiteral("(%1, %2): %3, expected %4").arg(x).arg(y).arg(f.byteAt(x, y)).arg(expected)));
        }
}

void tst_BrushCoverage::denseCellsSaturateAt20()
{
    BrushCoverageFixture f;
    for (int i = 0; i < 4; ++i) // four core dabs: 4 x 6.9 is above the cap
        f.render({dot(32, 32)}, {}, 20, 0.5);
    QCOMPARE(f.cellAt(32, 32), 20.0f);
    QCOMPARE(f.byteAt(32, 32), 255);
    // Painting the same dab twice doubles its density where it stays below the cap.
    BrushCoverageFixture once;
    once.render({dot(32, 32)}, {}, 20, 0.5);
    const float single = once.cellAt(40, 32);
    // The pixel's centre is 8.51 from the dot, which gives about 0.26; the bound of 5 keeps twice
    // the value below the cap.
    QVERIFY(single > 0 && single < 5);
    once.render({dot(32, 32)}, {}, 20, 0.5);
    QCOMPARE(once.cellAt(40, 32), 2 * single);
}

void tst_BrushCoverage::hardBrushKeepsTheNearestCoverage()
{
    // A hard edge is antialiased over one pixel: clamp(radius - distance + 0.5, 0, 1).
    BrushCoverageFixture f;
    const BrushSegment line{10, 32.5f, 50, 32.5f};
    f.render({line}, {}, 10, 1);
    // Row centres are at y + 0.5, so row 28 is 4 from the line: 5 - 4 + 0.5 is clamped to 1. Row
    // 26 is 6 away and gets 0.
    const struct { int y; int expected; } rows[] = {{32, 255}, {28, 255}, {36, 255}, {27, 128}, {37, 128},
                                                    {38, 0}, {26, 0}};
    for (const auto &row : rows)
        QCOMPARE(f.byteAt(30, row.y), row.expected);
    // Row 27 lies 5 from the line: 5 - 5 + 0.5 = 0.5. Pixel centre 56.5 is 6.5 beyond the end.
    QCOMPARE(f.byteAt(56, 32), 0);
    // Passing again over the same place never raises the coverage.
    const QImage before = f.coverage.copy();
    f.render({line}, {}, 10, 1);
    QCOMPARE(f.coverage, before);
    // A dot 5.25 from a pixel centre: 5 - 5.25 + 0.5 = 0.25.
    BrushCoverageFixture edge;
    edge.render({dot(32.25f, 32.5f)}, {}, 10, 1);
    QCOMPARE(edge.byteAt(37, 32), 64);
}

void tst_BrushCoverage::pendingSegmentsLeaveTheCells()
{
    BrushCoverageFixture f;
    f.render({}, {BrushSegment{10, 32, 50, 32}}, 10, 0.5);
    QVERIFY(f.byteAt(30, 32) > 0);
    // Density of a pending segment must not reach the cells, or it would remain after the segment
    // is withdrawn.
    QCOMPARE(f.cellAt(30, 32), 0.0f);
    // The next render without it withdraws it.
    f.render({}, {}, 10, 0.5);
    QCOMPARE(f.byteAt(30, 32), 0);
}

void tst_BrushCoverage::pixelsOutsideTheCanvasStayEmpty()
{
    BrushCoverageFixture f;
    // The canvas ends at x = 20, through the middle of the dot: pixel 19 has its centre inside at
    // 19.5, pixel 20 outside at 20.5, though both lie in the dot's core.
    f.render({dot(20, 20)}, {}, 30, 0.5, QSizeF(20, 64));
    QVERIFY(f.byteAt(19, 20) > 0);
    QCOMPARE(f.byteAt(20, 20), 0);
    QCOMPARE(f.cellAt(20, 20), 0.0f);
}

void tst_BrushCoverage::boxedRenderMatchesWholeTile()
{
    // A box that holds everything the segments reach gives the whole tile's bytes; a render
    // without segments rewrites the coverage from the cells and changes nothing.
    for (const double hardness : {0.3, 1.0}) {
        BrushCoverageFixture whole;
        BrushCoverageFixture boxed;
        const std::vector<BrushSegment> first{BrushSegment{8, 8, 30, 20}};
        const std::vector<BrushSegment> second{BrushSegment{30, 20, 40, 44}};
        whole.render(first, second, 12, hardness);
        // Radius 6 around x 8 to 40 and y 8 to 44 reaches at most x = 46 and y = 50, inside the
        // box.
        boxed.render(first, second, 12, hardness, QSizeF(1000, 1000), QRect(0, 0, 50, 54));
        QCOMPARE(boxed.coverage, whole.coverage);
        const QImage before = whole.coverage.copy();
        whole.render(first, {}, 12, hardness);
        boxed.render(first, {}, 12, hardness, QSizeF(1000, 1000), QRect(0, 0, 50, 54));
        QCOMPARE(boxed.coverage, whole.coverage);
        const QImage settled = whole.coverage.copy();
        whole.render({}, {}, 12, hardness);
        QCOMPARE(whole.coverage, settled);
        // Shows that leaving out the pending segment did change the bytes, so the comparisons
        // above had something to catch.
        QVERIFY(settled != before);
    }
}

QTEST_GUILESS_MAIN(tst_BrushCoverage)
#include "tst_BrushCoverage.moc"
