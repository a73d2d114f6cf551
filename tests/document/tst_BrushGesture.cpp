/*
 * Tests a brush gesture on an EditorSession from press to undo step. beginBrush opens a stroke or
 * refuses it with brushError, continueBrush extends it, and finishBrushImmediately commits it as
 * one step. The helpers build a session whose top layer is plain white, so a test can read a few
 * pixels, the raster identity and the undo titles to see what happened. Later tests bypass the
 * pointer: they take a BrushStroke from makeRasterEdit and pass it to commitPaintSnapshot, which
 * is checked at once, or to commitRasterEdit, which finishes through the event loop.
 */
#include "raster/DocumentLimits.h"
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"
#include "document/ProjectError.h"
#include "raster/RasterSnapshot.h"
#include "support/AddressLimit.h"
#include "support/TestSupport.h"
#include "document/DocumentSelection.h"
#include "raster/BrushRaster.h"
#include "tools/BrushStroke.h"

#include <QSignalSpy>
#include <QtTest>

#include <limits>

using namespace TestSupport;

// Lets a BrushSettings travel in a QVariant, which addColumn and QFETCH need for the out-of-range
// rows.
Q_DECLARE_METATYPE(BrushSettings)

namespace {

// Takes the thumbnail from the same image, so the two cannot disagree.
ImportedImage raster(const QImage &image, const QString &name = QStringLiteral("Layer 1"))
{
    return ImportedImage(image, PixelAdjust::thumbnail(image), name);
}

// A raster of the given size that holds no pixels of its own: a snapshot over a 1 x 1 base.
ImportedImage hollowRaster(int width, int height)
{
    // The snapshot reports width x height while its memory holds a single transparent pixel. That
    // lets the tests reach hundreds of millions of pixels in the budget without allocating them.
    const auto snapshot = std::make_shared<const RasterSnapshot>(width, height, solidImage(1, 1, 0, 0, 0, 0),
                                                                 QRectF(0, 0, 1, 1), std::vector<BrushPatch>{},
                                                                 false, std::nullopt, 0.0);
    return ImportedImage(snapshot, solidImage(1, 1, 0, 0, 0, 0), QStringLiteral("Hollow"));
}

// A session with a width x height document holding one opaque white layer "Layer 1", active and
// selected, with the brush tool.
void open(EditorSession &session, int width = 300, int height = 200)
{
    CanvasDocument document(width, height);
    ImageLayer layer(raster(solidImage(width, height, 255, 255, 255, 255)), QPointF(0, 0));
    layer.name = QStringLiteral("Layer 1");
    document.layers.push_back(layer);
    // The document is copied into the session. The copied layer keeps its id, so the local layer
    // can still supply the active and selected ids below.
    session.document = document;
    session.activeLayerID = layer.id;
    session.selectedLayerIDs = {layer.id};
    // Assigned directly because selectTool would also swap the tip settings between tool families.
    session.tool = NavigationTool::brush;
}

const ImageLayer &onlyLayer(const EditorSession &session)
{
    // Returns the top layer, even when there are more. Tests that add a second layer insert it at
    // the front, so this stays the painted one. It refers into the live document, so call it again
    // after an edit instead of keeping the reference.
    return session.document->layers.back();
}

// The painted layer (the top one), for writing before a gesture.
ImageLayer &editLayer(EditorSession &session)
{
    // The list must hold a layer, since size() - 1 is no valid index for an empty one.
    return session.document->layers.edit(session.document->layers.size() - 1);
}

// Lists the titles in the order the history gives its entries, so one comparison checks both the
// number of steps and their names.
QStringList undoTitles(const EditorSession &session)
{
    QStringList titles;
    for (const DocumentHistory::Entry &entry : session.history.undoEntries())
        titles << entry.title;
    return titles;
}

// Also serves strokes that are refused: finishBrushImmediately returns true when no stroke is
// open. QVERIFY returns from this helper alone, so after a failure here the calling test still
// runs on.
void drag(EditorSession &session, QPointF from, QPointF to)
{
    session.beginBrush(from);
    session.continueBrush(to);
    QVERIFY(session.finishBrushImmediately());
}

// Takes the text from ProjectError itself, so the tests follow the message if its wording changes.
QString overLimits()
{
    return QString::fromUtf8(ProjectError(ProjectError::overLimits).what());
}

} // namespace

// Qt Test finds the slots by name through the meta-object. A slot ending in _data fills the table
// for the slot with the same name before it, and that slot then runs once per row.
class tst_BrushGesture : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newSessionDefaults();
    void sizeAndHardnessKeys();
    void opacityDigits_data();
    void opacityDigits();
    void smoothingHoldsThePointOnTheString();
    void aStrokeIsOneUndoStep();
    void eraseAndMaskStrokes_data();
    void eraseAndMaskStrokes();
    void refusalsExplainAndPaintNothing_data();
    void refusalsExplainAndPaintNothing();
    void budgetLeavesOutTheOtherLayers();
    void overTheBudgetLeavesNoStep();
    void cancelDropsTheStrokeAndResumesFileRequests();
    void busyProjectKeepsTheStrokeOpen();
    void strokesOnAHugeLayerStayUndoable();
    void badPointsAndNoDocumentDoNothing();
    void settingsOutOfRangeAreRefused_data();
    void settingsOutOfRangeAreRefused();
    void selectionOffTheCanvasPaintsNothing();
    void invalidPlacementIsReported();
    void linkedMaskGrowsWithTheLayer();
    void tipFamiliesKeepTheirOwnTip();
    void tabCyclesTheToolMode();
    void moveToolDigitsSetLayerOpacity();
    void backgroundCommit_data();
    void backgroundCommit();
    void backgroundCommitAllocationFailure();
};

