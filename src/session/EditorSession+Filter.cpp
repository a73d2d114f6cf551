// The filter session: a filter opens an edit on the active layer, previews on a pool thread one
// render at a time, and commits at full resolution as one history entry named after the filter.
#include "session/EditorSession.h"

#include "document/ProjectError.h"
#include "filters/CameraRawScope.h"
#include "filters/PixelFilter.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/CancellationError.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "raster/RenderStop.h"
#include "session/AdjustmentSession.h"
#include "session/CommitChecks.h"
#include "tools/SubjectRemoval.h"

#include <QMetaObject>

#include <cmath>

namespace {

using CommitChecks::failureOf;
using CommitChecks::renderFailedMessage;

// The sides a blank working raster may have, as a grown one.
constexpr double blankSideLimit = 30'000;
// Checked besides the side limit, because sides can pass while the area doesn't: 20,000 by 12,000
// is within the sides but makes 240 million pixels.
constexpr double blankPixelLimit = 200'000'000;

using AdjustmentSession::post;

// Whether a commit with these settings would change nothing, so that it cancels instead.
bool isIdentity(FilterKind kind, const FilterSettings &s)
{
    // Kinds without a case here count as changing something, so their commit runs whatever the
    // settings are.
    switch (kind) {
    case FilterKind::vignette:
        return s.vignetteAmount == 0;
    case FilterKind::bloomGlow:
        return s.bloomAmount == 0;
    case FilterKind::tonalContrast:
        // Two ways to do nothing: a zero amount, or all three ranges at zero whatever the amount
        // is.
        return s.tonalAmount == 0 || (s.tonalShadows == 0 && s.tonalMidtones == 0 && s.tonalHighlights == 0);
    case FilterKind::lensCorrection:
        return s.lensDistortion == 0;
    case FilterKind::exposure:
        // Gamma is neutral at 1, unlike the other two values, which are neutral at 0.
        return s.exposureSettings.exposure == 0 && s.exposureSettings.gamma == 1 && s.exposureSettings.offset == 0;
    case FilterKind::grain:
        return s.grainSettings.amount == 0;
    case FilterKind::cameraRaw:
        return s.cameraRaw.isIdentity();
    default:
        return false;
    }
}

// commitFilter and cancelFilter ask this so that a picker open on one of the filter's colours is
// closed before the edit is.
bool pickerOnFilterColour(const std::optional<ColorPickerState> &picker)
{
    if (!picker)
        return false;
    const ColorPickerTarget::Kind kind = picker->target.kind;
    return kind == ColorPickerTarget::Kind::GradientMap || kind == ColorPickerTarget::Kind::Vignette
        || kind == ColorPickerTarget::Kind::Dither;
}

// The commit's render on a pool thread; nothing escapes it.
SessionJobs::FilterMade renderCommit(const FilterEdit &edit, const FilterSettings &settings,
                                     const std::optional<QImage> &reused)
{
    SessionJobs::FilterMade made;
    bool failed = false;
    const QString message = CommitChecks::anyFailureOf(
        [&] {
            FilterJob job;
            job.kind = edit.kind;
            job.source = edit.workingRaster();
            job.settings = settings;
            job.scale = 1;
            job.clip = edit.clip;
            job.transform = edit.sourceToDocument;
            job.seed = edit.noiseSeed;
            job.area = edit.area;
            // The preview brightness is worked out only when one of the three settings tested here
            // is in use; otherwise the job goes without it.
            if (edit.kind == FilterKind::cameraRaw) {
                const CameraRawSettings &develop = settings.cameraRaw;
                if (develop.contrast != 0 || develop.highlights != 0 || develop.shadows != 0)
                    job.brightness = edit.previewBrightness();
            }
            // A reused image is the preview of an automatic kind made with these same settings,
            // chosen in commitFilter; the filter then doesn't run a second time.
            QImage image = reused ? *reused : PixelFilter::run(job);
            std::optional<LayerTransform> placement = edit.grownTransform;
            const bool trims = edit.kind == FilterKind::gaussianBlur || edit.kind == FilterKind::motionBlur
                || edit.kind == FilterKind::bloomGlow;
            // Only kinds that blur outwards are trimmed, and only if their raster was grown. Image
            // and placement are replaced together, since a cut raster under the old placement
            // would shift or stretch on the canvas.
            if (trims && placement)
                std::tie(image, placement) = PixelFilter::trimmed(image, *placement);
            // The thumbnail is made after the trim, so it matches the final image, and before the
            // image is moved away on the next line.
            QImage thumbnail = PixelAdjust::thumbnail(image);
            made.image = ImportedImage(std::move(image), std::move(thumbnail), rawValue(edit.kind));
            made.placement = placement;
        },
        failed, edit.kind == FilterKind::cameraRaw);
    // A failure replaces the whole result, so an image finished before the error can't reach the
    // document.
    if (failed)
        made = SessionJobs::FilterMade{std::nullopt, std::nullopt, message};
    return made;
}

// How a commit job ends on every path: the busy flag clears, the edit closes, the preview goes,
// and the completion runs once.
EditorSession::JobEnd commitEnd(EditorSession &session, const char *name)
{
    EditorSession::JobEnd end;
    end.name = name;
    end.holdsProjectBusy = true;
    end.otherFailure = [](const std::exception_ptr &) { return renderFailedMessage(); };
    end.settle = [&session] {
        // Taking the record out first means the completion is handed on once. finishFilterCommit
        // needs this record to recognise its edit, so it has to run before this step.
        std::optional<SessionJobs::Committing> committing = std::exchange(session.filterCommitting, std::nullopt);
        // After a successful render finishFilterCommit has already closed the edit; this closes it
        // when the job ended without getting that far. The id check leaves any other edit alone.
        if (session.filterEdit && committing && session.filterEdit->id == committing->editID)
            session.filterEdit.reset();
        ++session.previewRevision;
        Q_EMIT session.changed();
        if (committing)
            post(&session, std::move(committing->completion));
    };
    return end;
}

} // namespace

