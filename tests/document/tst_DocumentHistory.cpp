/*
 * Checks an undo/redo history by recording document changes as begin/end brackets and comparing
 * the two stacks, the revisions and the retained byte counts with expected values. Small helpers
 * build documents and record a step in one call, while three hand counters walk the stacks from
 * scratch, so the history's running counts can be compared with a slow, plain total. The hand
 * counters share one rule: what the current document holds is marked first and adds nothing, and
 * what remains counts once. Later tests use random edits with fixed seeds, tiled rasters, large
 * layer lists and an editor session. Each test builds its own history, so they share no state.
 */
#include "document/BackgroundRelease.h"
#include "document/DocumentHistory.h"
#include "session/EditorSession.h"
#include "raster/RasterSnapshot.h"
#include "support/TestSupport.h"

#include <QRandomGenerator>
#include <QtTest>

#include <set>
#include <thread>

namespace {

// A raster of width × height RGBA pixels (4 bytes each) with its own 1 × 1 thumbnail (4 bytes).
ImportedImage raster(int width, int height)
{
    // Each call builds its own image, so two rasters of equal size are still two rasters to the
    // byte counts. redoDroppedFarthestFirst depends on this when it expects two 10 × 10 rasters to
    // cost twice as much as one.
    return ImportedImage(TestSupport::solidImage(width, height, 1, 2, 3, 255),
                         TestSupport::solidImage(1, 1, 1, 2, 3, 255), QStringLiteral("r"));
}

// The bytes one call of raster() adds to the history when nothing shows it, thumbnail included:
// raster(10, 10) costs 10 × 10 × 4 + 4 = 404 bytes and raster(1, 1) costs 8.
qint64 bytesOf(int width, int height)
{
    // The width is widened first, so the whole product is computed in 64 bits.
    return qint64(width) * height * 4 + 4;
}

// Takes the document by value and returns the changed copy, so the caller's document keeps its
// layers and can serve as the state before the step.
CanvasDocument withLayer(CanvasDocument document, const ImportedImage &image)
{
    document.layers.push_back(ImageLayer(image, QPointF()));
    return document;
}

// Needs at least one layer, since it edits the one at index 0. The copy gets a new name but keeps
// the same raster, so a step from a document to its renamed copy retains no raster bytes while
// either is shown.
CanvasDocument renamed(CanvasDocument document, const QString &name)
{
    document.layers.edit(0).name = name;
    return document;
}

// One recorded step from `from` to `to`.
void record(DocumentHistory &history, const QString &title, const std::optional<CanvasDocument> &from,
            const std::optional<CanvasDocument> &to)
{
    // Opens and closes a bracket at depth 0 without an active layer on either side. If both
    // documents compare equal, the history adds no step; newStepDropsRedo uses this on purpose.
    history.begin(title, from, std::nullopt);
    history.end(to, std::nullopt);
}

// Lists the titles in stack order, oldest push first, so a test can check both which steps are
// left and how they are ordered.
QStringList titles(const std::vector<DocumentHistory::Entry> &entries)
{
    QStringList list;
    for (const DocumentHistory::Entry &entry : entries)
        list << entry.title;
    return list;
}

// Undoes (or redoes) one step, if there is one, into `current`.
void undoOrRedo(DocumentHistory &history, bool undo, std::optional<CanvasDocument> &current)
{
    // When the stack is empty the optional is empty and `current` stays as it was. A step that
    // began with no document does hand back a snapshot, and then `current` itself becomes empty.
    if (std::optional<DocumentHistory::Snapshot> s = undo ? history.undo() : history.redo())
        current = s->document;
}

// Visits the current document first (counts false), then every state the history holds.
template<typename Visit>
void visitStates(const DocumentHistory &history, const std::optional<CanvasDocument> &current, Visit &&visit)
{
    // The current document has to come first: the visitors remember what they have seen, and
    // anything met here is then skipped when an entry holds it too.
    visit(current, false);
    // Looping over the two addresses visits the stacks in place without copying their entries.
    for (const auto *stack : {&history.undoEntries(), &history.redoEntries()}) {
        for (const DocumentHistory::Entry &entry : *stack) {
            // The state between two neighbouring steps is visited twice, as one step's after and
            // the next one's before. The visitors must therefore drop duplicates themselves.
            visit(entry.before.document, true);
            visit(entry.after.document, true);
        }
    }
}

// The retained bytes counted the plain way: every raster and thumbnail of every entry once by
// identity, none that the current document shows.
qint64 countedByHand(const DocumentHistory &history, const std::optional<CanvasDocument> &current)
{
    // One set holds the keys of both rasters and thumbnails, each an address paired with a number.
    std::set<std::pair<quintptr, qint64>> seen;
    const auto keysOf = [](const ImportedImage &image) {
        const ImageIdentity identity = image.identity();
        // A thumbnail has no address of its own here, so it is keyed by zero and its cache key. A
        // raster identity with a zero address and that same key falls on the same entry, which is
        // how a picture used as its own thumbnail is counted once. A null thumbnail adds nothing,
        // since its size is 0 bytes.
        return std::pair{std::pair{quintptr(identity.address), qint64(identity.key)},
                         std::pair{quintptr(0), image.thumbnail.cacheKey()}};
    };
    // Walks the image and the mask raster of each layer and leaves the choice of marking or
    // counting to `add`. No document means nothing to walk.
    const auto visit = [&](const std::optional<CanvasDocument> &document, auto &&add) {
        if (!document)
            return;
        for (const ImageLayer &layer : document->layers) {
            if (layer.image)
                add(*layer.image);
            if (layer.mask)
                add(layer.mask->image);
        }
    };
    // Marks what is shown without adding to the total, so the count below passes over it.
    visit(current, [&](const ImportedImage &image) {
        const auto [a, b] = keysOf(image);
        seen.insert(a);
        seen.insert(b);
    });
    qint64 total = 0;
    const auto count = [&](const ImportedImage &image) {
        const auto [a, b] = keysOf(image);
        // The insertion succeeds only at the first meeting, so a raster held by fifty steps adds
        // its bytes once. Raster and thumbnail are tested apart, because two rasters may share one
        // thumbnail.
        if (seen.insert(a).second)
            total += image.byteCount();
        if (seen.insert(b).second)
            total += image.thumbnail.sizeInBytes();
    };
    for (const auto *stack : {&history.undoEntries(), &history.redoEntries()}) {
        for (const DocumentHistory::Entry &entry : *stack) {
            visit(entry.before.document, count);
            visit(entry.after.document, count);
        }
    }
    return total;
}

// The retained record bytes counted the plain way: every layer list, record, name and heavy
// optional part held by an entry, once by address, none that the current document holds.
qint64 recordsCountedByHand(const DocumentHistory &history, const std::optional<CanvasDocument> &current)
{
    // Lists, chunks, records, names and optional parts all go into one set by address. Two records
    // that compare equal but live at different addresses therefore count twice, as they take
    // memory twice.
    std::set<const void *> seen;
    qint64 total = 0;
    const auto visit = [&](const std::optional<CanvasDocument> &document, bool counts) {
        if (!document)
            return;
        const auto add = [&](const void *address, qint64 bytes) {
            // The order of the three tests matters. A null address, from an optional part that is
            // not there, is dropped first; then the address is remembered; and only then is
            // `counts` asked. With `counts` tested before the insertion, the current document's
            // addresses would never be marked and would be charged to the history.
            if (address && seen.insert(address).second && counts)
                total += bytes;
        };
        const LayerList &layers = document->layers;
        // A layer list is counted in two levels: the list storage itself and the chunks of handles
        // it refers to. Two lists that differ in one layer can share the other chunks, which then
        // count once.
        add(layers.storage(), qint64(layers.storageBytes()));
        for (size_t i = 0; i < layers.chunkCount(); ++i)
            add(layers.chunk(i), qint64(LayerList::chunkBytes));
        // Handles are followed to the records behind them. A record shared by many lists, or held
        // twice in one list, is reached several times but adds its size once.
        for (const LayerHandle &record : layers.handles()) {
            add(record.get(), qint64(sizeof(ImageLayer)));
            // An empty name has no characters to count. Otherwise two bytes are added per
            // character, so "Layer" adds 10; the terminator and any spare capacity are left out.
            if (!record->name.isEmpty())
                add(record->name.constData(), qint64(record->name.size() * sizeof(QChar)));
            // Only the size of the part itself is added. The pixels of a mask belong to the raster
            // counts, not to this one.
            add(record->mask.address(), qint64(sizeof(LayerMask)));
            add(record->adjustment.address(), qint64(sizeof(LayerAdjustment)));
            add(record->shape.address(), qint64(sizeof(LayerShape)));
            add(record->effects.address(), qint64(sizeof(LayerEffects)));
            add(record->text.address(), qint64(sizeof(LayerText)));
        }
    };
    visitStates(history, current, visit);
    return total;
}

// The retained bytes counted image by image: every image any raster of an entry keeps its
// pixels in (plain image, base, patches, flattened copy) and every thumbnail, once by cache key,
// none that the current document holds.
qint64 imagesCountedByHand(const DocumentHistory &history, const std::optional<CanvasDocument> &current)
{
    // Keyed by cache key alone, which follows the pixel data: copies of a QImage that still share
    // their pixels have the same key and count once.
    std::set<qint64> seen;
    qint64 total = 0;
    const auto visit = [&](const std::optional<CanvasDocument> &document, bool counts) {
        if (!document)
            return;
        const auto add = [&](const QImage &image) {
            // As in the record count, the key is remembered before `counts` is asked, so images of
            // the current document are marked but add nothing.
            if (!image.isNull() && seen.insert(image.cacheKey()).second && counts)
                total += image.sizeInBytes();
        };
        const auto addRaster = [&](const ImportedImage &image) {
            add(image.thumbnail);
            // Without a snapshot the pixels lie in the plain image alone, and there is no base,
            // patch or flattened copy to look for.
            if (!image.snapshot) {
                add(image.fullImage);
                return;
            }
            add(image.snapshot->base);
            for (const BrushPatch &patch : image.snapshot->patches)
                add(patch.image);
            // The flattened copy is asked for only when it already exists. Otherwise the act of
            // counting could call for a copy to be made and so change the memory being counted.
            if (image.snapshot->hasMaterializedPixels())
                add(image.snapshot->makeImage());
        };
        for (const ImageLayer &layer : document->layers) {
            if (layer.image)
                addRaster(*layer.image);
            if (layer.mask)
                addRaster(layer.mask->image);
        }
    };
    visitStates(history, current, visit);
    return total;
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared, except that a slot whose
// name ends in _data fills the table for the slot of the same name, which then runs once per row.
// A new test has to be declared here to be run at all.
class tst_DocumentHistory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initialState();
    void nestedBracketsRecordOneStep();
    void unchangedBracketRecordsNothing();
    void stepFromNoDocument();
    void undoAndRedoHandBackSnapshots();
    void newStepDropsRedo();
    void entryLimit();
    void entryLimitCountsBothStacks();
    void noEntriesKept_data();
    void noEntriesKept();
    void stepOverTheByteBudget();
    void redoDroppedFarthestFirst();
    void byteLimitZeroKeepsShownRasters();
    void retainedBytesCountsOnce();
    void retainedBytesFollowsEveryChange();
    void retainedRecordBytesFollowsEveryChange();
    void tiledRastersCountTheirTiles();
    void flattenedCopyCounts();
    void droppedTiledStepsAreFreedOffThisThread();
    void tiledRetainedBytesFollowsEveryChange_data();
    void tiledRetainedBytesFollowsEveryChange();
    void recordBudget();
    void renamesOnTheLargestDocument();
    void nudgesUndoAndRedo_data();
    void nudgesUndoAndRedo();
    void repeatedRecordsCountOnce_data();
    void repeatedRecordsCountOnce();
    void refusedInsideBracket();
    void savedRevision();
    void resetInsideBracket();
    void adopt();
};

void tst_DocumentHistory::initialState()
{
    // Negative limits are taken as 0. The object is const, so this also shows that the accessors
    // below can be called on a history that must not change.
    const DocumentHistory history(-3, -1);
    QCOMPARE(history.entryLimit(), 0);
    QCOMPARE(history.byteLimit(), 0);
    QVERIFY(!history.revision().isNull());
    // A new history counts as saved: its revision exists already and equals the saved one before
    // anything is recorded.
    QCOMPARE(history.savedRevision(), history.revision());
    // The title a history has before the first begin() sets one.
    QCOMPARE(history.title(), QStringLiteral("Edit"));
    QCOMPARE(history.depth(), 0);
    QVERIFY(!history.pending());
    QVERIFY(history.undoEntries().empty() && history.redoEntries().empty());
}

void tst_DocumentHistory::nestedBracketsRecordOneStep()
{
    // The byte limit is 268,435,456, far more than these tiny rasters need, so no step is trimmed
    // and only the brackets decide what is recorded.
    DocumentHistory history(100, 0x10000000);
    const CanvasDocument before = withLayer(CanvasDocument(10, 10), raster(2, 2));
    const QUuid layer = before.layers.front().id;
    CanvasDocument document = before;

    history.begin(QStringLiteral("A"), document, layer);
    // The inner begin raises the depth to 2 but leaves the title, document and active layer of the
    // outer one in place. The entry checked below is therefore titled "A" and starts from
    // `before`, not from the 1 × 1 document.
    history.begin(QStringLiteral("B"), CanvasDocument(1, 1), std::nullopt); // ignored
    document = renamed(document, QStringLiteral("changed"));
    history.end(document, layer);
    QVERIFY(history.undoEntries().empty()); // the inner pair alone records nothing
    QCOMPARE(history.depth(), 1);
    // This end takes the depth from 1 to 0, and only here are the two documents compared and the
    // step stored.
    history.end(document, layer);

    QCOMPARE(history.depth(), 0);
    QCOMPARE(titles(history.undoEntries()), QStringList{QStringLiteral("A")});
    const DocumentHistory::Entry &entry = history.undoEntries().front();
    QVERIFY(entry.before.document == before);
    QVERIFY(entry.after.document == document);
    QCOMPARE(entry.before.activeLayerID, std::optional(layer));
    // The state after the newest step carries the history's current revision. The state before it
    // carries the revision the history started with, which is still the saved one as nothing has
    // saved since.
    QCOMPARE(entry.after.revision, history.revision());
    QVERIFY(entry.before.revision != entry.after.revision);
    QCOMPARE(entry.before.revision, history.savedRevision());
}

void tst_DocumentHistory::unchangedBracketRecordsNothing()
{
    DocumentHistory history(100, 0x10000000);
    const CanvasDocument a = withLayer(CanvasDocument(10, 10), raster(2, 2));
    const CanvasDocument b = renamed(a, QStringLiteral("b"));
    // Recorded and undone at once, so that a redo step exists whose survival can be watched
    // through the empty brackets that follow.
    record(history, QStringLiteral("one"), a, b);
    QVERIFY(history.undo());
    QCOMPARE(history.redoEntries().size(), size_t(1));
    const QUuid revision = history.revision();

    // Same document, other active layer: no step, same revision, the redo step survives.
    history.begin(QStringLiteral("Select"), a, std::nullopt);
    // The active layer differs between begin and end, yet only the documents decide whether there
    // is a step. A change of selection alone therefore never costs the user a redo.
    history.end(a, a.layers.front().id);
    // No document on both sides also compares equal, so it records nothing either.
    history.begin(QStringLiteral("Nothing"), std::nullopt, std::nullopt);
    history.end(std::nullopt, std::nullopt);
    QVERIFY(history.undoEntries().empty());
    QCOMPARE(history.redoEntries().size(), size_t(1));
    QCOMPARE(history.revision(), revision);

    // An unbalanced end is ignored.
    history.end(b, std::nullopt);
    // The depth stays at 0 and does not go negative, so the next begin() still opens an outermost
    // bracket.
    QCOMPARE(history.depth(), 0);
    QVERIFY(history.undoEntries().empty());
}

void tst_DocumentHistory::stepFromNoDocument()
{
    DocumentHistory history(100, 0x10000000);
    record(history, QStringLiteral("New"), std::nullopt, CanvasDocument(5, 5));
    QCOMPARE(history.undoEntries().size(), size_t(1));
    const std::optional<DocumentHistory::Snapshot> snapshot = history.undo();
    // Two optionals are in play. The outer one says that there was a step to undo; the inner one
    // is empty because the state before the step had no document. Code that calls undo() must not
    // read an empty document as an empty stack.
    QVERIFY(snapshot);
    QVERIFY(!snapshot->document);
}

void tst_DocumentHistory::undoAndRedoHandBackSnapshots()
{
    DocumentHistory history(100, 0x10000000);
    // b and c are both made from a, so all three hold the same layer id and raster and differ by
    // the layer name alone.
    const CanvasDocument a = withLayer(CanvasDocument(10, 10), raster(2, 2));
    const CanvasDocument b = renamed(a, QStringLiteral("b"));
    const CanvasDocument c = renamed(a, QStringLiteral("c"));
    const QUuid start = history.revision();
    // The active layer is none before the step and a's layer after it, so the undo and redo checks
    // below can tell which side of the entry was handed back.
    history.begin(QStringLiteral("to b"), a, std::nullopt);
    history.end(b, a.layers.front().id);
    const QUuid atB = history.revision();
    record(history, QStringLiteral("to c"), b, c);
    const QUuid atC = history.revision();

    std::optional<DocumentHistory::Snapshot> s = history.undo();
    // Undoing "to c" returns its before state, which is b, with the revision b had when it was
    // recorded. Going back brings back the old revision and does not make a new one.
    QVERIFY(s && s->document == b && s->revision == atB);
    QCOMPARE(history.revision(), atB);
    s = history.undo();
    // The first state returns with the starting revision and with no active layer, exactly as
    // begin() was given it.
    QVERIFY(s && s->document == a && s->revision == start && !s->activeLayerID);
    QVERIFY(!history.undo());
    // The back of the redo stack is the step redone next. "to c" was undone first and so lies in
    // front, while "to b", nearest to the current state, is at the back.
    QCOMPARE(titles(history.redoEntries()), (QStringList{"to c", "to b"}));

    s = history.redo();
    QVERIFY(s && s->document == b && s->revision == atB);
    // Redo hands back the after side, whose active layer was set in end(); the before side had
    // none.
    QCOMPARE(s->activeLayerID, std::optional(a.layers.front().id));
    s = history.redo();
    QVERIFY(s && s->document == c && s->revision == atC);
    QCOMPARE(history.revision(), atC);
    QVERIFY(!history.redo());
}

void tst_DocumentHistory::newStepDropsRedo()
{
    DocumentHistory history(100, 0x10000000);
    const CanvasDocument a = withLayer(CanvasDocument(10, 10), raster(2, 2));
    record(history, QStringLiteral("1"), a, renamed(a, QStringLiteral("1")));
    QVERIFY(history.undo());
    // Equal documents on both sides record nothing, and an empty bracket must leave the redo step
    // alone.
    record(history, QStringLiteral("nothing"), a, a);
    QCOMPARE(history.redoEntries().size(), size_t(1));
    // A real step starts a new branch from a, so the undone step "1" can no longer be reached and
    // is dropped.
    record(history, QStringLiteral("2"), a, renamed(a, QStringLiteral("2")));
    QVERIFY(history.redoEntries().empty());
    QCOMPARE(titles(history.undoEntries()), QStringList{QStringLiteral("2")});
}

void tst_DocumentHistory::entryLimit()
{
    DocumentHistory history(100, 0x10000000);
    CanvasDocument document = withLayer(CanvasDocument(10, 10), raster(2, 2));
    // One step more than the limit: after step 101 the oldest entry, "1", has gone, which leaves
    // "2" to "101", exactly 100 entries.
    for (int step = 1; step <= 101; ++step) {
        const CanvasDocument next = renamed(document, QString::number(step));
        record(history, QString::number(step), document, next);
        // The next step starts where this one ended, so neighbouring entries describe the same
        // state.
        document = next;
    }
    QCOMPARE(history.undoEntries().size(), size_t(100));
    QCOMPARE(history.undoEntries().front().title, QStringLiteral("2"));
    QCOMPARE(history.undoEntries().back().title, QStringLiteral("101"));
}

void tst_DocumentHistory::entryLimitCountsBothStacks()
{
    // The limit equals the number of steps recorded below, so the history is full before the first
    // undo. Undoing only moves entries from one stack to the other and must not make it drop one.
    DocumentHistory history(3, 0x10000000);
    CanvasDocument document = withLayer(CanvasDocument(10, 10), raster(2, 2));
    for (int step = 1; step <= 3; ++step) {
        const CanvasDocument next = renamed(document, QString::number(step));
        record(history, QString::number(step), document, next);
        document = next;
    }
    QVERIFY(history.undo());
    QVERIFY(history.undo());
    QCOMPARE(titles(history.undoEntries()), QStringList{"1"});
    // "3" was undone first and lies in front; "2" is the next to be redone. Together with "1" on
    // the undo stack that makes 3 entries, the limit.
    QCOMPARE(titles(history.redoEntries()), (QStringList{"3", "2"}));
    QCOMPARE(history.undoEntries().size() + history.redoEntries().size(), size_t(3));
}

void tst_DocumentHistory::noEntriesKept_data()
{
    // Zero and a negative limit must behave alike, as the constructor turns a negative limit into
    // 0.
    QTest::addColumn<int>("entryLimit");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -1;
}

void tst_DocumentHistory::noEntriesKept()
{
    QFETCH(int, entryLimit);
    DocumentHistory history(entryLimit, 0x10000000);
    const CanvasDocument a = withLayer(CanvasDocument(10, 10), raster(2, 2));
    const QUuid revision = history.revision();
    // With no room for entries, the step is recorded and dropped again at once, but the document
    // has changed all the same. The revision has to move on, or the changed document would still
    // pass for the state before it.
    record(history, QStringLiteral("1"), a, renamed(a, QStringLiteral("1")));
    QVERIFY(history.undoEntries().empty());
    QVERIFY(history.revision() != revision); // the state is still a new one
    QVERIFY(!history.undo());
}

void tst_DocumentHistory::stepOverTheByteBudget()
{
    // A step whose own rasters exceed the budget goes right after it is recorded, and every
    // older undo step goes before it.
    DocumentHistory history(100, bytesOf(10, 10) * 2);
    // The budget is 2 × 404 = 808 bytes, enough for two 10 × 10 rasters with their thumbnails.
    CanvasDocument document = withLayer(CanvasDocument(100, 100), raster(10, 10));
    // Adds a second layer on top of the first, so `small` still shows the 10 × 10 raster at index
    // 0 and has the 1 × 1 raster at index 1.
    const CanvasDocument small = withLayer(document, raster(1, 1));
    record(history, QStringLiteral("small"), document, small);
    QCOMPARE(history.undoEntries().size(), size_t(1));
    QCOMPARE(history.retainedBytes(small), 0); // every raster is still shown

    CanvasDocument big = small;
    big.layers.edit(0).image = raster(20, 20); // the history alone keeps the 10 × 10 raster
    record(history, QStringLiteral("big"), small, big);
    QCOMPARE(titles(history.undoEntries()), (QStringList{"small", "big"}));
    // The retained 404 bytes are within the budget of 808, so both steps stay.
    QCOMPARE(history.retainedBytes(big), bytesOf(10, 10));

    CanvasDocument huge = big;
    // The last layer is the 1 × 1 one at index 1. Replacing it as well means that the new document
    // shows none of the older rasters.
    huge.layers.edit(huge.layers.size() - 1).image = raster(40, 40);
    huge.layers.edit(0).image = raster(30, 30); // the history alone keeps 20 × 20, 10 × 10, 1 × 1
    record(history, QStringLiteral("huge"), big, huge);
    // The history would now keep 1,604 + 404 + 8 = 2,016 bytes against a budget of 808. Dropping
    // "small" frees nothing, as "big" still holds the 10 × 10 raster; dropping "big" leaves 1,604
    // + 8 = 1,612, still too much; so "huge" goes as well and nothing is retained.
    QVERIFY(history.undoEntries().empty());
    QCOMPARE(history.retainedBytes(huge), 0);
}

void tst_DocumentHistory::redoDroppedFarthestFirst()
{
    const ImportedImage base = raster(10, 10);
    // Same size as the first but a raster of its own, so each of the three costs 404 bytes and the
    // sums below are multiples of that.
    const ImportedImage second = raster(10, 10);
    const ImportedImage third = raster(10, 10);
    DocumentHistory history(100, bytesOf(10, 10) * 2);
    const CanvasDocument a = withLayer(CanvasDocument(10, 10), base);
    CanvasDocument b = a;
    b.layers.edit(0).image = second;
    CanvasDocument c = a;
    c.layers.edit(0).image = third;
    record(history, QStringLiteral("to b"), a, b);
    record(history, QStringLiteral("to c"), b, c);
    // At c the history alone holds the rasters of a and b, 808 bytes. That is exactly the budget,
    // so a count equal to the limit is still allowed.
    QCOMPARE(history.retainedBytes(c), bytesOf(10, 10) * 2);

    // Back at a, the history alone holds b's and c's rasters; still within the budget.
    QVERIFY(history.undo());
    QVERIFY(history.undo());
    // The same 808 bytes are now made up of the rasters of b and c, while a's is shown. Moving
    // between states changes what is counted, even though no entry was added or removed.
    QCOMPARE(history.redoEntries().size(), size_t(2));

    // A tighter budget drops the redo step farthest from the current state first.
    DocumentHistory tight(100, bytesOf(10, 10));
    // With a budget of 404 bytes this step fits alone: beside b, only a's raster is retained.
    record(tight, QStringLiteral("to b"), a, b);
    record(tight, QStringLiteral("to c"), b, c);
    // Recording "to c" brings the count to 808, over the budget of 404. Without "to b", only b's
    // raster is left to the history, which is 404 and fits.
    QCOMPARE(titles(tight.undoEntries()), QStringList{"to c"}); // undo steps go first
    QVERIFY(tight.undo());
    QVERIFY(tight.undoEntries().empty());
    // Back at b, c's raster is the retained one, again 404 bytes, so the redo step fits and stays.
    QCOMPARE(titles(tight.redoEntries()), QStringList{"to c"});
}

void tst_DocumentHistory::byteLimitZeroKeepsShownRasters()
{
    // A byte limit of 0 does not forbid steps. It allows those that cost no raster bytes beyond
    // what the current document shows.
    DocumentHistory history(100, 0);
    const CanvasDocument a = withLayer(CanvasDocument(10, 10), raster(3, 3));
    const CanvasDocument renamedOnly = renamed(a, QStringLiteral("x"));
    record(history, QStringLiteral("rename"), a, renamedOnly);
    // Both sides of a rename hold the raster that is still shown, so the step retains 0 bytes and
    // may stay.
    QCOMPARE(history.undoEntries().size(), size_t(1));
    CanvasDocument replaced = renamedOnly;
    replaced.layers.edit(0).image = raster(3, 3);
    record(history, QStringLiteral("replace"), renamedOnly, replaced);
    // The old raster is no longer shown and would cost 3 × 3 × 4 + 4 = 40 bytes. Both the rename
    // and the replacement hold it, so both steps have to go to come back to 0.
    QVERIFY(history.undoEntries().empty());
}

void tst_DocumentHistory::retainedBytesCountsOnce()
{
    const ImportedImage kept = raster(10, 10);
    const ImportedImage maskRaster = raster(5, 5);
    DocumentHistory history(100, 0x10000000);
    CanvasDocument document = withLayer(CanvasDocument(50, 50), kept);
    // A mask has a raster with pixels and a thumbnail of its own, so it is counted beside the
    // layer's image.
    document.layers.edit(0).mask = LayerMask{maskRaster, true, std::nullopt, true};
    // 50 steps that all hold the same two rasters.
    for (int step = 0; step < 50; ++step) {
        const CanvasDocument next = renamed(document, QString::number(step));
        record(history, QString::number(step), document, next);
        document = next;
    }
    QCOMPARE(history.retainedBytes(document), 0); // shown by the current document
    // The argument is the document to count beside, and it need not be the one last recorded.
    // Beside no document at all nothing is shown, so the two rasters count in full: 404 + 104 =
    // 508 bytes, once and not fifty times.
    QCOMPARE(history.retainedBytes(std::nullopt), bytesOf(10, 10) + bytesOf(5, 5));
    CanvasDocument without = document;
    without.layers.edit(0).mask.reset();
    // This document still shows the image but no longer the mask, so the mask's 104 bytes are kept
    // by the history alone.
    QCOMPARE(history.retainedBytes(without), bytesOf(5, 5));

    // A thumbnail that is the raster itself counts once.
    const QImage image = TestSupport::solidImage(6, 6, 0, 0, 0, 0);
    // The same QImage serves as pixels and as thumbnail, so the step costs 6 × 6 × 4 = 144 bytes
    // and not 288.
    DocumentHistory shared(100, 0x10000000);
    record(shared, QStringLiteral("add"), CanvasDocument(1, 1),
           withLayer(CanvasDocument(1, 1), ImportedImage(image, image, QStringLiteral("s"))));
    QCOMPARE(shared.retainedBytes(std::nullopt), qint64(6 * 6 * 4));

    // A tiled grey raster of 100 × 50 counts 5,000 bytes once, however many steps hold it.
    const ImportedImage tiled(std::make_shared<const RasterSnapshot>(100, 50, TestSupport::solidGrey(100, 50, 0),
                                                                     QRectF(0, 0, 100, 50),
                                                                     std::vector<BrushPatch>(), true,
                                                                     std::nullopt, 0.0),
                              TestSupport::solidGrey(2, 1, 0), QStringLiteral("Layer Mask"));
    DocumentHistory tiledHistory(100, 0x10000000);
    // The same tiled raster is used as the layer's image and as its mask, so it is met twice in
    // every state as well as in several steps. A grey row of 100 pixels takes 100 bytes with no
    // padding, which gives 100 × 50 = 5,000.
    CanvasDocument masked = withLayer(CanvasDocument(100, 50), tiled);
    masked.layers.edit(0).mask = LayerMask{tiled, true, std::nullopt, true};
    for (int step = 0; step < 3; ++step) {
        const CanvasDocument next = renamed(masked, QString::number(step));
        record(tiledHistory, QString::number(step), masked, next);
        masked = next;
    }
    QCOMPARE(tiledHistory.retainedBytes(std::nullopt), qint64(5000 + 4)); // the thumbnail row is padded to 4 bytes
}

void tst_DocumentHistory::retainedBytesFollowsEveryChange()
{
    // Random edits, undos, redos and trims on a small pool of rasters; the running count must
    // always agree with a count made from scratch.
    QRandomGenerator random(12345);
    // The fixed seed gives the same sequence in every run, so a failing round can be repeated. The
    // pool's rasters cost from 12 to 100 bytes and 672 in all, a little more than the limit of
    // 600, so the byte limit can come into play as well as the limit of 20 entries.
    std::vector<ImportedImage> pool;
    for (int i = 0; i < 12; ++i)
        pool.push_back(raster(1 + i, 2));
    DocumentHistory history(20, 600);
    std::optional<CanvasDocument> current = CanvasDocument(10, 10);
    for (int round = 0; round < 400; ++round) {
        // Of six equally likely actions, 0 undoes, 1 redoes and 2 to 5 make an edit, so the
        // history fills faster than it is unwound and both limits get reached.
        const int action = random.bounded(6);
        if (action < 2) {
            undoOrRedo(history, action == 0, current);
        } else {
            std::optional<CanvasDocument> next = current;
            if (!next) {
                next = CanvasDocument(10, 10);
            } else if (random.bounded(8) == 0) {
                // Closing the document is a step too. It takes every raster out of view at once,
                // so the history is suddenly charged for all those it holds.
                next.reset();
            } else if (next->layers.empty() || random.bounded(3) == 0) {
                next->layers.push_back(ImageLayer(pool[random.bounded(int(pool.size()))], QPointF()));
            } else {
                // The edit is made on `next`, a copy, so `current` keeps its old record and can be
                // passed as the state before the step.
                ImageLayer &layer = next->layers.edit(random.bounded(int(next->layers.size())));
                if (random.bounded(2))
                    layer.image = pool[random.bounded(int(pool.size()))];
                else
                    layer.mask = LayerMask{pool[random.bounded(int(pool.size()))], true, std::nullopt, true};
            }
            // The draw may pick the raster that is already there. The documents are then equal, no
            // step is recorded, and the counts must hold all the same.
            record(history, QStringLiteral("step"), current, next);
            current = next;
        }
        // Checked after every round, so a running count that drifts is caught at the action that
        // caused it.
        QCOMPARE(history.retainedBytes(current), countedByHand(history, current));
        QVERIFY(history.undoEntries().size() + history.redoEntries().size() <= 20);
        QVERIFY(history.retainedBytes(current) <= 600);
    }
}

void tst_DocumentHistory::retainedRecordBytesFollowsEveryChange()
{
    // Random stack and record edits, undos, redos and trims; the running counts of records and
    // rasters must always agree with counts made from scratch, and both budgets hold.
    QRandomGenerator random(2024);
    std::vector<ImportedImage> pool;
    for (int i = 0; i < 6; ++i)
        pool.push_back(raster(1 + i, 3));
    // The third constructor argument limits the record bytes apart from the raster bytes. Both are
    // set low here, so that steps are trimmed for either reason.
    const qint64 recordLimit = 6000;
    DocumentHistory history(30, 400, recordLimit);
    std::optional<CanvasDocument> current = CanvasDocument(10, 10);
    for (int round = 0; round < 600; ++round) {
        const QUuid revision = history.revision();
        const int action = random.bounded(10);
        if (action < 2) {
            undoOrRedo(history, action == 0, current);
        } else {
            std::optional<CanvasDocument> next = current;
            // With no document or no layers the count is 0 and `at` falls back to 0. That avoids
            // drawing from an empty range and is still a valid place for the insertion below.
            const int count = next ? int(next->layers.size()) : 0;
            const size_t at = size_t(count ? random.bounded(count) : 0);
            if (!next) {
                next = CanvasDocument(10, 10);
            } else if (random.bounded(20) == 0) {
                next.reset();
            } else if (count == 0 || action == 2) {
                // An empty stack of layers ends up here whatever edit was drawn, so the branches
                // after this one can rely on at least one layer.
                next->layers.insert(at, ImageLayer(pool[random.bounded(int(pool.size()))], QPointF()));
            } else if (action == 3) {
                next->layers.erase(at);
            } else if (action == 4) {
                // Both places may be the same, in which case nothing changes and no step is
                // recorded.
                next->layers.swap(at, size_t(random.bounded(count)));
            } else if (action == 5) {
                // Names run from 1 to 39 characters, since the upper bound is left out, and so
                // take 2 to 78 bytes. The varying size makes a wrong name count visible.
                next->layers.edit(at).name = QString(random.bounded(1, 40), QLatin1Char('n'));
            } else if (action == 6) {
                LayerEffects effects;
                // Gives the record an effects part, one of the optional parts that the hand count
                // adds separately from the record.
                effects.stroke = StrokeEffect();
                next->layers.edit(at).effects = effects;
            } else if (action == 7) {
                next->layers.edit(at).mask = LayerMask{pool[random.bounded(int(pool.size()))], true, std::nullopt, true};
            } else if (action == 8 && next->layers[at].mask) {
                // Flips one flag inside a mask that is already there, so the mask part changes
                // while its raster stays the same.
                ImageLayer &layer = next->layers.edit(at);
                layer.mask->enabled = !layer.mask->enabled;
            } else {
                // Reached for action 9, and for action 8 when the layer has no mask. Only a plain
                // field changes, so the cost lies in the record and the list and not in a name or
                // an optional part.
                next->layers.edit(at).opacity = random.generateDouble();
            }
            record(history, QStringLiteral("step"), current, next);
            current = next;
        }
        QCOMPARE(history.retainedRecordBytes(current), recordsCountedByHand(history, current));
        QCOMPARE(history.retainedBytes(current), countedByHand(history, current));
        // The budgets are checked only when the revision moved. An edit that leaves the document
        // equal records no step, yet `current` may then hold fresh records, so the history is
        // charged for the old ones without a step that would trim it.
        if (history.revision() != revision) { // a step, undo or redo: trimmed for this document
            QVERIFY(history.retainedRecordBytes(current) <= recordLimit);
            QVERIFY(history.retainedBytes(current) <= 400);
        }
    }
    // Seen from another document than the current one, the counts are made afresh.
    QCOMPARE(history.retainedRecordBytes(std::nullopt), recordsCountedByHand(history, std::nullopt));
    QCOMPARE(history.retainedBytes(std::nullopt), countedByHand(history, std::nullopt));
}

void tst_DocumentHistory::tiledRastersCountTheirTiles()
{
    // Ten one-tile strokes on a 10,000 × 10,000 layer, each over the same tile: every tiled
    // raster shares the base (never touched here, so never resident), and each step keeps only
    // the tile it replaced.
    const QImage base(10000, 10000, QImage::Format_RGBA8888_Premultiplied);
    // An image this size takes 10,000 × 10,000 × 4 = 400,000,000 bytes, and QImage reports a
    // failed allocation by being null. Without this check the byte counts below would fail for a
    // reason that has nothing to do with the history.
    QVERIFY(!base.isNull());
    // Makes a snapshot with one patch over the common base. Capturing the base by reference and
    // passing it on shares its pixels, whereas the tile is new at each call. The thumbnail is null
    // and adds no bytes.
    const auto stroke = [&base](int step) {
        const QImage tile = TestSupport::solidImage(256, 256, step, 0, 0, 255);
        return ImportedImage(std::make_shared<const RasterSnapshot>(
                                 10000, 10000, base, QRectF(0, 0, 10000, 10000),
                                 std::vector<BrushPatch>{BrushPatch{QRectF(0, 0, 256, 256), tile}}, false,
                                 std::nullopt, 0.0),
                             QImage(), QStringLiteral("Layer"));
    };
    DocumentHistory history(100, 0x10000000);
    CanvasDocument document = withLayer(CanvasDocument(10000, 10000), stroke(0));
    for (int step = 1; step <= 10; ++step) {
        CanvasDocument next = document;
        next.layers.edit(0).image = stroke(step);
        record(history, QStringLiteral("Brush"), document, next);
        document = next;
    }
    QCOMPARE(history.undoEntries().size(), size_t(10));
    // One tile is 262,144 bytes.
    const qint64 tile = 256 * 256 * 4;
    QCOMPARE(history.retainedBytes(document), 10 * tile); // strokes 0 to 9 replaced by the current one
    // With nothing shown, the base counts once and so do the tiles of strokes 0 to 10, eleven in
    // all.
    QCOMPARE(history.retainedBytes(std::nullopt), qint64(base.sizeInBytes()) + 11 * tile);
    QVERIFY(history.undo());
    // The before state of the step just undone is the current document, which shows stroke 9. The
    // history is left with strokes 0 to 8 and stroke 10, so it is ten tiles again, but not the
    // same ten.
    QCOMPARE(history.retainedBytes(history.redoEntries().back().before.document), 10 * tile);

    // The same as strokes make them: each snapshot replaces the last one, keeping its base and
    // every patch the new tile does not cover. Ten strokes side by side on a plain layer keep ten
    // steps, and every tile they added is still shown, so they retain nothing.
    DocumentHistory strokes(100, 0x10000000);
    // One thumbnail serves every step, so it stays in view and never adds to the count.
    const QImage thumbnail = TestSupport::solidImage(96, 96, 0, 0, 0, 0);
    CanvasDocument painted = withLayer(CanvasDocument(10000, 10000), ImportedImage(base, thumbnail, QStringLiteral("Layer")));
    const QRectF frame(0, 0, 10000, 10000);
    for (int step = 0; step < 10; ++step) {
        // Each tile starts where the last one ended, from x = 0 up to 2,560, so none covers
        // another and the patches pile up in the snapshot.
        const BrushPatch patch{QRectF(step * 256, 0, 256, 256), TestSupport::solidImage(256, 256, step, 0, 0, 255)};
        CanvasDocument next = painted;
        next.layers.edit(0).image = ImportedImage(RasterSnapshot::replacing(painted.layers[0].image, frame, {patch}, frame, false, 0),
                                                  thumbnail, QStringLiteral("Layer"));
        record(strokes, QStringLiteral("Brush"), painted, next);
        painted = next;
    }
    QCOMPARE(strokes.undoEntries().size(), size_t(10));
    // The newest snapshot carries all ten patches and the base. The older ones hold nothing that
    // it does not hold too, which is why ten kept steps retain 0 bytes.
    QCOMPARE(painted.layers[0].image->snapshot->patches.size(), size_t(10));
    QCOMPARE(strokes.retainedBytes(painted), 0);
    // Undoing three strokes: the current raster no longer shows their tiles, the history does.
    for (int step = 0; step < 3; ++step)
        painted = *strokes.undo()->document;
    // The painted document now shows seven tiles, and the redo steps alone hold the other three: 3
    // × 262,144 = 786,432 bytes.
    QCOMPARE(strokes.retainedBytes(painted), 3 * tile);
}

void tst_DocumentHistory::flattenedCopyCounts()
{
    // A tiled raster that a view flattened holds its flattened copy as well: once the current
    // document no longer shows it, the history counts base, tile and copy.
    const QImage base = TestSupport::solidImage(64, 32, 0, 0, 0, 255);
    const QImage tile = TestSupport::solidImage(16, 16, 9, 0, 0, 255);
    // The snapshot pointer is kept by the test so that it can be asked directly whether a
    // flattened copy exists.
    const auto snapshot = std::make_shared<const RasterSnapshot>(
        64, 32, base, QRectF(0, 0, 64, 32), std::vector<BrushPatch>{BrushPatch{QRectF(0, 0, 16, 16), tile}}, false,
        std::nullopt, 0.0);
    const ImportedImage stroke(snapshot, QImage(), QStringLiteral("Layer"));
    DocumentHistory history(100, 0x10000000);
    const CanvasDocument first = withLayer(CanvasDocument(64, 32), stroke);
    CanvasDocument second = first;
    second.layers.edit(0).image = raster(64, 32);
    // The raster enters the history before it is flattened. Its size therefore grows afterwards,
    // while the history already holds it and the document shows it.
    record(history, QStringLiteral("Paint"), std::nullopt, first);
    QVERIFY(!snapshot->hasMaterializedPixels());
    // The raster in the document and in the entry shares this snapshot, so the flattened copy made
    // here belongs to them as well.
    const QImage flattened = stroke.image(); // a view draws it
    QVERIFY(snapshot->hasMaterializedPixels());
    // The fill takes the tiled raster out of view, and from here the history has to pay for it at
    // its present size, not at the size it had when it was recorded.
    record(history, QStringLiteral("Fill"), first, second);
    QCOMPARE(history.retainedBytes(second), qint64(base.sizeInBytes() + tile.sizeInBytes() + flattened.sizeInBytes()));
}

void tst_DocumentHistory::droppedTiledStepsAreFreedOffThisThread()
{
    // What is handed over is let go on another thread, and drain waits for it.
    std::thread::id freedOn;
    // The deleter notes which thread it runs on. The pointer is handed over as a temporary, so the
    // test keeps no reference that could make the release happen here. `freedOn` is captured by
    // reference and must outlive the release, which the drain below sees to.
    BackgroundRelease::hand(std::shared_ptr<const int>(new int(1), [&freedOn](const int *value) {
        freedOn = std::this_thread::get_id();
        delete value;
    }));
    BackgroundRelease::drain();
    // A default id stands for no thread, so this first check shows that the deleter ran at all;
    // without it, the next comparison would pass for a value that was never freed.
    QVERIFY(freedOn != std::thread::id());
    QVERIFY(freedOn != std::this_thread::get_id());

    // A step holding a tiled raster of many patches falls off a one-step history: the raster
    // is freed, not kept alive by the hand-over.
    const QRectF frame(0, 0, 1000, 1000);
    std::vector<BrushPatch> patches;
    // Places 100 patches of 16 × 16 on a 10 × 10 grid with a spacing of 100, so they do not
    // overlap and all stay in the snapshot.
    for (int i = 0; i < 100; ++i)
        patches.push_back(BrushPatch{QRectF((i % 10) * 100, (i / 10) * 100, 16, 16), TestSupport::solidImage(16, 16, 1, 2, 3, 255)});
    // Makes the next raster from the last one with a single new patch, the way a brush stroke
    // does.
    const auto step = [&](const std::optional<ImportedImage> &from, const QRectF &rect) {
        return ImportedImage(RasterSnapshot::replacing(from, frame, {BrushPatch{rect, TestSupport::solidImage(16, 16, 9, 9, 9, 255)}},
                                                       frame, false, 0),
                             QImage(), QStringLiteral("Layer"));
    };
    CanvasDocument document = withLayer(CanvasDocument(1000, 1000),
                                        ImportedImage(RasterSnapshot::replacing(std::nullopt, frame, patches, frame, false, 0),
                                                      QImage(), QStringLiteral("Layer")));
    // A weak pointer watches the first snapshot without keeping it alive. The loop below replaces
    // `document`, so after that only the history could still hold it.
    std::weak_ptr<const RasterSnapshot> first = document.layers[0].image->snapshot;
    // With room for one step, recording the second drops the first, and that was the last entry to
    // hold the first snapshot.
    DocumentHistory history(1, 0x10000000);
    for (int i = 0; i < 3; ++i) {
        CanvasDocument next = document;
        // The patches at x = 0, 100 and 200 fall exactly on patches of the first row, so each
        // stroke replaces one of the hundred.
        next.layers.edit(0).image = step(document.layers[0].image, QRectF(i * 100, 0, 16, 16));
        record(history, QStringLiteral("Brush Stroke"), document, next);
        document = next;
    }
    QCOMPARE(history.undoEntries().size(), size_t(1));
    // The release may still be under way on the other thread, so the weak pointer can be judged
    // only after the drain.
    BackgroundRelease::drain();
    QVERIFY(first.expired());
    // The count must still be right after entries were dropped and their rasters handed over.
    QCOMPARE(history.retainedBytes(document), imagesCountedByHand(history, document));
}

void tst_DocumentHistory::tiledRetainedBytesFollowsEveryChange_data()
{
    QTest::addColumn<int>("entryLimit");
    QTest::addColumn<qint64>("byteLimit");
    QTest::addRow("unbounded") << 1000 << qint64(0x10000000);
    QTest::addRow("few entries") << 6 << qint64(0x10000000);
    // A colour raster here is 64 × 48 × 4 = 12,288 bytes and a grey one 3,072, so 40,000 bytes
    // hold about three colour rasters and steps are trimmed again and again. The other two rows
    // try no trimming by bytes, and trimming by the number of entries.
    QTest::addRow("small budget") << 1000 << qint64(40000);
}

void tst_DocumentHistory::tiledRetainedBytesFollowsEveryChange()
{
    // Random strokes on the images and masks of a few layers, as strokes make them (each snapshot
    // made from the last), mixed with layers added as copies, layers removed, rasters swapped
    // between layers, flattening by a view, undos and redos. The running count follows each
    // commit by what it changed; it must always agree with a count made image by image.
    QFETCH(int, entryLimit);
    QFETCH(qint64, byteLimit);
    QRandomGenerator random(4242);
    DocumentHistory history(entryLimit, byteLimit);
    const QRectF frame(0, 0, 64, 48);
    // A raster without a snapshot, in colour for layers or in grey for masks. Strokes on it start
    // from a plain image, not from an earlier snapshot.
    const auto plain = [&](bool grey) {
        const QImage image = grey ? TestSupport::solidGrey(64, 48, uchar(random.bounded(256)))
                                  : TestSupport::solidImage(64, 48, uchar(random.bounded(256)), 0, 0, 255);
        return ImportedImage(image, TestSupport::solidImage(2, 2, 0, 0, 0, 255), QStringLiteral("Layer"));
    };
    // Paints one to three patches over the source, or over nothing if there is none. Passing the
    // last raster as the source lets the new snapshot share its base and patches, and it is this
    // sharing that the running count has to follow.
    const auto stroke = [&](const std::optional<ImportedImage> &source, bool grey) {
        std::vector<BrushPatch> patches;
        for (int i = random.bounded(1, 4); i > 0; --i) {
            // Positions run from -8 and sizes from 4 up to 23, so patches can overlap, cross the
            // frame's edge or lie wholly outside it. A patch at x = -8 with a width of 4 ends
            // before the frame begins.
            const QRectF rect(random.bounded(-8, 60), random.bounded(-8, 44), random.bounded(4, 24), random.bounded(4, 24));
            const QImage image = grey ? TestSupport::solidGrey(int(rect.width()), int(rect.height()), 200)
                                      : TestSupport::solidImage(int(rect.width()), int(rect.height()), 9, 9, 9, 255);
            patches.push_back(BrushPatch{rect, image});
        }
        return ImportedImage(RasterSnapshot::replacing(source, frame, patches, frame, grey, 0),
                             TestSupport::solidImage(2, 2, 0, 0, 0, 255), QStringLiteral("Layer"));
    };
    std::optional<CanvasDocument> current = CanvasDocument(64, 48);
    for (int i = 0; i < 3; ++i) {
        // Three layers with a mask each give the copies, swaps and removals below something to
        // work on from the first round.
        ImageLayer layer(plain(false), QPointF());
        layer.mask = LayerMask{plain(true), true, std::nullopt, true};
        current->layers.push_back(layer);
    }
    bool flattened = false;
    for (int round = 0; round < 300; ++round) {
        const int action = random.bounded(10);
        if (action < 2) {
            undoOrRedo(history, action == 0, current);
        } else if (action == 2 && current && !current->layers.empty()) {
            // A view flattens a shown raster.
            const ImageLayer &layer = current->layers[random.bounded(int(current->layers.size()))];
            // The returned image is not used; the call is made for the flattened copy it can leave
            // in the raster's snapshot.
            if (layer.image)
                layer.image->image();
            // Stays set for the rest of the run, and from then on only the count beside the
            // current document is compared.
            flattened = true;
        } else {
            std::optional<CanvasDocument> next = current;
            // Starts again with one plain layer, so the branches below can rely on a layer that
            // has an image.
            if (!next || next->layers.empty()) {
                next = CanvasDocument(64, 48);
                next->layers.push_back(ImageLayer(plain(false), QPointF()));
            } else {
                const int index = random.bounded(int(next->layers.size()));
                // The eight kinds are: 0 copies a layer, 1 removes one, 2 takes over another
                // layer's raster, 3 adds or drops a mask, 4 and 5 paint on the image, 6 and 7
                // paint on the mask. Kind 1 on a single layer, and kinds 6 and 7 without a mask,
                // fall through to painting on the image.
                const int kind = random.bounded(8);
                if (kind == 0) {
                    // A new layer showing a copy of another's raster and mask.
                    ImageLayer copy(*next->layers[index].image, QPointF());
                    // The copy shares both rasters with its source. If one of the two layers is
                    // painted on or removed later, the other may still show the old raster, which
                    // must then not be charged to the history.
                    copy.mask = next->layers[index].mask;
                    next->layers.push_back(copy);
                } else if (kind == 1 && next->layers.size() > 1) {
                    next->layers.erase(size_t(index));
                } else if (kind == 2) {
                    // The raster of another layer, not made from this one's.
                    const int other = random.bounded(int(next->layers.size()));
                    // Breaks the chain in which each raster is made from the one before it, so the
                    // count cannot rely on that relation. `other` may be the same layer, and then
                    // nothing changes.
                    next->layers.edit(index).image = next->layers[other].image;
                } else if (kind == 3) {
                    ImageLayer &layer = next->layers.edit(index);
                    layer.mask = layer.mask ? std::nullopt
                                            : std::optional(LayerMask{plain(true), true, std::nullopt, true});
                } else if (kind < 6 || !next->layers[index].mask) {
                    ImageLayer &layer = next->layers.edit(index);
                    layer.image = stroke(layer.image, false);
                } else {
                    ImageLayer &layer = next->layers.edit(index);
                    // The mask is known to exist here, because the branch above takes the layers
                    // without one.
                    layer.mask->image = stroke(layer.mask->image, true);
                }
            }
            record(history, QStringLiteral("step"), current, next);
            current = next;
        }
        // Runs after flattening rounds too: a copy made for a raster in view belongs to the
        // current document and must not show up in the count.
        QCOMPARE(history.retainedBytes(current), imagesCountedByHand(history, current));
        // A flattened copy joins the count when its raster is next counted (it leaves the view
        // first), so the count beside no document is exact only until a view flattened something.
        if (!flattened)
            QCOMPARE(history.retainedBytes(std::nullopt), imagesCountedByHand(history, std::nullopt));
        QVERIFY(history.undoEntries().size() + history.redoEntries().size() <= size_t(entryLimit));
        QVERIFY(history.retainedBytes(current) <= byteLimit);
    }
}

void tst_DocumentHistory::recordBudget()
{
    // Renames on a 200-layer document through brackets, as the session makes them: each step
    // shares its list with its neighbour and every record it did not rename.
    const auto renames = [](DocumentHistory &history, CanvasDocument &document, std::vector<CanvasDocument> *states) {
        // Thirty steps at positions 0, 7, 14 and on to 196, then 203 % 200 = 3. No position comes
        // twice, so thirty different records are renamed.
        for (int step = 0; step < 30; ++step) {
            // When asked for, the state before each rename is kept, so states[k] is what undoing
            // step k has to bring back.
            if (states)
                states->push_back(document);
            history.begin(QStringLiteral("Rename Layer"), document, std::nullopt);
            document.layers.edit(size_t(step * 7 % 200)).name = QStringLiteral("step %1").arg(step);
            history.end(document, std::nullopt);
            // Checked after every step and not just at the end, so the history may not run over
            // its budget in between.
            QVERIFY(history.retainedRecordBytes(document) <= history.recordByteLimit());
        }
    };
    CanvasDocument start(10, 10);
    for (int i = 0; i < 200; ++i)
        start.layers.push_back(ImageLayer(QStringLiteral("Layer"), QSizeF(10, 10)));

    DocumentHistory unbounded(100, 0x10000000);
    CanvasDocument document = start;
    // Measures what the thirty steps cost when nothing is trimmed; the bounded run further down
    // takes its budget from this figure.
    renames(unbounded, document, nullptr);
    QCOMPARE(unbounded.undoEntries().size(), size_t(30));
    QCOMPARE(unbounded.retainedBytes(document), 0);
    const qint64 full = unbounded.retainedRecordBytes(document);
    // 30 chunks of handles (one per rename) and 30 renamed records, far less than 60 copies of
    // 200 records.
    QVERIFY(full > 30 * qint64(LayerList::chunkBytes + sizeof(ImageLayer)));
    // The upper bound is what one full copy of the 200 records per step would cost, so it fails if
    // the steps stop sharing unchanged records.
    QVERIFY(full < 30 * 200 * qint64(sizeof(ImageLayer)));
    const std::vector<DocumentHistory::Entry> &entries = unbounded.undoEntries();
    // Compares the storage addresses, not the contents: the state after one step and before the
    // next must be the very same list, or each boundary would be paid for twice.
    for (size_t i = 0; i + 1 < entries.size(); ++i)
        QCOMPARE(entries[i].after.document->layers.storage(), entries[i + 1].before.document->layers.storage());
    // Beside no document, the records and the list that the current document shares with the
    // newest step are charged to the history as well, so the count must be higher.
    QCOMPARE(unbounded.retainedRecordBytes(std::nullopt) > full, true);

    // Half that budget keeps fewer steps, within it, and every kept step still undoes. Every
    // step costs the same, so the budget leaves room past a step's end for the names that the
    // undos bring back into the steps (each undo holds one more renamed record's name).
    const qint64 budget = full / 2 + 512;
    // The budget is passed as the third argument, while the limits on entries and raster bytes
    // stay as wide as before.
    DocumentHistory bounded(100, 0x10000000, budget);
    document = start;
    std::vector<CanvasDocument> states;
    renames(bounded, document, &states);
    const size_t kept = bounded.undoEntries().size();
    QVERIFY(kept > 0 && kept < 30);
    for (size_t i = 0; i < kept; ++i) {
        const std::optional<DocumentHistory::Snapshot> s = bounded.undo();
        QVERIFY(s && s->document);
        // The first undo has to return states[29], the document before the last rename, and each
        // further undo the one before it.
        QVERIFY(*s->document == states[states.size() - 1 - i]);
        // An undo moves the shown state back and so changes which records the history alone holds.
        // The budget has to hold after each one, with no kept step lost on the way.
        QVERIFY(bounded.retainedRecordBytes(s->document) <= budget);
    }
    QVERIFY(!bounded.undo());
}

void tst_DocumentHistory::renamesOnTheLargestDocument()
{
    // 100 renames through the session on 10,000 layers (the store's limit): the steps keep only
    // lists of handles and the renamed records, well within the record budget.
    CanvasDocument start(100, 100);
    // These layers are made from a name and a size without an image, so the test is about records
    // alone and the raster count stays at 0.
    for (int i = 0; i < 10000; ++i)
        start.layers.push_back(ImageLayer(QStringLiteral("Layer %1").arg(i), QSizeF(8, 8)));
    // Sets the starting document directly, which records no step, then renames through the session
    // so that its own brackets do the recording. Returns the state before each rename.
    const auto renames = [&start](EditorSession &session) {
        session.document = start;
        std::vector<CanvasDocument> states;
        for (int step = 0; step < 100; ++step) {
            states.push_back(*session.document);
            // The largest position is 99 × 97 = 9,603, below 10,000, so the remainder never wraps
            // and the hundred renames touch a hundred different layers.
            session.renameLayer(session.document->layers[size_t(step * 97 % 10000)].id,
                                QStringLiteral("renamed %1").arg(step));
        }
        return states;
    };

    EditorSession session;
    renames(session);
    QCOMPARE(session.history.undoEntries().size(), size_t(100));
    QCOMPARE(session.history.retainedBytes(session.document), 0);
    const qint64 records = session.history.retainedRecordBytes(session.document);
    qInfo("100 renames on 10,000 layers retain %lld record bytes", records);
    QVERIFY(records > 0);
    // The bound is 33,554,432 bytes.
    QVERIFY(records <= 32 << 20);

    // A record budget below that figure keeps fewer steps, stays within it, and each kept step
    // still undoes to its state.
    EditorSession bounded;
    // The history is replaced before any rename, so all the steps are recorded under the smaller
    // budget.
    bounded.history = DocumentHistory(100, 0x10000000, records / 3);
    const std::vector<CanvasDocument> states = renames(bounded);
    const size_t kept = bounded.history.undoEntries().size();
    QVERIFY(kept > 0 && kept < 100);
    QVERIFY(bounded.history.retainedRecordBytes(bounded.document) <= records / 3);
    for (size_t i = 0; i < kept; ++i) {
        bounded.undo();
        // Undoing through the session must also put the document back, and not just move the
        // entry.
        QVERIFY(*bounded.document == states[states.size() - 1 - i]);
        QVERIFY(bounded.history.retainedRecordBytes(bounded.document) <= records / 3);
    }
    // The number of undos equals the number of steps counted beforehand, so no step was lost or
    // left over.
    QCOMPARE(bounded.history.undoEntries().size(), size_t(0));
}

void tst_DocumentHistory::nudgesUndoAndRedo_data()
{
    QTest::addColumn<int>("layers");
    QTest::addColumn<QList<int>>("nudged"); // the position of each nudged layer, in order
    QTest::addColumn<int>("entryLimit");

    // The positions below are given in chunk sizes, so the rows still reach the first and last
    // place of a chunk if that size changes.
    const int chunk = int(LayerList::chunkSize);
    QTest::newRow("one layer again and again") << 4 * chunk + 7 << QList<int>{300, 300, 300, 300} << 100;
    // With 4 × chunk + 7 layers the fifth chunk holds 7, and position 4 × chunk + 6 is the last
    // layer of all.
    QTest::newRow("at chunk edges") << 4 * chunk + 7 << QList<int>{0, chunk - 1, chunk, 2 * chunk - 1, 2 * chunk, 4 * chunk + 6}
                                    << 100;
    // Six nudges against a limit of 3: the three oldest steps are dropped, and the counts must
    // give up what those alone held.
    QTest::newRow("oldest steps dropped") << 4 * chunk + 7 << QList<int>{chunk - 1, chunk, chunk - 1, chunk, 5, 4 * chunk + 6}
                                          << 3;
    // All the layers fit in one partly filled chunk.
    QTest::newRow("fewer layers than a chunk") << 5 << QList<int>{0, 4, 2, 4} << 100;
}

void tst_DocumentHistory::nudgesUndoAndRedo()
{
    QFETCH(int, layers);
    QFETCH(QList<int>, nudged);
    QFETCH(int, entryLimit);

    CanvasDocument start(100, 100);
    // Every layer uses this one image as its pixels and its thumbnail. A nudge leaves it in view,
    // so the steps cost records and no raster bytes.
    const QImage pixels = TestSupport::solidImage(6, 6, 200, 40, 10, 255);
    for (int i = 0; i < layers; ++i)
        start.layers.push_back(ImageLayer(ImportedImage(pixels, pixels, QStringLiteral("Layer %1").arg(i)),
                                          QPointF(i % 90, i % 70)));
    EditorSession session;
    session.history = DocumentHistory(entryLimit, 0x10000000);
    session.document = start;
    // states[k] is the document after k nudges, beginning with the untouched one.
    std::vector<CanvasDocument> states{start};
    // Compares both running counts with the hand counts; called after each nudge, undo and redo.
    const auto countsHold = [&session] {
        QCOMPARE(session.history.retainedRecordBytes(session.document),
                 recordsCountedByHand(session.history, session.document));
        QCOMPARE(session.history.retainedBytes(session.document), countedByHand(session.history, session.document));
    };
    for (const int at : nudged) {
        // The nudge acts on the selected layer, so the selection comes first. Selecting must not
        // become a step of its own, or the number of kept steps checked below would be wrong.
        session.selectLayer(session.document->layers[size_t(at)].id);
        session.nudgeLayer(1, 0);
        // This reference points into the vector and is good only until the push_back further down,
        // which may move the elements.
        const CanvasDocument &before = states.back();
        const LayerList &now = session.document->layers;
        QCOMPARE(now[size_t(at)].transform.x, before.layers[size_t(at)].transform.x + 1);
        // Exactly one handle may differ. If a nudge copied other records too, the document would
        // still compare correctly, but each step would cost far more.
        for (size_t i = 0; i < now.size(); ++i)
            QCOMPARE(now.handle(i) == before.layers.handle(i), i != size_t(at));
        states.push_back(*session.document);
        countsHold();
    }

    // With six nudges and a limit of 3 this is 3, so the undo loop ends at states[3] and not at
    // the starting document.
    const size_t kept = std::min(size_t(nudged.size()), size_t(entryLimit));
    QCOMPARE(session.history.undoEntries().size(), kept);
    for (size_t i = 1; i <= kept; ++i) {
        session.undo();
        QVERIFY(*session.document == states[states.size() - 1 - i]);
        countsHold();
    }
    QVERIFY(session.history.undoEntries().empty());
    for (size_t i = kept; i > 0; --i) {
        session.redo();
        // i runs down from the number of kept steps to 1, so the states come back oldest first and
        // end with the newest.
        QVERIFY(*session.document == states[states.size() - i]);
        countsHold();
    }
    QVERIFY(session.history.redoEntries().empty());
}

void tst_DocumentHistory::repeatedRecordsCountOnce_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("edit one place") << "edit";
    QTest::newRow("replace by a record held elsewhere") << "replace";
    QTest::newRow("erase one place") << "erase";
    QTest::newRow("swap across chunks") << "swap";
}

