/*
 * Checks the preview view of the export sheet: its zoom arithmetic through static functions, and
 * its scrolling, mouse handling and painting through a real widget. An empty zoom means fit to the
 * view and a number means a fixed scale, and much of the behaviour turns on that difference. The
 * widget tests hand over an image with its full size and a busy flag, then read scroll bars,
 * cursor or grabbed pixels. Their expected positions come from a view of 560 x 330.
 */
#include "io/widgets/JPEGPreview.h"

#include "support/TestSupport.h"

#include <QScrollBar>
#include <QtTest>

#include <cmath>

class tst_JPEGPreview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void step_data();
    void step();
    void fitZoom_data();
    void fitZoom();
    void checkerboard();
    void zoomChangesCallBackOnlyWhenReal();
    void firstImageArrivesCentred();
    void doubleClickSwitchesFitAnd100();
    void dragPansOnlyWhenZoomed();
    void paintsFitSmallExportEnlarged();
    void paintsBusyBackdropWithoutImage();
};

// Stepping goes to the next level above or below the current zoom, among 0.25, 0.5, 1, 2, 4 and 8,
// and gives nothing at the ends.
void tst_JPEGPreview::step_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("direction");
    QTest::addColumn<double>("expected"); // 0: none
    QTest::newRow("8 in") << 8.0 << 1 << 0.0;
    // Within a small tolerance of the top level counts as being there, so zooming in stops. At
    // 7.99 in the next row the gap is large enough to step to 8.
    QTest::newRow("7.995 in") << 7.995 << 1 << 0.0;
    QTest::newRow("7.99 in") << 7.99 << 1 << 8.0;
    QTest::newRow("0.25 out") << 0.25 << -1 << 0.0;
    QTest::newRow("0.3 out") << 0.3 << -1 << 0.25;
    // A zoom above the top level can still step out, and lands on 8 and not on half of 16.
    QTest::newRow("16 out") << 16.0 << -1 << 8.0;
    QTest::newRow("1 in") << 1.0 << 1 << 2.0;
    QTest::newRow("0.99 in") << 0.99 << 1 << 1.0;
    QTest::newRow("0 counts as out") << 1.0 << 0 << 0.5;
    // 5.6 is the fit of a 100 x 50 picture, so this is a step from fit: up to the next level, not
    // to twice the zoom.
    QTest::newRow("5.6 in") << 5.6 << 1 << 8.0;
}

void tst_JPEGPreview::step()
{
    QFETCH(double, zoom);
    QFETCH(int, direction);
    QFETCH(double, expected);
    const std::optional<double> level = JPEGPreview::step(zoom, direction);
    // The table uses 0 for no further level, which cannot clash with a real one since the lowest
    // is 0.25.
    if (expected == 0)
        QVERIFY2(!level, qPrintable(QString::number(level.value_or(0))));
    else
        QCOMPARE(level, std::optional<double>(expected));
}

// The fit is the smaller of view width / picture width and view height / picture height, times the
// device pixel ratio. For 100 x 50 that is the smaller of 5.6 and 6.6; for 100 x 660 the height
// decides with 330 / 660 = 0.5.
void tst_JPEGPreview::fitZoom_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("expected");
    QTest::newRow("small export enlarged") << QSize(100, 50) << 1.0 << 5.6;
    QTest::newRow("1120 x 660 at ratio 2") << QSize(1120, 660) << 2.0 << 1.0;
    // The ratio is raised to 1, giving 560 / 1120 = 0.5; taken as it is, it would give 0.25.
    QTest::newRow("ratio below 1 counts as 1") << QSize(1120, 660) << 0.5 << 0.5;
    QTest::newRow("tall") << QSize(100, 660) << 1.0 << 0.5;
}

void tst_JPEGPreview::fitZoom()
{
    QFETCH(QSize, size);
    QFETCH(double, ratio);
    QFETCH(double, expected);
    QCOMPARE(JPEGPreview::fitZoom(size.width(), size.height(), QSizeF(560, 330), ratio), expected);
}

// One tile holds two by two cells of 10 pixels, light on the diagonal from the top left, so it
// repeats without a seam.
void tst_JPEGPreview::checkerboard()
{
    const QImage tile = JPEGPreview::checkerboard(1).toImage();
    QCOMPARE(tile.size(), QSize(20, 20));
    const int light = qRound(0.35 * 255);
    const int dark = qRound(0.30 * 255);
    QCOMPARE(qRed(tile.pixel(0, 0)), light);
    QCOMPARE(qRed(tile.pixel(9, 9)), light);
    QCOMPARE(qRed(tile.pixel(10, 0)), dark);
    QCOMPARE(qRed(tile.pixel(0, 10)), dark);
    QCOMPARE(qRed(tile.pixel(15, 15)), light);
    // At ratio 2 the tile has twice the pixels but still covers 20 x 20 logical units, so the
    // cells keep their size on screen.
    const QPixmap sharp = JPEGPreview::checkerboard(2);
    QCOMPARE(sharp.size(), QSize(40, 40));
    QCOMPARE(sharp.devicePixelRatio(), 2.0);
}

// The view starts in fit, so asking for fit again is no change. The count then rises for 2.0, for
// the step to 4.0 and for the return to fit, but not for the repeated 2.0.
void tst_JPEGPreview::zoomChangesCallBackOnlyWhenReal()
{
    int calls = 0;
    JPEGPreview preview([&] { ++calls; }, nullptr);
    preview.setZoom(std::nullopt);
    QCOMPARE(calls, 0);
    preview.setZoom(2.0);
    preview.setZoom(2.0);
    QCOMPARE(calls, 1);
    preview.zoomBy(1);
    QCOMPARE(preview.zoom(), std::optional<double>(4.0));
    preview.setZoom(std::nullopt);
    QCOMPARE(calls, 3);
}

