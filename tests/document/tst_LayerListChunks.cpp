/*
 * Checks LayerList where its storage is split into chunks of chunkSize records. The main test
 * applies one change from a data row both to a copied list and to a plain QStringList, then
 * compares names, record addresses and which chunks are still shared with the list before. Two
 * further tests cover iterators that cross chunk edges and holdsEachRecordOnce after a sequence of
 * changes. Layers are named by their starting position, so a name tells where a record came from
 * even after it has moved.
 */
#include "document/LayerList.h"

#include <QtTest>

#include <algorithm>
#include <set>

namespace {

// Signed, because the data rows and QStringList positions are ints; calls on the list cast back to
// size_t.
constexpr int chunk = int(LayerList::chunkSize);

// A list of `count` plain layers named by their first position.
LayerList numbered(int count)
{
    LayerList list;
    for (int i = 0; i < count; ++i)
        list.push_back(ImageLayer(QString::number(i), QSizeF(4, 4)));
    return list;
}

std::vector<const ImageLayer *> recordsOf(const LayerList &list)
{
    // The addresses serve as identities only. They stay meaningful as long as the list they came
    // from keeps its records alive.
    std::vector<const ImageLayer *> records;
    for (const LayerHandle &handle : list.handles())
        records.push_back(handle.get());
    return records;
}

QStringList namesOf(const LayerList &list)
{
    QStringList names;
    // Walks the list's own iterators rather than handles(), so each comparison of names also
    // exercises iteration over chunk edges.
    for (const ImageLayer &layer : list)
        names.append(layer.name);
    return names;
}

} // namespace

class tst_LayerListChunks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changesAcrossChunks_data();
    void changesAcrossChunks();
    void iteratorsWalkEveryChunk();
    void recordsHeldOnce_data();
    void recordsHeldOnce();
};

