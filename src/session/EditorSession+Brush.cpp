// The session's brush: settings and keys, the brush gesture, and the raster edits that commit a
// stroke as one undoable step.
#include "session/EditorSession.h"

#include "raster/Logging.h"
#include "raster/DocumentLimits.h"
#include "raster/RasterError.h"
#include "document/ProjectError.h"
#include "raster/RasterSnapshot.h"
#include "tools/BrushStroke.h"
#include "document/DocumentSelection.h"
#include "session/CommitChecks.h"


#include <chrono>
#include <cmath>
#include <new>

namespace {

using CommitChecks::failureOf;
using CommitChecks::renderFailedMessage;
using CommitChecks::unchangedSince;

// The tolerance scales with the larger value: near 1000 it is 1e-9. Against zero a relative
// tolerance would shrink with the other value and match almost nothing, so a fixed 1e-12 is used
// there.
bool fuzzyEqual(double a, double b)
{
    if (a == 0 || b == 0)
        return std::abs(a - b) <= 1e-12;
    return std::abs(a - b) <= 1e-12 * std::max(std::abs(a), std::abs(b));
}

bool isFinite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

QString overLimitsMessage()
{
    return QString::fromUtf8(ProjectError(ProjectError::overLimits).what());
}

qint64 pixelArea(const std::optional<ImportedImage> &image)
{
    if (!image)
        return 0;
    const QSize size = image->size();
    // Widened before multiplying: 50000 × 50000 is 2,500,000,000, which does not fit a 32-bit int.
    return qint64(size.width()) * size.height();
}

// The order decides the name. A mask stroke is "Paint Mask" whatever tool made it, and cloneOnMask
// comes before clone because a blur stroke carries a clone sample too and would otherwise be
// called "Clone Stamp". beginBrush sets cloneOnMask for the smear tool on pixels as well as on
// masks.
QString commitTitle(const BrushStroke &stroke)
{
    if (stroke.editTitle)
        return *stroke.editTitle;
    if (stroke.onMask)
        return QStringLiteral("Paint Mask");
    if (stroke.settings.erase)
        return QStringLiteral("Erase");
    if (stroke.cloneOnMask)
        return QStringLiteral("Blur");
    if (stroke.clone)
        return QStringLiteral("Clone Stamp");
    if (stroke.settings.heal)
        return QStringLiteral("Spot Healing");
    return QStringLiteral("Brush Stroke");
}

} // namespace

// --- Settings and keys ---

void EditorSession::setBrushSettings(const BrushSettings &settings)
{
    brushSettings = settings;
    refreshGradient();
    Q_EMIT changed();
}

void EditorSession::setBrushMode(BrushToolMode mode)
{
    brushMode = mode;
    Q_EMIT changed();
}

void EditorSession::setBlurMode(BlurToolMode mode)
{
    blurMode = mode;
    Q_EMIT changed();
}

void EditorSession::setSpotHealingMode(SpotHealingMode mode)
{
    spotHealingMode = mode;
    Q_EMIT changed();
}

void EditorSession::setMaskPaintWhite(bool white)
{
    maskPaintWhite = white;
    refreshGradient();
    Q_EMIT changed();
}

void EditorSession::changeBrushSize(bool larger)
{
    // The size keys do nothing during a stroke.
    if (brushStroke)
        return;
    const double size = brushSettings.size;
    // std::round rounds halves away from zero.
    const double next = larger ? std::max(std::round(size * 1.2), size + 1) : std::min(std::round(size / 1.2), size - 1);
    // Small sizes move by at least 1, since 20 percent would round away: 2 grows to 3, not
    // round(2.4) = 2. Larger ones scale: 10 becomes 12 or 8. The result stays within 1 to 2000,
    // and a size that is not finite falls back to 1.
    brushSettings.size = std::isfinite(next) && next > 1 ? std::min(next, 2000.0) : 1;
    Q_EMIT changed();
}

void EditorSession::changeBrushHardness(bool harder)
{
    if (brushStroke)
        return;
    // A value within 0.001 / 4 of a quarter counts as that quarter.
    const double quarters = brushSettings.hardness * 4;
    // Steps to the next quarter, not by a quarter: 0.6 is 2.4 quarters, so harder gives 0.75 and
    // softer 0.5. From exactly 0.5 they give 0.75 and 0.25.
    const double next = harder ? std::floor(quarters + 0.001) + 1 : std::ceil(quarters - 0.001) - 1;
    // Written as !(next > 0) so that NaN also ends at 0.
    brushSettings.hardness = !(next > 0) ? 0 : next < 4 ? next / 4 : 1;
    Q_EMIT changed();
}

