// The Levels edit: opens on the active layer, previews and counts histograms on a reduced copy in
// background jobs (one preview running, one request waiting; while the settings move, previews
// are made at the size the view shows the layer, and the full one follows when they rest), and
// commits the full raster as one "Levels" entry while the project is busy.
#include "session/EditorSession.h"

#include "filters/LevelsFilter.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "session/AdjustmentSession.h"
#include "session/CommitChecks.h"

#include <cmath>

using AdjustmentSession::changedLayerMessage;
using AdjustmentSession::failureText;
using AdjustmentSession::post;

// settledTarget gets a callback that calls beginLevels again, and hands back no layer when the
// edit cannot open in this call; then nothing is opened here. The histogram count comes last
// because it reads the edit just built.
void EditorSession::beginLevels()
{
    if (hueSaturationEdit || !canAdjustColors()) {
        qCWarning(lcApp) << "Levels cannot open here";
        return;
    }
    const std::optional<ImageLayer> target = AdjustmentSession::settledTarget(*this, [this] { beginLevels(); });
    if (!target)
        return;
    const ImageLayer &layer = *target;
    const QSizeF canvas(document->width, document->height);
    const std::optional<DocumentSelection> selection = document->selection;
    // The selection is turned into a clip and the edit is built inside one guarded step, so a
    // failure in either becomes a message for the user and leaves no edit open.
    const std::optional<QString> failure = CommitChecks::failureOf([&] {
        std::optional<SelectionClip> clip;
        if (selection)
            clip = selection->clip(canvas);
        levels.emplace(layer, std::move(clip));
    });
    if (failure) {
        levels.reset();
        setBrushError(failure);
        return;
    }
    countLevelsHistogram();
    Q_EMIT changed();
}

// Stores the settings first, then either lets previewAdjustmentEditing take the change over, asks
// for a preview job, or clears the preview. Ignored while a commit runs, since that job already
// took its settings.
void EditorSession::updateLevels(const LevelsSettings &settings, bool preview)
{
    if (!levels || levels->isCommitting)
        return;
    levels->settings = settings;
    levels->showsPreview = preview;
    if (previewAdjustmentEditing(preview)) {
        Q_EMIT changed();
        return;
    }
    const int step = levels->steps.changed();
    if (preview && !settings.isIdentity()) {
        const std::optional<QRectF> region = AdjustmentSession::visibleRegion(*this);
        levels->pendingPreview = levels->viewJob(viewport.zoom, region);
        if (levels->pendingPreview->level > 0)
            levels->steps.overtaken(viewport.zoom, region);
        // A reduced preview, level above 0, is followed by a full one after a rest. The callback
        // may fire after this edit was closed and another opened, so it compares the edit's id as
        // well as the step before asking for anything.
        if (levels->pendingPreview->level > 0)
            AdjustmentSession::afterRest(this, [this, id = levels->id, step] {
                if (!levels || levels->id != id || levels->isCommitting || !levels->steps.wantsFull(step))
                    return;
                levels->steps.askedFull();
                levels->pendingPreview = levels->previewJob();
                renderLevelsPreview();
            });
        renderLevelsPreview();
        Q_EMIT changed();
        return;
    }
    // With the preview off or settings that change nothing there is nothing to render. Clearing
    // the id makes finishLevelsPreview drop the result of a job that is still running, which would
    // otherwise bring the old preview back.
    levelsPreviewEditID = QUuid();
    levels->pendingPreview.reset();
    levels->preview.reset();
    levels->steps.cleared();
    ++previewRevision;
    Q_EMIT changed();
}

// Starts the waiting request unless a job is already running. If three changes arrive during one
// run, each overwrites pendingPreview, so only the third is rendered when finishLevelsPreview
// calls this again.
void EditorSession::renderLevelsPreview()
{
    if (!levels || !levels->pendingPreview || levelsPreviewRunning)
        return;
    LevelsJob job = std::move(*levels->pendingPreview);
    levels->pendingPreview.reset();
    levels->steps.started(job.level > 0);
    // Ties the run to its edit. Cancelling, committing or switching the preview off clears this
    // id, and the result is then discarded on arrival.
    levelsPreviewEditID = levels->id;
    levelsPreviewRunning = true;
    levelsPreviewResult.reset();
    JobEnd end;
    end.name = "a Levels preview";
    end.otherFailure = failureText;
    // The outer optional is filled with an empty inner one, meaning the job ended without a
    // picture. If that result is still wanted, it removes the shown preview.
    end.showFailure = [this](const QString &message) {
        qCWarning(lcApp).noquote() << "the Levels preview cannot be made:" << message;
        levelsPreviewResult = std::optional<QImage>();
    };
    end.settle = [this] { finishLevelsPreview(); };
    runJob(
        [job = std::move(job), stop = levels->steps.runningStop] {
            if (adjustmentJobHook)
                adjustmentJobHook();
            // A full-resolution preview stops early once the settings have moved on.
            return AdjustmentSession::previewAtLevel(job, job.level > 0 ? nullptr : stop.get());
        },
        [this](QImage image) { levelsPreviewResult = std::optional<QImage>(std::move(image)); }, std::move(end));
}

