/*
 * Drives an EditorSession without any window and checks how its parts act on each other: edit
 * brackets and history, the active layer and mask target, the gates that hold back undo and queued
 * work, the busy indicator and the crop state. Most tests start from the same two-layer document
 * and then either write the public fields, to set up a state quietly, or call the setters, whose
 * effects and changed signals they count. The refused-undo and predicate tables share one list of
 * conditions and pass indexes into it. Queued work runs from the event loop, so those tests first
 * check that nothing ran at once and then wait.
 */
#include "session/EditorSession.h"
#include "document/ToolDefaults.h"
#include "support/TestSupport.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The image's name matters: a layer made from it is called "r", which editsThatDoNotBlockUndo
// expects to find again after an undo.
ImportedImage raster(int width, int height)
{
    const QImage image = TestSupport::solidImage(width, height, 1, 2, 3, 255);
    return ImportedImage(image, image, QStringLiteral("r"));
}

ImportedImage greyRaster()
{
    const QImage image = TestSupport::solidGrey(2, 2, 255);
    return ImportedImage(image, image, QStringLiteral("Layer Mask"));
}

// A session with a 100 × 80 document of two pixel layers, the upper one active.
void open(EditorSession &session)
{
    CanvasDocument document(100, 80);
    document.layers.push_back(ImageLayer(raster(4, 4), QPointF()));
    document.layers.push_back(ImageLayer(raster(4, 4), QPointF(5, 5)));
    // The session gets a copy whose layers keep their ids, so the local document can still supply
    // the active id. These are plain field writes: they skip what setActiveLayerID does, and
    // selectedLayerIDs is left as it was.
    session.document = document;
    session.activeLayerID = document.layers.back().id;
}

// Makes one complete history step. It changes layer 0, which is the lower and inactive layer after
// open(), so the active layer stays the same across the step.
void rename(EditorSession &session, const QString &title, const QString &name)
{
    session.beginEdit(title);
    session.document->layers.edit(0).name = name;
    session.endEdit();
}

// Every state the predicates read, each set on its own.
struct Condition
{
    const char *name;
    // Writes the fields directly and not through the setters, so one state is on without its side
    // effects. "project busy", for instance, does not start the indicator timer.
    std::function<void(EditorSession &)> set;
};

// Test rows store an index into this list, because an int fits a data column as it is. The names
// serve as row tags and as keys for the two data functions below, so renaming an entry means
// renaming it there too.
const std::vector<Condition> &conditions()
{
    using S = EditorSession;
    static const std::vector<Condition> list{
        {"no document", [](S &s) { s.document.reset(); }},
        {"project busy", [](S &s) { s.isProjectBusy = true; }},
        {"busy shown", [](S &s) { s.showsBusyIndicator = true; }},
        {"importing", [](S &s) { s.isImporting = true; }},
        {"brush stroke", [](S &s) { s.brushStroke = std::make_unique<BrushStroke>(ImageLayer(QStringLiteral("L"), QSizeF(4, 4)), false, BrushSettings{}, QSizeF(4, 4), false); }},
        {"new document sheet", [](S &s) { s.showsNewDocument = true; }},
        {"importer", [](S &s) { s.showsImporter = true; }},
        {"renaming", [](S &s) { s.renamingLayerID = QUuid::createUuid(); }},
        {"import error", [](S &s) { s.importError = QStringLiteral("x"); }},
        {"transform", [](S &s) { s.transformEdit.emplace(); }},
        {"explicit transform", [](S &s) { s.transformEdit.emplace().isExplicit = true; }},
        {"crop", [](S &s) { s.cropRect = QRectF(0, 0, 1, 1); }},
        {"guide drag", [](S &s) { s.guideDrag.emplace(); }},
        {"adjustment editing", [](S &s) { s.adjustmentEditingID = QUuid::createUuid(); }},
        {"effects editing", [](S &s) { s.effectsEditing.emplace(); }},
    };
    return list;
}

} // namespace