void tst_DocumentHistory::repeatedRecordsCountOnce()
{
    // One record held at two places in different chunks: the steps count it, and what they
    // change, once, and every state comes back on undo and redo.
    QFETCH(QString, change);
    // `near` lies in the first chunk and `far` in the second; the list built below runs 10 layers
    // into a third.
    const size_t chunk = LayerList::chunkSize;
    const size_t near = 3;
    const size_t far = chunk + 5;
    CanvasDocument document(10, 10);
    for (size_t i = 0; i < 2 * chunk + 10; ++i)
        document.layers.push_back(ImageLayer(QStringLiteral("Layer %1").arg(i), QSizeF(4, 4)));
    // Puts the handle of the near record at the far place too, so both places refer to one record
    // and the one that was at `far` is gone.
    document.layers.replace(far, document.layers.handle(near));
    // Checks the starting condition: if the list held two separate records, the test would not
    // touch the case it is for.
    QVERIFY(!document.layers.holdsEachRecordOnce());

    DocumentHistory history(100, 0x10000000);
    std::vector<CanvasDocument> states{document};
    for (int step = 0; step < 4; ++step) {
        history.begin(QStringLiteral("Change"), document, std::nullopt);
        // Even steps work on the far place and odd ones on the near place, so the shared record is
        // first taken away at one place while the other still holds it.
        const size_t place = step % 2 ? near : far;
        // Replacing uses the records at 10 to 13, which then stand at two places themselves.
        // Erasing takes the step number off the place, giving far, 2, far - 2 and 0, so it never
        // goes below the start. Swapping exchanges the near record with those at far + 1 to far +
        // 4, across the chunk boundary.
        if (change == "edit")
            document.layers.edit(place).name = QStringLiteral("step %1").arg(step);
        else if (change == "replace")
            document.layers.replace(place, document.layers.handle(size_t(10 + step)));
        else if (change == "erase")
            document.layers.erase(place - size_t(step));
        else
            document.layers.swap(near, far + 1 + size_t(step));
        history.end(document, std::nullopt);
        states.push_back(document);
        // A record that leaves one place is still shown if the other place holds it, and only when
        // the last one is gone may the history be charged for it.
        QCOMPARE(history.retainedRecordBytes(document), recordsCountedByHand(history, document));
    }
    QCOMPARE(history.undoEntries().size(), size_t(4));
    // There are five states for four steps, so i runs from 2 to 5 and the states come back from
    // states[3] down to states[0].
    for (size_t i = 2; i <= states.size(); ++i) {
        const std::optional<DocumentHistory::Snapshot> undone = history.undo();
        QVERIFY(undone && undone->document);
        document = *undone->document;
        QVERIFY(document == states[states.size() - i]);
        QCOMPARE(history.retainedRecordBytes(document), recordsCountedByHand(history, document));
    }
    // Redo goes the other way, from states[1] up to states[4], and the counts have to hold at each
    // stop.
    for (size_t i = 1; i < states.size(); ++i) {
        const std::optional<DocumentHistory::Snapshot> redone = history.redo();
        QVERIFY(redone && redone->document);
        document = *redone->document;
        QVERIFY(document == states[i]);
        QCOMPARE(history.retainedRecordBytes(document), recordsCountedByHand(history, document));
    }
}

