/*
 * Checks that LayerList shares its layer records between copies and clones a record only when one
 * list writes to it. The first three tests work on small lists and compare handles or storage
 * addresses rather than values, because a needless copy would still look equal by value. The last
 * test drives whole edits through EditorSession: its data function supplies an edit and the
 * positions it may touch, and the test compares records by id across the recorded undo step.
 */
#include "document/EditorSession.h"
#include "document/LayerList.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <cmath>
#include <functional>

namespace {

// The one small image serves as both full raster and thumbnail, so building a layer involves no
// scaling.
ImageLayer pixelLayer(const QString &name, QPointF at = QPointF())
{
    const QImage image = TestSupport::solidImage(4, 4, 9, 8, 7, 255);
    ImageLayer layer(ImportedImage(image, image, name), at);
    return layer;
}

LayerList threeLayers()
{
    return LayerList{pixelLayer("A"), pixelLayer("B"), pixelLayer("C")};
}

// The record of each layer of the list by id.
std::map<QUuid, const ImageLayer *> recordsById(const LayerList &layers)
{
    // The pointers own nothing, so the map is usable only while some list still holds the records.
    // Comparing two such maps compares ids and addresses, not layer contents.
    std::map<QUuid, const ImageLayer *> result;
    for (const LayerHandle &handle : layers.handles())
        result.emplace(handle->id, handle.get());
    return result;
}

} // namespace

class tst_LayerList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void editClonesOnlyWhatIsShared();
    void rebuildsMoveRecords();
    void equality();
    void sessionEditsKeepUntouchedRecords_data();
    void sessionEditsKeepUntouchedRecords();
};

void tst_LayerList::editClonesOnlyWhatIsShared()
{
    LayerList original = threeLayers();
    const LayerList copy = original;
    QCOMPARE(copy.storage(), original.storage());

    LayerList edited = original;
    edited.edit(1).name = QStringLiteral("renamed");
    QCOMPARE(original[1].name, QStringLiteral("B")); // the other copies keep the old record
    QCOMPARE(copy[1].name, QStringLiteral("B"));
    QCOMPARE(edited[1].name, QStringLiteral("renamed"));
    QVERIFY(edited.storage() != original.storage());
    QCOMPARE(edited.handle(0), original.handle(0));
    QCOMPARE(edited.handle(2), original.handle(2));
    QVERIFY(edited.handle(1) != original.handle(1));

    // A record only this list holds is written in place.
    const ImageLayer *own = edited.handle(1).get();
    edited.edit(1).opacity = 0.5;
    QCOMPARE(edited.handle(1).get(), own);
    QCOMPARE(original[1].opacity, 1.0);

    // A handle held elsewhere (a view, a render job) keeps the record it was given.
    const LayerHandle held = edited.handle(2);
    edited.edit(2).isVisible = false;
    QVERIFY(held->isVisible);
    QVERIFY(!edited[2].isVisible);
}

void tst_LayerList::rebuildsMoveRecords()
{
    const LayerList original = threeLayers();
    LayerList layers = original;
    // The order goes A B C, then A B after the erase, C A B after the insert and C A B D after the
    // push. The handle carries C across the gap, so the same record comes back.
    const LayerHandle c = layers.handle(2);
    layers.erase(size_t(2));
    layers.insert(0, c);
    layers.push_back(pixelLayer("D"));
    QCOMPARE(layers.size(), size_t(4));
    QCOMPARE(layers.handle(0), original.handle(2));
    QCOMPARE(layers.handle(1), original.handle(0));
    QCOMPARE(layers.handle(2), original.handle(1));
    QCOMPARE(layers[3].name, QStringLiteral("D"));

    // Removing A turns C A B D into C B D, which puts B's record at place 1.
    QCOMPARE(erase_if(layers, [](const ImageLayer &l) { return l.name == "A"; }), size_t(1));
    QCOMPARE(layers.handle(1), original.handle(1));
    QCOMPARE(original.size(), size_t(3)); // the source list never changed
    QCOMPARE(original[0].name, QStringLiteral("A"));
    QCOMPARE(indexOf(layers, original[1].id), 1);
    QCOMPARE(indexOf(layers, original[0].id), -1);
}

