/*
 * Checks the tab strip against a real ProjectWorkspace: title widths, close controls, the modified
 * marker, reordering by drag, the pill for tabs that do not fit, and drops on the new canvas
 * button. Each strip is built on a workspace declared before it in the same test, so the workspace
 * outlives the widgets that read it. Some changes go in through the workspace or a tab's session,
 * others through the strip's drag and menu entry points, and the results are read back from the
 * buttons and the workspace. Work that ends in the event loop, such as deleting a button or
 * opening a dropped picture, is awaited with the QTRY macros.
 */
#include "project/widgets/ProjectTab.h"
#include "app/widgets/ProjectWorkspace.h"
#include "app/widgets/ProjectTabButton.h"
#include "app/widgets/ProjectTabStrip.h"
#include "session/EditorSession.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>

class tst_ProjectTabs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs these slots in the order of declaration. A slot ending in _data is no test of its
    // own: it supplies the rows for the slot named without that ending, which then runs once for
    // each row.
    void titleBudgets_data();
    void titleBudgets();
    void titleWidths();
    void loneBlankTabHasNoCloseButton();
    void modifiedTabsShowTheMarker();
    void reorderByDragDistance_data();
    void reorderByDragDistance();
    void smallTitleMovesStartNoReorder();
    void overflowPillListsHiddenTabs();
    void removedTabsLoseTheirButtonsLater();
    void newCanvasButtonOpensDropsInNewTabs();
};

namespace {

ProjectTabButton *buttonOf(ProjectTabStrip &strip, const QUuid &id)
{
    // Matches by id, since the position of a tab can change. An id without a button gives nullptr,
    // and the callers here use the result unchecked, so they must pass the id of a tab in the
    // strip.
    for (ProjectTabButton *button : strip.buttons()) {
        if (button->projectTab()->id == id)
            return button;
    }
    return nullptr;
}

} // namespace

void tst_ProjectTabs::titleBudgets_data()
{
    // The rows pin a budget held between 35 and 155 with the fraction cut off, not rounded: 80.6
    // gives 80 and 154.9 gives 154, while 7 is raised to 35 and 900 lowered to 155.
    QTest::addColumn<double>("measured");
    QTest::addColumn<int>("budget");
    QTest::newRow("tiny") << 7.0 << 35;
    QTest::newRow("35") << 35.0 << 35;
    QTest::newRow("middle") << 80.6 << 80;
    QTest::newRow("just below") << 154.9 << 154;
    QTest::newRow("155") << 155.0 << 155;
    QTest::newRow("long") << 900.0 << 155;
}

void tst_ProjectTabs::titleBudgets()
{
    QFETCH(double, measured);
    QFETCH(int, budget);
    QCOMPARE(ProjectTabButton::titleBudget(measured), budget);
}

void tst_ProjectTabs::titleWidths()
{
    ProjectWorkspace workspace;
    workspace.addTab(false);
    ProjectTabStrip strip(workspace, nullptr);
    ProjectTab &shortTab = *workspace.tabs[0];
    ProjectTab &longTab = *workspace.tabs[1];
    shortTab.session.projectPath = QStringLiteral("/x/A.tavr");
    // Sixty wide letters are meant to measure far beyond 155 pixels, so this title has to be
    // elided, while the single letter of the other tab falls under the lower limit of 35.
    longTab.session.projectPath = QStringLiteral("/x/") + QString(60, QLatin1Char('W')) + QStringLiteral(".tavr");
    // The paths were assigned as plain fields, which tells nobody, so the signal is emitted by
    // hand to make the existing buttons take up the new titles.
    Q_EMIT shortTab.session.changed();
    Q_EMIT longTab.session.changed();

    // Both tabs can close: the title is its budget + 8 wide.
    QToolButton *shortTitle = buttonOf(strip, shortTab.id)->titleButton();
    QCOMPARE(shortTitle->text(), QStringLiteral("A"));
    QCOMPARE(shortTitle->minimumWidth(), 35 + 8);
    QToolButton *longTitle = buttonOf(strip, longTab.id)->titleButton();
    QCOMPARE(longTitle->minimumWidth(), 155 + 8);
    // U+2026 is the ellipsis that marks an elided title. It counts towards the 155 pixels checked
    // on the next line.
    QVERIFY(longTitle->text().endsWith(QChar(0x2026)));
    QVERIFY(QFontMetrics(longTitle->font()).horizontalAdvance(longTitle->text()) <= 155);

    // Modified: "● " before a title elided to 145.
    longTab.session.createDocument(8, 8, true, 72, QColor(Qt::white));
    const QString prefix = QStringLiteral("● ");
    QVERIFY(longTitle->text().startsWith(prefix));
    const QFontMetrics metrics(longTitle->font());
    QVERIFY(metrics.horizontalAdvance(longTitle->text().mid(prefix.size())) <= 145);
    // With the marker the title's share drops from 155 to 145, hence the 10 taken off, and the
    // marker's own width is added. A marker 14 pixels wide would give 155 + 8 + 14 - 10 = 167.
    QCOMPARE(longTitle->minimumWidth(), 155 + 8 + metrics.horizontalAdvance(prefix) - 10);
    // The tooltip carries the whole title, without marker or ellipsis, so a shortened name can
    // still be read.
    QCOMPARE(longTitle->toolTip(), longTab.title());
}