void tst_DocumentHistory::refusedInsideBracket()
{
    DocumentHistory history(100, 0x10000000);
    const CanvasDocument a = withLayer(CanvasDocument(10, 10), raster(2, 2));
    record(history, QStringLiteral("1"), a, renamed(a, QStringLiteral("1")));
    record(history, QStringLiteral("2"), a, renamed(a, QStringLiteral("2")));
    // Leaves one step on each stack, so a refusal below cannot be put down to an empty stack.
    QVERIFY(history.undo());
    const QUuid revision = history.revision();
    // The bracket is left open. The state it started from has to stay the current one until it
    // ends, and an undo or redo in between would move the history away from it.
    history.begin(QStringLiteral("open"), a, std::nullopt);
    QVERIFY(!history.undo());
    QVERIFY(!history.redo());
    // Being refused must leave no trace: same revision, and both steps still where they were.
    QCOMPARE(history.revision(), revision);
    QCOMPARE(history.undoEntries().size(), size_t(1));
    QCOMPARE(history.redoEntries().size(), size_t(1));
}

void tst_DocumentHistory::savedRevision()
{
    DocumentHistory history(100, 0x10000000);
    const CanvasDocument a = withLayer(CanvasDocument(10, 10), raster(2, 2));
    const CanvasDocument b = renamed(a, QStringLiteral("b"));
    record(history, QStringLiteral("1"), a, b);
    // Marks b as the saved state. The history itself does not move this mark when steps are
    // recorded or undone.
    history.setSavedRevision(history.revision());

    record(history, QStringLiteral("2"), b, renamed(a, QStringLiteral("c")));
    QVERIFY(history.revision() != history.savedRevision());
    QVERIFY(history.undo());
    // The undo brings back the revision recorded for b, so the document counts as saved again
    // without comparing any contents.
    QCOMPARE(history.revision(), history.savedRevision());

    // Another edit after the undo is a new state.
    record(history, QStringLiteral("3"), b, renamed(a, QStringLiteral("d")));
    // Revisions are not reused: a new edit from the saved state gets one of its own and so differs
    // from the saved one.
    QVERIFY(history.revision() != history.savedRevision());

    // After a reset the state the history stands at is also the saved one.
    history.reset();
    QCOMPARE(history.revision(), history.savedRevision());
}

