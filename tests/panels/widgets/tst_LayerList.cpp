// The layer list: rows, the cells near the viewport, clicks, keys, the eye swipe, renaming in
// place, and rows that leave while one of their own handlers runs.
#include "commands/ShortcutSettings.h"
#include "panels/widgets/EyeSwipeButton.h"
#include "panels/widgets/LayerColumn.h"
#include "panels/widgets/LayerListScrollBar.h"
#include "panels/widgets/LayerThumbnailButton.h"
#include "panels/widgets/PanelWidgets.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

using namespace PanelFixtures;

namespace {

// The centre of the name label in the cell's coordinates: a spot that belongs to the row itself,
// away from its buttons and from the clipping zone.
QPoint nameSpot(const LayerCell &cell)
{
    return cell.name()->geometry().center();
}

// A spot 4 pixels above the lower edge, inside the clipping zone. In a plain row 52 high that is y
// = 48.
QPoint bottomSpot(const LayerCell &cell)
{
    return QPoint(cell.width() - 20, cell.height() - 4);
}

} // namespace

// Each test shows its own panel. The list updates on a later turn of the event loop, so the tests
// change the session or send input, settle, and then read the rows. Cells should be fetched by
// name again after a change, as a row may have been given up.
class tst_LayerList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rowsTopFirst();
    void cellsOnlyNearTheViewport();
    void oneUpdatePerTurn();
    void rowsReconfiguredOnlyWhenChanged();
    void hidingAFolderDimsItsContent();
    void clicks();
    void pressBelowTheRows();
    void altClickTogglesClipping();
    void shiftArrowsGrowAndShrink();
    void arrowEdges();
    void toolKeys();
    void keysFollowTheUsersShortcuts();
    void eyeSwipeIsOneEdit();
    void eyeSwipeEndsOutsideThePanel();
    void renaming_data();
    void renaming();
    void renamingRefusedWhileBusy();
    void rowDeletedInItsOwnHandler();
    void paletteChangeRedrawsRows();
    void rowsAfterEditsMatchAFreshList_data();
    void rowsAfterEditsMatchAFreshList();
    void scrollBarRepaintsWhenItLooksDifferent();
};

// The document keeps its layers from the bottom up, and the list shows them from the top down,
// with a folder above its content. Also checks the row measures and that closing and opening a
// folder removes and returns its content.
void tst_LayerList::rowsTopFirst()
{
    const ImageLayer group = folder("Folder");
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Bottom"), blank("Inside", group.id), group, pixels("Top")}));
    QCOMPARE(shown.rowNames(), (QStringList{"Top", "Folder", "Inside", "Bottom"}));
    QCOMPARE(shown.list->objectName(), QStringLiteral("layersList"));
    // The first row's 52 pixels plus a gap of 2.
    QCOMPARE(shown.list->rowGeometry(1).top(), 54);
    QCOMPARE(shown.list->rowGeometry(1).height(), 52);
    // One level of nesting moves the row 24 pixels to the right.
    QCOMPARE(shown.cell("Inside")->indentPixels(), 24);
    QCOMPARE(shown.cell("Folder")->indentPixels(), 0);
    QCOMPARE(shown.cell("Inside")->geometry(), shown.list->rowGeometry(2));
    // Offsets 0 and 51 are the first and last pixel lines of a 52-pixel row, so both still hit it.
    QCOMPARE(shown.list->rowAt(shown.listPoint("Inside", 0)), 2);
    QCOMPARE(shown.list->rowAt(shown.listPoint("Inside", 51)), 2);
    QCOMPARE(shown.list->rowAt(shown.listPoint("Inside", 52)), -1); // the gap

    // Closing the folder takes "Inside" out of the rows, though the layer stays in the document.
    // The second click must bring it back at the same place.
    QTest::mouseClick(shown.cell("Folder")->disclosure(), Qt::LeftButton);
    settle();
    QCOMPARE(shown.rowNames(), (QStringList{"Top", "Folder", "Bottom"}));
    QTest::mouseClick(shown.cell("Folder")->disclosure(), Qt::LeftButton);
    settle();
    QCOMPARE(shown.rowNames(), (QStringList{"Top", "Folder", "Inside", "Bottom"}));
}

