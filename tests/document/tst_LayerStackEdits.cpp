/*
 * Checks the edits EditorSession makes to the layer stack: showing and hiding, renaming, adding,
 * reordering, moving, grouping, ungrouping and duplicating. A test loads layers with open, runs a
 * command and usually compares stack, which spells out order, folder and live mask, and titles,
 * which shows the undo entries left behind. Layers lie in one flat list from bottom to top, while
 * folders and live masks are links by id, so a command has to keep positions and links in step.
 * Refused commands are expected to leave layers and history as they were.
 */
#include "session/EditorSession.h"
#include "document/ProjectError.h"

#include <QSignalSpy>
#include <QtTest>

#include <set>

namespace {

ImageLayer plain(const QString &name, std::optional<QUuid> parent = std::nullopt)
{
    ImageLayer layer(name, QSizeF(10, 10));
    layer.parentID = parent;
    return layer;
}

ImageLayer folder(const QString &name, std::optional<QUuid> parent = std::nullopt)
{
    ImageLayer layer = plain(name, parent);
    layer.isGroup = true;
    return layer;
}

// Installs a complete new document and then sets the active layer, in that order because the id
// names a layer of the new document. Some tests call it again on the same session to start their
// next case from a known list.
void open(EditorSession &session, const std::vector<ImageLayer> &layers,
          std::optional<QUuid> active = std::nullopt)
{
    CanvasDocument document(40, 30);
    document.layers = LayerList(layers);
    session.document = document;
    session.setActiveLayerID(active);
}

// Names bottom to top, with "/<parent name>" for layers inside a group.
QStringList stack(const EditorSession &session)
{
    QStringList result;
    for (const ImageLayer &layer : session.document->layers) {
        QString text = layer.name;
        if (layer.parentID) {
            // Ids are resolved to names to keep failures readable; "?" marks an id that no layer
            // in the list has.
            const int parent = indexOf(session.document->layers, layer.parentID);
            text += QLatin1Char('/') + (parent >= 0 ? session.document->layers[size_t(parent)].name : QStringLiteral("?"));
        }
        // A live mask adds ">" and the name of its source, as in "d/G copy>c". Two layers may
        // share a name, so where the exact source matters a test has to compare ids as well.
        if (layer.maskSourceID) {
            const int source = indexOf(session.document->layers, layer.maskSourceID);
            text += QLatin1Char('>') + (source >= 0 ? session.document->layers[size_t(source)].name : QStringLiteral("?"));
        }
        result << text;
    }
    return result;
}

// Entries come oldest first, so the title of the latest command is the last one.
QStringList titles(const EditorSession &session)
{
    QStringList result;
    for (const DocumentHistory::Entry &entry : session.history.undoEntries())
        result << entry.title;
    return result;
}

// The result refers into the session's own list, so use it before the next edit. A missing name
// ends the test program through qFatal, which does not return; that is why no return statement
// follows it.
const ImageLayer &named(const EditorSession &session, const QString &name)
{
    for (const ImageLayer &layer : session.document->layers) {
        if (layer.name == name)
            return layer;
    }
    qFatal("no layer named %s", qPrintable(name));
}

// Every live mask points to the nearest sibling below that is not itself clipped.
bool clippingPointsDown(const EditorSession &session)
{
    const auto &layers = session.document->layers;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (!layers[i].maskSourceID)
            continue;
        std::optional<QUuid> base;
        // Walks down from the layer just below i. The condition compares k before decrementing it,
        // so index 0 is still visited, and for i = 0 the body never runs. With [Base, c1>Base,
        // c2>Base] the walk from c2 skips c1, which is clipped itself, and stops at Base.
        for (size_t k = i; k-- > 0;) {
            if (layers[k].parentID != layers[i].parentID)
                continue;
            if (!layers[k].maskSourceID) {
                base = layers[k].id;
                break;
            }
        }
        // With no unclipped sibling below, base stays empty and differs from the mask source that
        // is set, so a mask without a base fails here too.
        if (base != layers[i].maskSourceID)
            return false;
    }
    return true;
}