void tst_DocumentHistory::resetInsideBracket()
{
    DocumentHistory history(7, 99);
    const CanvasDocument a = withLayer(CanvasDocument(10, 10), raster(2, 2));
    record(history, QStringLiteral("1"), a, renamed(a, QStringLiteral("1")));
    const QUuid revision = history.revision();
    history.begin(QStringLiteral("Open"), a, std::nullopt);
    // Resetting with a bracket open gives the bracket up: the depth goes back to 0 and the pending
    // state is dropped along with the steps.
    history.reset();
    QCOMPARE(history.depth(), 0);
    QVERIFY(!history.pending());
    QVERIFY(history.undoEntries().empty());
    // The state after a reset is a new one, so it cannot be mistaken for the state before it.
    QVERIFY(history.revision() != revision);
    QCOMPARE(history.entryLimit(), 7);
    QCOMPARE(history.byteLimit(), 99);
    // The limits and the last title outlive the reset; only the steps, the bracket and the
    // revisions are renewed.
    QCOMPARE(history.title(), QStringLiteral("Open"));
    // The end that belonged to the bracket given up still arrives later. At depth 0 it has no
    // begin to pair with and must not record a step.
    history.end(renamed(a, QStringLiteral("2")), std::nullopt); // ignored
    QVERIFY(history.undoEntries().empty());
}

