/*
 * Follows a floating selection through its life: the selected pixels are lifted from the active
 * layer into a layer of their own, moved, and then merged back or restored. The usual order is
 * open(), select(), lift(), moveFloating(), then commitTransform() or cancelTransform(), since a
 * move needs the transform that lift() has waited for. Results are read from the document's
 * layers, from transformEdit and from the undo history, all held by the session. The last test
 * calls FloatingMerge::merge() directly to check the geometry of a scaled layer.
 */
#include "document/ProjectError.h"
#include "filters/pixels/PixelAdjust.h"
#include "session/EditorSession.h"
#include "tools/FloatingMerge.h"

#include "support/TestSupport.h"

#include <QtTest>

using namespace TestSupport;

namespace {

ImageLayer pixels(QImage image, QPointF at, const QString &name = QStringLiteral("L"))
{
    // The thumbnail needs a statement of its own: arguments are evaluated in no fixed order, so
    // making it inside the call could read an image already moved from.
    QImage thumbnail = PixelAdjust::thumbnail(image);
    ImageLayer layer(ImportedImage(std::move(image), std::move(thumbnail), name), at);
    layer.name = name;
    return layer;
}

void open(EditorSession &session, int width, int height, const QImage &image, QPointF at = QPointF(0, 0))
{
    CanvasDocument document(width, height);
    document.layers = LayerList({pixels(image, at)});
    session.document = document;
    // Clearing the history here lets the tests count undo entries from zero.
    session.history.reset();
    session.setActiveLayerID(document.layers.back().id);
}

// Writes the selection straight into the document, so it leaves no undo entry and the titles
// compared later hold only the transform.
void select(EditorSession &session, const QRectF &rect)
{
    QPainterPath path;
    path.addRect(rect);
    session.document->selection = DocumentSelection(path, false, 0);
}

QStringList titles(const EditorSession &session)
{
    QStringList result;
    for (const auto &entry : session.history.undoEntries())
        result << entry.title;
    return result;
}

QImage layerImage(const EditorSession &session, size_t index)
{
    // Converting to one fixed format lets the pixel checks compare RGBA bytes whatever format the
    // layer stores.
    return session.document->layers[index].image->image().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

int grey(const QImage &image, int x, int y)
{
    return image.convertToFormat(QImage::Format_Grayscale8).constScanLine(y)[x];
}

// Lifts the selection of the active layer and waits for the floating layer.
void lift(EditorSession &session)
{
    session.transformCommand();
    QTRY_VERIFY(session.transformEdit.has_value());
    QVERIFY(session.transformEdit->floating);
}

// Shifts the box from where it is now, so repeated calls add up. A transform must be running, as
// transformEdit is read unchecked.
void moveFloating(EditorSession &session, double dx, double dy)
{
    LayerTransform box = session.transformEdit->box;
    box.x += dx;
    box.y += dy;
    session.previewTransform(box);
}

} // namespace

class tst_FloatingSelection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void liftFloatsThePixelsAndCancelRestores();
    void mergeIsOneUndoableStep();
    void mergeOutsideGrowsTheLayerAndItsMaskWhite();
    void mergePastTheLimitsRestoresTheDocument();
    void unmovedCommitLeavesNoEntry();
    void refusalsChangeNothing();
    void mergeKeepsTheLayerScale();
};

void tst_FloatingSelection::liftFloatsThePixelsAndCancelRestores()
{
    EditorSession session;
    open(session, 40, 30, solidImage(40, 30, 10, 20, 30, 255));
    // Kept because lifting makes the floating layer active, and the cancel has to give this layer
    // back.
    const QUuid source = *session.activeLayerID;
    select(session, QRectF(5, 5, 10, 8));
    lift(session);

    // The source stays at index 0 with a hole in it, and the floating layer lies above it at index
    // 1.
    QCOMPARE(session.document->layers.size(), size_t(2));
    const ImageLayer &floating = session.document->layers[1];
    QCOMPARE(floating.name, QStringLiteral("Floating Selection"));
    QCOMPARE(*session.activeLayerID, floating.id);
    QCOMPARE(QRectF(floating.transform.x, floating.transform.y, floating.transform.width, floating.transform.height),
             QRectF(5, 5, 10, 8));
    // Layer images use their own coordinates: pixel (0, 0) of the floating layer is document pixel
    // (5, 5).
    COMPARE_PIXEL(layerImage(session, 1), 0, 0, (Pixel{10, 20, 30, 255}), 0);
    COMPARE_PIXEL(layerImage(session, 0), 6, 6, (Pixel{0, 0, 0, 0}), 0);
    // Column 4 is just left of the selection, so it shows that the hole does not spill over its
    // edge.
    COMPARE_PIXEL(layerImage(session, 0), 4, 6, (Pixel{10, 20, 30, 255}), 0);
    QCOMPARE(session.transformPixelSize(), std::optional<QSizeF>(QSizeF(10, 8)));
    QCOMPARE(session.tool, NavigationTool::move);

    // The marching ants follow the floating pixels.
    moveFloating(session, 7, 3);
    QCOMPARE(session.displayedSelection()->path.boundingRect(), QRectF(12, 8, 10, 8));

    session.cancelTransform();
    // A cancel must undo the whole lift: the extra layer goes, the hole is filled, the source is
    // active again and the history shows no trace.
    QVERIFY(!session.transformEdit);
    QCOMPARE(session.document->layers.size(), size_t(1));
    QCOMPARE(*session.activeLayerID, source);
    COMPARE_PIXEL(layerImage(session, 0), 6, 6, (Pixel{10, 20, 30, 255}), 0);
    QVERIFY(titles(session).isEmpty());
    QCOMPARE(session.history.depth(), 0);
}