// Qt Test runs the slots in the order declared here, with initTestCase before the rest, and calls
// a slot ending in _data to fill the table for the slot it is named after. initialState has to
// come before storedToolDefaults, which switches stored defaults on for the rest of the run.
class tst_EditorSession : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void initialState();
    void storedToolDefaults();
    void nestedBrackets();
    void bracketOfActiveLayerOnly();
    void hundredAndFirstStep();
    void undoBackToSavedRevision();
    void undoAndRedoRestoreSnapshots();
    void restoreLogsAndCancelsCrop();
    void restoreFitsOnlyForNewSize();
    void restoreKeepsMaskTarget();
    void refusedUndo_data();
    void refusedUndo();
    void editsThatDoNotBlockUndo();
    void activeLayer();
    void setActiveLayerID();
    void selectLayer();
    void predicates_data();
    void predicates();
    void predicatesWithNothingOpen();
    void projectAccessWaitersRunLater();
    void waiterFindingBusyAgainWaits();
    void fileRequests();
    void gateSetters();
    void shortBusyPeriodShowsNothing();
    void longBusyPeriodShowsIndicator();
    void cropSetters();
};

void tst_EditorSession::initTestCase()
{
    // A default-constructed QSettings picks its storage by the application name, so what
    // storedToolDefaults writes and clears stays under this one.
    QCoreApplication::setApplicationName(QStringLiteral("VellanorTests"));
}

void tst_EditorSession::initialState()
{
    const EditorSession session;
    QVERIFY(!session.document);
    QCOMPARE(session.tool, NavigationTool::move);
    QCOMPARE(session.history.entryLimit(), 100);
    // 0x10000000 is 268,435,456 bytes, or 256 MiB.
    QCOMPARE(session.history.byteLimit(), 0x10000000LL);
    QVERIFY(session.viewport.fitted);
    QCOMPARE(session.viewport.zoom, 1.0);
    QCOMPARE(session.cropRatioChoice, QStringLiteral("Free"));
    QVERIFY(session.locksTransformRatio && session.showsTransformControls && !session.transformAutoSelect);
    QVERIFY(session.showsPixelGrid && session.showsGuides && session.snapEnabled);
    QVERIFY(!session.showsGrid && !session.showsRulers && !session.locksGuides);
    QCOMPARE(session.parkedTips.size(), size_t(2));
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    QCOMPARE(session.parkedTips.at(1), (SessionJobs::ParkedTip{40, 0, 1}));
    QCOMPARE(session.parkedTips.at(2), (SessionJobs::ParkedTip{40, 0, 1}));
    QCOMPARE(EditorSession::guideColor, QColor::fromRgbF(0, 1, 1, 0.9));
    QVERIFY(session.busyIndicatorTimer.isSingleShot());
    // shortBusyPeriodShowsNothing waits 300 ms to outlast this interval; raise that wait if the
    // interval grows.
    QCOMPARE(session.busyIndicatorTimer.interval(), 250);
    // Qt's default coarse timer may be off by about five percent.
    QCOMPARE(session.busyIndicatorTimer.timerType(), Qt::PreciseTimer);
    QVERIFY(session.busyIndicatorTimer.parent() == &session);
}

void tst_EditorSession::storedToolDefaults()
{
    // Both this call and the stored values have to come before the session is built, since the
    // const session can take them up only in its constructor. Each value is the opposite of what
    // initialState expects, so a key that is not read shows up.
    ToolDefaults::enable();
    QSettings settings;
    settings.setValue(QStringLiteral("tool.grid"), true);
    settings.setValue(QStringLiteral("tool.snap"), false);
    settings.setValue(QStringLiteral("tool.autoSelect"), true);
    settings.setValue(QStringLiteral("tool.lockGuides"), true);
    const EditorSession session;
    QVERIFY(session.showsGrid);
    QVERIFY(!session.snapEnabled);
    QVERIFY(session.transformAutoSelect);
    QVERIFY(session.locksGuides);
    QVERIFY(session.showsGuides); // not stored: its fallback
    // Stored defaults stay enabled after this test, so leftover values would reach the sessions of
    // the tests that follow.
    settings.clear();
}

// Only the outermost bracket makes a history step: it takes the title "A" and the state from
// before the first beginEdit, and the inner title is dropped.
void tst_EditorSession::nestedBrackets()
{
    EditorSession session;
    open(session);
    const CanvasDocument before = *session.document;
    QSignalSpy changed(&session, &EditorSession::changed);
    session.beginEdit(QStringLiteral("A"));
    session.beginEdit(QStringLiteral("B"));
    session.document->layers.edit(0).isVisible = false;
    session.endEdit();
    session.endEdit();
    // Two beginEdit and two endEdit calls give one signal each, the inner pair included. The
    // direct write to the layer gives none.
    QCOMPARE(changed.count(), 4);
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
    QCOMPARE(session.history.undoEntries().front().title, QStringLiteral("A"));
    QVERIFY(session.history.undoEntries().front().before.document == before);
}