void tst_BrushGesture::newSessionDefaults()
{
    EditorSession session;
    QCOMPARE(session.brushSettings, BrushSettings{});
    // Literal numbers are needed beside the comparison above, which would follow any change to the
    // defaults. Other tests rely on them: a hard, opaque, black tip 40 pixels wide is what lets
    // pixel checks expect exact colours.
    QCOMPARE(session.brushSettings.size, 40.0);
    QCOMPARE(session.brushSettings.hardness, 1.0);
    QCOMPARE(session.brushSettings.opacity, 1.0);
    QCOMPARE(session.brushSettings.smoothing, 0.0);
    QCOMPARE(session.brushSettings.blurRadius, 5.0);
    QCOMPARE(session.brushMode, BrushToolMode::Paint);
    QCOMPARE(session.foregroundColor(), (PaletteColor{0, 0, 0}));
    QCOMPARE(session.paletteColor(true), (PaletteColor{1, 1, 1}));
    QCOMPARE(session.previewRevision, 0);
}

void tst_BrushGesture::sizeAndHardnessKeys()
{
    EditorSession session;
    QList<double> sizes;
    for (int i = 0; i < 4; ++i) {
        session.changeBrushSize(true);
        sizes << session.brushSettings.size;
    }
    // The sizes fit a growth of one fifth, rounded to whole pixels: 40 gives 48, then 57.6 becomes
    // 58, 69.6 becomes 70, and 70 gives 84.
    QCOMPARE(sizes, (QList<double>{48, 58, 70, 84}));
    // The keys stop at 2000 above and 1 below. From 1.5 a step down lands on 1, and another step
    // stays there.
    session.brushSettings.size = 2000;
    session.changeBrushSize(true);
    QCOMPARE(session.brushSettings.size, 2000.0);
    session.brushSettings.size = 1.5;
    session.changeBrushSize(false);
    QCOMPARE(session.brushSettings.size, 1.0);
    session.changeBrushSize(false);
    QCOMPARE(session.brushSettings.size, 1.0);

    // Hardness moves between quarters. From 0.3, harder goes up to 0.5 and softer down to 0.25. A
    // value a hair below a quarter counts as being on it, so 0.2499 goes on to 0.5 and does not
    // stop at 0.25. The ends 0 and 1 hold.
    const struct { double from; bool harder; double to; } steps[] = {
        {0.2499, true, 0.5}, {0.3, true, 0.5}, {0.3, false, 0.25}, {1, true, 1}, {0, false, 0}, {0.5, false, 0.25}};
    for (const auto &step : steps) {
        session.brushSettings.hardness = step.from;
        session.changeBrushHardness(step.harder);
        QCOMPARE(session.brushSettings.hardness, step.to);
    }
}

void tst_BrushGesture::opacityDigits_data()
{
    // The number is a NavigationTool value: 5 is the brush, 7 the clone stamp, 10 the shape tool.
    // The three lists run in parallel: a digit, the time in seconds at which it is typed, and the
    // opacity expected right after it.
    QTest::addColumn<int>("tool");
    QTest::addColumn<QList<int>>("digits");
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<QList<double>>("opacities");
    // The 3 alone gives 30 percent at once. The 5 comes 0.3 s later and joins it to make 35
    // percent.
    QTest::newRow("3 then 5") << 5 << QList<int>{3, 5} << QList<double>{10, 10.3} << QList<double>{0.3, 0.35};
    // A single 0 stands for 100 percent. A second one makes 00, which comes out as 1 percent, so
    // typing cannot make the brush fully transparent.
    QTest::newRow("0 then 0") << 5 << QList<int>{0, 0} << QList<double>{10, 10.3} << QList<double>{1, 0.01};
    QTest::newRow("9 then 9") << 7 << QList<int>{9, 9} << QList<double>{10, 10.3} << QList<double>{0.9, 0.99};
    // The 5 comes a full second after the 3 and starts a new number, 50 percent. The 7 follows 0.2
    // s later and joins the 5 to make 57.
    QTest::newRow("a pause starts over") << 5 << QList<int>{3, 5, 7} << QList<double>{0, 1, 1.2}
                                         << QList<double>{0.3, 0.5, 0.57};
    // Fixes the boundary: a gap of exactly 0.6 s no longer joins the digits.
    QTest::newRow("0.6 s is a pause") << 5 << QList<int>{3, 5} << QList<double>{0, 0.6} << QList<double>{0.3, 0.5};
    QTest::newRow("shape tool ignores digits") << 10 << QList<int>{3, 5} << QList<double>{0, 0.1}
                                               << QList<double>{1, 1};
}

