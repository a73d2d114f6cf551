/*
 * Drives transform edits through EditorSession and checks the document, the selection and the undo
 * titles they leave behind. beginTransform() opens a pending edit, previewTransform() and
 * nudgeLayer() change only its box, and commitTransform() writes the result to the layers as one
 * history step, while cancelTransform() drops it. The same cycle is exercised for a single layer,
 * several layers, a group's content, a mask, and copies made at the start of a drag. Fixtures put
 * a small document straight into the session, so the history starts out empty.
 */
#include "session/EditorSession.h"
#include "document/ToolDefaults.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

using TestSupport::box;

namespace {

// The requested size is also the layer's box size at scale 1; the colour is arbitrary and opaque.
ImportedImage raster(int width, int height)
{
    const QImage image = TestSupport::solidImage(width, height, 5, 6, 7, 255);
    return ImportedImage(image, image, QStringLiteral("r"));
}

// The 4 x 4 pixels deliberately match none of the 10 x 10 layer boxes, so an expected mask
// placement can only come from a box and not from the mask's own size.
ImportedImage maskRaster()
{
    const QImage image = TestSupport::solidGrey(4, 4, 255);
    return ImportedImage(image, image, QStringLiteral("Layer Mask"));
}

// Takes the box by value, so passing the session's pending box leaves it untouched until the
// result goes through previewTransform().
LayerTransform movedBy(LayerTransform t, double dx, double dy)
{
    t.x += dx;
    t.y += dy;
    return t;
}

ImageLayer pixelLayer(const QString &name, QPointF at, std::optional<QUuid> parent = std::nullopt)
{
    ImageLayer layer(raster(10, 10), at);
    layer.name = name;
    layer.parentID = parent;
    return layer;
}

// Nesting is expressed by parentID alone: the document's layer list is flat, and a group is an
// entry in it like the others.
ImageLayer group(const QString &name, std::optional<QUuid> parent = std::nullopt)
{
    ImageLayer layer(name, QSizeF(100, 100));
    layer.isGroup = true;
    layer.parentID = parent;
    return layer;
}

// A (0, 0), B (20, 0), C (40, 0), C the active layer.
void openThree(EditorSession &session)
{
    CanvasDocument document(100, 100);
    document.layers = {pixelLayer("A", QPointF(0, 0)), pixelLayer("B", QPointF(20, 0)),
                       pixelLayer("C", QPointF(40, 0))};
    session.document = document;
    session.setActiveLayerID(document.layers[2].id);
}

// The reference points into the session's layer list, so copy the layer or its id before anything
// that can change that list. qFatal() aborts, which is why no return follows it. With duplicate
// names the first in list order is returned.
const ImageLayer &named(const EditorSession &session, const QString &name)
{
    for (const ImageLayer &layer : session.document->layers) {
        if (layer.name == name)
            return layer;
    }
    qFatal("no layer named %s", qPrintable(name));
}

// Reads the undo side of the history; an empty list means that no step was recorded.
QStringList titles(const EditorSession &session)
{
    QStringList result;
    for (const DocumentHistory::Entry &entry : session.history.undoEntries())
        result << entry.title;
    return result;
}

} // namespace

class tst_TransformEditing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void nudgeWithoutEditIsOneStep();
    void nudgesDuringEditAreOneStep();
    void moveBackLeavesNoEntry();
    void previewIgnoresInvalidBoxes();
    void cancelLeavesDocument();
    void groupOfSelectedLayers();
    void selectedGroupMovesItsVisibleContent();
    void deepContentStaysPut();
    void unlinkedMaskMovesAlone();
    void linkedMaskFollows();
    void editedAndDisplayedTransforms();
    void noActiveLayer();
    void canTransform();
    void duplicateDragOfTwoLayers();
    void duplicateDragOfOneLayer();
    void cancelledDuplicateDrag();
    void duplicateLayersOfGroup();
    void toggles();
};

void tst_TransformEditing::initTestCase()
{
    // Qt derives its default settings and data locations from the application name, so it is set
    // before the first session is created.
    QCoreApplication::setApplicationName(QStringLiteral("VellanorTests"));
}

