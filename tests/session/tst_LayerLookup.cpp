/*
 * Checks two shortcuts against slower ways to the same answer. LayerLookup keeps positions between
 * calls, so one lookup object is asked again after edits that leave the ids in place and after
 * edits that move them. The visibility test builds a folder tree for each named shape, gives it to
 * an EditorSession and compares the session's answer for each layer with the set that the document
 * resolves as a whole.
 */
#include "session/EditorSession.h"
#include "session/LayerLookup.h"

#include <QtTest>

// The kept positions answer as a walk of the list does, before and after records change, and
// the visibility of one layer read up its folders matches the document's resolved hierarchy.
namespace {

ImageLayer layer(const QString &name, bool group = false)
{
    ImageLayer made(name, QSizeF(10, 10));
    made.isGroup = group;
    return made;
}

} // namespace

class tst_LayerLookup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void positionsFollowTheList();
    void visibilityMatchesTheHierarchy_data();
    void visibilityMatchesTheHierarchy();
};

void tst_LayerLookup::positionsFollowTheList()
{
    LayerList layers{layer(QStringLiteral("a")), layer(QStringLiteral("b")), layer(QStringLiteral("c"))};
    LayerLookup lookup;
    const QUuid b = layers[1].id;
    QCOMPARE(lookup.indexOf(layers, b), 1);
    QCOMPARE(lookup.indexOf(layers, std::nullopt), -1);
    QCOMPARE(lookup.indexOf(layers, QUuid::createUuid()), -1);
    // A record changed in place of another: the same positions.
    layers.edit(1).opacity = 0.5;
    // Layer c, at position 2, now takes its mask from b, so maskedLayers has one position to
    // report.
    layers.edit(2).maskSourceID = b;
    QCOMPARE(lookup.indexOf(layers, b), 1);
    QCOMPARE(lookup.maskedLayers(layers), std::vector<int>{2});
    // Reordered, removed, added, repeated: read again.
    layers.swap(0, 1);
    QCOMPARE(lookup.indexOf(layers, b), 0);
    // After the swap the order is b, a, c; erasing position 0 leaves a, c.
    layers.erase(0);
    QCOMPARE(lookup.indexOf(layers, b), -1);
    QVERIFY(!lookup.repeatsIds(layers));
    // A copy keeps its id, so the list a, c, a holds one id twice. The lookup must then agree with
    // the free indexOf on which of the two positions to give.
    ImageLayer twin = layers[0];
    layers.push_back(twin);
    QVERIFY(lookup.repeatsIds(layers));
    QCOMPARE(lookup.indexOf(layers, twin.id), indexOf(layers, twin.id));
    // c still names the erased b as its mask source and is listed at its new position 1.
    QCOMPARE(lookup.maskedLayers(layers), std::vector<int>{1});
}

void tst_LayerLookup::visibilityMatchesTheHierarchy_data()
{
    QTest::addColumn<QString>("shape");
    for (const char *shape : {"top", "hidden folder", "nested", "orphan", "inside a pixel layer", "cycle", "deep"})
        QTest::newRow(shape) << QString::fromLatin1(shape);
}

void tst_LayerLookup::visibilityMatchesTheHierarchy()
{
    QFETCH(QString, shape);
    CanvasDocument document(100, 100);
    ImageLayer outer = layer(QStringLiteral("outer"), true);
    ImageLayer inner = layer(QStringLiteral("inner"), true);
    ImageLayer leaf = layer(QStringLiteral("leaf"));
    ImageLayer other = layer(QStringLiteral("other"));
    if (shape == "hidden folder") {
        outer.isVisible = false;
        leaf.parentID = outer.id;
    } else if (shape == "nested") {
        inner.parentID = outer.id;
        leaf.parentID = inner.id;
    } else if (shape == "orphan") {
        leaf.parentID = QUuid::createUuid();
    } else if (shape == "inside a pixel layer") {
        leaf.parentID = other.id;
    } else if (shape == "cycle") {
        // The two folders hold each other, so a walk from the leaf up its parents meets no root;
        // an answer must still come back.
        outer.parentID = inner.id;
        inner.parentID = outer.id;
        leaf.parentID = inner.id;
    }
    document.layers = LayerList{outer, inner, leaf, other};
    if (shape == "deep") {
        // Deeper than the hierarchy lists.
        std::optional<QUuid> parent;
        // Each folder goes inside the one before and gets a leaf of its own, so the comparison
        // covers layers on both sides of the depth limit.
        for (int depth = 0; depth < LayerOrder::levels + 2; ++depth) {
            ImageLayer folder = layer(QStringLiteral("f%1").arg(depth), true);
            folder.parentID = parent;
            parent = folder.id;
            document.layers.push_back(folder);
            ImageLayer inside = layer(QStringLiteral("l%1").arg(depth));
            inside.parentID = parent;
            document.layers.push_back(inside);
        }
    }
    EditorSession session;
    session.document = document;
    const QSet<QUuid> visible = document.effectiveVisibleIDs();
    for (const ImageLayer &each : session.document->layers)
        QVERIFY2(session.effectivelyVisible(each) == visible.contains(each.id), qPrintable(each.name));
}

QTEST_MAIN(tst_LayerLookup)
#include "tst_LayerLookup.moc"
