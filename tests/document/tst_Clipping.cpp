/*
 * Tests clipping masks, which are links from a layer to the layer that masks it, held in
 * maskSourceID. Bare project records go through LiveMaskGraph::validate; toggling, linking and
 * releasing run through an EditorSession; moves run the session's two static fix-ups on a plain
 * layer list. Stack builds the lists and writes links directly, so it can hold states the session
 * would refuse. open then hands the list to a session, and inSession reads the result back by
 * name.
 */
#include "session/EditorSession.h"
#include "document/ProjectError.h"
#include "render/LiveMaskGraph.h"

#include <QtTest>

#include <functional>

namespace {

ProjectLayerRecord record(const QUuid &id, std::optional<QUuid> source = {})
{
    ProjectLayerRecord r;
    r.id = id;
    r.isGroup = false;
    r.maskSourceID = source;
    return r;
}

// Making ids ahead of the records lets a record name a source that comes later in the list, or one
// that has no record.
std::vector<QUuid> ids(int count)
{
    std::vector<QUuid> list;
    for (int i = 0; i < count; ++i)
        list.push_back(QUuid::createUuid());
    return list;
}

// Records 0 .. count - 1, each naming the next as its source; the last names none.
std::vector<ProjectLayerRecord> chain(int count)
{
    const std::vector<QUuid> id = ids(count);
    std::vector<ProjectLayerRecord> records;
    // The bound is tested before the next id is read, so the last record gets no source. A count
    // of 256 gives 255 links.
    for (int i = 0; i < count; ++i)
        records.push_back(record(id[size_t(i)], i + 1 < count ? std::optional<QUuid>(id[size_t(i) + 1]) : std::nullopt));
    return records;
}

// Turns the exception of validate into a bool. Only invalidProject counts as a refusal; another
// kind is thrown on, so an unrelated error can't pass for the expected one.
bool passes(const std::vector<ProjectLayerRecord> &records)
{
    try {
        LiveMaskGraph::validate(records);
        return true;
    } catch (const ProjectError &e) {
        if (e.kind != ProjectError::invalidProject)
            throw;
        return false;
    }
}

ImageLayer layer(const QString &name, std::optional<QUuid> parent = {})
{
    ImageLayer l(name, QSizeF(10, 10));
    l.parentID = parent;
    return l;
}

ImageLayer group(const QString &name, std::optional<QUuid> parent = {})
{
    ImageLayer g = layer(name, parent);
    g.isGroup = true;
    return g;
}

// The layer list by name, for readable lookups.
struct Stack
{
    // Index 0 is the bottom of the stack; add puts a layer on top.
    LayerList layers;

    QUuid add(ImageLayer l)
    {
        layers.push_back(std::move(l));
        // Read from the stored layer, as l has been moved from.
        return layers.back().id;
    }
    // Returns the first match for writing, so names have to be unique. An unknown name ends the
    // program through qFatal, so no return is needed after it.
    ImageLayer &named(const QString &name)
    {
        for (size_t i = 0; i < layers.size(); ++i)
            if (layers[i].name == name)
                return layers.edit(i);
        qFatal("no layer %s", qPrintable(name));
    }
    QUuid id(const QString &name) { return named(name).id; }
    std::optional<QUuid> source(const QString &name) { return named(name).maskSourceID; }
    // Sets the link unchecked, which lets a test build loops and other broken graphs.
    void clip(const QString &name, const QString &base) { named(name).maskSourceID = id(base); }

