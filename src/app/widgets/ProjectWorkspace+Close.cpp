// Closing tabs and quitting.
#include "app/widgets/ProjectWorkspace.h"

#include "app/widgets/BlockedWindowClose.h"
#include "canvas/widgets/ToolNotice.h"
#include "raster/Logging.h"
#include "project/widgets/ProjectTab.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {

// Closing the window also asks the tabs whose imports are under way.
EditorSession::Settling quitPurpose(bool closingWindow)
{
    return closingWindow ? EditorSession::Settling::closingWindow : EditorSession::Settling::closing;
}

} // namespace

void ProjectWorkspace::close(QUuid id, std::function<void()> done)
{
    // The tab's controller settles its edits in progress before it asks: they keep nothing off.
    const std::shared_ptr<ProjectTab> closing = tab(id);
    if (managing || !current().session.canStartOnceSettled(EditorSession::Settling::closing) || !closing
        || !canClose(*closing)) {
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
                        if (agreed) {
                            // Agreed: what the tab's sheets preview goes with it.
                            (*held)->session.cancelPreviews();
                            self->removeTab(id);
                        }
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
    const auto next = [self, held, done] {
        const auto release = qScopeGuard([&] { releaseLater({std::exchange(*held, nullptr)}); });
        if (self)
            done();
    };
    const std::shared_ptr<ProjectTab> settling = *held;
    guard(
        "settling pending edits",
        [&] { settling->session.settlePendingEdits(next, quitPurpose(closingWindow), next); }, next);
}

bool ProjectWorkspace::mayAskToQuit() const
{
    return !managing || (closingWindow && receiving);
}

void ProjectWorkspace::confirmQuit(std::function<void(bool)> done)
{
    if (!mayAskToQuit()) {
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
                        const EditorSession &front = self->current().session;
                        const EditorSession::Settling purpose = quitPurpose(self->closingWindow);
                        if (!self->mayAskToQuit() || !front.canStartOnceSettled(purpose)) {
                            qCWarning(lcApp) << "Quit refused: the project is still busy";
                            self->quitRefusedAsBusy = true;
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
    asked->controller.confirmQuit(
        [self, held, index, done](bool agreed) {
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
        },
        quitPurpose(closingWindow));
}

void ProjectWorkspace::closeWindow(QWidget *window)
{
    // A read under way never holds the window. Every tab is asked with its imports left running,
    // so that Cancel leaves them as they were; once every tab agreed they are all given up at
    // once and the window closes without waiting for a reader to end (the process does not wait
    // for it either). Files received from the command line or a drop are no different: their
    // flow waits for the answer before its next file, and ends, its other files left out, once
    // every tab agreed.
    if (closingWindow) {
        // While a question of the close is up, the request is the one being asked. Between an
        // answer and the end of its flow nothing asks, so the request waits for the flow to end
        // and is asked then, never dropped.
        if (heldClose != window && QApplication::activeModalWidget()) {
            qCInfo(lcApp) << "the window's close is being asked already";
            return;
        }
        holdClose(window, QStringLiteral("The window closes once the close under way has ended."));
        return;
    }
    if (const QString reason = closeWait(window); !reason.isEmpty()) {
        holdClose(window, reason);
        return;
    }
    heldClose.clear();
    if (closeRetry)
        closeRetry->stop();
    closingWindow = true;
    quitRefusedAsBusy = false;
    QPointer<ProjectWorkspace> self(this);
    const QPointer<QWidget> target(window);
    confirmQuit([self, target](bool agreed) {
        if (!self)
            return;
        self->closingWindow = false;
        if (!agreed) {
            // Refused by a tab that stayed busy, not by an answer: the close waits for it.
            if (std::exchange(self->quitRefusedAsBusy, false) && target) {
                QString reason = self->closeWait(target);
                if (reason.isEmpty())
                    reason = QStringLiteral("The window closes once the project is no longer busy.");
                self->holdClose(target, reason);
            }
            self->guard("receiving files", [&] { self->goOnAfterRefusedClose(); }, {});
            return;
        }
        // The flows end first: an import given up below finishes its request, whose completion
        // must find its flow ended.
        self->guard("quitting", [&] { self->endFlowsForClose(); }, {});
        self->guard(
            "quitting",
            [&] {
                // This runs from the workspace's own queued call: the tabs may go at once. Their
                // jobs hold copies of what they read, never the sessions.
                for (const std::shared_ptr<ProjectTab> &each : self->tabs) {
                    // Every tab agreed: the sheets' previews are dropped only now.
                    each->session.cancelPreviews();
                    if (each->session.isImporting)
                        qCInfo(lcApp) << "closing the window: the imports under way are given up";
                    each->session.abandonImports();
                }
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

QString ProjectWorkspace::closeWait(const QWidget *window) const
{
    if (managing && !receiving)
        return QStringLiteral("The window closes once the operation under way has ended.");
    if (const QWidget *dialog = BlockedWindowClose::holdingDialog(window)) {
        const QString title = dialog->windowTitle();
        return title.isEmpty() ? QStringLiteral("The window closes once the open dialog is answered.")
                               : QStringLiteral("The window closes once “%1” is answered.").arg(title);
    }
    for (const std::shared_ptr<ProjectTab> &each : quitOrder()) {
        if (each->session.canStartOnceSettled(EditorSession::Settling::closingWindow))
            continue;
        const QString reason = each->session.settleRefusal(EditorSession::Settling::closingWindow);
        if (!reason.isEmpty())
            return reason;
        return QStringLiteral("The window closes once “%1” is no longer busy.").arg(each->title());
    }
    return {};
}

void ProjectWorkspace::holdClose(QWidget *window, const QString &reason)
{
    // Said once per wait, and again only when the reason changes.
    const bool told = heldClose == window && closeRetry && closeRetry->isActive()
        && closeRetry->property("reason").toString() == reason;
    heldClose = window;
    if (!closeRetry) {
        closeRetry = new QTimer(this);
        closeRetry->setInterval(100);
        connect(closeRetry, &QTimer::timeout, this, [this] {
            guard(
                "closing the window",
                [this] {
                    if (!heldClose) {
                        closeRetry->stop();
                        return;
                    }
                    if (const QString reason = closeWait(heldClose); !reason.isEmpty())
                        holdClose(heldClose, reason);
                    else
                        closeWindow(heldClose);
                },
                [this] { closeRetry->stop(); });
        });
    }
    closeRetry->setProperty("reason", reason);
    closeRetry->start();
    if (told)
        return;
    qCInfo(lcApp).noquote() << "the window's close waits:" << reason;
    showWindowNotice(*window, reason);
}

void ProjectWorkspace::endFlowsForClose()
{
    ++windowCloses;
    waitingReceives.clear();
    openReports = 0;
    reportedFailures.clear();
    heldReceiveStep = nullptr;
    if (!receiving)
        return;
    qCInfo(lcApp) << "closing the window: the files still to be received are left out";
    receiving = false;
    endFlow(std::exchange(receiveDone, nullptr));
}

void ProjectWorkspace::goOnAfterRefusedClose()
{
    if (const std::function<void()> step = std::exchange(heldReceiveStep, nullptr))
        step();
    else if (!managing && !waitingReceives.empty())
        resumeReceives();
}
