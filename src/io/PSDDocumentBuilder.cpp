// Read Photoshop records become editor layers: rasters and thumbnails first (on the read job's
// thread), then layers, masks, clipping links and notes (on the GUI thread).
#include "io/PSDDocumentBuilder.h"

#include "document/LayerMask.h"
#include "io/ExportError.h"
#include "io/ImageImportError.h"
#include "io/PSDNotes.h"
#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "raster/RasterThumbnail.h"
#include "raster/RenderStop.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

ImportedImage imported(const QImage &image, const QString &name)
{
    QImage thumbnail = RasterThumbnail::of(image);
    if (thumbnail.isNull() && !image.isNull())
        throw ExportError(ExportError::renderFailed);
    return ImportedImage(image, std::move(thumbnail), name);
}

// What the budget leaves once the rasters the reader made (the records' pixels and masks) are
// counted.
qint64 pixelsLeftAfterReading(const PSDDocument &document, qint64 budget)
{
    for (const PSDRecord &record : document.records) {
        for (const std::optional<QImage> &image : {record.pixels, record.mask}) {
            if (image)
                budget -= qint64(image->width()) * image->height();
        }
    }
    return std::max<qint64>(budget, 0);
}

// Where a record's mask lands on its layer's grid: the target rectangle in grid pixels and the
// grid's size; unchanged when the mask already is that raster (or nothing can be placed).
struct MaskFit
{
    QRectF target;
    int width = 0;
    int height = 0;
    bool unchanged = true;
};

MaskFit fitOf(QSize maskSize, const PSDRecord &record, QSizeF grid, const LayerTransform &placement)
{
    const QRectF &box = record.maskBounds;
    if (grid.width() < 1 || grid.height() < 1 || !(placement.width > 0) || !(placement.height > 0)
        || !(box.width() > 0) || !(box.height() > 0))
        return {};
    const double scaleX = grid.width() / placement.width;
    const double scaleY = grid.height() / placement.height;
    MaskFit fit;
    fit.target = QRectF((box.x() - placement.x) * scaleX, (box.y() - placement.y) * scaleY, box.width() * scaleX,
                        box.height() * scaleY);
    fit.width = int(grid.width());
    fit.height = int(grid.height());
    fit.unchanged = fit.target.toAlignedRect() == QRect(0, 0, fit.width, fit.height) && maskSize == QSize(fit.width, fit.height);
    return fit;
}

// The frame a layer lays its mask on: its pixel grid (its pixels, or the canvas without), its
// placement, and whether the mask may have a placement of its own. A pixel layer's mask may (it
// is re-placed into the layer's frame when drawn); a group or an adjustment layer stretches its
// mask over its own box.
struct LayerFrame
{
    QSizeF grid;
    LayerTransform placement;
    bool hasPixels = false;
    bool ownMaskPlacement = false;
};

LayerFrame frameOf(const ImageLayer &layer, QSizeF canvas)
{
    return LayerFrame{layer.image ? QSizeF(layer.image->size()) : canvas, layer.transform, bool(layer.image),
                      !layer.isGroup && !layer.adjustment};
}

// The frame of the layer layerFor makes of a record that is not drawn as text, without making
// it: pixels stretched over the record's bounds, or the canvas for a layer without pixels.
LayerFrame frameOf(const PSDRecord &record, QSizeF canvas)
{
    LayerFrame frame;
    frame.ownMaskPlacement = !record.isGroup && !record.adjustment;
    if (record.pixels && !record.isGroup && !record.adjustment) {
        const QSizeF size = record.bounds.width() > 0 && record.bounds.height() > 0 ? record.bounds.size()
                                                                                   : QSizeF(record.pixels->size());
        frame.grid = QSizeF(record.pixels->size());
        frame.placement.x = record.bounds.x();
        frame.placement.y = record.bounds.y();
        frame.placement.width = size.width();
        frame.placement.height = size.height();
        frame.hasPixels = true;
        return frame;
    }
    frame.grid = canvas;
    frame.placement.width = canvas.width();
    frame.placement.height = canvas.height();
    return frame;
}

