// Select Subject: the canvas as seen drawn on the GUI thread, the segmentation model's matte and
// its outline made in a job, the outline applied as "Select Subject".
#include "session/EditorSession.h"
#include "session/CommitChecks.h"
#include "session/SelectionCompletion.h"

#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "tools/MagicWandError.h"
#include "tools/MaskTracing.h"
#include "tools/SubjectRemoval.h"
#include "tools/SubjectRemovalError.h"

#include <QPainter>
#include <QScopeGuard>

namespace {

// The job: the model's matte of the sample, with default settings, traced into an outline.
SessionJobs::Subjected subjectOf(const QImage &sample)
{
    SessionJobs::Subjected result;
    // Filled by the inner catch, which keeps the error from reaching failureOf; the wording is
    // carried out in this variable and placed in the result afterwards.
    std::optional<QString> refusal;
    result.error = CommitChecks::failureOf([&] {
        try {
            const QImage matte = SubjectRemoval::subjectMask(sample, std::nullopt, FilterSettings{});
            // The matte's own size travels with the outline, because finishSubject needs both to
            // fit the outline to the canvas.
            result.size = matte.size();
            result.path = MaskTracing::whitePixels(matte);
        } catch (const SubjectRemovalError &error) {
            // Worded for this command: the model is shared with Remove Background.
            refusal = QString::fromStdString(error.messageFor("Select Subject"));
        }
    });
    if (refusal)
        result.error = refusal;
    return result;
}

} // namespace

bool EditorSession::canSelectSubject() const
{
    return canEditSelection();
}

void EditorSession::selectSubject(SelectionMode mode, std::function<void()> completion)
{
    // One request at a time: a second call while one is pending does not start a job, but its
    // completion is still posted, as it is when drawing the canvas fails.
    if (!canSelectSubject() || subjecting) {
        postSelectionCompletion(this, completion);
        return;
    }
    // The job is given this picture and not the document, so it reads nothing that the GUI thread
    // may change meanwhile.
    QImage sample;
    try {
        sample = BrushRaster::context(document->width, document->height, false);
        QPainter painter(&sample);
        drawLiveComposite(*document, painter, false);
    } catch (const RasterError &error) {
        qCWarning(lcApp).noquote() << "Select Subject cannot draw the canvas:" << QString::fromUtf8(error.what());
        postSelectionCompletion(this, completion);
        return;
    } catch (const std::bad_alloc &) {
        qCWarning(lcApp).noquote() << "Select Subject cannot draw the canvas:"
                                   << QString::fromUtf8(RasterError(RasterError::renderFailed).what());
        postSelectionCompletion(this, completion);
        return;
    }
    setIsProjectBusy(true);
    // The document's id is kept with the request so that the result can be matched to it when the
    // job ends.
    subjecting = Subjecting{mode, document->id, std::move(completion)};
    JobEnd end;
    end.name = "Select Subject";
    end.holdsProjectBusy = true;
    end.showFailure = [this](const QString &message) {
        qCWarning(lcApp).noquote() << "Select Subject failed:" << message;
        setBrushError(message);
    };
    // Whatever happened, the request ends and its completion runs once.
    end.settle = [this] {
        // finishSubject takes the request out before it does anything else. If it has run, there
        // is nothing left here, and the completion is not posted twice.
        if (!subjecting)
            return;
        const Subjecting request = std::move(*subjecting);
        subjecting.reset();
        postSelectionCompletion(this, request.completion);
    };
    runJob([sample = std::move(sample)] { return subjectOf(sample); },
           [this](const Subjected &result) { finishSubject(result); }, std::move(end));
}

void EditorSession::finishSubject(const Subjected &result)
{
    // value() throws on an empty optional, so this must run while a request is pending.
    const Subjecting request = std::move(subjecting.value());
    subjecting.reset();
    setIsProjectBusy(false);
    // Runs on every way out below, including the early returns, and after the selection has been
    // applied.
    const auto completion = qScopeGuard([&] { postSelectionCompletion(this, request.completion); });
    // The document may have been closed or replaced while the job ran; an outline made for another
    // one is dropped.
    if (!document || document->id != request.documentID)
        return;
    if (result.error) {
        qCWarning(lcApp).noquote() << "Select Subject failed:" << *result.error;
        setBrushError(*result.error);
        return;
    }
    if (!result.path) {
        qCWarning(lcApp) << "Select Subject traced no outline";
        return;
    }
    QPainterPath path = *result.path;
    // Stretches the outline from matte pixels to canvas pixels. A 512 x 512 matte for a 1024 x 768
    // canvas is scaled by 2 across and by 1.5 down.
    if (result.size != QSize(document->width, document->height)) {
        LayerTransform placement;
        placement.width = document->width;
        placement.height = document->height;
        path = BrushRaster::pixelToDocument(placement, result.size.width(), result.size.height()).map(path);
    }
    applySelection(path, request.mode, QStringLiteral("Select Subject"));
}