void tst_LayerListChunks::changesAcrossChunks_data()
{
    // The meaning of `a` and `b` depends on the change: swap takes two places, erase the half-open
    // range from a to b, and removeIf two layer names. Edit, replace and the inserts use only `a`,
    // and pop uses neither.
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    // The chunk places the change leaves unshared with the list before it (places past the
    // shorter list's chunks are not listed).
    QTest::addColumn<QList<int>>("unshared");

    // Three full chunks and a last one of five layers, so the chunk places run from 0 to 3. The
    // rows rely on a chunk holding more than five layers, since place 5 is expected to lie in
    // chunk 0.
    const int size = 3 * chunk + 5;
    QTest::newRow("edit first") << size << "edit" << 0 << 0 << QList<int>{0};
    QTest::newRow("edit last of a chunk") << size << "edit" << chunk - 1 << 0 << QList<int>{0};
    QTest::newRow("edit first of a chunk") << size << "edit" << chunk << 0 << QList<int>{1};
    QTest::newRow("edit last") << size << "edit" << size - 1 << 0 << QList<int>{3};
    QTest::newRow("replace at a chunk's end") << size << "replace" << 2 * chunk - 1 << 0 << QList<int>{1};
    QTest::newRow("swap across a chunk edge") << size << "swap" << chunk - 1 << chunk << QList<int>{0, 1};
    QTest::newRow("swap far apart") << size << "swap" << 5 << 3 * chunk + 1 << QList<int>{0, 3};
    QTest::newRow("swap within a chunk") << size << "swap" << chunk + 3 << 2 * chunk - 1 << QList<int>{1};
    // An insert shifts all later layers by one, so the chunk it lands in and those after it change
    // while earlier ones stay shared.
    QTest::newRow("insert first") << size << "insert" << 0 << 0 << QList<int>{0, 1, 2, 3};
    QTest::newRow("insert at a chunk's end") << size << "insert" << chunk - 1 << 0 << QList<int>{0, 1, 2, 3};
    // Place 2 * chunk opens chunk 2, so chunks 0 and 1 are not reached.
    QTest::newRow("insert at a chunk's start") << size << "insert" << 2 * chunk << 0 << QList<int>{2, 3};
    QTest::newRow("append") << size << "insert" << size << 0 << QList<int>{3};
    // The new layer opens chunk 3, which the list before does not have, so the three chunks both
    // lists have stay shared.
    QTest::newRow("append past a full chunk") << 3 * chunk << "insert" << 3 * chunk << 0 << QList<int>{};
    QTest::newRow("insert two at a chunk's start") << size << "insertTwo" << chunk << 0 << QList<int>{1, 2, 3};
    QTest::newRow("erase first") << size << "erase" << 0 << 1 << QList<int>{0, 1, 2, 3};
    QTest::newRow("erase at a chunk's start") << size << "erase" << chunk << chunk + 1 << QList<int>{1, 2, 3};
    QTest::newRow("erase a chunk's last") << size << "erase" << chunk - 1 << chunk << QList<int>{0, 1, 2, 3};
    // This removes chunk + 4 layers and leaves 2 * chunk + 1, which fill chunk places 0 to 2.
    // Place 3 is gone and therefore not listed.
    QTest::newRow("erase across chunks") << size << "erase" << chunk - 2 << 2 * chunk + 2 << QList<int>{0, 1, 2};
    // Chunk 0 is not reached. Places 1 and 2 now hold the layers of the old chunks 2 and 3, so
    // they differ from what stood at the same place before.
    QTest::newRow("erase a whole chunk") << size << "erase" << chunk << 2 * chunk << QList<int>{1, 2};
    QTest::newRow("erase the last") << size << "erase" << size - 1 << size << QList<int>{3};
    // The last chunk held a single layer and disappears with it, leaving three untouched chunks.
    QTest::newRow("erase the first of a last chunk") << 3 * chunk + 1 << "erase" << 3 * chunk << 3 * chunk + 1
                                                     << QList<int>{};
    QTest::newRow("pop from a full chunk") << 3 * chunk << "pop" << 0 << 0 << QList<int>{2};
    QTest::newRow("remove at chunk edges") << size << "removeIf" << chunk - 1 << 2 * chunk << QList<int>{0, 1, 2, 3};
    // No layer bears the name of the position just past the end, so a removal that matches nothing
    // must not unshare a chunk.
    QTest::newRow("remove none") << size << "removeIf" << size << size << QList<int>{};
    // The names are those of the first and last layer of chunk 3, so the chunks before it must
    // stay shared.
    QTest::newRow("remove the last chunk's") << size << "removeIf" << 3 * chunk << size - 1 << QList<int>{3};
}

