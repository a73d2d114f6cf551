/*
 * Tests merging the layers of an editor session into one pixel layer: when a merge is offered and
 * under which title, what the result looks like, and what stays untouched when it is refused. The
 * helpers build small layers and load them into a session, bottom layer first. Most tests then
 * call mergeLayers and read the result back through the active layer, the layer list, the undo
 * history and brushError. One data-driven test instead checks the trimming of transparent borders
 * directly on an image and its placement.
 */
#include "session/EditorSession.h"
#include "filters/PixelFilter.h"
#include "filters/pixels/PixelAdjust.h"
#include "io/ImageExporter.h"
#include "document/ProjectError.h"

#include "support/TestSupport.h"

#include <QtTest>

using TestSupport::Pixel;

namespace {

// Builds a pixel layer whose box starts at the given canvas position. The name goes to both the
// imported image and the layer, since the tests check the two separately after a merge.
ImageLayer pixels(const QString &name, QPointF at, QImage image, std::optional<QUuid> parent = std::nullopt)
{
    // Made before the constructor call because the image is moved from there; building both in one
    // argument list could read an image that is already empty.
    QImage thumbnail = PixelAdjust::thumbnail(image);
    ImageLayer layer(ImportedImage(std::move(image), std::move(thumbnail), name), at);
    layer.name = name;
    layer.parentID = parent;
    return layer;
}

ImageLayer opaque(const QString &name, QPointF at, int side = 10, std::optional<QUuid> parent = std::nullopt)
{
    return pixels(name, at, TestSupport::solidImage(side, side, 200, 0, 0, 255), parent);
}

ImageLayer folder(const QString &name, std::optional<QUuid> parent = std::nullopt)
{
    // A group has no raster, only a size, which here equals the default canvas of open().
    ImageLayer layer(name, QSizeF(40, 40));
    layer.isGroup = true;
    layer.parentID = parent;
    return layer;
}

// Puts the layers into the session as its document, first entry at the bottom. The document is
// assigned directly rather than through an edit, so tests can expect an empty undo history before
// the merge.
void open(EditorSession &session, const std::vector<ImageLayer> &layers, const QUuid &active,
          QSet<QUuid> selected = {}, QSize size = QSize(40, 40))
{
    CanvasDocument document(size.width(), size.height());
    document.layers = LayerList(layers);
    session.document = document;
    // Comes after the document, which holds the layer this id refers to, and before the explicit
    // selection, so that the selection a test asks for is the one that stands.
    session.setActiveLayerID(active);
    if (!selected.isEmpty())
        session.selectedLayerIDs = selected;
}

// Layer names from bottom to top, so one comparison checks both which layers remain and their
// order.
QStringList names(const EditorSession &session)
{
    QStringList result;
    for (const ImageLayer &layer : session.document->layers)
        result << layer.name;
    return result;
}

// Needs a session with an active layer, as the result is dereferenced without a check. The tests
// call it after the merge, when the merged layer is the active one.
const ImageLayer &activeOf(const EditorSession &session)
{
    return *session.activeLayer();
}

} // namespace

// QtTest runs each private slot as a test, except those ending in _data, which supply the rows for
// the slot of the same name.
class tst_LayerMerge : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void trimmed_data();
    void trimmed();
    void plan_data();
    void plan();
    void twoOpaqueLayers();
    void overlapFollowsSourceOver();
    void folderWithItsChild();
    void hiddenLayersGiveTransparentCanvas();
    void clippingFollowsMergedLayer();
    void clippingToOutsideLayerIsCut();
    void undoAndRedo();
    void overSurfaceCapChangesNothing();
    void effectsMergeAsTheyExport();
    void effectsOverLimitsChangeNothing();
};

