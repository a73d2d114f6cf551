// Saving the tab's document as a project folder, and the unsaved-changes question.
#include "project/widgets/ProjectController.h"

#include "raster/Logging.h"
#include "session/EditorSession.h"
#include "io/ImageExporter.h"
#include "project/ProjectStore.h"
#include "project/RecentProjects.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString saveFailureTitle()
{
    return QStringLiteral("Couldn’t save the project");
}

QString notAProjectText(const QString &path)
{
    return QStringLiteral("“%1” is not a project. Choose another name.").arg(QFileInfo(path).fileName());
}

QString insideProjectText(const QString &path)
{
    return QStringLiteral("“%1” would be inside another project. Choose another place.")
        .arg(QFileInfo(path).fileName());
}

// The refusal of a place a project must not be written to; empty when it may be written.
QString refusalOf(const QString &path)
{
    switch (ProjectController::saveTarget(path)) {
    case ProjectController::SaveTarget::NotProject:
        return notAProjectText(path);
    case ProjectController::SaveTarget::InsideProject:
        return insideProjectText(path);
    case ProjectController::SaveTarget::Free:
    case ProjectController::SaveTarget::Project:
        break;
    }
    return {};
}

struct Written
{
    std::optional<QString> error;     // the failure text; none on success
    std::optional<QByteArray> digest; // of the folder right after it was written
};

} // namespace

void ProjectController::save(bool saveAs, std::function<void(bool)> done)
{
    if (!session.document) {
        finish(std::move(done), false);
        return;
    }
    // What the canvas shows is what is saved: a pending gradient or transform lands first. A save
    // asked for while this tab writes runs after that write.
    const auto refused = [this, done] { finish(done, false); };
    settleFirst(EditorSession::Settling::writing, [this, saveAs, done, refused] {
        finishWriting([this, saveAs, done, refused] {
            if (!begin()) {
                refused();
                return;
            }
            prepareSave(saveAs, [this, done](std::optional<Prepared> target) {
                if (!target) {
                    release(done, false);
                    return;
                }
                write(std::move(*target), [this, done](bool written) { finish(done, written); });
                // The snapshot is taken: the user may edit while the job writes.
                session.setIsProjectBusy(false);
            });
        });
    }, refused);
}

void ProjectController::saveCurrent(bool saveAs, std::function<void(bool)> done, EditorSession::Settling purpose)
{
    if (!session.document) {
        done(true);
        return;
    }
    // The question may be answered while an import runs on: what the canvas shows lands first.
    settleFirst(
        purpose,
        [this, saveAs, done] {
            prepareSave(saveAs, [this, done](std::optional<Prepared> target) {
                if (target)
                    write(std::move(*target), done);
                else
                    done(false);
            });
        },
        [done] { done(false); });
}

void ProjectController::prepareSave(bool saveAs, std::function<void(std::optional<Prepared>)> done)
{
    // The revision first: an edit can only make the snapshot newer than the revision it claims.
    const QUuid revision = session.history.revision();
    if (!session.document) {
        done(std::nullopt);
        return;
    }
    Prepared prepared{std::make_shared<const CanvasDocument>(session.documentWithoutPreviews()), session.activeLayerID,
                      QString(), revision};
    if (!saveAs && session.projectPath) {
        prepared.path = *session.projectPath;
        done(std::move(prepared));
        return;
    }

    auto *dialog = new QFileDialog(window.data(),
                                   saveAs ? QStringLiteral("Save Project As") : QStringLiteral("Save Project"),
                                   QString(), QString());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // No default suffix: the widget dialog would turn a typed "B" into an existing "B.tavr" and
    // step into that folder. The name is completed and checked below instead, and so is
    // replacing what exists.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->selectFile(session.projectPath ? QFileInfo(*session.projectPath).fileName()
                                           : QStringLiteral("Untitled.tavr"));
    connect(dialog, &QDialog::finished, this,
            [this, dialog, prepared = std::move(prepared), done = std::move(done)](int result) {
                if (result != QDialog::Accepted) {
                    done(std::nullopt);
                    return;
                }
                chooseSaveTarget(prepared, dialog->selectedFiles().value(0), done);
            });
    dialog->open();
}