void tst_TransformEditing::nudgeWithoutEditIsOneStep()
{
    EditorSession session;
    openThree(session);
    // With no edit open, a nudge opens one, moves the box and commits it in a single call, so
    // nothing is left pending afterwards.
    session.nudgeLayer(1, 0);
    QVERIFY(!session.transformEdit);
    QCOMPARE(titles(session), QStringList({"Transform Layer"}));
    QCOMPARE(named(session, "C").transform, box(41, 0, 10, 10));
    QCOMPARE(named(session, "B").transform, box(20, 0, 10, 10));
    session.undo();
    QCOMPARE(named(session, "C").transform, box(40, 0, 10, 10));
}

void tst_TransformEditing::nudgesDuringEditAreOneStep()
{
    EditorSession session;
    openThree(session);
    session.beginTransform(false, false);
    for (int i = 0; i < 3; ++i)
        session.nudgeLayer(0, 10);
    QVERIFY(session.transformEdit);
    QVERIFY(titles(session).isEmpty());
    QCOMPARE(named(session, "C").transform, box(40, 0, 10, 10)); // untouched while pending
    // The three nudges added up in the pending box, 3 * 10 = 30, and reach the layer only now, as
    // one step.
    session.commitTransform();
    QCOMPARE(titles(session), QStringList({"Transform Layer"}));
    QCOMPARE(named(session, "C").transform, box(40, 30, 10, 10));
}

void tst_TransformEditing::moveBackLeavesNoEntry()
{
    EditorSession session;
    openThree(session);
    session.beginTransform(false, false);
    session.previewTransform(box(70, 70, 10, 10));
    // Returns to exactly the box the edit began with, so the commit finds no change and records
    // nothing.
    session.previewTransform(box(40, 0, 10, 10));
    session.commitTransform();
    QVERIFY(titles(session).isEmpty());
    QVERIFY(!session.transformEdit);
}

void tst_TransformEditing::previewIgnoresInvalidBoxes()
{
    EditorSession session;
    openThree(session);
    session.beginTransform(false, false);
    // The spy is attached after beginTransform(), so signals from opening the edit are not
    // counted.
    QSignalSpy changed(&session, &EditorSession::changed);
    // A width of 0 and an x of 2,000,000 are both invalid. Such a box is dropped whole: the
    // pending box keeps its last valid value and no signal is sent.
    session.previewTransform(box(1, 1, 0, 10));
    session.previewTransform(box(2'000'000, 1, 10, 10));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(session.transformEdit->box, box(40, 0, 10, 10));

    // Without an open edit a valid box changes nothing either.
    session.cancelTransform();
    // Cancelling may itself have emitted the signal, so the count starts again from zero.
    changed.clear();
    session.previewTransform(box(1, 1, 10, 10));
    QCOMPARE(changed.count(), 0);
}

void tst_TransformEditing::cancelLeavesDocument()
{
    EditorSession session;
    openThree(session);
    const CanvasDocument before = *session.document;
    session.beginTransform(true, false);
    QCOMPARE(session.tool, NavigationTool::move);
    QVERIFY(session.transformEdit->isExplicit);
    // Set by hand to stand for guides left over from a snapped drag; cancelling has to clear them
    // along with the edit.
    session.snapGuides.x = {1.0};
    session.previewTransform(box(0, 50, 30, 30));
    session.cancelTransform();
    QVERIFY(!session.transformEdit);
    QVERIFY(*session.document == before);
    QVERIFY(session.snapGuides.isEmpty());
    QVERIFY(titles(session).isEmpty());
}