void tst_BrushGesture::opacityDigits()
{
    QFETCH(int, tool);
    QFETCH(QList<int>, digits);
    QFETCH(QList<double>, times);
    QFETCH(QList<double>, opacities);
    EditorSession session;
    session.tool = NavigationTool(tool);
    // One session serves the whole row, because the meaning of a digit depends on the one before
    // it and its time. The time is passed in, so nothing has to wait.
    for (int i = 0; i < digits.size(); ++i) {
        session.typeOpacityDigit(digits[i], times[i]);
        // QCOMPARE allows doubles a small relative error, so rounding in a value such as 0.35 does
        // not matter.
        QCOMPARE(session.brushSettings.opacity, opacities[i]);
    }
}

void tst_BrushGesture::smoothingHoldsThePointOnTheString()
{
    EditorSession session;
    open(session);
    // Smoothing is a length on screen, so the zoom divides it: 20 / 2 = 10.
    session.brushSettings.smoothing = 20;
    session.viewport.zoom = 2; // a string of 10 document pixels
    session.beginBrush(QPointF(100, 100));
    const int revision = session.previewRevision;
    // The pointer is 8 pixels from the anchor, less than the string's 10. The string stays slack,
    // so neither the anchor nor the preview may change.
    session.continueBrush(QPointF(108, 100));
    QCOMPARE(session.previewRevision, revision);
    QCOMPARE(*session.smoothingAnchor, QPointF(100, 100));
    // Now the string is taut and pulls the anchor along behind the pointer: 130 - 10 = 120.
    session.continueBrush(QPointF(130, 100));
    QCOMPARE(*session.smoothingAnchor, QPointF(120, 100));
    QCOMPARE(session.lastBrushPoint->point, QPointF(120, 100));
    QVERIFY(session.finishBrushImmediately());
    // The release catches up with the pointer: the line reaches x = 130.
    COMPARE_PIXEL(onlyLayer(session).image->image(), 145, 100, (Pixel{0, 0, 0, 255}), 0);
    // The tip has a radius of 20, so a line ending at 130 covers up to 150: 145 is black and 155
    // white. Had it ended at the anchor, 120, the paint would stop at 140 and 145 would be white.
    COMPARE_PIXEL(onlyLayer(session).image->image(), 155, 100, (Pixel{255, 255, 255, 255}), 0);
    // A Shift-press line starts at the last smoothed point on the same layer and target.
    QCOMPARE(session.shiftLineStart(), std::optional<QPointF>(QPointF(120, 100)));
    // The last point was laid on the layer's pixels, so with the mask as the target there is
    // nothing to start from.
    session.isMaskSelected = true;
    QCOMPARE(session.shiftLineStart(), std::optional<QPointF>());
}

void tst_BrushGesture::aStrokeIsOneUndoStep()
{
    EditorSession session;
    open(session);
    // Identity names the raster, not its pixels. Undo and redo therefore have to bring back the
    // very same rasters; an equal copy would not pass.
    const ImageIdentity before = onlyLayer(session).image->identity();
    drag(session, QPointF(150, 100), QPointF(200, 100));
    QCOMPARE(undoTitles(session), QStringList{QStringLiteral("Brush Stroke")});
    QVERIFY(!session.brushStroke);
    // 175 lies midway along the stroke. The next check is 50 pixels below it, well outside the
    // tip's radius of 20.
    COMPARE_PIXEL(onlyLayer(session).image->image(), 175, 100, (Pixel{0, 0, 0, 255}), 0);
    COMPARE_PIXEL(onlyLayer(session).image->image(), 175, 150, (Pixel{255, 255, 255, 255}), 0);
    // The stroke stays inside the layer, so the commit must not move or resize it.
    QCOMPARE(onlyLayer(session).transform, (LayerTransform{0, 0, 300, 200}));
    const ImageIdentity painted = onlyLayer(session).image->identity();
    session.undo();
    QVERIFY(onlyLayer(session).image->identity() == before);
    session.redo();
    QVERIFY(onlyLayer(session).image->identity() == painted);
}

void tst_BrushGesture::eraseAndMaskStrokes_data()
{
    QTest::addColumn<bool>("erase");
    QTest::addColumn<bool>("mask");
    QTest::addColumn<bool>("white");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("value"); // first byte at the stroke, alpha for pixels
    QTest::newRow("erase pixels") << true << false << false << "Erase" << 0;
    QTest::newRow("paint mask black") << false << true << false << "Paint Mask" << 0;
    // A mask stroke takes its value from the mask paint colour, whatever the brush mode. Erase
    // with black selected therefore paints 0 and is titled like any other mask stroke.
    QTest::newRow("erase on a mask paints") << true << true << false << "Paint Mask" << 0;
    QTest::newRow("paint mask white") << false << true << true << "Paint Mask" << 255;
}

