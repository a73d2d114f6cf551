// The operations that change the document's geometry through a sheet and a background job.
#include "project/widgets/ProjectController.h"

#include "raster/Logging.h"
#include "session/EditorSession.h"
#include "project/ImageTrim.h"
#include "document/widgets/TrimSheet.h"
#include "project/CanvasResizer.h"
#include "project/widgets/CanvasSizeSheet.h"
#include "project/ImageResizer.h"
#include "project/widgets/ImageSizeSheet.h"
#include "canvas/widgets/GridSettingsSheet.h"
#include "raster/RasterError.h"

#include <QApplication>
#include <QDialog>
#include <QVBoxLayout>

#include <memory>
#include <new>

// The layout starts empty and without margins, so the caller must add its one content widget
// through `dialog->layout()` before opening the dialog.
QDialog *ProjectController::sheet(const QString &title)
{
    auto *dialog = new QDialog(window.data());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the dialog to its content's size hint: it grows and shrinks with the sheet and the user
    // cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return dialog;
}

// The template body lives here and not in the header, so it can be instantiated only by callers in
// the same source file: trim(), canvasSize() and imageSize().
template<class Options>
void ProjectController::sizeSheet(
    const QString &title, const std::function<QWidget *(QDialog *, std::function<void(std::optional<Options>)>)> &build,
    std::function<std::optional<ProjectSnapshot>(const ProjectSnapshot &, const Options &)> transform,
    std::function<void(const ProjectSnapshot &)> install, const QString &alertTitle, std::function<void()> done)
{
    // begin() must stay last in this condition. It takes the gate when it succeeds, so testing the
    // window or the document after it could leave the session busy with no flow to release it. A
    // refusal here has changed nothing, so posting done is enough.
    if (!window || !session.document || !begin()) {
        post(std::move(done));
        return;
    }
    QDialog *dialog = sheet(title);
    // Shared by the sheet's callback and the finished handler, since both run after this function
    // has returned. It stays empty until the sheet answers, so a dialog closed with Escape counts
    // as cancelled.
    auto answer = std::make_shared<std::optional<Options>>();
    QWidget *content = build(dialog, [dialog, answer](std::optional<Options> options) {
        *answer = options;
        // The answer has to be stored before this call, because done() emits finished at once and
        // the handler reads the answer. The result code itself is ignored there.
        dialog->done(options ? 1 : 0);
    });
    dialog->layout()->addWidget(content);
    connect(dialog, &QDialog::finished, this,
            [this, answer, transform = std::move(transform), install = std::move(install), alertTitle,
             done = std::move(done)](int) {
                // Left empty on a cancel. resizeProject() is called even then, so the gate is
                // released and done is posted in one place for both outcomes.
                std::function<std::optional<ProjectSnapshot>(const ProjectSnapshot &)> transformation;
                if (*answer) {
                    // The options are captured by value: the transformation runs in the background
                    // job and must not reach back into the sheet's shared answer.
                    transformation = [transform, options = **answer](const ProjectSnapshot &snapshot) {
                        return transform(snapshot, options);
                    };
                }
                resizeProject(std::move(transformation), install, alertTitle, done);
            },
            Qt::SingleShotConnection); // one answer ends the operation, however often the sheet answers
    dialog->open();
}

// ImageTrim's result is passed on as it is. When it holds no snapshot, resizeProject() installs
// nothing, shows no alert and just releases the gate.
void ProjectController::trim(std::function<void()> done)
{
    sizeSheet<TrimOptions>(
        QStringLiteral("Trim"),
        [](QDialog *dialog, std::function<void(std::optional<TrimOptions>)> answer) {
            return new TrimSheet(std::move(answer), dialog);
        },
        [](const ProjectSnapshot &snapshot, const TrimOptions &options) { return ImageTrim::trim(snapshot, options); },
        [this](const ProjectSnapshot &snapshot) { session.applyDocumentSize(snapshot, QStringLiteral("Trim")); },
        QStringLiteral("Couldn’t trim image"), std::move(done));
}