// The active layer is kept in the snapshots but does not count as an edit: a bracket that changes
// nothing else leaves no step and no new revision.
void tst_EditorSession::bracketOfActiveLayerOnly()
{
    EditorSession session;
    open(session);
    const QUuid revision = session.history.revision();
    session.beginEdit(QStringLiteral("Select"));
    session.setActiveLayerID(session.document->layers.front().id);
    session.endEdit();
    QVERIFY(session.history.undoEntries().empty());
    QCOMPARE(session.history.revision(), revision);
}

void tst_EditorSession::hundredAndFirstStep()
{
    EditorSession session;
    open(session);
    for (int step = 1; step <= 101; ++step)
        rename(session, QString::number(step), QString::number(step));
    // Steps 1 to 101 meet the limit of 100, so the oldest is dropped. The front of the list is the
    // oldest entry, hence title "2".
    QCOMPARE(session.history.undoEntries().size(), size_t(100));
    QCOMPARE(session.history.undoEntries().front().title, QStringLiteral("2"));
}

// Undo brings back the revision id together with the content. After it the revision equals the
// saved one again, so the document counts as unmodified without comparing its content.
void tst_EditorSession::undoBackToSavedRevision()
{
    EditorSession session;
    open(session);
    rename(session, QStringLiteral("Rename"), QStringLiteral("one"));
    session.history.setSavedRevision(session.history.revision());
    rename(session, QStringLiteral("Rename"), QStringLiteral("two"));
    QVERIFY(session.history.revision() != session.history.savedRevision());
    session.undo();
    QCOMPARE(session.history.revision(), session.history.savedRevision());
    QCOMPARE(session.document->layers.front().name, QStringLiteral("one"));
}

void tst_EditorSession::undoAndRedoRestoreSnapshots()
{
    EditorSession session;
    open(session);
    const CanvasDocument start = *session.document;
    const QUuid lower = start.layers.front().id;
    const QUuid upper = start.layers.back().id;

    // The step adds a layer, a guide and a new active layer at once, so a snapshot that left one
    // of them out would fail the comparisons below.
    session.beginEdit(QStringLiteral("Add Layer"));
    session.document->layers.push_back(ImageLayer(QStringLiteral("Layer 3"), QSizeF(100, 80)));
    session.document->guides.push_back(CanvasGuide{QUuid::createUuid(), CanvasGuide::horizontal, 4});
    session.setActiveLayerID(session.document->layers.back().id);
    session.endEdit();
    const CanvasDocument added = *session.document;
    const QUuid third = added.layers.back().id;

    session.beginEdit(QStringLiteral("Delete Layer"));
    // Removes the lower layer while the third one is active; the active layer is then set to the
    // upper one, so this step too changes both the document and the active id.
    session.document->layers.erase(session.document->layers.begin());
    session.setActiveLayerID(upper);
    session.endEdit();
    const CanvasDocument deleted = *session.document;

    session.undo();
    QVERIFY(session.document == added);
    QCOMPARE(session.activeLayerID, std::optional(third));
    // The selection shrinks to the restored active layer.
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>{third});
    session.undo();
    QVERIFY(session.document == start);
    QCOMPARE(session.activeLayerID, std::optional(upper));
    // A surplus undo leaves the document alone, and the two redos below still find both steps.
    session.undo(); // nothing left
    QVERIFY(session.document == start);

    session.redo();
    session.redo();
    QVERIFY(session.document == deleted);
    QCOMPARE(session.activeLayerID, std::optional(upper));
    // A negative index means the id is not among the layers.
    QVERIFY(indexOf(session.document->layers, lower) < 0);
}