// Opens the edit in three stages: check that the kind may run here, settle the target layer, then
// build the edit and ask updateFilter for the first preview. An error while building leaves no
// edit open, whereas an error in starting the preview is reported with the edit still open.
void EditorSession::beginFilter(FilterKind kind, bool repeating)
{
    if (kind == FilterKind::contentAwareFill && !canContentAwareFill())
        return;
    const bool allowed = !hueSaturationEdit && (kind == FilterKind::vignette ? canVignette() : canAdjustColors());
    if (!allowed) {
        qCWarning(lcApp) << "a filter cannot open here";
        return;
    }
    // The callback starts this method again with the same arguments. An empty target ends this
    // call, so nothing above this line may change state that a second run would change twice.
    std::optional<ImageLayer> target =
        AdjustmentSession::settledTarget(*this, [this, kind, repeating] { beginFilter(kind, repeating); });
    if (!target)
        return;
    ImageLayer layer = std::move(*target);
    const double canvasWidth = document->width;
    const double canvasHeight = document->height;
    const std::optional<DocumentSelection> selection = document->selection;
    FilterSettings settings = filterSettings;
    // The gradient map opens on the current foreground and background colours, not on the settings
    // remembered from its last commit.
    if (kind == FilterKind::gradientMap) {
        const PaletteColor fore = foregroundColor();
        settings.gradientMapSettings = {{fore.red, fore.green, fore.blue},
                                        {backgroundColor.red, backgroundColor.green, backgroundColor.blue},
                                        false};
    }

    // The edit is built in a local and moved into the session only once it is complete, so an
    // exception on the way leaves filterEdit untouched.
    std::optional<FilterEdit> edit;
    std::optional<QRectF> area;
    const bool blank = !layer.image;
    const std::optional<QString> failure = failureOf([&] {
        std::optional<QRectF> cover;
        if (blank) {
            // Checked before the blank raster is made, as a grown raster is.
            const double width = std::max(1.0, std::round(layer.transform.width));
            // Rounded to whole pixels and never below 1: a height of 0.4 would round to 0 and is
            // raised to 1.
            const double height = std::max(1.0, std::round(layer.transform.height));
            if (!(width <= blankSideLimit && height <= blankSideLimit && width * height <= blankPixelLimit))
                throw ProjectError(ProjectError::overLimits);
            QImage raster = BrushRaster::context(int(width), int(height), false);
            QImage thumbnail = PixelAdjust::thumbnail(raster);
            layer.image = ImportedImage(std::move(raster), std::move(thumbnail), layer.name);
            // On a layer without pixels the vignette is made for the whole canvas, whatever the
            // layer's own size, so the canvas becomes both the cover and the job's area.
            if (kind == FilterKind::vignette) {
                cover = QRectF(0, 0, canvasWidth, canvasHeight);
                area = cover;
            }
        } else if (kind == FilterKind::contentAwareFill && selection) {
            // Only the part of the selection on the canvas counts: one reaching from -50 to 100
            // gives 0 to 100. A selection wholly outside leaves the cover unset.
            const QRectF bounds = selection->path.boundingRect() & QRectF(0, 0, canvasWidth, canvasHeight);
            if (bounds.width() > 0 && bounds.height() > 0)
                cover = bounds;
        }
        std::optional<SelectionClip> clip;
        if (selection)
            clip = selection->clip(QSizeF(canvasWidth, canvasHeight));
        edit.emplace(kind, layer, std::move(clip), settings, cover);
    });
    if (failure) {
        setBrushError(failure);
        Q_EMIT changed();
        return;
    }
    edit->area = area;
    // Remembered because the layer in the document still has no image; finishFilterCommit needs
    // this for its comparison with the starting state.
    edit->blankSource = blank;
    edit->repeating = repeating;
    filterEdit = std::move(edit);
    // A copy, because updateFilter assigns to the edit's settings and its argument would otherwise
    // refer to the very object being written.
    const FilterSettings opened = filterEdit->settings;
    // A repeated filter skips the preview and renders at the commit. Automatic kinds are the
    // exception, since commitFilter won't commit them without a finished preview.
    if (const std::optional<QString> message = failureOf([&] {
            updateFilter(opened, repeating ? isAutomatic(kind) : true);
        })) {
        setBrushError(message);
        Q_EMIT changed();
    }
}

