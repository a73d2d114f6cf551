/*
 * Drives a distort edit through EditorSession from start to commit and checks what reaches the
 * layer, its mask, the undo history and the preview caches. The tests share one path: openOne puts
 * a 100 x 50 layer in a session, beginTransform opens an edit, beginDistort turns its box into
 * four free corners, previewCorners moves them, and commitTransform bakes the result into pixels.
 * The order matters, since corners are refused until beginDistort has run. When the mask is
 * selected before beginTransform, the same calls act on the mask instead of the layer.
 */
#include "document/DistortWarp.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <cstring>
#include <QtTest>

using TestSupport::box;

namespace {

using Corners = std::array<QPointF, 4>;

// A uniform opaque colour keeps pixel checks independent of rotation and flips: whichever source
// pixel a warp samples, the inside of the quadrilateral reads (200, 10, 10, 255).
ImportedImage raster(int width, int height)
{
    const QImage image = TestSupport::solidImage(width, height, 200, 10, 10, 255);
    return ImportedImage(image, image, QStringLiteral("r"));
}

// One grey level fills the whole mask: 255 reveals the layer and 0 hides it. A side of 1 gives the
// 1 x 1 solid mask that a warp leaves unresampled.
ImportedImage maskRaster(int width, int height, uchar level)
{
    const QImage image = TestSupport::solidGrey(width, height, level);
    return ImportedImage(image, image, QStringLiteral("Layer Mask"));
}

// One 100 x 50 pixel layer at (0, 0), active.
void openOne(EditorSession &session, std::optional<LayerMask> mask = std::nullopt)
{
    CanvasDocument document(400, 400);
    ImageLayer layer(raster(100, 50), QPointF(0, 0));
    if (mask)
        layer.mask = *mask;
    // The document receives a copy of the layer, so from here on the id is what ties the local
    // layer to the one in the session. The mask must be set before this copy.
    document.layers = {layer};
    session.document = document;
    session.setActiveLayerID(layer.id);
    session.selectedLayerIDs = {layer.id};
}

// Needs an open document with at least one layer. The reference points into the session's own
// layer list, so tests that compare with the state before a commit copy the value out first.
const ImageLayer &first(const EditorSession &session)
{
    return session.document->layers[0];
}

// Titles of the undo entries, in the order the history gives them. An empty list is how the tests
// prove that a step recorded nothing.
QStringList titles(const EditorSession &session)
{
    QStringList result;
    for (const DocumentHistory::Entry &entry : session.history.undoEntries())
        result << entry.title;
    return result;
}

// A trapezoid inside the canvas, narrower on the right.
const Corners trapezoid{QPointF(10, 10), QPointF(110, 20), QPointF(110, 50), QPointF(10, 70)};

} // namespace

// QtTest runs each private slot as a test and repeats it for every row of the slot with the same
// name plus _data. Each test builds its own session, so none depends on what another left behind.
class tst_DistortEditing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void beginDistortTakesTheBoxCorners();
    void unusableCornersAreIgnored();
    void nudgeMovesTheCorners();
    void commitOneLayer();
    void commitAGroup();
    void masksUnderACommit_data();
    void masksUnderACommit();
    void failedLayerKeepsItsPixels();
    void previewIsCachedUntilACornerMoves();
    void previewOfAMaskStayingPut();
    void effectsAreSeededAtCommit();
    void displayedMaskPlacement_data();
    void displayedMaskPlacement();
    void maskBoxTransformKeepsTheRaster();
    void maskDistortWarpsTheRaster();
    void maskCommitWithAnInvalidBox();
    void maskDistortPreviewIsCached();
};

