#include "session/EditorSession.h"
#include "document/LayerList.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <cmath>
#include <functional>

namespace {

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
    std::map<QUuid, const ImageLayer *> result;
    for (const LayerHandle &handle : layers.handles())
        result.emplace(handle->id, handle.get());
    return result;
}

} // namespace

class tst_LayerRecordSharing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void editClonesOnlyWhatIsShared();
    void rebuildsMoveRecords();
    void equality();
    void recordSize();
    void sharedParts();
    void sessionEditsKeepUntouchedRecords_data();
    void sessionEditsKeepUntouchedRecords();
};

void tst_LayerRecordSharing::editClonesOnlyWhatIsShared()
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

void tst_LayerRecordSharing::rebuildsMoveRecords()
{
    const LayerList original = threeLayers();
    LayerList layers = original;
    const LayerHandle c = layers.handle(2);
    layers.erase(size_t(2));
    layers.insert(0, c);
    layers.push_back(pixelLayer("D"));
    QCOMPARE(layers.size(), size_t(4));
    QCOMPARE(layers.handle(0), original.handle(2));
    QCOMPARE(layers.handle(1), original.handle(0));
    QCOMPARE(layers.handle(2), original.handle(1));
    QCOMPARE(layers[3].name, QStringLiteral("D"));

    QCOMPARE(erase_if(layers, [](const ImageLayer &l) { return l.name == "A"; }), size_t(1));
    QCOMPARE(layers.handle(1), original.handle(1));
    QCOMPARE(original.size(), size_t(3)); // the source list never changed
    QCOMPARE(original[0].name, QStringLiteral("A"));
    QCOMPARE(indexOf(layers, original[1].id), 1);
    QCOMPARE(indexOf(layers, original[0].id), -1);
}

void tst_LayerRecordSharing::equality()
{
    const LayerList a = threeLayers();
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
    nan.edit(1).opacity = std::nan("");
    const LayerList nanCopy = nan;
    QVERIFY(nanCopy == nan);
    QVERIFY(LayerList::fromHandles(nan.handles()) == nan);
    QVERIFY(!(LayerList(nan.toVector()) == nan));
}

void tst_LayerRecordSharing::recordSize()
{
    // The heavy optional parts live out of line: a record is small enough that a document of
    // 10,000 layers costs a few megabytes per full copy.
    qInfo("sizeof(ImageLayer) = %zu bytes", sizeof(ImageLayer));
    QVERIFY(sizeof(ImageLayer) <= 400);
}

void tst_LayerRecordSharing::sharedParts()
{
    ImageLayer layer = pixelLayer("A");
    LayerEffects effects;
    effects.stroke = StrokeEffect();
    layer.effects = effects;
    layer.mask = LayerMask::solid(true);
    QVERIFY(layer.effects.has_value());
    QVERIFY(layer.effects == effects);
    QVERIFY(layer.adjustment == std::nullopt);
    QVERIFY(!layer.adjustment);

    // A copy shares every part; a write through one clones only the part it writes.
    ImageLayer copy = layer;
    const ImageLayer &original = layer;
    QCOMPARE(copy.effects.address(), original.effects.address());
    QCOMPARE(copy.mask.address(), original.mask.address());
    copy.mask->enabled = false;
    QVERIFY(copy.mask.address() != original.mask.address());
    QVERIFY(original.mask->enabled);
    QCOMPARE(copy.effects.address(), original.effects.address());
    QVERIFY(!(copy == layer));

    // A part only one holder has is written in place.
    const void *own = copy.mask.address();
    copy.mask->linked = false;
    QCOMPARE(copy.mask.address(), own);

    // The std::optional interface.
    const std::optional<LayerEffects> plain = copy.effects;
    QVERIFY(plain && *plain == effects);
    QCOMPARE(copy.adjustment.value_or(LayerAdjustment()), LayerAdjustment());
    QVERIFY_THROWS_EXCEPTION(std::bad_optional_access, std::as_const(copy).adjustment.value());
    copy.effects = std::optional<LayerEffects>();
    QVERIFY(!copy.effects.has_value());
    copy.effects.emplace().shadow = ShadowEffect();
    QVERIFY(copy.effects->shadow);
    copy.effects.reset();
    QVERIFY(copy.effects == std::nullopt);
    QVERIFY(layer.effects->stroke); // never touched by the copy's writes

    // Equal values in separate parts are equal; a part is equal to itself without a member walk.
    ImageLayer other = layer;
    other.effects = effects;
    QVERIFY(other.effects.address() != layer.effects.address());
    QVERIFY(other == layer);
}