// With 10000 layers the list knows every row but makes widgets just for those near the viewport.
// The lower bound on the cell count makes sure the visible part is still filled.
void tst_LayerList::cellsOnlyNearTheViewport()
{
    ShownPanel shown;
    QVERIFY(shown.show(manyLayers(10000), std::nullopt));
    NativeLayerList &list = *shown.list;
    QCOMPARE(list.rowCount(), 10000);
    QVERIFY2(list.cellCount() <= 40, qPrintable(QString::number(list.cellCount())));
    // A row and its gap take 54 pixels, so this is how many whole rows fit into the viewport.
    QVERIFY(list.cellCount() >= list.viewport()->height() / 54);
    // The column is as tall as if every cell existed, which keeps the scroll bar right. The last
    // row has no gap after it: 10000 * 54 - 2 = 539998.
    QCOMPARE(list.columnWidget()->height(), 10000 * 54 - 2);
    QCOMPARE(shown.rowNames().first(), QStringLiteral("Layer 10000"));

    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    settle();
    QVERIFY(list.cellCount() <= 40);
    // Row r shows "Layer" 10000 - r, so the last row, 9999, is "Layer 1".
    LayerCell *bottom = list.cellAt(9999);
    QVERIFY(bottom);
    QVERIFY(bottom->isVisible());
    QCOMPARE(bottom->name()->text(), QStringLiteral("Layer 1"));
    // Mapped into the viewport's coordinates, so the check below means the whole row can be seen,
    // not merely that its cell was created.
    const QRect onScreen = QRect(bottom->mapTo(list.viewport(), QPoint()), bottom->size());
    QVERIFY(list.viewport()->rect().contains(onScreen));
    QVERIFY(!list.cellAt(0)); // far above

    // Selecting a layer far away brings its row into view.
    shown.session.setActiveLayerID(shown.id("Layer 5000"));
    settle();
    // Row 5000 is "Layer 5000", since 10000 - 5000 = 5000. A cell here means the list scrolled
    // there by itself.
    QVERIFY(list.cellAt(5000));
    QCOMPARE(list.cellAt(5000)->name()->text(), QStringLiteral("Layer 5000"));
    QVERIFY(list.cellCount() <= 40);
}

// However many changes arrive in one turn, the list updates once, after them. Here a toggle inside
// two nested edits must raise the count by exactly one.
void tst_LayerList::oneUpdatePerTurn()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B")}, std::nullopt));
    const int before = shown.list->updateCount();
    shown.session.beginEdit("Outer");
    shown.session.beginEdit("Inner");
    shown.session.toggleLayerVisibility(shown.id("A"));
    shown.session.endEdit();
    shown.session.endEdit();
    QCOMPARE(shown.list->updateCount(), before); // not yet: once per turn
    settle();
    QCOMPARE(shown.list->updateCount(), before + 1);
    // 0.35 is the opacity of a row whose layer is hidden; a visible one has 1.0.
    QCOMPARE(shown.cell("A")->opacity()->opacity(), 0.35);
}

// A change to one layer must not redo work for the others, and a change of name must not redraw
// the thumbnail of that same layer.
void tst_LayerList::rowsReconfiguredOnlyWhenChanged()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A", 100, 100), pixels("B", 100, 100)}, std::nullopt));
    // A QIcon's cache key changes when the icon's content is replaced, so an equal key later shows
    // that the thumbnail was not drawn again.
    const qint64 thumbnail = shown.cell("A")->imageButton()->icon().cacheKey();
    const std::optional<LayerCell::Shown> b = shown.cell("B")->shownState();
    // Without this check, two empty states would compare as equal further down and prove nothing.
    QVERIFY(b);

    // Renaming A draws its row again but not its thumbnail, and leaves B alone.
    shown.session.renameLayer(shown.id("A"), "Renamed");
    settle();
    QCOMPARE(shown.cell("Renamed")->name()->text(), QStringLiteral("Renamed"));
    QCOMPARE(shown.cell("Renamed")->imageButton()->icon().cacheKey(), thumbnail);
    QCOMPARE(shown.cell("B")->shownState(), b);

    // Hiding A dims it; B stays.
    shown.session.toggleLayerVisibility(shown.id("Renamed"));
    settle();
    QCOMPARE(shown.cell("Renamed")->opacity()->opacity(), 0.35);
    // The eye is named after what a click would do, so it says "Show" once the layer is hidden.
    QCOMPARE(shown.cell("Renamed")->eye()->accessibleName(), QStringLiteral("Show Renamed"));
    QCOMPARE(shown.cell("B")->opacity()->opacity(), 1.0);
    QCOMPARE(shown.cell("B")->eye()->accessibleName(), QStringLiteral("Hide B"));
}

// A row is dimmed when its own layer or a folder around it is hidden. Outer holds Inner, which
// holds Deep, so the state has to pass down through two levels.
void tst_LayerList::hidingAFolderDimsItsContent()
{
    const ImageLayer outer = folder("Outer");
    const ImageLayer inner = folder("Inner", outer.id);
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Deep", 8, 8, inner.id), inner, outer, pixels("Top")}, std::nullopt));
    EditorSession &session = shown.session;
    session.toggleLayerVisibility(outer.id);
    settle();
    for (const char *name : {"Outer", "Inner", "Deep"})
        QCOMPARE(shown.cell(name)->opacity()->opacity(), 0.35);
    QCOMPARE(shown.cell("Top")->opacity()->opacity(), 1.0);
    // Hides Inner and shows Outer again in the same turn. Outer gets back to full opacity, while
    // Inner and Deep stay dimmed because of Inner's own flag.
    session.toggleLayerVisibility(inner.id);
    session.toggleLayerVisibility(outer.id);
    settle();
    QCOMPARE(shown.cell("Outer")->opacity()->opacity(), 1.0);
    QCOMPARE(shown.cell("Inner")->opacity()->opacity(), 0.35);
    QCOMPARE(shown.cell("Deep")->opacity()->opacity(), 0.35);
    // Takes back the last toggle, so Outer is hidden again and its row must follow.
    session.undo();
    settle();
    QCOMPARE(shown.cell("Outer")->opacity()->opacity(), 0.35);
    QCOMPARE(shown.cell("Deep")->opacity()->opacity(), 0.35);
}

