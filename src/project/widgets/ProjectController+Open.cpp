// Opening a project folder into the tab.
#include "project/widgets/ProjectController.h"

#include "session/EditorSession.h"
#include "project/RecentProjects.h"

#include <QFileDialog>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace {

QString openFailureTitle()
{
    return QStringLiteral("Couldn’t open the project");
}

} // namespace

void ProjectController::open(std::optional<QString> path, std::function<void(bool)> done)
{
    if (openInWorkspace(path, done))
        return;
    // The project takes the place of the document: its edits in progress land first.
    settleFirst(
        EditorSession::Settling::closing, [this, path, done] { openSettled(path, done); },
        [this, done] { finish(done, false); });
}

void ProjectController::openSettled(std::optional<QString> path, std::function<void(bool)> done)
{
    if (!begin()) {
        finish(std::move(done), false);
        return;
    }
    if (path) {
        openPath(*path, std::move(done));
        return;
    }

    auto *dialog = new QFileDialog(window.data(), QStringLiteral("Open Project"), QString(), QString());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    connect(dialog, &QDialog::finished, this, [this, dialog, done = std::move(done)](int result) {
        if (result != QDialog::Accepted) {
            release(done, false);
            return;
        }
        openPath(dialog->selectedFiles().value(0), done);
    });
    dialog->open();
}

void ProjectController::openPath(QString path, std::function<void(bool)> done)
{
    // "A.tavr//" names the same folder as "A.tavr"; the root stays "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        const bool loop = errno == ELOOP;
        // A vanished recent entry leaves the menu at once.
        RecentProjects::shared()->refresh();
        fail(openFailureTitle(),
             (loop ? QStringLiteral("The file “%1” couldn’t be opened because it is a link that leads round in a loop.")
                   : QStringLiteral("The file “%1” couldn’t be opened because there is no such file."))
                 .arg(QFileInfo(path).fileName()),
             done);
        return;
    }

    // Never read a folder this tab is still writing.
    finishWriting([this, path, done] {
        load(path, [this, path, done](Loaded loaded) {
            if (!loaded.snapshot) {
                // On an empty tab there is no current document to keep: the alert says only
                // that the project could not be opened.
                static const QString kept = QStringLiteral(" The current document has not been replaced.");
                const bool emptyTab = !session.document;
                fail(openFailureTitle(),
                     emptyTab && loaded.error.endsWith(kept) ? loaded.error.chopped(kept.size()) : loaded.error, done);
                return;
            }
            const int savesBefore = saveCount;
            confirmReplacement([this, path, done, loaded, savesBefore](bool proceed) {
                if (!proceed) {
                    release(done, false);
                    return;
                }
                // The question saved this very folder: what was read before it is out of date.
                if (saveCount != savesBefore && samePlace(session.projectPath, path)) {
                    load(path, [this, path, done](Loaded again) {
                        if (!again.snapshot)
                            fail(openFailureTitle(), again.error, done);
                        else
                            install(*again.snapshot, path, again.digest, done);
                    });
                    return;
                }
                install(*loaded.snapshot, path, loaded.digest, done);
            });
        });
    });
}

void ProjectController::install(const ProjectSnapshot &snapshot, const QString &path,
                                const std::optional<QByteArray> &digest,
                                const std::function<void(bool)> &done)
{
    session.installProject(snapshot, path);
    RecentProjects::shared()->note(path);
    adoptDigest(path, digest, [this, path, done] {
        watchProject(path);
        release(done, true);
        // A change between the read and the start of watching went unreported: look once.
        noteExternalChange();
    });
}
