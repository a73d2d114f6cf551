/*
 * Exercises layer deletion through an editor session, above all when a deleted layer supplies a
 * live mask to layers that stay. A test builds a document, picks the active or selected layers,
 * triggers the deletion and then reads back the layer names, the undo titles and the active layer.
 * The question about live masks goes through a static hook on the session class, which a helper
 * object replaces with a fixed answer for the length of a test. Baking finishes after the call
 * returns, so those tests wait for the busy flag to clear before they look at the document.
 */
#include "session/EditorSession.h"
#include "project/ProjectStore.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::Pixel;

namespace {

// Builds a layer from a size alone, matching the 20 x 10 canvas, for tests where pixels don't
// matter. A parent id places it inside that folder.
ImageLayer plain(const QString &name, std::optional<QUuid> parent = std::nullopt)
{
    ImageLayer layer(name, QSizeF(20, 10));
    layer.parentID = parent;
    return layer;
}

ImageLayer folder(const QString &name)
{
    ImageLayer layer = plain(name);
    layer.isGroup = true;
    return layer;
}

// The layer is fully opaque and starts at the canvas origin, so its width alone decides which
// columns it covers.
ImageLayer pixels(const QString &name, int width, int height, uchar r, uchar g, uchar b)
{
    const QImage image = TestSupport::solidImage(width, height, r, g, b, 255);
    return ImageLayer(ImportedImage(image, image, name), QPointF(0, 0));
}

QStringList titles(const EditorSession &session)
{
    QStringList result;
    for (const DocumentHistory::Entry &entry : session.history.undoEntries())
        result << entry.title;
    return result;
}

// Appends ">" to a layer that still has a mask source, so "c1>" is linked and "c1" is not. One
// comparison thus covers order, survival and links. The session must hold a document, as it is
// dereferenced here.
QStringList names(const EditorSession &session)
{
    QStringList result;
    for (const ImageLayer &layer : session.document->layers)
        result << layer.name + (layer.maskSourceID ? QStringLiteral(">") : QString());
    return result;
}

// Answers the live-mask question with a fixed choice and records what was asked.
struct Answer
{
    // The hook captures this, so the object must stay where it is and outlive the deletions it
    // answers. It is shared by the whole class: a second Answer would replace the first, and
    // whichever is destroyed first clears the hook for both.
    explicit Answer(EditorSession::LiveMaskChoice choice)
    {
        EditorSession::liveMaskQuestion = [this, choice](const QString &text, const QString &informative) {
            asked << text;
            informativeText = informative;
            return choice;
        };
    }
    ~Answer() { EditorSession::liveMaskQuestion = nullptr; }
    QStringList asked;
    QString informativeText;
};

// Base (red, the left half of a 20 x 10 canvas) under two clipped layers: c1 blue over the whole
// canvas, c2 green over the whole canvas; a plain layer on top.
struct ClippingStack
{
    ImageLayer base = pixels("Base", 10, 10, 255, 0, 0);
    ImageLayer c1 = pixels("c1", 20, 10, 0, 0, 255);
    ImageLayer c2 = pixels("c2", 20, 10, 0, 255, 0);
    ImageLayer top = plain("Top");

    ClippingStack()
    {
        // Members are initialised before this body runs, so base already has the id that both
        // links need.
        c1.maskSourceID = base.id;
        c2.maskSourceID = base.id;
    }
    // Copies the layers into the session, so the fixture keeps the originals for later comparison.
    // The document goes in first because the active id refers to one of its layers.
    void open(EditorSession &session, std::optional<QUuid> active) const
    {
        CanvasDocument document(20, 10);
        document.layers = {base, c1, c2, top};
        session.document = document;
        session.setActiveLayerID(active);
    }
};

} // namespace

class tst_LayerDeletion : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void plainDeletionAsksNothing();
    void activeLayerAfterDeletion_data();
    void activeLayerAfterDeletion();
    void removeLinksAndDelete();
    void bakeAndDelete();
    void cancel();
    void severalLayersAsk();
    void groupDeletion();
    void failedBakeDeletesNothing();
    void deleteChain();
};

void tst_LayerDeletion::plainDeletionAsksNothing()
{
    // Cancel is the strictest answer here: an unexpected question would be recorded and would also
    // keep the layer from going.
    Answer answer(EditorSession::LiveMaskChoice::cancel);
    EditorSession session;
    const ClippingStack s;
    s.open(session, s.top.id);
    session.deleteActiveLayer();
    QVERIFY(answer.asked.isEmpty());
    QCOMPARE(names(session), (QStringList{"Base", "c1>", "c2>"}));
    QCOMPARE(titles(session), QStringList{"Delete Layer"});
    // The new top layer is active.
    QCOMPARE(session.activeLayerID, std::optional(s.c2.id));
}