bool EditorSession::usesOpacityKeys() const
{
    return isBrushTool(tool) || tool == NavigationTool::move || tool == NavigationTool::gradient;
}

// Each digit takes effect at once, and a second one within 0.6 seconds refines it: 4 sets 40
// percent, then 5 makes it 45. A lone 0 means 100 percent, but 0 then 7 means 7.
void EditorSession::typeOpacityDigit(int digit, std::optional<double> time)
{
    if (!usesOpacityKeys() || brushStroke || isProjectBusy || digit < 0 || digit > 9)
        return;
    // Seconds from a steady clock, so a change of the system time cannot stretch or cut the 0.6
    // second window. A caller that passes its own time must use seconds as well.
    const double now = time ? *time
                            : double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count())
            / 1e9;
    const int single = digit == 0 ? 100 : digit * 10;
    int percent = single;
    if (opacityDigitPending && now - opacityDigitTime < 0.6) {
        // A finished pair is closed, so a third quick digit starts over: 4, 5, 6 gives 40, 45,
        // then 60 percent.
        opacityDigitPending = false;
        percent = opacityDigit * 10 + digit;
        if (percent == 0) // "0" then "0"
            percent = 1;
    } else {
        opacityDigitPending = true;
        opacityDigit = digit;
        opacityDigitTime = now;
    }
    const double opacity = percent / 100.0;
    if (isBrushTool(tool)) {
        brushSettings.opacity = opacity;
        Q_EMIT changed();
    } else if (tool == NavigationTool::move) {
        // Unlike the brush setting, this edits the document, through the edit bracket in
        // setSelectedLayersOpacity.
        setSelectedLayersOpacity(opacity);
    } else if (tool == NavigationTool::gradient) {
        GradientSettings settings = gradientSettings;
        settings.opacity = opacity;
        setGradientSettings(settings);
    }
}

// Smoothing pulls the brush behind the pointer on a string. The anchor moves only when the string
// is taut, and then just far enough to leave the pointer one string length ahead. With a length of
// 10, an anchor at (0, 0) and a pointer at (30, 0), it moves by 20/30 of the way, to (20, 0).
std::optional<QPointF> EditorSession::smoothed(QPointF point)
{
    if (tool != NavigationTool::brush || !(brushSettings.smoothing > 0) || !smoothingAnchor)
        return point;
    // The string's length in document pixels.
    const double length = brushSettings.smoothing / std::max(viewport.zoom, 0.01);
    const QPointF anchor = *smoothingAnchor;
    const double distance = std::hypot(point.x() - anchor.x(), point.y() - anchor.y());
    if (distance <= length)
        return std::nullopt; // the string is slack
    smoothingAnchor = anchor + (point - anchor) * ((distance - length) / distance);
    return smoothingAnchor;
}

std::optional<QPointF> EditorSession::shiftLineStart() const
{
    // A line may only continue from a point on the same layer and the same target, pixels or mask.
    if (!lastBrushPoint || !activeLayerID || *activeLayerID != lastBrushPoint->layerID
        || isMaskSelected != lastBrushPoint->onMask)
        return std::nullopt;
    return lastBrushPoint->point;
}

// --- The gesture ---

bool EditorSession::canPaint() const
{
    if (!canEditLayers() || selectedLayerIDs.size() != 1)
        return false;
    const LayerHandle layer = activeLayer();
    if (!layer)
        return false;
    if (layer->isGroup && !isMaskSelected)
        return false;
    // An existing but empty selection blocks painting; no selection at all allows it everywhere.
    if (document->selection && document->selection->isEmpty())
        return false;
    if (!effectivelyVisible(*layer))
        return false;
    if (isMaskSelected)
        return layer->mask && layer->mask->enabled;
    // An adjustment layer can be painted only through its mask, which the branch above has
    // handled.
    return !layer->adjustment;
}

