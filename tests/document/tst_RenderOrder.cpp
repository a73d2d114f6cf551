/*
 * Checks how the flat list of layers, linked by parent ids, is resolved into a drawing order.
 * LayerOrder works out the ordered, visible and drawn ids, CanvasDocument::hierarchy hands them
 * out, and renderLayers gives the layers to draw. Opacities are worked out separately and follow
 * looser rules. The last tests cover the memo behind the resolution: it must notice each change
 * that matters and stay correct when many threads replace it.
 */
#include "document/CanvasDocument.h"
#include "document/ImageLayer.h"
#include "document/LayerOrder.h"
#include "support/TestSupport.h"

#include <QtConcurrent>
#include <QtTest>

#include <stdexcept>

namespace {

// The parent id is not checked against anything, which lets the tests build broken links on
// purpose.
ImageLayer layer(const QString &name, std::optional<QUuid> parent = std::nullopt)
{
    ImageLayer result(name, QSizeF(10, 10));
    result.parentID = parent;
    return result;
}

ImageLayer group(const QString &name, std::optional<QUuid> parent = std::nullopt)
{
    ImageLayer result = layer(name, parent);
    result.isGroup = true;
    return result;
}

CanvasDocument documentOf(std::vector<ImageLayer> layers)
{
    CanvasDocument document(100, 100);
    document.layers = LayerList(layers);
    return document;
}

// Keeps the order of the ids. Each id must belong to the document, because the index found is used
// without a check.
QStringList names(const CanvasDocument &document, const std::vector<QUuid> &ids)
{
    QStringList result;
    for (const QUuid &id : ids)
        result << document.layers[size_t(indexOf(document.layers, id))].name;
    return result;
}

// A QSet has no fixed order, so the names are sorted. Expected lists for visible ids are therefore
// alphabetical and say nothing about drawing order.
QStringList names(const CanvasDocument &document, const QSet<QUuid> &ids)
{
    QStringList result;
    for (const QUuid &id : ids)
        result << document.layers[size_t(indexOf(document.layers, id))].name;
    result.sort();
    return result;
}

QStringList names(const LayerList &layers)
{
    QStringList result;
    for (const ImageLayer &l : layers)
        result << l.name;
    return result;
}

// G {A, B}, C, bottom to top.
CanvasDocument groupedStack()
{
    // Made first, so that its id is known when A and B name it as their parent.
    const ImageLayer g = group(QStringLiteral("G"));
    return documentOf({g, layer(QStringLiteral("A"), g.id), layer(QStringLiteral("B"), g.id),
                       layer(QStringLiteral("C"))});
}

// A chain of `groups` nested groups with one plain layer inside the innermost one.
std::vector<ImageLayer> nestedChain(int groups)
{
    // The outermost group comes first and has no parent. For example, groups = 2 gives G0, G1
    // inside G0, and L2 inside G1, so the number in a name is also the level.
    std::vector<ImageLayer> layers;
    std::optional<QUuid> parent;
    for (int level = 0; level < groups; ++level) {
        layers.push_back(group(QStringLiteral("G%1").arg(level), parent));
        // The id is copied, not referenced, since the next push_back may move the vector's
        // elements.
        parent = layers.back().id;
    }
    layers.push_back(layer(QStringLiteral("L%1").arg(groups), parent));
    return layers;
}

} // namespace

class tst_RenderOrder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void emptyStack();
    void groupBeforeItsMembers();
    void hiddenGroupHidesItsContent();
    void hiddenParentOfVisibleGroup();
    void emptyGroupIsNeverDrawn();
    void siblingsOrderNotVectorPlacement();
    void unreachableLayers_data();
    void unreachableLayers();
    void depthLimit();
    void renderLayersShareRasters();
    void sharedIds();
    void effectiveOpacities();
    void memoFollowsTheKey();
    void concurrentResolutions();
};

void tst_RenderOrder::emptyStack()
{
    const CanvasDocument document = documentOf({});
    const LayerOrder::Result order = document.hierarchy();
    QVERIFY(order.orderedIDs.empty());
    QVERIFY(order.visibleIDs.isEmpty());
    QVERIFY(order.renderIDs.empty());
    QVERIFY(document.renderLayers().empty());
    QVERIFY(document.effectiveOpacities().isEmpty());
    QVERIFY(document.effectiveVisibleIDs().isEmpty());
}