void tst_LayerMerge::trimmed_data()
{
    // Column names and types must match the QFETCH lines in trimmed(), which look them up by name
    // at run time.
    QTest::addColumn<QRect>("content");
    QTest::addColumn<bool>("flipX");
    QTest::addColumn<QSize>("expectedSize");
    QTest::addColumn<QRectF>("expectedBox");

    // A 20 x 10 raster stretched over a 40 x 10 box at (100, 50).
    QTest::newRow("middle") << QRect(4, 2, 6, 3) << false << QSize(6, 3) << QRectF(108, 52, 12, 3);
    // The raster is stretched by 2 across, so content at column 4 starts at 100 + 4 * 2 = 108 when
    // unflipped. Mirrored, the 20 - 4 - 6 = 10 empty columns on the right come first, giving 100 +
    // 10 * 2 = 120.
    QTest::newRow("flipped places mirror") << QRect(4, 2, 6, 3) << true << QSize(6, 3) << QRectF(120, 52, 12, 3);
    QTest::newRow("whole raster unchanged") << QRect(0, 0, 20, 10) << false << QSize(20, 10)
                                            << QRectF(100, 50, 40, 10);
    // A fully transparent raster has no bounds to crop to, so image and box must come back as they
    // were, not as an empty image.
    QTest::newRow("nothing unchanged") << QRect() << false << QSize(20, 10) << QRectF(100, 50, 40, 10);
}

void tst_LayerMerge::trimmed()
{
    QFETCH(QRect, content);
    QFETCH(bool, flipX);
    QFETCH(QSize, expectedSize);
    QFETCH(QRectF, expectedBox);

    QImage image = TestSupport::solidImage(20, 10, 0, 0, 0, 0);
    // QRect::bottom() and right() are inclusive, hence <=. The invalid rectangle of the last row
    // paints nothing and leaves the image transparent.
    for (int y = content.top(); y <= content.bottom() && content.isValid(); ++y)
        for (int x = content.left(); x <= content.right(); ++x)
            image.setPixel(x, y, qRgba(0, 40, 0, 40));
    LayerTransform placement;
    placement.x = 100;
    placement.y = 50;
    placement.width = 40;
    placement.height = 10;
    placement.flipX = flipX;

    const auto [crop, box] = PixelFilter::trimmed(image, placement);
    QCOMPARE(crop.size(), expectedSize);
    QCOMPARE(crop.format(), image.format());
    QCOMPARE(QRectF(box.x, box.y, box.width, box.height), expectedBox);
    // The crop keeps the flip flag: the pixels stay in raster order and only the box moves.
    QCOMPARE(box.flipX, flipX);
    if (content.isValid())
        COMPARE_PIXEL(crop, 0, 0, (Pixel{0, 40, 0, 40}), 0);
}

void tst_LayerMerge::plan_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("title");

    QTest::newRow("bottom layer") << "bottom" << false << "Merge Down";
    // A lies beneath B in the list but outside its group, so it does not count as the layer below.
    QTest::newRow("lowest in its group") << "lowestInGroup" << false << "Merge Down";
    QTest::newRow("group directly below") << "groupBelow" << false << "Merge Down";
    QTest::newRow("down past another group's layers") << "pastOtherGroup" << true << "Merge Down";
    QTest::newRow("group of empty groups") << "emptyGroups" << false << "Merge Down";
    QTest::newRow("group with pixels") << "group" << true << "Merge Group";
    QTest::newRow("selection of empty groups") << "selectedEmptyGroups" << false << "Merge Down";
    QTest::newRow("selection") << "selection" << true << "Merge Layers";
    // Two layers are selected, yet without an active layer nothing is offered and the title falls
    // back to the default.
    QTest::newRow("selection without active layer") << "noActive" << false << "Merge Down";
}

