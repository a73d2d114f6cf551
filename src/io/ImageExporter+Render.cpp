#include "io/ImageExporter.h"

#include "app/Logging.h"
#include "document/DocumentLimits.h"
#include "document/FolderMaskClip.h"
#include "document/LayerHierarchy.h"
#include "io/ExportError.h"
#include "io/ImageExporter+Encode.h"
#include "project/ProjectError.h"
#include "project/ProjectSnapshot.h"
#include "render/LayerRenderer.h"
#include "render/LiveMaskGraph.h"
#include "render/LiveMaskRenderer.h"
#include "render/RasterScratch.h"

#include <QPainter>

#include <map>
#include <vector>

// Flattening owns no drawing code: it checks the limits, indexes the records and answers the
// compositing services' questions about layer ids from the snapshot. The group masks come from
// FolderMaskClip::draw, live masks, clipping stacks and adjustment layers from LiveMaskRenderer,
// and every layer's pixels go through LayerRenderer::draw, exactly as the canvas composes them.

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

// The enabled mask of a group or adjustment layer, placed at the record's own transform.
std::optional<FolderMaskClip> recordClip(const ProjectSnapshot &snapshot, const ProjectLayerRecord &record)
{
    const std::optional<LayerMask> mask = snapshot.mask(record);
    if (!mask)
        return std::nullopt;
    std::optional<QImage> image = mask->enabledImage();
    if (!image)
        return std::nullopt;
    return FolderMaskClip{std::move(*image), record.transform};
}

// Draws one pixel layer: its pixels placed by its transform, cut by its own mask and by the
// coverage handed in (group masks, a live mask source), at its effective opacity and blend mode.
void drawLayer(const ProjectSnapshot &snapshot, const RecordIndex &index, QUuid id, QPainter &painter,
               const QImage &coverage)
{
    const auto image = snapshot.images.find(id);
    const auto found = index.find(id);
    if (image == snapshot.images.end() || found == index.end())
        return; // adjustment layers and layers without pixels draw nothing here
    const ProjectLayerRecord &record = found->second;
    const QImage pixels = image->second.image();

    std::optional<QImage> clip;
    if (const std::optional<LayerMask> mask = snapshot.mask(record))
        clip = mask->clipImage(mask->placement, record.transform, pixels.width(), pixels.height(), std::nullopt);

    LayerRenderer::Options options;
    options.scale = 1.0;
    options.opacity = record.effectiveOpacity(index);
    options.blendMode = record.blendMode.value_or(LayerBlendMode::normal);
    options.mask = clip.value_or(QImage());
    options.folderClip = coverage;
    // seam: replaced by the layer effects renderer (an effects rendering with the mask applied
    // inside it, drawn without a mask at its widened placement, when the record has effects)
    LayerRenderer::draw(pixels, record.transform, record.transform.center(), painter, options);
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

    const auto parentOf = [&index](QUuid id) -> std::optional<QUuid> {
        const auto found = index.find(id);
        return found == index.end() ? std::nullopt : found->second.parentID;
    };
    const auto maskSourceOf = [&index](QUuid id) -> std::optional<QUuid> {
        const auto found = index.find(id);
        return found == index.end() ? std::nullopt : found->second.maskSourceID;
    };
    // Only ever asked about ids of the render list, which are all indexed (at() throws otherwise).
    const auto blendModeOf = [&index](QUuid id) {
        return index.at(id).blendMode.value_or(LayerBlendMode::normal);
    };

    LiveMaskRenderer renderer(
        maskSourceOf,
        [&](QUuid id, QPainter &painter, const QImage &coverage) {
            drawLayer(snapshot, index, id, painter, coverage);
        },
        kRendererBudget);
    renderer.adjustment = [&index](QUuid id) -> std::optional<LayerAdjustment> {
        const auto found = index.find(id);
        return found == index.end() ? std::nullopt : found->second.adjustment;
    };
    renderer.adjustmentOpacity = [&index](QUuid id) { return index.at(id).effectiveOpacity(index); };
    renderer.adjustmentClip = [&](QUuid id, const QPainter &painter, QImage &image) {
        const ProjectLayerRecord &record = index.at(id);
        if (const std::optional<FolderMaskClip> clip = recordClip(snapshot, record))
            clip->apply(record.transform.center(), painter, image, 1.0);
    };

    std::vector<QUuid> renderList;
    for (const ProjectLayerRecord &record : LayerHierarchy::visibleLayers(snapshot.manifest.layers))
        renderList.push_back(record.id);

    renderer.prepareStacks(renderList, parentOf, blendModeOf);

    const auto groupClipOf = [&](QUuid id) -> std::optional<FolderMaskClip::Clip> {
        const auto found = index.find(id);
        if (found == index.end())
            return std::nullopt;
        std::optional<FolderMaskClip> clip = recordClip(snapshot, found->second);
        if (!clip)
            return std::nullopt;
        const QPointF centre = found->second.transform.center();
        return FolderMaskClip::Clip([clip = std::move(*clip), centre](const QPainter &painter, QImage &image) {
            clip.apply(centre, painter, image, 1.0);
        });
    };

    {
        QPainter painter(&canvas);
        if (!painter.isActive())
            throw ExportError(ExportError::renderFailed);
        FolderMaskClip::draw(renderList, parentOf, groupClipOf, painter,
                             [&](QUuid id, const QImage &coverage) { renderer.drawComposite(id, painter, coverage); });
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