void ProjectController::chooseSaveTarget(Prepared prepared, const QString &chosen,
                                         std::function<void(std::optional<Prepared>)> done)
{
    if (chosen.isEmpty()) {
        done(std::nullopt);
        return;
    }
    const auto refuse = [this, done](const QString &text) {
        showError(saveFailureTitle(), text, [done] { done(std::nullopt); });
    };

    if (!isProject(QUrl::fromLocalFile(chosen))) {
        const QFileInfo extended(chosen + QStringLiteral(".tavr"));
        if (extended.exists() || extended.isSymLink()) {
            refuse(QStringLiteral("“%1” already exists. Choose another name.").arg(extended.fileName()));
            return;
        }
        if (const QString refusal = refusalOf(extended.filePath()); !refusal.isEmpty()) {
            refuse(refusal);
            return;
        }
        prepared.path = extended.filePath();
        done(std::move(prepared));
        return;
    }

    // A name in the project extension is taken as given: it may replace a project, nothing else.
    if (const QString refusal = refusalOf(chosen); !refusal.isEmpty()) {
        refuse(refusal);
        return;
    }
    Prepared target = std::move(prepared);
    target.path = chosen;
    if (saveTarget(chosen) != SaveTarget::Project || samePlace(session.projectPath, chosen)) {
        done(std::move(target));
        return;
    }

    auto *box = new QMessageBox(window.data());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(QStringLiteral("“%1” already exists. Do you want to replace it?").arg(QFileInfo(chosen).fileName()));
    box->setInformativeText(QStringLiteral("Another project with this name is already there. "
                                           "Replacing it deletes its layers and images."));
    QPushButton *replace = box->addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QDialog::finished, this, [box, replace, target = std::move(target), done](int) {
        if (box->clickedButton() == replace)
            done(target);
        else
            done(std::nullopt);
    });
    box->open();
}

void ProjectController::write(Prepared target, std::function<void(bool)> done)
{
    writing = true;
    // The stored form of a large project is tens of megabytes of layer records: it is made in
    // the job, from the document copy, never on this thread.
    const std::shared_ptr<const CanvasDocument> document = std::exchange(target.document, nullptr);
    const std::optional<QUuid> activeLayerID = target.activeLayerID;
    const auto finished = [this, target, done = std::move(done)](const Written &written) {
        if (written.error) {
            // Waiting flows wait until the alert is dismissed.
            showError(saveFailureTitle(), *written.error, [this, done] { endWrite(false, done); });
            return;
        }
        session.history.setSavedRevision(target.revision);
        session.setProjectPath(target.path);
        ++saveCount;
        RecentProjects::shared()->note(target.path);
        // `writing` stays set until the digest of what was written is known, so this
        // save is never taken for a change made by another program.
        adoptDigest(target.path, written.digest, [this, path = target.path, done] {
            watchProject(path);
            endWrite(true, done);
            noteExternalChange();
        });
    };
    EditorSession::JobEnd end = jobEnd("a project save");
    end.showFailure = [finished](const QString &message) {
        Written failed;
        failed.error = message;
        finished(failed);
    };
    session.runJob(
        [document, activeLayerID, path = target.path]() -> Written {
            Written written;
            try {
                const ProjectSnapshot snapshot = EditorSession::snapshotOf(*document, activeLayerID);
                // The place was checked when it was chosen; it may have changed since.
                if (const QString refusal = refusalOf(path); !refusal.isEmpty()) {
                    written.error = refusal;
                    return written;
                }
                std::optional<QuickLookImages> preview;
                try {
                    preview = ImageExporter::quickLookImages(snapshot);
                } catch (const std::runtime_error &error) {
                    qCWarning(lcIO) << "no preview for" << path << error.what();
                }
                ProjectStore::save(snapshot, path, preview);
            } catch (const ProjectStore::WriteFailure &failure) {
                written.error = ProjectStore::writeFailureText(failure, QFileInfo(path).fileName());
                return written;
            } catch (...) {
                written.error = failureText(std::current_exception());
                return written;
            }
            written.digest = folderDigest(path);
            return written;
        },
        finished, std::move(end));
}

void ProjectController::endWrite(bool result, const std::function<void(bool)> &done)
{
    writing = false;
    const std::vector<std::function<void()>> waiting = std::exchange(afterWriting, {});
    for (const std::function<void()> &continuation : waiting) {
        QMetaObject::invokeMethod(
            this, [this, continuation] { finishWriting(continuation); }, Qt::QueuedConnection);
    }
    if (done)
        done(result);
}

void ProjectController::confirmReplacement(std::function<void(bool)> done, EditorSession::Settling purpose)
{
    // The running write may be the one that leaves nothing to ask about.
    finishWriting([this, done = std::move(done), purpose] {
        if (!session.hasUnsavedChanges()) {
            done(true);
            return;
        }
        const QString name = session.projectPath ? QFileInfo(*session.projectPath).fileName() : untitledName;
        auto *box = new QMessageBox(window.data());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setIcon(QMessageBox::Warning);
        box->setText(QStringLiteral("Save changes to %1?").arg(name));
        box->setInformativeText(QStringLiteral("Your changes will be lost if you don’t save them."));
        // Without a document (every step undone) there is nothing to write: only the history,
        // which Redo would bring back, is at stake.
        QPushButton *saveButton
            = session.document ? box->addButton(QStringLiteral("Save"), QMessageBox::AcceptRole) : nullptr;
        box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton *discard = box->addButton(QStringLiteral("Don’t Save"), QMessageBox::DestructiveRole);
        connect(box, &QDialog::finished, this, [this, box, saveButton, discard, done, purpose](int) {
            QAbstractButton *clicked = box->clickedButton();
            if (saveButton && clicked == saveButton)
                saveCurrent(false, done, purpose);
            else
                done(clicked == discard);
        });
        box->open();
    });
}
