/*
 * Checks object selection at two levels: the static grid and path helpers against small worked
 * shapes, and the session's click handling from start to finish. The helper tests compare plain
 * byte grids, row by row from the top. The click tests load a picture into a session, call
 * selectObject and wait for its callback, since the result arrives later through the event loop.
 * They depend on initTestCase having put the model file in place first.
 */
#include "filters/pixels/PixelAdjust.h"
#include "session/EditorSession.h"
#include "tools/ObjectSelection.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>

namespace {

using Grid = std::vector<uchar>;

// Rows are joined top to bottom, so cell (x, y) lands at y * width + x. That index holds only when
// the rows have equal length.
Grid gridOf(const QStringList &rows)
{
    Grid grid;
    for (const QString &row : rows)
        for (const QChar c : row)
            grid.push_back(c == '#' ? 255 : 0);
    return grid;
}

// The 3 x 3 erosion (shrink) or dilation (grow) worked directly, steps times; erosion counts
// the outside as set, dilation as unset.
Grid morphology(Grid grid, int width, int height, bool shrink, int steps)
{
    // One step moves the edge by one cell, diagonals included, and zero steps hand the grid back
    // unchanged.
    for (int step = 0; step < steps; ++step) {
        // The results go into a second grid, because writing in place would let cells already
        // changed in this step affect their neighbours.
        Grid next(grid.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Starts at the neutral value: true for the "and" of erosion, false for the "or"
                // of dilation.
                bool result = shrink;
                for (int j = y - 1; j <= y + 1; ++j)
                    for (int i = x - 1; i <= x + 1; ++i) {
                        const bool set = (i < 0 || j < 0 || i >= width || j >= height)
                            ? shrink
                            : grid[size_t(j) * size_t(width) + size_t(i)] != 0;
                        result = shrink ? result && set : result || set;
                    }
                // The output is 255 or 0 whatever non-zero level the input had, so adjusted() has
                // to return those two levels too.
                next[size_t(y) * size_t(width) + size_t(x)] = result ? 255 : 0;
            }
        grid = next;
    }
    return grid;
}

void open(EditorSession &session, const QImage &image)
{
    // The document has the image's size and its one layer sits at the origin, so click positions
    // are also pixel positions.
    CanvasDocument document(image.width(), image.height());
    QImage thumbnail = PixelAdjust::thumbnail(image);
    ImageLayer layer(ImportedImage(image, std::move(thumbnail), QStringLiteral("L")), QPointF(0, 0));
    document.layers = LayerList({layer});
    session.document = document;
    // Starting from an empty history means that entries found later come from the test itself.
    session.history.reset();
    session.setActiveLayerID(document.layers.back().id);
}

} // namespace

// Qt Test runs initTestCase once before the other slots, and fills the table of each _data slot
// before running the test it is named after.
class tst_ObjectSelection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void region_data();
    void region();
    void adjustedMatchesErodeAndDilate_data();
    void adjustedMatchesErodeAndDilate();
    void smoothedPolygons();
    void selectsTheObjectUnderTheClick_data();
    void selectsTheObjectUnderTheClick();
    void refusedClicks();
};

void tst_ObjectSelection::initTestCase()
{
    // Two squares the model sees in [64, 128)^2 and [192, 256)^2 of its grid.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vellanor";
    // QFile::copy does not create folders, and it does not overwrite either, so the folder must
    // exist and must not hold the file yet.
    QDir().mkpath(folder);
    QVERIFY(QFile::copy(QStringLiteral(QT_TESTCASE_SOURCEDIR "/tools/fixtures/two_subjects.onnx"), folder + "/u2net.onnx"));
}

void tst_ObjectSelection::region_data()
{
    QTest::addColumn<QStringList>("grid");
    QTest::addColumn<QPoint>("seed");
    QTest::addColumn<QStringList>("expected"); // empty: none
    const QStringList two{"##...", "##...", ".....", "...##", "...##"};
    // The seed (0, 1) lies in the upper block, so the lower one, which does not touch it, has to
    // go.
    QTest::newRow("one of two") << two << QPoint(0, 1) << QStringList{"##...", "##...", ".....", ".....", "....."};
    QTest::newRow("unset seed") << two << QPoint(2, 2) << QStringList();
    // The three cells meet only at their corners, so they stay together only if all eight
    // neighbours are followed.
    QTest::newRow("diagonal touch joins")
        << QStringList{"#..", ".#.", "..#"} << QPoint(2, 2) << QStringList{"#..", ".#.", "..#"};
    // x = 5 is one past the last column. Without a range check, 0 * 5 + 5 would read the first
    // cell of the next row, which is set.
    QTest::newRow("off the grid") << two << QPoint(5, 0) << QStringList();
}

