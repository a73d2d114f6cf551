// Closing the tab's project, the quit question and new canvas.
#include "project/widgets/ProjectController.h"

#include "session/EditorSession.h"

void ProjectController::close(QWidget *window)
{
    if (closeOwnTab())
        return;
    if (!begin())
        return;
    const QPointer<QWidget> closing(window);
    confirmReplacement([this, closing](bool proceed) {
        session.setIsProjectBusy(false);
        if (!proceed)
            return;
        session.clearProject();
        stopWatchingProject();
        if (closing)
            closing->close();
    });
}

void ProjectController::confirmQuit(std::function<void(bool)> done)
{
    if (!begin()) {
        finish(std::move(done), false);
        return;
    }
    confirmReplacement([this, done = std::move(done)](bool proceed) { release(done, proceed); });
}

void ProjectController::newCanvas()
{
    if (newCanvasInWorkspace())
        return;
    if (!begin())
        return;
    confirmReplacement([this](bool proceed) {
        session.setIsProjectBusy(false);
        if (!proceed)
            return;
        session.clearProject();
        stopWatchingProject();
    });
}
