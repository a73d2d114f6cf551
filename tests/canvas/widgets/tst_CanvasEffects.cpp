/*
 * Checks how the canvas shows layer effects such as shadows, glows and strokes, both at rest and
 * while a brush stroke is under way. One fixture shows a real view on a 4000 x 3000 document; the
 * tests that read its effects cache poll with a timeout first, because previews land later than
 * the paint that asks for them. The other drives a small brush canvas with mouse events and reads
 * single pixels between press, move and release. Slots ending in _data supply the rows for the
 * slot of the same name.
 */
#include "canvas/widgets/CanvasView.h"
#include "io/ImageExporter.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"
#include "support/widgets/BrushCanvas.h"

#include <QPainter>
#include <QtTest>

using namespace TestSupport;

// QTest stores data columns by metatype, which is how addColumn and QFETCH can carry a
// LayerEffects.
Q_DECLARE_METATYPE(LayerEffects)

namespace {

PaletteColor red()
{
    // Channels run up to 1 here: red at 1 is read back as 255 from the canvas.
    PaletteColor c;
    c.red = 1;
    return c;
}

// A 4000 x 3000 layer, transparent but for a blue rectangle at (1500, 1000, 1000, 700), over a
// white background.
struct CanvasEffectsFixture
{
    // Declared before the view because members are built in order and destroyed in reverse: the
    // view is built from the session and has to go before it.
    EditorSession session;
    CanvasView view{session, nullptr};
    QUuid id;

    CanvasEffectsFixture()
    {
        session.createDocument(4000, 3000, true, 72, QColor(Qt::white));
        QImage image(4000, 3000, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::transparent);
        // The temporary painter ends with this statement, so nothing is still painting on the
        // image when it is handed to the session.
        QPainter(&image).fillRect(QRect(1500, 1000, 1000, 700), QColor(0, 0, 255));
        // The image is as large as the document and placed by its centre, so layer and document
        // coordinates agree and the tests can use one set of numbers.
        session.insert(ImportedImage(image, QImage(), QStringLiteral("blue")), QPointF(2000, 1500));
        id = session.activeLayer()->id;
        LayerEffects effects;
        // Without blur the shadow has hard edges: the rectangle ends at y = 1700, and its shadow,
        // 40 lower, shows from there to 1740.
        effects.shadow = ShadowEffect{std::nullopt, 90, 40, 0, red(), 1};
        session.setEffects(effects, id, QStringLiteral("Effects"));
        // Carries session changes to the view. With the view as context, Qt drops the connection
        // when the view is destroyed; the lambda holds the fixture's address, so the fixture must
        // stay where it was built.
        QObject::connect(&session, &EditorSession::changed, &view, [this] { view.synchronizeDisplay(); });
        view.resize(1096, 896);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        view.synchronizeDisplay();
    }

    QImage grab()
    {
        // The exported image is converted to this format too, so the two can be compared channel
        // by channel.
        return view.grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    }
};

// Kinds follow the order of the rows in strokeRepaintsWhatEffectsReach_data. The two strokes
// differ only in the last flag, false for outside and true for inside, and a kind above 4 gives
// the inside one.
LayerEffects effectsOf(int kind)
{
    LayerEffects e;
    switch (kind) {
    case 0: e.shadow = ShadowEffect{std::nullopt, 90, 30, 10, red(), 1}; break;
    case 1: e.outerGlow = OuterGlowEffect{std::nullopt, 15, red(), 1}; break;
    case 2: e.stroke = StrokeEffect{std::nullopt, 8, red(), 1, false}; break;
    case 3: e.innerShadow = InnerShadowEffect{std::nullopt, 90, 50, 10, red(), 1}; break;
    case 4: e.innerGlow = InnerGlowEffect{std::nullopt, 20, red(), 1}; break;
    default: e.stroke = StrokeEffect{std::nullopt, 8, red(), 1, true}; break;
    }
    return e;
}


// One layer with effects: transparent, or (masked) a white band at (50, 50, 200, 40) with a white
// mask, linked (1) or with a placement of its own (2).
ImageLayer layerWith(const LayerEffects &effects, int masked)
{
    // Without a mask the layer starts empty, so red seen later comes from the effects of the new
    // paint.
    QImage image = solidImage(300, 200, 0, 0, 0, 0);
    if (masked)
        QPainter(&image).fillRect(QRect(50, 50, 200, 40), Qt::white);
    ImageLayer layer(ImportedImage(image, QImage(), QStringLiteral("Layer")), QPointF(0, 0));
    if (masked)
        layer.mask = LayerMask(LayerMask::assetFrom(solidGrey(300, 200, 255)), true,
                               masked == 2 ? std::optional(box(0, 0, 300, 200)) : std::nullopt, masked != 2);
    layer.effects = effects;
    return layer;
}

// That layer in a brush canvas, the brush 20 pixels wide; strokes paint the mask when there is one.
struct StrokeFixture : BrushCanvas
{
    QUuid id;

