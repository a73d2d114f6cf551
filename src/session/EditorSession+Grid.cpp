// The layout grid, its appearance and the view and snapping switches: per-user preferences kept
// in the tool defaults and read when a session is made.
#include "session/EditorSession.h"

#include "document/ToolDefaults.h"

namespace {

// Sets the grid, guide, ruler and snapping preferences, writing each to the stored defaults at
// once and then emitting changed(). The switches go through one helper that updates the member and
// its key together, so the keys have to match the ones read back elsewhere. Switches are stored
// and signalled even when the value stays the same.
void storeSwitch(bool &flag, bool value, const char *key)
{
    flag = value;
    ToolDefaults::set(value, QString::fromLatin1(key));
}

} // namespace

void EditorSession::setLayoutGrid(const LayoutGrid &grid)
{
    // An equal grid returns early, which spares a write and a signal.
    if (grid == layoutGrid)
        return;
    layoutGrid = grid;
    layoutGrid.store();
    Q_EMIT changed();
}

void EditorSession::setGridAppearance(const GridAppearance &appearance)
{
    if (appearance == gridAppearance)
        return;
    // Assigned first, because store() writes the member's own values.
    gridAppearance = appearance;
    gridAppearance.store();
    Q_EMIT changed();
}

void EditorSession::setShowsGrid(bool shows)
{
    storeSwitch(showsGrid, shows, "grid");
    Q_EMIT changed();
}

void EditorSession::setShowsGuides(bool shows)
{
    storeSwitch(showsGuides, shows, "guides");
    Q_EMIT changed();
}

void EditorSession::setShowsRulers(bool shows)
{
    storeSwitch(showsRulers, shows, "rulers");
    Q_EMIT changed();
}

void EditorSession::setSnapEnabled(bool enabled)
{
    storeSwitch(snapEnabled, enabled, "snap");
    // Guides left from an earlier snap would otherwise stay listed after snapping is turned off.
    if (!enabled)
        snapGuides.clear();
    Q_EMIT changed();
}

void EditorSession::setSnapToGuides(bool snaps)
{
    storeSwitch(snapToGuides, snaps, "snapGuides");
    Q_EMIT changed();
}

void EditorSession::setSnapToGrid(bool snaps)
{
    storeSwitch(snapToGrid, snaps, "snapGrid");
    Q_EMIT changed();
}

void EditorSession::setSnapToLayers(bool snaps)
{
    storeSwitch(snapToLayers, snaps, "snapLayers");
    Q_EMIT changed();
}

void EditorSession::setSnapToDocumentBounds(bool snaps)
{
    storeSwitch(snapToDocumentBounds, snaps, "snapBounds");
    Q_EMIT changed();
}

void EditorSession::setLocksGuides(bool locks)
{
    storeSwitch(locksGuides, locks, "lockGuides");
    Q_EMIT changed();
}