void tst_ProjectTabs::loneBlankTabHasNoCloseButton()
{
    ProjectWorkspace workspace;
    ProjectTabStrip strip(workspace, nullptr);
    strip.resize(800, 34);
    strip.show();
    QCOMPARE(strip.buttons().size(), 1);
    ProjectTabButton *lone = strip.buttons().first();
    QVERIFY(lone->closeControl()->isHidden());
    QCOMPARE(lone->titleButton()->text(), QStringLiteral("Untitled"));
    QVERIFY(lone->isActive());
    workspace.addTab(false);
    QCOMPARE(strip.buttons().size(), 2);
    for (ProjectTabButton *button : strip.buttons())
        QVERIFY(!button->closeControl()->isHidden());
    // addTab selects the tab it adds, so the first button loses its active state and its bold
    // weight to the last one.
    QVERIFY(!lone->isActive());
    QCOMPARE(lone->titleButton()->font().weight(), QFont::Medium);
    QCOMPARE(strip.buttons().last()->titleButton()->font().weight(), QFont::DemiBold);
    // A one-character title still gets the smallest budget; the title is budget + 8 wide.
    QCOMPARE(lone->titleButton()->width(), lone->titleButton()->minimumWidth());
    QVERIFY(lone->titleButton()->minimumWidth() >= 35 + 8);
}

void tst_ProjectTabs::modifiedTabsShowTheMarker()
{
    ProjectWorkspace workspace;
    ProjectTabStrip strip(workspace, nullptr);
    ProjectTab &tab = workspace.current();
    tab.session.createDocument(40, 30, true, 72, QColor(Qt::white));
    ProjectTabButton *button = strip.buttons().first();
    QVERIFY(button->titleButton()->text().startsWith(QStringLiteral("● ")));
    // isHidden reads the control's own hidden flag. The strip is not shown in this test, so
    // isVisible would be false for the control whatever its state.
    QVERIFY(!button->closeControl()->isHidden()); // a tab with a document can close
    QCOMPARE(button->closeControl()->toolTip(), QStringLiteral("Close Untitled"));
}

void tst_ProjectTabs::reorderByDragDistance_data()
{
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("index");
    // The dragged tab starts at 106, and with gaps of 6 the three slots lie at 0, 106 and 212.
    // Moved by 54 it is at 160, 54 from the middle slot but 52 from the last. Moved by 53 it is at
    // 159, 53 from both, and the tie goes left.
    QTest::newRow("54 px moves it last") << 54.0 << 2;
    QTest::newRow("53 px is a tie, the left gap wins") << 53.0 << 1;
    QTest::newRow("far left moves it first") << -200.0 << 0;
}

void tst_ProjectTabs::reorderByDragDistance()
{
    QFETCH(double, offset);
    QFETCH(int, index);
    ProjectWorkspace workspace;
    workspace.addTab(false);
    workspace.addTab(false);
    ProjectTabStrip strip(workspace, nullptr);
    const QUuid first = workspace.tabs[0]->id, second = workspace.tabs[1]->id, third = workspace.tabs[2]->id;
    // Three 100-pixel tabs in a row, the second dragged.
    ProjectTabStrip::Reorder reorder;
    reorder.id = second;
    reorder.others = {first, third};
    reorder.widths = {{first, 100}, {second, 100}, {third, 100}};
    // Places of the two other tabs once the dragged one is taken out and the row is closed up: the
    // third moves to 100 + 6 = 106, which is also where the dragged tab began.
    reorder.packedX = {{first, 0}, {third, 106}};
    reorder.startX = 0;
    reorder.originX = 106;
    reorder.offset = offset;
    // commitReorder gets the slot through target, so it has to be worked out from the filled-in
    // geometry before the call.
    reorder.target = reorder.nearestSlot();
    strip.commitReorder(reorder);
    QCOMPARE(workspace.tabs[index]->id, second);
}

void tst_ProjectTabs::smallTitleMovesStartNoReorder()
{
    ProjectWorkspace workspace;
    workspace.addTab(false);
    ProjectTabStrip strip(workspace, nullptr);
    strip.resize(800, 34);
    strip.show();
    const QUuid first = workspace.tabs[0]->id;
    // A drag begins at 3 pixels; 2 still count as an unsteady click. Beginning it also selects the
    // dragged tab, which shows here because addTab had left the second one selected.
    strip.handleReorder(first, TabDragPhase::moved, 2);
    QVERIFY(!strip.reorderUnderWay());
    strip.handleReorder(first, TabDragPhase::moved, 3);
    QVERIFY(strip.reorderUnderWay());
    QCOMPARE(workspace.selectedID, first);
    // Released after 3 pixels the tab is still nearest to its own slot, so the drag ends without
    // changing the order.
    strip.handleReorder(first, TabDragPhase::released, 3);
    QVERIFY(!strip.reorderUnderWay());
    QCOMPARE(workspace.tabs[0]->id, first);
}