void tst_EditorSession::restoreLogsAndCancelsCrop()
{
    EditorSession session;
    open(session);
    rename(session, QStringLiteral("Rename"), QStringLiteral("x"));
    session.cropRect = QRectF(1, 1, 10, 10);
    // ignoreMessage also fails the test when the message does not come, so this checks the log
    // line itself. It has to be registered before the call that logs.
    QTest::ignoreMessage(QtInfoMsg, "restored a history snapshot of 2 layers");
    session.undo();
    QVERIFY(!session.cropRect);

    QTest::ignoreMessage(QtInfoMsg, "restored a history snapshot of 0 layers");
    // A snapshot without a document is valid: it logs 0 layers and leaves the session with neither
    // document nor active layer.
    session.restore(DocumentHistory::Snapshot{std::nullopt, std::nullopt, QUuid::createUuid()});
    QVERIFY(!session.document);
    QVERIFY(!session.activeLayerID);
}

void tst_EditorSession::restoreFitsOnlyForNewSize()
{
    EditorSession session;
    // Fitting leaves 96 units free in each direction, so this view offers 500 × 400, the figures
    // the quotients below divide.
    session.viewport.viewWidth = 596;
    session.viewport.viewHeight = 496;
    open(session);
    // Neither document size fits at zoom 3, so a restore that refits is told apart from one that
    // keeps the view.
    session.viewport.zoom = 3;
    session.viewport.fitted = false;

    rename(session, QStringLiteral("Rename"), QStringLiteral("x"));
    session.undo();
    QCOMPARE(session.viewport.zoom, 3.0); // a layer edit of the same document keeps the view
    QVERIFY(!session.viewport.fitted);

    session.beginEdit(QStringLiteral("Canvas Size"));
    // The size is changed inside a bracket by plain writes, which do not refit the view; the undo
    // below does that because the restored size differs from the current one.
    session.document->width = 1000;
    session.document->height = 200;
    session.endEdit();
    session.undo(); // back to 100 × 80: min(500 / 100, 400 / 80) = 5
    QVERIFY(session.viewport.fitted);
    QCOMPARE(session.viewport.zoom, 5.0);

    // Only the zoom is put back; the redo has to refit once more because the size changes again.
    session.viewport.zoom = 3;
    session.redo(); // 1000 × 200: min(500 / 1000, 400 / 200) = 0.5
    QCOMPARE(session.viewport.zoom, 0.5);

    // From no document to one fits; from a document to none does not touch the view.
    session.viewport.zoom = 3;
    const DocumentHistory::Snapshot nothing{std::nullopt, std::nullopt, QUuid::createUuid()};
    session.restore(nothing);
    QCOMPARE(session.viewport.zoom, 3.0);
    session.restore(DocumentHistory::Snapshot{CanvasDocument(100, 80), std::nullopt, QUuid::createUuid()});
    QCOMPARE(session.viewport.zoom, 5.0);
}

void tst_EditorSession::restoreKeepsMaskTarget()
{
    EditorSession session;
    open(session);
    const QUuid upper = session.document->layers.back().id;
    // Added outside a bracket, so it makes no step of its own; the rename that follows has the
    // mask both before and after it.
    session.document->layers.edit(session.document->layers.size() - 1).mask = LayerMask(greyRaster(), true, std::nullopt, true);

    // Same active layer, still masked: the mask stays the target.
    rename(session, QStringLiteral("Rename"), QStringLiteral("x"));
    // The mask target is not part of a step. It is set after the rename, and the undo has to carry
    // it over from the current state.
    session.setIsMaskSelected(true);
    session.viewsMaskAlone = true;
    session.undo();
    QVERIFY(session.isMaskSelected);
    QVERIFY(session.viewsMaskAlone);

    // The mask is gone in the restored state: the target falls back to the pixels.
    session.beginEdit(QStringLiteral("Delete Mask"));
    session.document->layers.edit(session.document->layers.size() - 1).mask.reset();
    session.endEdit();
    session.undo(); // the mask is back
    // Sets the target again so that the redo has something to drop.
    session.setIsMaskSelected(true);
    session.redo(); // the mask is gone again
    QVERIFY(!session.isMaskSelected);
    QVERIFY(!session.viewsMaskAlone);

    // Another active layer in the restored state: not kept.
    session.undo();
    session.beginEdit(QStringLiteral("Rename"));
    session.document->layers.edit(0).name = QStringLiteral("y");
    // The active layer changes inside the bracket, so the step has the upper layer active before
    // it and the lower one after it.
    session.setActiveLayerID(session.document->layers.front().id);
    session.endEdit();
    // Goes back to the upper layer outside any bracket, which history does not record. The last
    // redo below still ends on the lower layer: it restores the state at endEdit, not the one in
    // which undo was called.
    session.setActiveLayerID(upper);
    session.setIsMaskSelected(true);
    session.redo(); // nothing to redo: the rename dropped it
    QVERIFY(session.isMaskSelected);
    session.undo(); // before the rename the upper layer was active: the same layer, still masked
    QVERIFY(session.isMaskSelected);
    session.redo(); // after it the lower layer is active
    QVERIFY(!session.isMaskSelected);
}