void tst_BrushGesture::eraseAndMaskStrokes()
{
    QFETCH(bool, erase);
    QFETCH(bool, mask);
    QFETCH(bool, white);
    QFETCH(QString, title);
    QFETCH(int, value);
    EditorSession session;
    // The mask added next is a middle grey, 128, so both black and white strokes show up against
    // it.
    open(session);
    editLayer(session).mask =
        LayerMask(LayerMask::assetFrom(solidGrey(300, 200, 128)), true, std::nullopt, true);
    session.setBrushMode(erase ? BrushToolMode::Erase : BrushToolMode::Paint);
    session.setMaskPaintWhite(white);
    session.isMaskSelected = mask;
    drag(session, QPointF(150, 100), QPointF(200, 100));
    QCOMPARE(undoTitles(session), QStringList{title});
    const ImageLayer &layer = onlyLayer(session);
    if (mask) {
        const QImage grey = layer.mask->image.image();
        // The grey image has one byte per pixel, so the index into the row is x itself.
        QCOMPARE(int(grey.constScanLine(100)[175]), value);
        QCOMPARE(int(grey.constScanLine(150)[175]), 128);
        // The stroke lies within the mask, so the commit has no reason to give it a placement of
        // its own.
        QCOMPARE(layer.mask->placement, std::optional<LayerTransform>());
        COMPARE_PIXEL(layer.image->image(), 175, 100, (Pixel{255, 255, 255, 255}), 0);
    } else {
        // Erasing leaves transparent black: the colour channels go to 0 along with alpha.
        COMPARE_PIXEL(layer.image->image(), 175, 100, (Pixel{0, 0, 0, 0}), 0);
    }
    // The palette follows the mask paint colour while the mask is the target.
    QCOMPARE(session.paletteColor(false), mask && white ? (PaletteColor{1, 1, 1}) : (PaletteColor{0, 0, 0}));
}

void tst_BrushGesture::refusalsExplainAndPaintNothing_data()
{
    // Picks the case in the test's switch that puts the session into the state named by the row.
    QTest::addColumn<int>("setup");
    QTest::addColumn<QString>("message");
    QTest::newRow("two selected") << 0 << "Several layers are selected. Select just one to paint on it.";
    QTest::newRow("hidden") << 1 << "“Layer 1” is hidden, or inside a hidden folder. Show it to paint on it.";
    QTest::newRow("mask off") << 2 << "The layer mask is turned off. Shift-click its thumbnail to turn it on, then paint.";
    QTest::newRow("nothing selected") << 3
                                      << "Nothing is selected, so there’s nowhere to paint. Choose Select › "
                                         "Deselect (Ctrl+D) to paint anywhere.";
    // An empty message means a silent refusal: no stroke opens, and brushError stays empty.
    QTest::newRow("no layer selected") << 4 << QString();
    QTest::newRow("folder pixels") << 5
                                   << "“Layer 1” is a folder, which has no pixels of its own. Paint on a layer "
                                      "inside it, or on the folder’s mask.";
}

void tst_BrushGesture::refusalsExplainAndPaintNothing()
{
    QFETCH(int, setup);
    QFETCH(QString, message);
    EditorSession session;
    open(session);
    switch (setup) {
    case 0: {
        ImageLayer other(raster(solidImage(10, 10, 0, 0, 0, 255)), QPointF(0, 0));
        // Goes below the painted layer, so onlyLayer still finds "Layer 1".
        session.document->layers.insert(session.document->layers.begin(), other);
        session.selectedLayerIDs.insert(other.id);
        break;
    }
    case 1:
        editLayer(session).isVisible = false;
        break;
    case 2:
        // The layer from open() has no mask. A missing mask is refused with the same message as
        // one that is turned off.
        session.isMaskSelected = true;
        break;
    case 3:
        // A selection with an empty path is not the same as no selection. It selects nothing, so
        // there is nowhere to paint, while an unset optional leaves the whole canvas open.
        session.document->selection = DocumentSelection();
        break;
    case 4:
        session.activeLayerID.reset();
        session.selectedLayerIDs.clear();
        break;
    case 5:
        // The layer keeps its image, so it is the flag that decides: a folder is refused even if
        // it has pixels.
        editLayer(session).isGroup = true;
        break;
    }
    const ImageIdentity before = onlyLayer(session).image->identity();
    session.beginBrush(QPointF(150, 100));
    QCOMPARE(session.brushError.value_or(QString()), message);
    QVERIFY(!session.brushStroke);
    // The rest of the gesture still arrives after a refused press. It must do nothing, and
    // finishing must report success because no stroke is waiting.
    session.continueBrush(QPointF(200, 100));
    QVERIFY(session.finishBrushImmediately());
    QVERIFY(session.history.undoEntries().empty());
    QVERIFY(onlyLayer(session).image->identity() == before);
}