// Plain click, Shift-click and Ctrl-click on rows, in one sequence in which each step starts from
// the selection the step before left. selectedNames lists the names from the bottom layer up,
// whatever the order of the clicks.
void tst_LayerList::clicks()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B"), pixels("C"), pixels("D")}, std::nullopt));
    EditorSession &session = shown.session;

    QTest::mouseClick(shown.cell("C"), Qt::LeftButton, {}, nameSpot(*shown.cell("C")));
    QCOMPARE(selectedNames(session), QStringList{"C"});
    QCOMPARE(session.activeLayerID, shown.id("C"));
    QVERIFY(shown.list->hasFocus());

    // Shift selects the rows from the active one, C, to the clicked one, A, taking in B between
    // them. The clicked row then becomes the active one.
    QTest::mouseClick(shown.cell("A"), Qt::LeftButton, Qt::ShiftModifier, nameSpot(*shown.cell("A")));
    QCOMPARE(selectedNames(session), (QStringList{"A", "B", "C"}));
    QCOMPARE(session.activeLayerID, shown.id("A"));

    // A plain click on a member of the selection keeps it (a drag of all may follow).
    QTest::mouseClick(shown.cell("B"), Qt::LeftButton, {}, nameSpot(*shown.cell("B")));
    QCOMPARE(selectedNames(session), (QStringList{"A", "B", "C"}));
    QCOMPARE(session.activeLayerID, shown.id("A"));

    // Ctrl switches a single row: B is selected and drops out, then D is not and joins.
    QTest::mouseClick(shown.cell("B"), Qt::LeftButton, Qt::ControlModifier, nameSpot(*shown.cell("B")));
    QCOMPARE(selectedNames(session), (QStringList{"A", "C"}));
    QTest::mouseClick(shown.cell("D"), Qt::LeftButton, Qt::ControlModifier, nameSpot(*shown.cell("D")));
    QCOMPARE(selectedNames(session), (QStringList{"A", "C", "D"}));

    // This time B is not part of the selection (A, C and D are), so the plain click selects it
    // alone.
    QTest::mouseClick(shown.cell("B"), Qt::LeftButton, {}, nameSpot(*shown.cell("B")));
    QCOMPARE(selectedNames(session), QStringList{"B"});
    settle();
    QVERIFY(shown.cell("B")->imageButton()->isTargeted());
    QVERIFY(!shown.cell("A")->imageButton()->isTargeted());

    // Shift-click without an active layer selects the clicked row alone.
    session.selectLayers({}, std::nullopt);
    QTest::mouseClick(shown.cell("C"), Qt::LeftButton, Qt::ShiftModifier, nameSpot(*shown.cell("C")));
    QCOMPARE(selectedNames(session), QStringList{"C"});
}

// A press on the empty space under the last row clears the selection and the active layer, unless
// Shift is held, in which case nothing changes.
void tst_LayerList::pressBelowTheRows()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B")}, std::nullopt));
    shown.session.selectLayers({shown.id("A"), shown.id("B")}, shown.id("A"));
    // 40 pixels under the last of the two rows, which is row 1, so the press falls on the viewport
    // and not on a cell.
    const QPoint below(50, shown.list->rowGeometry(1).bottom() + 40);
    QTest::mouseClick(shown.list->viewport(), Qt::LeftButton, Qt::ShiftModifier, below);
    QCOMPARE(selectedNames(shown.session).size(), 2);
    QTest::mouseClick(shown.list->viewport(), Qt::LeftButton, {}, below);
    QVERIFY(shown.session.selectedLayerIDs.isEmpty());
    QVERIFY(!shown.session.activeLayerID);
}

// An Alt-click near the lower edge of a row clips its layer to the one below. The test then checks
// where that does not apply: with Ctrl held as well, and on a folder's row.
void tst_LayerList::altClickTogglesClipping()
{
    const ImageLayer group = folder("Folder");
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Base"), pixels("Above"), group}, std::nullopt));
    EditorSession &session = shown.session;
    LayerCell *above = shown.cell("Above");
    // The zone test needs just the cell and a point in it, so it can be checked before a click
    // depends on it.
    QVERIFY(NativeLayerList::isClippingZone(*above, bottomSpot(*above)));
    QVERIFY(!NativeLayerList::isClippingZone(*above, nameSpot(*above)));

    QTest::mouseClick(above, Qt::LeftButton, Qt::AltModifier, bottomSpot(*above));
    QCOMPARE(named(session, "Above").maskSourceID, std::optional(shown.id("Base")));
    settle();
    QCOMPARE(shown.cell("Above")->name()->text(), QStringLiteral("↳ Above"));
    QCOMPARE(shown.cell("Above")->dimensions()->text(), QStringLiteral("Clipped to Base"));
    // The clipped row is indented by 24, as much as one folder level, although it isn't inside a
    // folder.
    QCOMPARE(shown.cell("Above")->indentPixels(), 24);

    // Ctrl+Alt extends the selection instead.
    session.setActiveLayerID(shown.id("Base"));
    QTest::mouseClick(shown.cell("Above"), Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier,
                      bottomSpot(*shown.cell("Above")));
    QCOMPARE(selectedNames(session), (QStringList{"Base", "Above"}));
    // The clipping must still be there: had the click toggled it as well, it would be gone now.
    QCOMPARE(named(session, "Above").maskSourceID, std::optional(shown.id("Base")));

    // On a folder row an Alt-click is a plain click.
    QTest::mouseClick(shown.cell("Folder"), Qt::LeftButton, Qt::AltModifier, bottomSpot(*shown.cell("Folder")));
    QCOMPARE(selectedNames(session), QStringList{"Folder"});
}

