/*
 * Checks how a DocumentSelection turns a path, an antialias flag and a feather into a greyscale
 * coverage image, and how clip() cuts that image to the part of the canvas it needs. The clip
 * tests build a selection with rectangle(), call clip() and read single bytes through at(), which
 * takes document coordinates. The feather is checked twice: against bytes worked out by hand, and
 * against featheredTheFloatWay(), a plain float blur used as the reference. The remaining tests
 * cover equality, the strings rawValue() gives the tool enums, and the rectangle DragBox::rect()
 * makes of a drag.
 */
#include "support/TestSupport.h"
#include "document/DocumentSelection.h"
#include "tools/DragBox.h"
#include "tools/LassoKind.h"
#include "tools/SelectionAmountOperation.h"
#include "tools/SelectionMode.h"
#include "tools/WandMode.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace TestSupport;

namespace {

DocumentSelection rectangle(QRectF rect, bool antialiased, double feather)
{
    QPainterPath path;
    path.addRect(rect);
    return DocumentSelection{path, antialiased, feather};
}

// Reads one coverage byte by document pixel, taking off the clip's origin: with a clip starting at
// (31, 31), document pixel (50, 50) is row 19, column 19. The clip must have coverage and the
// pixel must lie within its rect, as neither is checked here.
int at(const SelectionClip &clip, int documentX, int documentY)
{
    return clip.coverage->constScanLine(documentY - int(clip.rect.y()))[documentX - int(clip.rect.x())];
}

// The feather as the selection computed it before it shared the filters' blur: taps out to
// ceil(3 sigma) with float weights exp(-i^2 / (2 sigma^2)) normalised to 1, edges clamped, the
// pass across rounded to bytes before the pass down, each pass rounding halves up.
QImage featheredTheFloatWay(const QImage &grey, double sigma)
{
    const int width = grey.width();
    const int height = grey.height();
    // A feather of 4 means sigma 2, so the radius is 6 and there are 13 weights.
    const int radius = int(std::ceil(3 * sigma));
    std::vector<float> weights(size_t(2 * radius + 1));
    double total = 0;
    for (int i = -radius; i <= radius; ++i)
        total += std::exp(-double(i) * i / (2 * sigma * sigma));
    // The division by the total happens in double, before narrowing to float, so the weights add
    // up to 1 but for float rounding and a flat area keeps its level.
    for (int i = -radius; i <= radius; ++i)
        weights[size_t(i + radius)] = float(std::exp(-double(i) * i / (2 * sigma * sigma)) / total);
    // Truncating v + 0.5 rounds halves up because the sums are never negative. The clamp keeps a
    // sum that rounding pushed past 255 from wrapping in the byte.
    const auto toByte = [](float v) { return uchar(std::clamp(int(v + 0.5f), 0, 255)); };
    QImage across(width, height, QImage::Format_Grayscale8);
    QImage result(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            // Clamping the column repeats the outermost pixel, so a selection that runs off the
            // image does not fade at its edge.
            for (int t = -radius; t <= radius; ++t)
                sum += weights[size_t(t + radius)] * grey.constScanLine(y)[std::clamp(x + t, 0, width - 1)];
            across.scanLine(y)[x] = toByte(sum);
        }
    // This pass reads the rounded bytes of the first pass, not the source. Blurring in one step or
    // keeping floats in between would shift some bytes by a level.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int t = -radius; t <= radius; ++t)
                sum += weights[size_t(t + radius)] * across.constScanLine(std::clamp(y + t, 0, height - 1))[x];
            result.scanLine(y)[x] = toByte(sum);
        }
    return result;
}

} // namespace

class tst_DocumentSelection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void isEmpty_data();
    void isEmpty();
    void equality();
    void hardSquareClip();
    void featherGrowsTheClip();
    void featherBlursWithTheGaussian();
    void featherStaysFullAtTheCanvasEdge();
    void featherKeepsToTheFloatBlur_data();
    void featherKeepsToTheFloatBlur();
    void antialiasedEdgesArePartial();
    void nothingOnTheCanvasGivesAnEmptyClip_data();
    void nothingOnTheCanvasGivesAnEmptyClip();
    void coverageDrawsThePathAsGiven();
    void rawValues();
    void dragBox_data();
    void dragBox();
};

void tst_DocumentSelection::isEmpty_data()
{
    QTest::addColumn<QPainterPath>("path");
    QTest::addColumn<bool>("empty");
    QTest::newRow("no path") << QPainterPath() << true;
    // The closed line has elements in its path but no area, so isEmpty() has to look at more than
    // whether the path has any points.
    QPainterPath line(QPointF(0, 0));
    line.lineTo(10, 0);
    line.closeSubpath();
    QTest::newRow("encloses a line") << line << true;
    QPainterPath square;
    square.addRect(0, 0, 1, 1);
    QTest::newRow("one pixel") << square << false;
}