void tst_RenderOrder::groupBeforeItsMembers()
{
    const CanvasDocument document = groupedStack();
    const LayerOrder::Result order = document.hierarchy();
    // The ordered ids include groups, each just before its members. The drawn ids leave the groups
    // out, as a group has no picture of its own.
    QCOMPARE(names(document, order.orderedIDs), QStringList({"G", "A", "B", "C"}));
    QCOMPARE(names(document, order.visibleIDs), QStringList({"A", "B", "C", "G"}));
    QCOMPARE(names(document, order.renderIDs), QStringList({"A", "B", "C"}));
    QCOMPARE(names(document.renderLayers()), QStringList({"A", "B", "C"}));
    QCOMPARE(document.effectiveVisibleIDs(), order.visibleIDs);
}

void tst_RenderOrder::hiddenGroupHidesItsContent()
{
    CanvasDocument document = groupedStack();
    // Index 0 is G. Hiding it removes its members from the visible and drawn ids, although their
    // own flags stay true, but the ordered ids still list everything.
    document.layers.edit(0).isVisible = false;
    const LayerOrder::Result order = document.hierarchy();
    QCOMPARE(names(document, order.orderedIDs), QStringList({"G", "A", "B", "C"}));
    QCOMPARE(names(document, order.visibleIDs), QStringList({"C"}));
    QCOMPARE(names(document, order.renderIDs), QStringList({"C"}));
}

void tst_RenderOrder::hiddenParentOfVisibleGroup()
{
    const ImageLayer outer = group(QStringLiteral("Outer"));
    const ImageLayer inner = group(QStringLiteral("Inner"), outer.id);
    CanvasDocument document = documentOf({outer, inner, layer(QStringLiteral("L"), inner.id)});
    document.layers.edit(0).isVisible = false;
    const LayerOrder::Result order = document.hierarchy();
    // Inner is itself marked visible. One hidden group anywhere above is enough to hide all that
    // lies below it.
    QVERIFY(order.visibleIDs.isEmpty());
    QVERIFY(order.renderIDs.empty());
    QCOMPARE(order.orderedIDs.size(), size_t(3));
}

void tst_RenderOrder::emptyGroupIsNeverDrawn()
{
    const CanvasDocument document = documentOf({group(QStringLiteral("G"))});
    const LayerOrder::Result order = document.hierarchy();
    QCOMPARE(names(document, order.orderedIDs), QStringList({"G"}));
    // The group counts as visible even though it has no members, so being visible does not mean
    // being drawn.
    QCOMPARE(names(document, order.visibleIDs), QStringList({"G"}));
    QVERIFY(order.renderIDs.empty());
    QVERIFY(document.renderLayers().empty());
}

void tst_RenderOrder::siblingsOrderNotVectorPlacement()
{
    // The member lies below its group in the vector; it is still drawn at the group's place,
    // which is above X.
    const ImageLayer g = group(QStringLiteral("G"));
    const CanvasDocument document
        = documentOf({layer(QStringLiteral("A"), g.id), layer(QStringLiteral("X")), g});
    // A stands first in the vector but comes last here. Vector position only decides the order
    // among siblings: X and G at the top level, and A inside G.
    QCOMPARE(names(document, document.hierarchy().orderedIDs), QStringList({"X", "G", "A"}));
    QCOMPARE(names(document.renderLayers()), QStringList({"X", "A"}));
}

void tst_RenderOrder::unreachableLayers_data()
{
    // Selects the case of the switch in the test below, so the numbers of the two must stay in
    // step.
    QTest::addColumn<int>("kind");
    QTest::newRow("missing parent") << 0;
    QTest::newRow("parent is no group") << 1;
    QTest::newRow("two layers naming each other") << 2;
    QTest::newRow("layer naming itself") << 3;
}

void tst_RenderOrder::unreachableLayers()
{
    QFETCH(int, kind);
    ImageLayer plain = layer(QStringLiteral("P"));
    plain.opacity = 0.5;
    ImageLayer orphan = layer(QStringLiteral("O"));
    orphan.opacity = 0.8;
    ImageLayer other = group(QStringLiteral("Q"));
    switch (kind) {
    case 0:
        orphan.parentID = QUuid::createUuid();
        break;
    case 1:
        // The parent exists but is a plain layer, so nothing can be drawn inside it.
        orphan.parentID = plain.id;
        break;
    case 2:
        orphan.isGroup = true;
        // O and Q contain each other, so neither hangs from the top level. Resolving must end
        // without following the loop for ever.
        orphan.parentID = other.id;
        other.parentID = orphan.id;
        break;
    case 3:
        orphan.isGroup = true;
        orphan.parentID = orphan.id;
        break;
    }
    const CanvasDocument document = documentOf({plain, orphan, other});
    const LayerOrder::Result order = document.hierarchy();
    // An unreachable layer is missing from all three results and is left out without an error.
    QVERIFY(std::find(order.orderedIDs.begin(), order.orderedIDs.end(), orphan.id)
            == order.orderedIDs.end());
    QVERIFY(!order.visibleIDs.contains(orphan.id));
    QVERIFY(std::find(order.renderIDs.begin(), order.renderIDs.end(), orphan.id)
            == order.renderIDs.end());
    // The opacity table still has a value: its own, or times a non-group parent's.
    const QHash<QUuid, double> opacities = document.effectiveOpacities();
    QVERIFY(opacities.contains(orphan.id));
    // A missing parent adds no factor, so 0.8 stays. With P as parent, 0.5 * 0.8 = 0.4, though P
    // is no group. For the two loops only the presence of a value is checked, not its size.
    if (kind == 0)
        QCOMPARE(opacities.value(orphan.id), 0.8);
    if (kind == 1)
        QCOMPARE(opacities.value(orphan.id), 0.4);
}