// Named L0 at the bottom up to L(count - 1) at the top, so index and name match.
std::vector<ImageLayer> manyLayers(int count)
{
    std::vector<ImageLayer> layers;
    layers.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        layers.push_back(plain(QStringLiteral("L%1").arg(i)));
    return layers;
}

} // namespace

class tst_LayerStackEdits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void visibilitySwipe();
    void swipeFromHiddenLayer();
    void rename_data();
    void rename();
    void blankLayerNames();
    void blankLayerPlacement();
    void blankLayerJoinsClippingStack();
    void layerLimit();
    void reorder_data();
    void reorder();
    void reorderKeepsClippingConsistent();
    void moveActiveLayer();
    void placeLayer();
    void placeLayerRefusals();
    void placeIntoClippingRun();
    void moveOutOfGroup();
    void groupSelection();
    void groupAcrossFolders();
    void ungroup();
    void addGroup();
    void duplicate();
    void duplicateGathersCopies();
    void refusalsAreSilent();
};

void tst_LayerStackEdits::visibilitySwipe()
{
    EditorSession session;
    std::vector<ImageLayer> layers = manyLayers(6);
    // One layer in the path of the swipe is hidden beforehand, so the swipe also meets a layer
    // that already has the target value.
    layers[3].isVisible = false;
    open(session, layers, layers[0].id);

    // The first layer decides the direction: it is visible, so the swipe hides, and the returned
    // value tells what to set on the others. Everything up to endVisibilitySwipe ends up in a
    // single undo entry.
    QCOMPARE(session.beginVisibilitySwipe(layers[0].id), std::optional<bool>(false));
    for (size_t i = 1; i < 5; ++i)
        session.setVisibilityInSwipe(layers[i].id, false);
    session.endVisibilitySwipe();
    QCOMPARE(titles(session), QStringList{"Hide Layer"});
    for (size_t i = 0; i < 5; ++i)
        QVERIFY(!session.document->layers[i].isVisible);
    QVERIFY(session.document->layers[5].isVisible);

    session.undo();
    // One undo restores the earlier values rather than showing everything: layer 3 was hidden
    // before the swipe and is hidden again.
    QCOMPARE(session.document->layers, layers);
}

void tst_LayerStackEdits::swipeFromHiddenLayer()
{
    EditorSession session;
    std::vector<ImageLayer> layers = manyLayers(3);
    layers[0].isVisible = false;
    open(session, layers, layers[0].id);
    // Starting on a hidden layer turns the swipe around: it returns true and the entry is titled
    // "Show Layer".
    QCOMPARE(session.beginVisibilitySwipe(layers[0].id), std::optional<bool>(true));
    QSignalSpy changed(&session, &EditorSession::changed);
    session.setVisibilityInSwipe(layers[1].id, true); // already visible: no signal
    QCOMPARE(changed.count(), 0);
    session.endVisibilitySwipe();
    QCOMPARE(titles(session), QStringList{"Show Layer"});

    // A toggle outside a swipe records an entry of its own.
    session.toggleLayerVisibility(layers[2].id);
    QCOMPARE(titles(session), (QStringList{"Show Layer", "Hide Layer"}));
    QVERIFY(!session.document->layers[2].isVisible);
}

void tst_LayerStackEdits::rename_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("importing");
    // stored is the name expected afterwards and entries the number of undo entries, where 0 means
    // the call changed nothing. The last two rows pin the limit: 16384 characters are kept in
    // full, while 16385 leave the old name in place instead of a shortened new one.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("entries");
    QTest::newRow("trimmed") << "  word  " << false << "word" << 1;
    QTest::newRow("spaces only") << "   " << false << "Old" << 0;
    QTest::newRow("same name") << "Old" << false << "Old" << 0;
    QTest::newRow("while importing") << "New" << true << "Old" << 0;
    QTest::newRow("too long to store") << QString(16385, QLatin1Char('x')) << false << "Old" << 0;
    QTest::newRow("longest storable") << QString(16384, QLatin1Char('x')) << false
                                      << QString(16384, QLatin1Char('x')) << 1;
}