void tst_DistortEditing::beginDistortTakesTheBoxCorners()
{
    EditorSession session;
    openOne(session);
    session.beginTransform(false, false);
    // Created after beginTransform, so only signals from beginDistort onwards are counted.
    QSignalSpy spy(&session, &EditorSession::changed);
    session.beginDistort();
    QCOMPARE(spy.size(), 1);
    QVERIFY(session.transformEdit->isExplicit);
    QCOMPARE(*session.transformEdit->corners, (Corners{QPointF(0, 0), QPointF(100, 0), QPointF(100, 50), QPointF(0, 50)}));
    session.previewCorners(trapezoid);
    session.beginDistort(); // already a distort
    QCOMPARE(*session.transformEdit->corners, trapezoid);
    // One signal came from the first beginDistort and one from previewCorners. The repeated
    // beginDistort adds none and must not reset the corners to the box.
    QCOMPARE(spy.size(), 2);
}

void tst_DistortEditing::unusableCornersAreIgnored()
{
    EditorSession session;
    openOne(session);
    session.beginTransform(false, false);
    session.previewCorners(trapezoid); // not a distort yet
    QVERIFY(!session.transformEdit->corners);
    session.beginDistort();
    QSignalSpy spy(&session, &EditorSession::changed);
    // Corners 0, 1 and 2 all lie on y = 0, so their triangle has no area. The call must change
    // nothing and stay silent, leaving corner 1 at the box's (100, 0).
    session.previewCorners(Corners{QPointF(0, 0), QPointF(50, 0), QPointF(100, 0), QPointF(0, 100)});
    QCOMPARE(spy.size(), 0);
    QCOMPARE(session.transformEdit->corners->at(1), QPointF(100, 0));
}

void tst_DistortEditing::nudgeMovesTheCorners()
{
    EditorSession session;
    openOne(session);
    session.beginTransform(false, false);
    session.beginDistort();
    session.previewCorners(trapezoid);
    // The offset is added to every corner and to the box alike: (10, 10) becomes (20, 9), (110,
    // 50) becomes (120, 49), and the box's x goes from 0 to 10. It belongs to the pending edit, so
    // no undo entry appears.
    session.nudgeLayer(10, -1);
    QCOMPARE(session.transformEdit->corners->at(0), QPointF(20, 9));
    QCOMPARE(session.transformEdit->corners->at(2), QPointF(120, 49));
    QCOMPARE(session.transformEdit->box.x, 10.0);
    QVERIFY(titles(session).isEmpty());
}

void tst_DistortEditing::commitOneLayer()
{
    EditorSession session;
    openOne(session);
    {
        // The angle and flip are written straight into the document before the edit opens, and the
        // inner scope ends the mutable reference before the session is used again. After the
        // commit both must be back at neutral, because the warped pixels already contain them;
        // keeping them would apply them twice.
        ImageLayer &layer = session.document->layers.edit(0);
        layer.transform.angle = 30;
        layer.transform.flipX = true;
    }
    session.beginTransform(false, false);
    session.beginDistort();
    session.previewCorners(trapezoid);
    session.commitTransform();
    QVERIFY(!session.transformEdit);
    QCOMPARE(titles(session), QStringList{"Distort"});
    const ImageLayer &layer = first(session);
    QCOMPARE(layer.transform.angle, 0.0);
    QVERIFY(!layer.transform.flipX);
    QVERIFY(!layer.transform.flipY);
    // The bounds of the opaque warped pixels, whole pixels.
    QCOMPARE(layer.transform.x, 10.0);
    // The trapezoid spans x from 10 to 110 and y from 10 to 70, which gives a 100 x 60 raster
    // placed at (10, 10), one pixel per document unit.
    QCOMPARE(layer.transform.y, 10.0);
    QCOMPARE(layer.transform.width, 100.0);
    QCOMPARE(layer.transform.height, 60.0);
    QCOMPARE(layer.image->size(), QSize(100, 60));
    QCOMPARE(layer.image->name, QStringLiteral("r"));
    COMPARE_PIXEL(layer.image->image(), 50, 30, (TestSupport::Pixel{200, 10, 10, 255}), 2);
    // Raster pixel (95, 2) has its centre at (105.5, 12.5) in the document. The top edge there is
    // at 10 + 95.5 x 0.1 = 19.55, so the point lies above the trapezoid and stays transparent.
    COMPARE_PIXEL(layer.image->image(), 95, 2, (TestSupport::Pixel{0, 0, 0, 0}), 0);
}