    // What moving a layer does to clipping: take it out, put it back at `index` (of the list
    // without it), with an optional new parent, then the two fix-ups.
    void move(const QString &name, int index, std::optional<std::optional<QUuid>> parent = {})
    {
        const int from = indexOf(layers, id(name));
        ImageLayer moving = layers[size_t(from)];
        layers.erase(layers.begin() + from);
        // The outer optional tells whether to change the parent, the inner one is the new parent.
        // Left out, the parent stays; an inner nullopt would take the layer out of its group.
        if (parent)
            moving.parentID = *parent;
        // The index counts places after the erase: in B, C1, C2, L, moving C1 to 2 first leaves B,
        // C2, L and then puts it right above C2.
        layers.insert(layers.begin() + index, moving);
        // The moved layer is fitted into its new surroundings first. The second call then goes
        // over the whole list, because a move can also cut off layers that stayed where they were.
        EditorSession::adoptClipping(moving.id, layers);
        EditorSession::releaseDetachedClipping(layers);
    }
};

void open(EditorSession &session, const Stack &stack)
{
    CanvasDocument document(100, 100);
    document.layers = stack.layers;
    session.document = document;
}

const ImageLayer &inSession(EditorSession &session, const QString &name)
{
    for (const ImageLayer &l : session.document->layers)
        if (l.name == name)
            return l;
    qFatal("no layer %s", qPrintable(name));
}

} // namespace

// Has no members for shared state, so a test can run alone or in another order.
class tst_Clipping : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void validate_data();
    void validate();
    void validateLeavesRecordsAlone();

    void toggleLinksToBase();
    void nothingToToggle_data();
    void nothingToToggle();
    void toggleReleasesRestOfStack();
    void releaseStopsAtStackEnd();
    void linkingAgainAddsNoStep();
    void refusedWhileLayersLocked();
    void canLinkMask_data();
    void canLinkMask();

    void moves_data();
    void moves();
};

void tst_Clipping::validate_data()
{
    QTest::addColumn<std::vector<ProjectLayerRecord>>("records");
    QTest::addColumn<bool>("valid");
    // The third id never gets a record; it serves as the unknown source.
    const std::vector<QUuid> id = ids(3);

    QTest::newRow("no links") << std::vector{record(id[0]), record(id[1])} << true;
    QTest::newRow("self link") << std::vector{record(id[0], id[0])} << false;
    QTest::newRow("mutual links") << std::vector{record(id[0], id[1]), record(id[1], id[0])} << false;
    // The longest line of links accepted; one more layer is refused.
    QTest::newRow("256 layers") << chain(256) << true;
    QTest::newRow("257 layers") << chain(257) << false;
    QTest::newRow("unknown source") << std::vector{record(id[0], id[2])} << false;
    // Refused even without links, as a link to such an id could mean either record.
    QTest::newRow("duplicate ids, no links") << std::vector{record(id[0]), record(id[0])} << false;

    ProjectLayerRecord g = record(id[1]);
    g.isGroup = true;
    ProjectLayerRecord maskedGroup = g;
    maskedGroup.maskSourceID = id[0];
    QTest::newRow("group with a live mask") << std::vector{record(id[0]), maskedGroup} << false;
    QTest::newRow("group as source") << std::vector{record(id[0], id[1]), g} << false;

    ProjectLayerRecord adjustment = record(id[1]);
    adjustment.adjustment = LayerAdjustment{};
    QTest::newRow("adjustment as source") << std::vector{record(id[0], id[1]), adjustment} << false;
    // An adjustment can be clipped but can't be a source, so the two directions give different
    // results. A group can be neither.
    ProjectLayerRecord maskedAdjustment = record(id[1], id[0]);
    maskedAdjustment.adjustment = LayerAdjustment{};
    QTest::newRow("adjustment with a live mask") << std::vector{record(id[0]), maskedAdjustment} << true;

    ProjectLayerRecord unknownKind = record(id[1]);
    unknownKind.isGroup.reset(); // a manifest record without the flag is no group
    QTest::newRow("source without group flag") << std::vector{record(id[0], id[1]), unknownKind} << true;
}

void tst_Clipping::validate()
{
    QFETCH(std::vector<ProjectLayerRecord>, records);
    QFETCH(bool, valid);
    QCOMPARE(passes(records), valid);
}