// Stores the new settings and brings the preview in line with them: render anew, keep the one
// already made, or drop it. Once the commit has started the edit no longer changes, so calls are
// ignored from then on.
void EditorSession::updateFilter(const FilterSettings &settings, bool preview)
{
    if (!filterEdit || filterEdit->isCommitting)
        return;
    FilterEdit &edit = *filterEdit;
    edit.settings = settings.normalized();
    edit.showsPreview = preview;
    // An adjustment layer being edited shows the settings itself; no preview job runs.
    if (previewAdjustmentEditing(preview))
        return;
    // The working raster grows only when the blur needs more margin than it has, and isn't shrunk
    // here when the blur gets smaller. If growing fails, the error is shown and the work goes on
    // with the raster as it is.
    if (FilterEdit::blurMargin(edit.kind, edit.settings) > edit.grownMargin) {
        if (const std::optional<QString> message = failureOf([&] { edit.growForBlur(); }))
            setBrushError(message);
    }
    const int step = edit.steps.changed();
    // An automatic kind whose finished preview has these settings needs no new render; turning the
    // preview off or on then only redraws.
    const bool reuses = isAutomatic(edit.kind) && edit.preview && edit.previewSettings
        && *edit.previewSettings == edit.settings;
    if (!reuses) {
        if (preview) {
            // While the settings move the preview follows the view's reduced level; the edit's own
            // preview raster follows once they rest.
            const std::optional<QRectF> region = AdjustmentSession::visibleRegion(*this);
            edit.pendingJob = edit.viewJob(viewport.zoom, region);
            // The placement is stored together with the job, because the raster can grow again
            // before the result is back, and the image must be shown where its own raster lay.
            edit.requestTransform = edit.grownTransform;
            if (edit.pendingJob->level > 0)
                edit.steps.overtaken(viewport.zoom, region);
            // A reduced preview is followed by a full one after the rest. The edit's id and the
            // step are captured, so a timer that outlives its edit or is followed by newer
            // settings can be told apart when it fires.
            if (edit.pendingJob->level > 0)
                AdjustmentSession::afterRest(this, [this, id = edit.id, step] {
                    if (!filterEdit || filterEdit->id != id || filterEdit->isCommitting || !filterEdit->showsPreview
                        || !filterEdit->steps.wantsFull(step))
                        return;
                    filterEdit->steps.askedFull();
                    filterEdit->pendingJob = filterEdit->previewJob();
                    filterEdit->requestTransform = filterEdit->grownTransform;
                    renderFilterPreview();
                });
            renderFilterPreview();
            return;
        }
        // With the preview off, a job still waiting behind this edit's running render has no use
        // any more.
        if (filterPreviewRunning && filterPreviewEditID == edit.id)
            edit.pendingJob.reset();
        if (!isAutomatic(edit.kind)) // an automatic kind's preview is kept for its commit
            edit.steps.abandoned();
        edit.preview.reset();
        edit.steps.cleared();
    }
    // Reached when a preview is reused or removed. A new render returns above, and
    // finishFilterPreview raises the revision once its image is accepted.
    ++previewRevision;
    Q_EMIT changed();
}

