/*
 * Checks the repaint regions and the painted pixels of two canvas overlays, the brush outline with
 * its marker and the sample ring. The region tests call update() several times on one overlay and
 * compare each returned QRegion with the squares that changed, so the order of calls within a test
 * matters. The drawing tests call update() once, paint onto a plain image and read single pixels
 * back. Each test builds its own overlay, so no state passes between tests.
 */
#include "canvas/BrushCursorOverlay.h"
#include "canvas/SampleRingOverlay.h"

#include "support/TestSupport.h"

#include <QPainter>
#include <QtTest>

using TestSupport::Pixel;

class tst_CanvasOverlays : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outlineRepaintsItsFootprints();
    // Qt Test pairs this with the test of the same name by the _data suffix and runs that test
    // once per row.
    void unchangedUpdateRepaintsNothing_data();
    void unchangedUpdateRepaintsNothing();
    void markerRepaintsItsSquares();
    void outlineIsDrawnRoundTheCentre();
    void sampleRingRegions();
    void sampleRingHalves();
};

void tst_CanvasOverlays::outlineRepaintsItsFootprints()
{
    BrushCursorOverlay overlay;
    // Shown: the new outline (40, 40, 20, 20) grown by 3.
    QCOMPARE(overlay.update(QPointF(50, 50), 20, std::nullopt, std::nullopt, QImage(), 1, QImage()),
             QRegion(37, 37, 26, 26));
    // Moved: old and new footprints.
    QCOMPARE(overlay.update(QPointF(150, 50), 20, std::nullopt, std::nullopt, QImage(), 1, QImage()),
             QRegion(37, 37, 26, 26) + QRegion(137, 37, 26, 26));
    // Hidden: the old footprint only; shown again in the same place: the new one.
    QCOMPARE(overlay.update(std::nullopt, 20, std::nullopt, std::nullopt, QImage(), 1, QImage()),
             QRegion(137, 37, 26, 26));
    QVERIFY(!overlay.outlineRect());
    // Hiding left no old footprint, so one square comes back even though the outline returns where
    // it last stood.
    QCOMPARE(overlay.update(QPointF(150, 50), 20, std::nullopt, std::nullopt, QImage(), 1, QImage()),
             QRegion(137, 37, 26, 26));
}

void tst_CanvasOverlays::unchangedUpdateRepaintsNothing_data()
{
    QTest::addColumn<double>("opacity");
    QTest::addColumn<bool>("hardness");
    QTest::addColumn<bool>("repaints");
    // Each row is the second update; the first had opacity 0.5 and no hardness, so this row
    // repeats it exactly.
    QTest::newRow("same") << 0.5 << false << false;
    QTest::newRow("opacity alone") << 0.75 << false << true;
    QTest::newRow("hardness shown") << 0.5 << true << true;
}

void tst_CanvasOverlays::unchangedUpdateRepaintsNothing()
{
    QFETCH(double, opacity);
    QFETCH(bool, hardness);
    QFETCH(bool, repaints);
    const QImage preview = TestSupport::solidImage(8, 8, 255, 0, 0, 255);
    const QImage tip = TestSupport::solidImage(8, 8, 255, 255, 255, 255);
    BrushCursorOverlay overlay;
    overlay.update(QPointF(20, 20), 10, std::nullopt, QPointF(5, 5), preview, 0.5, tip);
    // Both calls get the same images and positions, so the row's opacity or hardness is the sole
    // difference.
    const QRegion region = overlay.update(QPointF(20, 20), 10, hardness ? std::optional<double>(0.5) : std::nullopt,
                                          QPointF(5, 5), preview, opacity, tip);
    QCOMPARE(region.isEmpty(), !repaints);
    // Diameter 10 at (20, 20) spans 15 to 25, and 3 more each side gives 12 to 28. The marker at
    // (5, 5) did not change and adds nothing.
    if (repaints)
        QCOMPARE(region, QRegion(12, 12, 16, 16));
}