void tst_Clipping::validateLeavesRecordsAlone()
{
    const std::vector<ProjectLayerRecord> records = chain(5);
    const std::vector<ProjectLayerRecord> before = records;
    LiveMaskGraph::validate(records);
    QVERIFY(records == before);
}

void tst_Clipping::toggleLinksToBase()
{
    Stack stack;
    stack.add(layer("B"));
    stack.add(layer("C1"));
    stack.add(layer("C2"));
    EditorSession session;
    open(session, stack);
    const QUuid base = stack.id("B");

    QVERIFY(session.canToggleClippingMask(stack.id("C1")));
    session.toggleClippingMask(stack.id("C1"));
    QCOMPARE(inSession(session, "C1").maskSourceID, std::optional<QUuid>(base));
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Create Clipping Mask"));

    // The next layer up joins the same base, not the layer directly below it.
    session.toggleClippingMask(stack.id("C2"));
    QCOMPARE(inSession(session, "C2").maskSourceID, std::optional<QUuid>(base));
    QCOMPARE(session.history.undoEntries().size(), size_t(2));

    // Each link is a step of its own, so one undo takes back C2's link alone.
    session.undo();
    QCOMPARE(inSession(session, "C2").maskSourceID, std::nullopt);
}

void tst_Clipping::nothingToToggle_data()
{
    QTest::addColumn<QString>("target");
    // QTest compares the type of each value with its column when a row is filled, and a lambda has
    // a type of its own, so the builders are wrapped in std::function explicitly.
    QTest::addColumn<std::function<void(Stack &)>>("build");
    // A has no sibling below it inside G, and its parent group doesn't count as a base.
    QTest::newRow("bottom of its group") << QStringLiteral("A") << std::function<void(Stack &)>([](Stack &s) {
        const QUuid g = s.add(group("G"));
        s.add(layer("A", g));
        s.add(layer("B", g));
    });
    // The next sibling below A is the group itself; the layer inside has another parent and is no
    // candidate.
    QTest::newRow("directly above a group") << QStringLiteral("A") << std::function<void(Stack &)>([](Stack &s) {
        const QUuid g = s.add(group("G"));
        s.add(layer("inside", g));
        s.add(layer("A"));
    });
    QTest::newRow("a group") << QStringLiteral("G") << std::function<void(Stack &)>([](Stack &s) {
        s.add(layer("below"));
        s.add(group("G"));
    });
    QTest::newRow("base is an adjustment") << QStringLiteral("A") << std::function<void(Stack &)>([](Stack &s) {
        ImageLayer adjustment = layer("adjust");
        adjustment.adjustment = LayerAdjustment{};
        s.add(adjustment);
        s.add(layer("A"));
    });
    // The self link sits on a third layer and still blocks A, because the graph as a whole has to
    // be valid.
    QTest::newRow("document already broken") << QStringLiteral("A") << std::function<void(Stack &)>([](Stack &s) {
        s.add(layer("base"));
        s.add(layer("A"));
        ImageLayer self = layer("loop");
        self.maskSourceID = self.id;
        s.add(self);
    });
}

void tst_Clipping::nothingToToggle()
{
    QFETCH(QString, target);
    QFETCH(std::function<void(Stack &)>, build);
    Stack stack;
    build(stack);
    EditorSession session;
    open(session, stack);
    const CanvasDocument before = *session.document;
    QVERIFY(!session.canToggleClippingMask(stack.id(target)));
    // Called in spite of the negative answer: the toggle has to check for itself and leave
    // document and history alone.
    session.toggleClippingMask(stack.id(target));
    QVERIFY(*session.document == before);
    QVERIFY(session.history.undoEntries().empty());
}