void tst_TransformEditing::groupOfSelectedLayers()
{
    EditorSession session;
    openThree(session);
    session.selectLayers({named(session, "A").id, named(session, "B").id}, named(session, "B").id);
    QVERIFY(session.transformsAsGroup());
    // The group box is the union of the members: A covers x 0 to 10 and B covers 20 to 30, which
    // gives 30 x 10.
    QCOMPARE(session.groupTransformBox(), std::optional(box(0, 0, 30, 10)));
    QCOMPARE(session.transformPixelSize(), std::optional(QSizeF(30, 10)));

    session.beginTransform(false, false);
    QVERIFY(session.transformEdit->group);
    // Doubling the box about its top-left doubles both members' boxes and offsets.
    session.previewTransform(box(0, 0, 60, 20));
    QCOMPARE(session.pendingTransform(named(session, "B")), std::optional(box(40, 0, 20, 20)));
    // C is not selected, so it has no pending box, although B's pending position coincides with
    // C's.
    QVERIFY(!session.pendingTransform(named(session, "C")));
    session.commitTransform();
    QCOMPARE(titles(session), QStringList({"Transform Layers"}));
    QCOMPARE(named(session, "A").transform, box(0, 0, 20, 20));
    QCOMPARE(named(session, "B").transform, box(40, 0, 20, 20));
    QCOMPARE(named(session, "C").transform, box(40, 0, 10, 10));
}

// Selecting a group transforms the visible pixel layers inside it, not the group entry itself.
// Hidden content keeps its place.
void tst_TransformEditing::selectedGroupMovesItsVisibleContent()
{
    EditorSession session;
    CanvasDocument document(100, 100);
    const ImageLayer g = group("G");
    ImageLayer hidden = pixelLayer("hidden", QPointF(50, 50), g.id);
    hidden.isVisible = false;
    ImageLayer masked = pixelLayer("masked", QPointF(0, 0), g.id);
    masked.mask = LayerMask(maskRaster(), true, std::nullopt, false); // unlinked
    document.layers = {g, pixelLayer("in", QPointF(10, 10), g.id), hidden, masked};
    session.document = document;
    session.selectLayer(g.id);
    // The mask selection must not redirect the edit: a group selection moves as a group
    // regardless.
    session.setIsMaskSelected(true);

    QVERIFY(session.transformsAsGroup());
    // "in" and "masked" count; the hidden layer and the group entry do not.
    QCOMPARE(session.groupTransformMembers().size(), size_t(2));
    session.nudgeLayer(5, 0);
    QCOMPARE(titles(session), QStringList({"Transform Layers"}));
    QCOMPARE(named(session, "in").transform, box(15, 10, 10, 10));
    QCOMPARE(named(session, "masked").transform, box(5, 0, 10, 10));
    // The unlinked mask stays where it was: it now has the old box as its own placement.
    QCOMPARE(named(session, "masked").mask->placement, std::optional(box(0, 0, 10, 10)));
    QCOMPARE(named(session, "hidden").transform, box(50, 50, 10, 10));
    QCOMPARE(named(session, "G").transform, g.transform);
}

void tst_TransformEditing::deepContentStaysPut()
{
    // A chain of 64 groups below the selected one: only layers within 63 levels below it move.
    EditorSession session;
    CanvasDocument document(100, 100);
    document.layers.push_back(group("G0"));
    // A direct child of the selected group is at level 1.
    document.layers.push_back(pixelLayer("shallow", QPointF(0, 0), document.layers.back().id));
    std::optional<QUuid> parent = document.layers.front().id;
    for (int depth = 1; depth <= 64; ++depth) {
        document.layers.push_back(group(QStringLiteral("G%1").arg(depth), parent));
        parent = document.layers.back().id;
        // G62 is 62 levels below G0, so its child is at level 63, the last one that still moves.
        // The child of G63 is at level 64 and stays.
        if (depth == 62)
            document.layers.push_back(pixelLayer("at 63", QPointF(0, 0), parent));
        if (depth == 63)
            document.layers.push_back(pixelLayer("at 64", QPointF(0, 0), parent));
    }
    session.document = document;
    session.selectLayer(document.layers.front().id);
    session.nudgeLayer(1, 0);
    QCOMPARE(named(session, "shallow").transform.x, 1.0);
    QCOMPARE(named(session, "at 63").transform.x, 1.0);
    QCOMPARE(named(session, "at 64").transform.x, 0.0);
}

