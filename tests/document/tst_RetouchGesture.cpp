/*
 * Drives the clone, blur, smudge, liquify and spot healing strokes of an EditorSession and judges
 * them by the pixels, undo titles and error texts they leave. A typical test puts one picture into
 * a session with open, sets brush and mode, sends the stroke through drag or by hand, and reads
 * the result back with layerPixels and bytes. The session holds the state between these calls, so
 * a clone source has to be set before the press. Expected pixels can be worked out because
 * positionImage yields x in the first byte and y in the second at the points read here.
 */
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/RasterSnapshot.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"
#include "tools/BrushStroke.h"

#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace TestSupport;

namespace {

// Assigns the session's fields directly, so no undo step exists when a test starts. The document
// gets a copy of the layer; the copy keeps its ID, which is what lets activeLayerID and
// selectedLayerIDs find it.
void open(EditorSession &session, const QImage &image, NavigationTool tool)
{
    CanvasDocument document(image.width(), image.height());
    ImageLayer layer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Layer 1")), QPointF(0, 0));
    layer.name = QStringLiteral("Layer 1");
    document.layers.push_back(layer);
    session.document = document;
    session.activeLayerID = layer.id;
    session.selectedLayerIDs = {layer.id};
    session.tool = tool;
}

// Takes the last layer and dereferences the document and the image without a check: use it only
// while a document is open and its top layer holds pixels.
QImage layerPixels(const EditorSession &session)
{
    return session.document->layers.back().image->image();
}

QStringList undoTitles(const EditorSession &session)
{
    QStringList titles;
    for (const DocumentHistory::Entry &entry : session.history.undoEntries())
        titles << entry.title;
    return titles;
}

// Moves in eight equal steps and ends exactly on the target, since i / 8.0 reaches 1 at i = 8;
// from (10, 10) to (20, 20) the first step is (11.25, 11.25). Dividing by a plain 8 would give 0
// until the last step. A failing QVERIFY leaves only this helper, so the calling test still runs
// on.
void drag(EditorSession &session, QPointF from, QPointF to)
{
    session.beginBrush(from);
    for (int i = 1; i <= 8; ++i)
        session.continueBrush(from + (to - from) * (i / 8.0));
    QVERIFY(session.finishBrushImmediately());
}

// Steps four bytes per pixel, so it fits the RGBA layers but not the one-byte masks. The pointer
// belongs to the image: with a temporary such as layerPixels(session) the byte has to be read in
// the same expression, before the temporary is destroyed.
const uchar *bytes(const QImage &image, int x, int y)
{
    return image.constScanLine(y) + 4 * x;
}

} // namespace