void tst_BrushGesture::budgetLeavesOutTheOtherLayers()
{
    EditorSession session;
    open(session);
    ImageLayer other(hollowRaster(20'000, 10'000), QPointF(0, 0));
    // This mask has 30 x 10 = 300 pixels, which count once the stroke goes to a mask.
    other.mask = LayerMask(LayerMask::assetFrom(solidGrey(30, 10, 255)), true, std::nullopt, true);
    session.document->layers.insert(session.document->layers.begin(), other);
    const qint64 budget = DocumentLimits::documentPixelBudget();
    session.beginBrush(QPointF(150, 100));
    QVERIFY(session.brushStroke);
    // The other layer takes 20,000 x 10,000 = 200,000,000 pixels off the budget. The painted
    // layer's own 60,000 are not taken off.
    QCOMPARE(session.brushStroke->pixelBudget, budget - 200'000'000);
    // The first stroke has to be gone before the second press, which must work out a new budget
    // for the mask.
    session.cancelBrush();
    // A mask stroke counts the other layers' masks.
    editLayer(session).mask = LayerMask::solid(true);
    session.isMaskSelected = true;
    session.beginBrush(QPointF(150, 100));
    QVERIFY(session.brushStroke);
    QCOMPARE(session.brushStroke->pixelBudget, budget - 300);
    session.cancelBrush();
}

void tst_BrushGesture::overTheBudgetLeavesNoStep()
{
    EditorSession session;
    open(session);
    // The division leaves a remainder below 30,000 pixels free, while the painted layer has 300 x
    // 200 = 60,000. The press must therefore fail whatever the budget is.
    const qint64 budget = DocumentLimits::documentPixelBudget();
    // Other layers leave room for less than the painted layer itself.
    session.document->layers.insert(session.document->layers.begin(),
                                    ImageLayer(hollowRaster(30'000, int(budget / 30'000)), QPointF(0, 0)));
    session.beginBrush(QPointF(150, 100));
    QCOMPARE(session.brushError, std::optional<QString>(overLimits()));
    QVERIFY(!session.brushStroke);
    QVERIFY(session.history.undoEntries().empty());
}

void tst_BrushGesture::cancelDropsTheStrokeAndResumesFileRequests()
{
    EditorSession session;
    open(session);
    const ImageIdentity before = onlyLayer(session).image->identity();
    session.beginBrush(QPointF(150, 100));
    bool ran = false;
    session.waitForFileRequest([&ran] { ran = true; });
    // Gives the request a chance to run. Without this, the check below would pass even if it were
    // merely queued and not held back by the stroke.
    QCoreApplication::processEvents();
    QVERIFY(!ran);
    const int revision = session.previewRevision;
    session.cancelBrush();
    // The revision has to move on, so that whoever draws the preview learns that the stroke is
    // gone.
    QVERIFY(session.previewRevision > revision);
    // The request may come back through the event loop and not inside cancelBrush, so the test
    // waits for it.
    QTRY_VERIFY(ran);
    QVERIFY(session.history.undoEntries().empty());
    QVERIFY(onlyLayer(session).image->identity() == before);
    QVERIFY(!session.smoothingAnchor);
}

void tst_BrushGesture::busyProjectKeepsTheStrokeOpen()
{
    EditorSession session;
    open(session);
    session.beginBrush(QPointF(150, 100));
    session.isProjectBusy = true;
    // False tells the caller that the stroke is still waiting. Nothing is lost: once the project
    // is free, the same stroke commits as a single step.
    QVERIFY(!session.finishBrushImmediately());
    QVERIFY(session.brushStroke);
    session.isProjectBusy = false;
    QVERIFY(session.finishBrushImmediately());
    QCOMPARE(undoTitles(session).size(), 1);
}

void tst_BrushGesture::strokesOnAHugeLayerStayUndoable()
{
    EditorSession session;
    CanvasDocument document(10'000, 10'000);
    ImageLayer layer(raster(BrushRaster::context(10'000, 10'000, false)), QPointF(0, 0));
    document.layers.push_back(layer);
    session.document = document;
    session.activeLayerID = layer.id;
    session.selectedLayerIDs = {layer.id};
    session.tool = NavigationTool::brush;
    // The strokes start 300 pixels apart and cover about 90 each, from 980 to 1070 for the first,
    // so they do not overlap and each changes an area of its own.
    for (int i = 0; i < 10; ++i)
        drag(session, QPointF(1000 + 300 * i, 5000), QPointF(1050 + 300 * i, 5000));
    QCOMPARE(int(session.history.undoEntries().size()), 10);
    // The layer has 100 million pixels, so a single full copy would pass the 32 MiB limit even at
    // one byte per pixel. Ten steps fit only if the history counts the changed parts and not whole
    // rasters.
    QVERIFY(session.history.retainedBytes(session.document) < 32 << 20);
}

void tst_BrushGesture::badPointsAndNoDocumentDoNothing()
{
    EditorSession empty;
    empty.tool = NavigationTool::brush;
    // Without a document the press is ignored in silence, unlike the refusals above that explain
    // themselves.
    empty.beginBrush(QPointF(10, 10));
    QVERIFY(!empty.brushStroke);
    QVERIFY(!empty.brushError);
    QVERIFY(empty.finishBrushImmediately());

    EditorSession session;
    open(session);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One bad coordinate is enough to ignore the press, whether it is x or y, not a number or
    // infinite.
    session.beginBrush(QPointF(nan, 100));
    session.beginBrush(QPointF(150, inf));
    QVERIFY(!session.brushStroke);
    session.beginBrush(QPointF(150, 100));
    const int revision = session.previewRevision;
    // A bad point in the middle of a stroke is dropped: the preview and the last pointer stay as
    // they were, and the stroke can still be committed.
    session.continueBrush(QPointF(nan, nan));
    QCOMPARE(session.previewRevision, revision);
    QCOMPARE(*session.lastPointer, QPointF(150, 100));
    QVERIFY(session.finishBrushImmediately());
    QCOMPARE(undoTitles(session), QStringList{QStringLiteral("Brush Stroke")});
}

