// The Hue/Saturation edit: opens on the active layer, previews on a reduced copy in background
// jobs (one running, one request waiting; at the view's size while the settings move, as Levels)
// and commits the full raster as one "Hue/Saturation" entry while the project is busy. While the
// commit runs the edit takes no more changes.
#include "session/EditorSession.h"

#include "filters/HueSaturationFilter.h"
#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "session/AdjustmentSession.h"
#include "session/CommitChecks.h"

using AdjustmentSession::changedLayerMessage;
using AdjustmentSession::failureText;
using AdjustmentSession::post;

namespace {

// The work shared by previews and the commit, run inside a job. It fills in no error itself: a
// failure leaves as an exception, which the job's end turns into a message. Without a stop flag
// nothing asks it to end early.
SessionJobs::Adjusted adjusted(const HueSaturationJob &job, const std::atomic<bool> *stop = nullptr)
{
    if (EditorSession::adjustmentJobHook)
        EditorSession::adjustmentJobHook();
    return SessionJobs::Adjusted{AdjustmentSession::previewAtLevel(job, stop), std::nullopt};
}

} // namespace

void EditorSession::beginHueSaturation()
{
    if (hueSaturationEdit || !canAdjustColors()) {
        qCWarning(lcApp) << "Hue/Saturation cannot open here";
        return;
    }
    // The callback starts the whole opening again, with all its checks; an empty result ends this
    // attempt quietly.
    const std::optional<ImageLayer> target =
        AdjustmentSession::settledTarget(*this, [this] { beginHueSaturation(); });
    if (!target || !target->image)
        return;
    const ImageLayer &layer = *target;
    const QSizeF canvas(document->width, document->height);
    const std::optional<DocumentSelection> selection = document->selection;
    // Building the clip or the edit can throw, so both run under failureOf. A failure is shown as
    // the brush error and leaves no half-opened edit behind.
    const std::optional<QString> failure = CommitChecks::failureOf([&] {
        std::optional<SelectionClip> clip;
        if (selection)
            clip = selection->clip(canvas);
        // The layer's id, image and transform are kept as they are now; the commit later compares
        // the layer with them before it writes.
        hueSaturationEdit.emplace(layer.id, *layer.image, std::move(clip), layer.transform);
    });
    if (failure) {
        hueSaturationEdit.reset();
        setBrushError(failure);
        return;
    }
    Q_EMIT changed();
}

// Takes new settings and asks for a matching preview. Once a commit has begun the settings are
// fixed, so calls are ignored.
void EditorSession::updateHueSaturation(const HueSaturationSettings &settings, bool preview)
{
    if (!hueSaturationEdit || committingHue)
        return;
    HueSaturationEdit &edit = *hueSaturationEdit;
    edit.settings = settings;
    edit.previewEnabled = preview;
    // When this takes the change over, no preview job is needed here.
    if (previewAdjustmentEditing(preview)) {
        Q_EMIT changed();
        return;
    }
    const int step = edit.steps.changed();
    if (!preview || settings.isIdentity()) {
        // With nothing to preview, the waiting job is dropped and the job's edit id is cleared. A
        // job still running then finds a null id when it finishes, and its pixels are not shown.
        pendingHueJob.reset();
        hueJobEditID = QUuid();
        edit.preview.reset();
        edit.steps.cleared();
        ++previewRevision;
        Q_EMIT changed();
        return;
    }
    const std::optional<QRectF> region = AdjustmentSession::visibleRegion(*this);
    pendingHueJob = edit.viewJob(viewport.zoom, region);
    if (pendingHueJob->level > 0)
        edit.steps.overtaken(viewport.zoom, region);
    // A reduced preview is followed by a full one after a rest. The callback keeps the edit's id
    // and the step instead of a reference, because by then the edit may be closed, replaced,
    // committing or changed again.
    if (pendingHueJob->level > 0)
        AdjustmentSession::afterRest(this, [this, id = edit.id, step] {
            if (!hueSaturationEdit || hueSaturationEdit->id != id || committingHue
                || !hueSaturationEdit->steps.wantsFull(step))
                return;
            hueSaturationEdit->steps.askedFull();
            pendingHueJob = hueSaturationEdit->previewJob();
            renderPendingHuePreview();
        });
    renderPendingHuePreview();
    Q_EMIT changed();
}

// Starts the waiting job unless one is running. Each change overwrites pendingHueJob, so of three
// changes made during a run only the last is rendered next.
void EditorSession::renderPendingHuePreview()
{
    if (!hueSaturationEdit || !pendingHueJob || isRenderingHuePreview)
        return;
    HueSaturationJob job = std::move(*pendingHueJob);
    pendingHueJob.reset();
    hueSaturationEdit->steps.started(job.level > 0);
    // Remembers which edit the pixels are for, so that an edit opened later does not take them.
    hueJobEditID = hueSaturationEdit->id;
    isRenderingHuePreview = true;
    huePreviewResult.reset();
    JobEnd end;
    end.name = "a Hue/Saturation preview";
    end.otherFailure = failureText;
    end.showFailure = [this](const QString &message) { huePreviewResult = SessionJobs::Adjusted{std::nullopt, message}; };
    end.settle = [this] { finishHueSaturationPreview(); };
    // A full-resolution preview stops early once the settings have moved on.
    runJob([job = std::move(job), stop = hueSaturationEdit->steps.runningStop] {
        return adjusted(job, job.level > 0 ? nullptr : stop.get());
    },
           [this](SessionJobs::Adjusted result) { huePreviewResult = std::move(result); }, std::move(end));
}