// Whether the record's mask is kept at its own size and place rather than drawn on the layer's
// grid: on a layer without pixels that takes a mask placement of its own, when the value outside
// the mask is all clear or all opaque (the two a re-placed mask can stand for outside itself).
bool keepsMaskInPlace(const PSDRecord &record, const LayerFrame &frame)
{
    if (!record.mask || record.mask->isNull() || frame.hasPixels || !frame.ownMaskPlacement)
        return false;
    if (!(record.maskBounds.width() > 0) || !(record.maskBounds.height() > 0))
        return false;
    return record.maskDefaultColor == 0 || record.maskDefaultColor == 255;
}

// The margin of outside value around a mask kept in place, so that its thumbnail's border
// (which tells the value outside the mask when it is re-placed) is that value alone.
int outsideMargin(QSize mask)
{
    return std::max(mask.width(), mask.height()) / RasterThumbnail::side + 2;
}

// The pixels of the raster the record's mask becomes on a layer of that frame: 0 when the mask
// is taken as it is.
qint64 maskRasterPixels(const PSDRecord &record, const LayerFrame &frame)
{
    if (!record.mask)
        return 0;
    if (keepsMaskInPlace(record, frame)) {
        const int margin = outsideMargin(record.mask->size());
        return qint64(record.mask->width() + 2 * margin) * (record.mask->height() + 2 * margin);
    }
    const MaskFit fit = fitOf(record.mask->size(), record, frame.grid, frame.placement);
    return fit.unchanged ? 0 : qint64(fit.width) * fit.height;
}

// The mask kept at its own place: the mask inside a margin of its outside value, placed over
// its bounds and that margin. None when the raster cannot be made or its thumbnail would not
// tell the outside value.
std::optional<LayerMask> maskInPlace(const QImage &mask, const PSDRecord &record)
{
    const int margin = outsideMargin(mask.size());
    QImage framed;
    try {
        framed = BrushRaster::context(mask.width() + 2 * margin, mask.height() + 2 * margin, true);
    } catch (const std::exception &) {
    }
    if (framed.isNull())
        return std::nullopt;
    framed.fill(record.maskDefaultColor);
    const QImage grey = mask.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        std::copy_n(grey.constScanLine(y), grey.width(), framed.scanLine(y + margin) + margin);
    const ImportedImage asset = LayerMask::assetFrom(framed);
    if (LayerMask::background(asset.thumbnail) * 255 != record.maskDefaultColor)
        return std::nullopt;
    const QRectF &box = record.maskBounds;
    const double pixelX = box.width() / mask.width();
    const double pixelY = box.height() / mask.height();
    LayerTransform placement;
    placement.x = box.x() - margin * pixelX;
    placement.y = box.y() - margin * pixelY;
    placement.width = box.width() + 2 * margin * pixelX;
    placement.height = box.height() + 2 * margin * pixelY;
    return LayerMask(asset, record.maskEnabled, placement, record.maskLinked);
}

void addNote(std::vector<PSDConversion> &conversions, const PSDRecord &record, const QString &note)
{
    conversions.push_back(PSDConversion{QUuid::createUuid(), record.name, note});
}

// Takes pixels off what is left, or refuses the import when they do not fit.
void charge(qint64 &remaining, qint64 pixels)
{
    if (pixels > remaining)
        throw ImageImportError(ImageImportError::OverBudget, ImageImportError::Reason::documentBudget);
    remaining -= pixels;
}

// A clipping base's record and the layers clipped to it (indices into the import's layers).
struct ClippingStack
{
    const PSDRecord *base = nullptr;
    std::vector<size_t> members;
};

// Photoshop shows what is clipped to a layer only while that layer shows, and through its shape
// at its layer opacity: the base's fill opacity fades its own pixels, not the layers clipped to
// it. The editor clips through the base as it draws (its opacity there holds the fill), hidden
// or not. So a hidden base hides its clipped layers with it; a base showing nothing of its own
// (fill 0) is hidden at its layer opacity, a hidden layer still clipping as it would draw, where
// its clipped layers then draw as the file does: over a Normal base, none of them an adjustment
// (which draws only within the base), and one alone where the layer opacity would otherwise
// fade each of them rather than all together. Any other fill below full is told.
void drawClippingAsStored(const PSDRecord &base, size_t baseIndex, const std::vector<size_t> &members,
                          PSDImport &import)
{
    ImageLayer &baseLayer = import.layers[baseIndex];
    if (!baseLayer.isVisible) {
        for (const size_t member : members)
            import.layers[member].isVisible = false;
        return;
    }
    if (!(base.fillOpacity < 1))
        return;
    const auto shown = std::count_if(members.begin(), members.end(),
                                     [&](size_t member) { return import.layers[member].isVisible; });
    if (shown == 0)
        return; // the fill fades the base's pixels alone, as in the file
    const bool adjusts = std::any_of(members.begin(), members.end(),
                                     [&](size_t member) { return bool(import.layers[member].adjustment); });
    if (base.fillOpacity == 0 && base.blendMode() == LayerBlendMode::normal && !adjusts
        && (base.layerOpacity >= 1 || shown == 1)) {
        baseLayer.isVisible = false;
        baseLayer.opacity = std::isnan(base.layerOpacity) ? 1.0 : std::clamp(base.layerOpacity, 0.0, 1.0);
        return;
    }
    addNote(import.conversions, base, PSDNotes::clippingBaseFill());
}

} // namespace

