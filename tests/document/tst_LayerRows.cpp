/*
 * Checks how EditorSession turns a document's flat layer list into rows, and how selecting,
 * extending and folding act on them. All but the test without a document load a Stack into a fresh
 * session through open, then compare rows, selectedLayerIDs, activeLayerID and collapsedGroupIDs.
 * These states affect each other: selecting can unfold folders, and folding can move the
 * selection. Refused calls are checked by unchanged state, and in one test also by a spy on the
 * changed signal.
 */
#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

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

// Writes each row as name@depth and adds " hidden" when the entry is not effectively visible, such
// as "L@2 hidden". One comparison then covers order, nesting and visibility.
QStringList rows(const EditorSession &session)
{
    QStringList result;
    for (const LayerHierarchy::Entry &entry : session.layerRows())
        result << QStringLiteral("%1@%2%3")
                      .arg(entry.record.name)
                      .arg(entry.depth)
                      .arg(entry.isEffectivelyVisible ? "" : " hidden");
    return result;
}

// A (bottom), folder F, B inside F above it; folder O holding folder I holding L, on top.
struct Stack
{
    ImageLayer a = plain("A");
    ImageLayer f = folder("F");
    // Members are initialised in declaration order, so a folder must be declared before the layer
    // that reads its id.
    ImageLayer b = plain("B", f.id);
    ImageLayer o = folder("O");
    ImageLayer i = folder("I", o.id);
    ImageLayer l = plain("L", i.id);
};

// Sets the document directly and selects nothing, so tests that need an active layer call
// selectLayers first. The list runs from bottom to top, and membership in a folder comes from the
// parent id.
void open(EditorSession &session, const Stack &s)
{
    CanvasDocument document(50, 50);
    document.layers = {s.a, s.f, s.b, s.o, s.i, s.l};
    session.document = document;
}

} // namespace

class tst_LayerRows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noDocument();
    void rowsAndCollapsedFolders();
    void hiddenFolder();
    void selectLayers();
    void selectLayersRefusals();
    void selectingRevealsFolders();
    void extendSelection();
    void extendSelectionDuringTransform();
    void toggleGroupExpansion();
    void toggleRefusals();
    void descendants();
};

void tst_LayerRows::noDocument()
{
    EditorSession session;
    QVERIFY(session.layerRows().empty());
    QVERIFY(session.descendantIDs(QUuid::createUuid()).isEmpty());
    session.selectLayers({QUuid::createUuid()}, std::nullopt);
    QVERIFY(session.selectedLayerIDs.isEmpty());
}

void tst_LayerRows::rowsAndCollapsedFolders()
{
    EditorSession session;
    const Stack s;
    open(session, s);
    // Siblings come top first and a folder's row precedes its members, so the list A, F, B, O, I,
    // L gives O, I, L, F, B, A.
    QCOMPARE(rows(session), QStringList({"O@0", "I@1", "L@2", "F@0", "B@1", "A@0"}));
    session.collapsedGroupIDs = {s.f.id, s.i.id};
    QCOMPARE(rows(session), QStringList({"O@0", "I@1", "F@0", "A@0"}));
    QCOMPARE(session.layerRows().front().record, s.o.hierarchyRecord());
}

void tst_LayerRows::hiddenFolder()
{
    EditorSession session;
    Stack s;
    s.o.isVisible = false;
    open(session, s);
    QCOMPARE(rows(session), QStringList({"O@0 hidden", "I@1 hidden", "L@2 hidden", "F@0", "B@1", "A@0"}));
}

void tst_LayerRows::selectLayers()
{
    EditorSession session;
    const Stack s;
    open(session, s);
    QSignalSpy changed(&session, &EditorSession::changed);
    // The random id names no layer and is dropped, so two of the three ids remain.
    session.selectLayers({s.a.id, s.b.id, QUuid::createUuid()}, s.b.id);
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>({s.a.id, s.b.id}));
    QCOMPARE(session.activeLayerID, std::optional(s.b.id));
    QVERIFY(changed.count() > 0);

    // A wanted active layer outside the selection: some selected layer becomes active.
    session.selectLayers({s.a.id, s.l.id}, s.b.id);
    QVERIFY(session.activeLayerID == s.a.id || session.activeLayerID == s.l.id);

    session.selectLayers({}, s.a.id);
    QVERIFY(session.selectedLayerIDs.isEmpty());
    QVERIFY(!session.activeLayerID);
}

void tst_LayerRows::selectLayersRefusals()
{
    EditorSession session;
    const Stack s;
    open(session, s);
    session.selectLayers({s.a.id}, s.a.id);

    // The same selection again still goes through.
    QSignalSpy changed(&session, &EditorSession::changed);
    session.selectLayers({s.a.id}, s.a.id);
    QVERIFY(changed.count() > 0);

    // A brush stroke blocks any selection change.
    session.brushStroke = std::make_unique<BrushStroke>(ImageLayer(QStringLiteral("L"), QSizeF(4, 4)), false, BrushSettings{},
                                                       QSizeF(4, 4), false);
    // The stroke was made on a separate layer outside the document; its presence alone is enough
    // to block the change.
    session.selectLayers({s.b.id}, s.b.id);
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>({s.a.id}));
}

