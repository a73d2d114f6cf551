/*
 * Checks how an EditorSession changes a layer's opacity, blend mode and mask, and what each change
 * leaves in the undo history. A test builds its own session, puts a small document into it with
 * open(), calls session methods, then compares the document, the undo titles or session state such
 * as the mask selection. Setup writes straight to session.document and so records nothing, which
 * lets the tests compare the whole undo list with the exact entries they expect.
 */
#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include <QPainterPath>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {

// Gives a 10 by 10 layer built from a size alone. The tests rely on its starting state: opacity
// 1.0, blend mode normal and no mask.
ImageLayer plain(const QString &name)
{
    return ImageLayer(name, QSizeF(10, 10));
}

// Gives a layer filled with one opaque colour at the document origin, so that layer pixels and
// document coordinates coincide when a mask is read back.
ImageLayer pixels(int width, int height)
{
    const QImage image = TestSupport::solidImage(width, height, 10, 20, 30, 255);
    return ImageLayer(ImportedImage(image, image, "P"), QPointF(0, 0));
}

// Lists the undo titles oldest first, so last() is the newest step.
QStringList titles(const EditorSession &session)
{
    QStringList result;
    for (const DocumentHistory::Entry &entry : session.history.undoEntries())
        result << entry.title;
    return result;
}

// Replaces the session's document and makes the first layer active, or none when the list is
// empty. Layer ids survive the copying, so callers can go on using a.id from their local layers.
// The history is not cleared: a second open() on the same session keeps the earlier undo entries.
void open(EditorSession &session, const std::vector<ImageLayer> &layers, int width = 40, int height = 30)
{
    CanvasDocument document(width, height);
    document.layers = LayerList(layers);
    session.document = document;
    session.setActiveLayerID(layers.empty() ? std::nullopt : std::optional(layers.front().id));
}

} // namespace

// Qt Test runs the private slots in the order declared here. The slot ending in _data is not a
// test of its own; it supplies the rows for opacity(), which runs once per row.
class tst_LayerAppearance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opacity_data();
    void opacity();
    void opacityDrag();
    void selectedLayersOpacity();
    void blendModes();
    void blendPreview();
    void toggleAndDeleteMask();
    void solidMasks();
    void maskFromSelection();
    void maskFromSelectionTooSmall();
    void maskAlone();
    void maskLinkAndCopy();
};

void tst_LayerAppearance::opacity_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("stored");
    QTest::addColumn<int>("entries");
    QTest::newRow("clamped high") << 1.7 << 1.0 << 0; // already 1: no change
    QTest::newRow("clamped low") << -3.0 << 0.0 << 1;
    QTest::newRow("half") << 0.5 << 0.5 << 1;
    // Non-finite values are ignored, not clamped, so the starting opacity of 1.0 stays and no undo
    // entry appears.
    QTest::newRow("not a number") << std::nan("") << 1.0 << 0;
    QTest::newRow("infinite") << HUGE_VAL << 1.0 << 0;
}

void tst_LayerAppearance::opacity()
{
    QFETCH(double, value);
    QFETCH(double, stored);
    QFETCH(int, entries);
    EditorSession session;
    open(session, {plain("A")});
    QSignalSpy changed(&session, &EditorSession::changed);
    session.setLayerOpacity(value);
    QCOMPARE(session.document->layers[0].opacity, stored);
    QCOMPARE(int(session.history.undoEntries().size()), entries);
    // The stored 1.0 alone would not tell an ignored infinity from one clamped to 1.0, so the
    // ignored rows must also send no changed signal.
    if (!std::isfinite(value))
        QCOMPARE(changed.count(), 0);

    // From a lower start the clamp shows.
    session.document->layers.edit(0).opacity = 0.3;
    session.setLayerOpacity(1.7);
    if (std::isfinite(value))
        QCOMPARE(session.document->layers[0].opacity, 1.0);
}

void tst_LayerAppearance::opacityDrag()
{
    EditorSession session;
    open(session, {plain("A"), plain("B")});
    // Between begin and finish, the steps 1.0 to 0.8 to 0.5 merge into one undo entry, and a
    // single undo goes back to 1.0, not to 0.8.
    session.beginOpacityEdit();
    session.setLayerOpacity(0.8);
    session.setLayerOpacity(0.5);
    session.finishOpacityEdit();
    QCOMPARE(titles(session), QStringList{"Layer Opacity"});
    QCOMPARE(session.document->layers[0].opacity, 0.5);
    session.undo();
    QCOMPARE(session.document->layers[0].opacity, 1.0);

    // A drag back to the start leaves nothing; a blend mode change closes an open drag first.
    session.beginOpacityEdit();
    session.setLayerOpacity(0.2);
    session.setLayerOpacity(1.0);
    session.setLayerBlendMode(LayerBlendMode::multiply);
    QVERIFY(!session.opacityEditLayerID);
    // The drag went 1.0, 0.2, 1.0, so closing it adds no opacity entry and the blend mode change
    // stands alone in the list.
    QCOMPARE(session.history.depth(), 0);
    QCOMPARE(titles(session), QStringList{"Layer Blend Mode"});
}

