#include "io/ImageExporter.h"

#include "raster/Logging.h"
#include "raster/DocumentLimits.h"
#include "document/LayerHierarchy.h"
#include "io/ExportError.h"
#include "io/ImageExporter+Encode.h"
#include "document/ProjectError.h"
#include "document/ProjectSnapshot.h"
#include "render/FrameComposer.h"
#include "render/LiveMaskGraph.h"
#include "raster/RasterScratch.h"

#include <QPainter>

#include <map>
#include <vector>

// Flattening owns no drawing code: it checks the limits, indexes the records and describes each
// one to FrameComposer, which composes the frame exactly as it composes the canvas.

namespace {

using RecordIndex = std::map<QUuid, ProjectLayerRecord>;

// The surfaces of the live-mask renderer may cover at most this many pixels, the export limit.
constexpr long long kRendererBudget = DocumentLimits::maxSurfacePixels;

void checkLimits(qint64 width, qint64 height)
{
    if (width < 1 || width > DocumentLimits::maxSide || height < 1 || height > DocumentLimits::maxSide
        || width * height > DocumentLimits::maxSurfacePixels)
        throw ExportError(ExportError::tooLarge);
}

// Every record by id, the first of a repeated id kept. A record whose image or mask raster is
// absent, or whose mask raster is not 8-bit grey, makes the whole project unreadable: hidden
// layers are checked too, before anything is drawn.
RecordIndex indexRecords(const ProjectSnapshot &snapshot)
{
    RecordIndex index;
    for (const ProjectLayerRecord &record : snapshot.manifest.layers) {
        if (record.imageFile && !snapshot.images.count(record.id))
            throw ProjectError(ProjectError::damagedImage);
        if (record.maskFile) {
            const auto mask = snapshot.masks.find(record.id);
            if (mask == snapshot.masks.end() || !LayerMask::isValid(mask->second.image()))
                throw ProjectError(ProjectError::damagedImage);
        }
        index.try_emplace(record.id, record);
    }
    return index;
}

// A stored record as the frame composer draws it.
FrameComposer::Layer frameLayer(const ProjectSnapshot &snapshot, const RecordIndex &index,
                                const ProjectLayerRecord &record)
{
    FrameComposer::Layer layer;
    layer.id = record.id;
    layer.parentID = record.parentID;
    layer.maskSourceID = record.maskSourceID;
    if (const auto image = snapshot.images.find(record.id); image != snapshot.images.end())
        layer.image = image->second;
    layer.transform = record.transform;
    layer.mask = snapshot.mask(record);
    if (layer.mask)
        layer.maskPlacement = layer.mask->placement;
    layer.opacity = record.effectiveOpacity(index);
    layer.blendMode = record.blendMode.value_or(LayerBlendMode::normal);
    layer.adjustment = record.adjustment;
    layer.effects = record.effects;
    return layer;
}

ExportRaster flatten(const ProjectSnapshot &snapshot)
{
    const qint64 width = snapshot.manifest.width;
    const qint64 height = snapshot.manifest.height;

    // Zero-filled: the canvas starts transparent black. Its memory is that of an earlier canvas
    // when one has been let go (cleared, not mapped afresh), so repeated exports and previews
    // do not pay for fresh pages every time.
    QImage canvas = RasterScratch::take(int(width), int(height), QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull())
        throw ExportError(ExportError::renderFailed);

    const RecordIndex index = indexRecords(snapshot);
    LiveMaskGraph::validate(snapshot.manifest.layers);

    std::vector<FrameComposer::Layer> layers;
    layers.reserve(index.size());
    for (const auto &[id, record] : index)
        layers.push_back(frameLayer(snapshot, index, record));

    std::vector<QUuid> renderList;
    for (const ProjectLayerRecord &record : LayerHierarchy::visibleLayers(snapshot.manifest.layers))
        renderList.push_back(record.id);

    FrameComposer::Options options;
    options.budget = kRendererBudget;
    // A layer whose effects cannot be made fails the export: it is never drawn plain.
    options.effects = [strict = FrameComposer::cachedEffects(true)](
                          const QImage &pixels, const std::optional<QImage> &mask, const LayerEffects &effects,
                          const LayerTransform &placement) {
        try {
            return strict(pixels, mask, effects, placement);
        } catch (const ExportError &) {
            throw;
        } catch (const RasterError &error) {
            throw ExportError(error.kind == RasterError::tooLarge ? ExportError::tooLarge : ExportError::renderFailed);
        }
    };
    {
        QPainter painter(&canvas);
        if (!painter.isActive())
            throw ExportError(ExportError::renderFailed);
        FrameComposer::draw(layers, renderList, painter, options);
    }

    qCInfo(lcIO) << "rendered" << width << "x" << height << "from" << renderList.size() << "visible layers";

    ExportRaster raster;
    raster.image = std::move(canvas);
    raster.resolution = snapshot.manifest.resolution.value_or(72.0);
    return raster;
}

} // namespace

ExportRaster ImageExporter::render(const ProjectSnapshot &snapshot)
{
    checkLimits(snapshot.manifest.width, snapshot.manifest.height);
    return ImageExporterDetail::withMemoryGuard([&] { return flatten(snapshot); });
}
