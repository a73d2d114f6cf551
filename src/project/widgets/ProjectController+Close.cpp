// Closing the tab's project, the quit question and new canvas.
#include "project/widgets/ProjectController.h"

#include "session/EditorSession.h"

void ProjectController::close(QWidget *window)
{
    if (closeOwnTab())
        return;
    const QPointer<QWidget> closing(window);
    clearWhenAgreed([closing] {
        if (closing)
            closing->close();
    });
}

void ProjectController::clearWhenAgreed(std::function<void()> cleared)
{
    settleFirst(EditorSession::Settling::closing, [this, cleared] {
        if (!begin(EditorSession::Settling::closing))
            return;
        confirmReplacement([this, cleared](bool proceed) {
            session.setIsProjectBusy(false);
            if (!proceed)
                return;
            // Agreed: what the sheets preview goes with the document.
            session.cancelPreviews();
            session.clearProject();
            stopWatchingProject();
            if (cleared)
                cleared();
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
    clearWhenAgreed({});
}