void EditorSession::finishLevelsPreview()
{
    // Cleared before anything else, because renderLevelsPreview at the end refuses to start while
    // this flag is set.
    levelsPreviewRunning = false;
    // No result at all: the job could not run; it counts as a failed one.
    const std::optional<QImage> result = std::exchange(levelsPreviewResult, std::nullopt).value_or(std::nullopt);
    if (levels) {
        const QUuid wanted = std::exchange(levelsPreviewEditID, QUuid());
        // The result is shown only if it was made for the edit now open. A job from a cancelled
        // edit finds a cleared id, or one that differs from the new edit's.
        if (!wanted.isNull() && wanted == levels->id && !levels->isCommitting && levels->steps.takes()) {
            levels->steps.shown();
            levels->preview = result;
            ++previewRevision;
            Q_EMIT changed();
        }
    }
    // Runs even when the result was dropped: a new edit may have queued its first preview while
    // the old edit's job was still running.
    renderLevelsPreview();
}

// Needs an open edit. Each count takes a new number: if the edit is closed and reopened while
// count 1 runs, the new one is count 2, and the settle step of count 1 sees 1 against 2 and does
// nothing.
void EditorSession::countLevelsHistogram()
{
    const LevelsJob job = levels.value().previewJob();
    const int request = ++levelsHistogramRequest;
    levelsHistogramResult.reset();
    JobEnd end;
    end.name = "a Levels histogram";
    end.otherFailure = failureText;
    end.isCurrent = [this, request] { return request == levelsHistogramRequest; };
    end.showFailure = [](const QString &message) {
        qCWarning(lcApp).noquote() << "the Levels histogram cannot be made:" << message;
    };
    end.settle = [this, request] {
        if (request == levelsHistogramRequest)
            finishLevelsHistogram();
    };
    runJob(
        [job] {
            if (adjustmentJobHook)
                adjustmentJobHook();
            return LevelsFilter::histogram(job);
        },
        [this](const LevelsHistograms &histograms) { levelsHistogramResult = histograms; }, std::move(end));
}

void EditorSession::finishLevelsHistogram()
{
    const std::optional<LevelsHistograms> result = std::exchange(levelsHistogramResult, std::nullopt);
    if (!levels || levels->isCommitting)
        return;
    if (result)
        levels->histograms = *result;
    // Set after a failed count too, with the histograms left as they were. autoLevels does nothing
    // until this flag is set.
    levels->histogramsCounted = true;
    Q_EMIT changed();
}

// sampleLevels acts only while a mode is set; an empty mode switches sampling off.
void EditorSession::setLevelsSampleMode(std::optional<LevelsSample> mode)
{
    if (!levels)
        return;
    ++previewRevision;
    levels->sampleMode = mode;
    Q_EMIT changed();
}

// finishAdjustmentEditing gets the first chance to end the editing; if it does, no Levels edit is
// touched. A commit that has started cannot be cancelled here. A preview job may outlive the edit,
// but its result is dropped because the id is cleared.
void EditorSession::cancelLevels()
{
    if (finishAdjustmentEditing(false))
        return;
    if (!levels || levels->isCommitting)
        return;
    levels->steps.abandoned();
    levels.reset();
    levelsPreviewEditID = QUuid();
    ++previewRevision;
    resumeFileRequests();
    Q_EMIT changed();
}