void tst_LayerRows::selectingRevealsFolders()
{
    EditorSession session;
    const Stack s;
    open(session, s);
    session.collapsedGroupIDs = {s.o.id, s.i.id, s.f.id};
    session.selectLayers({s.l.id}, s.l.id);
    QCOMPARE(session.collapsedGroupIDs, QSet<QUuid>({s.f.id}));
    QVERIFY(rows(session).contains(QStringLiteral("L@2")));
}

void tst_LayerRows::extendSelection()
{
    EditorSession session;
    const Stack s;
    open(session, s);
    session.selectLayers({s.a.id}, s.a.id);

    session.extendSelection(s.b.id); // added and active
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>({s.a.id, s.b.id}));
    QCOMPARE(session.activeLayerID, std::optional(s.b.id));

    session.extendSelection(s.b.id); // removed; the other becomes active
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>({s.a.id}));
    QCOMPARE(session.activeLayerID, std::optional(s.a.id));

    session.extendSelection(s.a.id); // the only one stays selected and active
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>({s.a.id}));
    QCOMPARE(session.activeLayerID, std::optional(s.a.id));

    // From {A}, adding L makes L active; taking A out then leaves {L} with L still active.
    session.extendSelection(s.l.id);
    session.extendSelection(s.a.id); // removing one that is not active keeps the active one
    QCOMPARE(session.activeLayerID, std::optional(s.l.id));

    session.extendSelection(QUuid::createUuid()); // no such layer
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>({s.l.id}));
}

void tst_LayerRows::extendSelectionDuringTransform()
{
    EditorSession session;
    const Stack s;
    open(session, s);
    session.document->layers.edit(0).image = ImportedImage(TestSupport::solidImage(2, 2, 1, 1, 1, 255),
                                                      TestSupport::solidImage(2, 2, 1, 1, 1, 255),
                                                      QStringLiteral("p"));
    session.selectLayers({s.a.id}, s.a.id);
    session.beginTransform(false, false);
    QVERIFY(session.transformEdit);
    // canEditLayers is false while the transform is open, yet extendSelection goes through,
    // because it ends the edit instead of refusing.
    QVERIFY(!session.canEditLayers());
    session.extendSelection(s.b.id);
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>({s.a.id, s.b.id}));
    QVERIFY(!session.transformEdit); // the selection change committed the edit

    session.isProjectBusy = true;
    session.extendSelection(s.l.id);
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>({s.a.id, s.b.id}));
}

void tst_LayerRows::toggleGroupExpansion()
{
    EditorSession session;
    const Stack s;
    open(session, s);

    // Collapsing a folder that holds the active layer makes the folder active.
    session.selectLayers({s.l.id, s.a.id}, s.l.id);
    // L belongs to O only through I, so nested members count as well. The whole selection becomes
    // {O}: A is dropped although it lies outside the folder.
    session.toggleGroupExpansion(s.o.id);
    QCOMPARE(session.collapsedGroupIDs, QSet<QUuid>({s.o.id}));
    QCOMPARE(session.activeLayerID, std::optional(s.o.id));
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>({s.o.id}));

    // Collapsing one that does not leaves the selection alone; expanding never changes it.
    session.toggleGroupExpansion(s.f.id);
    QCOMPARE(session.collapsedGroupIDs, QSet<QUuid>({s.o.id, s.f.id}));
    QCOMPARE(session.activeLayerID, std::optional(s.o.id));
    session.toggleGroupExpansion(s.o.id);
    QCOMPARE(session.collapsedGroupIDs, QSet<QUuid>({s.f.id}));
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>({s.o.id}));
}

void tst_LayerRows::toggleRefusals()
{
    EditorSession session;
    const Stack s;
    open(session, s);
    // Created after open, so the count covers only the three toggles: a plain layer, an unknown
    // id, and a folder while the project is busy.
    QSignalSpy changed(&session, &EditorSession::changed);
    session.toggleGroupExpansion(s.a.id);
    session.toggleGroupExpansion(QUuid::createUuid());
    session.isProjectBusy = true;
    session.toggleGroupExpansion(s.f.id);
    QCOMPARE(changed.count(), 0);
    QVERIFY(session.collapsedGroupIDs.isEmpty());
}

void tst_LayerRows::descendants()
{
    EditorSession session;
    const Stack s;
    open(session, s);
    QCOMPARE(session.descendantIDs(s.o.id), QSet<QUuid>({s.i.id, s.l.id}));
    QCOMPARE(session.descendantIDs(s.f.id), QSet<QUuid>({s.b.id}));
    QVERIFY(session.descendantIDs(s.a.id).isEmpty());

    // Parent links in a loop end the walk, and the id itself is never its own descendant.
    session.document->layers.edit(3).parentID = s.l.id; // O inside L inside I inside O
    QCOMPARE(session.descendantIDs(s.o.id), QSet<QUuid>({s.i.id, s.l.id}));
}

QTEST_GUILESS_MAIN(tst_LayerRows)
#include "tst_LayerRows.moc"
