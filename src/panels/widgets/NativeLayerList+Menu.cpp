// The layer context menu: the click brings the selection and the edit target in line with the
// spot that was clicked, then a menu of layer commands is built for the layer, its enabled
// states read once from the session.
#include "panels/widgets/NativeLayerList.h"

#include "raster/DocumentLimits.h"
#include "session/EditorSession.h"
#include "panels/GuardedCall.h"
#include "panels/widgets/LayerCell.h"
#include "panels/widgets/LayerEffectRow.h"
#include "panels/widgets/LayerThumbnailButton.h"

#include <QMenu>
#include <QScopeGuard>

// Brings the selection in line with the clicked spot before building the menu, because the entries
// work on the session's active layer and target. An effect row, a thumbnail of a selected layer,
// another spot on a selected layer and an unselected layer each take their own path.
std::unique_ptr<QMenu> NativeLayerList::menuFor(LayerCell &cell, QPoint point)
{
    const QUuid id = cell.layerIdentifier();
    // Read before anything below changes the selection. While an effect is selected, the layer
    // counts as not selected and takes the last path, which selects it afresh.
    const bool alreadySelected = !session.selectedEffect() && session.selectedLayerIDs.contains(id);

    QWidget *child = cell.childAt(point);
    if (child && child != &cell) {
        // childAt returns the innermost widget, perhaps a label inside the effect row, so the
        // parents are climbed up to the cell.
        for (QWidget *widget = child; widget && widget != &cell; widget = widget->parentWidget()) {
            if (auto *row = qobject_cast<LayerEffectRow *>(widget)) {
                row->select(false);
                return contextMenu(id);
            }
        }
    }
    const auto *thumbnail = qobject_cast<LayerThumbnailButton *>(child);
    const bool mask = thumbnail && thumbnail->showsMask();
    if (thumbnail && alreadySelected) {
        // Targeting makes the layer the only selected one; the multiple selection is put back
        // around it (the same active layer keeps its target).
        const QSet<QUuid> selected = session.selectedLayerIDs;
        session.selectLayerTarget(id, mask);
        // With A, B and C selected and a click on B's thumbnail, targeting leaves B alone; this
        // selects all three again, with B active. It is skipped if the session did not make B
        // active.
        if (session.activeLayerID == id && selected.size() > 1)
            session.selectLayers(selected, id);
        return contextMenu(id);
    }
    if (!thumbnail && alreadySelected) {
        // The same set is selected again, but with the clicked layer as the active one, which the
        // menu's entries act on.
        session.selectLayers(session.selectedLayerIDs, id);
        return contextMenu(id);
    }
    session.selectLayers({id}, id);
    focusList();
    // Comes after the selection, so the target is set on the layer that is now active: its mask if
    // the mask thumbnail was clicked, otherwise its image.
    session.selectLayerTarget(id, mask);
    return contextMenu(id);
}

void NativeLayerList::showMenu(LayerCell &cell, QPoint point, QPoint globalPosition)
{
    // Declared before the guard below, so on return the retired cells are handed over for deletion
    // first and the menu is destroyed after that.
    std::unique_ptr<QMenu> menu;
    guardedCall("opening the layer menu", [&] { menu = menuFor(cell, point); });
    if (!menu)
        return;
    // The menu's entries may change the rows while it runs its own event loop: the cell whose
    // handler opened it is kept, as the cell of a drag is.
    dragSource = &cell;
    const auto settle = qScopeGuard([this] {
        dragSource = nullptr;
        for (const QPointer<LayerCell> &retired : retiredDuringDrag) {
            if (retired)
                retired->deleteLater();
        }
        retiredDuringDrag.clear();
        scheduleUpdate();
    });
    menu->exec(globalPosition);
}