void tst_LayerListChunks::changesAcrossChunks()
{
    QFETCH(int, size);
    QFETCH(QString, change);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(QList<int>, unshared);

    const LayerList before = numbered(size);
    const QStringList namesBefore = namesOf(before);
    const std::vector<const ImageLayer *> recordsBefore = recordsOf(before);
    LayerList after = before;
    QCOMPARE(after.storage(), before.storage());

    // The same change on plain values; `fresh` names a record the change makes.
    QStringList expected = namesBefore;
    // The starting names are all numbers, so this word can't clash with one, and it marks exactly
    // the records made by the change.
    const QString fresh = QStringLiteral("fresh");
    // A row's word must match one of these branches, since an unmatched one leaves both lists as
    // they were.
    if (change == "edit") {
        after.edit(size_t(a)).name = fresh;
        expected[a] = fresh;
    } else if (change == "replace") {
        after.replace(size_t(a), std::make_shared<ImageLayer>(fresh, QSizeF(4, 4)));
        expected[a] = fresh;
    } else if (change == "swap") {
        after.swap(size_t(a), size_t(b));
        expected.swapItemsAt(a, b);
    } else if (change == "insert") {
        after.insert(size_t(a), ImageLayer(fresh, QSizeF(4, 4)));
        expected.insert(a, fresh);
    } else if (change == "insertTwo") {
        after.insert(size_t(a), std::vector<ImageLayer>{ImageLayer(fresh, QSizeF(4, 4)), ImageLayer(fresh, QSizeF(4, 4))});
        // Two inserts at the same place give two neighbours, and as their names are equal their
        // order doesn't matter.
        expected.insert(a, fresh);
        expected.insert(a, fresh);
    } else if (change == "erase") {
        after.erase(after.begin() + a, after.begin() + b);
        expected.erase(expected.begin() + a, expected.begin() + b);
    } else if (change == "pop") {
        after.pop_back();
        expected.removeLast();
    } else if (change == "removeIf") {
        // The predicate goes by name, so the second layer is still found after removing the first
        // has shifted its position.
        const QString first = QString::number(a);
        const QString second = QString::number(b);
        const size_t removed = after.removeIf([&](const ImageLayer &layer) {
            return layer.name == first || layer.name == second;
        });
        const qsizetype count = expected.removeIf([&](const QString &name) { return name == first || name == second; });
        QCOMPARE(qsizetype(removed), count);
    }

    QCOMPARE(namesOf(after), expected);
    QCOMPARE(after.size(), size_t(expected.size()));
    QCOMPARE(namesOf(before), namesBefore); // the copy before is untouched
    QCOMPARE(recordsOf(before), recordsBefore);
    // The count is the size divided by chunkSize, rounded up, so a change must leave no empty or
    // half-filled chunks behind: 3 * chunk + 5 layers need four, 3 * chunk need three.
    QCOMPARE(after.chunkCount(), (after.size() + LayerList::chunkSize - 1) / LayerList::chunkSize);

    // Every record that stayed is the same record, wherever it went: none was copied.
    const std::set<const ImageLayer *> kept(recordsBefore.begin(), recordsBefore.end());
    for (size_t i = 0; i < after.size(); ++i)
        QCOMPARE(kept.contains(after.handle(i).get()), after[i].name != fresh);

    // Chunks the change did not reach are still shared, and the comparers skip them.
    const size_t places = std::min(before.chunkCount(), after.chunkCount());
    for (size_t place = 0; place < places; ++place)
        QCOMPARE(LayerList::sameChunk(before, after, place), !unshared.contains(int(place)));
    std::vector<size_t> differing;
    LayerList::forEachDifferent(before, after, [&](size_t i) {
        differing.push_back(i);
        return true;
    });
    // The expected positions come from comparing handles one by one up to the shorter size. An
    // append therefore reports no differing position, although the two lists are unequal.
    std::vector<size_t> differingByHand;
    for (size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
        if (before.handle(i) != after.handle(i))
            differingByHand.push_back(i);
    }
    QCOMPARE(differing, differingByHand);
    // The starting names are unique and new ones differ from them, so equal names mean that
    // nothing changed, as when removeIf matches nothing.
    QCOMPARE(after == before, expected == namesBefore);
    QVERIFY(after == LayerList::fromHandles(after.handles()));

    // Writing the copy afterwards leaves the list it came from alone, and the other way round.
    LayerList again = after;
    // On an empty list size() - 1 would wrap round to a huge index.
    if (!again.empty()) {
        again.edit(again.size() - 1).name = QStringLiteral("again");
        QCOMPARE(after.back().name, expected.back());
    }
    after.push_back(ImageLayer(QStringLiteral("pushed"), QSizeF(4, 4)));
    QCOMPARE(again.size(), size_t(expected.size()));
}

