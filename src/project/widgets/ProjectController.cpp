/*
 * Provides the steps that the open, save, close and size flows are built from: settling edits,
 * taking and releasing the project gate, queueing behind a write, running background jobs, showing
 * alerts and judging paths. A gated flow calls settleFirst(), then begin(), does its work and ends
 * by clearing the busy flag before its completion is posted. The `writing` flag and the
 * `afterWriting` list order flows around a background save, which no longer holds the gate. The
 * static path, digest and error-text helpers use no controller state, so jobs call them from their
 * own threads.
 */
#include "project/widgets/ProjectController.h"

#include "raster/Logging.h"
#include "project/widgets/ProjectTab.h"
#include "session/EditorSession.h"
#include "project/ProjectDigest.h"
#include "project/ProjectStore.h"
#include "project/ProjectWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <new>
#include <stdexcept>

// Needs a non-null exception pointer, as rethrowing a null one is undefined. The order of the
// handlers matters: std::exception is a base of the two before it and would swallow them if it
// came first. A std::logic_error, for instance, is logged and the user sees only the fallback
// sentence.
QString ProjectController::failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc &) {
        return QStringLiteral("There is not enough memory to complete the operation.");
    } catch (const std::runtime_error &error) {
        return QString::fromUtf8(error.what() ? error.what() : "");
    } catch (const std::exception &error) {
        qCWarning(lcIO) << "a file job failed:" << error.what();
    } catch (...) {
        qCWarning(lcIO) << "a file job failed";
    }
    return fallbackErrorText();
}

QString ProjectController::fallbackErrorText()
{
    return QStringLiteral("The operation could not be completed.");
}

ProjectController::ProjectController(EditorSession &session)
    : session(session)
    , recheckTimer(this)
{
    // Each retry has to be scheduled anew; a repeating timer would go on calling
    // noteExternalChange() by itself.
    recheckTimer.setSingleShot(true);
    recheckTimer.setTimerType(Qt::PreciseTimer);
    connect(&recheckTimer, &QTimer::timeout, this, &ProjectController::noteExternalChange);
}

// Defined here because the header only forward-declares ProjectWatcher, and destroying the
// unique_ptr to it needs the complete type.
ProjectController::~ProjectController() = default;



void ProjectController::settleFirst(EditorSession::Settling purpose, std::function<void()> then,
                                    std::function<void()> refused)
{
    const QPointer<ProjectController> self(this);
    // Wraps each step with a guarded pointer, since settling may end after the tab is gone. An
    // empty step is accepted and does nothing.
    const auto ifAlive = [self](std::function<void()> step) {
        return [self, step = std::move(step)] {
            if (self && step)
                step();
        };
    };
    session.settlePendingEdits(ifAlive(std::move(then)), purpose, ifAlive(std::move(refused)));
}

bool ProjectController::begin(EditorSession::Settling purpose)
{
    const bool closing
        = purpose == EditorSession::Settling::closing || purpose == EditorSession::Settling::closingWindow;
    // The conditional covers the whole test: `||` binds tighter than `?:`. A closing flow is
    // refused if it could not start once settled or if a text draft is still open; every other
    // purpose asks canStartProjectOperation().
    if (closing ? !session.canStartOnceSettled(purpose) || session.textDraft : !session.canStartProjectOperation())
        return false;
    // A flow that did not settle first would leave the edit out.
    if (session.holdsPendingEdit())
        return false;
    // Comes after the last refusal, so a begin() that returns false leaves the crop as it was.
    session.cancelCrop();
    session.setIsProjectBusy(true);
    return true;
}

void ProjectController::post(std::function<void()> done)
{
    if (!done)
        return;
    // The queued call lets the caller's stack unwind before done runs. It is bound to this object,
    // so Qt drops it if the controller is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [done = std::move(done)] {
            // Exceptions must not escape into Qt's event loop, so they end here.
            try {
                done();
            } catch (const std::exception &error) {
                qCWarning(lcIO) << "a file operation's completion failed:" << error.what();
            } catch (...) {
                qCWarning(lcIO) << "a file operation's completion failed";
            }
        },
        Qt::QueuedConnection);
}

void ProjectController::finish(std::function<void(bool)> done, bool result)
{
    if (done)
        post([done = std::move(done), result] { done(result); });
}

void ProjectController::finishWriting(std::function<void()> continuation)
{
    if (!continuation)
        return;
    // endWrite() sends each waiting continuation through here again. If two saves wait, the first
    // one may start a new write; the second then finds `writing` set and goes back into the queue
    // instead of overlapping it.
    if (!writing)
        continuation();
    else
        afterWriting.push_back(std::move(continuation));
}

void ProjectController::release(const std::function<void(bool)> &done, bool result)
{
    // Cleared at once, while done runs in a later turn, so done finds the gate open.
    session.setIsProjectBusy(false);
    finish(done, result);
}

void ProjectController::fail(const QString &title, const QString &text,
                             const std::function<void(bool)> &done)
{
    // The gate stays held while the alert is up, so nothing else can start behind it.
    showError(title, text, [this, done] { release(done, false); });
}