// Explains a false canPaint, so the two must change together: a condition added only there would
// end in the silent nullopt at the bottom. Nullopt also covers the cases where layers cannot be
// edited or none is active. When several reasons apply, the first in this order is shown.
std::optional<QString> EditorSession::paintRefusal() const
{
    if (!canEditLayers())
        return std::nullopt;
    const LayerHandle layer = activeLayer();
    if (!layer || canPaint())
        return std::nullopt;
    if (selectedLayerIDs.size() > 1)
        return QStringLiteral("Several layers are selected. Select just one to paint on it.");
    if (layer->isGroup && !isMaskSelected)
        return QStringLiteral("“%1” is a folder, which has no pixels of its own. Paint on a layer inside it, or on "
                              "the folder’s mask.")
            .arg(layer->name);
    if (!effectivelyVisible(*layer))
        return QStringLiteral("“%1” is hidden, or inside a hidden folder. Show it to paint on it.").arg(layer->name);
    if (isMaskSelected && !(layer->mask && layer->mask->enabled))
        return QStringLiteral("The layer mask is turned off. Shift-click its thumbnail to turn it on, then paint.");
    if (!isMaskSelected && layer->adjustment)
        return QStringLiteral("“%1” is an adjustment layer, with no pixels to paint. Paint on its mask instead.")
            .arg(layer->name);
    if (document->selection && document->selection->isEmpty())
        return QStringLiteral("Nothing is selected, so there’s nowhere to paint. Choose Select › Deselect (Ctrl+D) "
                              "to paint anywhere.");
    return std::nullopt;
}

void EditorSession::beginBrush(QPointF point)
{
    if (!isFinite(point))
        return;
    const bool onMask = isMaskSelected;
    switch (tool) {
    case NavigationTool::brush:
        break;
    case NavigationTool::smear:
        // The other smear modes are warps, which keep their own stroke in warpStroke; only Blur
        // goes on as a brush stroke.
        if (blurMode != BlurToolMode::Blur) {
            beginWarp(point);
            return;
        }
        break;
    case NavigationTool::spotHealing:
    case NavigationTool::cloneStamp:
        if (onMask)
            return;
        break;
    default:
        return;
    }
    if (!canPaint()) {
        setBrushError(paintRefusal());
        return;
    }
    // A copy, so the stroke holds the layer as it was at the press. The commits compare the
    // document's layer with it.
    const ImageLayer layer = *activeLayer();
    std::optional<QPointF> cloneStart;
    if (tool == NavigationTool::cloneStamp) {
        cloneStart = cloneStrokeOffset(point);
        if (!cloneStart) {
            setBrushError(QStringLiteral("Alt-click where Clone Stamp should copy from first."));
            return;
        }
    }
    // An open opacity drag becomes its own step before the stroke.
    finishOpacityEdit();

    // A copy, so the tool's flags and the mask colour below never reach the user's own
    // brushSettings.
    BrushSettings settings = brushSettings;
    settings.heal = tool == NavigationTool::spotHealing;
    // Erase has no effect on a mask, where white or black paint is chosen instead.
    settings.erase = tool == NavigationTool::brush && brushMode == BrushToolMode::Erase && !onMask;
    settings.healMode = spotHealingMode;
    if (onMask)
        settings.color = maskPaintWhite ? PaletteColor{1, 1, 1} : PaletteColor{0, 0, 0};
    // The stroke is built in a local and handed to brushStroke only once its sample is ready.
    // Whatever throws on the way comes back as a message.
    const std::optional<QString> failure = failureOf([&] {
        std::unique_ptr<BrushStroke> stroke = makeRasterEdit(layer, settings, tool == NavigationTool::brush);
        // A sample that cannot be made (logged) ends the press; a target without pixels is silent.
        std::optional<BrushStroke::Clone> sample;
        bool hasSource = false;
        if (cloneStart) {
            sample = cloneSample(*document, *stroke, QSizeF(cloneStart->x(), cloneStart->y()));
            // Tells a sample that failed from a target with nothing to sample: the first raises an
            // error, the second ends the press without one.
            hasSource = cloneSettings.allLayers || layer.image;
        } else if (tool == NavigationTool::smear) {
            sample = blurSample(*stroke);
            hasSource = onMask ? layer.mask.has_value() : layer.image.has_value();
        }
        if ((cloneStart || tool == NavigationTool::smear) && !sample) {
            if (hasSource)
                throw RasterError(RasterError::renderFailed);
            stroke.reset();
            return;
        }
        if (sample)
            stroke->setClone(std::move(sample));
        // Stored only after sampling worked, so a press that yields no sample leaves the earlier
        // offset in place.
        if (cloneStart)
            cloneOffset = cloneStart;
        stroke->cloneOnMask = tool == NavigationTool::smear;
        brushStroke = std::move(stroke);
        brushStroke->append(point);
    });
    if (failure) {
        // The first append runs after brushStroke is set, so a failure there leaves an open stroke
        // that has to be removed.
        cancelBrush();
        setBrushError(failure);
        return;
    }
    if (!brushStroke)
        return;
    smoothingAnchor = point;
    lastPointer = point;
    // cancelBrush does not clear this, so it outlives the stroke and shiftLineStart can continue
    // from it.
    lastBrushPoint = SessionJobs::LastBrushPoint{point, layer.id, onMask};
    ++previewRevision;
    Q_EMIT changed();
}

