/*
 * Bakes one layer's live mask by replaying the live mask renderer into a canvas the size of the
 * layer's own image. LiveMaskRenderer is given two callbacks: one names a layer's mask source, the
 * other paints a layer under the coverage clip it is handed. The baked layer is painted straight
 * into its pixel grid, while other layers are brought there from document space through the
 * inverse of its placement.
 */
#include "render/LiveMaskBaker.h"

#include "document/LayerMask.h"
#include "document/LayerOpacity.h"
#include "filters/pixels/PixelAdjust.h"
#include "document/ProjectSnapshot.h"
#include "render/LayerRenderer.h"
#include "render/LiveMaskRenderer.h"
#include "raster/BrushRaster.h"

#include <QHash>
#include <QPainter>

#include <stdexcept>

namespace {

constexpr long long bakeBudget = 200'000'000;

} // namespace

std::optional<ImportedImage> LiveMaskBaker::bake(const ProjectSnapshot &snapshot, QUuid layer)
{
    const std::vector<ProjectLayerRecord> &records = snapshot.manifest.layers;
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const ProjectLayerRecord &record) { return record.id == layer; });
    if (found == records.end())
        return std::nullopt;
    const auto ownImage = snapshot.images.find(layer);
    if (ownImage == snapshot.images.end())
        return std::nullopt;
    const ProjectLayerRecord &baked = *found;

    const QSize size = ownImage->second.size();
    const int w = size.width();
    const int h = size.height();
    QImage canvas = BrushRaster::context(w, h, false);
    // Takes document coordinates to pixels of the baked layer, so that a mask source placed in the
    // document lands on the pixels it covers there.
    const QTransform inverse = BrushRaster::pixelToDocument(baked.transform, w, h).inverted();

    // Holds pointers into the snapshot's records, which stay put because the snapshot is const and
    // the callbacks are used only within this call.
    QHash<QUuid, const ProjectLayerRecord *> byId;
    byId.reserve(qsizetype(records.size()));
    for (const ProjectLayerRecord &record : records) {
        if (byId.contains(record.id))
            throw std::logic_error("a snapshot to bake repeats a layer id");
        byId.insert(record.id, &record);
    }
    const LayerOpacity::Lookup lookup = [&](QUuid id) -> std::optional<std::pair<double, std::optional<QUuid>>> {
        const ProjectLayerRecord *record = byId.value(id, nullptr);
        if (!record)
            return std::nullopt;
        return std::pair(record->opacity.value_or(1.0), record->parentID);
    };

    const auto maskSource = [&](QUuid id) -> std::optional<QUuid> {
        const ProjectLayerRecord *record = byId.value(id, nullptr);
        return record ? record->maskSourceID : std::nullopt;
    };
    const auto drawLayer = [&](QUuid id, QPainter &painter, const QImage &clip) {
        const ProjectLayerRecord *record = byId.value(id, nullptr);
        const auto image = snapshot.images.find(id);
        // An id without a record or image paints nothing, so a missing mask source adds no
        // coverage here.
        if (!record || image == snapshot.images.end())
            return;
        const QImage pixels = image->second.image();
        LayerRenderer::Options options;
        options.folderClip = clip;
        if (id == layer) {
            // The baked layer in its own pixel grid, at full opacity and in Normal mode.
            LayerTransform own;
            // Centring on half the size makes the image fill the canvas exactly: a 5 by 3 image
            // centred on (2.5, 1.5) spans 0 to 5 and 0 to 3.
            own.x = 0;
            own.y = 0;
            own.width = w;
            own.height = h;
            LayerRenderer::draw(pixels, own, QPointF(w / 2.0, h / 2.0), painter, options);
            return;
        }
        if (const std::optional<LayerMask> mask = snapshot.mask(*record)) {
            if (const std::optional<QImage> cut = mask->clipImage(mask->placement, record->transform,
                                                                 pixels.width(), pixels.height(),
                                                                 std::nullopt))
                options.mask = *cut;
        }
        options.opacity = LayerOpacity::effective(record->opacity.value_or(1.0), record->parentID, lookup);
        painter.save();
        // Combined with the painter's current transform rather than replacing it; the save and
        // restore around it keep it from leaking into the baked layer's draw, which relies on
        // canvas coordinates.
        painter.setTransform(inverse, true);
        LayerRenderer::draw(pixels, record->transform, record->transform.center(), painter, options);
        painter.restore();
    };

    LiveMaskRenderer renderer(maskSource, drawLayer, bakeBudget);
    {
        QPainter painter(&canvas);
        renderer.draw(layer, painter, QImage());
        // Painting must be finished before the canvas is read for the result and its thumbnail.
        painter.end();
    }
    return ImportedImage(canvas, PixelAdjust::thumbnail(canvas), ownImage->second.name);
}