void tst_LayerStackEdits::rename()
{
    QFETCH(QString, name);
    QFETCH(bool, importing);
    QFETCH(QString, stored);
    QFETCH(int, entries);
    EditorSession session;
    const ImageLayer layer = plain("Old");
    open(session, {layer}, layer.id);
    session.isImporting = importing;
    session.renameLayer(layer.id, name);
    QCOMPARE(session.document->layers[0].name, stored);
    QCOMPARE(int(session.history.undoEntries().size()), entries);
}

void tst_LayerStackEdits::blankLayerNames()
{
    EditorSession session;
    open(session, {plain("Layer 1"), plain("Layer 3")});
    // 1 and 3 are taken, so the lowest free number is used: 2, not 4.
    session.addBlankLayer();
    QCOMPARE(session.document->layers.back().name, QStringLiteral("Layer 2"));
    QCOMPARE(titles(session), QStringList{"New Blank Layer"});

    open(session, {plain("layer 1")});
    // Names are compared with case, so "layer 1" does not occupy "Layer 1".
    session.addBlankLayer();
    QCOMPARE(session.document->layers.back().name, QStringLiteral("Layer 1"));
    // The new layer is as wide as the 40 by 30 canvas from open, unlike the 10 by 10 layers made
    // by plain.
    QCOMPARE(session.document->layers.back().transform.width, 40.0);
    QCOMPARE(session.activeLayerID, session.document->layers.back().id);
}

void tst_LayerStackEdits::blankLayerPlacement()
{
    EditorSession session;
    const ImageLayer a = plain("A");
    const ImageLayer g = folder("G");
    const ImageLayer c1 = plain("c1", g.id);
    const ImageLayer h = folder("H", g.id);
    const ImageLayer d = plain("d", h.id);
    const ImageLayer b = plain("B");
    // With a folder active: its topmost child (above the nested folder's content).
    open(session, {a, g, c1, h, d, b}, g.id);
    session.collapsedGroupIDs = {g.id};
    // H is G's topmost child, but its member d lies above it in the list. The new layer therefore
    // goes in after d, at index 5; right after H it would split H from its content. G was folded
    // and is unfolded, so the new layer has a row.
    session.addBlankLayer();
    QCOMPARE(stack(session), (QStringList{"A", "G", "c1/G", "H/G", "d/H", "Layer 1/G", "B"}));
    QVERIFY(!session.collapsedGroupIDs.contains(g.id));

    // With a layer inside a folder active: directly above it, in its folder.
    open(session, {a, g, c1, h, d, b}, c1.id);
    session.addBlankLayer();
    QCOMPARE(stack(session), (QStringList{"A", "G", "c1/G", "Layer 1/G", "H/G", "d/H", "B"}));

    // Without layers it becomes the only one.
    open(session, {});
    session.addBlankLayer();
    QCOMPARE(stack(session), QStringList{"Layer 1"});
}

void tst_LayerStackEdits::blankLayerJoinsClippingStack()
{
    EditorSession session;
    ImageLayer base = plain("Base");
    ImageLayer clipped = plain("Clipped");
    clipped.maskSourceID = base.id;
    open(session, {base, clipped}, base.id);
    // The place directly above Base lies between Base and its clipped layer. Left unclipped there,
    // the new layer would become the nearest unclipped sibling below Clipped, whose link to Base
    // would then skip over it. Taking the link to Base itself keeps the run intact.
    session.addBlankLayer();
    QCOMPARE(stack(session), (QStringList{"Base", "Layer 1>Base", "Clipped>Base"}));
    QVERIFY(clippingPointsDown(session));
}