class tst_RetouchGesture : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cloneOffsetAndSource()
    {
        EditorSession session;
        open(session, positionImage(200, 120), NavigationTool::cloneStamp);
        QSignalSpy changed(&session, &EditorSession::changed);
        session.setCloneSource(QPointF(std::numeric_limits<double>::quiet_NaN(), 0));
        QCOMPARE(changed.count(), 0);
        QVERIFY(!session.cloneSamplePoint(QPointF(5, 5)));

        // Without a source the press explains itself and makes no step.
        session.beginBrush(QPointF(10, 10));
        QCOMPARE(session.brushError, QStringLiteral("Alt-click where Clone Stamp should copy from first."));
        QVERIFY(!session.brushStroke);

        session.setCloneSource(QPointF(100.4, 50.6));
        // Source minus press is (90.4, 40.6), rounded to whole pixels as (90, 41), so copied
        // pixels can match their source byte for byte.
        QCOMPARE(session.cloneStrokeOffset(QPointF(10, 10)), QPointF(90, 41));
        session.cloneSettings.aligned = false;
        session.brushSettings.size = 6;
        drag(session, QPointF(10, 10), QPointF(20, 20));
        QCOMPARE(undoTitles(session), QStringList{QStringLiteral("Clone Stamp")});
        // (110, 61) lands on (20, 20), byte for byte.
        const QImage painted = layerPixels(session);
        QCOMPARE(int(bytes(painted, 20, 20)[0]), 110);
        QCOMPARE(int(bytes(painted, 20, 20)[1]), 61);
        QCOMPARE(int(bytes(painted, 60, 100)[0]), 60); // beyond the brush
        // Aligned off: the ring shows the source again; on: pointer + offset.
        QCOMPARE(session.cloneSamplePoint(QPointF(30, 30)), QPointF(100.4, 50.6));
        session.cloneSettings.aligned = true;
        // The offset from the stroke that began at (10, 10) is kept even though aligned was off
        // then: (30, 30) + (90, 41) = (120, 71).
        QCOMPARE(session.cloneSamplePoint(QPointF(30, 30)), QPointF(120, 71));

        session.undo();
        QCOMPARE(firstDifference(layerPixels(session), positionImage(200, 120)), QString());
    }

    void tabFlipsAllLayersAndMaskPressesDoNothing()
    {
        EditorSession session;
        open(session, positionImage(60, 60), NavigationTool::cloneStamp);
        session.cycleToolMode();
        QVERIFY(session.cloneSettings.allLayers);
        session.cycleToolMode();
        QVERIFY(!session.cloneSettings.allLayers);

        session.document->layers.edit(0).mask = LayerMask(ImportedImage(solidGrey(60, 60, 255), QImage(), "Mask"),
                                                          true, std::nullopt, true);
        session.isMaskSelected = true;
        // With a source set, the missing-source message cannot be what stops the clone press
        // below, so the silent refusal comes from the mask selection.
        session.setCloneSource(QPointF(30, 30));
        for (NavigationTool tool : {NavigationTool::cloneStamp, NavigationTool::spotHealing}) {
            session.tool = tool;
            session.beginBrush(QPointF(10, 10));
            QVERIFY(!session.brushStroke);
            QVERIFY(!session.brushError);
        }
        session.tool = NavigationTool::smear;
        session.blurMode = BlurToolMode::Smudge;
        session.beginBrush(QPointF(10, 10));
        QVERIFY(!session.warpStroke);
        QCOMPARE(session.brushError, QStringLiteral("Smudge and Liquify work on a layer's pixels, not its mask."));
    }

    // The margin is in the layer's own pixels. At 4x, a radius of 8 is 8 / 4 = 2 there, and the
    // margin is three times that, 6. The other rows sit at the limits: 100 gives 150 where three
    // times would be 300, and 0.1 gives 2 where it would be 0.3.
    void blurSampleRadius_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("layerScale");
        QTest::addColumn<double>("margin");
        QTest::addRow("over the top") << 100.0 << 1.0 << 150.0;
        QTest::addRow("below the least") << 0.1 << 1.0 << 2.0;
        QTest::addRow("layer scaled 4x") << 8.0 << 4.0 << 6.0;
    }

    void blurSampleRadius()
    {
        QFETCH(double, radius);
        QFETCH(double, layerScale);
        QFETCH(double, margin);
        EditorSession session;
        open(session, solidImage(1000, 1000, 255, 255, 255, 255), NavigationTool::smear);
        ImageLayer &layer = session.document->layers.edit(0);
        layer.image = ImportedImage(solidImage(250, 250, 0, 0, 0, 255), QImage(), "Small");
        layer.transform.width = 250 * layerScale;
        layer.transform.height = 250 * layerScale;
        session.brushSettings.blurRadius = radius;
        const std::unique_ptr<BrushStroke> stroke = session.makeRasterEdit(layer, session.brushSettings, false);
        const std::optional<BrushStroke::Clone> clone = session.blurSample(*stroke);
        QVERIFY(clone);
        // The margin is added on both sides: with 6, the rectangle starts at (-6, -6) and is 250 +
        // 12 = 262 wide and high.
        QCOMPARE(clone->rect, QRectF(-margin, -margin, 250 + 2 * margin, 250 + 2 * margin));
        // A 1,000² document gets 16 megapixels: the sample is not reduced.
        QCOMPARE(clone->image.size(), QSize(int(250 + 2 * margin), int(250 + 2 * margin)));
    }

    void blurStrokeSoftensAnEdge()
    {
        EditorSession session;
        QImage image = solidImage(100, 60, 255, 255, 255, 255);
        // Clears three of the four bytes, so columns 0 to 49 turn black and stay opaque.
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 50; ++x)
                std::memset(image.scanLine(y) + 4 * x, 0, 3);
        open(session, image, NavigationTool::smear);
        session.blurMode = BlurToolMode::Blur;
        session.brushSettings.size = 20;
        drag(session, QPointF(50, 10), QPointF(50, 50));
        QCOMPARE(undoTitles(session), QStringList{QStringLiteral("Blur")});
        // Pixel 49 is the last black one, beside the white at 50 on which the stroke runs. A value
        // between 40 and 215 shows that white has bled in without replacing the black; x = 10 is
        // out of the brush's reach and stays 0.
        const int edge = bytes(layerPixels(session), 49, 30)[0];
        QVERIFY2(edge > 40 && edge < 215, qPrintable(QString::number(edge)));
        QCOMPARE(int(bytes(layerPixels(session), 10, 30)[0]), 0);
    }

    void blurOnAMaskSoftensTheMask()
    {
        // A mask's grey sample reaches the clone as grey colour: no exception, the edge softens.
        EditorSession session;
        open(session, solidImage(100, 60, 255, 255, 255, 255), NavigationTool::smear);
        QImage mask = solidGrey(100, 60, 255);
        // One byte per pixel here, so 50 bytes clear columns 0 to 49.
        for (int y = 0; y < 60; ++y)
            std::memset(mask.scanLine(y), 0, 50);
        session.document->layers.edit(0).mask = LayerMask(ImportedImage(mask, QImage(), "Mask"), true, std::nullopt, true);
        session.isMaskSelected = true;
        session.blurMode = BlurToolMode::Blur;
        session.brushSettings.size = 20;
        drag(session, QPointF(50, 10), QPointF(50, 50));
        QVERIFY(!session.brushError);
        QCOMPARE(undoTitles(session), QStringList{QStringLiteral("Paint Mask")});
        const QImage painted = session.document->layers.back().mask->image.image();
        const int edge = painted.constScanLine(30)[49];
        QVERIFY2(edge > 40 && edge < 215, qPrintable(QString::number(edge)));
        QCOMPARE(int(painted.constScanLine(30)[10]), 0);
    }

    void allLayersClonesOntoAnEmptyLayer()
    {
        EditorSession session;
        open(session, positionImage(120, 80), NavigationTool::cloneStamp);
        // The new top layer is fully transparent, so opaque pixels in it after the stroke can only
        // come from the layer below.
        ImageLayer empty(ImportedImage(solidImage(120, 80, 0, 0, 0, 0), QImage(), "Empty"), QPointF(0, 0));
        session.document->layers.push_back(empty);
        session.activeLayerID = empty.id;
        session.selectedLayerIDs = {empty.id};
        session.cloneSettings.allLayers = true;
        session.setCloneSource(QPointF(60, 30));
        session.brushSettings.size = 6;
        // The offset is (60, 30) - (20, 20) = (40, 10), so (22, 20) receives (62, 30) with full
        // alpha.
        drag(session, QPointF(20, 20), QPointF(24, 20));
        QCOMPARE(undoTitles(session), QStringList{QStringLiteral("Clone Stamp")});
        const QImage painted = session.document->layers.back().image->image();
        QCOMPARE(int(bytes(painted, 22, 20)[0]), 62);
        QCOMPARE(int(bytes(painted, 22, 20)[1]), 30);
        QCOMPARE(int(bytes(painted, 22, 20)[3]), 255);
    }

    void warpStrokes_data()
    {
        QTest::addColumn<BlurToolMode>("mode");
        QTest::addColumn<QString>("title");
        QTest::addRow("liquify") << BlurToolMode::Liquify << QStringLiteral("Liquify");
        QTest::addRow("smudge") << BlurToolMode::Smudge << QStringLiteral("Smudge");
    }

    void warpStrokes()
    {
        QFETCH(BlurToolMode, mode);
        QFETCH(QString, title);
        EditorSession session;
        QImage image = solidImage(100, 60, 255, 255, 255, 255);
        // The edge lies between columns 39 and 40, so a drag from 35 to 55 pulls black across it.
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 40; ++x)
                std::memset(image.scanLine(y) + 4 * x, 0, 3);
        open(session, image, NavigationTool::smear);
        session.blurMode = mode;
        session.brushSettings.size = 20;
        // A click commits nothing.
        session.beginBrush(QPointF(35, 30));
        QVERIFY(session.warpStroke);
        QVERIFY(session.finishBrushImmediately());
        QVERIFY(!session.warpStroke);
        QVERIFY(undoTitles(session).isEmpty());

        drag(session, QPointF(35, 30), QPointF(55, 30));
        QCOMPARE(undoTitles(session), QStringList{title});
        // Column 45 was white before the drag; row 2 lies 28 rows above the stroke, beyond the
        // brush, and has to stay white.
        QVERIFY(bytes(layerPixels(session), 45, 30)[0] < 128); // dark pulled right
        QCOMPARE(int(bytes(layerPixels(session), 45, 2)[0]), 255);

        // A layer moved before the release commits nothing.
        session.beginBrush(QPointF(35, 30));
        session.continueBrush(QPointF(55, 30));
        // The release still returns true, but the shifted layer no longer matches the one the
        // stroke began on, so the count stays at the one step from the drag above.
        session.document->layers.edit(0).transform.x = 3;
        QVERIFY(session.finishBrushImmediately());
        QCOMPARE(undoTitles(session).size(), 1);
    }

    void spotHealingRemovesADot()
    {
        EditorSession session;
        QImage image = solidImage(200, 120, 0, 0, 255, 255);
        {
            QPainter painter(&image);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawEllipse(QPointF(100, 60), 4.5, 4.5);
        }
        open(session, image, NavigationTool::spotHealing);
        session.brushSettings.size = 30;
        drag(session, QPointF(99, 60), QPointF(101, 60));
        QCOMPARE(undoTitles(session), QStringList{QStringLiteral("Spot Healing")});
        QVERIFY(!session.isProjectBusy); // a small heal lands at once
        const QImage blue = solidImage(200, 120, 0, 0, 255, 255);
        QVERIFY2(largestDifference(layerPixels(session), blue) <= 2,
                 qPrintable(firstDifference(layerPixels(session), blue)));
    }

    void largeHealRunsInTheBackground_data()
    {
        QTest::addColumn<bool>("moveLayer");
        QTest::addRow("lands") << false;
        QTest::addRow("layer moved meanwhile") << true;
    }

    void largeHealRunsInTheBackground()
    {
        // A stroke across the picture makes a working box over a megapixel.
        QFETCH(bool, moveLayer);
        EditorSession session;
        const QImage blue = solidImage(1200, 1100, 0, 0, 255, 255);
        QImage image = blue;
        {
            QPainter painter(&image);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            // Eleven dots lie on the line of the drag, from (40, 40) to (40 + 100 * 10, 40 + 95 *
            // 10) = (1040, 990), so one stroke covers them all.
            for (int i = 0; i <= 10; ++i)
                painter.drawEllipse(QPointF(40 + 100 * i, 40 + 95 * i), 4.5, 4.5);
        }
        open(session, image, NavigationTool::spotHealing);
        session.brushSettings.size = 30;
        // The path spans 1000 x 950 pixels and the brush adds 30 each way: 1030 x 980 = 1,009,400.
        // A shorter drag or a smaller brush could fall under the size that goes to the background,
        // and the busy check below would fail.
        drag(session, QPointF(40, 40), QPointF(1040, 990));
        // Released at once: busy, the trace still drawn, nothing committed yet.
        QVERIFY(session.isProjectBusy);
        QVERIFY(!session.brushStroke);
        QVERIFY(session.liveStroke());
        QVERIFY(undoTitles(session).isEmpty());
        session.cancelBrush(); // Escape after the release leaves the heal running
        QVERIFY(session.liveStroke());
        if (moveLayer)
            session.document->layers.edit(0).transform.x = 3;

        // Runs the event loop while waiting, which lets the background result be delivered; the
        // limit is 300,000 ms, five minutes.
        QTRY_VERIFY_WITH_TIMEOUT(!session.isProjectBusy, 300000);
        QVERIFY(!session.liveStroke());
        QVERIFY(!session.brushError);
        // A heal whose layer moved is dropped without an error or an undo step, and the dots
        // remain.
        if (moveLayer) {
            QVERIFY(undoTitles(session).isEmpty());
            QCOMPARE(firstDifference(layerPixels(session), image), QString());
            return;
        }
        QCOMPARE(undoTitles(session), QStringList{QStringLiteral("Spot Healing")});
        QVERIFY2(largestDifference(layerPixels(session), blue) <= 2,
                 qPrintable(firstDifference(layerPixels(session), blue)));
    }

    void cloneFromATiledLayerKeepsItTiled()
    {
        // "This Layer" on a snapshot-backed layer draws only what the brush needs, and copies the
        // same pixels as from a flat layer.
        const QImage image = positionImage(200, 120);
        QImage results[2];
        for (const bool tiled : {false, true}) {
            EditorSession session;
            open(session, image, NavigationTool::cloneStamp);
            std::shared_ptr<const RasterSnapshot> snapshot;
            if (tiled) {
                snapshot = std::make_shared<const RasterSnapshot>(200, 120, image, QRectF(0, 0, 200, 120),
                                                                  std::vector<BrushPatch>{}, false, std::nullopt, 0);
                session.document->layers.edit(0).image = ImportedImage(snapshot, QImage(), QStringLiteral("Layer 1"));
            }
            // 100.5 - 10 = 90.5 rounds up to 91.
            session.setCloneSource(QPointF(100.5, 50));
            session.brushSettings.size = 10;
            session.beginBrush(QPointF(10, 10));
            QVERIFY(session.brushStroke);
            // One long jump: (25, 20), checked below, is its midpoint, so the stroke has to fill
            // the gap between the two points.
            session.continueBrush(QPointF(40, 30));
            if (snapshot)
                QVERIFY(!snapshot->hasMaterializedPixels());
            QVERIFY(session.finishBrushImmediately());
            if (snapshot)
                QVERIFY(!snapshot->hasMaterializedPixels());
            QCOMPARE(undoTitles(session), QStringList{QStringLiteral("Clone Stamp")});
            results[tiled] = layerPixels(session);
        }
        QCOMPARE(firstDifference(results[1], results[0]), QString());
        // The offset (91, 40): (25, 20) copies (116, 60).
        QCOMPARE(int(bytes(results[1], 25, 20)[0]), 116);
        QCOMPARE(int(bytes(results[1], 25, 20)[1]), 60);
    }
};

QTEST_MAIN(tst_RetouchGesture)
#include "tst_RetouchGesture.moc"
