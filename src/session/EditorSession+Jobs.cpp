// The one way background work runs: a computation on the global pool, one watcher parented to the
// session, and one end on the GUI thread that installs, drops or reports, and always settles.
#include "session/EditorSession.h"

#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "document/ProjectError.h"
#include "raster/CancellationError.h"
#include "io/ImageImportError.h"

#include <QFutureWatcher>
#include <QScopeGuard>
#include <QThreadPool>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Runs one step of a job's end; what it throws is logged, never passed on.
template<typename Step>
void guarded(const char *jobName, const char *what, Step &&step) noexcept
{
    try {
        step();
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote() << QString::fromUtf8(jobName) << what << "failed:" << error.what();
    } catch (...) {
        qCWarning(lcApp).noquote() << QString::fromUtf8(jobName) << what << "failed";
    }
}

} // namespace

void EditorSession::startJob(std::function<void()> compute, std::function<void()> install, JobEnd end)
{
    auto *watcher = new QFutureWatcher<void>(this);
    // Connected before the future is set, so an already finished job still reports.
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, install = std::move(install), end]() {
                watcher->deleteLater();
                std::exception_ptr failure;
                try {
                    watcher->waitForFinished(); // rethrows what the job threw
                } catch (...) {
                    failure = std::current_exception();
                }
                finishJob(failure, install, end);
            });
    try {
        watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(compute)));
    } catch (...) {
        // The job could not even start (no memory for the task): it ends here, failed.
        watcher->disconnect(this);
        watcher->deleteLater();
        finishJob(std::current_exception(), {}, end);
    }
}

void EditorSession::finishJob(std::exception_ptr failure, const std::function<void()> &install,
                              const JobEnd &end) noexcept
{
    // Every path ends here: the busy flag clears (which resumes waiting project work), the job's
    // own settling runs, and queued file requests get their turn.
    const auto settle = qScopeGuard([this, &end] {
        if (end.holdsProjectBusy)
            guarded(end.name, "clearing the busy flag", [this] { setIsProjectBusy(false); });
        if (end.settle)
            guarded(end.name, "settling", end.settle);
        guarded(end.name, "resuming file requests", [this] { resumeFileRequests(); });
    });
    try {
        if (end.isCurrent && !end.isCurrent()) {
            qCDebug(lcApp).noquote() << QString::fromUtf8(end.name) << "ended for a state that is gone";
            return;
        }
        if (failure)
            std::rethrow_exception(failure);
        if (install)
            install();
    } catch (...) {
        const std::exception_ptr thrown = std::current_exception();
        guarded(end.name, "reporting its failure", [&] {
            const std::optional<QString> message = jobFailureMessage(thrown, end);
            if (!message)
                return; // cancelled
            if (end.showFailure)
                end.showFailure(*message);
            else
                setBrushError(*message);
        });
    }
}

std::optional<QString> EditorSession::jobFailureMessage(const std::exception_ptr &failure, const JobEnd &end)
{
    try {
        std::rethrow_exception(failure);
    } catch (const QUnhandledException &wrapped) {
        // Qt Concurrent wraps what is not a QException; our own errors are inside.
        if (wrapped.exception())
            return jobFailureMessage(wrapped.exception(), end);
        if (end.otherFailure)
            return end.otherFailure(failure);
        qCWarning(lcApp).noquote() << QString::fromUtf8(end.name) << "failed";
    } catch (const CancellationError &) {
        return std::nullopt;
    } catch (const RasterError &error) { // ExportError too
        return QString::fromUtf8(error.what());
    } catch (const ProjectError &error) {
        return QString::fromUtf8(error.what());
    } catch (const ImageImportError &error) {
        return QString::fromUtf8(error.what());
    } catch (const std::exception &error) {
        if (end.otherFailure)
            return end.otherFailure(failure);
        qCWarning(lcApp).noquote() << QString::fromUtf8(end.name) << "failed:" << error.what();
    } catch (...) {
        if (end.otherFailure)
            return end.otherFailure(failure);
        qCWarning(lcApp).noquote() << QString::fromUtf8(end.name) << "failed";
    }
    return genericJobFailureMessage();
}

QString EditorSession::genericJobFailureMessage()
{
    return QStringLiteral("The operation could not be completed.");
}