void tst_LayerAppearance::selectedLayersOpacity()
{
    EditorSession session;
    ImageLayer a = plain("A");
    ImageLayer g = plain("G");
    a.opacity = 0.3;
    g.isGroup = true;
    g.opacity = 0.7;
    open(session, {a, g});
    // Both layers are selected, but only the first differs from 0.7. The call covers the selection
    // as one undo step, not one per layer.
    session.selectLayers({a.id, g.id}, a.id);
    session.setSelectedLayersOpacity(0.7);
    QCOMPARE(session.document->layers[0].opacity, 0.7);
    QCOMPARE(titles(session), QStringList{"Layer Opacity"});

    // Nothing to change: an open drag stays open.
    session.selectLayers({a.id}, a.id);
    session.beginOpacityEdit();
    session.setSelectedLayersOpacity(0.7);
    QVERIFY(session.opacityEditLayerID);
    session.finishOpacityEdit();
}

void tst_LayerAppearance::blendModes()
{
    EditorSession session;
    ImageLayer a = plain("A");
    a.blendMode = LayerBlendMode::screen;
    open(session, {a});
    // Cycling wraps round: 24 steps forward end on the starting mode, screen, and each step
    // records its own undo entry.
    for (int i = 0; i < 24; ++i)
        session.cycleBlendMode(true);
    QCOMPARE(session.document->layers[0].blendMode, LayerBlendMode::screen);
    QCOMPARE(session.history.undoEntries().size(), size_t(24));

    // Normal and luminosity are the two ends of the cycle, so one step back from normal wraps to
    // luminosity and one step forward returns.
    a.blendMode = LayerBlendMode::normal;
    open(session, {a});
    session.cycleBlendMode(false);
    QCOMPARE(session.document->layers[0].blendMode, LayerBlendMode::luminosity);
    session.cycleBlendMode(true);
    QCOMPARE(session.document->layers[0].blendMode, LayerBlendMode::normal);

    // Groups take no blend mode.
    EditorSession groups;
    ImageLayer g = plain("G");
    g.isGroup = true;
    open(groups, {g});
    groups.cycleBlendMode(true);
    groups.setLayerBlendMode(LayerBlendMode::multiply);
    QCOMPARE(groups.document->layers[0].blendMode, LayerBlendMode::normal);
    QVERIFY(groups.history.undoEntries().empty());
}

void tst_LayerAppearance::blendPreview()
{
    EditorSession session;
    const ImageLayer a = plain("A");
    const ImageLayer b = plain("B");
    open(session, {a, b});
    QSignalSpy changed(&session, &EditorSession::changed);
    // A preview changes only what displayedBlendMode() reports for the active layer; it adds no
    // undo entry, and the other layer still shows normal.
    session.previewBlendMode(LayerBlendMode::difference, a.id);
    session.previewBlendMode(LayerBlendMode::difference, a.id); // the same: no second signal
    QCOMPARE(changed.count(), 1);
    QCOMPARE(session.displayedBlendMode(session.document->layers[0]), LayerBlendMode::difference);
    QCOMPARE(session.displayedBlendMode(session.document->layers[1]), LayerBlendMode::normal);
    session.previewBlendMode(LayerBlendMode::difference, b.id); // not the active layer: cleared
    QVERIFY(!session.blendModePreview);
    QVERIFY(session.history.undoEntries().empty());
}

void tst_LayerAppearance::toggleAndDeleteMask()
{
    EditorSession session;
    ImageLayer a = plain("A");
    a.mask = LayerMask::solid(true);
    open(session, {a});
    // The whole document is compared after two toggles, so a toggle may change nothing but the
    // enabled flag.
    const CanvasDocument before = *session.document;
    session.toggleLayerMask();
    QVERIFY(!session.document->layers[0].mask->enabled);
    session.toggleLayerMask();
    QCOMPARE(*session.document, before);
    QCOMPARE(titles(session), (QStringList{"Disable Layer Mask", "Enable Layer Mask"}));

    // The mask is made the target first, to show that deleting it also drops the mask selection,
    // which would otherwise refer to a mask that is gone.
    session.selectLayerTarget(a.id, true);
    QVERIFY(session.isMaskSelected);
    session.deleteLayerMask();
    QVERIFY(!session.document->layers[0].mask);
    QVERIFY(!session.isMaskSelected);
    QCOMPARE(titles(session).last(), QStringLiteral("Delete Layer Mask"));
}