void tst_CanvasOverlays::markerRepaintsItsSquares()
{
    BrushCursorOverlay overlay;
    // Without an outline centre only the marker counts: 10 pixels each way from (30, 30).
    QCOMPARE(overlay.update(std::nullopt, 1, std::nullopt, QPointF(30, 30), QImage(), 1, QImage()),
             QRegion(20, 20, 20, 20));
    QCOMPARE(overlay.update(std::nullopt, 1, std::nullopt, QPointF(30, 30), QImage(), 1, QImage()), QRegion());
    QCOMPARE(overlay.update(std::nullopt, 1, std::nullopt, std::nullopt, QImage(), 1, QImage()),
             QRegion(20, 20, 20, 20));
}

void tst_CanvasOverlays::outlineIsDrawnRoundTheCentre()
{
    QImage canvas = TestSupport::solidImage(100, 100, 0, 0, 255, 255);
    BrushCursorOverlay overlay;
    overlay.update(QPointF(50, 50), 40, 1.0, QPointF(10, 10), QImage(), 1, QImage());
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&canvas);
        overlay.draw(painter);
    }
    // The black 1-pixel ring lies on the radius (its white band round it), the inside is left.
    const Pixel ring = TestSupport::pixelAt(canvas, 69, 50);
    // Equal channels rule out the blue background, and below 255 rules out pure white. Radius 20
    // puts the right edge at x = 70, so pixel 69 lies just inside it.
    QVERIFY2(ring[0] == ring[1] && ring[1] == ring[2] && ring[2] < 255, qPrintable(TestSupport::pixelText(ring)));
    QCOMPARE(TestSupport::pixelAt(canvas, 50, 50), (Pixel{0, 0, 255, 255}));
    QCOMPARE(TestSupport::pixelAt(canvas, 60, 50), (Pixel{0, 0, 255, 255}));
    // The marker's cross, black over white, smoothed across rows 9 and 10 of its arm.
    const Pixel cross = TestSupport::pixelAt(canvas, 14, 10);
    QVERIFY2(cross[0] == cross[2] && cross[2] < 160, qPrintable(TestSupport::pixelText(cross)));
}

void tst_CanvasOverlays::sampleRingRegions()
{
    SampleRingOverlay ring;
    const PaletteColor red{1, 0, 0};
    const PaletteColor black{0, 0, 0};
    // The square reaches 58 pixels each way: 100 - 58 = 42, and 2 * 58 = 116.
    QCOMPARE(ring.update(QPointF(100, 100), black, red), QRegion(42, 42, 116, 116));
    QCOMPARE(ring.update(QPointF(300, 100), black, red), QRegion(42, 42, 116, 116) + QRegion(242, 42, 116, 116));
    // Hiding it repaints the old square.
    QCOMPARE(ring.update(std::nullopt, black, red), QRegion(242, 42, 116, 116));
    QVERIFY(!ring.ringBounds());
    QCOMPARE(ring.update(std::nullopt, black, red), QRegion());
}

void tst_CanvasOverlays::sampleRingHalves()
{
    QImage canvas = TestSupport::solidImage(200, 200, 255, 255, 255, 255);
    SampleRingOverlay ring;
    // The second argument is the prior colour, blue here, and the third the sampled one, red.
    ring.update(QPointF(100, 100), PaletteColor{0, 0, 1}, PaletteColor{1, 0, 0});
    {
        QPainter painter(&canvas);
        ring.draw(painter);
    }
    // Radius 43: the sampled colour above, the prior one below; grey at radii 33 and 53; the
    // centre is left alone.
    QCOMPARE(TestSupport::pixelAt(canvas, 100, 57), (Pixel{255, 0, 0, 255}));
    QCOMPARE(TestSupport::pixelAt(canvas, 100, 143), (Pixel{0, 0, 255, 255}));
    // Row 47 is 53 above the centre, on the outer grey band; row 133 below is 33 away, on the
    // inner one.
    QCOMPARE(TestSupport::pixelAt(canvas, 100, 47), (Pixel{115, 115, 115, 255}));
    QCOMPARE(TestSupport::pixelAt(canvas, 100, 133), (Pixel{115, 115, 115, 255}));
    QCOMPARE(TestSupport::pixelAt(canvas, 100, 100), (Pixel{255, 255, 255, 255}));
}

QTEST_MAIN(tst_CanvasOverlays)
#include "tst_CanvasOverlays.moc"