void tst_JPEGPreview::firstImageArrivesCentred()
{
    JPEGPreview preview({}, nullptr);
    preview.show();
    // The zoom is set before there is an image, so centring has to wait until the first one
    // arrives.
    preview.setZoom(1.0);
    preview.setImage(TestSupport::solidImage(2000, 1000, 0, 0, 0, 255), QSize(2000, 1000), false);
    // The middle of 2000 x 1000 in a 560 x 330 view.
    QCOMPARE(preview.horizontalScrollBar()->value(), 1000 - 280);
    QCOMPARE(preview.verticalScrollBar()->value(), 500 - 165);
    // Another size keeps the scroll values as far as the ranges allow.
    preview.setImage(TestSupport::solidImage(1000, 400, 0, 0, 0, 255), QSize(1000, 400), false);
    // The old values 720 and 335 lie beyond the new ranges, so they are cut to the ends, 440 and
    // 70.
    QCOMPARE(preview.horizontalScrollBar()->value(), 1000 - 560);
    QCOMPARE(preview.verticalScrollBar()->value(), 400 - 330);
}

void tst_JPEGPreview::doubleClickSwitchesFitAnd100()
{
    JPEGPreview preview({}, nullptr);
    preview.show();
    preview.setImage(TestSupport::solidImage(100, 50, 0, 0, 0, 255), QSize(100, 50), false);
    // Events go to the viewport, because a scroll area receives its mouse input there and not on
    // the outer widget.
    QTest::mouseDClick(preview.viewport(), Qt::LeftButton);
    QCOMPARE(preview.zoom(), std::optional<double>(1.0));
    // At 100 % this picture is smaller than the view and cannot scroll, yet the hand shows: the
    // cursor follows the zoom, not the scroll range.
    QCOMPARE(preview.viewport()->cursor().shape(), Qt::OpenHandCursor);
    QTest::mouseDClick(preview.viewport(), Qt::LeftButton);
    QCOMPARE(preview.zoom(), std::nullopt);
    QCOMPARE(preview.viewport()->cursor().shape(), Qt::ArrowCursor);
}

void tst_JPEGPreview::dragPansOnlyWhenZoomed()
{
    JPEGPreview preview({}, nullptr);
    preview.show();
    preview.setImage(TestSupport::solidImage(2000, 1000, 0, 0, 0, 255), QSize(2000, 1000), false);
    QTest::mousePress(preview.viewport(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(preview.viewport(), QPoint(50, 60));
    QTest::mouseRelease(preview.viewport(), Qt::LeftButton, {}, QPoint(50, 60));
    // In fit the whole picture is in view, so the drag must leave the scroll position alone.
    QCOMPARE(preview.horizontalScrollBar()->value(), 0);

    preview.setZoom(1.0);
    const int x = preview.horizontalScrollBar()->value();
    const int y = preview.verticalScrollBar()->value();
    QTest::mousePress(preview.viewport(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(preview.viewport(), QPoint(50, 60));
    // The picture follows the pointer: 50 to the left and 40 up raise the scroll values by as
    // much. Checked before the release, so the panning happens during the drag.
    QCOMPARE(preview.horizontalScrollBar()->value(), x + 50);
    QCOMPARE(preview.verticalScrollBar()->value(), y + 40);
    QTest::mouseRelease(preview.viewport(), Qt::LeftButton, {}, QPoint(50, 60));
}

void tst_JPEGPreview::paintsFitSmallExportEnlarged()
{
    JPEGPreview preview({}, nullptr);
    preview.show();
    // Half transparent left, opaque red right: the checker shows through the left half only.
    QImage image = TestSupport::solidImage(100, 50, 0, 0, 0, 0);
    // Fills columns 50 to 99, which the fit of 5.6 enlarges to view columns 280 to 559. Column 500
    // is therefore red, while columns 5 and 15 show the checker.
    for (int y = 0; y < 50; ++y) {
        for (int x = 50; x < 100; ++x)
            image.setPixel(x, y, qRgba(255, 0, 0, 255));
    }
    preview.setImage(image, image.size(), false);
    const QImage shot = preview.grab().toImage();
    // 560 x 280, centred: rows 25 to 304.
    QCOMPARE(QColor(shot.pixel(500, 165)), QColor(255, 0, 0));
    // Row 10 is above the picture, so it has the plain surround and no checker.
    QCOMPARE(qRed(shot.pixel(500, 10)), qRound(0.12 * 255));
    const int checker = qRed(shot.pixel(5, 30));
    QVERIFY2(checker == qRound(0.30 * 255) || checker == qRound(0.35 * 255), qPrintable(QString::number(checker)));
    // The cells start at the picture's corner (0, 25): (5, 30) is in a light cell, (15, 30) in a dark one.
    QCOMPARE(qRed(shot.pixel(5, 30)), qRound(0.35 * 255));
    QCOMPARE(qRed(shot.pixel(15, 30)), qRound(0.30 * 255));
}

void tst_JPEGPreview::paintsBusyBackdropWithoutImage()
{
    JPEGPreview preview({}, nullptr);
    preview.show();
    // No picture and no valid size, only the busy flag: the view must paint without dividing by a
    // size.
    preview.setImage(QImage(), QSize(-1, -1), true);
    const QImage shot = preview.grab().toImage();
    // Only requires that something is drawn in the middle that differs from the surround, without
    // fixing its look.
    QVERIFY(QColor(shot.pixel(280, 165)) != QColor(shot.pixel(5, 5)));
    QCOMPARE(qRed(shot.pixel(5, 5)), qRound(0.12 * 255));
}

QTEST_MAIN(tst_JPEGPreview)
#include "tst_JPEGPreview.moc"