void tst_TransformEditing::unlinkedMaskMovesAlone()
{
    EditorSession session;
    openThree(session);
    // The mask has no placement of its own yet, so it covers its layer's box. The final argument
    // leaves it unlinked, which is what lets it be transformed alone.
    session.document->layers.edit(2).mask = LayerMask(maskRaster(), true, std::nullopt, false);
    session.setIsMaskSelected(true);
    QVERIFY(session.transformTargetsMask());
    // There is no pixel size to report while the mask is the target.
    QVERIFY(!session.transformPixelSize());
    session.beginTransform(false, false);
    QVERIFY(session.transformEdit->targetsMask);
    session.previewTransform(box(45, 5, 10, 10));
    // The pending box belongs to the mask, so the layer reports none and is still displayed at its
    // old place.
    QVERIFY(!session.pendingTransform(named(session, "C")));
    QCOMPARE(session.displayedTransform(named(session, "C")), box(40, 0, 10, 10));
    session.commitTransform();
    QCOMPARE(titles(session), QStringList({"Transform Layer Mask"}));
    QCOMPARE(named(session, "C").transform, box(40, 0, 10, 10));
    QCOMPARE(named(session, "C").mask->placement, std::optional(box(45, 5, 10, 10)));

    // Moving the mask back onto its layer drops its own placement.
    session.beginTransform(false, false);
    // A second edit starts from the mask's own placement, not from the layer's box.
    QCOMPARE(session.transformEdit->box, box(45, 5, 10, 10));
    session.previewTransform(box(40, 0, 10, 10));
    session.commitTransform();
    QVERIFY(!named(session, "C").mask->placement);
}

void tst_TransformEditing::linkedMaskFollows()
{
    EditorSession session;
    openThree(session);
    // The mask is linked but placed 10 to the right of its layer. The nudge must move both by 7
    // and so keep that distance.
    session.document->layers.edit(2).mask = LayerMask(maskRaster(), true, box(50, 0, 10, 10), true);
    session.setIsMaskSelected(true);
    QVERIFY(!session.transformTargetsMask()); // a linked mask moves with its layer
    session.nudgeLayer(0, 7);
    QCOMPARE(named(session, "C").transform, box(40, 7, 10, 10));
    QCOMPARE(named(session, "C").mask->placement, std::optional(box(50, 7, 10, 10)));
}

void tst_TransformEditing::editedAndDisplayedTransforms()
{
    EditorSession session;
    openThree(session);
    // Copies, because the commit below changes the session's layers. The session still recognises
    // the copy as C and returns C's pending box for it.
    const ImageLayer c = named(session, "C");
    const ImageLayer a = named(session, "A");
    QCOMPARE(session.editedTransform(c), c.transform);
    QCOMPARE(session.transformPixelSize(), std::optional(QSizeF(10, 10)));
    session.beginTransform(false, false);
    session.previewTransform(box(1, 2, 30, 40));
    QCOMPARE(session.editedTransform(c), box(1, 2, 30, 40));
    QCOMPARE(session.displayedTransform(c), box(1, 2, 30, 40));
    QCOMPARE(session.editedTransform(a), a.transform);
    QCOMPARE(session.displayedTransform(a), a.transform);
    session.commitTransform();

    // With a group selected and no edit open, the active layer shows the group box.
    session.selectLayers({a.id, c.id}, c.id);
    // A covers (0, 0) to (10, 10), and C now covers (1, 2) to (31, 42), so their union is 31 x 42.
    QCOMPARE(session.editedTransform(named(session, "C")), box(0, 0, 31, 42));
}

// Without an active layer there is nothing to transform, so the nudge must neither open an edit
// nor record a step.
void tst_TransformEditing::noActiveLayer()
{
    EditorSession session;
    openThree(session);
    session.setActiveLayerID(std::nullopt);
    const ImageLayer b = named(session, "B");
    QCOMPARE(session.editedTransform(b), b.transform);
    QVERIFY(!session.transformPixelSize());
    QVERIFY(!session.canTransform());
    session.nudgeLayer(3, 3);
    QVERIFY(titles(session).isEmpty());
    QVERIFY(!session.transformEdit);
}