void tst_Clipping::toggleReleasesRestOfStack()
{
    Stack stack;
    stack.add(layer("B"));
    for (const char *name : {"C1", "C2", "C3"}) {
        stack.add(layer(QString::fromLatin1(name)));
        stack.clip(QString::fromLatin1(name), "B");
    }
    EditorSession session;
    open(session, stack);
    QVERIFY(session.canToggleClippingMask(stack.id("C2")));
    // A clipped layer needs an unbroken run of clipped siblings down to its base. Releasing C2
    // breaks the run under C3, so C3 is released in the same undo step, while C1 below keeps its
    // link.
    session.toggleClippingMask(stack.id("C2"));
    QCOMPARE(inSession(session, "C1").maskSourceID, std::optional<QUuid>(stack.id("B")));
    QCOMPARE(inSession(session, "C2").maskSourceID, std::nullopt);
    QCOMPARE(inSession(session, "C3").maskSourceID, std::nullopt);
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Release Clipping Mask"));
}

void tst_Clipping::releaseStopsAtStackEnd()
{
    // B, C1 → B, X (unclipped), C2 → B (a loaded project may hold such a link), D → X.
    Stack stack;
    stack.add(layer("B"));
    stack.add(layer("C1"));
    stack.clip("C1", "B");
    stack.add(layer("X"));
    stack.add(layer("C2"));
    stack.clip("C2", "B");
    EditorSession session;
    open(session, stack);
    // X has no link to B and ends the walk up from C1, so C2 above it isn't touched.
    session.removeLiveMask(stack.id("C1"));
    QCOMPARE(inSession(session, "C1").maskSourceID, std::nullopt);
    QCOMPARE(inSession(session, "C2").maskSourceID, std::optional<QUuid>(stack.id("B")));

    // Siblings in another group between them are skipped; a layer clipped to another base ends
    // the walk, and layers above it keep their links.
    Stack other;
    // From bottom to top the list becomes G, B, C1, inside, C2, Y, C3, C4. Only C1 and C2 form the
    // run on B, since Y is unclipped.
    const QUuid g = other.add(group("G"));
    other.add(layer("B"));
    other.add(layer("C1"));
    other.clip("C1", "B");
    other.add(layer("inside", g));
    other.add(layer("C2"));
    other.clip("C2", "B");
    other.add(layer("Y"));
    other.add(layer("C3"));
    other.clip("C3", "Y");
    other.add(layer("C4"));
    other.clip("C4", "B");
    EditorSession second;
    open(second, other);
    second.removeLiveMask(other.id("C1"));
    QCOMPARE(inSession(second, "C2").maskSourceID, std::nullopt);
    QCOMPARE(inSession(second, "C3").maskSourceID, std::optional<QUuid>(other.id("Y")));
    // C4 names B as well, but lies above the end of the run.
    QCOMPARE(inSession(second, "C4").maskSourceID, std::optional<QUuid>(other.id("B")));
}

void tst_Clipping::linkingAgainAddsNoStep()
{
    Stack stack;
    stack.add(layer("B"));
    stack.add(layer("C"));
    stack.clip("C", "B");
    EditorSession session;
    open(session, stack);
    // The source comes first, then the layer to clip. Asking for a link that already exists counts
    // as success but adds no undo step.
    QVERIFY(session.linkMask(stack.id("B"), stack.id("C")));
    QVERIFY(session.history.undoEntries().empty());
    QVERIFY(!session.linkMask(stack.id("C"), stack.id("C"))); // a self link is refused
    // The refused self link must not have cleared the old link.
    QCOMPARE(inSession(session, "C").maskSourceID, std::optional<QUuid>(stack.id("B")));
}

void tst_Clipping::refusedWhileLayersLocked()
{
    Stack stack;
    stack.add(layer("B"));
    stack.add(layer("C"));
    EditorSession session;
    open(session, stack);
    // The same layout can be linked in toggleLinksToBase, so the flag alone causes the refusals.
    session.isProjectBusy = true;
    QVERIFY(!session.canToggleClippingMask(stack.id("C")));
    QVERIFY(!session.canLinkMask(stack.id("B"), stack.id("C")));
    session.toggleClippingMask(stack.id("C"));
    QCOMPARE(inSession(session, "C").maskSourceID, std::nullopt);
    QVERIFY(!session.canToggleClippingMask(QUuid::createUuid()));
}