// When the active layer goes, the nearest surviving layer above it takes over, or the topmost one
// left if nothing above survives. Deleting 1 and 2 with 2 active gives 3; deleting 2 and 3 with 3
// active gives 1. If the active layer survives, it stays active.
void tst_LayerDeletion::activeLayerAfterDeletion_data()
{
    QTest::addColumn<QList<int>>("deleted");
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("expectedActive"); // index into the original layers; -1 none
    QTest::newRow("middle") << QList<int>{1} << 1 << 2;
    QTest::newRow("top") << QList<int>{3} << 3 << 2;
    QTest::newRow("not the active one") << QList<int>{1} << 3 << 3;
    QTest::newRow("two, the active among them") << QList<int>{1, 2} << 2 << 3;
    QTest::newRow("the two on top") << QList<int>{2, 3} << 3 << 1;
    QTest::newRow("all") << QList<int>{0, 1, 2, 3} << 0 << -1;
}

void tst_LayerDeletion::activeLayerAfterDeletion()
{
    QFETCH(QList<int>, deleted);
    QFETCH(int, active);
    QFETCH(int, expectedActive);
    EditorSession session;
    const std::vector<ImageLayer> layers{plain("A"), plain("B"), plain("C"), plain("D")};
    CanvasDocument document(20, 10);
    document.layers = LayerList(layers);
    session.document = document;
    session.setActiveLayerID(layers[size_t(active)].id);
    std::vector<QUuid> ids;
    for (int index : deleted)
        ids.push_back(layers[size_t(index)].id);
    // No layer here supplies a mask, so the test calls the finishing step directly with the ids
    // and an empty second argument.
    session.finishDeletingLayers(ids, {});
    QCOMPARE(session.document->layers.size(), layers.size() - size_t(deleted.size()));
    QCOMPARE(session.activeLayerID,
             expectedActive < 0 ? std::nullopt : std::optional(layers[size_t(expectedActive)].id));
    // The undo title turns plural with the number of ids passed, and several layers still make a
    // single entry.
    QCOMPARE(titles(session), QStringList{deleted.size() > 1 ? "Delete Layers" : "Delete Layer"});
}

void tst_LayerDeletion::removeLinksAndDelete()
{
    Answer answer(EditorSession::LiveMaskChoice::removeLinksAndDelete);
    EditorSession session;
    const ClippingStack s;
    s.open(session, s.base.id);
    session.deleteActiveLayer();
    QCOMPARE(answer.asked, QStringList{"This layer supplies a live mask"});
    QCOMPARE(answer.informativeText,
             QString::fromUtf8("Bake keeps the current masked appearance in the dependent layers\u2019 "
                               "pixels. Remove Links reveals their pixels. You can undo either choice."));
    QCOMPARE(names(session), (QStringList{"c1", "c2", "Top"}));
    QCOMPARE(titles(session), QStringList{"Delete Layer"});
    // The pixels are the layers' own.
    QCOMPARE(session.document->layers[0].image, s.c1.image);

    // The project saves and loads back.
    QTemporaryDir dir;
    const QString path = dir.filePath("Links.tavr");
    ProjectStore::save(*session.projectSnapshot(), path, std::nullopt);
    QCOMPARE(ProjectStore::load(path).manifest.layers.size(), size_t(3));

    session.undo();
    QCOMPARE(names(session), (QStringList{"Base", "c1>", "c2>", "Top"}));
}

void tst_LayerDeletion::bakeAndDelete()
{
    Answer answer(EditorSession::LiveMaskChoice::bakeAndDelete);
    EditorSession session;
    const ClippingStack s;
    s.open(session, s.base.id);
    session.deleteActiveLayer();
    // The bake is still under way when the call returns. QTRY_VERIFY keeps processing events while
    // it waits, and the document is read only after that.
    QVERIFY(session.isProjectBusy);
    QTRY_VERIFY(!session.isProjectBusy);
    QCOMPARE(names(session), (QStringList{"c1", "c2", "Top"}));
    QCOMPARE(titles(session), QStringList{"Delete Layer"});

    // Each keeps its masked look: its colour over the base's left half, nothing on the right.
    const QImage c1 = session.document->layers[0].image->image();
    const QImage c2 = session.document->layers[1].image->image();
    // The baked image keeps the full 20 x 10 size; it isn't cropped to the ten columns that Base
    // covers.
    QCOMPARE(c1.size(), QSize(20, 10));
    // Base covers x from 0 to 9, so x = 5 and x = 2 show the layer's colour, while 15 and 19 must
    // be fully transparent.
    COMPARE_PIXEL(c1, 5, 5, (Pixel{0, 0, 255, 255}), 1);
    COMPARE_PIXEL(c1, 15, 5, (Pixel{0, 0, 0, 0}), 0);
    COMPARE_PIXEL(c2, 2, 8, (Pixel{0, 255, 0, 255}), 1);
    COMPARE_PIXEL(c2, 19, 0, (Pixel{0, 0, 0, 0}), 0);
    QCOMPARE(session.document->layers[0].transform, s.c1.transform);

    session.undo();
    // With Base back at index 0, c1 is at index 1 again, and it is compared as a whole layer
    // rather than by name.
    QCOMPARE(session.document->layers[1], s.c1);
}