void tst_DistortEditing::commitAGroup()
{
    EditorSession session;
    CanvasDocument document(400, 400);
    ImageLayer a(raster(50, 50), QPointF(0, 0));
    ImageLayer b(raster(50, 50), QPointF(50, 0));
    document.layers = {a, b};
    session.document = document;
    session.setActiveLayerID(b.id);
    session.selectedLayerIDs = {a.id, b.id};
    session.beginTransform(false, false);
    QVERIFY(session.transformEdit->group);
    session.beginDistort();
    session.previewCorners(trapezoid);
    session.commitTransform();
    QCOMPARE(titles(session), QStringList{"Distort Layers"});
    // The left layer lands on the left half of the trapezoid, the right one on the right half.
    QCOMPARE(session.document->layers[0].transform.x, 10.0);
    // The seam between the layers follows the perspective, not the halfway line at x = 60. The
    // left side is 60 high and the right side 30, so the middle of the box maps to (10 + 0.5 x
    // 210) / 1.5, about 76.7. The range of 50 to 100 leaves room for whole-pixel bounds.
    QVERIFY(session.document->layers[1].transform.x > 50);
    QVERIFY(session.document->layers[1].transform.x < 100);
    QVERIFY(session.document->layers[0].image->identity() != a.image->identity());
    QVERIFY(session.document->layers[1].image->identity() != b.image->identity());
}

void tst_DistortEditing::masksUnderACommit_data()
{
    // The outcome depends on whether the mask is linked and whether it has a placement of its own.
    // A linked mask is carried along with the layer; an unlinked one must keep covering the same
    // part of the document. The 1 x 1 row adds the solid mask, which has no detail to resample.
    QTest::addColumn<int>("maskSide");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<bool>("ownPlacement");
    QTest::newRow("linked follows pixel-aligned") << 20 << true << false;
    QTest::newRow("solid stays 1 x 1") << 1 << true << false;
    QTest::newRow("unlinked stays where the layer was") << 20 << false << false;
    QTest::newRow("unlinked with placement stays") << 20 << false << true;
    QTest::newRow("linked with placement is warped") << 20 << true << true;
}

void tst_DistortEditing::masksUnderACommit()
{
    QFETCH(int, maskSide);
    QFETCH(bool, linked);
    QFETCH(bool, ownPlacement);
    EditorSession session;
    const std::optional<LayerTransform> placement =
        ownPlacement ? std::optional(box(20, 10, 40, 30)) : std::nullopt;
    const LayerMask mask(maskRaster(maskSide, maskSide, 255), true, placement, linked);
    openOne(session, mask);
    // Copied by value, because the commit gives the layer a new transform and the unlinked case
    // needs the old one.
    const LayerTransform before = first(session).transform;
    session.beginTransform(false, false);
    session.beginDistort();
    session.previewCorners(trapezoid);
    session.commitTransform();

    const ImageLayer &layer = first(session);
    QVERIFY(layer.mask);
    QCOMPARE(layer.mask->linked, linked);
    QVERIFY(layer.mask->enabled);
    if (linked && !ownPlacement) {
        // With no placement the mask stretches over its layer, so a resampled mask must have the
        // same pixel size as the trimmed layer for the two to line up. A solid mask fits any size
        // and stays 1 x 1.
        QVERIFY(!layer.mask->placement);
        if (maskSide == 1)
            QCOMPARE(layer.mask->image.size(), QSize(1, 1));
        else
            QCOMPARE(layer.mask->image.size(), layer.image->size());
    } else if (!linked && !ownPlacement) {
        // Having no placement means following the layer's box. To stay put while that box changes,
        // the mask is given the old box explicitly, and its raster is left alone.
        QCOMPARE(layer.mask->placement, std::optional(before));
        QCOMPARE(layer.mask->image, mask.image);
    } else if (!linked) {
        QCOMPARE(layer.mask->placement, placement);
        QCOMPARE(layer.mask->image, mask.image);
    } else {
        // Warped on its own: a new raster with its own upright placement, because the shape is now
        // in the pixels.
        QVERIFY(layer.mask->placement);
        QVERIFY(layer.mask->image != mask.image);
        QCOMPARE(layer.mask->placement->angle, 0.0);
    }
}