void tst_DocumentSelection::isEmpty()
{
    QFETCH(QPainterPath, path);
    QFETCH(bool, empty);
    // The outer parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    QCOMPARE((DocumentSelection{path, true, 0}.isEmpty()), empty);
}

void tst_DocumentSelection::equality()
{
    const DocumentSelection a = rectangle(QRectF(1, 2, 3, 4), true, 2);
    QVERIFY(a == rectangle(QRectF(1, 2, 3, 4), true, 2));
    // Each inequality changes one thing alone: the feather, then the antialias flag, then the
    // path.
    QVERIFY(!(a == rectangle(QRectF(1, 2, 3, 4), true, 3)));
    QVERIFY(!(a == rectangle(QRectF(1, 2, 3, 4), false, 2)));
    QVERIFY(!(a == rectangle(QRectF(1, 2, 3, 5), true, 2)));
}

void tst_DocumentSelection::hardSquareClip()
{
    const SelectionClip clip = rectangle(QRectF(10, 10, 10, 10), false, 0).clip(QSizeF(100, 100));
    // The square spans 10 to 20 and the clip adds one pixel on each side: 9 to 21, hence 12 wide.
    QCOMPARE(clip.rect, QRectF(9, 9, 12, 12));
    QVERIFY(clip.coverage.has_value());
    QImage expected = solidGrey(12, 12, 0);
    // Rows and columns 1 to 10 of the clip are document pixels 10 to 19. The ring around them
    // stays 0, which proves the margin is unselected.
    for (int y = 1; y <= 10; ++y)
        std::memset(expected.scanLine(y) + 1, 255, 10);
    QCOMPARE(firstDifference(*clip.coverage, expected), QString());
}

void tst_DocumentSelection::featherGrowsTheClip()
{
    // ceil(2 x 4) + 1 = 9 pixels on each side.
    const DocumentSelection feathered = rectangle(QRectF(40, 40, 20, 20), false, 4);
    // The coverage bounds grow by 8 on each side, 40 - 8 = 32 and 20 + 16 = 36. The one-pixel
    // margin is added by clip() only.
    QCOMPARE(feathered.coverageBounds(), QRectF(32, 32, 36, 36));
    const SelectionClip clip = feathered.clip(QSizeF(100, 100));
    QCOMPARE(clip.rect, QRectF(31, 31, 38, 38));
    QCOMPARE(clip.coverage->size(), QSize(38, 38));
    QCOMPARE(at(clip, 50, 50), 255);
    // The blur reaches 6 pixels out from 40, to column 34, so the clip's first column is still 0.
    QCOMPARE(at(clip, 31, 50), 0);
    QCOMPARE(at(clip, 68, 68), 0);
    // Cut to the canvas: a square near the right edge reaches only to x = 100.
    const SelectionClip cut = rectangle(QRectF(85, 40, 10, 10), false, 4).clip(QSizeF(100.7, 100));
    // The left side is 85 - 9 = 76, and the fractional canvas width of 100.7 counts as 100, which
    // leaves 24 columns.
    QCOMPARE(cut.rect, QRectF(76, 31, 24, 28));
}

void tst_DocumentSelection::featherBlursWithTheGaussian()
{
    // An edge at x = 50 on whole pixels, blurred with sigma 2: taps -6 .. 6 with weights
    // exp(-i^2 / 8) / 5.008122, w0 = 0.199676. Far from the corners only the horizontal pass
    // matters: column 49 keeps 0.5 + w0 / 2 = 0.59984 -> 152.96 -> 153; column 50 gets
    // 0.5 - w0 / 2 = 0.40016 -> 102.04 -> 102; column 55 reaches column 49 with its last tap only,
    // exp(-4.5) / 5.008122 x 255 = 0.57 -> 1; column 56 reaches nothing inside.
    const SelectionClip clip = rectangle(QRectF(20, 10, 30, 80), false, 4).clip(QSizeF(100, 100));
    QCOMPARE(at(clip, 49, 50), 153);
    QCOMPARE(at(clip, 50, 50), 102);
    QCOMPARE(at(clip, 55, 50), 1);
    QCOMPARE(at(clip, 56, 50), 0);
    // Column 35 lies 15 pixels from either side, beyond the 6 taps, so it keeps full coverage.
    QCOMPARE(at(clip, 35, 50), 255);
}