void tst_LayerMerge::plan()
{
    QFETCH(QString, situation);
    QFETCH(bool, offered);
    QFETCH(QString, title);

    // Each situation arranges the same five layers differently. H sits inside G and B belongs to
    // G, while A and C are at the top level.
    EditorSession session;
    const ImageLayer g = folder(QStringLiteral("G"));
    const ImageLayer h = folder(QStringLiteral("H"), g.id);
    const ImageLayer a = opaque(QStringLiteral("A"), QPointF(0, 0));
    const ImageLayer b = opaque(QStringLiteral("B"), QPointF(0, 0), 10, g.id);
    const ImageLayer c = opaque(QStringLiteral("C"), QPointF(0, 0));
    if (situation == QLatin1String("bottom")) {
        open(session, {a, c}, a.id);
    } else if (situation == QLatin1String("lowestInGroup")) {
        open(session, {a, g, b}, b.id);
    } else if (situation == QLatin1String("groupBelow")) {
        // The nearest sibling under C is the group G, not its child B, and a merge down does not
        // go into a group.
        open(session, {a, g, b, c}, c.id);
    } else if (situation == QLatin1String("pastOtherGroup")) {
        // B belongs to G and lies between the siblings A and C: C merges down past it.
        open(session, {g, a, b, c}, c.id);
    } else if (situation == QLatin1String("emptyGroups")) {
        open(session, {a, g, h}, g.id);
    } else if (situation == QLatin1String("group")) {
        open(session, {a, g, b}, g.id);
    } else if (situation == QLatin1String("selectedEmptyGroups")) {
        open(session, {g, h, a}, g.id, {g.id, h.id});
    } else if (situation == QLatin1String("selection")) {
        open(session, {a, c}, a.id, {a.id, c.id});
    } else if (situation == QLatin1String("noActive")) {
        open(session, {a, c}, a.id, {a.id, c.id});
        // Set after open(), so the selection of A and C stays while the active id matches no
        // layer.
        session.activeLayerID = QUuid::createUuid();
    }
    QCOMPARE(session.canMergeLayers(), offered);
    QCOMPARE(session.mergeTitle(), title);

    const qsizetype before = qsizetype(session.history.undoEntries().size());
    // Called even when no merge is offered: it must then do nothing, which the unchanged undo
    // count shows. A successful merge adds exactly one step.
    session.mergeLayers();
    QCOMPARE(qsizetype(session.history.undoEntries().size()), before + (offered ? 1 : 0));
    if (situation == QLatin1String("pastOtherGroup")) {
        // The group and B stay; the merged layer takes C's place and A's name.
        QCOMPARE(names(session), (QStringList{QStringLiteral("G"), QStringLiteral("B"), QStringLiteral("A")}));
        QCOMPARE(activeOf(session).name, QStringLiteral("A"));
        QCOMPARE(session.selectedLayerIDs, QSet<QUuid>{activeOf(session).id});
    }
}

void tst_LayerMerge::twoOpaqueLayers()
{
    EditorSession session;
    const ImageLayer a = pixels(QStringLiteral("A"), QPointF(5, 5), TestSupport::solidImage(10, 10, 200, 0, 0, 255));
    const ImageLayer b = pixels(QStringLiteral("B"), QPointF(20, 20), TestSupport::solidImage(10, 10, 0, 0, 90, 255));
    open(session, {a, b}, b.id);
    session.mergeLayers();

    QCOMPARE(session.document->layers.size(), size_t(1));
    const ImageLayer &merged = activeOf(session);
    QCOMPARE(merged.name, QStringLiteral("A"));
    // The union of both boxes: from (5, 5) to (30, 30), so 25 x 25, with one raster pixel per
    // canvas unit.
    QCOMPARE(QRectF(merged.transform.x, merged.transform.y, merged.transform.width, merged.transform.height),
             QRectF(5, 5, 25, 25));
    QCOMPARE(merged.transform.sampling, LayerSampling::highQuality);
    const QImage image = merged.image->image();
    QCOMPARE(image.size(), QSize(25, 25));
    QCOMPARE(image.format(), QImage::Format_RGBA8888_Premultiplied);
    QCOMPARE(merged.image->name, QStringLiteral("A"));
    COMPARE_PIXEL(image, 0, 0, (Pixel{200, 0, 0, 255}), 0);
    COMPARE_PIXEL(image, 9, 9, (Pixel{200, 0, 0, 255}), 0);
    // B starts at 20 - 5 = 15 in the merged raster, so its last pixel is 24. Pixel (12, 0) lies
    // right of A and above B and must stay transparent.
    COMPARE_PIXEL(image, 24, 24, (Pixel{0, 0, 90, 255}), 0);
    COMPARE_PIXEL(image, 12, 0, (Pixel{0, 0, 0, 0}), 0);
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Merge Down"));
}