void tst_BrushGesture::settingsOutOfRangeAreRefused_data()
{
    QTest::addColumn<BrushSettings>("settings");
    BrushSettings tooLarge;
    // Above 2000, where the size keys stop.
    tooLarge.size = 3000;
    BrushSettings faint;
    // Below 0.01, the lowest opacity the digit keys give.
    faint.opacity = 0.001;
    BrushSettings nanHardness;
    // Comparisons with NaN are false, so a range check written as "below the minimum or above the
    // maximum" would let it through.
    nanHardness.hardness = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("size 3000") << tooLarge;
    QTest::newRow("opacity 0.001") << faint;
    QTest::newRow("hardness not a number") << nanHardness;
}

void tst_BrushGesture::settingsOutOfRangeAreRefused()
{
    QFETCH(BrushSettings, settings);
    EditorSession session;
    open(session);
    const ImageIdentity before = onlyLayer(session).image->identity();
    // The bad values have to reach the stroke. If they were clamped or ignored here, the drag
    // would paint and leave a step.
    session.setBrushSettings(settings);
    drag(session, QPointF(150, 100), QPointF(200, 100));
    QCOMPARE(session.brushError, std::optional<QString>(overLimits()));
    QVERIFY(session.history.undoEntries().empty());
    QVERIFY(onlyLayer(session).image->identity() == before);
}

void tst_BrushGesture::selectionOffTheCanvasPaintsNothing()
{
    EditorSession session;
    open(session);
    DocumentSelection selection;
    selection.path.addRect(1000, 1000, 50, 50);
    session.document->selection = selection;
    // This selection has an area, only none of it on the 300 x 200 canvas. Unlike an empty
    // selection it does not forbid painting: the stroke runs, changes nothing, and so leaves
    // neither a message nor a step.
    QVERIFY(session.canPaint());
    const ImageIdentity before = onlyLayer(session).image->identity();
    drag(session, QPointF(150, 100), QPointF(200, 100));
    QVERIFY(!session.brushError);
    QVERIFY(session.history.undoEntries().empty());
    QVERIFY(onlyLayer(session).image->identity() == before);
    COMPARE_PIXEL(onlyLayer(session).image->image(), 175, 100, (Pixel{255, 255, 255, 255}), 0);

    // A selection on the canvas clips the stroke to it.
    DocumentSelection left;
    // The selection ends at x = 180, in the middle of the stroke. So 170 is painted, and 190 stays
    // white although the tip passes over it.
    left.path.addRect(0, 0, 180, 200);
    left.antialiased = false;
    session.document->selection = left;
    drag(session, QPointF(150, 100), QPointF(200, 100));
    COMPARE_PIXEL(onlyLayer(session).image->image(), 170, 100, (Pixel{0, 0, 0, 255}), 0);
    COMPARE_PIXEL(onlyLayer(session).image->image(), 190, 100, (Pixel{255, 255, 255, 255}), 0);
}

void tst_BrushGesture::invalidPlacementIsReported()
{
    EditorSession session;
    open(session);
    // Made without a gesture, so that the test holds the stroke and can change its grid before the
    // commit.
    std::unique_ptr<BrushStroke> stroke = session.makeRasterEdit(onlyLayer(session), session.brushSettings, true);
    stroke->append(QPointF(150, 100));
    stroke->flush();
    // A grid placed wider than any layer may be.
    stroke->tileGrid.placement.width *= 1e7;
    const ImageIdentity before = onlyLayer(session).image->identity();
    // A refused placement reports the limit and leaves the layer with the raster it had.
    session.commitPaintSnapshot(*stroke);
    QCOMPARE(session.brushError, std::optional<QString>(overLimits()));
    QVERIFY(session.history.undoEntries().empty());
    QVERIFY(onlyLayer(session).image->identity() == before);
}

void tst_BrushGesture::linkedMaskGrowsWithTheLayer()
{
    EditorSession session;
    CanvasDocument document(300, 200);
    // The layer covers just the left part of the canvas. With a tip of 20 the drag reaches x =
    // 160, so the layer has to grow to the right, while its origin stays at 0, 0.
    ImageLayer layer(raster(solidImage(100, 100, 255, 255, 255, 255)), QPointF(0, 0));
    layer.mask = LayerMask(LayerMask::assetFrom(solidGrey(100, 100, 128)), true, std::nullopt, true);
    document.layers.push_back(layer);
    session.document = document;
    session.activeLayerID = layer.id;
    session.selectedLayerIDs = {layer.id};
    session.tool = NavigationTool::brush;
    session.brushSettings.size = 20;
    drag(session, QPointF(50, 50), QPointF(150, 50));
    const ImageLayer &painted = onlyLayer(session);
    QCOMPARE(painted.transform.x, 0.0);
    QCOMPARE(painted.transform.y, 0.0);
    // Just a lower bound, so the test does not depend on how far beyond the stroke the layer
    // grows.
    QVERIFY(painted.transform.width > 150);
    QVERIFY(!painted.mask->placement);
    const QImage mask = painted.mask->image.image();
    // With no placement of its own the mask lies over the layer. It has to grow to the same pixel
    // size, or the old part would no longer line up with the image.
    QCOMPARE(mask.size(), painted.image->size());
    QCOMPARE(int(mask.constScanLine(50)[50]), 128);  // the old mask where it was
    // x = 140 is beyond the old edge at 100. If the new part of the mask were 0, the fresh paint
    // there would be hidden.
    QCOMPARE(int(mask.constScanLine(50)[140]), 255); // the grown area shows
    COMPARE_PIXEL(painted.image->image(), 140, 50, (Pixel{0, 0, 0, 255}), 0);
}

