/*
 * Keeps the open projects as an ordered list of shared tabs plus the id of the current one.
 * Adding, removing, moving or selecting a tab ends with changed(), and the new list and selection
 * are in place before it is emitted. A switch passes canSwitch() and then settleLeftTab(), so an
 * edit in progress is settled in the tab it belongs to. Flow steps run through guard(), and
 * endFlow() lowers `managing` unless a receive flow still holds it, then leaves the completion to
 * finish().
 */
#include "app/widgets/ProjectWorkspace.h"

#include "app/RunLogged.h"
#include "project/widgets/ProjectTab.h"
#include "session/ImageFileDrop.h"
#include "document/UuidString.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <exception>


ProjectWorkspace::ProjectWorkspace()
{
    // The import of dropped data lives in the core library, which cannot call the workspace.
    ImageFileDrop::workspaceReceive = [](ProjectWorkspace &workspace, const QList<QUrl> &urls,
                                         std::optional<QUuid> target, std::optional<QPointF> point,
                                         std::function<void()> done) {
        // The hook captures nothing and is handed the workspace as an argument, so it keeps no
        // pointer to this object.
        workspace.receive(urls, target, point, std::move(done));
    };
    auto first = std::make_shared<ProjectTab>(QStringLiteral("Untitled"));
    first->session.ignoresClipboardSize = true;
    // `window` is not set yet, so this controller gets its window later, in
    // ProjectWorkspaceView::synchronize(); addTab passes it on at once.
    first->controller.workspace = this;
    tabs = {first};
    selectedID = first->id;
}

ProjectWorkspace::~ProjectWorkspace() = default;

std::shared_ptr<ProjectTab> ProjectWorkspace::tab(QUuid id) const
{
    const auto found = std::find_if(tabs.begin(), tabs.end(), [&](const auto &t) { return t->id == id; });
    return found == tabs.end() ? nullptr : *found;
}

ProjectTab &ProjectWorkspace::current() const
{
    if (const std::shared_ptr<ProjectTab> selected = tab(selectedID))
        return *selected;
    // Reached when selectedID names no listed tab. The list must not be empty here, since front()
    // needs an element.
    return *tabs.front();
}

bool ProjectWorkspace::canSwitch() const
{
    if (managing)
        return false;
    const EditorSession &session = current().session;
    return session.canStartProjectOperation();
}

bool ProjectWorkspace::canClose(const ProjectTab &tab) const
{
    if (tabs.size() > 1)
        return true;
    return !isBlank(tab);
}

bool ProjectWorkspace::isBlank(const ProjectTab &tab)
{
    return !tab.session.document && !tab.session.projectPath && !tab.session.hasUnsavedChanges();
}

void ProjectWorkspace::select(QUuid id)
{
    if (id == selectedID || !canSwitch())
        return;
    // Looked up before settling, so that an unknown id leaves the edit in progress as it is.
    const std::shared_ptr<ProjectTab> next = tab(id);
    if (!next)
        return;
    if (!settleLeftTab())
        return;
    selectedID = id;
    next->controller.window = window;
    next->controller.resumeExternalChangeCheck();
    Q_EMIT changed();
}

bool ProjectWorkspace::settleLeftTab()
{
    // The edit in progress lands in the document of the tab left; a commit that is a job (a
    // gradient) ends there while the other tab is in front. Beside a drag the settle refuses and
    // says why, and the tab stays in front.
    EditorSession &left = current().session;
    left.settlePendingEdits({});
    return !left.dragUnderWay();
}

ProjectTab &ProjectWorkspace::addTab(bool reuseBlank)
{
    if (reuseBlank && tabs.size() == 1 && isBlank(current()))
        return current();
    // Neither the gate nor settleLeftTab() is consulted here; that is the caller's part.
    // removeTab() comes here with an empty list, when current() has no tab to return. The name is
    // chosen before the new tab joins the list.
    auto added = std::make_shared<ProjectTab>(freeUntitledName());
    added->controller.workspace = this;
    added->controller.window = window;
    tabs.push_back(added);
    selectedID = added->id;
    Q_EMIT changed();
    return *added;
}

void ProjectWorkspace::removeTab(QUuid id)
{
    const auto first = std::find_if(tabs.begin(), tabs.end(), [&](const auto &t) { return t->id == id; });
    // Taken before the erase, because the successor is found by position. With tabs A, B, C,
    // removing B (index 1) selects C, now at 1; removing C (index 2) gives min(2, 1) = 1, which is
    // B.
    const std::size_t index = std::size_t(first - tabs.begin());
    const bool wasCurrent = id == selectedID;
    // Keep the removed tabs alive until the list is consistent again: releasing one may run
    // code (its session's and controller's destructors) that reads the workspace.
    std::vector<std::shared_ptr<ProjectTab>> removed;
    std::erase_if(tabs, [&](const std::shared_ptr<ProjectTab> &t) {
        if (t->id != id)
            return false;
        removed.push_back(t);
        return true;
    });
    if (removed.empty())
        return;
    // addTab sets selectedID and emits changed() itself, so on this path the signal is emitted
    // twice.
    if (tabs.empty())
        addTab(false);
    else if (wasCurrent)
        selectedID = tabs[std::min(index, tabs.size() - 1)]->id;
    Q_EMIT changed();
}