// Titles and enabled states are fixed here, while the callbacks run later against the session as
// it is then. The layer id serves to fill an empty selection and to decide on the ungroup entry;
// the other entries follow the active layer.
std::unique_ptr<QMenu> NativeLayerList::contextMenu(QUuid layerId)
{
    if (session.selectedLayerIDs.isEmpty())
        session.selectLayer(layerId);
    auto menu = std::make_unique<QMenu>(this);

    // What the entries are decided from, taken once.
    const LayerHandle active = session.activeLayer();
    const bool canEdit = session.canEditLayers();
    const bool hasMask = active && active->mask;
    EditorSession &s = session;

    // The name is captured as a bare pointer, so it must be a string literal or live as long as
    // the action. It doubles as the action's object name and as the label of the guarded call.
    const auto addEntry = [this](QMenu &into, const char *name, const QString &text, bool enabled,
                                 std::function<void()> callback) {
        QAction *action = into.addAction(text);
        connect(action, &QAction::triggered, this, [name, callback] { guardedCall(name, callback); });
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
        return action;
    };
    // Entries read the active layer when they run, never the one the menu was built for.
    const auto forActiveLayer = [&s](std::function<void(QUuid)> operation) {
        return std::function<void()>([&s, operation] {
            if (s.activeLayerID)
                operation(*s.activeLayerID);
        });
    };
    // Turns the edit target from the mask to the layer's image before the operation runs; the mask
    // entries below are wrapped in it.
    const auto onLayerPixels = [&s](std::function<void()> operation) {
        return std::function<void(QUuid)>([&s, operation](QUuid id) {
            s.selectLayerTarget(id, false);
            operation();
        });
    };

    addEntry(*menu, "duplicateLayer", QStringLiteral("Duplicate Layer"), canEdit,
             forActiveLayer([&s](QUuid) { s.duplicateActiveLayer(); }));
    addEntry(*menu, "renameLayer", QStringLiteral("Rename…"), canEdit && s.selectedLayerIDs.size() == 1,
             forActiveLayer([&s](QUuid id) {
                 // Asked again here, since editing may have become impossible after the menu was
                 // built.
                 if (s.canEditLayers())
                     s.setRenamingLayerID(id);
             }));
    // The title follows the edit target first: with a mask targeted it names the mask even when
    // several layers are selected.
    const QString deleteText = s.isMaskSelected              ? QStringLiteral("Delete Mask")
        : s.selectedLayerIDs.size() > 1 ? QStringLiteral("Delete Selected Layers")
                                         : QStringLiteral("Delete Layer");
    addEntry(*menu, "deleteLayer", deleteText, canEdit, [&s] { s.deleteLayerOrMask(); });
    menu->addSeparator();

    addEntry(*menu, "clippingMask",
             active && active->maskSourceID ? QStringLiteral("Release Clipping Mask")
                                            : QStringLiteral("Create Clipping Mask"),
             active && s.canToggleClippingMask(active->id),
             forActiveLayer([&s](QUuid id) { s.toggleClippingMask(id); }));
    const qsizetype layerCount = s.document ? qsizetype(s.document->layers.size()) : 0;
    // Grouping needs room for the folder itself, so the document must still be below the layer
    // limit.
    addEntry(*menu, "groupLayers", QStringLiteral("Group Selected Layers"),
             s.canEditLayers() && s.document && layerCount < DocumentLimits::maxLayers
                 && !s.selectedLayerIDs.isEmpty(),
             [&s] { s.groupSelectedLayers(); });
    if (s.document) {
        const int index = indexOf(s.document->layers, layerId);
        // This entry is left out, not just disabled, unless the clicked layer is a folder.
        if (index >= 0 && s.document->layers[size_t(index)].isGroup) {
            addEntry(*menu, "ungroupLayers", QStringLiteral("Ungroup Layers"), s.canUngroupLayers(),
                     [&s] { s.ungroupLayers(); });
        }
    }
    addEntry(*menu, "moveOut", QStringLiteral("Move Out of Folder"),
             s.canEditLayers() && active && active->parentID.has_value(), [&s] { s.moveActiveLayerOutOfGroup(); });
    addEntry(*menu, "mergeLayers", s.mergeTitle(), s.canMergeLayers(), [&s] { s.mergeLayers(); });
    menu->addSeparator();

    // Adding needs a layer without a mask and changing needs one with a mask, so the submenu and
    // the entries to toggle or delete the mask are not enabled together.
    const bool canAddMask = !hasMask && s.canEditMask();
    QMenu *addMask = menu->addMenu(QStringLiteral("Add Mask"));
    addMask->menuAction()->setObjectName(QStringLiteral("addMask"));
    addMask->setEnabled(canAddMask);
    addMask->menuAction()->setEnabled(canAddMask);
    addEntry(*addMask, "addWhiteMask", QStringLiteral("Reveal All (White)"), canAddMask,
             forActiveLayer(onLayerPixels([&s] { s.addMask(true); })));
    addEntry(*addMask, "addBlackMask", QStringLiteral("Hide All (Black)"), canAddMask,
             forActiveLayer(onLayerPixels([&s] { s.addMask(false); })));
    const bool canChangeMask = hasMask && s.canEditMask();
    addEntry(*menu, "toggleMask",
             hasMask && !active->mask->enabled ? QStringLiteral("Enable Mask") : QStringLiteral("Disable Mask"),
             canChangeMask, forActiveLayer(onLayerPixels([&s] { s.toggleLayerMask(); })));
    addEntry(*menu, "deleteMask", QStringLiteral("Delete Mask"), canChangeMask,
             forActiveLayer(onLayerPixels([&s] { s.deleteLayerMask(); })));
    // hasMask is false without an active layer, so testing it first keeps the reads through active
    // behind it from running on nothing. Folders and adjustment layers cannot link a mask here.
    addEntry(*menu, "linkMask",
             hasMask && !active->mask->linked ? QStringLiteral("Link Mask") : QStringLiteral("Unlink Mask"),
             s.canEditLayers() && hasMask && !active->isGroup && !active->adjustment,
             forActiveLayer([&s](QUuid id) { s.toggleMaskLink(id); }));
    menu->addSeparator();

    addEntry(*menu, "layerVisibility",
             active && !active->isVisible ? QStringLiteral("Show Layer") : QStringLiteral("Hide Layer"), canEdit,
             forActiveLayer([&s](QUuid id) { s.toggleLayerVisibility(id); }));
    return menu;
}