// Shift with an arrow key moves the end of the selection while its start stays put, so going back
// shrinks it. With six layers, "Layer 5" is row 1.
void tst_LayerList::shiftArrowsGrowAndShrink()
{
    ShownPanel shown;
    QVERIFY(shown.show(manyLayers(6), std::nullopt));
    EditorSession &session = shown.session;
    session.selectTool(NavigationTool::brush); // with Move the arrows nudge
    session.setActiveLayerID(shown.id("Layer 5")); // row 1
    shown.list->setFocus();
    // Three steps down from row 1 reach row 4, so rows 1 to 4 are selected, which are Layers 5 to
    // 2, and the last one reached is active.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(shown.list, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(selectedNames(session), (QStringList{"Layer 2", "Layer 3", "Layer 4", "Layer 5"}));
    QCOMPARE(session.activeLayerID, shown.id("Layer 2"));
    // The active end goes back from Layer 2 to Layer 3, and Layer 2 leaves the selection.
    QTest::keyClick(shown.list, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(selectedNames(session), (QStringList{"Layer 3", "Layer 4", "Layer 5"}));
    // A plain arrow starts from the active row, Layer 3, and selects the next one alone.
    QTest::keyClick(shown.list, Qt::Key_Down);
    QCOMPARE(selectedNames(session), QStringList{"Layer 2"});
}

// At the first and last row the arrow keys must stop and not wrap round to the other end.
void tst_LayerList::arrowEdges()
{
    ShownPanel shown;
    QVERIFY(shown.show(manyLayers(3), std::nullopt));
    EditorSession &session = shown.session;
    session.selectTool(NavigationTool::brush);
    session.setActiveLayerID(shown.id("Layer 3")); // the top row
    QTest::keyClick(shown.list, Qt::Key_Up);
    QCOMPARE(selectedNames(session), QStringList{"Layer 3"});
    session.setActiveLayerID(shown.id("Layer 1"));
    QTest::keyClick(shown.list, Qt::Key_Down);
    QCOMPARE(selectedNames(session), QStringList{"Layer 1"});
    // With the brush, Shift+Right is not a nudge.
    const double x = named(session, "Layer 1").transform.x;
    // In toolKeys the same key moves the layer by 10 with the Move tool; with the brush, x has to
    // stay exactly as it was.
    QTest::keyClick(shown.list, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(named(session, "Layer 1").transform.x, x);
}

// While the list has the focus it must still handle the editor's own keys: tool letters, nudging,
// Tab and Delete.
void tst_LayerList::toolKeys()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A")}, std::nullopt));
    EditorSession &session = shown.session;
    session.setActiveLayerID(shown.id("A"));
    shown.list->setFocus();

    QTest::keyClick(shown.list, Qt::Key_A);
    QCOMPARE(int(session.tool), 15);
    QTest::keyClick(shown.list, Qt::Key_V);
    QCOMPARE(session.tool, NavigationTool::move);

    const double x = named(session, "A").transform.x;
    // With the Move tool selected by the V above, Shift+Right nudges the active layer by 10.
    QTest::keyClick(shown.list, Qt::Key_Right, Qt::ShiftModifier);
    // The nudge is committed before x is read back from the document.
    session.commitTransform();
    QCOMPARE(named(session, "A").transform.x, x + 10);

    QTest::keyClick(shown.list, Qt::Key_H);
    QCOMPARE(session.tool, NavigationTool::hand);
    // Tab and Backtab would normally pass the focus on to another widget; in this list it has to
    // stay.
    QTest::keyClick(shown.list, Qt::Key_Tab);
    QVERIFY(shown.list->hasFocus());
    QTest::keyClick(shown.list, Qt::Key_Backtab);
    QVERIFY(shown.list->hasFocus());

    // Deletes the active layer, the one layer in the document, so the list has to cope with having
    // no rows at all.
    QTest::keyClick(shown.list, Qt::Key_Delete);
    settle();
    QVERIFY(session.document->layers.empty());
}

// The list must look keys up in the user's settings and not in a fixed table. The Hand tool is
// moved from H to K, so H has to stop working and K has to take over.
void tst_LayerList::keysFollowTheUsersShortcuts()
{
    ShortcutSettings &settings = ShortcutSettings::shared();
    QVERIFY(settings.save({{"Canvas & Layers:Hand tool", ShortcutChord(QStringLiteral("k"), 0)}}));
    // The settings are shared with the other tests. The guard saves an empty set of changes when
    // the function ends, also when a check fails and returns early.
    const auto restore = qScopeGuard([&] { settings.save({}); });
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A")}, std::nullopt));
    EditorSession &session = shown.session;
    // Starts from a known tool, so that H doing nothing can be told apart from H choosing the
    // Hand.
    session.selectTool(NavigationTool::move);
    QTest::keyClick(shown.list, Qt::Key_H); // given away: nothing
    QCOMPARE(session.tool, NavigationTool::move);
    QTest::keyClick(shown.list, Qt::Key_K, Qt::NoModifier);
    QCOMPARE(session.tool, NavigationTool::hand);
}

// Pressing an eye and dragging across others gives them the same state as the first, and it all
// counts as one entry in the history.
void tst_LayerList::eyeSwipeIsOneEdit()
{
    ShownPanel shown;
    QVERIFY(shown.show(manyLayers(5), std::nullopt));
    EditorSession &session = shown.session;
    EyeSwipeButton *eye = shown.cell("Layer 5")->eye();
    // The press alone already hides the layer, without waiting for the release.
    QTest::mousePress(eye, Qt::LeftButton, {}, QPoint(10, 16));
    QVERIFY(!named(session, "Layer 5").isVisible); // at once
    QVERIFY(eye->isSwiping());
    // Rows repeat every 54 pixels, so the moves to y = 70, 124 and 178 meet the next three rows at
    // the same height as the press: Layers 4, 3 and 2. The events go to the pressed eye, which has
    // to work out the rows beneath.
    for (int step = 1; step <= 3; ++step)
        QTest::mouseMove(eye, QPoint(10, 16 + 54 * step));
    QTest::mouseRelease(eye, Qt::LeftButton, {}, QPoint(10, 16 + 54 * 3));
    QVERIFY(!eye->isSwiping());
    QCOMPARE(titles(session), QStringList{"Hide Layer"});
    for (const char *name : {"Layer 5", "Layer 4", "Layer 3", "Layer 2"})
        QVERIFY2(!named(session, name).isVisible, name);
    // The swipe stopped one row short of Layer 1, which must be left alone.
    QVERIFY(named(session, "Layer 1").isVisible);
    // One undo brings back the four layers together, as they were hidden by a single edit.
    session.undo();
    for (const char *name : {"Layer 5", "Layer 4", "Layer 3", "Layer 2"})
        QVERIFY2(named(session, name).isVisible, name);
}

// The swipe holds an edit open from press to release. If the release arrives at another window and
// goes unnoticed, that edit stays open, so the eye has to end it there too.
void tst_LayerList::eyeSwipeEndsOutsideThePanel()
{
    ShownPanel shown;
    QVERIFY(shown.show(manyLayers(2), std::nullopt));
    // A second window of the same application, so the release below is delivered to a widget
    // outside the panel.
    QWidget elsewhere;
    elsewhere.resize(100, 100);
    elsewhere.show();
    QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
    EyeSwipeButton *eye = shown.cell("Layer 2")->eye();
    QTest::mousePress(eye, Qt::LeftButton, {}, QPoint(10, 16));
    // One open edit while the button is held; the depth has to be back at 0 after the release.
    QCOMPARE(shown.session.history.depth(), 1);
    QTest::mouseRelease(&elsewhere, Qt::LeftButton, {}, QPoint(50, 50));
    QVERIFY(!eye->isSwiping());
    QCOMPARE(shown.session.history.depth(), 0);
    QCOMPARE(titles(shown.session), QStringList{"Hide Layer"});
}

// The columns are the text typed, the key that ends the editing, the name expected and the history
// expected. Rows that keep the old name also expect an empty history, so cancelling must not leave
// an entry behind.
void tst_LayerList::renaming_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("history");
    QTest::newRow("return stores trimmed") << "  Sky  " << int(Qt::Key_Return) << "Sky" << QStringList{"Rename Layer"};
    QTest::newRow("enter stores") << "Sky" << int(Qt::Key_Enter) << "Sky" << QStringList{"Rename Layer"};
    QTest::newRow("escape cancels") << "Sky" << int(Qt::Key_Escape) << "Old" << QStringList{};
    QTest::newRow("blank keeps the name") << "   " << int(Qt::Key_Return) << "Old" << QStringList{};
}

