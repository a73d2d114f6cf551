// The layer context menu: its entries, their texts and enabled states, and how the clicked spot
// sets the selection and the edit target first.
#include "panels/widgets/LayerEffectRow.h"
#include "panels/widgets/LayerThumbnailButton.h"
#include "panels/widgets/PanelWidgets.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QtTest>

using namespace PanelFixtures;

namespace {

// The search also goes down into child objects, so the entries of the mask submenu are found by
// name as well. The result is null when no action has that name, and ungroupOnlyOnGroups uses this
// to show that an entry is absent. The other callers dereference the result directly, so renaming
// an entry crashes those tests rather than failing a comparison.
QAction *entry(const QMenu &menu, const char *name)
{
    return menu.findChild<QAction *>(QLatin1String(name)) ? menu.findChild<QAction *>(QLatin1String(name)) : nullptr;
}

// The object names of the menu's entries, separators as "-", the submenu's entries after it.
QStringList names(const QMenu &menu)
{
    QStringList result;
    for (const QAction *action : menu.actions()) {
        result << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
        // One level of submenu is unfolded, its names indented by two spaces, so the expected
        // lists read as "addMask", "  addWhiteMask".
        if (action->menu()) {
            for (const QAction *inner : action->menu()->actions())
                result << QStringLiteral("  ") + inner->objectName();
        }
    }
    return result;
}

// Starts from a plain pixel layer and gives it an 8 by 8 mask filled with 255. The layer is
// returned by value, so a test can change its copy before showing it, as maskEntries does when it
// switches the mask off.
ImageLayer masked(const QString &name)
{
    ImageLayer layer = pixels(name);
    layer.mask = LayerMask(LayerMask::assetFrom(TestSupport::solidGrey(8, 8, 255)), true, std::nullopt, true);
    return layer;
}

} // namespace

// Each test builds its own session and list, so no state passes from one slot to the next. Most
// ask menuFor for the menu of a cell at a point. That call first changes the session's selection
// and edit target and then builds the entries from the result, so the tests check both the session
// and the menu. Entries are looked up by object name and triggered directly; only
// rightClickShowsTheMenu opens a menu on screen.
class tst_LayerContextMenu : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void entries();
    void twoSelected();
    void layerLimit_data();
    void layerLimit();
    void ungroupOnlyOnGroups();
    void maskEntries();
    void maskThumbnailInASelection();
    void rowOfAnUnselectedLayer();
    void effectRowSelectsTheEffect();
    void entriesRunOnTheActiveLayer();
    void rightClickShowsTheMenu();
};

