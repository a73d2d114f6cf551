/*
 * Checks the geometry of LayerTransform: a box with an offset, a size, an angle in degrees, two
 * flips and a sampling choice. The helpers build such boxes, compare them within a rounding
 * tolerance and turn a thrown std::logic_error into text. Trust is built up in steps: point() is
 * pinned to hand-worked numbers, unitToDocument() is compared with point(), placing() is checked
 * as the inverse of unitToDocument(), and following() comes last, with one box carried along by
 * another. The tests share no state, so they can run in any order.
 */
#include "document/LayerTransform.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace {

LayerTransform box(double x, double y, double width, double height, double angle = 0,
                   bool flipX = false, bool flipY = false)
{
    return LayerTransform{x, y, width, height, angle, flipX, flipY, LayerSampling::highQuality};
}

// The tolerance is absolute (1e-9) for values up to 1 in size and relative above that, so two
// angles near 730 may differ by about 7.3e-7. NaN is near nothing, itself included, because the
// comparison is then false.
bool near(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

bool near(QPointF a, QPointF b)
{
    return near(a.x(), b.x()) && near(a.y(), b.y());
}

QString describe(const LayerTransform &t)
{
    return QStringLiteral("(%1, %2, %3 x %4, %5 deg, flips %6 %7)")
        .arg(t.x)
        .arg(t.y)
        .arg(t.width)
        .arg(t.height)
        .arg(t.angle)
        .arg(t.flipX)
        .arg(t.flipY);
}

// Angles are compared as stored, not modulo a full turn, so 10 and 370 degrees count as different.
// Flips and sampling must match exactly.
bool nearlySame(const LayerTransform &a, const LayerTransform &b)
{
    return near(a.x, b.x) && near(a.y, b.y) && near(a.width, b.width) && near(a.height, b.height)
        && near(a.angle, b.angle) && a.flipX == b.flipX && a.flipY == b.flipY
        && a.sampling == b.sampling;
}

// Returns a null string when nothing is thrown, so a missing exception shows up as a mismatch with
// the non-empty expected text. Exceptions of other types pass through to the caller.
QString logicErrorText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::logic_error &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// test of the same name, which then runs once per row, so the two names must stay in step.
class tst_LayerTransform : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void samplingNames();
    void unknownSampling();
    void equality();
    void validity_data();
    void validity();
    void angles();
    void pointsAndHandles();
    void contains();
    void scaling();
    void rounding();
    void unitToDocumentFollowsFlips();
    void placingInvertsUnitToDocument_data();
    void placingInvertsUnitToDocument();
    void placingKeepsTurnCount();
    void following();
};

void tst_LayerTransform::samplingNames()
{
    QCOMPARE(rawValue(LayerSampling::nearest), QStringLiteral("Nearest"));
    QCOMPARE(rawValue(LayerSampling::smooth), QStringLiteral("Smooth"));
    QCOMPARE(rawValue(LayerSampling::highQuality), QStringLiteral("High quality"));
    QCOMPARE(layerSampling(QStringLiteral("High quality")), LayerSampling::highQuality);
    QCOMPARE(layerSampling(QStringLiteral("Nearest")), LayerSampling::nearest);
    // The lookup is case-sensitive: "Smooth" is a name but "smooth" is not, and an unknown name
    // gives nullopt instead of a default.
    QCOMPARE(layerSampling(QStringLiteral("smooth")), std::nullopt);
    QCOMPARE(layerSampling(QString()), std::nullopt);
    QCOMPARE(quality(LayerSampling::nearest), 0);
    QCOMPARE(quality(LayerSampling::highQuality), 2);
    QCOMPARE(LayerTransform().sampling, LayerSampling::highQuality);
}

void tst_LayerTransform::unknownSampling()
{
    const QString expected = QStringLiteral("unknown LayerSampling");
    // 3 lies just past the last quality and -1 before the first. The cast lets such values
    // through, so the functions must reject them at run time with a std::logic_error.
    QCOMPARE(logicErrorText([] { rawValue(static_cast<LayerSampling>(3)); }), expected);
    QCOMPARE(logicErrorText([] { rawValue(static_cast<LayerSampling>(-1)); }), expected);
    QCOMPARE(logicErrorText([] { quality(static_cast<LayerSampling>(3)); }), expected);
}