// Opens the editor with a double click on the name, types, and ends with the key from the table.
// In each case the editor closes, the session forgets the renaming and the list gets the focus
// back.
void tst_LayerList::renaming()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, name);
    QFETCH(QStringList, history);
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Below"), pixels("Old")}, std::nullopt));
    EditorSession &session = shown.session;
    LayerCell *cell = shown.cell("Old");
    QTest::mouseDClick(cell, Qt::LeftButton, {}, nameSpot(*cell));
    settle();
    QVERIFY(cell->isRenaming());
    QVERIFY(cell->editor()->isVisible());
    QCOMPARE(cell->editor()->text(), QStringLiteral("Old"));
    QCOMPARE(session.renamingLayerID, std::optional(shown.id("Old")));
    QVERIFY(!session.canEditLayers()); // the list is locked while the name is edited

    // The editor opens with the old name in it, so it is emptied first and the typed text stands
    // alone.
    cell->editor()->clear();
    QTest::keyClicks(cell->editor(), typed);
    // The key travels through the table as an int and is turned back into a Qt::Key here.
    QTest::keyClick(cell->editor(), Qt::Key(key));
    settle();
    QVERIFY(!cell->isRenaming());
    QVERIFY(!cell->editor()->isVisible());
    QVERIFY(!session.renamingLayerID);
    // The last layer of the document is the top one, which is row 0 in the list.
    QCOMPARE(session.document->layers.back().name, name);
    QCOMPARE(titles(session), history);
    QCOMPARE(shown.list->cellAt(0)->name()->text(), name);
    QVERIFY(shown.list->hasFocus());
}