void tst_RenderOrder::depthLimit()
{
    // 66 nested groups put the innermost group at level 65 and its layer at 66; 64 groups put
    // the layer at level 64, the deepest level drawn.
    {
        const CanvasDocument document = documentOf(nestedChain(66));
        const LayerOrder::Result order = document.hierarchy();
        // The levels 0 to 64 are kept, which makes 65 ids. G65 and the layer inside it are
        // dropped.
        QCOMPARE(order.orderedIDs.size(), size_t(65));
        QCOMPARE(document.layers[size_t(indexOf(document.layers, order.orderedIDs.back()))].name,
                 QStringLiteral("G64"));
        QVERIFY(order.renderIDs.empty());
    }
    {
        const CanvasDocument document = documentOf(nestedChain(64));
        QCOMPARE(names(document.renderLayers()), QStringList({"L64"}));
    }
    {
        // One group more than the case above puts the layer at level 65, just past the limit, and
        // nothing is drawn.
        const CanvasDocument document = documentOf(nestedChain(65));
        QVERIFY(document.renderLayers().empty());
    }
}

void tst_RenderOrder::renderLayersShareRasters()
{
    const QImage image = TestSupport::solidImage(4, 4, 10, 20, 30, 255);
    ImageLayer pixels(ImportedImage(image, image, QStringLiteral("Pixels")), QPointF(0, 0));
    const CanvasDocument document = documentOf({pixels});
    const LayerList drawn = document.renderLayers();
    QCOMPARE(drawn.size(), size_t(1));
    QVERIFY(drawn[0] == pixels);
    // Equal addresses prove that the pixels are shared and not copied. constBits is needed here,
    // because bits would detach the image and give it a new address.
    QCOMPARE(drawn[0].image->image().constBits(), image.constBits());
}

void tst_RenderOrder::sharedIds()
{
    ImageLayer a = layer(QStringLiteral("A"));
    ImageLayer b = layer(QStringLiteral("B"));
    // Two different layers with one id, which makes a lookup by id ambiguous. Both calls below
    // must throw instead of picking one of them.
    b.id = a.id;
    const CanvasDocument document = documentOf({a, b});
    // Wrapped as functions so that both calls go through the same check of the error and its text.
    for (const auto &call : {std::function<void()>([&] { document.renderLayers(); }),
                             std::function<void()>([&] { document.effectiveOpacities(); })}) {
        try {
            call();
            QFAIL("no error for a repeated id");
        } catch (const std::logic_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("two layers share an id"));
        }
    }

    // Nothing drawable: renderLayers does not look at ids, the opacity table still does.
    CanvasDocument hidden = document;
    hidden.layers.edit(0).isVisible = false;
    hidden.layers.edit(1).isVisible = false;
    QVERIFY(hidden.renderLayers().empty());
    QVERIFY_THROWS_EXCEPTION(std::logic_error, hidden.effectiveOpacities());
}

void tst_RenderOrder::effectiveOpacities()
{
    ImageLayer g = group(QStringLiteral("G"));
    g.opacity = 0.5;
    g.isVisible = false; // visibility plays no part in opacity
    ImageLayer a = layer(QStringLiteral("A"), g.id);
    a.opacity = 0.5;
    ImageLayer c = layer(QStringLiteral("C"));
    c.opacity = 0.75;
    const QHash<QUuid, double> opacities = documentOf({g, a, c}).effectiveOpacities();
    QCOMPARE(opacities.size(), 3);
    // The group has an entry of its own. A's value is multiplied by that of its parent, 0.5 * 0.5
    // = 0.25, and C has no parent and keeps 0.75.
    QCOMPARE(opacities.value(g.id), 0.5);
    QCOMPARE(opacities.value(a.id), 0.25);
    QCOMPARE(opacities.value(c.id), 0.75);
}

