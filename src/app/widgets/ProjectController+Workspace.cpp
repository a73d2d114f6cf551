// What the controller asks of the workspace that holds its tab: it sits above the controller,
// so these live with the workspace's sources.
#include "project/widgets/ProjectController.h"

#include "app/widgets/ProjectWorkspace.h"
#include "project/widgets/ProjectTab.h"

// While the workspace is managing, the answer is no whatever the session says; without a workspace
// the session alone decides.
bool ProjectController::canStart() const
{
    if (workspace && workspace->managing)
        return false;
    return session.canStartProjectOperation();
}

bool ProjectController::canStartOnceSettled(EditorSession::Settling purpose) const
{
    if (workspace && workspace->managing)
        return false;
    return session.canStartOnceSettled(purpose);
}

// The tab is found by the address of its controller. A controller that is in none of the
// workspace's tabs gets none, just like one without a workspace.
std::optional<QUuid> ProjectController::ownTab() const
{
    if (!workspace)
        return std::nullopt;
    for (const std::shared_ptr<ProjectTab> &tab : workspace->tabs) {
        if (&tab->controller == this)
            return tab->id;
    }
    return std::nullopt;
}

// Without a workspace there is no other tab to be in front, so the answer is yes.
bool ProjectController::isFrontmost() const
{
    return !workspace || &workspace->current().controller == this;
}

bool ProjectController::closeOwnTab()
{
    const std::optional<QUuid> tab = ownTab();
    if (!tab)
        return false;
    workspace->close(*tab, {});
    return true;
}

bool ProjectController::newCanvasInWorkspace()
{
    if (!workspace)
        return false;
    workspace->newCanvas();
    return true;
}

// Both arguments are moved from only when a workspace takes the request; on false they are intact
// and the caller can still use them.
bool ProjectController::openInWorkspace(std::optional<QString> &path, std::function<void(bool)> &done)
{
    if (!workspace)
        return false;
    workspace->open(std::move(path), std::move(done));
    return true;
}