// Runs after success and failure alike, as the job's settle step, and then starts whatever request
// is waiting.
void EditorSession::finishHueSaturationPreview()
{
    // Cleared first, since renderPendingHuePreview at the end returns at once while it is set.
    isRenderingHuePreview = false;
    const std::optional<SessionJobs::Adjusted> result = std::exchange(huePreviewResult, std::nullopt);
    if (result && result->error)
        setBrushError(result->error);
    if (hueSaturationEdit) {
        const QUuid wanted = std::exchange(hueJobEditID, QUuid());
        if (!wanted.isNull() && wanted == hueSaturationEdit->id && result && result->pixels
            && hueSaturationEdit->steps.takes()) {
            hueSaturationEdit->steps.shown();
            hueSaturationEdit->preview = result->pixels->image;
            ++previewRevision;
            Q_EMIT changed();
        }
    }
    renderPendingHuePreview();
}

void EditorSession::commitHueSaturation(std::function<void()> completion)
{
    if (finishAdjustmentEditing(true) || !hueSaturationEdit || committingHue) {
        post(this, std::move(completion));
        return;
    }
    hueSampleMode.reset();
    hueTargeting = false;
    hueTargetDrag.reset();
    pendingHueJob.reset();
    hueJobEditID = QUuid();
    const HueSaturationEdit &edit = *hueSaturationEdit;
    // Identity settings would change nothing, so the edit closes without a job or a history entry.
    if (edit.settings.isIdentity()) {
        hueSaturationEdit.reset();
        ++previewRevision;
        Q_EMIT changed();
        post(this, std::move(completion));
        return;
    }
    // The record holds its own copy of the edit, against which the result is checked, and its
    // presence blocks further changes. The edit itself stays open until the commit has finished.
    committingHue = SessionJobs::CommittingHue{edit, std::move(completion)};
    hueCommitResult.reset();
    setIsProjectBusy(true);

    JobEnd end;
    end.name = "a Hue/Saturation commit";
    end.holdsProjectBusy = true;
    end.otherFailure = failureText;
    end.showFailure = [this](const QString &message) { hueCommitResult = SessionJobs::Adjusted{std::nullopt, message}; };
    end.settle = [this] { finishHueSaturationCommit(); };
    runJob(
        [source = edit.source, settings = edit.settings, clip = edit.clip, transform = edit.transform] {
            // The job works on captured copies of the source, settings, clip and transform, so it
            // never reads the session's state.
            return adjusted(HueSaturationJob{source.image(), settings, clip, transform, true});
        },
        [this](SessionJobs::Adjusted result) { hueCommitResult = std::move(result); }, std::move(end));
}

void EditorSession::finishHueSaturationCommit()
{
    // The job helper has cleared the busy flag already; this is the job's last step on every path.
    const std::optional<SessionJobs::Adjusted> result = std::exchange(hueCommitResult, std::nullopt);
    // Emptied before anything lands, so listeners to the changed() signals below no longer see a
    // commit under way.
    std::optional<SessionJobs::CommittingHue> record = std::exchange(committingHue, std::nullopt);
    if (record && result) {
        const HueSaturationEdit &edit = record->edit;
        // The layer is looked up again by id, as it may have moved in the list or gone, along with
        // its document, during the job.
        const int index = document ? indexOf(document->layers, edit.layerId) : -1;
        if (result->error) {
            setBrushError(result->error);
        } else if (result->pixels) {
            // The same pixels, placed where they lay when the edit opened.
            bool unchanged = false;
            if (index >= 0) {
                const ImageLayer &now = document->layers[size_t(index)];
                const QSize size = edit.source.size();
                // A layer moved by one pixel fails this test and gets the message instead. A
                // renamed one passes, and its current name goes into the new image.
                unchanged = now.image && now.image->identity() == edit.source.identity()
                    && BrushRaster::pixelToDocument(now.transform, size.width(), size.height()) == edit.transform;
            }
            if (unchanged) {
                const AdjustedPixels &pixels = *result->pixels;
                beginEdit(QStringLiteral("Hue/Saturation"));
                ImageLayer &target = document->layers.edit(size_t(index));
                target.image = ImportedImage(pixels.image, pixels.thumbnail.value_or(pixels.image), target.name);
                // The layer now holds plain adjusted pixels, which its shape or text would no
                // longer describe.
                target.shape = std::nullopt;
                target.text = std::nullopt;
                endEdit();
            } else {
                setBrushError(changedLayerMessage());
            }
        }
    }
    // Compared by id so that only the edit this commit came from is closed.
    if (record && hueSaturationEdit && hueSaturationEdit->id == record->edit.id)
        hueSaturationEdit.reset();
    ++previewRevision;
    Q_EMIT changed();
    // Posted last and on failure too, so the caller goes on whether or not the pixels landed.
    if (record)
        post(this, std::move(record->completion));
}

void EditorSession::cancelHueSaturation()
{
    if (finishAdjustmentEditing(false))
        return;
    // A commit under way cannot be cancelled: it lands and closes the edit.
    if (committingHue)
        return;
    // Read before the resets, so that leaving a sampling or targeting mode is still announced when
    // no edit is open.
    const bool hadMode = hueSampleMode.has_value() || hueTargeting;
    hueTargetDrag.reset();
    hueTargeting = false;
    hueSampleMode.reset();
    if (!hueSaturationEdit) {
        if (hadMode)
            Q_EMIT changed();
        return;
    }
    pendingHueJob.reset();
    hueJobEditID = QUuid();
    hueSaturationEdit->steps.abandoned();
    hueSaturationEdit.reset();
    ++previewRevision;
    Q_EMIT changed();
}
