// The export commands: Export PNG, Export As with its sheet, and the file dialog, background
// write and finishing step they share.
#include "project/widgets/ProjectController.h"

#include "raster/Logging.h"
#include "io/ExportError.h"
#include "io/ImageExporter.h"
#include "io/widgets/ExportAsSheet.h"
#include "project/widgets/ProjectTab.h"
#include "session/EditorSession.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>

#include <memory>
#include <utility>
#include <new>
#include <stdexcept>

namespace {

// A callback that runs at most once, however many paths reach it.
std::function<void()> once(std::function<void()> callback)
{
    // The callback sits in one shared holder, so all copies of the returned function share a
    // single use: the first call takes it out, and later calls find an empty function and do
    // nothing.
    auto held = std::make_shared<std::function<void()>>(std::move(callback));
    // Emptied before the call, so a callback that leads back here while it runs cannot run twice.
    return [held] {
        const std::function<void()> callback = std::exchange(*held, {});
        if (callback)
            callback();
    };
}

QString memoryMessage()
{
    return QString::fromUtf8(ExportError(ExportError::renderFailed).what());
}

} // namespace

QString ProjectController::exportFilter(ExportFormat format)
{
    switch (format) {
    case ExportFormat::PNG:
        return QStringLiteral("PNG image (*.png)");
    case ExportFormat::JPEG:
        return QStringLiteral("JPEG image (*.jpeg *.jpg *.jpe)");
    case ExportFormat::PDF:
        return QStringLiteral("PDF document (*.pdf)");
    }
    // Reached only by a value that matches none of the cases above.
    throw std::logic_error("unknown export format");
}

// The list must not be empty and its order matters: the first suffix is the one proposed and
// appended, the others are merely accepted. The entries stay lower case because settledExportPath
// lowers the typed suffix before looking it up.
QStringList ProjectController::exportSuffixes(ExportFormat format)
{
    switch (format) {
    case ExportFormat::PNG:
        return {QStringLiteral("png")};
    case ExportFormat::JPEG:
        return {QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("jpe")};
    case ExportFormat::PDF:
        return {QStringLiteral("pdf")};
    }
    throw std::logic_error("unknown export format");
}

// Without a project path, a JPEG export proposes "Untitled.jpeg".
QString ProjectController::proposedExportName(ExportFormat format) const
{
    const QString base =
        session.projectPath ? ProjectTab::nameWithoutSuffix(*session.projectPath) : QStringLiteral("Untitled");
    return base + QLatin1Char('.') + exportSuffixes(format).constFirst();
}

// Returns either a path to write or a refusal to show. For JPEG, "photo.JPG" is kept as typed,
// "photo" becomes "photo.jpeg" and "photo.png" becomes "photo.png.jpeg".
ProjectController::ExportPath ProjectController::settledExportPath(ExportFormat format, const QString &path)
{
    const QStringList suffixes = exportSuffixes(format);
    // A name that already has a fitting suffix is not checked for existence here, because the save
    // dialog asks about overwriting it. The name built below is one the dialog never asked about,
    // so it is refused when taken.
    if (suffixes.contains(QFileInfo(path).suffix().toLower()))
        return {path, {}};
    const QFileInfo candidate(path + QLatin1Char('.') + suffixes.constFirst());
    // A dangling link counts as taken: writing through it would create its target.
    if (!candidate.exists() && !candidate.isSymLink())
        return {candidate.filePath(), {}};
    return {std::nullopt, QStringLiteral("“%1” already exists. Choose another name.").arg(candidate.fileName())};
}

// Turns whatever was thrown into a text for the alert. It uses no controller state, so the job's
// work function can call it too.
QString ProjectController::exportFailureText(std::exception_ptr failure)
{
    try {
        // Rethrowing is the way to get at the type inside an exception_ptr. bad_alloc derives from
        // std::exception, so its handler has to come first.
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc &) {
        return memoryMessage();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what() ? error.what() : "");
    } catch (...) {
        // Only logged here; control then falls through to the general encoding message below.
        qCWarning(lcIO) << "an export failed with an unknown exception";
    }
    return QString::fromUtf8(ExportError(ExportError::encodeFailed).what());
}