void tst_LayerContextMenu::entries()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B")}, std::nullopt));
    shown.session.setActiveLayerID(shown.id("B"));
    // The menu has two owners, this pointer and its parent, the list. It is declared after the
    // panel and so destroyed first, which takes it off the list's children. In the reverse order
    // the list would delete it and the pointer would delete it again.
    const std::unique_ptr<QMenu> menu = shown.list->menuFor(*shown.cell("B"), QPoint(200, 20));
    QCOMPARE(menu->parent(), shown.list);
    // The whole order is compared, so a new or moved entry must be added here too. "ungroupLayers"
    // is missing because B is not a folder.
    QCOMPARE(names(*menu), (QStringList{"duplicateLayer", "renameLayer", "deleteLayer", "-", "clippingMask",
                                        "groupLayers", "moveOut", "mergeLayers", "-", "addMask", "  addWhiteMask",
                                        "  addBlackMask", "toggleMask", "deleteMask", "linkMask", "-",
                                        "layerVisibility"}));
    QCOMPARE(entry(*menu, "duplicateLayer")->text(), QStringLiteral("Duplicate Layer"));
    QCOMPARE(entry(*menu, "renameLayer")->text(), QStringLiteral("Rename…"));
    QVERIFY(entry(*menu, "renameLayer")->isEnabled());
    QCOMPARE(entry(*menu, "deleteLayer")->text(), QStringLiteral("Delete Layer"));
    QCOMPARE(entry(*menu, "clippingMask")->text(), QStringLiteral("Create Clipping Mask"));
    QVERIFY(entry(*menu, "clippingMask")->isEnabled());
    // B lies at the top level and has no folder to leave; ungroupOnlyOnGroups covers the enabled
    // case.
    QVERIFY(!entry(*menu, "moveOut")->isEnabled());
    // The merge text comes from the session, so the menu is compared with that source and not with
    // a fixed string.
    QCOMPARE(entry(*menu, "mergeLayers")->text(), shown.session.mergeTitle());
    QVERIFY(entry(*menu, "addMask")->isEnabled());
    QCOMPARE(entry(*menu, "addWhiteMask")->text(), QStringLiteral("Reveal All (White)"));
    QCOMPARE(entry(*menu, "addBlackMask")->text(), QStringLiteral("Hide All (Black)"));
    // Without a mask the entries stay in the menu but disabled, with the texts they would have for
    // an enabled, linked mask.
    QCOMPARE(entry(*menu, "toggleMask")->text(), QStringLiteral("Disable Mask"));
    QVERIFY(!entry(*menu, "toggleMask")->isEnabled());
    QVERIFY(!entry(*menu, "deleteMask")->isEnabled());
    QCOMPARE(entry(*menu, "linkMask")->text(), QStringLiteral("Unlink Mask"));
    QVERIFY(!entry(*menu, "linkMask")->isEnabled());
    QCOMPARE(entry(*menu, "layerVisibility")->text(), QStringLiteral("Hide Layer"));
}

void tst_LayerContextMenu::twoSelected()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B")}, std::nullopt));
    shown.session.selectLayers({shown.id("A"), shown.id("B")}, shown.id("B"));
    // The clicked row is already part of the selection, so both layers stay selected and just the
    // active layer moves, from B to A.
    const std::unique_ptr<QMenu> menu = shown.list->menuFor(*shown.cell("A"), QPoint(200, 20));
    QCOMPARE(shown.session.selectedLayerIDs.size(), 2); // the selection stays
    QCOMPARE(shown.session.activeLayerID, std::optional(shown.id("A")));
    // Renaming needs a single layer, while deleting covers the whole selection and says so in its
    // text.
    QVERIFY(!entry(*menu, "renameLayer")->isEnabled());
    QCOMPARE(entry(*menu, "deleteLayer")->text(), QStringLiteral("Delete Selected Layers"));
}

void tst_LayerContextMenu::layerLimit_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("enabled");
    // Grouping adds a folder, which is a layer itself: 9,999 layers become 10,000, but 10,000
    // would become 10,001. The two rows sit on either side of that limit.
    QTest::newRow("9,999") << 9999 << true;
    QTest::newRow("10,000") << 10000 << false;
}

void tst_LayerContextMenu::layerLimit()
{
    QFETCH(int, count);
    QFETCH(bool, enabled);
    EditorSession session;
    open(session, manyLayers(count));
    session.setActiveLayerID(idOf(session, QStringLiteral("Layer 1")));
    // The list is built straight on the session and contextMenu takes a layer id, so this test
    // needs no cell and no clicked point.
    NativeLayerList list(session);
    const std::unique_ptr<QMenu> menu = list.contextMenu(*session.activeLayerID);
    QCOMPARE(entry(*menu, "groupLayers")->isEnabled(), enabled);
}

void tst_LayerContextMenu::ungroupOnlyOnGroups()
{
    // The folder is made first because its child needs the id. Layers are passed bottom first, so
    // the child comes before its folder.
    const ImageLayer group = folder("Folder");
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Inside", 8, 8, group.id), group, pixels("Top")}, std::nullopt));
    const std::unique_ptr<QMenu> onGroup = shown.list->menuFor(*shown.cell("Folder"), QPoint(200, 20));
    // Checks the pointer before the next lines dereference it.
    QVERIFY(entry(*onGroup, "ungroupLayers"));
    QCOMPARE(entry(*onGroup, "ungroupLayers")->text(), QStringLiteral("Ungroup Layers"));
    QVERIFY(entry(*onGroup, "ungroupLayers")->isEnabled());
    QVERIFY(!entry(*onGroup, "linkMask")->isEnabled());
    const std::unique_ptr<QMenu> onLayer = shown.list->menuFor(*shown.cell("Inside"), QPoint(200, 20));
    QVERIFY(!entry(*onLayer, "ungroupLayers"));
    QVERIFY(entry(*onLayer, "moveOut")->isEnabled());
}