// Tries one obstacle at a time and removes it before the next, so each refusal has a single cause:
// no document, a hidden layer, no pixels, a busy project, an edit already open.
void tst_TransformEditing::canTransform()
{
    EditorSession session;
    QVERIFY(!session.canTransform());
    openThree(session);
    QVERIFY(session.canTransform());
    session.document->layers.edit(2).isVisible = false;
    QVERIFY(!session.canTransform());
    session.document->layers.edit(2).isVisible = true;
    session.document->layers.edit(2).image.reset();
    QVERIFY(!session.canTransform());
    session.document->layers.edit(2).image = raster(2, 2);
    session.isProjectBusy = true;
    QVERIFY(!session.canTransform());
    session.isProjectBusy = false;
    session.beginTransform(false, false);
    QVERIFY(!session.canTransform()); // an open edit is never replaced
}

void tst_TransformEditing::duplicateDragOfTwoLayers()
{
    EditorSession session;
    openThree(session);
    const QUuid a = named(session, "A").id;
    const QUuid b = named(session, "B").id;
    session.selectLayers({a, b}, b);
    const CanvasDocument before = *session.document;

    // The copies are inserted right away and become the selection, so the group edit opened here
    // moves them and not the originals. The earlier selection is kept for a cancel.
    session.beginDuplicateTransform();
    QVERIFY(session.transformDuplicate);
    QCOMPARE(session.document->layers.size(), size_t(5));
    QCOMPARE(session.transformDuplicate->copyIDs.size(), size_t(2));
    QCOMPARE(session.transformDuplicate->previousSelection, QSet<QUuid>({a, b}));
    const QSet<QUuid> copies(session.transformDuplicate->copyIDs.begin(), session.transformDuplicate->copyIDs.end());
    QCOMPARE(session.selectedLayerIDs, copies);
    QVERIFY(session.transformEdit && session.transformEdit->group);

    session.previewTransform(movedBy(session.transformEdit->box, 0, 30));
    session.commitTransform();
    QVERIFY(!session.transformDuplicate);
    QCOMPARE(titles(session), QStringList({"Duplicate Layers"}));
    // depth() is not the number of entries: one is recorded, yet it must be back at 0 once the
    // drag has ended.
    QCOMPARE(session.history.depth(), 0);

    // The copies gathered as one run above the topmost original, at the dropped place;
    // originals unchanged.
    const LayerList &layers = session.document->layers;
    QCOMPARE(layers[0], before.layers[0]);
    QCOMPARE(layers[1], before.layers[1]);
    QCOMPARE(layers[2].name, QStringLiteral("A copy"));
    QCOMPARE(layers[2].transform, box(0, 30, 10, 10));
    QCOMPARE(layers[3].name, QStringLiteral("B copy"));
    QCOMPARE(layers[3].transform, box(20, 30, 10, 10));
    QCOMPARE(layers[4], before.layers[2]);
    QVERIFY(layers[2].image == *before.layers[0].image); // copies share the pixels

    // Copying and moving form one step, so a single undo removes the copies together with their
    // new position.
    session.undo();
    QVERIFY(*session.document == before);
}

void tst_TransformEditing::duplicateDragOfOneLayer()
{
    EditorSession session;
    openThree(session);
    // With no multiple selection the active layer C is copied. The nudge goes into the edit opened
    // here, so only the copy moves, from 40 to 45, and the title is singular.
    session.beginDuplicateTransform();
    session.nudgeLayer(5, 0);
    session.commitTransform();
    QCOMPARE(titles(session), QStringList({"Duplicate Layer"}));
    QCOMPARE(session.document->layers.size(), size_t(4));
    QCOMPARE(session.document->layers[3].transform, box(45, 0, 10, 10));
    QCOMPARE(session.document->layers[2].transform, box(40, 0, 10, 10));
}

void tst_TransformEditing::cancelledDuplicateDrag()
{
    EditorSession session;
    openThree(session);
    const QUuid a = named(session, "A").id;
    const QUuid b = named(session, "B").id;
    // The active layer is A, not the last one selected, so the restored active layer can be told
    // apart from a default choice.
    session.selectLayers({a, b}, a);
    const CanvasDocument before = *session.document;

    session.beginDuplicateTransform();
    session.previewTransform(movedBy(session.transformEdit->box, 9, 9));
    // Cancelling takes the inserted copies out again and brings back both the selection and the
    // active layer, without leaving a history entry or an open step.
    session.cancelTransform();
    QVERIFY(!session.transformEdit && !session.transformDuplicate);
    QVERIFY(*session.document == before);
    QVERIFY(titles(session).isEmpty());
    QCOMPARE(session.history.depth(), 0);
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>({a, b}));
    QCOMPARE(session.activeLayerID, std::optional(a));
}