void tst_LayerMerge::overlapFollowsSourceOver()
{
    // The upper layer at half opacity over the lower one: out = src * 0.5 + dst * (1 - 0.5).
    EditorSession session;
    const ImageLayer a = pixels(QStringLiteral("A"), QPointF(0, 0), TestSupport::solidImage(10, 10, 200, 0, 0, 255));
    ImageLayer b = pixels(QStringLiteral("B"), QPointF(5, 0), TestSupport::solidImage(10, 10, 0, 0, 100, 255));
    b.opacity = 0.5;
    open(session, {a, b}, a.id, {a.id, b.id});
    session.mergeLayers();

    const QImage image = activeOf(session).image->image();
    QCOMPARE(image.size(), QSize(15, 10));
    COMPARE_PIXEL(image, 2, 2, (Pixel{200, 0, 0, 255}), 0);
    // Over A, red is 200 * 0.5 = 100 and blue 100 * 0.5 = 50, with full alpha. At x = 12 only B is
    // present, so its premultiplied blue is 50 and alpha 255 * 0.5, rounded to 128.
    COMPARE_PIXEL(image, 7, 2, (Pixel{100, 0, 50, 255}), 1);
    COMPARE_PIXEL(image, 12, 2, (Pixel{0, 0, 50, 128}), 1);
}

void tst_LayerMerge::folderWithItsChild()
{
    // The folder and its child are both selected: the merged layer is named after the folder
    // and takes the folder's place, not the child's (whose parent disappears in the merge).
    EditorSession session;
    const ImageLayer outer = folder(QStringLiteral("Outer"));
    const ImageLayer below = opaque(QStringLiteral("Below"), QPointF(0, 0), 10, outer.id);
    const ImageLayer g = folder(QStringLiteral("Folder"), outer.id);
    const ImageLayer child = opaque(QStringLiteral("Child"), QPointF(3, 4), 10, g.id);
    const ImageLayer top = opaque(QStringLiteral("Top"), QPointF(0, 0), 10, outer.id);
    open(session, {outer, below, g, child, top}, child.id, {g.id, child.id});

    QCOMPARE(session.mergeTitle(), QStringLiteral("Merge Layers"));
    session.mergeLayers();
    QCOMPARE(names(session), (QStringList{QStringLiteral("Outer"), QStringLiteral("Below"),
                                          QStringLiteral("Folder"), QStringLiteral("Top")}));
    const ImageLayer &merged = activeOf(session);
    QCOMPARE(merged.name, QStringLiteral("Folder"));
    // The parent must be Outer, a group that survives; the child's own parent is gone after the
    // merge.
    QCOMPARE(merged.parentID, std::optional<QUuid>(outer.id));
    QVERIFY(!merged.isGroup);
    QCOMPARE(QPointF(merged.transform.x, merged.transform.y), QPointF(3, 4));
    QVERIFY(!session.brushError);
}

void tst_LayerMerge::hiddenLayersGiveTransparentCanvas()
{
    EditorSession session;
    ImageLayer a = opaque(QStringLiteral("A"), QPointF(5, 5));
    ImageLayer b = opaque(QStringLiteral("B"), QPointF(20, 20));
    a.isVisible = false;
    b.isVisible = false;
    open(session, {a, b}, b.id, {}, QSize(30, 20));
    session.mergeLayers();

    const ImageLayer &merged = activeOf(session);
    // The merged layer is visible although both sources were hidden. With nothing drawn there are
    // no bounds to take, so it covers the whole canvas with transparent pixels.
    QVERIFY(merged.isVisible);
    QCOMPARE(QRectF(merged.transform.x, merged.transform.y, merged.transform.width, merged.transform.height),
             QRectF(0, 0, 30, 20));
    const QImage image = merged.image->image();
    QCOMPARE(image.size(), QSize(30, 20));
    COMPARE_PIXEL(image, 10, 10, (Pixel{0, 0, 0, 0}), 0);
}