void tst_Clipping::canLinkMask_data()
{
    // Layers A to E, clips as "layer>source", then `upstream` layers clipped in a line onto the
    // layer being linked (the farthest first), and the link asked for.
    QTest::addColumn<QStringList>("clips");
    QTest::addColumn<QString>("groupName");
    QTest::addColumn<QString>("adjustmentName");
    QTest::addColumn<int>("upstream");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("expected");
    QTest::newRow("plain") << QStringList() << "" << "" << 0 << "B" << "C" << true;
    // Gives a line of three, C to B to A. A direct link may name a clipped layer, whereas a toggle
    // goes for the base.
    QTest::newRow("onto a clipped base") << QStringList{"B>A"} << "" << "" << 0 << "B" << "C" << true;
    // B already leads to A, so linking A to B would close a loop.
    QTest::newRow("a cycle") << QStringList{"B>A"} << "" << "" << 0 << "B" << "A" << false;
    QTest::newRow("a longer cycle") << QStringList{"B>A", "C>B"} << "" << "" << 0 << "C" << "A" << false;
    QTest::newRow("itself") << QStringList() << "" << "" << 0 << "C" << "C" << false;
    QTest::newRow("group source") << QStringList() << "B" << "" << 0 << "B" << "C" << false;
    QTest::newRow("group layer") << QStringList() << "C" << "" << 0 << "B" << "C" << false;
    QTest::newRow("adjustment source") << QStringList() << "" << "B" << 0 << "B" << "C" << false;
    QTest::newRow("adjustment layer") << QStringList() << "" << "C" << 0 << "B" << "C" << true;
    QTest::newRow("missing source") << QStringList() << "" << "" << 0 << "X" << "C" << false;
    QTest::newRow("missing layer") << QStringList() << "" << "" << 0 << "B" << "X" << false;
    // B's existing link to the group E is invalid, so nothing can be linked onto B.
    QTest::newRow("source through a group") << QStringList{"B>E"} << "E" << "" << 0 << "B" << "C" << false;
    // D and E form a loop that touches neither B nor C, yet it blocks the link.
    QTest::newRow("broken elsewhere") << QStringList{"E>D", "D>E"} << "" << "" << 0 << "B" << "C" << false;
    // 254 upstream layers plus C and B make 256, the limit also seen in validate_data.
    QTest::newRow("256 layers") << QStringList() << "" << "" << 254 << "B" << "C" << true;
    QTest::newRow("257 layers") << QStringList() << "" << "" << 255 << "B" << "C" << false;
    // The new link replaces the one to A, so the line is still 254 + C + B = 256. Counting A as
    // well would exceed the limit.
    QTest::newRow("relink keeps the chain") << QStringList{"C>A"} << "" << "" << 254 << "B" << "C" << true;
}

void tst_Clipping::canLinkMask()
{
    QFETCH(QStringList, clips);
    QFETCH(QString, groupName);
    QFETCH(QString, adjustmentName);
    QFETCH(int, upstream);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, expected);
    Stack stack;
    for (const QString name : {"A", "B", "C", "D", "E"}) {
        ImageLayer l = name == groupName ? group(name) : layer(name);
        if (name == adjustmentName)
            l.adjustment = LayerAdjustment{};
        stack.add(std::move(l));
    }
    // "C>B" splits into C and B and clips C to B. Both layers have to be in the stack by now, or
    // the lookup aborts.
    for (const QString &clip : clips)
        stack.clip(clip.section('>', 0, 0), clip.section('>', 1, 1));
    // Grows the line from the target: U0 is clipped to it, U1 to U0, and so on, so 254 layers end
    // with U253.
    QString below = target;
    for (int i = 0; i < upstream; ++i) {
        const QString name = QStringLiteral("U%1").arg(i);
        stack.add(layer(name));
        stack.clip(name, below);
        below = name;
    }
    // Stack::id aborts on an unknown name, so X gets a fresh id that no layer has.
    const auto idOf = [&](const QString &name) { return name == "X" ? QUuid::createUuid() : stack.id(name); };
    EditorSession session;
    open(session, stack);
    QCOMPARE(session.canLinkMask(idOf(source), idOf(target)), expected);
}

