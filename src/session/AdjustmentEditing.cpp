// Editing an adjustment layer: what lies below it is rendered on the pool, the kind's own edit
// opens on that render, and every change of the edit's settings is written straight into the
// layer, inside one edit bracket that closes with the editor.
#include "session/EditorSession.h"

#include "session/AdjustmentInputRender.h"
#include "session/AdjustmentSession.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"

#include <stdexcept>

namespace {

using AdjustmentSession::post;

// The filter settings an adjustment opens its filter edit with: every filter-backed part of the
// adjustment, whatever its kind; the rest at the filters' defaults.
FilterSettings filterSettingsOf(const LayerAdjustment &adjustment)
{
    FilterSettings settings;
    settings.curves = adjustment.curves;
    settings.exposureSettings = adjustment.exposure();
    settings.gradientMapSettings = adjustment.gradientMap();
    settings.grainSettings = adjustment.grain();
    settings.blackWhiteSettings = adjustment.blackWhite();
    settings.colorBalanceSettings = adjustment.colorBalance();
    settings.blurRadius = adjustment.gaussianRadius();
    settings.motionAngle = adjustment.resolvedMotionAngle();
    settings.motionDistance = adjustment.resolvedMotionDistance();
    settings.noiseAmount = adjustment.resolvedNoiseAmount();
    settings.noiseGaussian = adjustment.resolvedNoiseGaussian();
    settings.noiseMonochromatic = adjustment.resolvedNoiseMonochromatic();
    return settings;
}

// The kind's own part of the filter settings, written into the adjustment.
void readBack(LayerAdjustment &adjustment, const FilterSettings &settings)
{
    switch (adjustment.kind) {
    case AdjustmentKind::curves:
        adjustment.curves = settings.curves;
        break;
    case AdjustmentKind::exposure:
        adjustment.setExposure(settings.exposureSettings);
        break;
    case AdjustmentKind::gradientMap:
        adjustment.setGradientMap(settings.gradientMapSettings);
        break;
    case AdjustmentKind::grain:
        adjustment.setGrain(settings.grainSettings);
        break;
    case AdjustmentKind::addNoise:
        adjustment.setResolvedNoiseAmount(settings.noiseAmount);
        adjustment.setResolvedNoiseGaussian(settings.noiseGaussian);
        adjustment.setResolvedNoiseMonochromatic(settings.noiseMonochromatic);
        break;
    case AdjustmentKind::gaussianBlur:
        adjustment.setGaussianRadius(settings.blurRadius);
        break;
    case AdjustmentKind::motionBlur:
        adjustment.setResolvedMotionAngle(settings.motionAngle);
        adjustment.setResolvedMotionDistance(settings.motionDistance);
        break;
    case AdjustmentKind::blackWhite:
        adjustment.setBlackWhite(settings.blackWhiteSettings);
        break;
    case AdjustmentKind::colorBalance:
        adjustment.setColorBalance(settings.colorBalanceSettings);
        break;
    default:
        throw std::logic_error("not a filter adjustment");
    }
}

} // namespace

void EditorSession::beginAdjustmentEditing(QUuid id, std::function<void()> completion)
{
    const int index = document ? indexOf(document->layers, id) : -1;
    const bool editOpen = levels || hueSaturationEdit || filterEdit;
    const bool startable = adjustmentEditingID == id && !adjustmentEditingOriginal && !editOpen && index >= 0
        && document->layers[size_t(index)].adjustment && !adjustmentInputsRendering.contains(id);
    if (!startable) {
        post(this, std::move(completion));
        // A wish nothing will serve would hold layer edits and file requests back for good.
        if (adjustmentEditingID && !adjustmentEditingOriginal
            && !adjustmentInputsRendering.contains(*adjustmentEditingID)) {
            qCWarning(lcApp) << "an adjustment's editor cannot open here";
            setAdjustmentEditingID(std::nullopt);
        }
        return;
    }
    const LayerAdjustment settings = *document->layers[size_t(index)].adjustment;
    std::optional<ProjectSnapshot> snapshot = projectSnapshot();
    AdjustmentInputRender::hideFrom(*snapshot, id);

    adjustmentInputsRendering.insert(id);
    JobEnd end;
    end.name = "an adjustment layer's input";
    end.settle = [this, id, completion = std::move(completion)] {
        adjustmentInputsRendering.remove(id);
        // Failed in a way the editor's opening did not see: the wish goes.
        if (adjustmentEditingID == id && !adjustmentEditingOriginal)
            setAdjustmentEditingID(std::nullopt);
        post(this, completion);
    };
    runJob([snapshot = std::move(*snapshot)] { return AdjustmentInputRender::render(snapshot); },
           [this, id, settings](const SessionJobs::AdjustmentInput &input) {
               openAdjustmentEditor(id, settings, input);
           },
           std::move(end));
}