void tst_DistortEditing::failedLayerKeepsItsPixels()
{
    EditorSession session;
    openOne(session);
    const ImportedImage before = *first(session).image;
    session.beginTransform(false, false);
    session.beginDistort();
    // Usable corners whose bounds are far too wide.
    session.previewCorners(Corners{QPointF(0, 0), QPointF(40000, 0), QPointF(40000, 50), QPointF(0, 50)});
    // The size limit is checked at commit, not while dragging. 40,000 x 50 is only 2 megapixels,
    // so it is the 30,000 limit per side that refuses it. The edit still closes, the pixels stay,
    // no undo entry is added and the message goes to brushError.
    session.commitTransform();
    QVERIFY(!session.transformEdit);
    QVERIFY(titles(session).isEmpty());
    QCOMPARE(*first(session).image, before);
    QCOMPARE(session.brushError,
             std::optional(QStringLiteral("The distorted layer would exceed 30,000 pixels per side or 200 megapixels.")));
}

void tst_DistortEditing::previewIsCachedUntilACornerMoves()
{
    EditorSession session;
    openOne(session);
    // Without a distort in progress there is nothing to preview.
    QVERIFY(!session.distortPreview(first(session)));
    session.beginTransform(false, false);
    session.beginDistort();
    session.previewCorners(trapezoid);
    const std::optional<DistortPreview> one = session.distortPreview(first(session));
    const std::optional<DistortPreview> two = session.distortPreview(first(session));
    QVERIFY(one && two);
    // QImage copies that share pixels share a cache key, so equal keys show that the second call
    // returned the stored image.
    QCOMPARE(two->image.cacheKey(), one->image.cacheKey()); // warped once
    QCOMPARE(one->placement.x, 10.0);
    QCOMPARE(one->image.size(), QSize(100, 60));
    QVERIFY(!one->mask);

    Corners moved = trapezoid;
    moved[2] += QPointF(5, 0);
    session.previewCorners(moved);
    const std::optional<DistortPreview> three = session.distortPreview(first(session));
    QVERIFY(three->image.cacheKey() != one->image.cacheKey());
}

void tst_DistortEditing::previewOfAMaskStayingPut()
{
    EditorSession session;
    // Hidden along its border (so hidden outside), revealing inside.
    QImage grey = TestSupport::solidGrey(100, 50, 0);
    // Reveals columns 10 to 89 of rows 10 to 39 and leaves a hidden border of 10 pixels on each
    // side.
    for (int y = 10; y < 40; ++y)
        std::memset(grey.scanLine(y) + 10, 255, 80);
    openOne(session, LayerMask(ImportedImage(grey, grey, QStringLiteral("Layer Mask")), true, std::nullopt, false));
    session.beginTransform(false, false);
    session.beginDistort();
    session.previewCorners(trapezoid);
    const std::optional<DistortPreview> preview = session.distortPreview(first(session));
    QVERIFY(preview && preview->mask);
    QCOMPARE(preview->mask->format(), QImage::Format_Grayscale8);
    QCOMPARE(preview->mask->size(), preview->image.size());
    // The mask stays over the layer's old box (0, 0, 100, 50): the warped pixels below y = 50
    // are outside it.
    QCOMPARE(int(preview->mask->constScanLine(5)[50]), 255);
    // The preview's frame starts at (10, 10). Row 5, column 50 is therefore document pixel (60,
    // 15), in the revealed part, while row 55, column 5 is (15, 65), below the mask's box, where
    // the hidden border level carries on.
    QCOMPARE(int(preview->mask->constScanLine(55)[5]), 0);
}