// Starts the waiting job unless a render is running. In that case the job stays in pendingJob,
// where newer settings overwrite it, and finishFilterPreview calls this method again. If settings
// 2 to 5 arrive during the render of 1, only 5 is rendered next.
void EditorSession::renderFilterPreview()
{
    if (!filterEdit || !filterEdit->pendingJob)
        return;
    FilterEdit &edit = *filterEdit;
    edit.isRendering = true;
    edit.error.reset();
    if (filterPreviewRunning) {
        Q_EMIT changed();
        return;
    }
    FilterJob job = std::move(*edit.pendingJob);
    job.removeBackground = SubjectRemoval::run;
    edit.pendingJob.reset();
    edit.steps.started(job.level > 0);
    filterPreviewRunning = true;
    // Kept apart from filterEdit, because the edit can be closed or replaced while its render is
    // still running.
    filterPreviewEditID = edit.id;
    JobEnd end;
    end.name = "a filter preview";
    // The result, or its absence, is handled by finishFilterPreview on every path.
    end.showFailure = [](const QString &) {};
    end.settle = [this] { finishFilterPreview(); };
    // The render stops part-way once its result is no longer wanted (PreviewSteps::runningStop); a
    // stopped one comes back with neither an image nor an error.
    runJob(
        [job = std::move(job), placement = edit.requestTransform, stop = edit.steps.runningStop] {
            // Settings and placement travel with the image, so the session knows what the picture
            // shows even if the edit has moved on by then.
            SessionJobs::Filtered result;
            result.settings = job.settings;
            result.placement = placement;
            bool failed = false;
            const QString message = CommitChecks::anyFailureOf(
                [&] {
                    if (adjustmentJobHook)
                        adjustmentJobHook();
                    try {
                        if (job.kind == FilterKind::cameraRaw) {
                            const RenderStop guard(stop.get());
                            CameraRawPreview preview = CameraRawScope::preview(job);
                            result.image = std::move(preview.image);
                            result.scope = std::move(preview.scope);
                        } else {
                            // The shared level cache is filled outside the guard: never stopped.
                            result.image = FilterEdit::renderedAtLevel(job, [&](const FilterJob &placed) {
                                const RenderStop guard(stop.get());
                                return PixelFilter::run(placed);
                            });
                        }
                    } catch (const CancellationError &) {
                        // Caught inside the checked block, so that a stop asked for isn't reported
                        // to the user as a failed render.
                        result.stopped = true;
                    }
                },
                failed, job.kind == FilterKind::cameraRaw);
            if (failed) {
                result.image.reset();
                result.scope.reset();
                result.error = message;
            }
            return result;
        },
        [this](SessionJobs::Filtered result) { filterPreviewResult = std::move(result); }, std::move(end));
    Q_EMIT changed();
}

