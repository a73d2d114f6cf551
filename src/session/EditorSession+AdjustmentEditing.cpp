// Editing an adjustment layer: what lies below it is rendered on the pool, the kind's own edit
// opens on that render, and every change of the edit's settings is written straight into the
// layer, inside one edit bracket that closes with the editor.
#include "session/EditorSession.h"

#include "document/LayerHierarchy.h"
#include "filters/pixels/PixelAdjust.h"
#include "io/ExportError.h"
#include "io/ImageExporter.h"
#include "raster/Logging.h"

#include <QMetaObject>

#include <stdexcept>

namespace {

// Posts the completion to the session's thread; never runs it inside the call.
void post(QObject *session, std::function<void()> completion)
{
    if (!completion)
        return;
    QMetaObject::invokeMethod(
        session,
        [completion = std::move(completion)] {
            try {
                completion();
            } catch (const std::exception &error) {
                qCWarning(lcApp) << "an adjustment editing completion failed:" << error.what();
            } catch (...) {
                qCWarning(lcApp) << "an adjustment editing completion failed";
            }
        },
        Qt::QueuedConnection);
}

// The snapshot with everything from the adjustment layer upward hidden, in layer-list order
// (each group's row before its children's): the layers before it keep their own visibility, so
// a group holding the layer keeps its appearance while its content from the layer up is hidden.
void hideFrom(ProjectSnapshot &snapshot, QUuid id)
{
    QSet<QUuid> below;
    for (const LayerHierarchy::Entry &row : LayerHierarchy::entries(snapshot.manifest.layers, false, {})) {
        if (row.record.id == id)
            break;
        below.insert(row.record.id);
    }
    for (ProjectLayerRecord &record : snapshot.manifest.layers) {
        if (!below.contains(record.id))
            record.isVisible = false;
    }
}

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
    // seam: an open Levels or Hue/Saturation edit refuses too, once those edits exist
    const bool editOpen = filterEdit.has_value();
    const bool startable = adjustmentEditingID == id && !adjustmentEditingOriginal && !editOpen && index >= 0
        && document->layers[size_t(index)].adjustment && !adjustmentInputsRendering.contains(id);
    // seam: Hue/Saturation and Levels layers open their own edits here once those edits exist;
    // until then they cannot be edited, which withdraws the wish as any refusal does
    const bool ownEdit = startable
        && (document->layers[size_t(index)].adjustment->kind == AdjustmentKind::hueSaturation
            || document->layers[size_t(index)].adjustment->kind == AdjustmentKind::levels);
    if (!startable || ownEdit) {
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
    hideFrom(*snapshot, id);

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
    runJob(
        [snapshot = std::move(*snapshot)] {
            SessionJobs::AdjustmentInput input;
            try {
                QImage image = ImageExporter::render(snapshot).image;
                QImage thumbnail = PixelAdjust::thumbnail(image);
                input.image = ImportedImage(std::move(image), std::move(thumbnail), QStringLiteral("Adjustment input"));
            } catch (const ExportError &error) {
                input.error = QString::fromUtf8(error.what());
            }
            return input;
        },
        [this, id, settings](const SessionJobs::AdjustmentInput &input) { openAdjustmentEditor(id, settings, input); },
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
    // seam: an open Levels or Hue/Saturation edit makes the editor give way too, once they exist
    if (filterEdit) {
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

    const ImageLayer inputLayer(*input.image, QPointF(0, 0));
    std::optional<FilterEdit> edit;
    try {
        const std::optional<FilterKind> kind = filterKind(settings.kind);
        if (!kind) // Hue/Saturation and Levels are refused before their render starts
            throw std::logic_error("Invert has no editor to open");
        edit.emplace(*kind, inputLayer, std::nullopt, filterSettingsOf(settings), std::nullopt);
    } catch (const ExportError &error) {
        adjustmentEditingID.reset();
        resumeFileRequests();
        setBrushError(QString::fromUtf8(error.what()));
        return;
    }
    filterEdit = std::move(edit);
    adjustmentEditingOriginal = settings;
    beginEdit(QStringLiteral("Edit %1 Adjustment").arg(rawValue(settings.kind)));
}

LayerAdjustment EditorSession::editedAdjustment() const
{
    LayerAdjustment adjustment = adjustmentEditingOriginal.value();
    if (adjustment.kind == AdjustmentKind::invert)
        throw std::logic_error("Invert has no editor to read");
    // seam: Hue/Saturation and Levels read their own edits here once those edits exist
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
    // seam: on-canvas hue sampling and targeting end here once the Hue/Saturation edit exists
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