void tst_ObjectSelection::region()
{
    QFETCH(QStringList, grid);
    QFETCH(QPoint, seed);
    QFETCH(QStringList, expected);
    const int width = int(grid.first().size());
    const auto got = ObjectSelection::region(gridOf(grid), width, int(grid.size()), seed.x(), seed.y());
    QCOMPARE(got.has_value(), !expected.isEmpty());
    if (got) {
        // region() marks its cells with 1, while gridOf() writes 255, so the expected grid is
        // converted before the exact comparison.
        Grid ones = gridOf(expected);
        for (uchar &v : ones)
            v = v ? 1 : 0;
        QCOMPARE(*got, ones);
    }
}

void tst_ObjectSelection::adjustedMatchesErodeAndDilate_data()
{
    QTest::addColumn<int>("amount");
    // Positive amounts shrink the set area and negative ones grow it.
    QTest::newRow("tighten 3") << 3;
    QTest::newRow("grow 3") << -3;
    QTest::newRow("tighten 14 acts as 10") << 14;
    QTest::newRow("grow 12 acts as 10") << -12;
    QTest::newRow("zero") << 0;
}

void tst_ObjectSelection::adjustedMatchesErodeAndDilate()
{
    QFETCH(int, amount);
    const int width = 40;
    const int height = 30;
    Grid grid(size_t(width) * size_t(height), 0);
    // A blob touching the left border, and a lone square.
    for (int y = 3; y < 25; ++y)
        for (int x = 0; x < 18 + (y % 5); ++x)
            grid[size_t(y) * width + size_t(x)] = 1;
    // Level 9 here against 1 in the blob shows that any non-zero value counts as set.
    for (int y = 10; y < 20; ++y)
        for (int x = 26; x < 36; ++x)
            grid[size_t(y) * width + size_t(x)] = 9;
    const Grid got = ObjectSelection::adjusted(grid, width, height, amount);
    // Zero returns the input as it came, so the levels 1 and 9 stay instead of turning into 255.
    if (amount == 0) {
        QCOMPARE(got, grid);
        return;
    }
    // At ten shrinking steps the 10 x 10 square vanishes, but the blob keeps x 0 to 7 in rows 13
    // and 14, because its side on the border is not eaten away.
    QCOMPARE(got, morphology(grid, width, height, amount > 0, std::min(std::abs(amount), 10)));
}

void tst_ObjectSelection::smoothedPolygons()
{
    // A 3-point polygon is only corner-cut: 3 x 2^3 points.
    QPainterPath triangle;
    triangle.moveTo(0, 0);
    triangle.lineTo(10, 0);
    triangle.lineTo(0, 10);
    triangle.closeSubpath();
    const QPainterPath cut = ObjectSelection::smoothed(triangle);
    QCOMPARE(cut.elementCount(), 24 + 1); // the close adds a line back to the start
    // Each pass puts points at a quarter and three quarters of an edge. On the edge from 0 to 10
    // the first point moves from 2.5 to 3.75 and then to 4.375.
    QCOMPARE(QPointF(cut.elementAt(0).x, cut.elementAt(0).y), QPointF(4.375, 0));
    // A staircase along a straight edge loses its steps; the fill rule is kept.
    QPainterPath stairs;
    // QPainterPath starts with the odd-even rule, so a rule that was not carried over would show.
    stairs.setFillRule(Qt::WindingFill);
    stairs.moveTo(0, 0);
    for (int i = 1; i <= 20; ++i)
        stairs.lineTo(i, i % 2 ? 0 : 0.5);
    stairs.lineTo(20, 20);
    stairs.lineTo(0, 20);
    // This repeats the start point, which must not count as a fifth corner.
    stairs.lineTo(0, 0);
    const QPainterPath smooth = ObjectSelection::smoothed(stairs);
    QCOMPARE(smooth.fillRule(), Qt::WindingFill);
    // The steps stay within half a unit of the edge, so four corners remain, and three doublings
    // give 32 points plus the closing line.
    QCOMPARE(smooth.elementCount(), 4 * 8 + 1);
    // Polygons of fewer than three points are dropped.
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(5, 5);
    QVERIFY(ObjectSelection::smoothed(line).isEmpty());
}