void tst_FloatingSelection::mergeIsOneUndoableStep()
{
    EditorSession session;
    QImage image = solidImage(40, 30, 10, 20, 30, 255);
    open(session, 40, 30, image);
    select(session, QRectF(5, 5, 10, 8));
    lift(session);
    moveFloating(session, 10, 5);
    session.commitTransform();

    QVERIFY(!session.transformEdit);
    // Lift, move and merge together leave one entry, so a single undo takes back all three.
    QCOMPARE(titles(session), QStringList{QStringLiteral("Transform Selection")});
    QCOMPARE(session.document->layers.size(), size_t(1));
    const QImage merged = layerImage(session, 0);
    QCOMPARE(merged.size(), QSize(40, 30));
    // The place the pixels came from stays empty after the merge.
    COMPARE_PIXEL(merged, 6, 6, (Pixel{0, 0, 0, 0}), 0);
    COMPARE_PIXEL(merged, 16, 11, (Pixel{10, 20, 30, 255}), 0);
    // The moved rectangle covers 15 to 25 across and 10 to 18 down, so this is its last pixel.
    COMPARE_PIXEL(merged, 24, 17, (Pixel{10, 20, 30, 255}), 0);
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(15, 10, 10, 8));
    QCOMPARE(*session.activeLayerID, session.document->layers[0].id);

    session.undo();
    QCOMPARE(session.document->layers.size(), size_t(1));
    COMPARE_PIXEL(layerImage(session, 0), 6, 6, (Pixel{10, 20, 30, 255}), 0);
    // The undo brings back the selection's old place along with the pixels.
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(5, 5, 10, 8));
}

void tst_FloatingSelection::mergeOutsideGrowsTheLayerAndItsMaskWhite()
{
    EditorSession session;
    // The layer covers only a corner of the 60 x 40 canvas, so the pixels can leave the layer and
    // still be on the canvas.
    open(session, 60, 40, solidImage(20, 20, 200, 100, 50, 255));
    const QImage maskImage = solidGrey(20, 20, 100);
    session.document->layers.edit(0).mask = LayerMask(LayerMask::assetFrom(maskImage), true, std::nullopt, true);
    select(session, QRectF(10, 10, 10, 10));
    lift(session);
    moveFloating(session, 15, 0);
    session.commitTransform();

    QCOMPARE(titles(session), QStringList{QStringLiteral("Transform Selection")});
    const ImageLayer &layer = session.document->layers[0];
    // The selection's right edge moves from 20 to 35, so the layer widens to 35. Its height stays
    // 20, as the move is only sideways.
    QCOMPARE(layer.image->size(), QSize(35, 20));
    QCOMPARE(layer.transform.x, 0.0);
    QCOMPARE(layer.transform.width, 35.0);
    const QImage merged = layerImage(session, 0);
    COMPARE_PIXEL(merged, 30, 15, (Pixel{200, 100, 50, 255}), 0);
    // Here is the hole left by the lift, while (22, 5) below lies in the added columns where
    // nothing landed. Both must be transparent.
    COMPARE_PIXEL(merged, 15, 15, (Pixel{0, 0, 0, 0}), 0);
    COMPARE_PIXEL(merged, 5, 5, (Pixel{200, 100, 50, 255}), 0);
    COMPARE_PIXEL(merged, 22, 5, (Pixel{0, 0, 0, 0}), 0);
    const QImage mask = layer.mask->image.image();
    QCOMPARE(mask.size(), QSize(35, 20));
    QCOMPARE(grey(mask, 5, 5), 100);
    // The added part of the mask is white. Filled with the old grey or black, it would partly or
    // wholly hide the pixels just merged.
    QCOMPARE(grey(mask, 30, 15), 255);
    // The mask grew to the same 35 x 20 as the layer and needs no placement of its own.
    QVERIFY(!layer.mask->placement);
}