void tst_LayerContextMenu::maskEntries()
{
    // Visibility and mask state are both the opposite of those in entries(), so the same entries
    // must show their other texts.
    ImageLayer hidden = masked("A");
    hidden.isVisible = false;
    hidden.mask->enabled = false;
    ShownPanel shown;
    QVERIFY(shown.show({hidden}, std::nullopt));
    const std::unique_ptr<QMenu> menu = shown.list->menuFor(*shown.cell("A"), QPoint(200, 20));
    // The layer already has its mask, so another cannot be added.
    QVERIFY(!entry(*menu, "addMask")->isEnabled());
    QCOMPARE(entry(*menu, "toggleMask")->text(), QStringLiteral("Enable Mask"));
    QVERIFY(entry(*menu, "toggleMask")->isEnabled());
    QVERIFY(entry(*menu, "deleteMask")->isEnabled());
    QCOMPARE(entry(*menu, "linkMask")->text(), QStringLiteral("Unlink Mask"));
    QVERIFY(entry(*menu, "linkMask")->isEnabled());
    QCOMPARE(entry(*menu, "layerVisibility")->text(), QStringLiteral("Show Layer"));

    entry(*menu, "toggleMask")->trigger();
    QVERIFY(named(shown.session, "A").mask->enabled);
    QVERIFY(!shown.session.isMaskSelected); // the pixels are the target
    // The menu built before the toggle is used again; its entries work on the session as it is
    // when they are triggered.
    entry(*menu, "deleteMask")->trigger();
    QVERIFY(!named(shown.session, "A").mask);
}

void tst_LayerContextMenu::maskThumbnailInASelection()
{
    ShownPanel shown;
    QVERIFY(shown.show({masked("A"), pixels("B")}, std::nullopt));
    shown.session.selectLayers({shown.id("A"), shown.id("B")}, shown.id("B"));
    LayerCell *cell = shown.cell("A");
    // geometry() is in the coordinates of the button's parent, which suits a point on the row;
    // rect() would give a point relative to the button itself.
    const QPoint onMask = cell->maskButton()->geometry().center();
    const std::unique_ptr<QMenu> menu = shown.list->menuFor(*cell, onMask);
    QCOMPARE(shown.session.selectedLayerIDs.size(), 2);
    QCOMPARE(shown.session.activeLayerID, std::optional(shown.id("A")));
    QVERIFY(shown.session.isMaskSelected);
    // With the mask as the edit target the delete entry means the mask, even though two layers are
    // selected. In twoSelected the same selection, clicked away from the thumbnail, gives "Delete
    // Selected Layers".
    QCOMPARE(entry(*menu, "deleteLayer")->text(), QStringLiteral("Delete Mask"));
}

void tst_LayerContextMenu::rowOfAnUnselectedLayer()
{
    ShownPanel shown;
    QVERIFY(shown.show({masked("A"), pixels("B")}, std::nullopt));
    // A's mask is made the target before the selection moves to B. The click on A's row must then
    // end on A's pixels and not return to the mask.
    shown.session.selectLayerTarget(shown.id("A"), true);
    shown.session.selectLayers({shown.id("B")}, shown.id("B"));
    const std::unique_ptr<QMenu> menu = shown.list->menuFor(*shown.cell("A"), QPoint(200, 20));
    QCOMPARE(shown.session.selectedLayerIDs, QSet<QUuid>{shown.id("A")});
    QCOMPARE(shown.session.activeLayerID, std::optional(shown.id("A")));
    QVERIFY(!shown.session.isMaskSelected);
    QVERIFY(shown.list->hasFocus());
}