void tst_DocumentSelection::featherStaysFullAtTheCanvasEdge()
{
    const SelectionClip clip = rectangle(QRectF(-5, -5, 30, 30), false, 4).clip(QSizeF(100, 100));
    QCOMPARE(clip.rect, QRectF(0, 0, 34, 34)); // right edge 25 + 8 + 1
    // Full coverage in the corner depends on the edge pixels being repeated. Counting pixels
    // beyond the canvas as unselected would lower this byte in both passes.
    QCOMPARE(at(clip, 0, 0), 255);
    QCOMPARE(at(clip, 0, 12), 255);
}

void tst_DocumentSelection::featherKeepsToTheFloatBlur_data()
{
    QTest::addColumn<QPainterPath>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("feather");
    QPainterPath ellipse;
    ellipse.addEllipse(QRectF(8.5, 6.25, 60, 40));
    QTest::newRow("ellipse, feather 3") << ellipse << QSize(80, 60) << 3.0;
    QPainterPath square;
    // This square starts left of the image, so the clamped edge takes part. Feather 7.5 gives
    // sigma 3.75 and a radius of ceil(11.25) = 12.
    square.addRect(QRectF(-4, 10, 50, 30.5));
    QTest::newRow("square over the edge, feather 7.5") << square << QSize(64, 56) << 7.5;
    // A thin triangle yields many partly covered pixels, where rounding between the passes shows
    // soonest.
    QPainterPath sliver(QPointF(2, 2));
    sliver.lineTo(70, 30);
    sliver.lineTo(4, 9);
    sliver.closeSubpath();
    QTest::newRow("sliver, feather 1.2") << sliver << QSize(72, 40) << 1.2;
    QPainterPath large;
    large.addEllipse(QRectF(40, 30, 620, 440));
    QTest::newRow("large ellipse in bands, feather 6") << large << QSize(700, 500) << 6.0;
}

void tst_DocumentSelection::featherKeepsToTheFloatBlur()
{
    QFETCH(QPainterPath, path);
    QFETCH(QSize, size);
    QFETCH(double, feather);
    // Feathering paints the path antialiased, as an antialiased unfeathered selection does.
    const QImage sharp = DocumentSelection(path, true, 0).coverage(size.width(), size.height());
    const QImage expected = featheredTheFloatWay(sharp, feather / 2);
    const QImage feathered = DocumentSelection(path, false, feather).coverage(size.width(), size.height());
    int worst = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            worst = std::max(worst, std::abs(int(feathered.constScanLine(y)[x]) - int(expected.constScanLine(y)[x])));
    // The worst gap over the whole image counts, so a single stray pixel fails the row. One level
    // is left for differences in rounding.
    QVERIFY2(worst <= 1, qPrintable(QStringLiteral("%1 levels apart").arg(worst)));
}

void tst_DocumentSelection::antialiasedEdgesArePartial()
{
    const SelectionClip smooth = rectangle(QRectF(10.5, 10, 10, 10), true, 0).clip(QSizeF(100, 100));
    // Across, 10.5 to 20.5 widens to whole pixels 10 to 21 and then by the margin to 9 to 22,
    // which is 13. Down, the edges are whole already, which gives 12.
    QCOMPARE(smooth.rect, QRectF(9, 9, 13, 12));
    // Column 10 is half covered, 127.5 of 255, so either rounding passes.
    QVERIFY(qAbs(at(smooth, 10, 15) - 128) <= 1);
    QCOMPARE(at(smooth, 15, 15), 255);
    const SelectionClip hard = rectangle(QRectF(10.5, 10, 10, 10), false, 0).clip(QSizeF(100, 100));
    // Without antialiasing the half-covered column must be all or nothing; which of the two is
    // left open.
    QVERIFY(at(hard, 10, 15) == 0 || at(hard, 10, 15) == 255);
}

void tst_DocumentSelection::nothingOnTheCanvasGivesAnEmptyClip_data()
{
    QTest::addColumn<DocumentSelection>("selection");
    QTest::newRow("wholly outside") << rectangle(QRectF(200, 200, 10, 10), true, 0);
    // The position is far beyond the range of int, so the bounds have to be cut to the canvas
    // before any conversion to whole pixels.
    QTest::newRow("far outside") << rectangle(QRectF(-1e12, 5, 10, 10), true, 3);
    QPainterPath line(QPointF(5, 5));
    line.lineTo(50, 5);
    QTest::newRow("empty selection on the canvas") << DocumentSelection{line, true, 0};
    QTest::newRow("no path") << DocumentSelection{};
}

