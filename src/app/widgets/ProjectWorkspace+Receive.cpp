// Opening project folders, new canvases, and files received from the command line or a drop.
#include "app/widgets/ProjectWorkspace.h"

#include "project/widgets/ProjectTab.h"
#include "session/ImageFileDrop.h"

#include <QFileDialog>
#include <QMimeData>
#include <QScopeGuard>

#include <algorithm>
#include <utility>

// Brings projects and files into tabs through chains of callbacks, each starting the next step.
// open and receiveNext share loadProject, which adds a tab only after its project has loaded.
// receive queues a request while the workspace cannot take it, then receiveNext works through the
// addresses one by one; receiveProviders does the same for dropped items through importNext. Late
// callbacks check that the workspace still exists, and loads and imports also compare windowCloses
// with its value at their start, to drop results that a window close has overtaken. Failure lines
// are gathered between beginReport and endReport.
void ProjectWorkspace::open(std::optional<QString> path, std::function<void(bool)> done)
{
    if (!canSwitch()) {
        finish(done, false);
        return;
    }
    // Both the loader's callback and a guard's fallback can end the flow, so done is limited to
    // one run.
    done = once(std::move(done));
    QPointer<ProjectWorkspace> self(this);
    const std::function<void(bool)> end = [self, done](bool ok) {
        if (self)
            self->endFlow(done, ok);
    };
    guard(
        "opening a project",
        [&] {
            setManaging(true);
            if (path) {
                loadProject(*path, end);
                return;
            }
            auto *dialog = new QFileDialog(window ? window.data() : nullptr, QStringLiteral("Open Project"));
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setFileMode(QFileDialog::Directory);
            const QPointer<QFileDialog> shown(dialog);
            connect(dialog, &QDialog::finished, this, [this, shown, end, done](int result) {
                guard(
                    "opening a project",
                    [&] {
                        // The signal also comes on cancel, and the flow must end then too, or the
                        // workspace would stay in its managing state.
                        if (result != QDialog::Accepted || !shown) {
                            endFlow(done, false);
                            return;
                        }
                        loadProject(shown->selectedFiles().value(0), end);
                    },
                    [&] { endFlow(done, false); });
            });
            dialog->open();
        },
        [&] { endFlow(done, false); });
}

void ProjectWorkspace::loadProject(const QString &path, std::function<void(bool)> done)
{
    for (const std::shared_ptr<ProjectTab> &open : tabs) {
        // A project that is already open is only brought to the front, which counts as success.
        if (ProjectController::samePlace(open->session.projectPath, path)) {
            selectedID = open->id;
            Q_EMIT changed();
            done(true);
            return;
        }
    }

    // The new tab joins the list only once its project is installed; until then the callback
    // holds it. Without a workspace pointer its controller loads the project itself.
    auto fresh = std::make_shared<ProjectTab>(ProjectTab::nameWithoutSuffix(path));
    fresh->controller.window = window;
    // A holder that all copies of the callback share, so emptying it once drops the tab from each
    // of them. Otherwise the tab's controller could keep a callback that keeps the tab.
    auto held = std::make_shared<std::shared_ptr<ProjectTab>>(fresh);
    QPointer<ProjectWorkspace> self(this);
    done = once(std::move(done));
    fresh->controller.open(path, [self, held, done, closes = windowCloses](bool ok) {
        std::shared_ptr<ProjectTab> opened = std::exchange(*held, nullptr);
        // The callback is run by this tab's own controller, so the last reference must not go away
        // inside it.
        const auto release = qScopeGuard([&] { releaseLater({opened}); });
        if (!self || !opened)
            return;
        self->guard(
            "opening a project",
            [&] {
                // A project that ends loading after the window's close opens no tab.
                if (!ok || self->windowCloses != closes) {
                    done(false);
                    return;
                }
                // A lone blank tab gives way to the project. The list is empty from here until the
                // push_back, so nothing that needs a current tab may come between.
                if (self->tabs.size() == 1 && isBlank(self->current()))
                    releaseLater(std::exchange(self->tabs, {}));
                opened->controller.workspace = self.data();
                self->tabs.push_back(opened);
                self->selectedID = opened->id;
                Q_EMIT self->changed();
                done(true);
            },
            [&] { done(false); });
    });
}

void ProjectWorkspace::newCanvas()
{
    if (!canSwitch())
        return;
    if (settleLeftTab())
        addTab(false);
}

void ProjectWorkspace::receive(const QList<QUrl> &urls, std::optional<QUuid> target,
                               std::optional<QPointF> point, std::function<void()> done)
{
    if (!canSwitch() || closingWindow) {
        // The waiting request calls receive from the top, so the conditions are tested again and
        // it may be queued a second time.
        waitToReceive([this, urls, target, point, done] {
            guard("receiving files", [&] { receive(urls, target, point, done); }, [&] { finish(done); });
        });
        return;
    }
    beginReport();
    QPointer<ProjectWorkspace> self(this);
    // The end can be reached from the last step, from a guard's fallback or through receiveDone;
    // running once keeps endReport matched to the single beginReport above.
    done = once(std::function<void()>([self, done = std::move(done)] {
        if (self)
            self->endReport();
        if (done)
            done();
    }));
    guard(
        "receiving files",
        [&] {
            receiving = true;
            receiveDone = done;
            setManaging(true);
            receiveNext(urls, target, point, done);
        },
        [&] { endReceive(done); });
}

// The members are cleared before endFlow, since done may start another receive that sets them
// anew. As done is a reference, pass a copy of receiveDone, not the member itself.
void ProjectWorkspace::endReceive(const std::function<void()> &done)
{
    receiving = false;
    receiveDone = nullptr;
    heldReceiveStep = nullptr;
    endFlow(done);
}

