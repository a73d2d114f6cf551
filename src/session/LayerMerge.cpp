// Merging: several layers become one plain pixel layer that looks as they did together. One
// planning function decides what "Merge Layers", "Merge Group" or "Merge Down" means now, so the
// menu text, its enabled state and the merge itself always agree.
#include "session/EditorSession.h"

#include "raster/Logging.h"
#include "raster/DocumentLimits.h"
#include "filters/PixelFilter.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/RasterError.h"
#include "document/ProjectError.h"
#include "raster/BrushRaster.h"

#include <QPainter>

#include <new>

namespace {

const QString mergeLayersTitle = QStringLiteral("Merge Layers");
const QString mergeGroupTitle = QStringLiteral("Merge Group");
const QString mergeDownTitle = QStringLiteral("Merge Down");

// The planned layers alone on a canvas of the document's size: links to layers that stay
// behind (groups, mask sources) are cut, links inside the plan kept.
CanvasDocument scratchDocument(const CanvasDocument &document, const SessionJobs::MergePlan &plan)
{
    CanvasDocument scratch(document.width, document.height);
    scratch.id = document.id;
    scratch.resolution = document.resolution;
    const QSet<QUuid> planned(plan.layerIDs.begin(), plan.layerIDs.end());
    for (size_t i = 0; i < document.layers.size(); ++i) {
        const ImageLayer &layer = document.layers[i];
        if (!planned.contains(layer.id))
            continue;
        scratch.layers.push_back(document.layers.handle(i));
        const bool cutParent = layer.parentID && !planned.contains(*layer.parentID);
        const bool cutSource = layer.maskSourceID && !planned.contains(*layer.maskSourceID);
        if (cutParent || cutSource) {
            ImageLayer &copy = scratch.layers.edit(scratch.layers.size() - 1);
            if (cutParent)
                copy.parentID.reset();
            if (cutSource)
                copy.maskSourceID.reset();
        }
    }
    return scratch;
}

// The scratch document drawn and cropped to its visible content: a pixel layer at the crop's
// place. Throws RasterError when a raster cannot be made.
ImageLayer mergedLayer(const EditorSession &session, const CanvasDocument &scratch,
                       const SessionJobs::MergePlan &plan)
{
    if (qint64(scratch.width) * scratch.height > DocumentLimits::maxSurfacePixels)
        throw RasterError(RasterError::tooLarge);
    try {
        QImage canvas = BrushRaster::context(scratch.width, scratch.height, false);
        {
            QPainter painter(&canvas);
            if (!painter.isActive())
                throw RasterError(RasterError::renderFailed);
            session.drawLiveComposite(scratch, painter, false, true);
        }
        LayerTransform whole;
        whole.width = scratch.width;
        whole.height = scratch.height;
        auto [pixels, placement] = PixelFilter::trimmed(canvas, whole);
        canvas = QImage();
        QImage thumbnail = PixelAdjust::thumbnail(pixels);
        ImageLayer layer(ImportedImage(std::move(pixels), std::move(thumbnail), plan.name),
                         QPointF(placement.x, placement.y));
        layer.name = plan.name;
        layer.parentID = plan.parentID;
        return layer;
    } catch (const std::bad_alloc &) {
        throw RasterError(RasterError::renderFailed);
    }
}

} // namespace