void tst_ObjectSelection::selectsTheObjectUnderTheClick_data()
{
    // The model's grid is stretched over the picture, by 2 across and 1.5 down: 64 to 128 becomes
    // x 128 to 256 and y 96 to 192.
    QTest::addColumn<QPointF>("click");
    QTest::addColumn<bool>("smooth");
    QTest::addColumn<QRectF>("expected"); // empty: the selection goes
    // The picture is 640 x 480: the squares are [128, 256) x [96, 192) and [384, 512) x [288, 384).
    QTest::newRow("first square") << QPointF(190, 140) << false << QRectF(128, 96, 128, 96);
    QTest::newRow("second square, smoothed") << QPointF(450, 330) << true << QRectF(384, 288, 128, 96);
    QTest::newRow("background deselects") << QPointF(20, 20) << false << QRectF();
    QTest::newRow("x = width - 0.5 is accepted") << QPointF(639.5, 20) << false << QRectF();
}

void tst_ObjectSelection::selectsTheObjectUnderTheClick()
{
    QFETCH(QPointF, click);
    QFETCH(bool, smooth);
    QFETCH(QRectF, expected);
    EditorSession session;
    // The picture shows the squares the model finds, so the guided matte keeps their edges.
    QImage image = TestSupport::solidImage(640, 480, 30, 30, 30, 255);
    // QRect::right() and bottom() are the last column and row inside the rectangle, hence the <=
    // in both loops.
    for (const QRect square : {QRect(128, 96, 128, 96), QRect(384, 288, 128, 96)})
        for (int y = square.top(); y <= square.bottom(); ++y)
            for (int x = square.left(); x <= square.right(); ++x)
                std::memset(image.scanLine(y) + 4 * x, 220, 4);
    open(session, image);
    session.setSelectionAntialiased(smooth);
    // A selection exists beforehand, so the background rows prove that it is removed. In the other
    // rows a leftover seed would pull the bounds to 0.
    QPainterPath seed;
    seed.addRect(0, 0, 5, 5);
    session.setSelection(DocumentSelection(seed, false, 0), QStringLiteral("Seed"));
    int completions = 0;
    session.selectObject(click, SelectionMode::New, [&] { ++completions; });
    QVERIFY(session.isProjectBusy);
    // Spins the event loop until the callback has run, with a long limit because the model has to
    // be loaded and run.
    QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 30000);
    QVERIFY(!session.isProjectBusy);
    QVERIFY2(!session.brushError, qPrintable(session.brushError.value_or(QString())));
    if (expected.isEmpty()) {
        QVERIFY(!session.selection());
        return;
    }
    QVERIFY(session.selection());
    const QRectF bounds = session.selection()->path.boundingRect();
    // Smoothing shifts the outline's points, so that row is allowed two pixels instead of one.
    const double slack = smooth ? 2 : 1;
    QVERIFY2(std::abs(bounds.left() - expected.left()) <= slack && std::abs(bounds.top() - expected.top()) <= slack
                 && std::abs(bounds.right() - expected.right()) <= slack
                 && std::abs(bounds.bottom() - expected.bottom()) <= slack,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(bounds.left()).arg(bounds.top()).arg(bounds.right()).arg(bounds.bottom())));
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Object Selection"));
}

void tst_ObjectSelection::refusedClicks()
{
    EditorSession session;
    open(session, TestSupport::solidImage(64, 48, 30, 30, 30, 255));
    int completions = 0;
    // These are x at the width, x below zero, y at the height, and NaN. NaN fails ordered
    // comparisons, so a test for "too small or too large" alone would let it through.
    for (const QPointF click : {QPointF(64, 5), QPointF(-0.5, 5), QPointF(5, 48), QPointF(NAN, 3)}) {
        session.selectObject(click, SelectionMode::New, [&] { ++completions; });
        QVERIFY(!session.isProjectBusy);
    }
    QCOMPARE(completions, 0); // queued, never inside the call
    // The callbacks hold a reference to the local counter, so all four must have run before the
    // function returns.
    QTRY_COMPARE(completions, 4);
    QVERIFY(session.history.undoEntries().empty());
}

// A class with Q_OBJECT in a .cpp file needs its generated moc file included after the class.
QTEST_MAIN(tst_ObjectSelection)
#include "tst_ObjectSelection.moc"