std::map<QUuid, ImportedImage> PSDDocumentBuilder::assets(const PSDDocument &document)
{
    std::map<QUuid, ImportedImage> made;
    for (const PSDRecord &record : document.records) {
        if (!record.pixels || made.contains(record.id))
            continue;
        made.emplace(record.id, imported(*record.pixels, record.name));
    }
    return made;
}

ImageLayer PSDDocumentBuilder::layerFor(const PSDRecord &record, QSizeF canvas,
                                        const std::map<QUuid, ImportedImage> &assets,
                                        const std::optional<PSDText::Rendered> &rendered)
{
    ImageLayer layer(record.name, canvas);
    if (rendered && !record.adjustment) {
        const ImportedImage raster = imported(rendered->image, record.name);
        layer = ImageLayer(raster, QPointF(0, 0));
        layer.transform = rendered->transform;
        layer.text = LayerText{rendered->style, raster.identity()};
    } else if (record.pixels && !record.isGroup && !record.adjustment) {
        const auto found = assets.find(record.id);
        const ImportedImage raster = found != assets.end() ? found->second : imported(*record.pixels, record.name);
        const QSizeF size = record.bounds.width() > 0 && record.bounds.height() > 0
                                ? record.bounds.size()
                                : QSizeF(record.pixels->size());
        layer = ImageLayer(raster, record.bounds.topLeft());
        layer.transform.width = size.width();
        layer.transform.height = size.height();
        if (record.shapeStyle)
            layer.shape = LayerShape{*record.shapeStyle, raster.identity()};
    }
    layer.id = record.id;
    layer.name = record.name;
    layer.isVisible = record.visible;
    layer.parentID = record.parent;
    layer.isGroup = record.isGroup;
    layer.opacity = std::isnan(record.opacity) ? 1.0 : std::clamp(record.opacity, 0.0, 1.0);
    if (!record.isGroup) {
        layer.blendMode = record.blendMode().value_or(LayerBlendMode::normal);
        if (record.adjustment)
            layer.adjustment = *record.adjustment;
    }
    return layer;
}

std::optional<QImage> PSDDocumentBuilder::maskOnLayerGrid(const QImage &mask, const PSDRecord &record,
                                                          const ImageLayer &layer, QSizeF canvas)
{
    const QSizeF grid = layer.image ? QSizeF(layer.image->size()) : canvas;
    const MaskFit fit = fitOf(mask.size(), record, grid, layer.transform);
    if (fit.unchanged)
        return mask;
    const QRectF &target = fit.target;
    const int width = fit.width;
    const int height = fit.height;

    QImage placed;
    try {
        placed = BrushRaster::context(width, height, true);
    } catch (const std::exception &) {
    }
    if (placed.isNull()) {
        qCWarning(lcIO).noquote() << "a PSD layer mask could not be placed on its layer:"
                                  << QStringLiteral("%1 x %2").arg(width).arg(height);
        return std::nullopt;
    }
    placed.fill(record.maskDefaultColor);
    QPainter painter(&placed);
    BrushRaster::draw(mask, target, painter);
    painter.end();
    return placed;
}