void EditorSession::continueBrush(QPointF point)
{
    if (!isFinite(point))
        return;
    if (warpStroke) {
        warpStroke->append(point);
        if (lastBrushPoint)
            lastBrushPoint->point = point;
        ++previewRevision;
        Q_EMIT changed();
        return;
    }
    if (!brushStroke)
        return;
    // The raw pointer is kept even when smoothing draws nothing, because finishBrushImmediately
    // uses it to complete the line.
    lastPointer = point;
    const std::optional<QPointF> next = smoothed(point);
    if (!next)
        return;
    if (const std::optional<QString> failure = failureOf([&] { brushStroke->append(*next); })) {
        cancelBrush();
        setBrushError(failure);
        return;
    }
    ++previewRevision;
    // Takes the smoothed point, where the paint really ended, not the pointer.
    if (lastBrushPoint)
        lastBrushPoint->point = *next;
    Q_EMIT changed();
}

// False means only that a stroke is still open because the project is busy; it is kept, so the
// call can be repeated. True means no stroke remains, including when there was none or its commit
// failed and was reported.
bool EditorSession::finishBrushImmediately()
{
    if (warpStroke) {
        if (isProjectBusy)
            return false;
        finishWarp();
        return true;
    }
    if (!brushStroke)
        return true;
    if (isProjectBusy)
        return false;
    const std::optional<QString> failure = failureOf([&] {
        // A smoothed stroke catches up with the pointer, so the line ends where it was released.
        if (lastPointer && smoothingAnchor
            && !(fuzzyEqual(lastPointer->x(), smoothingAnchor->x()) && fuzzyEqual(lastPointer->y(), smoothingAnchor->y()))
            && tool == NavigationTool::brush && brushSettings.smoothing > 0)
            brushStroke->append(*lastPointer);
        brushStroke->flush();
        if (brushStroke->settings.heal) {
            std::optional<BrushStroke::HealWork> work = brushStroke->healWork();
            if (work && work->boxPixels > BrushStroke::backgroundHealPixels) {
                // A large heal leaves with the stroke, so this function commits nothing. The
                // cancelBrush below then clears just the rest of the gesture's state.
                healInBackground(std::move(brushStroke), std::move(*work));
                return;
            }
            if (work) {
                work->run();
                brushStroke->applyHeal(*work);
            }
        }
        // A clip without coverage (a selection wholly off the canvas) lets nothing through.
        const bool clippedAway = brushStroke->selectionClip && !brushStroke->selectionClip->coverage;
        // A stroke that touched nothing opens no edit, so it adds no undo step.
        if (!clippedAway && !brushStroke->patches().empty())
            commitPaintSnapshot(*brushStroke);
    });
    if (failure)
        setBrushError(failure);
    // Serves as the common cleanup after a commit as well as after a failure.
    cancelBrush();
    return true;
}

bool EditorSession::finishBrush()
{
    return finishBrushImmediately();
}

// Ends either kind of gesture without committing. Both strokes are gone before resumeFileRequests
// runs, so whatever it resumes finds no gesture open.
void EditorSession::cancelBrush()
{
    warpStroke.reset();
    brushStroke.reset();
    ++previewRevision;
    smoothingAnchor.reset();
    lastPointer.reset();
    resumeFileRequests();
    Q_EMIT changed();
}