void EditorSession::openAdjustmentEditor(QUuid id, const LayerAdjustment &settings,
                                         const SessionJobs::AdjustmentInput &input)
{
    if (adjustmentEditingID != id || adjustmentEditingOriginal)
        return; // withdrawn, replaced, or already open
    if (input.error || !input.image) {
        adjustmentEditingID.reset();
        resumeFileRequests();
        setBrushError(input.error.value_or(genericJobFailureMessage()));
        return;
    }
    if (levels || hueSaturationEdit || filterEdit) {
        qCWarning(lcApp) << "an adjustment's editor gave way to an edit begun meanwhile";
        setAdjustmentEditingID(std::nullopt);
        return;
    }
    // The layer may have gone, or changed kind, while its input rendered (an undo, for one).
    const int index = document ? indexOf(document->layers, id) : -1;
    if (index < 0 || !document->layers[size_t(index)].adjustment
        || document->layers[size_t(index)].adjustment->kind != settings.kind) {
        qCWarning(lcApp) << "an adjustment's editor found its layer gone";
        setAdjustmentEditingID(std::nullopt);
        return;
    }

    // The edit is built whole before the session takes it, so a failure leaves nothing behind.
    const ImageLayer inputLayer(*input.image, QPointF(0, 0));
    std::optional<LevelsEdit> levelsEdit;
    std::optional<HueSaturationEdit> hueEdit;
    std::optional<FilterEdit> edit;
    try {
        switch (settings.kind) {
        case AdjustmentKind::hueSaturation:
            hueEdit.emplace(inputLayer.id, *inputLayer.image, std::nullopt, inputLayer.transform);
            hueEdit->settings = settings.resolvedHSV();
            break;
        case AdjustmentKind::levels:
            levelsEdit.emplace(inputLayer, std::nullopt);
            levelsEdit->settings = settings.levels;
            break;
        case AdjustmentKind::invert:
            throw std::logic_error("Invert has no editor to open");
        default:
            edit.emplace(filterKind(settings.kind).value(), inputLayer, std::nullopt, filterSettingsOf(settings),
                         std::nullopt);
            break;
        }
    } catch (const RasterError &error) { // ExportError, and the raster failures of the edits
        adjustmentEditingID.reset();
        resumeFileRequests();
        setBrushError(QString::fromUtf8(error.what()));
        return;
    }
    levels = std::move(levelsEdit);
    hueSaturationEdit = std::move(hueEdit);
    filterEdit = std::move(edit);
    adjustmentEditingOriginal = settings;
    if (levels)
        countLevelsHistogram();
    beginEdit(QStringLiteral("Edit %1 Adjustment").arg(rawValue(settings.kind)));
}

LayerAdjustment EditorSession::editedAdjustment() const
{
    LayerAdjustment adjustment = adjustmentEditingOriginal.value();
    switch (adjustment.kind) {
    case AdjustmentKind::hueSaturation:
        adjustment.hsvSettings = hueSaturationEdit.value().settings;
        return adjustment;
    case AdjustmentKind::levels:
        adjustment.levels = levels.value().settings;
        return adjustment;
    case AdjustmentKind::invert:
        throw std::logic_error("Invert has no editor to read");
    default:
        break;
    }
    const LayerAdjustment recorded = adjustment;
    readBack(adjustment, filterEdit.value().settings);
    // Settings the editor did not change stay as recorded, their unset defaults unset, so that
    // an editor closed without a change leaves no history entry.
    LayerAdjustment unchanged = recorded;
    readBack(unchanged, filterSettingsOf(recorded).normalized());
    return adjustment == unchanged ? recorded : adjustment;
}

bool EditorSession::previewAdjustmentEditing(bool edited)
{
    if (!adjustmentEditingID || !adjustmentEditingOriginal)
        return false;
    updateAdjustment(*adjustmentEditingID, edited ? editedAdjustment() : *adjustmentEditingOriginal);
    return true;
}

bool EditorSession::finishAdjustmentEditing(bool commit)
{
    if (!adjustmentEditingID || !adjustmentEditingOriginal)
        return false;
    const QUuid id = *adjustmentEditingID;
    LayerAdjustment settings = *adjustmentEditingOriginal;
    std::optional<QString> lost;
    if (commit) {
        try {
            settings = editedAdjustment();
        } catch (const std::exception &error) {
            qCWarning(lcApp) << "an adjustment's settings could not be read:" << error.what();
        }
        const int index = document ? indexOf(document->layers, id) : -1;
        if (index < 0)
            lost = QStringLiteral("The adjustment layer no longer exists, so the change was not kept.");
        else if (!settings.isValid())
            lost = QStringLiteral("The adjustment's last change is out of range and was not kept.");
    }
    updateAdjustment(id, settings);
    // On-canvas hue work ends, and whichever edit is open closes with its jobs' results.
    hueSampleMode.reset();
    hueTargeting = false;
    hueTargetDrag.reset();
    pendingHueJob.reset();
    hueJobEditID = QUuid();
    hueSaturationEdit.reset();
    levels.reset();
    levelsPreviewEditID = QUuid();
    ++levelsHistogramRequest;
    filterEdit.reset();
    endEdit();
    adjustmentEditingOriginal.reset();
    adjustmentEditingID.reset();
    resumeFileRequests();
    ++canvasFocusRequests;
    ++previewRevision;
    if (lost)
        setBrushError(lost); // emits changed
    else
        Q_EMIT changed();
    return true;
}