// A request to rename must not open the editor during an import or while the project is busy. The
// two flags are tried one at a time, so each has to be enough by itself.
void tst_LayerList::renamingRefusedWhileBusy()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Old")}, std::nullopt));
    EditorSession &session = shown.session;
    session.isImporting = true;
    session.setRenamingLayerID(shown.id("Old"));
    settle();
    QVERIFY(!shown.cell("Old")->isRenaming());
    session.isImporting = false;
    session.isProjectBusy = true;
    session.setRenamingLayerID(shown.id("Old"));
    settle();
    QVERIFY(!shown.cell("Old")->isRenaming());
    session.isProjectBusy = false;
    // Clears the pending request, so that an id found at the end could have come from nothing but
    // the double click.
    session.setRenamingLayerID(std::nullopt);

    // A double-click does not ask for renaming while layers cannot be edited.
    session.isProjectBusy = true;
    QTest::mouseDClick(shown.cell("Old"), Qt::LeftButton, {}, nameSpot(*shown.cell("Old")));
    settle();
    // Here the session must not even be asked; in the cases above the request was made and no
    // editor opened.
    QVERIFY(!session.renamingLayerID);
}

void tst_LayerList::rowDeletedInItsOwnHandler()
{
    // A folder's disclosure click whose change removes the folder's own row, with the list
    // brought up to date at once from inside the click: the cell must survive its handler.
    const ImageLayer group = folder("Folder");
    ShownPanel shown;
    QVERIFY(shown.show({blank("Inside", group.id), group, pixels("Top")}, std::nullopt));
    EditorSession &session = shown.session;
    // The QPointer tells whether the cell still exists without touching memory that may have been
    // freed.
    QPointer<LayerCell> cell = shown.cell("Folder");
    QToolButton *disclosure = cell->disclosure();
    QObject::connect(disclosure, &QToolButton::clicked, shown.list, [&] {
        session.deleteLayer(group.id);
        shown.list->update();
        // A failing QVERIFY in a lambda returns from the lambda and not from the test, so the
        // failure is recorded but the code after the click still runs.
        QVERIFY(cell);            // still alive inside its own handler
        QVERIFY(cell->isHidden()); // but out of the list
    });
    QTest::mouseClick(disclosure, Qt::LeftButton);
    // The cell has to outlast the click, since the button that is still handling it belongs to the
    // cell.
    QVERIFY(cell);
    QCOMPARE(shown.rowNames(), QStringList{"Top"});
    // Deferred deletions are normally carried out by the event loop. Sending them by hand makes
    // the cell go at this exact point, so the next line can check it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!cell);
    QCOMPARE(shown.list->cellCount(), 1);
}

// The row icons are drawn in palette colours, so a new palette has to redraw them even though no
// layer changed.
void tst_LayerList::paletteChangeRedrawsRows()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A")}, std::nullopt));
    const int before = shown.list->updateCount();
    const qint64 eye = shown.cell("A")->eye()->icon().cacheKey();
    QPalette palette = shown.list->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    shown.list->setPalette(palette);
    // The change of palette asks for an update but doesn't run it inside setPalette, as with
    // changes to the document.
    QCOMPARE(shown.list->updateCount(), before); // after the event has been handled
    settle();
    QCOMPARE(shown.list->updateCount(), before + 1);
    QVERIFY(shown.cell("A")->eye()->icon().cacheKey() != eye);
}

namespace {

// Bottom to top: a layer with an effect row, an open folder holding a layer and a folder, a
// collapsed folder, a hidden folder, then "L1" to "L12".
std::vector<ImageLayer> editedStack()
{
    // The bottom layer has an effect row, so its row is 76 high and not 52. That way a wrong
    // height shows up in the geometry checks.
    ImageLayer bottom = pixels("Bottom");
    LayerEffects effects;
    effects.shadow = ShadowEffect{std::nullopt, 90, 20, 20, PaletteColor{0, 0, 0}, 0.5};
    bottom.effects = effects;
    // The folders are made before the layers inside them, because a layer is given the id of its
    // folder as its parent.
    const ImageLayer f = folder("F");
    const ImageLayer ff = folder("FF", f.id);
    const ImageLayer g = folder("G");
    ImageLayer h = folder("H");
    // H1 inside H is not hidden itself, so its row can look hidden only through its folder.
    h.isVisible = false;
    // Content stands before its folder, as the order runs from the bottom up: F1, then FF1 and FF,
    // then F2, and after them F, which holds them.
    std::vector<ImageLayer> layers{bottom, pixels("F1", 8, 8, f.id), pixels("FF1", 8, 8, ff.id), ff,
                                   pixels("F2", 8, 8, f.id), f, pixels("G1", 8, 8, g.id), g,
                                   pixels("H1", 8, 8, h.id), h};
    for (int i = 1; i <= 12; ++i)
        layers.push_back(pixels(QStringLiteral("L%1").arg(i)));
    return layers;
}

// Selects the named layers and deletes them in one step. The list of names must not be empty,
// since the first becomes the active layer.
void deleteNamed(ShownPanel &shown, const QStringList &names)
{
    QSet<QUuid> ids;
    for (const QString &name : names)
        ids.insert(shown.id(name));
    shown.session.selectLayers(ids, shown.id(names.front()));
    // Settling here lets the list take in the new selection first, so the deletion reaches it as
    // an update of its own.
    settle();
    shown.session.deleteSelectedLayers();
    settle();
}

} // namespace

