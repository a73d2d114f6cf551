// Closing the tab's project, the quit question and new canvas.
#include "project/widgets/ProjectController.h"

#include "session/EditorSession.h"

void ProjectController::close(QWidget *window)
{
    if (closeOwnTab())
        return;
    const QPointer<QWidget> closing(window);
    settleFirst(EditorSession::Settling::closing, [this, closing] {
        if (!begin(EditorSession::Settling::closing))
            return;
        confirmReplacement([this, closing](bool proceed) {
            session.setIsProjectBusy(false);
            if (!proceed)
                return;
            // Agreed: what the sheets preview goes with the document.
            session.cancelPreviews();
            session.clearProject();
            stopWatchingProject();
            if (closing)
                closing->close();
        });
    }, {});
}

void ProjectController::confirmQuit(std::function<void(bool)> done, EditorSession::Settling purpose)
{
    // The question is about what the canvas shows: the edits in progress land first.
    const auto refused = [this, done] { finish(done, false); };
    settleFirst(purpose, [this, done, refused, purpose] {
        if (purpose == EditorSession::Settling::closingWindow && session.isImporting
            && session.canStartOnceSettled(purpose)) {
            // The import keeps its gate and runs on while the question is open: Cancel leaves it
            // as it was; once the window closes it is given up.
            confirmReplacement([this, done](bool proceed) { finish(done, proceed); }, purpose);
            return;
        }
        if (!begin(purpose)) {
            refused();
            return;
        }
        // The sheets keep their previews: the workspace drops them once the close is agreed.
        confirmReplacement([this, done](bool proceed) { release(done, proceed); }, purpose);
    }, refused);
}

void ProjectController::newCanvas()
{
    if (newCanvasInWorkspace())
        return;
    settleFirst(EditorSession::Settling::closing, [this] {
        if (!begin(EditorSession::Settling::closing))
            return;
        confirmReplacement([this](bool proceed) {
            session.setIsProjectBusy(false);
            if (!proceed)
                return;
            session.cancelPreviews();
            session.clearProject();
            stopWatchingProject();
        });
    }, {});
}