void tst_DocumentSelection::nothingOnTheCanvasGivesAnEmptyClip()
{
    QFETCH(DocumentSelection, selection);
    const SelectionClip clip = selection.clip(QSizeF(100, 100));
    // Emptiness shows in both members: a zero rect and no coverage. Code that takes a clip must
    // test coverage before reading it.
    QCOMPARE(clip.rect, QRectF(0, 0, 0, 0));
    QVERIFY(!clip.coverage.has_value());
}

void tst_DocumentSelection::coverageDrawsThePathAsGiven()
{
    // coverage() returns an image of exactly the size asked for, without the margin clip() adds.
    // The rectangle from 1 to 3 fills columns 1 and 2 of the first row.
    const QImage image = rectangle(QRectF(1, 0, 2, 1), false, 0).coverage(4, 2);
    QCOMPARE(image.format(), QImage::Format_Grayscale8);
    QImage expected = solidGrey(4, 2, 0);
    expected.scanLine(0)[1] = expected.scanLine(0)[2] = 255;
    QCOMPARE(firstDifference(image, expected), QString());
}

void tst_DocumentSelection::rawValues()
{
    QCOMPARE(rawValue(SelectionMode::New), QStringLiteral("New"));
    QCOMPARE(rawValue(SelectionMode::Add), QStringLiteral("Add"));
    QCOMPARE(rawValue(SelectionMode::Subtract), QStringLiteral("Subtract"));
    QCOMPARE(rawValue(LassoKind::Freehand), QStringLiteral("Freehand"));
    QCOMPARE(rawValue(LassoKind::Polygonal), QStringLiteral("Polygonal"));
    QCOMPARE(rawValue(LassoKind::Rectangle), QStringLiteral("Rectangle"));
    QCOMPARE(rawValue(LassoKind::Ellipse), QStringLiteral("Ellipse"));
    QCOMPARE(rawValue(WandMode::Wand), QStringLiteral("Wand"));
    QCOMPARE(rawValue(WandMode::Object), QStringLiteral("Object"));
    // An unknown WandMode falls back to Wand, whereas the other three enums throw on values
    // outside their range.
    QCOMPARE(rawValue(WandMode(7)), QStringLiteral("Wand"));
    QCOMPARE(rawValue(SelectionAmountOperation::Expand), QStringLiteral("Expand"));
    QCOMPARE(rawValue(SelectionAmountOperation::Contract), QStringLiteral("Contract"));
    QCOMPARE(rawValue(SelectionAmountOperation::Feather), QStringLiteral("Feather"));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, rawValue(SelectionMode(3)));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, rawValue(LassoKind(4)));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, rawValue(SelectionAmountOperation(-1)));
}

void tst_DocumentSelection::dragBox_data()
{
    QTest::addColumn<QPointF>("anchor");
    QTest::addColumn<QPointF>("current");
    QTest::addColumn<bool>("square");
    QTest::addColumn<bool>("fromCenter");
    QTest::addColumn<QRectF>("expected");
    // The current point rounds to (5, 13), so the box runs from 5 to 10 across and from 10 to 13
    // down.
    QTest::newRow("plain") << QPointF(10, 10) << QPointF(4.6, 13.2) << false << false << QRectF(5, 10, 5, 3);
    // The longer side, 5, sets both sides, and the box still grows from the anchor in the
    // direction of the drag.
    QTest::newRow("square") << QPointF(10, 10) << QPointF(4.6, 13.2) << true << false << QRectF(5, 10, 5, 5);
    // The offsets of 5 and 3 are mirrored about the anchor: 10 - 5 and 10 - 3 give the corner, and
    // both sides double.
    QTest::newRow("from centre") << QPointF(10, 10) << QPointF(4.6, 13.2) << false << true << QRectF(5, 7, 10, 6);
    // Rounding halves upward would turn -2.5 into -2 and make the box 2 wide instead of 3.
    QTest::newRow("halves away from zero") << QPointF(0, 0) << QPointF(-2.5, 2.5) << false << false
                                           << QRectF(-3, 0, 3, 3);
    // Only the current point is rounded, so the width keeps the anchor's fraction: 4 - 0.25 =
    // 3.75.
    QTest::newRow("anchor not rounded") << QPointF(0.25, 0) << QPointF(4, 2) << false << false
                                        << QRectF(0.25, 0, 3.75, 2);
}

void tst_DocumentSelection::dragBox()
{
    QFETCH(QPointF, anchor);
    QFETCH(QPointF, current);
    QFETCH(bool, square);
    QFETCH(bool, fromCenter);
    QFETCH(QRectF, expected);
    QCOMPARE(DragBox::rect(anchor, current, square, fromCenter), expected);
}

QTEST_GUILESS_MAIN(tst_DocumentSelection)
#include "tst_DocumentSelection.moc"