// Runs after every preview job. The order matters: free the render slot, apply the result, start
// the next waiting job, and only then let the waiting commits go on.
void EditorSession::finishFilterPreview()
{
    filterPreviewRunning = false;
    // Emptied here so that a later job which never delivers a result can't pick up this one.
    std::optional<SessionJobs::Filtered> result = std::exchange(filterPreviewResult, std::nullopt);
    if (result && result->stopped)
        qCDebug(lcApp) << "a filter preview stopped part-way";
    // A result whose edit was closed is ignored. commitFilter clears the stored id as well, so a
    // late preview doesn't touch an edit being committed.
    if (filterEdit && filterEdit->id == filterPreviewEditID) {
        FilterEdit &edit = *filterEdit;
        if (!result) // the job could not run at all
            result = SessionJobs::Filtered{std::nullopt, renderFailedMessage(), edit.settings, edit.requestTransform, std::nullopt};
        // renderFilterPreview below sets this again if another job is waiting.
        edit.isRendering = false;
        // A preview overtaken by a newer one already shown (a full one of older settings over a
        // newer reduced one, a reduced one where the full one of the same settings is shown) never
        // takes the canvas, nor does a render that stopped part-way.
        const bool accepted = !result->stopped && edit.steps.takes();
        if (accepted)
            edit.error = result->error;
        // An automatic kind stores its result even with the preview switched off, because the
        // commit uses that image.
        if (accepted && (edit.showsPreview || isAutomatic(edit.kind))) {
            edit.steps.shown();
            edit.preview = result->image;
            edit.previewTransform = result->placement;
            edit.previewSettings = result->settings;
            edit.cameraRawPanel.scope = result->scope; // a failed render shows no scope
            ++previewRevision;
        }
        Q_EMIT changed();
    }
    renderFilterPreview();
    // The list is swapped out before the loop, because commitFilter may add an entry again: if the
    // call above started another render of an automatic kind, its commit has to wait once more.
    std::vector<SessionJobs::Committing> waiting = std::exchange(filterCommitWaiting, {});
    for (SessionJobs::Committing &entry : waiting) {
        // When the edit has gone there is nothing left to commit, but the caller still gets its
        // completion.
        if (filterEdit && filterEdit->id == entry.editID)
            commitFilter(std::move(entry.completion));
        else
            post(this, std::move(entry.completion));
    }
}

// Every path hands the completion on once: posted right away when there is nothing to commit, kept
// in filterCommitWaiting while an automatic preview renders, or kept in filterCommitting until the
// commit job ends. Callers can't tell from the completion alone whether the document changed.
void EditorSession::commitFilter(std::function<void()> completion)
{
    if (!completion)
        completion = [] {};
    if (pickerOnFilterColour(colorPicker))
        closeColorPicker(true);
    if (finishAdjustmentEditing(true)) {
        post(this, std::move(completion));
        return;
    }
    if (!filterEdit || filterEdit->isCommitting) {
        post(this, std::move(completion));
        return;
    }
    FilterEdit &edit = *filterEdit;
    // The commit of an automatic kind rests on its preview, so it waits for the render to end and
    // is then called again by finishFilterPreview.
    if (isAutomatic(edit.kind) && edit.isRendering) {
        filterCommitWaiting.push_back({edit.id, std::move(completion)});
        return;
    }
    // Without a good preview nothing is committed, and the edit stays open with its error.
    if (isAutomatic(edit.kind) && (!edit.preview || edit.error)) {
        post(this, std::move(completion));
        return;
    }
    const FilterSettings settings = edit.renderSettings();
    // Settings that change nothing close the edit without a history entry: an exposure of 0 with
    // gamma 1 and offset 0, for example.
    if (isIdentity(edit.kind, settings)) {
        cancelFilter();
        post(this, std::move(completion));
        return;
    }
    // From here on updateFilter, cancelFilter and a second commitFilter leave this edit alone.
    edit.isCommitting = true;
    edit.pendingJob.reset();
    edit.steps.abandoned(); // a preview still being made is dropped; the commit renders on its own
    filterPreviewEditID = QUuid();
    // The next filter opens with these settings, since beginFilter starts from filterSettings.
    filterSettings = edit.settings;
    if (repeatsAsLastFilter(edit.kind))
        lastFilter = edit.kind;
    setIsProjectBusy(true);
    // Set before the job starts, because both finishFilterCommit and the settle step find their
    // edit through it.
    filterCommitting = SessionJobs::Committing{edit.id, std::move(completion)};
    if (edit.kind == FilterKind::removeBackground) {
        commitBackgroundMask(edit);
        return;
    }
    std::optional<QImage> reused;
    // The preview serves as the final image only if it was made with exactly the current settings;
    // otherwise the filter runs again.
    if (isAutomatic(edit.kind) && edit.previewSettings && *edit.previewSettings == edit.settings)
        reused = edit.preview;

    JobEnd end = commitEnd(*this, "a filter commit");
    // The job gets its own copy of the edit, so the pool thread doesn't read session state that
    // may change meanwhile.
    runJob([edit = edit, settings, reused] { return renderCommit(edit, settings, reused); },
           [this](const SessionJobs::FilterMade &made) { finishFilterCommit(made); }, std::move(end));
}