void ProjectWorkspace::moveTab(QUuid id, int index)
{
    const auto found = std::find_if(tabs.begin(), tabs.end(), [&](const auto &t) { return t->id == id; });
    if (found == tabs.end())
        return;
    const int from = int(found - tabs.begin());
    const int to = std::clamp(index, 0, int(tabs.size()) - 1);
    if (from == to)
        return;
    const std::shared_ptr<ProjectTab> moved = *found;
    // `to` is the final position, counted without the moved tab: moving A to 2 in A, B, C, D first
    // leaves B, C, D, then gives B, C, A, D.
    tabs.erase(found);
    tabs.insert(tabs.begin() + to, moved);
    Q_EMIT changed();
}

QString ProjectWorkspace::freeUntitledName() const
{
    QSet<QString> titles;
    for (const std::shared_ptr<ProjectTab> &t : tabs)
        titles.insert(t->title());
    const QString base = QStringLiteral("Untitled");
    if (!titles.contains(base))
        return base;
    // Ends at the latest one past the number of tabs. With "Untitled" and "Untitled 3" taken, the
    // result is "Untitled 2".
    for (int number = 2;; ++number) {
        const QString candidate = QStringLiteral("Untitled %1").arg(number);
        if (!titles.contains(candidate))
            return candidate;
    }
}

void ProjectWorkspace::setManaging(bool flag)
{
    managing = flag;
    // Files received while the flow ran try the gate again once this call has returned.
    if (!flag && !waitingReceives.empty()) {
        QMetaObject::invokeMethod(
            this, [this] { guard("receiving files", [this] { resumeReceives(); }, {}); }, Qt::QueuedConnection);
    }
    Q_EMIT changed();
}

void ProjectWorkspace::finish(const std::function<void()> &done)
{
    if (!done)
        return;
    QMetaObject::invokeMethod(
        this,
        [done] {
            // Caught here because Qt does not support exceptions that leave an event handler.
            try {
                done();
            } catch (...) {
                logCurrentFailure("a workspace completion");
            }
        },
        Qt::QueuedConnection);
}

void ProjectWorkspace::finish(const std::function<void(bool)> &done, bool ok)
{
    // Tested before wrapping: the lambda below is never empty, so the other overload could not
    // tell that `done` is.
    if (!done)
        return;
    finish(std::function<void()>([done, ok] { done(ok); }));
}

void ProjectWorkspace::guard(const char *flow, const std::function<void()> &step,
                             const std::function<void()> &failed)
{
    try {
        step();
        return;
    } catch (...) {
        logCurrentFailure(flow);
    }
    // `failed` runs only after `step` threw, and in a try block of its own, because the handler
    // above does not cover what it throws.
    try {
        if (failed)
            failed();
    } catch (...) {
        logCurrentFailure(flow);
    }
}

void ProjectWorkspace::endFlow(const std::function<void()> &done)
{
    // Queues `done` on leaving the scope, so after `managing` was lowered and also when a slot on
    // changed() throws. Waiting receives, queued by setManaging, are tried before `done` runs.
    const auto queue = qScopeGuard([&] { finish(done); });
    if (!receiving)
        setManaging(false);
}

void ProjectWorkspace::endFlow(const std::function<void(bool)> &done, bool ok)
{
    const auto queue = qScopeGuard([&] { finish(done, ok); });
    if (!receiving)
        setManaging(false);
}

std::optional<QUuid> ProjectWorkspace::layerID(const QString &text)
{
    return LayerRowPayload::layerID(text);
}

std::vector<QUuid> ProjectWorkspace::layerIDs(const QMimeData &data)
{
    if (!data.hasFormat(layerType))
        return {};
    return LayerRowPayload::layerIDs(data.data(layerType));
}

void ProjectWorkspace::releaseLater(std::vector<std::shared_ptr<ProjectTab>> held)
{
    std::erase(held, nullptr);
    if (held.empty())
        return;
    // The empty lambda only carries the references; they drop when Qt destroys the delivered call.
    // The application is the context because this static method has no workspace to use. Without
    // an application they drop as the call ends.
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [held = std::move(held)] {}, Qt::QueuedConnection);
}