void tst_BrushGesture::tipFamiliesKeepTheirOwnTip()
{
    EditorSession session;
    // The test has to go through selectTool, since the change of tool is what stores one family's
    // tip and brings back the other's.
    session.selectTool(NavigationTool::brush);
    session.brushSettings.size = 100;
    session.brushSettings.opacity = 0.5;
    session.selectTool(NavigationTool::cloneStamp);
    // The clone stamp has defaults of its own: the same size as the brush but a soft edge. The
    // brush's 100 and 0.5 must not carry over.
    QCOMPARE(session.brushSettings.size, 40.0);
    QCOMPARE(session.brushSettings.hardness, 0.0);
    QCOMPARE(session.brushSettings.opacity, 1.0);
    session.brushSettings.size = 70;
    session.selectTool(NavigationTool::spotHealing); // the brush's family
    QCOMPARE(session.brushSettings.size, 100.0);
    QCOMPARE(session.brushSettings.opacity, 0.5);
    session.selectTool(NavigationTool::cloneStamp);
    QCOMPARE(session.brushSettings.size, 70.0);
}

void tst_BrushGesture::tabCyclesTheToolMode()
{
    EditorSession session;
    session.selectTool(NavigationTool::brush);
    session.cycleToolMode();
    QCOMPARE(session.brushMode, BrushToolMode::Erase);
    session.cycleToolMode();
    QCOMPARE(session.brushMode, BrushToolMode::Paint);
    session.selectTool(NavigationTool::smear);
    QList<BlurToolMode> smear;
    for (int i = 0; i < 3; ++i) {
        session.cycleToolMode();
        // Records the mode after a press, so Blur is where the first press leads, not the mode a
        // new session starts in.
        smear << session.blurMode;
    }
    QCOMPARE(smear, (QList<BlurToolMode>{BlurToolMode::Blur, BlurToolMode::Smudge, BlurToolMode::Liquify}));
    session.selectTool(NavigationTool::spotHealing);
    session.cycleToolMode();
    QCOMPARE(session.spotHealingMode, SpotHealingMode::CreateTexture);
    // While the project is busy the key does nothing, so the mode from the press before must
    // remain.
    session.isProjectBusy = true;
    session.cycleToolMode();
    QCOMPARE(session.spotHealingMode, SpotHealingMode::CreateTexture);
}

void tst_BrushGesture::moveToolDigitsSetLayerOpacity()
{
    EditorSession session;
    open(session);
    // With the move tool the digits go to the active layer: its opacity changes as an undoable
    // step, and the brush's opacity stays as it was.
    session.tool = NavigationTool::move;
    session.typeOpacityDigit(4, 10.0);
    QCOMPARE(onlyLayer(session).opacity, 0.4);
    QCOMPARE(undoTitles(session), QStringList{QStringLiteral("Layer Opacity")});
    QCOMPARE(session.brushSettings.opacity, 1.0);
}

void tst_BrushGesture::backgroundCommit_data()
{
    QTest::addColumn<int>("change"); // what happens to the layer while the job runs
    QTest::addColumn<bool>("committed");
    // The result of the job is used only if the layer is still as the job found it. The rows below
    // each change it in a different way, and the result must then be dropped.
    QTest::newRow("layer unchanged") << 0 << true;
    QTest::newRow("layer deleted") << 1 << false;
    QTest::newRow("layer repainted") << 2 << false;
    QTest::newRow("layer moved") << 3 << false;
    QTest::newRow("mask added") << 4 << false;
}