// Writes the finished render into the document as one history entry. The layer is looked up again
// by id, because its index may have changed, and the result is dropped if the layer is gone or
// differs from the one the filter started on.
void EditorSession::finishFilterCommit(const SessionJobs::FilterMade &made)
{
    if (!filterEdit || !filterCommitting || filterEdit->id != filterCommitting->editID)
        return;
    const FilterEdit edit = std::move(*filterEdit);
    filterEdit.reset();
    if (made.error) {
        setBrushError(made.error);
        return;
    }
    if (!document || !made.image)
        return;
    const int index = indexOf(document->layers, edit.layerID);
    if (index < 0)
        return;
    ImageLayer layer = document->layers[size_t(index)];
    ImageLayer startedFrom = layer;
    // The working raster of a blank layer was made for the edit only, so the starting state to
    // compare with has no image.
    startedFrom.image = edit.blankSource ? std::nullopt : std::optional<ImportedImage>(edit.source);
    startedFrom.transform = edit.transform;
    if (!CommitChecks::unchangedSince(layer, startedFrom, false))
        return;
    if (edit.kind == FilterKind::removeBackground) {
        // Remove Background writes the layer's mask, switched on and on the layer's grid.
        beginEdit(rawValue(edit.kind));
        ImageLayer &target = document->layers.edit(size_t(index));
        // An existing mask has its image replaced; without one a new mask is made.
        LayerMask mask = target.mask ? target.mask->replacing(*made.image)
                                     : LayerMask(*made.image, true, std::nullopt, true);
        // Switched on and without a placement of its own, as the matte was made pixel for pixel on
        // the layer's raster.
        mask.enabled = true;
        mask.placement.reset();
        target.mask = mask;
        setIsMaskSelected(true);
        endEdit();
        return;
    }

    const QImage raster = made.image->image();
    // A render that didn't grow has no placement and stays where the layer is.
    const LayerTransform placement = made.placement.value_or(layer.transform);
    std::optional<LayerMask> mask = layer.mask;
    // Only a mask tied to the layer's grid needs this, and only when the raster grew. If a layer
    // 100 pixels wide grows by 10 on each side, its mask is cut anew at 120. A mask with its own
    // placement, or of a single pixel, is left as it is.
    if (mask && edit.grownTransform && !mask->placement && (mask->image.size().width() > 1 || mask->image.size().height() > 1)) {
        // The mask keeps covering the same document area on the larger raster; a switched-off
        // mask is re-cut all the same and stays switched off.
        LayerMask enabled = *mask;
        enabled.enabled = true;
        const std::optional<QImage> cut =
            enabled.clipImage(layer.transform, placement, raster.width(), raster.height(), std::nullopt);
        // Thrown before beginEdit, so a failed cut leaves neither a changed layer nor an open
        // history step.
        if (!cut)
            throw RasterError(RasterError::renderFailed);
        mask = mask->replacing(LayerMask::assetFrom(*cut));
    }
    beginEdit(rawValue(edit.kind));
    // Image, transform and mask change within one edit, so a single undo restores all three
    // together.
    ImageLayer &target = document->layers.edit(size_t(index));
    target.image = *made.image;
    target.transform = placement;
    if (mask)
        target.mask = *mask;
    endEdit();
}

// The commit path of Remove Background: the job makes a mask instead of new pixels, and
// finishFilterCommit puts it on the layer. The layer's image stays as it is.
void EditorSession::commitBackgroundMask(const FilterEdit &edit)
{
    JobEnd end = commitEnd(*this, "a background removal");
    // The layer's own mask is kept where the subject is, when it lies on the layer's grid.
    std::optional<QImage> keep;
    // The old mask is used only if it has no placement and the same pixel size as the source,
    // because the two are combined pixel by pixel.
    if (const int index = document ? indexOf(document->layers, edit.layerID) : -1; index >= 0) {
        const ImageLayer layer = document->layers[size_t(index)];
        if (layer.mask && !layer.mask->placement && layer.mask->image.image().size() == edit.source.image().size())
            keep = layer.mask->image.image();
    }
    runJob(
        [source = edit.source.image(), keep, clip = edit.clip, toDocument = edit.sourceToDocument,
         settings = edit.settings] {
            SessionJobs::FilterMade made;
            bool failed = false;
            const QString message = CommitChecks::anyFailureOf(
                [&] {
                    QImage matte = SubjectRemoval::subjectMask(source, keep, settings);
                    if (clip) {
                        // The new matte inside the selection, the earlier mask (or all shown) outside.
                        QImage base = keep ? keep->convertToFormat(QImage::Format_Grayscale8)
                                           : BrushRaster::context(source.width(), source.height(), true);
                        if (!keep)
                            base.fill(255);
                        matte = PixelAdjust::blend(matte, base, *clip, toDocument, true);
                    }
                    made.image = LayerMask::assetFrom(matte);
                },
                failed);
            if (failed)
                made = SessionJobs::FilterMade{std::nullopt, std::nullopt, message};
            return made;
        },
        [this](const SessionJobs::FilterMade &made) { finishFilterCommit(made); }, std::move(end));
}