    StrokeFixture(const LayerEffects &effects, int masked)
        : BrushCanvas({layerWith(effects, masked)}, std::nullopt, masked != 0)
    {
        // The fixture passes a single layer, so the last one is the painted one; its id finds the
        // cached preview and the live surface.
        id = session.document->layers.back().id;
        session.brushSettings.size = 20;
    }
};

// Red, or clearly tinted red over the checkerboard.
bool isRed(const Pixel &p)
{
    // Both other channels must trail red by 40: white fails because 255 is below 295, while a pink
    // of 255, 180, 180 passes.
    return p[0] >= p[1] + 40 && p[0] >= p[2] + 40;
}

} // namespace

class tst_CanvasEffects : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Holds the screen at 100 % against the exporter's output, so a preview scaled up from fewer
    // pixels would show as a difference.
    void fullResolutionAtOneToOne()
    {
        CanvasEffectsFixture f;
        f.session.zoom(1, std::nullopt);
        f.view.synchronizeDisplay();
        f.grab(); // asks for the preview
        // The reduced preview lands, then the full-size effects.
        QTRY_VERIFY_WITH_TIMEOUT(f.session.effectsPreviewCache.rendered(f.id)
                                     && f.session.effectsPreviewCache.rendered(f.id)->image.width() >= 4000,
                                 20000);
        const QImage shown = f.grab();
        const QImage exported = ImageExporter::render(*f.session.projectSnapshot()).image.convertToFormat(
            QImage::Format_RGBA8888_Premultiplied);
        const QSizeF size(4000, 3000);
        // Where document (0, 0) falls in the view, which may be outside it. One document pixel is
        // one view pixel here, so adding this offset is enough to find the region on screen.
        const QPoint origin = f.session.viewport.viewPoint(QPointF(0, 0), size).toPoint();
        // The bottom edge of the rectangle with its shadow below.
        const QRect region(1480, 1600, 1040, 200);
        const QImage onScreen = shown.copy(region.translated(origin));
        const QImage written = exported.copy(region);
        QVERIFY2(largestDifference(onScreen, written) <= 1, qPrintable(firstDifference(onScreen, written)));
        // Region pixel (520, 120) is document (2000, 1720), 20 below the rectangle's edge and so
        // in the shadow. Without this check two images that both lacked the shadow would pass.
        QCOMPARE(pixelAt(onScreen, 520, 120), (Pixel{255, 0, 0, 255}));
    }

    void fittedAsksNoFullRender()
    {
        CanvasEffectsFixture f;
        f.session.fit();
        f.view.synchronizeDisplay();
        f.grab();
        QTRY_VERIFY_WITH_TIMEOUT(f.session.effectsPreviewCache.rendered(f.id), 20000);
        // The wait and a second paint, now with the preview in place, give the canvas its chance
        // to ask for the full render that must not come.
        QTest::qWait(200);
        f.grab();
        const EffectsPreviewCache::Entry *entry = f.session.effectsPreviewCache.entryOf(f.id);
        QVERIFY(entry && !entry->fullAsked && !entry->full);
        QVERIFY(f.session.effectsPreviewCache.rendered(f.id)->image.width() < 1536);
    }

    void strokeRepaintsWhatEffectsReach_data()
    {
        QTest::addColumn<LayerEffects>("effects");
        QTest::addColumn<int>("reach"); // document pixels a 20 x 20 dab changes around it
        // The reach is the offset plus the spread of the blur: 30 and 13 make 43 here, 50 and 13
        // make 63 for the inner shadow. The strokes reach just their width.
        QTest::newRow("drop shadow 30/10") << effectsOf(0) << 43;
        QTest::newRow("outer glow 15") << effectsOf(1) << 20;
        QTest::newRow("outside stroke 8") << effectsOf(2) << 8;
        QTest::newRow("inner shadow 50/10") << effectsOf(3) << 63;
        QTest::newRow("inner glow 20") << effectsOf(4) << 25;
        QTest::newRow("inside stroke 8") << effectsOf(5) << 8;
    }
    void strokeRepaintsWhatEffectsReach()
    {
        QFETCH(LayerEffects, effects);
        QFETCH(int, reach);
        CanvasEffectsFixture f;
        f.session.zoom(1, std::nullopt);
        ImageLayer layer = *f.session.activeLayer();
        // Set on a copy of the layer, so a row is tried without editing the session.
        layer.effects = effects;
        const QRectF dab(2000, 1300, 20, 20);
        const std::optional<QRect> repainted = f.view.strokeRepaintRect(dab, layer);
        QVERIFY(repainted);
        const QSizeF size(4000, 3000);
        // With a reach of 43 the dab grows to (1957, 1257, 106, 106) in document pixels.
        const QRectF changed = dab.adjusted(-reach, -reach, reach, reach);
        const QRectF view(f.session.viewport.viewPoint(changed.topLeft(), size),
                          f.session.viewport.viewPoint(changed.bottomRight(), size));
        // toAlignedRect rounds outward, so partly covered pixels count as well. A repaint area
        // larger than needed passes; one that misses a changed pixel fails.
        QVERIFY2(repainted->contains(view.toAlignedRect()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                          .arg(repainted->x())
                                                                          .arg(repainted->y())
                                                                          .arg(repainted->width())
                                                                          .arg(repainted->height())));
    }

    void strokeShowsItsEffectsBeforeTheRelease_data()
    {
        QTest::addColumn<LayerEffects>("effects");
        QTest::addColumn<int>("masked"); // the stroke paints the layer's mask: 1 linked, 2 placed
        QTest::addColumn<QPointF>("probe");
        QTest::addColumn<bool>("redBefore");
        LayerEffects shadow;
        shadow.shadow = ShadowEffect{std::nullopt, 90, 30, 0, red(), 1};
        LayerEffects glow;
        glow.outerGlow = OuterGlowEffect{std::nullopt, 10, red(), 1};
        LayerEffects near;
        // The probe at (150, 95) lies below the band, which ends at 90, and takes its red from row
        // 75, 20 higher, which the stroke on the mask hides.
        near.shadow = ShadowEffect{std::nullopt, 90, 20, 0, red(), 1};
        // Black paint over (100..200, 90..110): its shadow lies 30 lower, its glow round it.
        QTest::newRow("drop shadow of the new paint") << shadow << 0 << QPointF(150, 130) << false;
        QTest::newRow("outer glow of the new paint") << glow << 0 << QPointF(150, 113) << false;
        // Black on the mask hides rows 60..80 of the band: their shadow (80..100) goes.
        QTest::newRow("shadow of a band hidden by its mask") << near << 1 << QPointF(150, 95) << true;
        QTest::newRow("shadow of a band hidden by its placed mask") << near << 2 << QPointF(150, 95) << true;
    }
    void strokeShowsItsEffectsBeforeTheRelease()
    {
        QFETCH(LayerEffects, effects);
        QFETCH(int, masked);
        QFETCH(QPointF, probe);
        QFETCH(bool, redBefore);
        StrokeFixture f(effects, masked);
        // The 20-pixel brush covers rows 60 to 80 inside the band when it paints a mask, and rows
        // 90 to 110 otherwise.
        const double y = masked ? 70 : 100;
        // The cache's effects from before the stroke.
        if (redBefore)
            QTRY_VERIFY_WITH_TIMEOUT(isRed(f.shown(probe)), 10000);
        else
            QVERIFY2(!isRed(f.shown(probe)), qPrintable(pixelText(f.shown(probe))));

        f.mouse(QEvent::MouseButtonPress, QPointF(100, y), Qt::LeftButton, Qt::LeftButton);
        // A move has no button of its own; the held left button in the last argument is what makes
        // it a drag.
        f.mouse(QEvent::MouseMove, QPointF(150, y), Qt::NoButton, Qt::LeftButton);
        f.mouse(QEvent::MouseMove, QPointF(200, y), Qt::NoButton, Qt::LeftButton);
        QVERIFY(f.session.brushStroke);
        const Pixel during = f.shown(probe);
        // The stroke flips the probe in each row: new paint brings red, a hidden part of the band
        // takes it away.
        QVERIFY2(isRed(during) != redBefore, qPrintable(pixelText(during)));
        // The shadow of what the mask still shows stays.
        if (masked)
            QVERIFY(isRed(f.shown(QPointF(60, 95))));
        QVERIFY(f.view.liveEffectsSurface());
        QCOMPARE(f.view.liveEffectsSurface()->layer, f.id);

        // Released, the last surface raster is the layer's preview until its own render lands.
        f.mouse(QEvent::MouseButtonRelease, QPointF(200, y), Qt::LeftButton, Qt::NoButton);
        QVERIFY(!f.session.brushStroke);
        QVERIFY(!f.view.liveEffectsSurface());
        QVERIFY(f.session.effectsPreviewCache.rendered(f.id));
        QCOMPARE(isRed(f.shown(probe)), !redBefore);
    }

    void cancelledStrokeKeepsTheEffectsItHad()
    {
        LayerEffects shadow;
        shadow.shadow = ShadowEffect{std::nullopt, 90, 30, 0, red(), 1};
        StrokeFixture f(shadow, 0);
        f.mouse(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton);
        f.mouse(QEvent::MouseMove, QPointF(200, 100), Qt::NoButton, Qt::LeftButton);
        // The shadow has to be up before the cancel, or its absence afterwards would prove
        // nothing.
        QVERIFY(isRed(f.shown(QPointF(150, 130))));
        f.session.cancelBrush();
        f.view.synchronizeDisplay();
        QVERIFY(!f.view.liveEffectsSurface());
        // Neither the paint nor its shadow, not even for a frame.
        const Pixel after = f.shown(QPointF(150, 130));
        QVERIFY2(!isRed(after), qPrintable(pixelText(after)));
        QVERIFY(f.shown(QPointF(150, 100))[0] > 40); // the checkerboard, not the black paint
    }

    // Paint on a layer without effects must show as plain opaque black during the stroke, with no
    // live surface made for it.
    void layerWithoutEffectsGetsNoSurface()
    {
        StrokeFixture f(LayerEffects(), 0);
        f.mouse(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton);
        f.mouse(QEvent::MouseMove, QPointF(150, 100), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(f.shown(QPointF(150, 100)), (Pixel{0, 0, 0, 255}));
        QVERIFY(!f.view.liveEffectsSurface());
        // Ends the stroke before the fixture is destroyed.
        f.mouse(QEvent::MouseButtonRelease, QPointF(150, 100), Qt::LeftButton, Qt::NoButton);
    }
};

// Supplies main with the application object that widgets need. The moc include has to follow
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(tst_CanvasEffects)
#include "tst_CanvasEffects.moc"