void ProjectController::finishExport(const std::function<void()> &done)
{
    // The counterpart of a successful begin(): the busy mark is lifted before done is handed on.
    // An export path that ended without coming here would leave the session busy.
    session.setIsProjectBusy(false);
    post(done);
}

void ProjectController::exportPNG(std::function<void()> done)
{
    // What the canvas shows is what is exported: a pending gradient or transform lands first.
    if (!session.document) {
        // Nothing to export, but done is still posted so that whoever waits for the command is not
        // left waiting.
        post(std::move(done));
        return;
    }
    // If the edits cannot be settled, the second callback posts done without exporting.
    settleFirst(EditorSession::Settling::writing, [this, done] { exportSettledPNG(done); }, [this, done] { post(done); });
}

void ProjectController::exportSettledPNG(std::function<void()> done)
{
    // The document is checked again because settling may finish later. begin() comes last, so a
    // missing document leaves no busy mark to lift, and a refused begin() must not clear a mark
    // that belongs to other work; both therefore post done directly instead of using finishExport.
    if (!session.document || !begin()) {
        post(std::move(done));
        return;
    }
    const QString title = QStringLiteral("Couldn’t export PNG");
    // From here on each way out has to reach this function, directly or through showError. Several
    // handlers hold a copy, and once() keeps done from being posted twice.
    const auto finishing = once([this, done = std::move(done)] { finishExport(done); });
    try {
        // Taken before the dialog opens, so the file holds the document as it was when the export
        // began.
        std::optional<ProjectSnapshot> snapshot = session.projectSnapshot();
        if (!snapshot) { // the document went away between the gate and here
            finishing();
            return;
        }
        exportPanel(ExportFormat::PNG, title,
                    [this, snapshot = std::move(*snapshot), title, finishing](std::optional<QString> path) {
                        if (!path) {
                            finishing();
                            return;
                        }
                        // This runs after the outer try block has been left, so it needs its own
                        // handler. answerExportPanel merely logs what escapes and would not call
                        // finishing.
                        try {
                            exportWork([snapshot, path = *path] { ImageExporter::exportPNG(snapshot, path); }, title,
                                       finishing);
                        } catch (...) {
                            showError(title, exportFailureText(std::current_exception()), finishing);
                        }
                    });
    } catch (const std::bad_alloc &) {
        showError(title, memoryMessage(), finishing);
    } catch (...) {
        showError(title, exportFailureText(std::current_exception()), finishing);
    }
}

// Opens the save dialog and returns at once; the answer comes later, with a path to write or
// nothing for a cancel or a refused name. The title is for the error alert, not for the dialog.
void ProjectController::exportPanel(ExportFormat format, const QString &title,
                                    std::function<void(std::optional<QString>)> answer)
{
    // Both lookups can throw, so they are done before there is a dialog to clean up.
    const QString filter = exportFilter(format);
    const QStringList suffixes = exportSuffixes(format);

    auto *dialog = new QFileDialog(window.data(), QStringLiteral("Export ") + rawValue(format), QString(), QString());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(filter);
    // Qt appends this to a name typed without a suffix, so its overwrite question is about the
    // final name. A name with a foreign suffix is left for settledExportPath.
    dialog->setDefaultSuffix(suffixes.constFirst());
    dialog->selectFile(proposedExportName(format));
    // A dialog destroyed unanswered (its window went first) counts as cancelled.
    auto answered = std::make_shared<bool>(false);
    // Closing the dialog emits finished first and deletes it later, so selectedFiles can still be
    // read here. Setting the flag makes the later destroyed signal do nothing.
    connect(dialog, &QDialog::finished, this,
            [this, dialog, format, title, answer, answered](int result) {
                if (std::exchange(*answered, true))
                    return;
                const QStringList files = dialog->selectedFiles();
                answerExportPanel(format, result, files.isEmpty() ? QString() : files.constFirst(), title, answer);
            });
    // The dialog is already being torn down at this point, so the handler uses none of it and
    // passes a rejection with an empty path.
    connect(dialog, &QObject::destroyed, this, [this, format, title, answer, answered] {
        if (!std::exchange(*answered, true))
            answerExportPanel(format, QDialog::Rejected, QString(), title, answer);
    });
    dialog->open();
}