void tst_Clipping::moves_data()
{
    QTest::addColumn<std::function<void(Stack &)>>("move");
    QTest::addColumn<QStringList>("clippedToB"); // the layers clipped to B afterwards, bottom to top
    // Every case starts from B, C1 → B, C2 → B, then L and M (unclipped) and N → M, bottom to top,
    // with a group G at the top.
    using Move = std::function<void(Stack &)>;
    // L lands inside the run. Left unclipped, it would cut C2 off from B.
    QTest::newRow("between C1 and C2 joins") << Move([](Stack &s) { s.move("L", 2); })
                                             << QStringList{"C1", "L", "C2"};
    // L goes back to where it was. Lying on a clipped layer isn't enough to join; here no layer
    // clipped to B follows above.
    QTest::newRow("unclipped above C2 stays out") << Move([](Stack &s) { s.move("L", 3); })
                                                  << QStringList{"C1", "C2"};
    // N leaves its base M behind and isn't handed over to B either, as it lies above the run and
    // not within it.
    QTest::newRow("clipped elsewhere loses its link") << Move([](Stack &s) { s.move("N", 3); })
                                                      << QStringList{"C1", "C2"};
    // C1 still rests on an unbroken run, B then C2, so its link holds.
    QTest::newRow("clipped to B keeps it above C2") << Move([](Stack &s) {
        s.move("C1", 2);
    }) << QStringList{"C2", "C1"};
    // The size is read before C1 is taken out, so size - 1 is the end of the shortened list.
    // Inside G, C1 has no sibling below and so no base.
    QTest::newRow("C1 leaves the group") << Move([](Stack &s) {
        s.move("C1", int(s.layers.size()) - 1, std::optional<QUuid>(s.id("G")));
    }) << QStringList{"C2"};
    // C1 moves above L: it is released there, and C2, now directly above B, keeps its link.
    QTest::newRow("C1 over L") << Move([](Stack &s) { s.move("C1", 3); }) << QStringList{"C2"};
    QTest::newRow("B to the top releases its stack") << Move([](Stack &s) {
        s.move("B", int(s.layers.size()) - 1);
    }) << QStringList{};
    // The order becomes C1, B, C2: C1 is now below its source, while C2 sits directly on it.
    QTest::newRow("B up by one releases C1") << Move([](Stack &s) { s.move("B", 1); })
                                             << QStringList{"C2"};
}

void tst_Clipping::moves()
{
    QFETCH(std::function<void(Stack &)>, move);
    QFETCH(QStringList, clippedToB);
    Stack s;
    s.add(layer("B"));
    s.add(layer("C1"));
    s.clip("C1", "B");
    s.add(layer("C2"));
    s.clip("C2", "B");
    s.add(layer("L"));
    s.add(layer("M"));
    s.add(layer("N"));
    s.clip("N", "M");
    s.add(group("G"));
    move(s);
    QStringList clipped;
    for (const ImageLayer &l : s.layers)
        if (l.maskSourceID == s.id("B"))
            clipped << l.name;
    QCOMPARE(clipped, clippedToB);
    // The invariant after every move: each live mask points to its base.
    LayerList again = s.layers;
    // A second pass must change nothing, so the fix-ups in move have to settle all links at once,
    // the one from N to M included.
    EditorSession::releaseDetachedClipping(again);
    QVERIFY(again == s.layers);
}

// The moc file is included after the class because Q_OBJECT is used in a source file and not in a
// header.
QTEST_MAIN(tst_Clipping)
#include "tst_Clipping.moc"