std::optional<SessionJobs::MergePlan> EditorSession::mergePlan() const
{
    const LayerHandle active = activeLayer();
    if (!canEditLayers() || !active)
        return std::nullopt;
    const LayerList &layers = document->layers;
    MergePlan plan;

    if (selectedLayerIDs.size() >= 2) {
        // A selected layer inside another selected layer goes with it; the merged layer takes
        // the place of the topmost selected root (a selected layer with no selected ancestor).
        QSet<QUuid> inside;
        for (const QUuid &id : selectedLayerIDs)
            inside.unite(descendantIDs(id));
        plan.layerIDSet = selectedLayerIDs;
        plan.layerIDSet.unite(inside);
        bool anyPixels = false;
        const ImageLayer *topRoot = nullptr;
        for (const ImageLayer &layer : layers) {
            if (!plan.layerIDSet.contains(layer.id))
                continue;
            plan.layerIDs.push_back(layer.id);
            anyPixels = anyPixels || !layer.isGroup;
            if (selectedLayerIDs.contains(layer.id) && !inside.contains(layer.id))
                topRoot = &layer;
        }
        if (!anyPixels || !topRoot)
            return std::nullopt;
        plan.name = topRoot->name;
        plan.parentID = topRoot->parentID;
        plan.anchorID = topRoot->id;
        plan.title = mergeLayersTitle;
        return plan;
    }

    if (active->isGroup) {
        const QSet<QUuid> inside = descendantIDs(active->id);
        bool anyPixels = false;
        for (const ImageLayer &layer : layers) {
            if (layer.id != active->id && !inside.contains(layer.id))
                continue;
            plan.layerIDs.push_back(layer.id);
            plan.layerIDSet.insert(layer.id);
            anyPixels = anyPixels || (!layer.isGroup && layer.id != active->id);
        }
        if (!anyPixels)
            return std::nullopt;
        plan.name = active->name;
        plan.parentID = active->parentID;
        plan.anchorID = active->id;
        plan.title = mergeGroupTitle;
        return plan;
    }

    const int index = indexOf(layers, active->id);
    if (index <= 0)
        return std::nullopt;
    const ImageLayer *lower = nullptr;
    for (int i = index - 1; i >= 0; --i) {
        if (layers[size_t(i)].parentID == active->parentID) {
            lower = &layers[size_t(i)];
            break;
        }
    }
    if (!lower || lower->isGroup)
        return std::nullopt;
    plan.layerIDs = {lower->id, active->id};
    plan.layerIDSet = {lower->id, active->id};
    plan.name = lower->name;
    plan.parentID = active->parentID;
    plan.anchorID = active->id;
    plan.title = mergeDownTitle;
    return plan;
}

bool EditorSession::canMergeLayers() const
{
    return mergePlan().has_value();
}

QString EditorSession::mergeTitle() const
{
    const std::optional<MergePlan> plan = mergePlan();
    return plan ? plan->title : mergeDownTitle;
}

void EditorSession::mergeLayers()
{
    if (!settledAtOnce([this] { mergeLayers(); }))
        return;
    const std::optional<MergePlan> plan = mergePlan();
    if (!plan)
        return;

    std::optional<ImageLayer> merged;
    try {
        merged = mergedLayer(*this, scratchDocument(*document, *plan), *plan);
    } catch (const RasterError &error) {
        const QString message = QString::fromUtf8(error.what());
        qCWarning(lcRendering).noquote() << "merge: the layers could not be rendered:" << message;
        setBrushError(message);
        return;
    } catch (const ProjectError &error) {
        // Layer effects that cannot be made (over the limits): nothing is merged.
        const QString message = QString::fromUtf8(error.what());
        qCWarning(lcRendering).noquote() << "merge: the layers could not be rendered:" << message;
        setBrushError(message);
        return;
    }
    const QUuid mergedID = merged->id;

    // The layers that stay, with live masks and clipping of merged layers redirected to the
    // merged one, which takes the anchor's place among them.
    const LayerList &layers = document->layers;
    LayerList updated;
    updated.reserve(layers.size());
    size_t position = 0;
    bool belowAnchor = true;
    for (size_t i = 0; i < layers.size(); ++i) {
        const ImageLayer &layer = layers[i];
        if (layer.id == plan->anchorID)
            belowAnchor = false;
        if (plan->layerIDSet.contains(layer.id))
            continue;
        updated.push_back(layers.handle(i));
        if (layer.maskSourceID && plan->layerIDSet.contains(*layer.maskSourceID))
            updated.edit(updated.size() - 1).maskSourceID = mergedID;
        if (belowAnchor)
            ++position;
    }
    updated.insert(position, std::move(*merged));
    releaseDetachedClipping(updated);

    try {
        std::vector<ProjectLayerRecord> records;
        records.reserve(updated.size());
        for (const ImageLayer &layer : updated)
            records.push_back(layer.hierarchyRecord());
        LayerHierarchy::validate(records);
    } catch (const ProjectError &error) {
        const QString message = QString::fromUtf8(error.what());
        qCWarning(lcRendering).noquote() << "merge: the result is no valid hierarchy:" << message;
        setBrushError(message);
        return;
    }

    finishOpacityEdit();
    beginEdit(plan->title);
    document->layers = std::move(updated);
    setActiveLayerID(mergedID);
    endEdit();
}