void tst_RenderOrder::memoFollowsTheKey()
{
    CanvasDocument document = groupedStack();
    // Held by value as the reference for the comparisons below, so later edits of the document
    // cannot change it.
    const LayerOrder::Result first = document.hierarchy();
    QCOMPARE(document.hierarchy(), first);

    // Another document in between replaces the memo; the first is resolved again correctly.
    const CanvasDocument other = documentOf({layer(QStringLiteral("Z"))});
    QCOMPARE(other.hierarchy().orderedIDs.size(), size_t(1));
    QCOMPARE(document.hierarchy(), first);

    // Fields outside the key leave the result as it was.
    document.layers.edit(1).opacity = 0.1;
    document.layers.edit(1).name = QStringLiteral("renamed");
    QCOMPARE(document.hierarchy(), first);

    // Visibility, grouping and parent links are part of the key.
    document.layers.edit(1).isVisible = false;
    QCOMPARE(names(document, document.hierarchy().renderIDs), QStringList({"B", "C"}));
    document.layers.edit(1).isVisible = true;
    // B leaves the group and becomes a sibling of G. It is placed after G and before C, following
    // its index in the vector.
    document.layers.edit(2).parentID.reset();
    QCOMPARE(names(document, document.hierarchy().orderedIDs),
             QStringList({"G", "renamed", "B", "C"}));
    QCOMPARE(names(document, document.hierarchy().renderIDs), QStringList({"renamed", "B", "C"}));
    // As a plain layer G is now drawn itself. The renamed layer still names it as parent, but a
    // parent that is no group makes it unreachable, so it disappears.
    document.layers.edit(0).isGroup = false;
    QCOMPARE(names(document, document.hierarchy().renderIDs), QStringList({"G", "B", "C"}));

    // A record written in place through a held reference between two questions, a layer put in
    // another's place and a layer added are each seen by the next question.
    CanvasDocument fresh = groupedStack();
    // The writes below go through this reference without another call of edit, so the memo cannot
    // rely on that call to learn of a change. The reference is not used again once layers are
    // erased or added.
    ImageLayer &held = fresh.layers.edit(1);
    QCOMPARE(names(fresh, fresh.hierarchy().renderIDs), QStringList({"A", "B", "C"}));
    held.isVisible = false;
    QCOMPARE(names(fresh, fresh.hierarchy().renderIDs), QStringList({"B", "C"}));
    held.parentID.reset();
    held.isVisible = true;
    // A is now at the top level, after G and its remaining member B, and before C.
    QCOMPARE(names(fresh, fresh.hierarchy().orderedIDs), QStringList({"G", "B", "A", "C"}));
    QCOMPARE(names(fresh, fresh.hierarchy().renderIDs), QStringList({"B", "A", "C"}));
    fresh.layers.erase(3);
    // D takes the place of C, so the number of layers is the same as before. Comparing counts
    // would miss this change; D's link to G puts it after B and ahead of A.
    fresh.layers.insert(3, layer(QStringLiteral("D"), fresh.layers[0].id));
    QCOMPARE(names(fresh, fresh.hierarchy().orderedIDs), QStringList({"G", "B", "D", "A"}));
    fresh.layers.push_back(layer(QStringLiteral("E")));
    QCOMPARE(names(fresh, fresh.hierarchy().renderIDs), QStringList({"B", "D", "A", "E"}));
}

void tst_RenderOrder::concurrentResolutions()
{
    // Two stacks resolved in turn from many threads: the memo is replaced all the time, and
    // every caller still gets the result of its own stack.
    const CanvasDocument first = groupedStack();
    const CanvasDocument second = documentOf(nestedChain(5));
    // The expected results are worked out before the threads start, one after the other, so they
    // do not depend on the contention being tested.
    const LayerOrder::Result firstOrder = LayerOrder::resolve(first.layers);
    const LayerOrder::Result secondOrder = LayerOrder::resolve(second.layers);
    QList<int> runs;
    for (int i = 0; i < 400; ++i)
        runs << i;
    // The workers only return whether their result agreed, and the verdict is given once on the
    // test's own thread. The call blocks until all are done, so capturing local variables by
    // reference is sound.
    const QList<bool> agreed = QtConcurrent::blockingMapped(runs, [&](int i) {
        // Even runs resolve the first stack and odd runs the second, so neighbouring runs keep
        // asking for different results.
        return i % 2 == 0 ? LayerOrder::resolve(first.layers) == firstOrder
                          : LayerOrder::resolve(second.layers) == secondOrder;
    });
    QVERIFY(!agreed.contains(false));
}

QTEST_GUILESS_MAIN(tst_RenderOrder)
#include "tst_RenderOrder.moc"