void tst_LayerStackEdits::layerLimit()
{
    EditorSession session;
    std::vector<ImageLayer> full = manyLayers(10'000);
    open(session, full, full.back().id);

    // With 10,000 layers the list is full. These four commands give up without an error or an undo
    // entry.
    session.addBlankLayer();
    session.groupSelectedLayers();
    session.addGroup();
    session.duplicateLayers({full.back().id}, QStringLiteral("Duplicate Layer"));
    QCOMPARE(session.document->layers.size(), size_t(10'000));
    QVERIFY(session.history.undoEntries().empty());
    // insert reports the full list with a ProjectError instead, and history.depth() is still 0
    // after the throw.
    QVERIFY_THROWS_EXCEPTION(ProjectError, session.insert(ImportedImage(QImage(2, 2, QImage::Format_RGBA8888_Premultiplied), QImage(), "x"), std::nullopt));
    QCOMPARE(session.history.depth(), 0);

    // One below the limit: grouping and one duplicate still work.
    full.pop_back();
    open(session, full, full.back().id);
    // 9,999 layers plus one folder make exactly 10,000, so the limit itself is still allowed. The
    // document is loaded again before the duplicate, because the folder has used up the last
    // place.
    session.groupSelectedLayers();
    QCOMPARE(session.document->layers.size(), size_t(10'000));
    open(session, full, full.back().id);
    session.duplicateLayers({full.back().id}, QStringLiteral("Duplicate Layer"));
    QCOMPARE(session.document->layers.size(), size_t(10'000));
    QCOMPARE(session.document->layers.back().name, full.back().name + " copy");
}

void tst_LayerStackEdits::reorder_data()
{
    // Rows are top first: rows [T, U, V, W] are layers [W, V, U, T].
    QTest::addColumn<QList<int>>("rows");
    // destination is a gap between rows, counted before any row is taken out: 0 lies above the
    // first row and 4 below the last. Moving row 0 to gap 3 puts T between V and W, which gives U,
    // V, T, W. Several rows land together in their old order, as U and W do for rows 1 and 3.
    QTest::addColumn<int>("destination");
    QTest::addColumn<QStringList>("expectedRows");
    QTest::newRow("top to third") << QList<int>{0} << 3 << QStringList{"U", "V", "T", "W"};
    QTest::newRow("two to the top") << QList<int>{1, 3} << 0 << QStringList{"U", "W", "T", "V"};
    QTest::newRow("to the bottom") << QList<int>{1} << 4 << QStringList{"T", "V", "W", "U"};
    QTest::newRow("destination out of range") << QList<int>{0} << 5 << QStringList{"T", "U", "V", "W"};
    QTest::newRow("row out of range") << QList<int>{4} << 0 << QStringList{"T", "U", "V", "W"};
    QTest::newRow("nothing moved") << QList<int>{} << 0 << QStringList{"T", "U", "V", "W"};
}

void tst_LayerStackEdits::reorder()
{
    QFETCH(QList<int>, rows);
    QFETCH(int, destination);
    QFETCH(QStringList, expectedRows);
    EditorSession session;
    open(session, {plain("W"), plain("V"), plain("U"), plain("T")});
    session.reorderLayers(std::set<int>(rows.begin(), rows.end()), destination);
    // stack lists from bottom to top, while the expected rows are top first, so the list is turned
    // round before comparing.
    QStringList got = stack(session);
    std::reverse(got.begin(), got.end());
    QCOMPARE(got, expectedRows);
    // The refused cases are those whose expected rows equal the starting order; they must not
    // leave an undo entry.
    const bool moved = expectedRows != QStringList{"T", "U", "V", "W"};
    QCOMPARE(titles(session), moved ? QStringList{"Reorder Layers"} : QStringList{});
}

void tst_LayerStackEdits::reorderKeepsClippingConsistent()
{
    EditorSession session;
    ImageLayer base = plain("Base");
    ImageLayer c1 = plain("c1");
    ImageLayer c2 = plain("c2");
    c1.maskSourceID = base.id;
    c2.maskSourceID = base.id;
    const ImageLayer x = plain("X");
    const ImageLayer y = plain("Y");
    // Layers [Base, c1, c2, X, Y]; rows [Y, X, c2, c1, Base].
    open(session, {base, c1, c2, x, y});

    // The clipped layer moved below its base loses its link.
    session.reorderLayers({2}, 5);
    // Row 2 is c2, and gap 5 lies below the last row, Base. c1 is still above Base and keeps its
    // link.
    QCOMPARE(stack(session), (QStringList{"c2", "Base", "c1>Base", "X", "Y"}));
    QVERIFY(clippingPointsDown(session));

    // A block of two dropped into the stack (between Base and c1) joins it.
    session.reorderLayers({0, 1}, 3);
    // The rows were Y, X, c1, Base, c2 before this move, so gap 3 lies between c1 and Base. X and
    // Y have to take the link to Base; unclipped, they would stand between c1 and its base.
    QCOMPARE(stack(session), (QStringList{"c2", "Base", "X>Base", "Y>Base", "c1>Base"}));
    QVERIFY(clippingPointsDown(session));

    // The base moved to the top: nothing points up.
    session.reorderLayers({3}, 0);
    QVERIFY(clippingPointsDown(session));
    // X, Y and c1 now have c2 as an unclipped sibling below them, yet they are released and not
    // clipped to it instead.
    QCOMPARE(stack(session), (QStringList{"c2", "X", "Y", "c1", "Base"}));
}

void tst_LayerStackEdits::moveActiveLayer()
{
    EditorSession session;
    const ImageLayer a = plain("A");
    const ImageLayer g = folder("G");
    const ImageLayer c1 = plain("c1", g.id);
    const ImageLayer c2 = plain("c2", g.id);
    const ImageLayer b = plain("B");
    open(session, {a, c1, c2, g, b}, b.id);
    QVERIFY(!session.canMoveActiveLayer(1));
    QVERIFY(session.canMoveActiveLayer(-1));
    // A step is counted in siblings, not in list positions. The next layer of the same level below
    // B is G, so B passes G alone and ends up between c2 and G in the list.
    session.moveActiveLayer(-1);
    QCOMPARE(stack(session), (QStringList{"A", "c1/G", "c2/G", "B", "G"}));
    QCOMPARE(titles(session), QStringList{"Reorder Layers"});
    QCOMPARE(session.activeLayerID, std::optional(b.id));

    // Inside a folder it stays a member; the bottom sibling does not go lower.
    session.setActiveLayerID(c1.id);
    // A lies below c1 in the list but is not in G, so c1 counts as the bottom one. The next move
    // down therefore does nothing, and only the move up swaps c1 with c2.
    QVERIFY(!session.canMoveActiveLayer(-1));
    session.moveActiveLayer(-1);
    session.moveActiveLayer(1);
    QCOMPARE(stack(session), (QStringList{"A", "c2/G", "c1/G", "B", "G"}));

    // A base moved above its clipped layer releases it.
    ImageLayer base = plain("Base");
    ImageLayer clipped = plain("Clipped");
    clipped.maskSourceID = base.id;
    open(session, {base, clipped}, base.id);
    session.moveActiveLayer(1);
    QCOMPARE(stack(session), (QStringList{"Clipped", "Base"}));
}

void tst_LayerStackEdits::placeLayer()
{
    EditorSession session;
    const ImageLayer a = plain("A");
    const ImageLayer g = folder("G");
    const ImageLayer c = plain("c", g.id);
    const ImageLayer b = plain("B");
    open(session, {a, g, c, b}, b.id);
    session.collapsedGroupIDs = {g.id};

    // The arguments are the layer, its new folder, a sibling to land directly above, and whether
    // to go to the bottom. With no sibling and false, A goes to the end of the list, which makes
    // it the topmost member of G. G is unfolded along the way.
    QVERIFY(session.placeLayer(a.id, g.id, std::nullopt, false));
    QCOMPARE(stack(session), (QStringList{"G", "c/G", "B", "A/G"}));
    QVERIFY(!session.collapsedGroupIDs.contains(g.id));
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>{a.id});
    QCOMPARE(titles(session), QStringList{"Move Layer"});

    // With true, B goes to the start of the list, below even its own folder. That is allowed,
    // since membership comes from the parent link and not from the position.
    QVERIFY(session.placeLayer(b.id, g.id, std::nullopt, true));
    QCOMPARE(stack(session), (QStringList{"B/G", "G", "c/G", "A/G"}));

    // No folder means the top level. A lands directly above G, so in the list it now stands
    // between G and G's member c.
    QVERIFY(session.placeLayer(a.id, std::nullopt, g.id, false));
    QCOMPARE(stack(session), (QStringList{"B/G", "G", "A", "c/G"}));
}

void tst_LayerStackEdits::placeLayerRefusals()
{
    EditorSession session;
    const ImageLayer g = folder("G");
    const ImageLayer h = folder("H", g.id);
    const ImageLayer c = plain("c", h.id);
    const ImageLayer b = plain("B");
    open(session, {g, h, c, b}, b.id);
    // Starts after open and counts over all the calls below. G holds H and H holds c, so the first
    // call would make a loop of parent links. In the fourth, c is a member of H, not of the wanted
    // folder G, so it cannot mark a place there.
    QSignalSpy changed(&session, &EditorSession::changed);

    QVERIFY(!session.placeLayer(g.id, h.id, std::nullopt, false)); // into its own descendant
    QVERIFY(!session.placeLayer(g.id, g.id, std::nullopt, false)); // into itself
    QVERIFY(!session.placeLayer(b.id, c.id, std::nullopt, false)); // into a plain layer
    QVERIFY(!session.placeLayer(b.id, g.id, c.id, false));         // before a sibling elsewhere
    QVERIFY(!session.placeLayer(b.id, std::nullopt, b.id, false)); // before itself
    QVERIFY(!session.placeLayer(QUuid::createUuid(), std::nullopt, std::nullopt, false));
    QCOMPARE(changed.count(), 0);
    QVERIFY(session.history.undoEntries().empty());
}

void tst_LayerStackEdits::placeIntoClippingRun()
{
    EditorSession session;
    ImageLayer base = plain("Base");
    ImageLayer clipped = plain("Clipped");
    clipped.maskSourceID = base.id;
    const ImageLayer x = plain("X");
    open(session, {base, clipped, x}, x.id);
    // Directly above Base means between Base and Clipped, so X takes the link to Base; without it
    // X would cut Clipped off from its base.
    QVERIFY(session.placeLayer(x.id, std::nullopt, base.id, false));
    QCOMPARE(stack(session), (QStringList{"Base", "X>Base", "Clipped>Base"}));
    // Moving a clipped layer away from its base clears its clipping.
    QVERIFY(session.placeLayer(clipped.id, std::nullopt, std::nullopt, true));
    QCOMPARE(stack(session), (QStringList{"Clipped", "Base", "X>Base"}));
}

void tst_LayerStackEdits::moveOutOfGroup()
{
    EditorSession session;
    const ImageLayer g = folder("G");
    const ImageLayer c = plain("c", g.id);
    const ImageLayer d = plain("d", g.id);
    const ImageLayer b = plain("B");
    open(session, {g, c, d, b}, c.id);
    // c lands directly above the folder it leaves, and d stays a member of G.
    session.moveActiveLayerOutOfGroup();
    QCOMPARE(stack(session), (QStringList{"G", "c", "d/G", "B"}));
    session.moveActiveLayerOutOfGroup(); // top level: nothing
    QCOMPARE(titles(session), QStringList{"Move Layer"});
}

void tst_LayerStackEdits::groupSelection()
{
    EditorSession session;
    const ImageLayer g = folder("G");
    const ImageLayer a = plain("A", g.id);
    const ImageLayer x = plain("x", g.id);
    const ImageLayer b = plain("B", g.id);
    const ImageLayer f1 = plain("Folder 1");
    const ImageLayer f3 = plain("Folder 3");
    // With "Folder 1" and "Folder 3" taken, the new folder gets number 2. Names of plain layers
    // count as taken too, but "folder 2" does not, as its case differs.
    const ImageLayer lower = plain("folder 2");
    open(session, {f1, f3, lower, g, a, x, b}, a.id);
    session.collapsedGroupIDs = {g.id};
    session.selectLayers({a.id, b.id}, a.id);
    session.groupSelectedLayers();
    // The new folder takes the place of the topmost selected layer, B, and its members follow in
    // their old order, A below B. x lay between them, was not selected and stays behind in G. G is
    // unfolded, so the new folder has a row.
    QCOMPARE(stack(session), (QStringList{"Folder 1", "Folder 3", "folder 2", "G", "x/G", "Folder 2/G", "A/Folder 2", "B/Folder 2"}));
    QCOMPARE(titles(session), QStringList{"Group Layers"});
    QCOMPARE(session.activeLayerID, std::optional(named(session, "Folder 2").id));
    QVERIFY(!session.collapsedGroupIDs.contains(g.id));

    // An empty selection makes an empty folder at the top.
    open(session, {plain("P")});
    session.selectedLayerIDs.clear();
    session.groupSelectedLayers();
    QCOMPARE(stack(session), (QStringList{"P", "Folder 1"}));
}

void tst_LayerStackEdits::groupAcrossFolders()
{
    EditorSession session;
    const ImageLayer x = plain("X");
    const ImageLayer g = folder("G");
    const ImageLayer y = plain("Y", g.id);
    const ImageLayer z = plain("Z", g.id);
    // X above G: the new folder takes X's place; Y leaves G.
    open(session, {g, y, z, x}, x.id);
    session.selectLayers({x.id, y.id}, x.id);
    session.groupSelectedLayers();
    // X lies at the top level and Y in G, so the top level is the only place they share, and
    // Folder 1 gets no parent.
    QCOMPARE(stack(session), (QStringList{"G", "Z/G", "Folder 1", "Y/Folder 1", "X/Folder 1"}));

    // G above X: the new folder lands directly above G.
    open(session, {x, g, y, z}, x.id);
    session.selectLayers({x.id, y.id}, x.id);
    session.groupSelectedLayers();
    // Y is the higher of the two here, but it lies inside G. The folder still belongs to the top
    // level, so it is placed by G, which holds Y there.
    QCOMPARE(stack(session), (QStringList{"G", "Folder 1", "Z/G", "X/Folder 1", "Y/Folder 1"}));

    // A selected folder brings its subtree; its selected children are not handled apart.
    open(session, {x, g, y, z}, x.id);
    session.selectLayers({g.id, y.id}, g.id);
    session.groupSelectedLayers();
    // Only G gets a new parent. Y keeps its link to G although it was selected itself; moving it
    // separately would tear it out of its folder.
    QCOMPARE(stack(session), (QStringList{"X", "Folder 1", "Y/G", "Z/G", "G/Folder 1"}));
}

void tst_LayerStackEdits::ungroup()
{
    EditorSession session;
    const ImageLayer a = plain("A");
    const ImageLayer g = folder("G");
    const ImageLayer c1 = plain("c1", g.id);
    const ImageLayer h = folder("H", g.id);
    const ImageLayer d = plain("d", h.id);
    const ImageLayer b = plain("B");
    open(session, {a, c1, g, h, d, b}, g.id);
    session.collapsedGroupIDs = {g.id};
    QVERIFY(session.canUngroupLayers());
    // Only direct members move up a level: c1 and H lose their parent, while d stays in H. The
    // freed layers become the selection with the lower one, c1, active. G's id also leaves
    // collapsedGroupIDs, so no entry remains for a folder that is gone.
    session.ungroupLayers();
    QCOMPARE(stack(session), (QStringList{"A", "c1", "H", "d/H", "B"}));
    QCOMPARE(session.selectedLayerIDs, (QSet<QUuid>{c1.id, h.id}));
    QCOMPARE(session.activeLayerID, std::optional(c1.id));
    QVERIFY(session.collapsedGroupIDs.isEmpty());
    QCOMPARE(titles(session), QStringList{"Ungroup Layers"});

    session.setActiveLayerID(a.id);
    QVERIFY(!session.canUngroupLayers());

    // An empty folder just goes.
    const ImageLayer empty = folder("E");
    open(session, {empty}, empty.id);
    session.ungroupLayers();
    QVERIFY(session.document->layers.empty());
    // No layer is left that could take over as the active one.
    QCOMPARE(session.activeLayerID, std::nullopt);
}

void tst_LayerStackEdits::addGroup()
{
    EditorSession session;
    const ImageLayer g = folder("Folder 1");
    const ImageLayer c = plain("c", g.id);
    open(session, {g, c}, c.id);
    session.collapsedGroupIDs = {g.id};
    // c is active, so the new folder goes directly above it into the same parent, which is
    // unfolded. The parent already uses "Folder 1", so the new name is "Folder 2".
    session.addGroup();
    QCOMPARE(stack(session), (QStringList{"Folder 1", "c/Folder 1", "Folder 2/Folder 1"}));
    QCOMPARE(titles(session), QStringList{"New Folder"});
    QVERIFY(session.collapsedGroupIDs.isEmpty());
}

void tst_LayerStackEdits::duplicate()
{
    EditorSession session;
    const ImageLayer g = folder("G");
    ImageLayer c = plain("c", g.id);
    ImageLayer d = plain("d", g.id);
    d.maskSourceID = c.id;
    const ImageLayer b = plain("B");
    open(session, {g, c, d, b}, g.id);
    session.collapsedGroupIDs = {g.id};
    session.duplicateLayers({g.id}, QStringLiteral("Duplicate Layer"));
    // Only the duplicated layer itself gets " copy"; its members keep their names. The copied
    // subtree goes in directly above G, so G's own members now lie above it in the list and are
    // told apart by their parent links.
    QCOMPARE(stack(session), (QStringList{"G", "G copy", "c/G copy", "d/G copy>c", "c/G", "d/G>c", "B"}));
    // Both layers named c read the same in stack, so the check of the live mask below compares
    // ids: the source must be the copied c at index 2, not the original at index 4. The copy is
    // also folded like the folder it came from.
    const ImageLayer &copy = session.document->layers[1];
    QCOMPARE(session.activeLayerID, std::optional(copy.id));
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>{copy.id});
    QVERIFY(session.collapsedGroupIDs.contains(copy.id));
    // The copy's members hang on the copy and its live mask comes from the copied source.
    QCOMPARE(session.document->layers[3].maskSourceID, std::optional(session.document->layers[2].id));
    QCOMPARE(titles(session), QStringList{"Duplicate Layer"});
}

void tst_LayerStackEdits::duplicateGathersCopies()
{
    EditorSession session;
    const ImageLayer g = folder("G");
    const ImageLayer c = plain("c", g.id);
    const ImageLayer h = folder("H");
    const ImageLayer e = plain("e", h.id);
    // c (in G) is higher in the list than e (in H): both copies go into G above c.
    open(session, {h, e, g, c}, e.id);
    session.selectLayers({c.id, e.id}, e.id);
    session.duplicateLayers({e.id, c.id}, QStringLiteral("Duplicate Layers"));
    // Both copies take the parent of the higher original, so e's copy leaves H and becomes a
    // member of G. They keep the order of their originals, e below c.
    QCOMPARE(stack(session), (QStringList{"H", "e/H", "G", "c/G", "e copy/G", "c copy/G"}));
    QCOMPARE(titles(session), QStringList{"Duplicate Layers"});
    // The active layer was e, so its copy becomes active although the copy of c lies higher. Both
    // copies are selected.
    QCOMPARE(session.activeLayerID, std::optional(named(session, "e copy").id));
    QCOMPARE(session.selectedLayerIDs.size(), 2);
}

void tst_LayerStackEdits::refusalsAreSilent()
{
    EditorSession session;
    const ImageLayer a = plain("A");
    open(session, {a}, a.id);
    // Set directly, without starting any real work; the calls up to the reset below each have to
    // refuse because of this flag alone.
    session.isProjectBusy = true;
    QSignalSpy changed(&session, &EditorSession::changed);
    QCOMPARE(session.beginVisibilitySwipe(a.id), std::nullopt);
    session.toggleLayerVisibility(a.id);
    session.renameLayer(a.id, "B");
    session.addBlankLayer();
    session.deleteLayer(a.id);
    session.reorderLayers({0}, 1);
    session.groupSelectedLayers();
    session.addGroup();
    session.duplicateLayers({a.id}, "Duplicate Layer");
    // The project is free again, so the two remaining calls can fail only because their ids name
    // no layer.
    session.isProjectBusy = false;
    session.toggleLayerVisibility(QUuid::createUuid());
    session.deleteLayer(QUuid::createUuid());
    QCOMPARE(changed.count(), 0);
    QVERIFY(session.history.undoEntries().empty());
    QCOMPARE(stack(session), QStringList{"A"});
}

QTEST_GUILESS_MAIN(tst_LayerStackEdits)
#include "tst_LayerStackEdits.moc"