PSDImport PSDDocumentBuilder::makeImport(const PSDDocument &document, const std::map<QUuid, ImportedImage> &assets,
                                         qint64 budget)
{
    const QSizeF canvas(document.width, document.height);
    // Every raster made here is charged before it is made. The masks of records not drawn as
    // text are settled first, all together, so that a file whose masks cannot fit is refused
    // before any of them is made; rendered text takes what they leave.
    qint64 remaining = pixelsLeftAfterReading(document, budget);
    for (const PSDRecord &record : document.records) {
        RenderStop::check();
        if (record.mask && !record.text && !(record.kind == PSDRecord::Adjustment && !record.adjustment))
            charge(remaining, maskRasterPixels(record, frameOf(record, canvas)));
    }

    PSDImport result;
    result.width = document.width;
    result.height = document.height;
    result.resolution = document.resolution;

    result.layers.reserve(document.records.size());
    for (const PSDRecord &record : document.records) {
        RenderStop::check();
        if (record.croppedToCanvas)
            addNote(result.conversions, record, PSDNotes::cropped());
        std::optional<PSDText::Rendered> rendered;
        if (record.text) {
            try {
                rendered = PSDText::render(*record.text, remaining);
                remaining -= qint64(rendered->image.width()) * rendered->image.height();
            } catch (const std::runtime_error &) {
                rendered.reset();
            }
        }
        for (const QString &note : PSDNotes::notes(record, rendered.has_value()))
            addNote(result.conversions, record, note);
        if (record.kind == PSDRecord::Adjustment && !record.adjustment)
            continue;

        ImageLayer layer = layerFor(record, canvas, assets, rendered);
        if (record.mask) {
            const LayerFrame frame = frameOf(layer, canvas);
            // Masks of text layers were not settled above: their grid is the rendered text's.
            if (record.text)
                charge(remaining, maskRasterPixels(record, frame));
            try {
                std::optional<LayerMask> kept;
                if (keepsMaskInPlace(record, frame)) {
                    kept = maskInPlace(*record.mask, record);
                    // Only the small raster was charged: the layer's grid must fit what is left,
                    // or the mask is skipped.
                    if (!kept) {
                        const MaskFit fit = fitOf(record.mask->size(), record, frame.grid, frame.placement);
                        charge(remaining, fit.unchanged ? 0 : qint64(fit.width) * fit.height);
                    }
                }
                if (kept) {
                    layer.mask = std::move(kept);
                } else {
                    const std::optional<QImage> placed = maskOnLayerGrid(*record.mask, record, layer, canvas);
                    if (!placed)
                        throw ExportError(ExportError::renderFailed);
                    layer.mask = LayerMask(LayerMask::assetFrom(*placed), record.maskEnabled, std::nullopt, record.maskLinked);
                }
            } catch (const std::runtime_error &) {
                addNote(result.conversions, record, PSDNotes::maskSkipped());
            }
        }
        result.layers.push_back(std::move(layer));
    }

    // Clipping: a clipped layer clips to the nearest unclipped pixel layer below it in the same
    // container; a group or an adjustment layer ends the container's base.
    std::map<QUuid, size_t> indexByID; // the first layer of each id, as indexOf finds it
    for (size_t i = 0; i < result.layers.size(); ++i)
        indexByID.emplace(result.layers[i].id, i);
    std::map<std::optional<QUuid>, QUuid> bases;
    std::map<QUuid, ClippingStack> stacks; // by base id
    std::vector<QUuid> baseOrder;          // the bases in record order
    for (const PSDRecord &record : document.records) {
        const auto index = indexByID.find(record.id);
        if (index == indexByID.end())
            continue;
        ImageLayer &layer = result.layers[index->second];
        const auto base = bases.find(record.parent);
        if (record.clipping) {
            if (!layer.isGroup && base != bases.end() && indexByID.contains(base->second)) {
                layer.maskSourceID = base->second;
                stacks[base->second].members.push_back(index->second);
            } else {
                addNote(result.conversions, record, PSDNotes::clippingSkipped());
            }
        } else if (layer.isGroup || layer.adjustment) {
            if (base != bases.end())
                bases.erase(base);
        } else {
            bases[record.parent] = record.id;
            if (ClippingStack &stack = stacks[record.id]; !stack.base) {
                stack.base = &record;
                baseOrder.push_back(record.id);
            }
        }
    }
    for (const QUuid &id : baseOrder) {
        const ClippingStack &stack = stacks.at(id);
        if (!stack.members.empty())
            drawClippingAsStored(*stack.base, indexByID.at(id), stack.members, result);
    }
    return result;
}