void tst_LayerContextMenu::effectRowSelectsTheEffect()
{
    ImageLayer layer = pixels("A");
    LayerEffects effects;
    effects.shadow = ShadowEffect{std::nullopt, 90, 20, 20, PaletteColor{0, 0, 0}, 0.5};
    layer.effects = effects;
    ShownPanel shown;
    QVERIFY(shown.show({layer, pixels("B")}, std::nullopt));
    shown.session.selectLayers({shown.id("A"), shown.id("B")}, shown.id("B"));
    LayerCell *cell = shown.cell("A");
    const QPoint onRow = cell->effects().front()->geometry().center();
    // The returned menu is destroyed at once; what counts here is the change to the selection.
    shown.list->menuFor(*cell, onRow);
    QCOMPARE(shown.session.selectedEffect(), (LayerEffectSelection{shown.id("A"), LayerEffectKind::dropShadow}));
    QVERIFY(!shown.session.effectsEditing);
    // With an effect selected, a right-click on a row replaces the selection.
    shown.session.selectLayers({shown.id("A"), shown.id("B")}, shown.id("A"));
    shown.session.selectEffect(LayerEffectKind::dropShadow, shown.id("A"), false);
    shown.list->menuFor(*shown.cell("B"), QPoint(200, 20));
    // B was one of the two selected layers, so without the selected effect both would have stayed
    // selected, as in twoSelected.
    QCOMPARE(shown.session.selectedLayerIDs, QSet<QUuid>{shown.id("B")});
}

void tst_LayerContextMenu::entriesRunOnTheActiveLayer()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B")}, std::nullopt));
    // The menu is opened on A, but its entries look up the active layer when triggered. After the
    // switch to B, hiding, masking and duplicating all reach B, and A stays visible.
    const std::unique_ptr<QMenu> menu = shown.list->menuFor(*shown.cell("A"), QPoint(200, 20));
    shown.session.setActiveLayerID(shown.id("B")); // changed after the menu was built
    entry(*menu, "layerVisibility")->trigger();
    QVERIFY(named(shown.session, "A").isVisible);
    QVERIFY(!named(shown.session, "B").isVisible);
    entry(*menu, "addBlackMask")->trigger();
    QVERIFY(named(shown.session, "B").mask);
    entry(*menu, "duplicateLayer")->trigger();
    QCOMPARE(stack(shown.session), (QStringList{"A", "B", "B copy"}));
    // With no active layer, triggering an entry must do nothing, so no rename starts.
    shown.session.setActiveLayerID(std::nullopt);
    entry(*menu, "renameLayer")->trigger();
    QVERIFY(!shown.session.renamingLayerID);
}

void tst_LayerContextMenu::rightClickShowsTheMenu()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B")}, std::nullopt));
    QStringList seen;
    // The timer is set before the event is sent because the open menu keeps sendEvent from
    // returning. It fires in the menu's own event loop, notes the entries and closes the menu so
    // that the test can go on. If no menu is open, the list stays empty and the check below fails.
    QTimer::singleShot(0, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (const QAction *action : menu->actions())
                seen << action->objectName();
            menu->close();
        }
    });
    LayerCell *cell = shown.cell("A");
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(200, 20), cell->mapToGlobal(QPoint(200, 20)));
    QApplication::sendEvent(cell, &event);
    QVERIFY(seen.contains(QStringLiteral("duplicateLayer")));
    QCOMPARE(shown.session.activeLayerID, std::optional(shown.id("A")));
    settle();
    // Menus are children of the list, as entries() checks, so one that was merely hidden would
    // still be found here.
    QVERIFY(shown.list->findChildren<QMenu *>().isEmpty()); // destroyed after it closed
}

QTEST_MAIN(tst_LayerContextMenu)
#include "tst_LayerContextMenu.moc"