// Closes the edit without changing the document. The picker is closed first, and an adjustment
// layer being edited is finished by its own path. A commit under way can't be cancelled here.
void EditorSession::cancelFilter()
{
    if (pickerOnFilterColour(colorPicker))
        closeColorPicker(false);
    if (finishAdjustmentEditing(false))
        return;
    if (!filterEdit || filterEdit->isCommitting)
        return;
    // A render still running may return after this; its edit id then matches no open edit, so its
    // result is ignored.
    filterEdit->steps.abandoned();
    filterEdit.reset();
    ++previewRevision;
    Q_EMIT changed();
}

void EditorSession::repeatLastFilter(std::function<void()> completion)
{
    if (!canRepeatLastFilter()) {
        qCWarning(lcApp) << "no last filter to run here";
        post(this, std::move(completion));
        return;
    }
    const FilterKind kind = *lastFilter;
    // Runs the last filter without leaving an edit open: settle what is pending, open the edit as
    // a repeat, then commit it at once. The kind is copied first, since lastFilter may change
    // before the callback runs.
    settlePendingEdits([this, kind, completion] {
        beginFilter(kind, true);
        // beginFilter reports nothing back, so a missing edit is the sign that it couldn't open.
        if (!filterEdit) {
            post(this, completion);
            return;
        }
        // The id makes sure the completion cancels only the edit opened here, not one opened
        // later. It is still open after a commit that was turned down, such as an automatic kind
        // whose preview failed.
        const QUuid id = filterEdit->id;
        commitFilter([this, id, completion] {
            // A repeat never leaves an edit open.
            if (filterEdit && filterEdit->id == id)
                cancelFilter();
            if (completion)
                completion();
        });
    }, Settling::command, [this, completion] { post(this, completion); });
}

bool EditorSession::canRepeatLastFilter() const
{
    if (!lastFilter || filterEdit || hueSaturationEdit)
        return false;
    // The same choice as in beginFilter, so a repeat is offered only where that method would
    // accept the kind.
    return *lastFilter == FilterKind::vignette ? canVignette() : canAdjustColors();
}

bool EditorSession::canContentAwareFill() const
{
    // Besides the usual conditions this needs a selection, which marks the area to fill.
    return !hueSaturationEdit && canAdjustColors() && document && document->selection;
}

void EditorSession::setLastFilter(std::optional<FilterKind> kind)
{
    lastFilter = kind;
    Q_EMIT changed();
}

// The shared gate for opening a filter: no other edit, import, dialog or stroke may be under way,
// and exactly one visible layer must be selected, neither a group nor with its mask selected. The
// argument lets a layer without pixels through.
bool EditorSession::canAdjust(bool allowWithoutPixels) const
{
    if (levels || filterEdit || textDraft || !document)
        return false;
    const LayerHandle layer = activeLayer();
    if (!layer)
        return false;
    if (isProjectBusy || isImporting || showsImporter || showsNewDocument || brushStroke || pixelMove || warpStroke
        || renamingLayerID)
        return false;
    if (selectedLayerIDs.size() != 1 || layer->isGroup || isMaskSelected)
        return false;
    if (!layer->image && !allowWithoutPixels)
        return false;
    if (!effectivelyVisible(*layer))
        return false;
    // No selection at all is fine, as the filter then covers everything; a selection that is empty
    // would leave nothing to change.
    return !document->selection || !document->selection->isEmpty();
}

bool EditorSession::canAdjustColors() const
{
    return canAdjust(false);
}

bool EditorSession::canVignette() const
{
    // A layer without pixels is accepted, since beginFilter makes a blank raster for it, but an
    // adjustment layer isn't. With no active layer the argument is true, yet canAdjust still
    // refuses.
    const LayerHandle layer = activeLayer();
    return canAdjust(!(layer && layer->adjustment));
}