// --- Raster edits ---

std::unique_ptr<BrushStroke> EditorSession::makeRasterEdit(const ImageLayer &layer, const BrushSettings &settings,
                                                           bool wholeCanvas) const
{
    // Throws instead of returning null, so callers need a guard such as failureOf.
    if (!document)
        throw ProjectError(ProjectError::overLimits);
    const bool onMask = isMaskSelected;
    auto stroke = std::make_unique<BrushStroke>(layer, onMask, settings,
                                                QSizeF(document->width, document->height), wholeCanvas);
    // The budget the other layers leave: their pixels, or their masks when a mask is painted.
    qint64 otherPixels = 0;
    qint64 otherMasks = 0;
    for (const ImageLayer &other : document->layers) {
        if (other.id == layer.id)
            continue;
        otherPixels += pixelArea(other.image);
        if (other.mask)
            otherMasks += pixelArea(other.mask->image);
    }
    const qint64 budget = DocumentLimits::documentPixelBudget();
    // With a budget of 100 and 70 used by the other layers, this stroke may fill 30.
    stroke->pixelBudget = budget - (onMask ? otherMasks : otherPixels);
    // Painting pixels can grow the frame, and a mask that follows the layer grows with it, so the
    // tighter budget counts. With a budget of 100, other pixels of 40 and other masks of 75, the
    // limit is min(60, 25) = 25.
    if (!onMask && layer.mask)
        stroke->pixelBudget = std::min<qint64>(stroke->pixelBudget, budget - otherMasks);
    // A selection off the canvas clips without coverage: the stroke paints nothing.
    if (document->selection)
        stroke->selectionClip = document->selection->clip(QSizeF(document->width, document->height));
    return stroke;
}

// A mask without a placement follows its layer, and stays that way while the painted rect equals
// the layer's. Once the rect differs, or if the mask was already placed, it gets an explicit
// placement; otherwise the painted mask would be stretched over the layer's frame.
LayerMask EditorSession::placedMask(const LayerMask &mask, const ImportedImage &image, const QRectF &rect,
                                    const LayerTransform &placement, const BrushStroke &stroke)
{
    LayerMask result = mask.replacing(image);
    if (!mask.placement && rect == stroke.tileGrid.layerRect)
        return result;
    result.placement = placement;
    return result;
}

void EditorSession::commitPaintSnapshot(const BrushStroke &stroke)
{
    const BrushStroke::PaintedRaster painted = stroke.paintSnapshot();
    const int index = document ? indexOf(document->layers, stroke.layer.id) : -1;
    // If the layer was deleted or changed since the press, the stroke is dropped without a
    // message.
    if (index < 0 || !unchangedSince(document->layers[size_t(index)], stroke.layer, false))
        return;
    if (!painted.placement.isValid()) {
        setBrushError(overLimitsMessage());
        return;
    }
    const ImageLayer &current = document->layers[size_t(index)];
    std::optional<LayerMask> mask = current.mask;
    // A mask that follows the layer follows its grown or shrunk frame; the new area reveals.
    if (!stroke.onMask && mask && !mask->placement && painted.bounds != stroke.tileGrid.layerRect) {
        // Built before beginEdit, so a failure here leaves no edit bracket open.
        const auto snapshot = RasterSnapshot::replacing(mask->image, stroke.tileGrid.layerRect, {}, painted.bounds,
                                                        true, 1.0);
        mask = mask->replacing(ImportedImage(snapshot, snapshot->thumbnail(), mask->image.name));
    }
    beginEdit(commitTitle(stroke));
    ImageLayer &target = document->layers.edit(size_t(index));
    if (stroke.onMask) {
        target.mask = target.mask ? placedMask(*target.mask, painted.image, painted.bounds, painted.placement, stroke)
                                  : LayerMask(painted.image, true, std::nullopt, true);
    } else {
        target.image = painted.image;
        target.transform = painted.placement;
        // Painted pixels replace whatever the layer was: the shape or text would no longer
        // describe them, so it becomes a plain raster layer.
        target.isGroup = false;
        target.shape.reset();
        target.text.reset();
        target.mask = mask;
    }
    endEdit();
}