// The number picks a case in the switch of rowsAfterEditsMatchAFreshList; a new row here needs a
// case there, as an unknown number would test the unedited stack.
void tst_LayerList::rowsAfterEditsMatchAFreshList_data()
{
    QTest::addColumn<int>("edit");
    QTest::newRow("a block deleted") << 0;
    QTest::newRow("scattered rows deleted, inside folders and with effects") << 1;
    QTest::newRow("a layer of a collapsed folder deleted") << 2;
    QTest::newRow("a folder deleted") << 3;
    QTest::newRow("two deletions in a row") << 4;
    QTest::newRow("deletion undone") << 5;
    QTest::newRow("deletion undone and redone") << 6;
    QTest::newRow("deletion, then a move") << 7;
    QTest::newRow("a folder hidden, then a deletion") << 8;
    QTest::newRow("an effect added, then a deletion") << 9;
    QTest::newRow("a folder collapsed, then a deletion") << 10;
    QTest::newRow("a blank layer added") << 11;
    QTest::newRow("layers of a folder and of a collapsed folder deleted and undone") << 12;
    QTest::newRow("a folder deleted and undone") << 13;
    QTest::newRow("the bottom and top layers deleted and undone") << 14;
}

// However the list got to its rows (read again, rows dropped, records replaced), they are the
// rows, heights and lookups of a list built afresh on the same document.
void tst_LayerList::rowsAfterEditsMatchAFreshList()
{
    QFETCH(int, edit);
    ShownPanel shown;
    QVERIFY(shown.show(editedStack(), std::nullopt));
    EditorSession &session = shown.session;
    switch (edit) {
    case 0:
        // Six neighbouring rows go at once, and those above and below the hole have to close up.
        deleteNamed(shown, {"L3", "L4", "L5", "L6", "L7", "L8"});
        break;
    case 1:
        // Rows from the top level, from F, from the hidden H, and the bottom one with its effect
        // row, so the removed rows are neither adjacent nor of equal height.
        deleteNamed(shown, {"L2", "L9", "F1", "H1", "Bottom"});
        break;
    case 2:
        deleteNamed(shown, {"G1", "L1"});
        break;
    case 3:
        // FF is a folder within F and has FF1 inside it.
        deleteNamed(shown, {"FF", "L5"});
        break;
    case 4:
        // The second round starts from rows that already went through a deletion, so a mistake
        // left by the first would add up.
        deleteNamed(shown, {"L2", "L4"});
        deleteNamed(shown, {"L6", "FF1"});
        break;
    case 5:
        deleteNamed(shown, {"L3", "L4", "L5", "F2"});
        session.undo();
        settle();
        break;
    case 6:
        deleteNamed(shown, {"L3", "L4", "L5", "F2"});
        session.undo();
        settle();
        // The redo takes the same rows away once more, this time from a list that had just put
        // them back.
        session.redo();
        settle();
        break;
    case 7:
        deleteNamed(shown, {"L1", "L2"});
        // Needs L3 and L12 to be still there, which is why the deletion before it takes just L1
        // and L2.
        QVERIFY(session.placeLayer(shown.id("L3"), std::nullopt, shown.id("L12"), false));
        settle();
        break;
    case 8:
        // Hiding F changes the visibility of the rows inside it, and the deletion that follows
        // must not lose that for the rows that remain.
        session.toggleLayerVisibility(shown.id("F"));
        settle();
        deleteNamed(shown, {"F1", "L7"});
        break;
    case 9:
        session.selectLayers({shown.id("L10")}, shown.id("L10"));
        session.addEffect(LayerEffectKind::dropShadow);
        session.finishEffectsEditing(true);
        settle();
        // L10 has just grown by an effect row, and its neighbours on both sides are removed, so
        // its new height has to move along with it.
        deleteNamed(shown, {"L9", "L11"});
        break;
    case 10:
        session.toggleGroupExpansion(shown.id("F"));
        settle();
        // F is closed, so F2 has no row to drop, yet the document index of the layers above it
        // still changes.
        deleteNamed(shown, {"F2", "L12"});
        break;
    case 11:
        // Adds a blank layer once with a layer inside a folder selected and once with one at the
        // top level.
        session.selectLayers({shown.id("F1")}, shown.id("F1"));
        session.addBlankLayer();
        settle();
        session.selectLayers({shown.id("L6")}, shown.id("L6"));
        session.addBlankLayer();
        settle();
        break;
    case 12:
        deleteNamed(shown, {"FF1", "F2", "G1", "H1", "L4"});
        session.undo();
        settle();
        break;
    case 13:
        deleteNamed(shown, {"FF", "L2"});
        session.undo();
        settle();
        break;
    case 14:
        deleteNamed(shown, {"Bottom", "L12", "L11"});
        session.undo();
        settle();
        break;
    }

    // Built on the edited document, this list has read its rows once and has not been through the
    // edits, which makes it the measure for the other one.
    NativeLayerList fresh(session);
    const NativeLayerList &list = *shown.list;
    QVERIFY(list.rowCount() > 0);
    // A different count ends the test here, so the loop below can use the same index for both
    // lists.
    QCOMPARE(list.rowCount(), fresh.rowCount());
    for (int r = 0; r < list.rowCount(); ++r) {
        const NativeLayerList::Row &row = list.row(r);
        const NativeLayerList::Row &expected = fresh.row(r);
        QCOMPARE(row.id, expected.id);
        QCOMPARE(row.parentID, expected.parentID);
        QCOMPARE(row.isGroup, expected.isGroup);
        QCOMPARE(row.depth, expected.depth);
        QCOMPARE(row.isEffectivelyVisible, expected.isEffectivelyVisible);
        // The index shifts for layers above a deleted one, so a row that was kept but not updated
        // is caught here even if it looks right.
        QCOMPARE(row.documentIndex, expected.documentIndex);
        QCOMPARE(list.rowGeometry(r).top(), fresh.rowGeometry(r).top());
        QCOMPARE(list.rowGeometry(r).height(), fresh.rowGeometry(r).height());
    }
    // Goes through the layers of the document and not the rows, so layers without a row, such as
    // those in a closed folder, are looked up as well and must give the same answer.
    for (const ImageLayer &layer : session.document->layers)
        QCOMPARE(list.rowOf(layer.id), fresh.rowOf(layer.id));
    // Both are the session's rows.
    const std::vector<LayerHierarchy::Entry> entries = session.layerRows();
    // Comparing with the session as well catches a mistake that both lists would make in the same
    // way.
    QCOMPARE(size_t(list.rowCount()), entries.size());
    for (int r = 0; r < list.rowCount(); ++r) {
        QCOMPARE(list.row(r).id, entries[size_t(r)].record.id);
        QCOMPARE(list.row(r).depth, entries[size_t(r)].depth);
        QCOMPARE(list.row(r).isEffectivelyVisible, entries[size_t(r)].isEffectivelyVisible);
    }
    QCOMPARE(list.columnWidget()->minimumHeight(), fresh.columnWidget()->minimumHeight());
    // The cells on screen show their rows' layers.
    for (int r = 0; r < list.rowCount(); ++r) {
        // Rows far from the viewport have no cell and give null, so they are skipped.
        if (const LayerCell *cell = list.cellAt(r))
            QCOMPARE(cell->geometry().top(), list.rowGeometry(r).top());
    }
}

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    // Returning false passes the event on, so the widget still paints and the counter merely
    // watches.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