void ProjectController::answerExportPanel(ExportFormat format, int result, const QString &path, const QString &title,
                                          std::function<void(std::optional<QString>)> answer)
{
    // The answer is called from a signal handler, and Qt does not support exceptions passing
    // through one, so whatever escapes ends here in the log.
    const auto reply = [answer](std::optional<QString> path) {
        try {
            if (answer)
                answer(std::move(path));
        } catch (const std::exception &error) {
            qCWarning(lcIO) << "an export's file answer failed:" << error.what();
        } catch (...) {
            qCWarning(lcIO) << "an export's file answer failed";
        }
    };
    if (result != QDialog::Accepted) {
        reply(std::nullopt);
        return;
    }
    ExportPath settled;
    try {
        settled = settledExportPath(format, path);
    } catch (...) {
        // The path stays empty, so a failure to settle the name takes the same way as a refusal:
        // an alert, then a cancel.
        settled.refusal = exportFailureText(std::current_exception());
    }
    if (settled.path) {
        reply(settled.path);
        return;
    }
    // The answer waits for showError's callback, so the export is still under way while the
    // refusal is being shown.
    showError(title, settled.refusal, [reply] { reply(std::nullopt); });
}

// Runs the work as a session job and then calls finished, after an alert if it failed. The work
// should own what it uses, as the callers do by capturing the snapshot or bytes and the path by
// value.
void ProjectController::exportWork(std::function<void()> work, const QString &title, std::function<void()> finished)
{
    const std::function<void()> finishing = once(std::move(finished));
    EditorSession::JobEnd end = jobEnd("an export");
    // These two serve a job that fails outside the work itself; exceptions from the work are
    // caught below and come back as an ordinary result.
    end.showFailure = [this, title, finishing](const QString &message) { showError(title, message, finishing); };
    end.otherFailure = [](const std::exception_ptr &failure) { return exportFailureText(failure); };
    // The result is the failure text, and an empty optional means success.
    session.runJob(
        [work = std::move(work)]() -> std::optional<QString> {
            try {
                work();
            } catch (...) {
                return exportFailureText(std::current_exception());
            }
            return std::nullopt;
        },
        [this, title, finishing](const std::optional<QString> &failure) {
            if (failure)
                showError(title, *failure, finishing);
            else
                finishing();
        },
        std::move(end));
}

void ProjectController::exportAs(std::optional<ExportFormat> format, std::function<void()> done)
{
    if (!window || !session.document) {
        post(std::move(done));
        return;
    }
    settleFirst(EditorSession::Settling::writing, [this, format, done] { exportSettledAs(format, done); },
                [this, done] { post(done); });
}