void tst_LayerAppearance::solidMasks()
{
    EditorSession session;
    open(session, {plain("A")});
    session.addMask(false); // no selection: a solid hiding mask
    QCOMPARE(titles(session), QStringList{"Add Hide-All Mask"});
    // In a mask, 0 hides and 255 shows.
    QCOMPARE(int(session.document->layers[0].mask->image.image().constScanLine(0)[0]), 0);
    QVERIFY(session.isMaskSelected);
    session.addLayerMask(true); // already has one: nothing
    QCOMPARE(titles(session).size(), 1);
}

void tst_LayerAppearance::maskFromSelection()
{
    EditorSession session;
    const ImageLayer layer = pixels(40, 30);
    open(session, {layer});
    QPainterPath path;
    // The selection covers columns 0 to 19 of 40. Hiding it gives 0 there and 255 from column 20
    // on, so the checks at 19 and 20 pin the edge to the exact pixel. The selection is used up by
    // the command.
    path.addRect(0, 0, 20, 30);
    session.document->selection = DocumentSelection(path, false, 0);
    session.addMask(false);
    QCOMPARE(titles(session), QStringList{"Hide Selection"});
    QVERIFY(!session.document->selection);
    QVERIFY(session.isMaskSelected);
    const QImage mask = session.document->layers[0].mask->image.image();
    QCOMPARE(mask.size(), QSize(40, 30));
    QCOMPARE(mask.format(), QImage::Format_Grayscale8);
    QCOMPARE(mask.pixelColor(5, 15).red(), 0);
    QCOMPARE(mask.pixelColor(19, 0).red(), 0);
    QCOMPARE(mask.pixelColor(20, 29).red(), 255);
    QCOMPARE(mask.pixelColor(39, 15).red(), 255);
}

void tst_LayerAppearance::maskFromSelectionTooSmall()
{
    EditorSession session;
    ImageLayer group = plain("G");
    group.isGroup = true;
    // A width of 0.4 is below the one pixel a mask needs, so the request is refused with a
    // message.
    group.transform.width = 0.4;
    open(session, {group});
    QPainterPath path;
    path.addRect(0, 0, 20, 30);
    session.document->selection = DocumentSelection(path, false, 0);
    // Copied after the selection is set, so the later comparison also proves that a refused
    // request keeps the selection.
    const CanvasDocument before = *session.document;
    session.addMask(true);
    QCOMPARE(session.brushError,
             std::optional<QString>("A mask can be made only for a layer of 1 pixel to 200 megapixels."));
    QCOMPARE(*session.document, before);
    QVERIFY(session.history.undoEntries().empty());
}

void tst_LayerAppearance::maskAlone()
{
    EditorSession session;
    ImageLayer a = plain("A");
    ImageLayer b = plain("B");
    const ImageLayer c = plain("C");
    a.mask = LayerMask::solid(true);
    b.mask = LayerMask::solid(false);
    open(session, {a, b, c});
    // At most one layer's mask is shown alone at a time.
    session.toggleMaskAlone(a.id);
    QCOMPARE(session.maskAloneLayer()->id, a.id);
    session.toggleMaskAlone(b.id); // another layer: the view switches to it
    QCOMPARE(session.maskAloneLayer()->id, b.id);
    session.toggleMaskAlone(b.id); // the same layer: off
    QVERIFY(!session.maskAloneLayer());
    session.toggleMaskAlone(c.id); // no mask: only made active
    QCOMPARE(session.activeLayerID, std::optional(c.id));
    QVERIFY(!session.maskAloneLayer());
}

void tst_LayerAppearance::maskLinkAndCopy()
{
    EditorSession session;
    ImageLayer a = plain("A");
    a.mask = LayerMask::solid(true);
    ImageLayer b = plain("B");
    // Moves b away from a, so that the placement check below can tell the source layer's box from
    // the target's own.
    b.transform.x = 5;
    ImageLayer g = plain("G");
    g.isGroup = true;
    open(session, {a, b, g});
    session.toggleMaskLink(a.id);
    QVERIFY(!session.document->layers[0].mask->linked);
    QCOMPARE(titles(session), QStringList{"Unlink Layer Mask"});

    // A mask cannot be copied onto its own layer, nor here onto a group.
    QVERIFY(!session.canCopyMask(a.id, a.id));
    QVERIFY(!session.canCopyMask(a.id, g.id));
    session.copyMask(a.id, b.id);
    QCOMPARE(titles(session).last(), QStringLiteral("Copy Layer Mask"));
    // The copy keeps its place in the document: the source layer's box.
    QCOMPARE(session.document->layers[1].mask->placement, std::optional(a.transform));
    QCOMPARE(session.activeLayerID, std::optional(b.id));
    QVERIFY(session.isMaskSelected);
}

// Supplies main() and runs the slots. The moc include has to follow because a Q_OBJECT class
// defined in a .cpp file needs its generated code compiled in with it.
QTEST_MAIN(tst_LayerAppearance)
#include "tst_LayerAppearance.moc"