void tst_LayerRecordSharing::sessionEditsKeepUntouchedRecords_data()
{
    // Each edit changes the records at the listed positions of the five-layer start, removes
    // those listed as removed, and leaves every other record the same (by address) in the new
    // state and in the history state before it.
    QTest::addColumn<std::function<void(EditorSession &, const LayerList &)>>("edit");
    QTest::addColumn<QList<int>>("changed");
    QTest::addColumn<QList<int>>("removed");
    using Edit = std::function<void(EditorSession &, const LayerList &)>;

    QTest::newRow("rename") << Edit([](EditorSession &s, const LayerList &layers) {
        s.renameLayer(layers[2].id, QStringLiteral("renamed"));
    }) << QList<int>{2} << QList<int>{};
    QTest::newRow("move") << Edit([](EditorSession &s, const LayerList &layers) {
        s.selectLayer(layers[1].id);
        s.nudgeLayer(3, 0);
        s.commitTransform();
    }) << QList<int>{1} << QList<int>{};
    QTest::newRow("move up the stack") << Edit([](EditorSession &s, const LayerList &layers) {
        s.selectLayer(layers[1].id);
        s.moveActiveLayer(1);
    }) << QList<int>{} << QList<int>{};
    QTest::newRow("reorder rows") << Edit([](EditorSession &s, const LayerList &) {
        s.reorderLayers({0, 1}, 4);
    }) << QList<int>{} << QList<int>{};
    QTest::newRow("group") << Edit([](EditorSession &s, const LayerList &layers) {
        s.selectLayers({layers[1].id, layers[2].id}, layers[2].id);
        s.groupSelectedLayers();
    }) << QList<int>{1, 2} << QList<int>{};
    QTest::newRow("merge") << Edit([](EditorSession &s, const LayerList &) {
        // A merge down as a stack edit: the lower layer takes the merged pixels, the upper goes.
        s.beginEdit(QStringLiteral("Merge Down"));
        s.document->layers.edit(2).image = pixelLayer(QStringLiteral("merged")).image;
        s.document->layers.erase(size_t(3));
        s.endEdit();
    }) << QList<int>{2} << QList<int>{3};
    QTest::newRow("delete") << Edit([](EditorSession &s, const LayerList &layers) {
        s.deleteLayer(layers[1].id);
    }) << QList<int>{} << QList<int>{1};
    QTest::newRow("hide") << Edit([](EditorSession &s, const LayerList &layers) {
        s.toggleLayerVisibility(layers[4].id);
    }) << QList<int>{4} << QList<int>{};
    QTest::newRow("duplicate") << Edit([](EditorSession &s, const LayerList &layers) {
        s.duplicateLayers({layers[0].id}, QStringLiteral("Duplicate Layer"));
    }) << QList<int>{} << QList<int>{};
    QTest::newRow("clip") << Edit([](EditorSession &s, const LayerList &layers) {
        s.toggleClippingMask(layers[3].id);
    }) << QList<int>{3} << QList<int>{};
}

void tst_LayerRecordSharing::sessionEditsKeepUntouchedRecords()
{
    QFETCH(std::function<void(EditorSession &, const LayerList &)>, edit);
    QFETCH(QList<int>, changed);
    QFETCH(QList<int>, removed);

    EditorSession session;
    CanvasDocument document(100, 100);
    for (int i = 0; i < 5; ++i)
        document.layers.push_back(pixelLayer(QStringLiteral("L%1").arg(i), QPointF(i * 10, 0)));
    session.document = document;
    session.selectLayer(document.layers.back().id);
    const LayerList start = session.document->layers;

    edit(session, start);
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
    const DocumentHistory::Entry &step = session.history.undoEntries().back();
    const auto before = recordsById(step.before.document->layers);
    const auto after = recordsById(step.after.document->layers);
    const auto now = recordsById(session.document->layers);
    QCOMPARE(after, now); // the current state is the recorded one, record for record

    for (size_t i = 0; i < start.size(); ++i) {
        const QUuid id = start[i].id;
        QCOMPARE(before.at(id), start.handle(i).get());
        if (removed.contains(int(i)))
            QVERIFY(!now.contains(id));
        else if (changed.contains(int(i)))
            QVERIFY(now.at(id) != before.at(id));
        else
            QCOMPARE(now.at(id), before.at(id));
    }

    // Undo hands back the very records of the state before.
    session.undo();
    QCOMPARE(recordsById(session.document->layers), before);
}

QTEST_GUILESS_MAIN(tst_LayerRecordSharing)
#include "tst_LayerRecordSharing.moc"