void tst_DocumentHistory::adopt()
{
    DocumentHistory history(100, 0x10000000);
    const CanvasDocument a = withLayer(CanvasDocument(10, 10), raster(2, 2));
    record(history, QStringLiteral("1"), a, renamed(a, QStringLiteral("1")));
    // A fresh id that matches no recorded state, so the check after the adoption can tell the
    // saved revision from the current one.
    const QUuid saved = QUuid::createUuid();
    history.setSavedRevision(saved);

    // The copy is made after the saved revision is set, so it carries the same one. Recording into
    // the copy leaves the original as it was until adopt() takes the result over.
    DocumentHistory copy = history;
    CanvasDocument resized = renamed(a, QStringLiteral("1"));
    resized.width = 20;
    record(copy, QStringLiteral("Canvas Size"), renamed(a, QStringLiteral("1")), resized);
    history.adopt(std::move(copy));

    QCOMPARE(titles(history.undoEntries()), (QStringList{"1", "Canvas Size"}));
    // The current revision comes over with the stacks, so it matches the newest adopted step.
    QCOMPARE(history.revision(), history.undoEntries().back().after.revision);
    QCOMPARE(history.savedRevision(), saved);
    QCOMPARE(history.entryLimit(), 100);
    // All four recorded states hold the same 2 × 2 raster, which counts once: 2 × 2 × 4 + 4 = 20
    // bytes. The adopted history must not add its own count to the one it replaces.
    QCOMPARE(history.retainedBytes(std::nullopt), bytesOf(2, 2));
    std::optional<DocumentHistory::Snapshot> s = history.undo();
    // An adopted step can be undone like any other: the state before "Canvas Size" still has the
    // width 10.
    QVERIFY(s && s->document->width == 10);
}

// Runs the tests with a core application and without a window system; QImage works without one.
// The generated file is included after this because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(tst_DocumentHistory)
#include "tst_DocumentHistory.moc"