void tst_LayerMerge::clippingFollowsMergedLayer()
{
    EditorSession session;
    const ImageLayer a = opaque(QStringLiteral("A"), QPointF(0, 0));
    const ImageLayer b = opaque(QStringLiteral("B"), QPointF(5, 5));
    ImageLayer clipped = opaque(QStringLiteral("Clipped"), QPointF(0, 0));
    clipped.maskSourceID = b.id;
    open(session, {a, b, clipped}, b.id);
    session.mergeLayers();

    QCOMPARE(names(session), (QStringList{QStringLiteral("A"), QStringLiteral("Clipped")}));
    // The clipped layer pointed at B, which no longer exists. Its mask source has to be redirected
    // to the merged layer, or it would refer to a missing one.
    QCOMPARE(session.document->layers[1].maskSourceID, std::optional<QUuid>(session.document->layers[0].id));
}

void tst_LayerMerge::clippingToOutsideLayerIsCut()
{
    // B is clipped to A, which stays behind: B enters the merge unclipped, whole.
    EditorSession session;
    const ImageLayer base = pixels(QStringLiteral("Base"), QPointF(0, 0), TestSupport::solidImage(4, 4, 0, 50, 0, 255));
    ImageLayer b = opaque(QStringLiteral("B"), QPointF(0, 0));
    b.maskSourceID = base.id;
    const ImageLayer c = opaque(QStringLiteral("C"), QPointF(20, 20));
    open(session, {base, b, c}, c.id, {b.id, c.id});
    session.mergeLayers();

    QCOMPARE(names(session), (QStringList{QStringLiteral("Base"), QStringLiteral("C")}));
    const ImageLayer &merged = activeOf(session);
    QCOMPARE(merged.image->size(), QSize(30, 30));
    // This pixel is inside B's 10 x 10 box but outside the 4 x 4 base, so it is red only if the
    // clipping was dropped before drawing.
    COMPARE_PIXEL(merged.image->image(), 8, 8, (Pixel{200, 0, 0, 255}), 0);
    QVERIFY(!merged.maskSourceID);
}

void tst_LayerMerge::undoAndRedo()
{
    EditorSession session;
    ImageLayer a = opaque(QStringLiteral("A"), QPointF(5, 5));
    // Opacity and blend mode differ from the defaults so that undo has to bring them back too, not
    // just the pixels.
    a.opacity = 0.25;
    a.blendMode = LayerBlendMode::multiply;
    const ImageLayer b = opaque(QStringLiteral("B"), QPointF(20, 20));
    open(session, {a, b}, b.id);
    const CanvasDocument before = *session.document;
    session.mergeLayers();
    const CanvasDocument after = *session.document;

    session.undo();
    QVERIFY(*session.document == before);
    session.redo();
    QVERIFY(*session.document == after);
    // Redo must restore the same merged layer with its id, not merge again into a new one.
    QCOMPARE(session.document->layers[0].id, after.layers[0].id);
}

void tst_LayerMerge::overSurfaceCapChangesNothing()
{
    EditorSession session;
    const ImageLayer a = opaque(QStringLiteral("A"), QPointF(0, 0));
    const ImageLayer b = opaque(QStringLiteral("B"), QPointF(5, 5));
    // The canvas has 20000 * 15000 = 300 million pixels, while the two layers span only 15 x 15.
    // The refusal therefore depends on the canvas size.
    open(session, {a, b}, b.id, {}, QSize(20000, 15000));
    const CanvasDocument before = *session.document;
    // The merge is still offered: the size is checked only when mergeLayers runs, which reports
    // the failure through brushError.
    QVERIFY(session.canMergeLayers());
    session.mergeLayers();

    QVERIFY(*session.document == before);
    QVERIFY(session.history.undoEntries().empty());
    QVERIFY(session.brushError.has_value());
    QVERIFY(session.brushError->contains(QStringLiteral("megapixels")));
}