void tst_LayerTransform::equality()
{
    const LayerTransform a = box(1, 2, 3, 4, 5);
    LayerTransform b = a;
    QVERIFY(a == b);
    b.sampling = LayerSampling::nearest;
    QVERIFY(a != b);
    // samePlacement() leaves out the sampling, which does not move the box, but it does count the
    // flips, as the next step shows.
    QVERIFY(a.samePlacement(b));
    b.flipY = true;
    QVERIFY(!a.samePlacement(b));

    LayerTransform nan = a;
    nan.angle = std::numeric_limits<double>::quiet_NaN();
    // Doubles must be compared as numbers here: a bytewise comparison would call the two NaN
    // angles equal.
    QVERIFY(nan != nan);
    QVERIFY(!nan.samePlacement(nan));
}

void tst_LayerTransform::validity_data()
{
    QTest::addColumn<LayerTransform>("transform");
    QTest::addColumn<bool>("valid");
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The valid rows sit on the limits, which are inclusive: sides from 1 to 300,000 and offsets
    // up to 1,000,000 either way. The angle has no upper limit as long as it is finite.
    QTest::newRow("ordinary") << box(10, 20, 100, 50, 30) << true;
    QTest::newRow("smallest sides") << box(0, 0, 1, 1) << true;
    QTest::newRow("largest sides") << box(0, 0, 300'000, 300'000) << true;
    QTest::newRow("farthest offsets") << box(1'000'000, -1'000'000, 10, 10) << true;
    QTest::newRow("huge angle") << box(0, 0, 10, 10, 1e9) << true;
    // From here on each row breaks one field and keeps the others in range, so a failing row
    // points at one check. NaN needs its own rows because a test such as "width < 1" is false for
    // it.
    QTest::newRow("width 0.5") << box(0, 0, 0.5, 10) << false;
    QTest::newRow("negative width") << box(0, 0, -10, 10) << false;
    QTest::newRow("height 300,000.5") << box(0, 0, 10, 300'000.5) << false;
    QTest::newRow("x -1,000,001") << box(-1'000'001, 0, 10, 10) << false;
    QTest::newRow("y 1,000,001") << box(0, 1'000'001, 10, 10) << false;
    QTest::newRow("infinite angle") << box(0, 0, 10, 10, inf) << false;
    QTest::newRow("NaN angle") << box(0, 0, 10, 10, nan) << false;
    QTest::newRow("NaN x") << box(nan, 0, 10, 10) << false;
    QTest::newRow("NaN width") << box(0, 0, nan, 10) << false;
    QTest::newRow("infinite height") << box(0, 0, 10, inf) << false;
}

void tst_LayerTransform::validity()
{
    QFETCH(LayerTransform, transform);
    QFETCH(bool, valid);
    QCOMPARE(transform.isValid(), valid);
}

void tst_LayerTransform::angles()
{
    // Whole turns are dropped and the sign is kept: -450 is one backward turn and -90 more. The
    // result is not folded into half a turn either, so 359.5 stays 359.5 and does not become -0.5.
    QCOMPARE(box(0, 0, 1, 1, -450).degrees(), -90.0);
    QCOMPARE(box(0, 0, 1, 1, 720).degrees(), 0.0);
    QCOMPARE(box(0, 0, 1, 1, 359.5).degrees(), 359.5);
    // 540 degrees is one turn and 180 more, so radians() gives pi, not 3 pi: it works from the
    // reduced angle.
    QVERIFY(near(box(0, 0, 1, 1, 540).radians(), std::numbers::pi));
    QCOMPARE(box(0, 0, 1, 1, 540).angle, 540.0); // kept as given
}

void tst_LayerTransform::pointsAndHandles()
{
    // Handles are points of the unit square. The entries checked here fit a clockwise walk from
    // the top-left corner: 3 is the middle of the right side, 6 the bottom-left corner and 7 the
    // middle of the left side.
    QCOMPARE(LayerTransform::handles.size(), std::size_t(8));
    QCOMPARE(LayerTransform::handles[0], QPointF(0, 0));
    QCOMPARE(LayerTransform::handles[3], QPointF(1, 0.5));
    QCOMPARE(LayerTransform::handles[6], QPointF(0, 1));
    QCOMPARE(LayerTransform::handles[7], QPointF(0, 0.5));

    const LayerTransform flat = box(10, 20, 40, 20);
    QCOMPARE(flat.center(), QPointF(30, 30));
    QVERIFY(near(flat.point(QPointF(0, 0)), QPointF(10, 20)));
    // point() takes unit coordinates to the document: (1, 1) becomes (10 + 40, 20 + 20).
    QVERIFY(near(flat.point(QPointF(1, 1)), QPointF(50, 40)));

    // A quarter turn clockwise about the centre (2, 1): the top-right corner, (2, -1) from the
    // centre, turns to (1, 2) from it.
    const LayerTransform turned = box(0, 0, 4, 2, 90);
    QVERIFY(near(turned.point(QPointF(1, 0)), QPointF(3, 3)));
    // The top-left corner is (-2, -1) from the centre and turns to (1, -2) from it, which lands at
    // (3, -1), above the unturned box.
    QVERIFY(near(turned.point(QPointF(0, 0)), QPointF(3, -1)));
    // Flips do not move the box.
    LayerTransform flipped = turned;
    flipped.flipX = true;
    flipped.flipY = true;
    QVERIFY(near(flipped.point(QPointF(1, 0)), QPointF(3, 3)));
}

void tst_LayerTransform::contains()
{
    const LayerTransform flat = box(0, 0, 10, 4);
    // The edges belong to the box, here even the far corner, and there is no slack outside them:
    // 0.001 beyond is already out.
    QVERIFY(flat.contains(QPointF(10, 4)));
    QVERIFY(flat.contains(QPointF(0, 2)));
    QVERIFY(!flat.contains(QPointF(10.001, 2)));
    QVERIFY(!flat.contains(QPointF(5, -0.001)));

    // Turned a quarter about (5, 2), the box spans x 3 to 7 and y -3 to 7.
    const LayerTransform turned = box(0, 0, 10, 4, 90);
    QVERIFY(turned.contains(QPointF(5, 6.5)));
    // (8, 2) lies in the unturned box, so this fails if the angle is ignored.
    QVERIFY(!turned.contains(QPointF(8, 2)));
    QVERIFY(!turned.contains(QPointF(5, 7.5)));
}

void tst_LayerTransform::scaling()
{
    const LayerTransform t = box(10, 10, 50, 30, 15);
    // Only the width counts: 50 / 200 is 25 percent, and the height of 7 plays no part.
    QCOMPARE(t.scalePercent(QSizeF(200, 7)), 25.0);
    QCOMPARE(t.scalePercent(QSizeF(1, 7)), 5000.0);
    // A natural width below 1 is treated as 1. Without that, 50 / 0.5 would give 10,000 percent.
    QCOMPARE(t.scalePercent(QSizeF(0.5, 7)), 5000.0);

    // The new sides come from the size passed in, not from the current 50 x 30: 200 percent of 40
    // x 10 is 80 x 20. The centre (35, 25) stays put, so the offset has to move.
    const LayerTransform doubled = t.scaled(200, QSizeF(40, 10));
    QCOMPARE(doubled.width, 80.0);
    QCOMPARE(doubled.height, 20.0);
    QCOMPARE(doubled.center(), t.center());
    QCOMPARE(doubled.angle, 15.0);
}

void tst_LayerTransform::rounding()
{
    // Halves round away from zero, so -2.5 gives -3 and -10.5 gives -11. The width 0.4 would round
    // to 0, which is no valid side, and is raised to 1.
    LayerTransform t = box(-2.5, 2.5, 0.4, 7.5, -10.5, true, false);
    t.sampling = LayerSampling::smooth;
    const LayerTransform r = t.rounded();
    QCOMPARE(r.x, -3.0);
    QCOMPARE(r.y, 3.0);
    QCOMPARE(r.width, 1.0);
    QCOMPARE(r.height, 8.0);
    QCOMPARE(r.angle, -11.0);
    QVERIFY(r.flipX);
    QCOMPARE(r.sampling, LayerSampling::smooth);
}

void tst_LayerTransform::unitToDocumentFollowsFlips()
{
    // Without flips the matrix and point() must agree. With flips they part: point() follows the
    // box, while unitToDocument() follows the raster drawn in it.
    const LayerTransform t = box(10, 20, 40, 20, 30);
    for (const QPointF &unit : LayerTransform::handles)
        QVERIFY(near(t.unitToDocument().map(unit), t.point(unit)));

    LayerTransform mirrored = t;
    mirrored.flipX = true;
    // A horizontal flip sends the raster's top-left corner to where the box has its top-right
    // corner.
    QVERIFY(near(mirrored.unitToDocument().map(QPointF(0, 0)), t.point(QPointF(1, 0))));
    mirrored.flipY = true;
    QVERIFY(near(mirrored.unitToDocument().map(QPointF(0, 0)), t.point(QPointF(1, 1))));
}

void tst_LayerTransform::placingInvertsUnitToDocument_data()
{
    QTest::addColumn<LayerTransform>("transform");
    QTest::newRow("plain") << box(10, 20, 40, 20);
    QTest::newRow("turned") << box(-5, 7, 13, 3, 37);
    QTest::newRow("turned backwards") << box(100, 50, 8, 90, -120);
    QTest::newRow("flipped horizontally") << box(0, 0, 30, 10, 45, true, false);
    QTest::newRow("flipped vertically") << box(0, 0, 30, 10, 170, false, true);
    // Two flips together equal a half turn, so the matrix alone cannot tell this row from an
    // unflipped box at 120 degrees.
    QTest::newRow("flipped both ways") << box(3, 4, 5, 6, -60, true, true);
}

void tst_LayerTransform::placingInvertsUnitToDocument()
{
    QFETCH(LayerTransform, transform);
    // The transform being called supplies what a matrix cannot hold or leaves ambiguous: the
    // sampling, the number of full turns and which flips to use. Calling placing() on the
    // transform itself must therefore give back the same fields.
    const LayerTransform placed = transform.placing(transform.unitToDocument());
    QVERIFY2(nearlySame(placed, transform), qPrintable(describe(placed)));
}

void tst_LayerTransform::placingKeepsTurnCount()
{
    const LayerTransform twice = box(0, 0, 10, 10, 725);
    // The matrix only says 10 degrees. Of 10, 370, 730 and so on, 730 is closest to the present
    // 725, so the angle moves by 5 and does not jump back two turns.
    const LayerTransform placed = twice.placing(box(0, 0, 10, 10, 10).unitToDocument());
    QVERIFY2(near(placed.angle, 730), qPrintable(describe(placed)));

    const LayerTransform back = box(0, 0, 10, 10, -350);
    // 0 and -360 describe the same matrix; -360 is 10 away from -350, while 0 is 350 away.
    QVERIFY(near(back.placing(box(0, 0, 10, 10, 0).unitToDocument()).angle, -360));
}

void tst_LayerTransform::following()
{
    // Equal boxes leave the placement untouched, valid or not.
    const LayerTransform invalid = box(0, 0, 0.25, 10);
    const LayerTransform owner = box(5, 5, 10, 10);
    QCOMPARE(invalid.following(owner, owner), invalid);

    // A pure move shifts by exactly the same amount, whatever else the attached box is.
    const LayerTransform attached = box(0.1, 0.2, 3.3, 4.4, 17, true, false);
    LayerTransform moved = owner;
    moved.x += 0.7;
    moved.y -= 1.1;
    // A sampling change on the owner must neither disturb the pure move nor reach the attached
    // box.
    moved.sampling = LayerSampling::nearest;
    const LayerTransform shifted = attached.following(owner, moved);
    QCOMPARE(shifted.x, 0.1 + (moved.x - owner.x));
    QCOMPARE(shifted.y, 0.2 + (moved.y - owner.y));
    QCOMPARE(shifted.width, 3.3);
    QCOMPARE(shifted.angle, 17.0);
    QCOMPARE(shifted.sampling, attached.sampling);

    // Scaling the owner about its top-left corner scales the attached box with it.
    const LayerTransform inner = box(2, 2, 4, 2);
    // The owner grows by 2 across and 3 down, so the offset (2, 2) becomes (4, 6) and the sides 4
    // x 2 become 8 x 6.
    const LayerTransform scaled = inner.following(box(0, 0, 10, 10), box(0, 0, 20, 30));
    QVERIFY2(nearlySame(scaled, box(4, 6, 8, 6)), qPrintable(describe(scaled)));

    // Turning the owner a quarter about its centre (5, 5) carries the attached box's centre from
    // (4, 3) to (7, 4) and turns it too.
    const LayerTransform turned = inner.following(box(0, 0, 10, 10), box(0, 0, 10, 10, 90));
    QVERIFY2(nearlySame(turned, box(5, 3, 4, 2, 90)), qPrintable(describe(turned)));

    // Mirroring the owner mirrors the attached raster too. The attached placement keeps its own
    // flipX, so the mirror comes out as a half turn with a vertical flip: the same mapping.
    const LayerTransform mirrored
        = inner.following(box(0, 0, 10, 10), box(0, 0, 10, 10, 0, true, false));
    // The box spans x 2 to 6 inside an owner of width 10, so its mirror image spans 4 to 8. The
    // fields differ from this expected box although the mapping is the same, so mapped handles are
    // compared instead of nearlySame().
    const QTransform expected = box(4, 2, 4, 2, 0, true, false).unitToDocument();
    for (const QPointF &unit : LayerTransform::handles)
        QVERIFY2(near(mirrored.unitToDocument().map(unit), expected.map(unit)),
                 qPrintable(describe(mirrored)));
    QVERIFY(!mirrored.flipX);
}

// These tests need no display, so a core application object is enough. The moc include that
// follows is needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(tst_LayerTransform)
#include "tst_LayerTransform.moc"