void tst_EditorSession::refusedUndo_data()
{
    QTest::addColumn<int>("condition"); // -1: an open edit bracket
    QTest::newRow("open bracket") << -1;
    // These are the conditions whose first digit is 0 in predicates_data, apart from "explicit
    // transform". Each name must match the list exactly, as one that matches nothing adds no row.
    // "no document" cannot join them, because refusedUndo reads the document.
    const QStringList refusing{"project busy", "importing", "brush stroke", "new document sheet",
                               "importer", "renaming", "import error", "transform"};
    for (int i = 0; i < int(conditions().size()); ++i) {
        if (refusing.contains(QLatin1String(conditions()[size_t(i)].name)))
            QTest::newRow(conditions()[size_t(i)].name) << i;
    }
}

void tst_EditorSession::refusedUndo()
{
    QFETCH(int, condition);
    EditorSession session;
    open(session);
    rename(session, QStringLiteral("one"), QStringLiteral("one"));
    rename(session, QStringLiteral("two"), QStringLiteral("two"));
    // With a step on either side both undo and redo have work they could do, so an unchanged
    // document shows a refusal and not an empty history.
    session.undo(); // one step to undo, one to redo
    if (condition < 0)
        session.beginEdit(QStringLiteral("Open"));
    else
        conditions()[size_t(condition)].set(session);
    // Copied after the condition is set, so whatever the condition itself changed is not counted
    // against undo and redo.
    const CanvasDocument document = *session.document;
    const QUuid revision = session.history.revision();
    QSignalSpy changed(&session, &EditorSession::changed);
    session.undo();
    session.redo();
    QCOMPARE(changed.count(), 0);
    QVERIFY(session.document == document);
    QCOMPARE(session.history.revision(), revision);
}

// A pending crop does not hold undo back; the restore discards it, and the layer returns to the
// name "r" it had from its image.
void tst_EditorSession::editsThatDoNotBlockUndo()
{
    EditorSession session;
    open(session);
    rename(session, QStringLiteral("Rename"), QStringLiteral("x"));
    session.cropRect = QRectF(0, 0, 5, 5);
    session.undo();
    QCOMPARE(session.document->layers.front().name, QStringLiteral("r"));
    QVERIFY(!session.cropRect);
}

void tst_EditorSession::activeLayer()
{
    EditorSession session;
    QVERIFY(!session.activeLayer());
    open(session);
    QCOMPARE(session.activeLayer()->id, session.document->layers.back().id);
    // An id that matches no layer yields null, just as no id does; there is no fallback to another
    // layer.
    session.activeLayerID = QUuid::createUuid(); // names a layer that no longer exists
    QVERIFY(!session.activeLayer());
    session.activeLayerID.reset();
    QVERIFY(!session.activeLayer());
}

void tst_EditorSession::setActiveLayerID()
{
    EditorSession session;
    open(session);
    const QUuid lower = session.document->layers.front().id;
    const QUuid upper = session.document->layers.back().id;
    // Field writes build a state with both layers selected and the mask as target, so each thing
    // the setter resets can be seen to change.
    session.selectedLayerIDs = {lower, upper};
    session.isMaskSelected = true;
    session.viewsMaskAlone = true;
    QSignalSpy changed(&session, &EditorSession::changed);

    session.setActiveLayerID(upper); // the current id keeps the mask target
    QVERIFY(session.isMaskSelected && session.viewsMaskAlone);
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>{upper});
    // Setting the current id still signals, as it may have narrowed the selection from two layers
    // to one.
    QCOMPARE(changed.count(), 1);

    session.setActiveLayerID(lower);
    QVERIFY(!session.isMaskSelected && !session.viewsMaskAlone);
    QCOMPARE(session.activeLayerID, std::optional(lower));
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>{lower});

    session.setActiveLayerID(std::nullopt);
    QVERIFY(session.selectedLayerIDs.isEmpty());
    QVERIFY(!session.activeLayerID);
    // Three calls, three signals; clearing the active layer counts as well.
    QCOMPARE(changed.count(), 3);
}

