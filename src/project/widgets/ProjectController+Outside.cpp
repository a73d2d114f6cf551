// Changes other programs make to the open project folder: watch it, compare digests, and reload
// silently, ask, or wait.
#include "project/widgets/ProjectController.h"

#include "raster/Logging.h"
#include "project/widgets/ProjectTab.h"
#include "session/EditorSession.h"
#include "project/ProjectWatcher.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

void ProjectController::watchProject(const QString &path)
{
    // Already watching this folder; the running watcher is kept.
    if (watcher && watcher->folderPath() == path)
        return;
    // Built before the old one is replaced, so the old watcher stays in place if construction
    // throws.
    auto fresh = std::make_unique<ProjectWatcher>(path, [this] { noteExternalChange(); });
    watcher = std::move(fresh);
}

void ProjectController::stopWatchingProject()
{
    watcher.reset();
    // Forgotten with the watcher, so the next project is not compared with this one's digest.
    knownDigest.reset();
    recheckTimer.stop();
    externalChangePending = false;
}

// Computes the digest in a job and calls done whether or not there is one.
void ProjectController::rememberProjectDigest(const QString &path, std::function<void()> done)
{
    // A digest that cannot be had is none, as folderDigest reports it.
    const auto adopt = [this, done = std::move(done)](const std::optional<QByteArray> &digest) {
        knownDigest = digest;
        done();
    };
    EditorSession::JobEnd end = jobEnd("a project digest");
    end.showFailure = [adopt](const QString &) { adopt(std::nullopt); };
    session.runJob([path] { return folderDigest(path); }, adopt, std::move(end));
}

void ProjectController::adoptDigest(const QString &path, const std::optional<QByteArray> &digest,
                                    std::function<void()> done)
{
    if (!digest) {
        rememberProjectDigest(path, std::move(done));
        return;
    }
    // The digest that came with the read is preferred: one computed later could already include
    // another program's change and hide it. On this path done runs before the function returns,
    // otherwise only after the job.
    knownDigest = digest;
    done();
}

void ProjectController::noteExternalChange()
{
    // Two flags carry the state: pending means a report has not been judged, checking means a
    // round is running. Three reports during one round therefore cause just one more round.
    externalChangePending = true;
    if (checkingExternalChange)
        return; // the running check loops once more when it ends
    checkingExternalChange = true;
    checkExternalChange();
}

void ProjectController::resumeExternalChangeCheck()
{
    if (externalChangePending)
        noteExternalChange();
}

void ProjectController::checkExternalChange()
{
    if (!externalChangePending || !session.projectPath || !session.document) {
        checkingExternalChange = false;
        externalChangePending = false;
        return;
    }
    // Cleared before the digest is computed, so a report arriving meanwhile sets it again and is
    // not lost.
    externalChangePending = false;
    const QString path = *session.projectPath;
    if (writing) {
        // Settled against the digest the running save records, once it has ended.
        checkingExternalChange = false;
        externalChangePending = true;
        finishWriting([this] { resumeExternalChangeCheck(); });
        return;
    }
    EditorSession::JobEnd end = jobEnd("a project digest");
    // A failed job is judged like a missing digest, so the round still ends properly.
    end.showFailure = [this, path](const QString &) { judgeDigest(path, std::nullopt); };
    session.runJob([path] { return folderDigest(path); },
                   [this, path](const std::optional<QByteArray> &digest) { judgeDigest(path, digest); },
                   std::move(end));
}

void ProjectController::judgeDigest(const QString &path, const std::optional<QByteArray> &digest)
{
    // A save may have begun while the digest was computed, which could then describe a
    // half-written folder. It is thrown away and the check resumes after the save.
    if (writing) {
        checkingExternalChange = false;
        externalChangePending = true;
        finishWriting([this] { resumeExternalChangeCheck(); });
        return;
    }
    // No digest (a folder half-written or gone): wait for the watcher's next report.
    if (!digest || knownDigest == digest) {
        // Goes back instead of just returning: that either takes up a report that came in
        // meanwhile or clears the checking flag.
        checkExternalChange();
        return;
    }
    if (!canStart() || session.transformEdit) {
        // Cleared so that a later call can start a new round; left set, it would turn every later
        // report away.
        checkingExternalChange = false;
        scheduleRecheck();
        return;
    }
    // Equal revisions mean there are no unsaved changes to lose, so the reload needs no question.
    if (session.history.revision() == session.history.savedRevision()) {
        reloadFromDisk(path, [this] { checkExternalChange(); });
        return;
    }
    // The question is put off while the window is not in front, and the change stays pending for
    // resumeExternalChangeCheck or the next report.
    if (window.isNull() || !isFrontmost()) {
        checkingExternalChange = false;
        externalChangePending = true;
        return;
    }
    const int savesBefore = saveCount;
    askToRevert([this, path, digest, savesBefore](bool revert) {
        if (revert) {
            reloadFromDisk(path, [this] { checkExternalChange(); });
            return;
        }
        // Keep Mine: the same disk state is not reported again, unless a save moved on meanwhile.
        if (saveCount == savesBefore)
            knownDigest = digest;
        checkExternalChange();
    });
}

void ProjectController::scheduleRecheck()
{
    externalChangePending = true;
    // The wait doubles with each attempt: with a first delay d it is d, 2d, 4d and so on, up to d
    // shifted by maxRecheckAttempts. reloadFromDisk sets the count back to zero.
    recheckTimer.start(firstRecheckDelayMs << recheckAttempts);
    recheckAttempts = std::min(recheckAttempts + 1, maxRecheckAttempts);
}


void ProjectController::askToRevert(std::function<void(bool)> answer)
{
    const QString name = session.projectPath ? QFileInfo(*session.projectPath).fileName()
                                             : QStringLiteral("Untitled");
    auto *box = new QMessageBox(window.data());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(QStringLiteral("“%1” was changed on disk.").arg(name));
    box->setInformativeText(QStringLiteral(
        "Another app changed this project. You can revert to the version on disk, losing your "
        "unsaved changes, or keep what you have."));
    QPushButton *revert = box->addButton(QStringLiteral("Revert"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Keep Mine"), QMessageBox::RejectRole);
    // Only a click on Revert answers true; closing the box in another way counts as Keep Mine.
    connect(box, &QDialog::finished, this, [box, revert, answer = std::move(answer)](int) {
        answer(box->clickedButton() == revert);
    });
    box->open();
}

void ProjectController::reloadFromDisk(const QString &path, std::function<void()> done)
{
    recheckAttempts = 0;
    // Each way out below has to lift this mark and then call done, which continues the check.
    session.setIsProjectBusy(true);
    finishWriting([this, path, done = std::move(done)] {
        load(path, [this, path, done](Loaded loaded) {
            if (!loaded.snapshot) {
                // Left as it is: the watcher's next report tries again.
                qCInfo(lcIO).noquote() << "the changed package did not load yet:" << loaded.error;
                session.setIsProjectBusy(false);
                done();
                return;
            }
            // The project may have been closed or replaced during the load; the result then no
            // longer belongs to this tab.
            if (session.projectPath != path || !session.document) {
                session.setIsProjectBusy(false);
                done();
                return;
            }
            session.reloadProject(*loaded.snapshot);
            // The digest is adopted before done runs, because the next check compares with it and
            // would otherwise take the version just loaded for a new change.
            adoptDigest(path, loaded.digest, [this, path, done] {
                qCInfo(lcIO).noquote() << "reloaded" << path << "after it changed on disk";
                session.setIsProjectBusy(false);
                done();
            });
        });
    });
}