void tst_FloatingSelection::mergePastTheLimitsRestoresTheDocument()
{
    EditorSession session;
    open(session, 100, 100, solidImage(100, 100, 1, 2, 3, 255));
    select(session, QRectF(0, 0, 10, 10));
    // Copied before the lift, since the lift itself already changes the layers.
    const CanvasDocument before = *session.document;
    lift(session);
    // Merging at this distance would need a layer 30010 pixels wide, which is refused.
    moveFloating(session, 30000, 0);
    session.commitTransform();

    QVERIFY(!session.transformEdit);
    QVERIFY(titles(session).isEmpty());
    QCOMPARE(session.history.depth(), 0);
    QVERIFY(*session.document == before);
    // The failed merge throws nothing at the caller; its message arrives through brushError.
    QCOMPARE(session.brushError,
             std::optional<QString>(QString::fromUtf8(ProjectError(ProjectError::overLimits).what())));
    COMPARE_PIXEL(layerImage(session, 0), 5, 5, (Pixel{1, 2, 3, 255}), 0);
}

void tst_FloatingSelection::unmovedCommitLeavesNoEntry()
{
    EditorSession session;
    open(session, 20, 20, solidImage(20, 20, 9, 8, 7, 255));
    select(session, QRectF(2, 2, 5, 5));
    const CanvasDocument before = *session.document;
    lift(session);
    session.commitTransform();
    // The lift has already cut the pixels out, so even a commit without a move has to put them
    // back and drop its history entry.
    QVERIFY(titles(session).isEmpty());
    QVERIFY(*session.document == before);
}

void tst_FloatingSelection::refusalsChangeNothing()
{
    EditorSession session;
    open(session, 20, 20, solidImage(20, 20, 9, 8, 7, 255));
    // An empty selection lifts nothing; the completion still runs once.
    session.document->selection = DocumentSelection(QPainterPath(), false, 0);
    // The check accepts a selection with an empty path; that there is nothing to lift shows only
    // once the transform begins.
    QVERIFY(session.canTransformSelection());
    int completions = 0;
    session.beginSelectionTransform([&] { ++completions; });
    // The completion is posted rather than run inside the call, so the count is still 0 here and
    // reaches 1 once the event loop turns.
    QCOMPARE(completions, 0);
    QTRY_COMPARE(completions, 1);
    QVERIFY(!session.transformEdit);
    QCOMPARE(session.document->layers.size(), size_t(1));

    // With the mask as target the layer transforms as a whole.
    session.addLayerMask(true);
    session.setIsMaskSelected(true);
    select(session, QRectF(2, 2, 5, 5));
    QVERIFY(!session.canTransformSelection());
    session.transformCommand();
    // Transforming a whole layer starts within the call, so no waiting is needed as it is in
    // lift().
    QVERIFY(session.transformEdit.has_value());
    QVERIFY(!session.transformEdit->floating);
    session.cancelTransform();
    QCOMPARE(session.document->layers.size(), size_t(1));
}

// A layer drawn at twice its pixel size keeps that scale; the floating pixels land in its grid.
void tst_FloatingSelection::mergeKeepsTheLayerScale()
{
    // Ten pixels drawn over 20 document units make a scale of 2.
    ImageLayer layer = pixels(solidImage(10, 10, 0, 0, 255, 255), QPointF(0, 0));
    layer.transform.width = 20;
    layer.transform.height = 20;
    // Copying the layer's transform keeps its other fields equal. The 4 x 4 units at x = -8 become
    // 2 x 2 pixels, starting 4 pixels left of the layer.
    LayerTransform placement = layer.transform;
    placement.x = -8;
    placement.y = 0;
    placement.width = 4;
    placement.height = 4;
    const FloatingMerge::Merged merged = FloatingMerge::merge(solidImage(4, 4, 255, 0, 0, 255), placement, layer);
    // Four columns are added on the left, 10 + 4 = 14, and at scale 2 the width becomes 28. The
    // layer's right edge stays at 20.
    QCOMPARE(merged.pixels.size(), QSize(14, 10));
    QCOMPARE(merged.transform.width, 28.0);
    QCOMPARE(merged.transform.height, 20.0);
    QCOMPARE(merged.transform.x, -8.0);
    QCOMPARE(merged.transform.y, 0.0);
    const QImage image = merged.pixels.image();
    // The floating image shrinks from 4 x 4 to 2 x 2 pixels, so its colours may be a level off
    // after resampling.
    COMPARE_PIXEL(image, 0, 0, (Pixel{255, 0, 0, 255}), 1);
    COMPARE_PIXEL(image, 1, 1, (Pixel{255, 0, 0, 255}), 1);
    COMPARE_PIXEL(image, 0, 5, (Pixel{0, 0, 0, 0}), 0);
    // Column 8 is column 4 of the old layer, moved right by the four new ones and otherwise
    // unchanged.
    COMPARE_PIXEL(image, 8, 5, (Pixel{0, 0, 255, 255}), 0);

    // A layer without an image has no pixel grid to merge into, which is an error and not an empty
    // result.
    ImageLayer none = layer;
    none.image.reset();
    QVERIFY_THROWS_EXCEPTION(ProjectError, FloatingMerge::merge(solidImage(4, 4, 255, 0, 0, 255), placement, none));
}

QTEST_MAIN(tst_FloatingSelection)
#include "tst_FloatingSelection.moc"