void tst_EditorSession::selectLayer()
{
    EditorSession session;
    open(session);
    const QUuid lower = session.document->layers.front().id;
    const QUuid upper = session.document->layers.back().id;
    QSignalSpy changed(&session, &EditorSession::changed);

    session.selectLayer(upper); // the same layer
    QCOMPARE(changed.count(), 1);

    session.brushStroke = std::make_unique<BrushStroke>(ImageLayer(QStringLiteral("L"), QSizeF(4, 4)), false, BrushSettings{},
                                                       QSizeF(4, 4), false);
    // Refused while a brush stroke is under way: the upper layer stays active until the stroke is
    // gone.
    session.selectLayer(lower);
    QCOMPARE(session.activeLayerID, std::optional(upper));
    session.brushStroke.reset();

    session.selectLayer(lower);
    QCOMPARE(session.activeLayerID, std::optional(lower));
    QCOMPARE(session.selectedLayerIDs, QSet<QUuid>{lower});
}

void tst_EditorSession::predicates_data()
{
    QTest::addColumn<int>("condition");
    // Expected results, in order: canUseHistory, layersLookEditable, canEditLayers,
    // escapeHasNothingToCancel, canToggleCanvasOnly, canStartProjectOperation.
    QTest::addColumn<QString>("expected");
    // Digits are read from left to right. "project busy" is 010110: no history, layers still look
    // editable but cannot be edited, nothing to cancel, canvas-only may be toggled, no new project
    // operation. "busy shown" is 101111: there just the look is off. So the look follows the
    // indicator and the permission follows the busy flag, which spares short operations a flicker.
    const std::map<QString, QString> table{
        {"no document", "100101"}, {"project busy", "010110"},
        {"busy shown", "101111"}, {"importing", "000110"},
        {"brush stroke", "010010"}, {"new document sheet", "000110"},
        {"importer", "000110"}, {"renaming", "000110"},
        {"import error", "011110"}, {"transform", "010011"},
        {"explicit transform", "000011"}, {"crop", "100011"},
        {"guide drag", "111011"}, {"adjustment editing", "100100"},
        {"effects editing", "111101"},
    };
    // Equal sizes here and at() in the loop, which throws on an unknown name, tie each condition
    // to one row. A new condition needs its digits added to the table.
    QCOMPARE(table.size(), conditions().size());
    for (int i = 0; i < int(conditions().size()); ++i) {
        const QString name = QLatin1String(conditions()[size_t(i)].name);
        QTest::newRow(conditions()[size_t(i)].name) << i << table.at(name);
    }
}

void tst_EditorSession::predicates()
{
    QFETCH(int, condition);
    QFETCH(QString, expected);
    EditorSession session;
    open(session);
    conditions()[size_t(condition)].set(session);
    QString actual;
    // The calls have to keep the order of the digits in predicates_data, since the results are
    // joined into one string and compared as a whole.
    for (const bool value : {session.canUseHistory(), session.layersLookEditable(),
                             session.canEditLayers(), session.escapeHasNothingToCancel(),
                             session.canToggleCanvasOnly(), session.canStartProjectOperation()})
        actual += value ? u'1' : u'0';
    QCOMPARE(actual, expected);
}

// Covers a session that never had a document: history and project operations are allowed, editing
// layers is not. Opening one turns the layer predicates on without any other call.
void tst_EditorSession::predicatesWithNothingOpen()
{
    EditorSession session;
    QVERIFY(!session.canEditLayers()); // no document
    QVERIFY(!session.layersLookEditable());
    QVERIFY(session.escapeHasNothingToCancel());
    QVERIFY(session.canUseHistory());
    QVERIFY(session.canStartProjectOperation());
    open(session);
    QVERIFY(session.canEditLayers() && session.layersLookEditable() && session.canToggleCanvasOnly());
}