void tst_ProjectTabs::overflowPillListsHiddenTabs()
{
    ProjectWorkspace workspace;
    // Together with the tab a workspace starts with this makes five: two are to fit and three go
    // into the pill.
    for (int i = 0; i < 4; ++i)
        workspace.addTab(false);
    ProjectTabStrip strip(workspace, nullptr);
    // The widest tab (the active one is bold) sets the room for two tabs beside the pill.
    double oneTab = 0;
    for (const auto &[id, width] : strip.widths())
        oneTab = std::max(oneTab, width);
    // Two tabs, the gap between them, the pill and the gap before it. With tabs of 100 and a pill
    // of 90 that is 200 + 6 + 90 + 6 = 302.
    strip.resize(int(2 * oneTab + 6 + OverflowTabsPill::pillWidth(3) + 6), 34);
    strip.show();
    OverflowTabsPill *pill = strip.overflowPill();
    QVERIFY(pill->isVisible());
    QCOMPARE(pill->text(), QStringLiteral("3 more tabs"));
    QCOMPARE(pill->hidden().size(), size_t(3));
    // Copied before the menu is used, because selecting a hidden tab can change which tabs the
    // pill holds. The menu lists them in the pill's order, so its first action belongs to this id.
    const QUuid wanted = pill->hidden().front();
    pill->showMenu();
    auto *menu = pill->findChild<QMenu *>(QStringLiteral("projectTabsOverflowMenu"));
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 3);
    menu->actions().first()->trigger();
    QCOMPARE(workspace.selectedID, wanted);
}

void tst_ProjectTabs::removedTabsLoseTheirButtonsLater()
{
    ProjectWorkspace workspace;
    workspace.addTab(false);
    ProjectTabStrip strip(workspace, nullptr);
    // QPointer turns null when the button is deleted, and the weak_ptr watches the tab without
    // keeping it alive. A shared_ptr here would make the last check fail.
    QPointer<ProjectTabButton> gone = strip.buttons().last();
    std::weak_ptr<ProjectTab> tab = gone->projectTab();
    workspace.removeTab(gone->projectTab()->id);
    QCOMPARE(strip.buttons().size(), 1);
    QVERIFY(gone); // still alive until the event loop turns
    // The removed button still shares ownership of its tab, so code running inside the button
    // during the removal keeps valid objects. The tab goes with the button once the event loop
    // deletes it.
    QVERIFY(!tab.expired());
    QTRY_VERIFY(!gone);
    QVERIFY(tab.expired());
}

void tst_ProjectTabs::newCanvasButtonOpensDropsInNewTabs()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("dropped.png"));
    QImage picture(6, 4, QImage::Format_RGBA8888);
    picture.fill(Qt::green);
    QVERIFY(picture.save(path));

    ProjectWorkspace workspace;
    // Gives the current tab a document, so it is no longer a blank tab that the dropped picture
    // could fill and the drop has to add a second one.
    workspace.current().session.createDocument(8, 8, true, 72, QColor(Qt::white));
    QAction action(QStringLiteral("+"));
    action.setToolTip(QStringLiteral("New canvas (Ctrl+N) · Drop images here for new tabs"));
    NewCanvasButton button(workspace, nullptr);
    button.setDefaultAction(&action);
    button.show();

    QMimeData text;
    text.setText(QStringLiteral("not a picture"));
    QVERIFY(!button.acceptsDrop(text));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // The events are built by hand and sent straight to the button, so no real drag is needed. The
    // button's own tooltip replaces the action's while the drag is over it and gives way again
    // after the drop.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(button.toolTip(), QStringLiteral("Open in a new project tab"));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(button.toolTip(), action.toolTip());
    // The picture is opened through the event loop: first the tab appears, then its document. The
    // two are awaited in that order because tabs[1] does not exist before the first wait has
    // succeeded.
    QTRY_COMPARE_WITH_TIMEOUT(workspace.tabs.size(), size_t(2), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(workspace.tabs[1]->session.document.has_value(), 10000);
    QCOMPARE(workspace.selectedID, workspace.tabs[1]->id);

    // Refused while the workspace runs a flow.
    workspace.setManaging(true);
    QVERIFY(!button.acceptsDrop(data));
    workspace.setManaging(false);
}

// The class has Q_OBJECT inside a .cpp file, so its moc file must be included after it; without
// that the program does not link.
QTEST_MAIN(tst_ProjectTabs)
#include "tst_ProjectTabs.moc"