void tst_DistortEditing::effectsAreSeededAtCommit()
{
    EditorSession session;
    openOne(session);
    const QUuid id = first(session).id;
    // The layer's effects rendered in the background.
    LayerEffects effects;
    effects.stroke = StrokeEffect{std::nullopt, 8, PaletteColor{}, 1, false};
    session.setEffects(effects, id, QStringLiteral("Effects"));
    const ImageLayer layer = first(session);
    int landed = 0;
    session.effectsPreviewCache.preview(layer, std::nullopt, layer.transform, std::nullopt, [&landed] { ++landed; });
    // The render finishes later, so this spins the event loop until the callback has run. The
    // callback holds a reference to landed, which must therefore still be in scope.
    QTRY_COMPARE(landed, 1);
    QCOMPARE(session.effectsPreviewCache.rendered(id)->margins, (LayerEffectsRenderer::Margins{10, 10, 10, 10}));
    session.beginTransform(false, false);
    session.beginDistort();
    session.previewCorners(trapezoid);
    session.commitTransform();
    const std::optional<EffectsPreviewCache::Result> seeded = session.effectsPreviewCache.rendered(id);
    QVERIFY(seeded && seeded->transform);
    QCOMPARE(seeded->transform->angle, 0.0);
    // The trimmed layer alone would start at x = 10 and be 100 wide. Passing these bounds shows
    // that the seeded result includes the effect's margins around the new pixels.
    QVERIFY(seeded->transform->x < 10);
    QVERIFY(seeded->transform->width > 100);
    // The caches kept for the distort must be emptied once the edit is over.
    QVERIFY(session.distortEffectsCaches.empty());
    QVERIFY(session.distortPreviewCaches.empty());
}

void tst_DistortEditing::displayedMaskPlacement_data()
{
    QTest::addColumn<bool>("linked");
    QTest::addColumn<bool>("ownPlacement");
    QTest::addColumn<int>("edit"); // 0 move the layer, 1 distort the layer, 2 move the mask back to the layer
    QTest::addColumn<int>("expected"); // 0 none, 1 the layer's own box, 2 the mask's own placement
    QTest::newRow("linked moves along") << true << false << 0 << 0;
    QTest::newRow("unlinked stays at the old box") << false << false << 0 << 1;
    QTest::newRow("linked follows a distort") << true << false << 1 << 0;
    QTest::newRow("unlinked stays under a distort") << false << false << 1 << 1;
    QTest::newRow("own placement stays under a distort") << false << true << 1 << 2;
    // The mask is moved to (0, 0, 100, 50), exactly its layer's box, so a separate placement is no
    // longer needed and none is reported.
    QTest::newRow("mask dragged back onto its layer") << false << true << 2 << 0;
}

void tst_DistortEditing::displayedMaskPlacement()
{
    QFETCH(bool, linked);
    QFETCH(bool, ownPlacement);
    QFETCH(int, edit);
    QFETCH(int, expected);
    EditorSession session;
    const std::optional<LayerTransform> placement = ownPlacement ? std::optional(box(5, 5, 20, 20)) : std::nullopt;
    openOne(session, LayerMask(maskRaster(10, 10, 255), true, placement, linked));
    // Must be set before beginTransform, which decides there whether the edit targets the mask or
    // the layer.
    if (edit == 2)
        session.isMaskSelected = true;
    session.beginTransform(false, false);
    if (edit == 0)
        session.previewTransform(box(30, 30, 100, 50));
    else if (edit == 1)
        session.beginDistort();
    else
        session.previewTransform(box(0, 0, 100, 50));
    // Read after the preview on purpose: the expected old box is only right if previewing leaves
    // the layer's transform in the document untouched.
    const LayerTransform layerBox = first(session).transform;
    const std::optional<LayerTransform> wanted =
        expected == 0 ? std::nullopt : expected == 1 ? std::optional(layerBox) : placement;
    QCOMPARE(session.displayedMaskPlacement(first(session)), wanted);
}