void tst_EditorSession::projectAccessWaitersRunLater()
{
    EditorSession session;
    QStringList ran;
    // With the project idle the function runs inside the call and is not queued.
    session.waitForProjectAccess([&] { ran << "now"; });
    QCOMPARE(ran, QStringList{"now"});

    session.setIsProjectBusy(true);
    // name is captured by value because the functions run after the loop has ended.
    for (const char *name : {"first", "second", "third"})
        session.waitForProjectAccess([&ran, name] { ran << QLatin1String(name); });
    QCOMPARE(session.projectAccessWaiters.size(), size_t(3));
    session.setIsProjectBusy(false);
    // The waiters have left the list although none has run yet; they are already scheduled on the
    // event loop.
    QVERIFY(session.projectAccessWaiters.empty());
    QCOMPARE(ran, QStringList{"now"}); // never inside the call that cleared the flag

    // One waiter per event-loop turn, in queue order.
    QCoreApplication::processEvents();
    QTRY_COMPARE(ran, (QStringList{"now", "first", "second", "third"}));
}

// A released waiter checks again when its turn comes. The first one makes the project busy, so the
// second goes back into the list and does not run alongside the new operation.
void tst_EditorSession::waiterFindingBusyAgainWaits()
{
    EditorSession session;
    QStringList ran;
    session.setIsProjectBusy(true);
    session.waitForProjectAccess([&] {
        ran << "first";
        session.setIsProjectBusy(true); // a new project operation begins
    });
    session.waitForProjectAccess([&] { ran << "second"; });
    session.setIsProjectBusy(false);
    QTRY_COMPARE(ran, QStringList{"first"});
    // Waits for the second function to return to the list; only then does the unchanged result
    // below show that it was held back.
    QTRY_COMPARE(session.projectAccessWaiters.size(), size_t(1));
    QCOMPARE(ran, QStringList{"first"});
    session.setIsProjectBusy(false);
    QTRY_COMPARE(ran, (QStringList{"first", "second"}));
}

void tst_EditorSession::fileRequests()
{
    EditorSession session;
    QStringList ran;
    session.waitForFileRequest([&] { ran << "now"; });
    QCOMPARE(ran, QStringList{"now"});
    QVERIFY(session.fileRequests.empty());

    // A field write, so nothing is released by closing the sheet the same way further down;
    // resumeFileRequests has to be called by hand there.
    session.showsNewDocument = true;
    session.waitForFileRequest([&] {
        ran << "first";
        session.setIsProjectBusy(true);
    });
    session.waitForFileRequest([&] { ran << "second"; });
    QCOMPARE(session.fileRequests.size(), size_t(2));
    session.resumeFileRequests(); // the sheet still open: untouched
    QCOMPARE(session.fileRequests.size(), size_t(2));

    session.showsNewDocument = false;
    session.resumeFileRequests();
    QVERIFY(session.fileRequests.empty());
    // As with project access, released requests run later and not inside the call that releases
    // them.
    QCOMPARE(ran, QStringList{"now"});
    // The first request makes the project busy, so the second waits again.
    QTRY_COMPARE(ran, (QStringList{"now", "first"}));
    QTRY_COMPARE(session.fileRequests.size(), size_t(1));
    // Clearing the busy flag resumes file requests too, with no call to resumeFileRequests.
    session.setIsProjectBusy(false);
    QTRY_COMPARE(ran, (QStringList{"now", "first", "second"}));
}