void tst_LayerListChunks::iteratorsWalkEveryChunk()
{
    const LayerList list = numbered(2 * chunk + 3);
    QCOMPARE(std::distance(list.begin(), list.end()), std::ptrdiff_t(list.size()));
    QCOMPARE(list.end() - list.begin(), std::ptrdiff_t(list.size()));
    // This is the first layer of the second chunk, so stepping back by one has to cross into the
    // first chunk.
    const auto at = list.begin() + chunk;
    QCOMPARE(at->name, QString::number(chunk));
    QCOMPARE((at - 1)->name, QString::number(chunk - 1));
    QCOMPARE(list.begin()[2 * chunk + 2].name, QString::number(2 * chunk + 2));
    QCOMPARE(at.handle(), list.handle(size_t(chunk)));
    const auto found = std::find_if(list.begin(), list.end(),
                                    [](const ImageLayer &layer) { return layer.name == QString::number(2 * chunk + 1); });
    QCOMPARE(found - list.begin(), std::ptrdiff_t(2 * chunk + 1));
    // The flat handle vector must point at the very records that the list hands out by reference,
    // not at copies.
    QCOMPARE(list.handles().back().get(), &list.back());
    QCOMPARE(list.handles()[size_t(chunk)].get(), &list[size_t(chunk)]);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.at(list.size()));
    QCOMPARE(indexOf(list, list[size_t(chunk + 1)].id), chunk + 1);
}

void tst_LayerListChunks::recordsHeldOnce_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<bool>("once");

    // Each step adds, clones, moves or removes a single record, so none ends up at two places.
    QTest::newRow("values") << QStringList{"push", "insert", "edit", "swap", "erase"} << true;
    QTest::newRow("a handle pushed again") << QStringList{"pushHandle"} << false;
    QTest::newRow("a handle put at another place") << QStringList{"replaceFar"} << false;
    // With the second place erased, the record from place 0 is held once again.
    QTest::newRow("the repeat erased") << QStringList{"replaceFar", "eraseFar"} << true;
    // Two places hold the record when it is edited, so the edit clones it and the places no longer
    // share.
    QTest::newRow("one place of the repeat edited") << QStringList{"replaceFar", "editFar"} << true;
    QTest::newRow("handles of other records") << QStringList{"fromOwnHandles"} << true;
    // Both swapped places hold the same record, so the swap can't undo the repeat.
    QTest::newRow("the repeat swapped") << QStringList{"replaceFar", "swap"} << false;
}

void tst_LayerListChunks::recordsHeldOnce()
{
    QFETCH(QStringList, changes);
    QFETCH(bool, once);

    LayerList list = numbered(2 * chunk + 4);
    // Lies past the first chunk, so a record repeated from place 0 sits in two different chunks
    // and can't be found by looking within one.
    const size_t far = size_t(chunk) + 9;
    for (const QString &change : changes) {
        if (change == "push")
            list.push_back(ImageLayer(QStringLiteral("pushed"), QSizeF(4, 4)));
        else if (change == "insert")
            list.insert(size_t(chunk), ImageLayer(QStringLiteral("inserted"), QSizeF(4, 4)));
        else if (change == "edit")
            list.edit(1).name = QStringLiteral("edited");
        else if (change == "swap")
            list.swap(0, far);
        else if (change == "erase")
            list.erase(size_t(chunk) - 1);
        else if (change == "pushHandle")
            list.push_back(list.handle(2));
        else if (change == "replaceFar")
            list.replace(far, list.handle(0));
        else if (change == "eraseFar")
            list.erase(far);
        else if (change == "editFar")
            list.edit(far).name = QStringLiteral("edited");
        else if (change == "fromOwnHandles")
            list = LayerList::fromHandles(list.handles());
    }
    QCOMPARE(list.holdsEachRecordOnce(), once);
    // An independent check: a set drops repeated addresses, so its size equals the list's only
    // when no record occurs twice.
    const std::vector<const ImageLayer *> records = recordsOf(list);
    QCOMPARE(std::set<const ImageLayer *>(records.begin(), records.end()).size() == records.size(), once);
}

QTEST_GUILESS_MAIN(tst_LayerListChunks)
#include "tst_LayerListChunks.moc"