namespace {

// Builds a pixel layer with a red shadow of strength 0.8.
ImageLayer shadowed(const QString &name, QImage image, const LayerTransform &placement, double distance, double blur)
{
    ImageLayer layer = pixels(name, QPointF(placement.x, placement.y), std::move(image));
    // Replaces the transform set by pixels(), which knows only a position, so that size and
    // rotation apply as well.
    layer.transform = placement;
    LayerEffects effects;
    PaletteColor red;
    red.red = 1;
    effects.shadow = ShadowEffect{std::nullopt, 90, distance, blur, red, 0.8};
    layer.effects = effects;
    return layer;
}

} // namespace

// A turned, masked layer with a shadow merged down: the pixels the export draws of the two.
void tst_LayerMerge::effectsMergeAsTheyExport()
{
    EditorSession session;
    const ImageLayer below = pixels(QStringLiteral("A"), QPointF(0, 0), TestSupport::solidImage(120, 120, 0, 60, 0, 255));
    ImageLayer above = shadowed(QStringLiteral("B"), TestSupport::noiseImage(50, 40, 9, 255),
                                TestSupport::box(30, 20, 50, 40, 180), 12, 3);
    QImage mask = TestSupport::solidGrey(50, 40, 255);
    // Blanks the left 20 of 50 mask columns. After the half turn they lie on the right, so the
    // layer shows only from x = 30 to 60 on the canvas.
    for (int y = 0; y < 40; ++y)
        std::fill(mask.scanLine(y), mask.scanLine(y) + 20, uchar(0));
    above.mask = LayerMask(ImportedImage(mask, QImage(), QString()), true, std::nullopt, true);
    open(session, {below, above}, above.id, {}, QSize(120, 120));
    // Rendered before the merge, which replaces the two layers this picture is made of.
    const QImage expected = ImageExporter::render(EditorSession::snapshotOf(*session.document, above.id)).image;

    session.mergeLayers();
    QVERIFY(!session.brushError);
    QCOMPARE(session.document->layers.size(), size_t(1));
    const ImageLayer &merged = activeOf(session);
    QCOMPARE(QRectF(merged.transform.x, merged.transform.y, merged.transform.width, merged.transform.height),
             QRectF(0, 0, 120, 120));
    // Identical images pass, and otherwise a difference of up to 1 is accepted for rounding.
    QCOMPARE(TestSupport::firstDifference(merged.image->image(), expected).isEmpty()
                 || TestSupport::largestDifference(merged.image->image(), expected) <= 1,
             true);
    // The shadow shows below the layer's box, not above it.
    COMPARE_PIXEL(merged.image->image(), 40, 65, (Pixel{204, 12, 0, 255}), 1);
}

// Effects that cannot be made stop the merge with their message; nothing changes.
void tst_LayerMerge::effectsOverLimitsChangeNothing()
{
    EditorSession session;
    const ImageLayer a = opaque(QStringLiteral("A"), QPointF(0, 0));
    const ImageLayer b = shadowed(QStringLiteral("B"), TestSupport::solidImage(50000, 100, 0, 0, 255, 255),
                                  TestSupport::box(0, 0, 50000, 100), 5000, 500);
    // The canvas is small here, so the refusal comes from the shadowed layer, not from the canvas
    // size as in overSurfaceCapChangesNothing.
    open(session, {a, b}, b.id, {}, QSize(200, 200));
    const CanvasDocument before = *session.document;
    session.mergeLayers();
    QVERIFY(*session.document == before);
    QVERIFY(session.history.undoEntries().empty());
    QCOMPARE(session.brushError, QString::fromUtf8(ProjectError(ProjectError::overLimits).what()));
}

// Runs the tests with a QCoreApplication only, so they cannot use widgets or pixmaps. The moc
// include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_LayerMerge)
#include "tst_LayerMerge.moc"
