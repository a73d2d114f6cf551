// Closing tabs and quitting.
#include "app/widgets/ProjectWorkspace.h"

#include "raster/Logging.h"
#include "project/widgets/ProjectTab.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>

void ProjectWorkspace::close(QUuid id, std::function<void()> done)
{
    const std::shared_ptr<ProjectTab> closing = tab(id);
    if (!canSwitch() || !closing || !canClose(*closing)) {
        finish(done);
        return;
    }
    done = once(std::move(done));
    guard(
        "closing a tab",
        [&] {
            setManaging(true);
            closing->controller.window = window;
            QPointer<ProjectWorkspace> self(this);
            auto held = std::make_shared<std::shared_ptr<ProjectTab>>(closing);
            closing->controller.confirmQuit([self, held, id, done](bool agreed) {
                const auto release = qScopeGuard([&] { releaseLater({std::exchange(*held, nullptr)}); });
                if (!self)
                    return;
                self->guard(
                    "closing a tab",
                    [&] {
                        if (agreed)
                            self->removeTab(id);
                        self->endFlow(done);
                    },
                    [&] { self->endFlow(done); });
            });
        },
        [&] { endFlow(done); });
}

std::vector<std::shared_ptr<ProjectTab>> ProjectWorkspace::quitOrder() const
{
    const std::shared_ptr<ProjectTab> first = tab(current().id);
    std::vector<std::shared_ptr<ProjectTab>> order{first};
    for (const std::shared_ptr<ProjectTab> &other : tabs) {
        if (other != first)
            order.push_back(other);
    }
    return order;
}

bool ProjectWorkspace::finishTextEditing()
{
    for (const std::shared_ptr<ProjectTab> &typing : quitOrder()) {
        if (!typing->session.finishText())
            return false;
    }
    return true;
}

void ProjectWorkspace::settlePendingEdits(std::function<void()> done)
{
    // A step that fails still hands over to done, which tests the gate again: whatever could
    // not be settled keeps the gate closed.
    done = once(std::move(done));
    QPointer<ProjectWorkspace> self(this);
    auto held = std::make_shared<std::shared_ptr<ProjectTab>>(tab(current().id));
    const std::function<void()> discard = [self, held, done] {
        const std::shared_ptr<ProjectTab> settling = std::exchange(*held, nullptr);
        const auto release = qScopeGuard([&] { releaseLater({settling}); });
        if (!self || !settling)
            return;
        self->guard(
            "settling pending edits",
            [&] {
                EditorSession &session = settling->session;
                session.cancelFilter();
                session.cancelHueSaturation();
                session.cancelLevels();
                session.cancelColorRange();
                session.closeColorPicker(false);
            },
            {});
        if (self)
            done();
    };
    const std::function<void()> movePixels = [self, held, discard, done] {
        if (!self || !*held)
            return;
        const std::shared_ptr<ProjectTab> settling = *held;
        self->guard("settling pending edits", [&] { settling->session.finishPixelMove(discard); }, discard);
    };
    const std::shared_ptr<ProjectTab> settling = *held;
    guard("settling pending edits", [&] { settling->session.commitGradient(movePixels); }, movePixels);
}

void ProjectWorkspace::confirmQuit(std::function<void(bool)> done)
{
    if (managing) {
        finish(done, false);
        return;
    }
    done = once(std::move(done));
    guard(
        "quitting",
        [&] {
            if (!finishTextEditing()) {
                finish(done, false);
                return;
            }
            QPointer<ProjectWorkspace> self(this);
            settlePendingEdits([self, done] {
                if (!self)
                    return;
                bool raised = false;
                self->guard(
                    "quitting",
                    [&] {
                        if (!self->canSwitch()) {
                            qCWarning(lcApp) << "Quit refused: the project is still busy";
                            self->finish(done, false);
                            return;
                        }
                        // Raised first: a failure inside setManaging must still lower it.
                        raised = true;
                        self->setManaging(true);
                        self->askNext(self->quitOrder(), 0, done);
                    },
                    [&] {
                        if (raised)
                            self->endFlow(done, false);
                        else
                            self->finish(done, false);
                    });
            });
        },
        [&] { finish(done, false); });
}

void ProjectWorkspace::askNext(std::vector<std::shared_ptr<ProjectTab>> order, std::size_t index,
                               std::function<void(bool)> done)
{
    if (index >= order.size()) {
        endFlow(done, true);
        return;
    }
    const std::shared_ptr<ProjectTab> asked = order[index];
    selectedID = asked->id;
    asked->controller.window = window;
    Q_EMIT changed();

    QPointer<ProjectWorkspace> self(this);
    auto held = std::make_shared<std::vector<std::shared_ptr<ProjectTab>>>(std::move(order));
    asked->controller.confirmQuit([self, held, index, done](bool agreed) {
        std::vector<std::shared_ptr<ProjectTab>> remaining = std::exchange(*held, {});
        const auto release = qScopeGuard([&] { releaseLater(remaining); });
        if (!self || remaining.empty())
            return;
        self->guard(
            "quitting",
            [&] {
                if (!agreed)
                    self->endFlow(done, false);
                else
                    self->askNext(remaining, index + 1, done);
            },
            [&] { self->endFlow(done, false); });
    });
}

void ProjectWorkspace::closeWindow(QWidget *window)
{
    EditorSession &session = current().session;
    if (!session.isImporting || session.importRequests.empty()) {
        confirmClose(window);
        return;
    }
    // Closing the window gives up the imports under way (a Photoshop file being read or listed,
    // a camera raw file on its develop sheet, the files still queued); the question comes once
    // they have ended (a read stops within a band of rows) or, failing that, after
    // importEndWait, when a still busy project refuses as always.
    qCInfo(lcApp) << "closing the window: the imports under way are given up";
    session.abandonImports();
    const QPointer<QWidget> target(window);
    auto *wait = new QTimer(this);
    wait->setInterval(20);
    QElapsedTimer started;
    started.start();
    connect(wait, &QTimer::timeout, this, [this, wait, target, started] {
        if (current().session.isImporting && started.elapsed() < importEndWait)
            return;
        wait->stop();
        wait->deleteLater();
        guard("quitting", [&] { confirmClose(target); }, {});
    });
    wait->start();
}

void ProjectWorkspace::confirmClose(QWidget *window)
{
    QPointer<ProjectWorkspace> self(this);
    const QPointer<QWidget> target(window);
    confirmQuit([self, target](bool agreed) {
        if (!agreed || !self)
            return;
        self->guard(
            "quitting",
            [&] {
                // This runs from the workspace's own queued call: the tabs may go at once.
                const std::vector<std::shared_ptr<ProjectTab>> released = std::exchange(self->tabs, {});
                self->addTab(false);
                if (target) {
                    target->setProperty("closeConfirmed", true);
                    target->close();
                }
            },
            {});
    });
}