// Renders the stroke in a job and lets installRasterCommit put the result into the document. The
// completion takes no argument and also runs when the commit is refused at the start, so it must
// not assume that the document changed.
void EditorSession::commitRasterEdit(std::shared_ptr<const BrushStroke> stroke, const QString &title,
                                     std::function<void()> withinEdit, std::function<void()> completion)
{
    BrushCommit::Input input;
    std::optional<QString> failure;
    if (!stroke->committedTransform().isValid())
        failure = overLimitsMessage();
    else
        failure = failureOf([&] { input = stroke->commitInput(); });
    if (failure) {
        // The project never becomes busy; only the completion runs.
        setBrushError(failure);
        if (completion)
            completion();
        return;
    }
    // While this is set, finishBrushImmediately refuses to commit another stroke and opacity
    // digits are ignored.
    setIsProjectBusy(true);
    // Keeps the stroke alive during the job; isCurrent, installRasterCommit and settle all work
    // from this record.
    committingRaster = SessionJobs::CommittingRaster{std::move(stroke), title, std::move(withinEdit),
                                                     std::move(completion)};
    JobEnd end;
    end.name = "a raster commit";
    end.holdsProjectBusy = true;
    // The layer must still be what the stroke started from, pixels and mask alike.
    end.isCurrent = [this] {
        if (!committingRaster || !document)
            return false;
        const ImageLayer &startedFrom = committingRaster->stroke->layer;
        const int index = indexOf(document->layers, startedFrom.id);
        return index >= 0 && unchangedSince(document->layers[size_t(index)], startedFrom, true);
    };
    end.otherFailure = [](const std::exception_ptr &) { return renderFailedMessage(); };
    // After the busy flag has cleared: the live preview is dropped and the completion runs, after
    // changed().
    end.settle = [this] {
        // Emptied before the completion runs, so a completion that starts another raster commit
        // does not have its new record wiped.
        std::optional<SessionJobs::CommittingRaster> pending = std::exchange(committingRaster, std::nullopt);
        ++previewRevision;
        Q_EMIT changed();
        if (pending && pending->completion) {
            // The commit is already over here, so an exception from the completion is logged and
            // goes no further.
            try {
                pending->completion();
            } catch (const std::exception &e) {
                qCWarning(lcApp) << "the raster commit's completion failed:" << e.what();
            }
        }
    };
    runJob([input = std::move(input)] { return BrushCommit::render(input); },
           [this](const BrushCommit::Output &output) { installRasterCommit(output); }, std::move(end));
}

// Needs committingRaster, the document and the stroke's layer to exist, which is what isCurrent
// checks; the layer index is used below without another test. The references stay valid only while
// committingRaster is left untouched.
void EditorSession::installRasterCommit(const BrushCommit::Output &output)
{
    const SessionJobs::CommittingRaster &pending = *committingRaster;
    const BrushStroke &stroke = *pending.stroke;
    bool bracketOpen = false;
    try {
        // The output's bounds count from the corner of the committed bounds. Bounds at (5, 5) with
        // that corner at (100, 50) land at (105, 55).
        const QRectF rect = output.bounds.translated(stroke.committedBounds().topLeft());
        const LayerTransform placement = stroke.transform(rect);
        if (!placement.isValid())
            throw ProjectError(ProjectError::overLimits);
        std::optional<LayerMask> mask = stroke.layer.mask;
        if (!stroke.onMask && mask && !mask->placement)
            mask = mask->replacing(BrushCommit::expandMask(mask->image, stroke.commitInput(), output.bounds));
        const int index = indexOf(document->layers, stroke.layer.id);
        beginEdit(pending.title);
        bracketOpen = true;
        ImageLayer &target = document->layers.edit(size_t(index));
        if (stroke.onMask) {
            target.mask = target.mask ? placedMask(*target.mask, output.image, rect, placement, stroke)
                                      : LayerMask(output.image, true, std::nullopt, true);
        } else {
            target.image = output.image;
            target.transform = placement;
            target.isGroup = false;
            target.shape.reset();
            target.text.reset();
            target.mask = mask;
        }
        // Runs inside the bracket, so the caller's own changes join the same edit as the pixels.
        if (pending.withinEdit)
            pending.withinEdit();
    } catch (...) {
        // Closes the bracket only if beginEdit got through, which keeps the pair balanced before
        // the exception goes on to the job's failure handling.
        if (bracketOpen)
            endEdit();
        throw;
    }
    endEdit();
}