void ProjectController::exportSettledAs(std::optional<ExportFormat> format, std::function<void()> done)
{
    // Settling may have outlasted the window or the document, so both are checked again, and
    // before begin() so that this exit has no busy mark to lift.
    if (!window || !session.document || !begin()) {
        post(std::move(done));
        return;
    }
    const QString title = QStringLiteral("Couldn’t export");
    const auto finishing = once([this, done = std::move(done)] { finishExport(done); });
    try {
        std::optional<ProjectSnapshot> snapshot = session.projectSnapshot();
        if (!snapshot) {
            finishing();
            return;
        }
        // Without a requested format the sheet starts with the one last chosen in it.
        const ExportFormat starting = format.value_or(lastExportFormat);

        EditorSession::JobEnd end = jobEnd("an export render");
        end.showFailure = [this, title, finishing](const QString &message) { showError(title, message, finishing); };
        end.otherFailure = [](const std::exception_ptr &failure) { return exportFailureText(failure); };
        // The image is rendered once, before the sheet opens. The raster then goes to the sheet,
        // the sheet's bytes go to the file dialog, and a second job writes them.
        session.runJob(
            [snapshot = std::move(*snapshot)]() mutable {
                Rendered rendered;
                try {
                    rendered.raster = ImageExporter::render(snapshot);
                } catch (...) {
                    // The continuation looks at the raster alone to tell success from failure, so
                    // it must be empty whenever a message is set.
                    rendered.raster.reset();
                    rendered.message = exportFailureText(std::current_exception());
                }
                snapshot = ProjectSnapshot(); // the layers are released as soon as they are drawn
                return rendered;
            },
            [this, title, finishing, starting](Rendered rendered) {
                if (!rendered.raster) {
                    showError(title, rendered.message, finishing);
                    return;
                }
                showExportSheet(std::move(*rendered.raster), starting, title, finishing);
            },
            std::move(end));
    } catch (const std::bad_alloc &) {
        showError(title, memoryMessage(), finishing);
    } catch (...) {
        showError(title, exportFailureText(std::current_exception()), finishing);
    }
}

void ProjectController::showExportSheet(ExportRaster raster, ExportFormat format, const QString &title,
                                        const std::function<void()> &finishing)
{
    QDialog *host = sheet(QStringLiteral("Export As"));
    // Shared by the sheet's callback, which fills it, and the finished handler, which reads it.
    // The callback only records the choice and closes the host, so the file dialog opens after the
    // sheet is done.
    auto answer = std::make_shared<std::optional<ExportAsSheet::Chosen>>();
    auto *exportSheet = new ExportAsSheet(
        std::move(raster), session, format,
        [host = QPointer<QDialog>(host), answer](std::optional<ExportAsSheet::Chosen> chosen) {
            const bool exporting = chosen.has_value();
            *answer = std::move(chosen);
            if (host)
                host->done(exporting ? QDialog::Accepted : QDialog::Rejected);
        },
        host);
    exportSheet->setObjectName(QStringLiteral("exportAsSheet"));
    host->layout()->addWidget(exportSheet);
    // A host destroyed without closing (its window went first) ends the flow as a cancel.
    auto closed = std::make_shared<bool>(false);
    connect(host, &QObject::destroyed, this, [closed, finishing] {
        if (!std::exchange(*closed, true))
            finishing();
    });
    connect(host, &QDialog::finished, this, [this, answer, title, finishing, closed](int) {
        if (std::exchange(*closed, true))
            return;
        // Still empty when the sheet was closed without a choice, however that happened; this is a
        // cancel without an alert.
        if (!*answer) {
            finishing();
            return;
        }
        try {
            const ExportAsSheet::Chosen chosen = **answer;
            // The holder's copy is dropped now, since the connected handlers would otherwise keep
            // it for as long as the host exists.
            answer->reset();
            // Remembered as soon as it is chosen, so cancelling the file dialog afterwards does
            // not undo it.
            lastExportFormat = chosen.format;
            exportPanel(chosen.format, title,
                        [this, bytes = chosen.bytes, title, finishing](std::optional<QString> path) {
                            if (!path) {
                                finishing();
                                return;
                            }
                            try {
                                exportWork([bytes, path = *path] { ImageExporter::write(bytes, path); }, title,
                                           finishing);
                            } catch (...) {
                                showError(title, exportFailureText(std::current_exception()), finishing);
                            }
                        });
        } catch (...) {
            showError(title, exportFailureText(std::current_exception()), finishing);
        }
    });
    host->open();
}