void tst_BrushGesture::backgroundCommit()
{
    QFETCH(int, change);
    QFETCH(bool, committed);
    EditorSession session;
    open(session);
    // Shared because the job holds on to the stroke while the test keeps it for the second commit
    // below.
    std::shared_ptr<BrushStroke> stroke = session.makeRasterEdit(onlyLayer(session), session.brushSettings, true);
    stroke->append(QPointF(150, 100));
    stroke->append(QPointF(200, 100));
    stroke->flush();
    int within = 0;
    int completions = 0;
    // No number of steps can be -1, so this value would show that the completion did not run.
    int stepsAtCompletion = -1;
    // The first callback runs only if the result is used, and its change belongs to the same undo
    // step. The second runs once in either case, after the step is in the history, which is why it
    // records the count.
    session.commitRasterEdit(
        stroke, QStringLiteral("Gradient"), [&] { ++within; editLayer(session).name = QStringLiteral("Painted"); },
        [&] {
            ++completions;
            stepsAtCompletion = int(session.history.undoEntries().size());
        });
    // The session is busy as soon as the call returns. Nothing runs the event loop before
    // QTRY_VERIFY, so a result delivered through it cannot arrive ahead of the change made below.
    QVERIFY(session.isProjectBusy);
    QVERIFY(!session.canEditLayers());
    const int edits = int(session.history.undoEntries().size());
    switch (change) {
    case 1:
        session.document->layers.erase(0);
        break;
    case 2:
        editLayer(session).image = raster(solidImage(300, 200, 0, 0, 255, 255));
        break;
    case 3:
        editLayer(session).transform.x += 5;
        break;
    case 4:
        editLayer(session).mask = LayerMask::solid(true);
        break;
    }
    QTRY_VERIFY(!session.isProjectBusy);
    QCOMPARE(completions, 1);
    QVERIFY(!session.committingRaster);
    // Dropping a result that no longer fits is not an error, so the user sees no message.
    QVERIFY(!session.brushError);
    QCOMPARE(within, committed ? 1 : 0);
    QCOMPARE(stepsAtCompletion, edits + (committed ? 1 : 0));
    if (committed) {
        QCOMPARE(undoTitles(session), QStringList{QStringLiteral("Gradient")});
        QCOMPARE(onlyLayer(session).name, QStringLiteral("Painted"));
        COMPARE_PIXEL(onlyLayer(session).image->image(), 175, 100, (Pixel{0, 0, 0, 255}), 0);
        COMPARE_PIXEL(onlyLayer(session).image->image(), 175, 150, (Pixel{255, 255, 255, 255}), 0);
        // A single undo takes back the name as well as the paint, which shows that the callback's
        // change is part of the step.
        session.undo();
        QCOMPARE(onlyLayer(session).name, QStringLiteral("Layer 1"));
    }

    // A placement no layer may have is refused before the job: never busy, only the completion.
    stroke->tileGrid.placement.width *= 1e7;
    bool busySeen = false;
    // Watching the signal catches a busy state that is set and cleared again within the call,
    // which the check after it would miss.
    QObject::connect(&session, &EditorSession::changed, [&] { busySeen = busySeen || session.isProjectBusy; });
    completions = 0;
    within = 0;
    session.commitRasterEdit(stroke, QStringLiteral("Gradient"), [&] { ++within; }, [&] { ++completions; });
    QVERIFY(!session.isProjectBusy);
    QVERIFY(!busySeen);
    // No event loop runs in between, so the completion must have been called before
    // commitRasterEdit returned.
    QCOMPARE(completions, 1);
    QCOMPARE(within, 0);
    // In the "layer deleted" row the layer no longer exists, yet the error is still the limit.
    QCOMPARE(session.brushError, std::optional<QString>(overLimits()));
}

void tst_BrushGesture::backgroundCommitAllocationFailure()
{
    EditorSession session;
    CanvasDocument document(15'000, 15'000);
    ImageLayer layer(hollowRaster(15'000, 15'000), QPointF(0, 0));
    document.layers.push_back(layer);
    session.document = document;
    session.activeLayerID = layer.id;
    session.selectedLayerIDs = {layer.id};
    // The tip is thin, and the last point is at 1 + 49.99 x 300 = 14,998, so the line runs from
    // corner to corner without leaving the layer.
    session.brushSettings.size = 2;
    std::shared_ptr<BrushStroke> stroke = session.makeRasterEdit(layer, session.brushSettings, true);
    // A thin diagonal: few tiles, but a commit of the whole 15,000 x 15,000 square.
    for (int i = 0; i <= 300; ++i)
        stroke->append(QPointF(1 + 49.99 * i, 1 + 49.99 * i));
    stroke->flush();
    int completions = 0;
    {
        // The square has 225 million pixels, 900 MB at four bytes each, far above this cap of 256
        // MiB. The block has to enclose the wait too, so that the cap still holds while the job
        // allocates.
        AddressLimit limit(qint64(256) << 20);
        // Without a cap the commit could succeed, and the test would say nothing about a failure.
        if (!limit.active)
            QSKIP("cannot cap the address space here");
        session.commitRasterEdit(stroke, QStringLiteral("Gradient"), {}, [&] { ++completions; });
        QTRY_VERIFY(!session.isProjectBusy);
    }
    // The completion runs after a failure too, so a caller waiting for it is not left hanging. The
    // layer keeps its raster, and no step is added.
    QCOMPARE(completions, 1);
    QCOMPARE(session.brushError,
             std::optional<QString>(QStringLiteral("The canvas could not be rendered. Try a smaller canvas.")));
    QVERIFY(session.history.undoEntries().empty());
    QVERIFY(onlyLayer(session).image->identity() == layer.image->identity());
}

// Creates the application object whose event loop the background commits and held requests rely
// on. The moc file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_BrushGesture)
#include "tst_BrushGesture.moc"