void tst_TransformEditing::duplicateLayersOfGroup()
{
    EditorSession session;
    CanvasDocument document(100, 100);
    const ImageLayer g = group("G");
    const ImageLayer inner = group("inner", g.id);
    ImageLayer base = pixelLayer("base", QPointF(0, 0), inner.id);
    ImageLayer clipped = pixelLayer("clipped", QPointF(0, 0), inner.id);
    // The clipped layer refers to base by id. The copied layer has to refer to the copy of base
    // instead, or it would depend on the original's content.
    clipped.maskSourceID = base.id;
    const ImageLayer outside = pixelLayer("outside", QPointF(0, 0));
    document.layers = {g, inner, base, clipped, outside};
    session.document = document;
    session.selectLayer(g.id);

    session.duplicateLayers({g.id}, QStringLiteral("Duplicate Layer"));
    QCOMPARE(titles(session), QStringList({"Duplicate Layer"}));
    const LayerList &layers = session.document->layers;
    // The five original layers plus four copies: the group, its inner group and the two pixel
    // layers.
    QCOMPARE(layers.size(), size_t(9));
    QStringList order;
    for (const ImageLayer &layer : layers)
        order << layer.name;
    // The copies as one block directly above the group; only the group's copy is renamed.
    QCOMPARE(order, QStringList({"G", "G copy", "inner", "base", "clipped", "inner", "base", "clipped", "outside"}));
    const ImageLayer &groupCopy = layers[1];
    QVERIFY(groupCopy.id != g.id);
    QCOMPARE(session.activeLayerID, std::optional(groupCopy.id));
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>({groupCopy.id}));
    // Parent links inside the copy lead to copied groups, at both levels.
    QCOMPARE(layers[2].parentID, std::optional(groupCopy.id));
    QCOMPARE(layers[3].parentID, std::optional(layers[2].id));
    QCOMPARE(layers[4].parentID, std::optional(layers[2].id));
    QCOMPARE(layers[4].maskSourceID, std::optional(layers[3].id));
    QCOMPARE(layers[7], clipped); // the original is untouched

    // The copy is drawn inside its own group, directly above the original group.
    const LayerList drawn = session.document->renderLayers();
    QCOMPARE(drawn.size(), size_t(5));
    QCOMPARE(drawn[2].id, layers[3].id);

    // Not while layers cannot be edited.
    session.isProjectBusy = true;
    session.duplicateLayers({g.id}, QStringLiteral("Duplicate Layer"));
    QCOMPARE(session.document->layers.size(), size_t(9));
}

void tst_TransformEditing::toggles()
{
    EditorSession session;
    QSignalSpy changed(&session, &EditorSession::changed);
    session.setTransformAutoSelect(true);
    session.setShowsTransformControls(false);
    session.setLocksTransformRatio(false);
    // One signal for each of the three setters.
    QCOMPARE(changed.count(), 3);
    QVERIFY(session.transformAutoSelect && !session.showsTransformControls && !session.locksTransformRatio);
    // Qt Test runs slots in declaration order, so this is reached after the other tests have
    // created their sessions. A slot declared after this one would run with ToolDefaults already
    // enabled.
    ToolDefaults::enable();
    // Repeats values the session already holds, now that ToolDefaults is enabled; a session
    // constructed afterwards must start with them.
    session.setTransformAutoSelect(true);
    session.setShowsTransformControls(false);
    const EditorSession reopened;
    QVERIFY(reopened.transformAutoSelect);
    QVERIFY(!reopened.showsTransformControls);
    QVERIFY(reopened.locksTransformRatio); // never stored
}

QTEST_GUILESS_MAIN(tst_TransformEditing)
#include "tst_TransformEditing.moc"