void ProjectWorkspace::beginReport()
{
    ++openReports;
}

void ProjectWorkspace::reportFailures(const QStringList &lines)
{
    reportedFailures += lines;
}

void ProjectWorkspace::endReport()
{
    // Only the outermost end shows anything: with two reports open, the first end goes from 2 to 1
    // and keeps the lines, the second reaches 0 and shows them all.
    openReports = std::max(openReports - 1, 0);
    if (openReports > 0 || reportedFailures.isEmpty())
        return;
    QStringList lines = std::exchange(reportedFailures, {});
    EditorSession &session = current().session;
    // Joined in front of the new lines, because setting the combined text would otherwise replace
    // an error already there.
    if (session.importError)
        lines.prepend(*session.importError);
    session.setImportError(lines.join(QStringLiteral("\n\n")));
}

void ProjectWorkspace::waitToReceive(std::function<void()> request)
{
    waitingReceives.push_back(std::move(request));
    // A running flow hands the waiting requests on when it ends (setManaging), the window's close
    // when it is refused; an edit of the current project holds them through the session's
    // file-request gate.
    if (managing || closingWindow)
        return;
    QPointer<ProjectWorkspace> self(this);
    current().session.waitForFileRequest([self] {
        if (self)
            self->resumeReceives();
    });
}

void ProjectWorkspace::resumeReceives()
{
    // Oldest first; the first that starts a flow closes the gate, and the ones after it wait
    // again in their order.
    const std::vector<std::function<void()>> requests = std::exchange(waitingReceives, {});
    for (const std::function<void()> &request : requests)
        request();
}

void ProjectWorkspace::receiveNext(QList<QUrl> urls, std::optional<QUuid> target,
                                   std::optional<QPointF> point, std::function<void()> done)
{
    if (urls.isEmpty()) {
        endReceive(done);
        return;
    }
    const QUrl address = urls.takeFirst();
    QPointer<ProjectWorkspace> self(this);
    const std::function<void()> step = [self, urls, target, point, done] {
        if (!self)
            return;
        self->guard("receiving files", [&] { self->receiveNext(urls, target, point, done); },
                    [&] { self->endReceive(done); });
    };
    // The file's import ends also when the window's close gives it up: the flow, ended by that
    // close, then takes no step. While the close is asked the step waits for the answer.
    const std::function<void()> next = [self, step, closes = windowCloses] {
        if (!self || self->windowCloses != closes)
            return;
        if (self->closingWindow)
            self->heldReceiveStep = step;
        else
            step();
    };

    // A project gets a tab of its own, so target and point do not apply. The result is ignored,
    // and a project that fails to load does not stop the files after it.
    if (ProjectController::isProject(address)) {
        loadProject(address.toLocalFile(), [next](bool) { next(); });
        return;
    }
    const std::shared_ptr<ProjectTab> destination = target ? tab(*target) : tab(addTab(true).id);
    // The target tab may have been closed while earlier files were loading; this file is then
    // skipped and the next one tried.
    if (!destination) {
        next();
        return;
    }
    selectedID = destination->id;
    Q_EMIT changed();
    // A given-up import reports after the close, which shows nothing more.
    const auto failures = [self, closes = windowCloses](const QStringList &lines) {
        if (self && self->windowCloses == closes)
            self->reportFailures(lines);
    };
    destination->session.importImages({address}, point, next, failures);
}

void ProjectWorkspace::receiveProviders(const QMimeData &data, std::optional<QUuid> target,
                                        std::optional<QPointF> point, std::function<void()> done)
{
    // Tested first, so a drag that carries layers is copied as layers even if its data also offers
    // files or images.
    if (data.hasFormat(layerType)) {
        copyNext(layerIDs(data), target, point, std::move(done));
        return;
    }
    // Every file of the drop is reported in one alert, after the last of them.
    beginReport();
    QPointer<ProjectWorkspace> self(this);
    importNext(ImageFileDrop::providers(data), target, point, [self, done = std::move(done)] {
        if (self)
            self->endReport();
        if (done)
            done();
    });
}

void ProjectWorkspace::importNext(std::vector<std::shared_ptr<QMimeData>> items, std::optional<QUuid> target,
                                  std::optional<QPointF> point, std::function<void()> done)
{
    if (items.empty()) {
        finish(done);
        return;
    }
    const std::shared_ptr<QMimeData> item = items.front();
    items.erase(items.begin());
    // Read again for each item, since the import before it may have changed the current tab. The
    // holder keeps that tab alive, as its session is passed by reference to an import that ends
    // later.
    const std::shared_ptr<ProjectTab> front = tab(current().id);
    auto held = std::make_shared<std::shared_ptr<ProjectTab>>(front);
    QPointer<ProjectWorkspace> self(this);
    // The callback captures item as well, so the dropped data outlives this call.
    ImageFileDrop::importProviders(*item, front->session, point, this, target,
                                   [self, held, item, items, target, point, done, closes = windowCloses] {
                                       // Released on a later turn, and before the early returns,
                                       // so the tab is let go even if the workspace is gone.
                                       releaseLater({std::exchange(*held, nullptr)});
                                       if (!self)
                                           return;
                                       // The window closed meanwhile: the other items stay out.
                                       if (self->windowCloses != closes) {
                                           self->finish(done);
                                           return;
                                       }
                                       self->guard(
                                           "importing dropped items",
                                           [&] { self->importNext(items, target, point, done); },
                                           [&] { self->finish(done); });
                                   });
}