// The completion is posted on each path, including those that commit nothing. Settings that change
// nothing are treated as a cancel, so they add no undo entry.
void EditorSession::commitLevels(std::function<void()> completion)
{
    if (finishAdjustmentEditing(true) || !levels || levels->isCommitting) {
        post(this, std::move(completion));
        return;
    }
    if (levels->settings.isIdentity()) {
        cancelLevels();
        post(this, std::move(completion));
        return;
    }
    LevelsEdit &edit = *levels;
    // From here on updates, cancelling, sampling and automatic levels all return early, so the
    // edit stays as the job found it until finishLevelsCommit takes it.
    edit.isCommitting = true;
    levelsPreviewEditID = QUuid();
    edit.pendingPreview.reset();
    levelsCommitCompletion = std::move(completion);
    levelsCommitResult.reset();
    setIsProjectBusy(true);

    JobEnd end;
    end.name = "a Levels commit";
    end.holdsProjectBusy = true;
    end.otherFailure = failureText;
    end.showFailure = [this](const QString &message) { levelsCommitResult = SessionJobs::Leveled{std::nullopt, message}; };
    end.settle = [this] { finishLevelsCommit(); };
    // The job works on its own copies of the source, settings, clip and transform, so it reads
    // nothing from the session while it runs on the full raster.
    runJob(
        [source = edit.source, settings = edit.settings, clip = edit.clip, transform = edit.sourceToDocument] {
            if (adjustmentJobHook)
                adjustmentJobHook();
            const QImage adjusted = LevelsFilter::run(LevelsJob{source.image(), settings, clip, transform});
            QImage thumbnail = PixelAdjust::thumbnail(adjusted);
            return SessionJobs::Leveled{ImportedImage(adjusted, std::move(thumbnail), QStringLiteral("Levels")),
                                        std::nullopt};
        },
        [this](SessionJobs::Leveled result) { levelsCommitResult = std::move(result); }, std::move(end));
}

void EditorSession::finishLevelsCommit()
{
    // The job helper has cleared the busy flag already; this is the job's last step on every path.
    const std::optional<SessionJobs::Leveled> result = std::exchange(levelsCommitResult, std::nullopt);
    // The edit, the result and the completion are moved out of the session up front, so the edit
    // is closed whether the commit succeeds or fails. Each exit then goes through done exactly
    // once.
    const std::optional<LevelsEdit> edit = std::exchange(levels, std::nullopt);
    std::function<void()> completion = std::exchange(levelsCommitCompletion, std::nullopt).value_or(nullptr);
    const auto done = [&] {
        ++previewRevision;
        // The edit is gone only now: the busy flag fell while it was still open.
        resumeFileRequests();
        Q_EMIT changed();
        post(this, std::move(completion));
    };
    if (!edit || !result) {
        done();
        return;
    }
    if (result->error) {
        setBrushError(result->error);
        done();
        return;
    }
    const int index = document ? indexOf(document->layers, edit->layerID) : -1;
    bool unchanged = index >= 0 && result->image;
    // The comparison copy is the layer as it is now with only the image and transform set back to
    // their opening values. A new name therefore does not block the commit, while new pixels or a
    // moved layer do.
    if (unchanged) {
        // The same pixels, placed where they lay when the edit opened.
        ImageLayer startedFrom = document->layers[size_t(index)];
        startedFrom.image = edit->source;
        startedFrom.transform = edit->layerTransform;
        unchanged = CommitChecks::unchangedSince(document->layers[size_t(index)], startedFrom, false);
    }
    if (!unchanged) {
        setBrushError(changedLayerMessage());
        done();
        return;
    }
    beginEdit(QStringLiteral("Levels"));
    ImageLayer &target = document->layers.edit(size_t(index));
    target.image = *result->image;
    // The new pixels no longer follow from a shape or text description, so both are dropped and
    // the layer stays a plain raster.
    target.shape = std::nullopt;
    target.text = std::nullopt;
    endEdit();
    done();
}

// Needs finished histograms, since the settings are computed from them. Going through updateLevels
// gives the same previewing as a manual change and keeps the user's preview switch.
void EditorSession::autoLevels(LevelsAuto mode)
{
    if (!levels || !levels->histogramsCounted || levels->isCommitting)
        return;
    levels->sampleMode.reset();
    updateLevels(settings(mode, levels->histograms), levels->showsPreview);
}

void EditorSession::sampleLevels(QPointF point)
{
    if (!levels || !levels->sampleMode || levels->isCommitting || !document)
        return;
    // The point is in document coordinates and the far edges are excluded: in a document 100 wide,
    // 99.9 passes and 100 does not. Written as a negated test, it also rejects coordinates that
    // are not numbers.
    if (!(point.x() >= 0 && point.x() < document->width && point.y() >= 0 && point.y() < document->height))
        return;
    bool invertible = false;
    // Goes back from the document to the source raster. If the source is drawn at twice its size
    // from the origin, document point (50, 30) reads source position (25, 15). A transform without
    // an inverse gives no usable position, hence the flag checked below.
    const QPointF at = levels->sourceToDocument.inverted(&invertible).map(point);
    const QSize size = levels->source.size();
    if (!invertible || !(at.x() >= 0 && at.x() < size.width() && at.y() >= 0 && at.y() < size.height()))
        return;
    std::optional<std::array<double, 3>> color;
    const std::optional<QString> failure = CommitChecks::failureOf([&] {
        color = AdjustmentSession::straightPixel(levels->source, at);
    });
    if (failure) {
        setBrushError(failure);
        return;
    }
    if (!color)
        return;
    updateLevels(levels->settings.sampling(*color, *levels->sampleMode), levels->showsPreview);
}