void tst_LayerList::equality()
{
    const LayerList a = threeLayers();
    // Rebuilding from handles gives new storage around the same records, so this equality can't
    // come from comparing storage alone.
    LayerList sameRecords = LayerList::fromHandles(a.handles());
    QVERIFY(sameRecords.storage() != a.storage());
    QVERIFY(sameRecords == a);

    // Equal values in distinct records compare member by member.
    LayerList cloned(a.toVector());
    QVERIFY(cloned == a);
    cloned.edit(0).opacity = 0.25;
    QVERIFY(!(cloned == a));
    QVERIFY(!(LayerList() == a));
    QVERIFY(LayerList() == LayerList::fromHandles({}));

    // The same record is equal without a member walk, so even a NaN member equals itself;
    // a separate copy of it does not.
    LayerList nan = a;
    // NaN never equals itself, so the separately copied list below must compare unequal. The edit
    // clones the record first, which leaves `a` without the NaN.
    nan.edit(1).opacity = std::nan("");
    const LayerList nanCopy = nan;
    QVERIFY(nanCopy == nan);
    QVERIFY(LayerList::fromHandles(nan.handles()) == nan);
    QVERIFY(!(LayerList(nan.toVector()) == nan));
}

void tst_LayerList::sessionEditsKeepUntouchedRecords_data()
{
    // Each edit changes the named layers (by original position; -1 for none) and leaves every
    // other record shared with the state before it.
    QTest::addColumn<std::function<void(EditorSession &, const LayerList &)>>("edit");
    QTest::addColumn<QList<int>>("touched");
    using Edit = std::function<void(EditorSession &, const LayerList &)>;

    // Each lambda is wrapped in Edit because a streamed value must have exactly the type its
    // column was declared with.
    QTest::newRow("rename") << Edit([](EditorSession &s, const LayerList &) {
        s.beginEdit(QStringLiteral("Rename Layer"));
        s.document->layers.edit(2).name = QStringLiteral("renamed");
        s.endEdit();
    }) << QList<int>{2};
    QTest::newRow("move") << Edit([](EditorSession &s, const LayerList &layers) {
        // nudgeLayer names no layer, and the test starts with the last layer selected, so layer 1
        // has to be selected first.
        s.selectLayer(layers[1].id);
        s.nudgeLayer(3, 0);
        s.commitTransform();
    }) << QList<int>{1};
    // The new layer has no position in the starting list, so nothing counts as touched.
    QTest::newRow("duplicate") << Edit([](EditorSession &s, const LayerList &layers) {
        s.duplicateLayers({layers[0].id}, QStringLiteral("Duplicate Layer"));
    }) << QList<int>{};
    QTest::newRow("clip") << Edit([](EditorSession &s, const LayerList &layers) {
        s.toggleClippingMask(layers[3].id);
    }) << QList<int>{3};
}

void tst_LayerList::sessionEditsKeepUntouchedRecords()
{
    // The comma in this type sits inside parentheses, so the macro still reads it as one argument.
    QFETCH(std::function<void(EditorSession &, const LayerList &)>, edit);
    QFETCH(QList<int>, touched);

    EditorSession session;
    CanvasDocument document(100, 100);
    for (int i = 0; i < 5; ++i)
        document.layers.push_back(pixelLayer(QStringLiteral("L%1").arg(i), QPointF(i * 10, 0)));
    session.document = document;
    session.selectLayer(document.layers.back().id);
    // This copy stays alive through the edit, so the starting records remain shared and their
    // addresses can't be reused by new ones.
    const LayerList start = session.document->layers;

    edit(session, start);
    // The setup above must leave no undo entry, and the edit must leave exactly one, even when it
    // takes several session calls.
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
    const DocumentHistory::Entry &step = session.history.undoEntries().back();
    const auto before = recordsById(step.before.document->layers);
    const auto after = recordsById(step.after.document->layers);
    const auto now = recordsById(session.document->layers);
    QCOMPARE(after, now); // the current state is the recorded one, record for record

    for (size_t i = 0; i < start.size(); ++i) {
        const QUuid id = start[i].id;
        QCOMPARE(before.at(id), start.handle(i).get());
        // The lookup goes by id, so a layer may change place; one that vanished would make at()
        // throw.
        if (touched.contains(int(i)))
            QVERIFY(now.at(id) != before.at(id));
        else
            QCOMPARE(now.at(id), before.at(id));
    }
}

QTEST_GUILESS_MAIN(tst_LayerList)
#include "tst_LayerList.moc"