// Expects the gate to be held already. The steps are: snapshot on the calling thread,
// transformation in the job, then installation or alert back in the controller.
void ProjectController::resizeProject(
    std::function<std::optional<ProjectSnapshot>(const ProjectSnapshot &)> transformation,
    std::function<void(const ProjectSnapshot &)> installation, const QString &title, std::function<void()> done)
{
    // This local name hides the member release(), which takes a done with a result. The busy flag
    // is cleared before done is posted, so done can start another gated operation.
    const auto release = [this, done] {
        session.setIsProjectBusy(false);
        post(done);
    };
    // Worded before any large allocation, so the handlers for exhausted memory only have to pass
    // on a ready string.
    const QString memoryMessage = QString::fromUtf8(RasterError(RasterError::renderFailed).what());

    try {
        std::optional<ProjectSnapshot> snapshot;
        if (transformation)
            snapshot = session.projectSnapshot();
        // Reached after a cancel, where no snapshot was even taken, and also when the session has
        // none to give.
        if (!snapshot) {
            release();
            return;
        }
        EditorSession::JobEnd end = jobEnd("a document size change");
        // The gate stays closed until the failure alert is dismissed.
        end.showFailure = [this, title, release](const QString &message) { showError(title, message, release); };
        // Replaces the wording jobEnd() put in: exhausted memory gets the raster message, and each
        // standard exception shows its own text, not just runtime errors. What the transformation
        // throws does not come this way, as the job catches it and words it with failureText().
        end.otherFailure = [memoryMessage](const std::exception_ptr &failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::bad_alloc &) {
                return memoryMessage;
            } catch (const std::exception &error) {
                return QString::fromUtf8(error.what());
            } catch (...) {
                return fallbackErrorText();
            }
        };
        session.runJob(
            [snapshot = std::move(*snapshot), transformation] {
                // Loaded serves here only as a pair of snapshot and error text; its digest stays
                // unset.
                Loaded result;
                try {
                    result.snapshot = transformation(snapshot);
                } catch (...) {
                    // Starts over from an empty result, so an error never travels together with a
                    // snapshot.
                    result = Loaded();
                    result.error = failureText(std::current_exception());
                }
                return result;
            },
            [this, installation, title, release](const Loaded &result) {
                // The release is handed to the alert as its continuation, so the document stays
                // locked until the user has dismissed the message.
                if (!result.error.isEmpty()) {
                    showError(title, result.error, release);
                    return;
                }
                // No error and no snapshot means the transformation found nothing to change: the
                // document and its history are left alone.
                if (result.snapshot)
                    installation(*result.snapshot);
                release();
            },
            std::move(end));
    } catch (const std::bad_alloc &) {
        // Covers memory running out while the snapshot is taken or the job is started. The job's
        // own failures are handled by the callbacks above.
        showError(title, memoryMessage, release);
    }
}

// --- Canvas Size ---

void ProjectController::canvasSize(std::function<void()> done)
{
    sizeSheet<CanvasSizeOptions>(
        QStringLiteral("Canvas Size"),
        [this](QDialog *dialog, std::function<void(std::optional<CanvasSizeOptions>)> answer) {
            // Dereferencing the document relies on sizeSheet(), which checks it and then calls
            // this builder within the same call.
            return new CanvasSizeSheet(*session.document, session, std::move(answer), dialog);
        },
        [](const ProjectSnapshot &snapshot, const CanvasSizeOptions &options) {
            return std::optional<ProjectSnapshot>(CanvasResizer::resize(snapshot, options));
        },
        [this](const ProjectSnapshot &snapshot) { session.applyDocumentSize(snapshot, QStringLiteral("Canvas Size")); },
        QStringLiteral("Couldn’t change canvas size"), std::move(done));
}

// --- Image Size ---

void ProjectController::imageSize(std::function<void()> done)
{
    sizeSheet<ImageSizeOptions>(
        QStringLiteral("Image Size"),
        [this](QDialog *dialog, std::function<void(std::optional<ImageSizeOptions>)> answer) {
            return new ImageSizeSheet(*session.document, std::move(answer), dialog);
        },
        [](const ProjectSnapshot &snapshot, const ImageSizeOptions &options) {
            return std::optional<ProjectSnapshot>(ImageResizer::resize(snapshot, options));
        },
        [this](const ProjectSnapshot &snapshot) { session.applyImageSize(snapshot); },
        QStringLiteral("Couldn’t resize the image"), std::move(done));
}

void ProjectController::gridSettings(std::function<void()> done)
{
    // With no gate to keep other operations out, an open modal widget is what refuses the sheet.
    if (!window || QApplication::activeModalWidget()) {
        post(std::move(done));
        return;
    }
    // These three copies are the state to go back to. They must be taken before the grid is
    // switched on and before the sheet starts previewing into the session.
    const LayoutGrid grid = session.layoutGrid;
    const GridAppearance appearance = session.gridAppearance;
    const bool shown = session.showsGrid;
    session.setShowsGrid(true);
    QDialog *dialog = sheet(QStringLiteral("Grid"));
    auto answer = std::make_shared<std::optional<GridSettingsSheet::Settings>>();
    auto *gridSheet = new GridSettingsSheet(
        session, grid, appearance,
        [this](const GridSettingsSheet::Settings &settings) {
            // Preview writes straight to the session, so by the time the sheet is cancelled the
            // session may hold values that have to be undone.
            session.setLayoutGrid(settings.first);
            session.setGridAppearance(settings.second);
        },
        [dialog, answer](std::optional<GridSettingsSheet::Settings> settings) {
            *answer = settings;
            dialog->done(settings ? 1 : 0);
        },
        dialog);
    dialog->layout()->addWidget(gridSheet);
    connect(dialog, &QDialog::finished, this,
            [this, answer, grid, appearance, shown, done = std::move(done)](int) {
                try {
                    session.setShowsGrid(shown);
                    // Without an answer the copies from before the sheet overwrite whatever the
                    // preview left. With one, the final settings are written even if the last
                    // preview already matched them.
                    session.setLayoutGrid(*answer ? (*answer)->first : grid);
                    session.setGridAppearance(*answer ? (*answer)->second : appearance);
                    qCInfo(lcIO).noquote() << "grid settings" << (*answer ? "kept" : "cancelled");
                } catch (const std::exception &error) {
                    qCWarning(lcIO) << "the grid settings could not be restored:" << error.what();
                }
                // Outside the try block, so the caller hears of the end even when restoring threw.
                post(done);
            });
    dialog->open();
}