void tst_LayerDeletion::cancel()
{
    Answer answer(EditorSession::LiveMaskChoice::cancel);
    EditorSession session;
    const ClippingStack s;
    s.open(session, s.base.id);
    session.deleteActiveLayer();
    QCOMPARE(answer.asked.size(), 1);
    QCOMPARE(names(session), (QStringList{"Base", "c1>", "c2>", "Top"}));
    // Cancelling must leave no undo entry, or the user would get an undo step that changes
    // nothing.
    QVERIFY(session.history.undoEntries().empty());
    QVERIFY(!session.isProjectBusy);
}

void tst_LayerDeletion::severalLayersAsk()
{
    Answer answer(EditorSession::LiveMaskChoice::removeLinksAndDelete);
    EditorSession session;
    const ClippingStack s;
    s.open(session, s.base.id);
    session.selectLayers({s.base.id, s.top.id}, s.base.id);
    session.deleteSelectedLayers();
    // The plural text appears although Base alone supplies a mask, because Top is deleted with it.
    QCOMPARE(answer.asked, QStringList{"These layers supply live masks"});
    QCOMPARE(names(session), (QStringList{"c1", "c2"}));
    QCOMPARE(titles(session), QStringList{"Delete Layers"});
}

void tst_LayerDeletion::groupDeletion()
{
    Answer answer(EditorSession::LiveMaskChoice::removeLinksAndDelete);
    EditorSession session;
    const ImageLayer g = folder("G");
    const ImageLayer inner = plain("inner", g.id);
    ImageLayer innerClipped = plain("innerClipped", g.id);
    // The link stays inside the folder, so source and dependent are deleted together and nobody is
    // left to lose a mask.
    innerClipped.maskSourceID = inner.id;
    const ImageLayer outside = plain("outside");
    CanvasDocument document(20, 10);
    document.layers = {g, inner, innerClipped, outside};
    session.document = document;
    session.setActiveLayerID(g.id);
    // A source whose only dependent goes with it: no question, one entry.
    session.deleteActiveLayer();
    QVERIFY(answer.asked.isEmpty());
    QCOMPARE(names(session), QStringList{"outside"});
    QCOMPARE(titles(session), QStringList{"Delete Layer"});

    // A dependent outside the folder makes it ask.
    ImageLayer linked = outside;
    linked.maskSourceID = inner.id;
    document.layers = {g, inner, linked};
    session.document = document;
    session.setActiveLayerID(g.id);
    session.deleteActiveLayer();
    QCOMPARE(answer.asked.size(), 1);
    // The layer keeps its name "outside", and the missing ">" shows that its link to the deleted
    // source was removed.
    QCOMPARE(names(session), QStringList{"outside"});
}

void tst_LayerDeletion::failedBakeDeletesNothing()
{
    Answer answer(EditorSession::LiveMaskChoice::bakeAndDelete);
    EditorSession session;
    const ClippingStack s;
    // A damaged stack that repeats an id cannot be baked.
    ImageLayer twin = s.top;
    // Only the name changes: twin is a copy of Top and so carries the same id, which is the
    // repetition the bake rejects.
    twin.name = "Twin";
    CanvasDocument document(20, 10);
    document.layers = {s.base, s.c1, s.c2, s.top, twin};
    session.document = document;
    session.setActiveLayerID(s.base.id);
    session.deleteActiveLayer();
    QTRY_VERIFY(!session.isProjectBusy);
    QCOMPARE(session.brushError, std::optional<QString>("a snapshot to bake repeats a layer id"));
    // A failed bake has to leave the session as it was: five layers, no undo entry, and editing
    // available again once the busy state ends.
    QCOMPARE(session.document->layers.size(), size_t(5));
    QVERIFY(session.history.undoEntries().empty());
    QVERIFY(session.canEditLayers());
}

// Follows the order in which a delete command picks its target. With one layer selected and its
// mask targeted, the mask goes and the layer stays; otherwise the selected layers go.
void tst_LayerDeletion::deleteChain()
{
    EditorSession session;
    ImageLayer masked = plain("Masked");
    masked.mask = LayerMask::solid(true);
    const ImageLayer other = plain("Other");
    CanvasDocument document(20, 10);
    document.layers = {masked, other};
    session.document = document;
    session.setActiveLayerID(masked.id);
    session.setIsMaskSelected(true);

    session.deleteKeyPressed();
    QCOMPARE(titles(session), QStringList{"Delete Layer Mask"});
    QVERIFY(!session.document->layers[0].mask);
    // Removing the mask also has to drop the mask target, since the next delete relies on that to
    // reach the layer itself.
    QVERIFY(!session.isMaskSelected);

    // With the pixels targeted the layer goes.
    session.deleteLayerOrMask();
    QCOMPARE(names(session), QStringList{"Other"});

    // With two layers selected both go, even with the mask targeted.
    document.layers = {masked, other};
    // The local masked layer was never changed, so putting it back restores the mask that the
    // first delete removed from the session's copy.
    session.document = document;
    session.selectLayers({masked.id, other.id}, masked.id);
    session.setIsMaskSelected(true);
    session.deleteLayerOrMask();
    QVERIFY(session.document->layers.empty());
}

QTEST_MAIN(tst_LayerDeletion)
#include "tst_LayerDeletion.moc"