void tst_EditorSession::gateSetters()
{
    EditorSession session;
    int ran = 0;
    QSignalSpy changed(&session, &EditorSession::changed);
    // Closes a gate, queues a request and opens the gate again. The request must not run inside
    // the opening setter but has to follow from the event loop, which shows that the setter itself
    // resumes the queue. A failed check leaves only this lambda, so the remaining gates are still
    // tried.
    const auto check = [&](auto close, auto open) {
        close();
        session.waitForFileRequest([&] { ++ran; });
        const int before = ran;
        open();
        QCOMPARE(ran, before);
        QTRY_COMPARE(ran, before + 1);
    };
    check([&] { session.setShowsNewDocument(true); }, [&] { session.setShowsNewDocument(false); });
    check([&] { session.setShowsImporter(true); }, [&] { session.setShowsImporter(false); });
    check([&] { session.setIsImporting(true); }, [&] { session.setIsImporting(false); });
    check([&] { session.setRenamingLayerID(QUuid::createUuid()); },
          [&] { session.setRenamingLayerID(std::nullopt); });
    check([&] { session.setAdjustmentEditingID(QUuid::createUuid()); },
          [&] { session.setAdjustmentEditingID(std::nullopt); });
    check([&] { session.setImportError(QStringLiteral("bad")); },
          [&] { session.setImportError(std::nullopt); });
    QCOMPARE(ran, 6);
    // Six gates, each closed and opened once: 6 × 2 = 12 signals. Queueing and running the
    // requests adds none.
    QCOMPARE(changed.count(), 12);

    // The mask target setters.
    changed.clear();
    session.setIsMaskSelected(true);
    session.setViewsMaskAlone(true);
    session.setViewsMaskAlone(true);
    // The three calls above give one signal between them.
    QCOMPARE(changed.count(), 1);
    session.setIsMaskSelected(false);
    // Viewing the mask alone depends on the mask being the target, so dropping the target ends it
    // as well, here without a signal.
    QVERIFY(!session.viewsMaskAlone);
    QCOMPARE(changed.count(), 1);
}

void tst_EditorSession::shortBusyPeriodShowsNothing()
{
    EditorSession session;
    QSignalSpy changed(&session, &EditorSession::changed);
    session.setIsProjectBusy(true);
    // Going busy starts the timer but shows nothing yet.
    QVERIFY(session.busyIndicatorTimer.isActive());
    QVERIFY(!session.showsBusyIndicator);
    session.setIsProjectBusy(false);
    QVERIFY(!session.busyIndicatorTimer.isActive());
    // Longer than the 250 ms interval, so a timer that had not been stopped would have fired by
    // now.
    QTest::qWait(300);
    QVERIFY(!session.showsBusyIndicator);
    // One signal for each of the two setter calls and none from the timer.
    QCOMPARE(changed.count(), 2);
}

void tst_EditorSession::longBusyPeriodShowsIndicator()
{
    EditorSession session;
    session.setIsProjectBusy(true);
    QVERIFY(!session.showsBusyIndicator);
    // Created after the busy call, so the single signal counted below is the one sent when the
    // indicator appears.
    QSignalSpy changed(&session, &EditorSession::changed);
    QTRY_VERIFY_WITH_TIMEOUT(session.showsBusyIndicator, 2000);
    QCOMPARE(changed.count(), 1);
    QVERIFY(!session.layersLookEditable());

    // Still busy: no second timer run.
    session.setIsProjectBusy(true);
    // The timer is single-shot and has already fired; setting the same value again must not start
    // it anew.
    QVERIFY(!session.busyIndicatorTimer.isActive());
    session.setIsProjectBusy(false);
    // Clearing the flag takes the indicator down at once, without waiting for the event loop.
    QVERIFY(!session.showsBusyIndicator);
}

void tst_EditorSession::cropSetters()
{
    EditorSession session;
    QSignalSpy changed(&session, &EditorSession::changed);
    session.setCropRect(QRectF(0, 0, 10, 10));
    session.setCropRect(QRectF(0, 0, 10, 10 + 1e-13)); // equal within QRectF's fuzziness
    // The second rectangle equals the stored one, so just the first call signals.
    QCOMPARE(changed.count(), 1);
    session.cancelCrop();
    session.cancelCrop();
    // The second cancel finds no crop and stays silent: 1 + 1 = 2.
    QCOMPARE(changed.count(), 2);
    session.setCropRatioChoice(QStringLiteral("Free"));
    session.setCropRatioChoice(QStringLiteral("free"));
    // "Free" is already the initial choice and gives no signal; "free" differs in case and does,
    // which makes 3.
    QCOMPARE(changed.count(), 3);
    session.setCropError(QStringLiteral("x"));
    session.setCropError(QStringLiteral("x"));
    session.setCropError(std::nullopt);
    // Setting the error and clearing it signal, repeating it does not: 3 + 2 = 5.
    QCOMPARE(changed.count(), 5);
}

// Provides a QCoreApplication, whose event loop the timer and the queued functions need, and works
// without a display.
QTEST_GUILESS_MAIN(tst_EditorSession)
#include "tst_EditorSession.moc"