// The bar should repaint when its handle would look different and not otherwise, because the range
// changes with every row added to the list.
void tst_LayerList::scrollBarRepaintsWhenItLooksDifferent()
{
    ShownPanel shown;
    QVERIFY(shown.show(manyLayers(3)));
    auto *bar = qobject_cast<LayerListScrollBar *>(shown.list->verticalScrollBar());
    // The cast gives null if the list uses some other scroll bar, and the checks below would then
    // say nothing about the list.
    QVERIFY(bar);

    // A bar without a list, so that nothing but the test changes its size, range and value.
    LayerListScrollBar alone;
    alone.resize(12, 600);
    alone.setPageStep(600);
    alone.setRange(0, 100000);
    alone.show();
    QVERIFY(QTest::qWaitForWindowExposed(&alone));
    PaintCounter counter;
    alone.installEventFilter(&counter);
    alone.repaint();
    // Settling lets the paints from showing the bar arrive before the count is taken, or they
    // would be mistaken for later ones.
    settle();
    int painted = counter.paints;
    QVERIFY(painted > 0);
    // A long range grown by a row: the handle stays as drawn.
    alone.setRange(0, 100054);
    settle();
    QCOMPARE(counter.paints, painted);
    // A short range: the handle grows.
    alone.setRange(0, 500);
    QTRY_VERIFY(counter.paints > painted);
    painted = counter.paints;
    // The value moves the handle; reaching the end of the range changes the look as well.
    alone.setValue(250);
    QTRY_VERIFY(counter.paints > painted);
    painted = counter.paints;
    // The value stays at 250 and so doesn't change, but it was the middle of the range and is now
    // its end. The repaint has to come from the change of range.
    alone.setRange(0, 250);
    QTRY_VERIFY(counter.paints > painted);
}

QTEST_MAIN(tst_LayerList)
#include "tst_LayerList.moc"