void ProjectController::load(const QString &path, std::function<void(Loaded)> done)
{
    // Both ends of the job, its result and its failure, report through this one wrapper, which
    // keeps exceptions thrown by done out of the job machinery.
    const auto complete = [done = std::move(done)](const Loaded &loaded) {
        try {
            done(loaded);
        } catch (const std::exception &error) {
            qCWarning(lcIO) << "a project load's completion failed:" << error.what();
        } catch (...) {
            qCWarning(lcIO) << "a project load's completion failed";
        }
    };
    EditorSession::JobEnd end = jobEnd("a project load");
    // No alert is shown here: the caller gets the message in the result's error and decides how to
    // present it.
    end.showFailure = [complete](const QString &message) {
        Loaded failed;
        failed.error = message;
        complete(failed);
    };
    session.runJob(
        [path]() -> Loaded {
            Loaded loaded;
            // Taken before the read: a change that lands while the folder is read then differs
            // from it, so the check after the open sees it instead of absorbing it.
            loaded.digest = folderDigest(path);
            try {
                loaded.snapshot = ProjectStore::load(path);
            } catch (...) {
                // A failed load must carry no snapshot, because callers take its presence as
                // success.
                loaded.snapshot.reset();
                loaded.error = failureText(std::current_exception());
            }
            return loaded;
        },
        complete, std::move(end));
}

EditorSession::JobEnd ProjectController::jobEnd(const char *name)
{
    EditorSession::JobEnd end;
    end.name = name;
    // The controller's flows own their gate; a destroyed controller drops its jobs' results.
    end.isCurrent = [self = QPointer<ProjectController>(this)] { return !self.isNull(); };
    // Only the default wording; a caller may replace it before starting the job, as
    // resizeProject() does.
    end.otherFailure = [](const std::exception_ptr &failure) { return failureText(failure); };
    return end;
}

void ProjectController::showError(const QString &title, const QString &text,
                                  std::function<void()> done)
{
    // An empty informative text gets no label at all, and an empty alert explains nothing.
    const QString shown = text.isEmpty() ? fallbackErrorText() : text;
    qCWarning(lcIO).noquote() << title + QStringLiteral(": ") + shown;

    auto *box = new QMessageBox(window.data());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(title);
    box->setInformativeText(shown);
    // Failure texts name files and may hold markup characters: show them literally.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    else
        qCWarning(lcIO) << "the alert has no informative label";
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // Runs however the alert is closed, the result code being ignored. The box opens without
    // blocking, so whatever must wait for the user belongs in done and not after the call to
    // showError().
    connect(box, &QDialog::finished, this, [done = std::move(done)](int) {
        try {
            if (done)
                done();
        } catch (const std::exception &error) {
            qCWarning(lcIO) << "an alert's continuation failed:" << error.what();
        } catch (...) {
            qCWarning(lcIO) << "an alert's continuation failed";
        }
    });
    box->open();
}

bool ProjectController::isProject(const QUrl &url)
{
    // The trailing slash has to go first, or the file name and with it the suffix would be empty.
    // “/a/Art.TAVR/” becomes “/a/Art.TAVR”, whose suffix lowers to “tavr” and matches;
    // “Art.tavr.bak” has the suffix “bak” and does not.
    const QString path = url.adjusted(QUrl::StripTrailingSlash).path(QUrl::FullyDecoded);
    return QFileInfo(path).suffix().toLower() == QLatin1String("tavr");
}

bool ProjectController::samePlace(const std::optional<QString> &projectPath, const QString &path)
{
    if (!projectPath)
        return false;
    const auto resolved = [](const QString &text) {
        const QFileInfo info(text);
        // Resolves symbolic links, so a project and a link to it compare equal. Qt returns an
        // empty string for a path that does not exist, hence the fallback.
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    };
    return resolved(*projectPath) == resolved(path);
}

std::optional<QByteArray> ProjectController::folderDigest(const QString &path)
{
    // Nothing thrown here reaches the caller, so a missing digest cannot turn a finished load or
    // save into a failure.
    try {
        return ProjectDigest::compute(path);
    } catch (const std::exception &error) {
        qCDebug(lcIO).noquote() << "no digest for" << ('"' + path + '"') << QString::fromUtf8(error.what());
    } catch (...) {
        qCDebug(lcIO).noquote() << "no digest for" << ('"' + path + '"');
    }
    return std::nullopt;
}


ProjectController::SaveTarget ProjectController::saveTarget(const QString &path)
{
    // Asked before looking at the path itself, so a new name inside another project is refused
    // even though nothing lies there yet. Every problem other than insideProject is reported as
    // NotProject.
    if (const std::optional<ProjectStore::TargetRefusal> refusal = ProjectStore::saveTargetRefusal(path))
        return refusal->problem == ProjectError::TargetProblem::insideProject ? SaveTarget::InsideProject
                                                                               : SaveTarget::NotProject;
    const QFileInfo info(path);
    if (!info.exists()) // nothing there; the user is not asked to write where a dangling link leads
        return info.isSymLink() ? SaveTarget::NotProject : SaveTarget::Free;
    // Whatever exists and was not refused above counts as a replaceable project, so this answer
    // rests entirely on saveTargetRefusal().
    return SaveTarget::Project;
}