void tst_DistortEditing::maskBoxTransformKeepsTheRaster()
{
    EditorSession session;
    const LayerMask mask(maskRaster(10, 10, 255), true, std::nullopt, false);
    openOne(session, mask);
    session.isMaskSelected = true;
    session.beginTransform(false, false);
    QVERIFY(session.transformEdit->targetsMask);
    session.previewTransform(box(7, 8, 100, 50));
    session.commitTransform();
    QCOMPARE(titles(session), QStringList{"Transform Layer Mask"});
    // Moving or scaling a box needs no resampling, so the very same raster must remain and only
    // the placement is written.
    QCOMPARE(first(session).mask->image.identity(), mask.image.identity());
    QVERIFY(first(session).mask->placement);
    QCOMPARE(first(session).mask->placement->x, 7.0);
    QCOMPARE(first(session).mask->placement->y, 8.0);
}

void tst_DistortEditing::maskDistortWarpsTheRaster()
{
    EditorSession session;
    const LayerMask mask(maskRaster(10, 10, 255), true, std::nullopt, false);
    openOne(session, mask);
    session.isMaskSelected = true;
    session.beginTransform(false, false);
    session.beginDistort();
    session.previewCorners(trapezoid);
    session.commitTransform();
    QVERIFY(!session.transformEdit);
    QCOMPARE(titles(session), QStringList{"Distort Layer Mask"});
    const LayerMask &after = *first(session).mask;
    QVERIFY(after.image.identity() != mask.image.identity());
    // The 10 x 10 raster is replaced by one at the size of the trapezoid's bounds, not at its
    // former resolution.
    QCOMPARE(after.image.size(), QSize(100, 60));
    QVERIFY(after.placement);
    QCOMPARE(after.placement->x, 10.0);
    QCOMPARE(after.placement->y, 10.0);
    QCOMPARE(after.placement->width, 100.0);
    QCOMPARE(after.placement->height, 60.0);
    QVERIFY(!after.linked);
}

void tst_DistortEditing::maskCommitWithAnInvalidBox()
{
    EditorSession session;
    const LayerMask mask(maskRaster(10, 10, 255), true, std::nullopt, false);
    openOne(session, mask);
    session.isMaskSelected = true;
    session.beginTransform(false, false);
    // Set directly on the edit to reach the check in commitTransform. An empty box must end the
    // edit without touching the mask or adding an undo entry.
    session.transformEdit->box.width = 0; // what previewTransform would refuse
    session.commitTransform();
    QVERIFY(!session.transformEdit);
    QVERIFY(titles(session).isEmpty());
    QCOMPARE(*first(session).mask, mask);
}

void tst_DistortEditing::maskDistortPreviewIsCached()
{
    EditorSession session;
    openOne(session, LayerMask(maskRaster(10, 10, 0), true, std::nullopt, false));
    session.isMaskSelected = true;
    session.beginTransform(false, false);
    session.beginDistort();
    session.previewCorners(trapezoid);
    const std::optional<QImage> one = session.maskDistortPreview(first(session));
    QVERIFY(one);
    QCOMPARE(one->size(), QSize(100, 50)); // the layer's pixel frame
    QCOMPARE(session.maskDistortPreview(first(session))->cacheKey(), one->cacheKey());
    Corners moved = trapezoid;
    // Corner 1 goes from (110, 20) to (110, 23). Even a small move has to make the stored preview
    // stale.
    moved[1] += QPointF(0, 3);
    session.previewCorners(moved);
    QVERIFY(session.maskDistortPreview(first(session))->cacheKey() != one->cacheKey());
}

// Runs on a QCoreApplication, which is enough since only QImage rasters are used and no window
// opens. The .moc include below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_DistortEditing)
#include "tst_DistortEditing.moc"
