// Read Photoshop records become editor layers: rasters and thumbnails first (on the read job's
// thread), then layers, masks, clipping links and notes (on the GUI thread).
#include "io/PSDDocumentBuilder.h"

#include "document/LayerMask.h"
#include "io/ExportError.h"
#include "io/PSDNotes.h"
#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "raster/RasterThumbnail.h"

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

// What the budget leaves for text rasters once the records' pixels and masks are counted.
qint64 textPixelsLeft(const PSDDocument &document, qint64 budget)
{
    for (const PSDRecord &record : document.records) {
        for (const std::optional<QImage> &image : {record.pixels, record.mask}) {
            if (image)
                budget -= qint64(image->width()) * image->height();
        }
    }
    return std::max<qint64>(budget, 0);
}

void addNote(std::vector<PSDConversion> &conversions, const PSDRecord &record, const QString &note)
{
    conversions.push_back(PSDConversion{QUuid::createUuid(), record.name, note});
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
    const LayerTransform &placement = layer.transform;
    const QRectF &box = record.maskBounds;
    if (grid.width() < 1 || grid.height() < 1 || !(placement.width > 0) || !(placement.height > 0)
        || !(box.width() > 0) || !(box.height() > 0))
        return mask;
    const double scaleX = grid.width() / placement.width;
    const double scaleY = grid.height() / placement.height;
    const QRectF target((box.x() - placement.x) * scaleX, (box.y() - placement.y) * scaleY, box.width() * scaleX,
                        box.height() * scaleY);
    const int width = int(grid.width());
    const int height = int(grid.height());
    if (target.toAlignedRect() == QRect(0, 0, width, height) && mask.size() == QSize(width, height))
        return mask;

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
    qint64 textBudget = textPixelsLeft(document, budget);
    PSDImport result;
    result.width = document.width;
    result.height = document.height;
    result.resolution = document.resolution;
    const QSizeF canvas(document.width, document.height);

    result.layers.reserve(document.records.size());
    for (const PSDRecord &record : document.records) {
        if (record.croppedToCanvas)
            addNote(result.conversions, record, PSDNotes::cropped());
        std::optional<PSDText::Rendered> rendered;
        if (record.text) {
            try {
                rendered = PSDText::render(*record.text, textBudget);
                textBudget -= qint64(rendered->image.width()) * rendered->image.height();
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
            try {
                const std::optional<QImage> placed = maskOnLayerGrid(*record.mask, record, layer, canvas);
                if (!placed)
                    throw ExportError(ExportError::renderFailed);
                layer.mask = LayerMask(LayerMask::assetFrom(*placed), record.maskEnabled, std::nullopt, record.maskLinked);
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
    for (const PSDRecord &record : document.records) {
        const auto index = indexByID.find(record.id);
        if (index == indexByID.end())
            continue;
        ImageLayer &layer = result.layers[index->second];
        const auto base = bases.find(record.parent);
        if (record.clipping) {
            if (!layer.isGroup && base != bases.end() && indexByID.contains(base->second))
                layer.maskSourceID = base->second;
            else
                addNote(result.conversions, record, PSDNotes::clippingSkipped());
        } else if (layer.isGroup || layer.adjustment) {
            if (base != bases.end())
                bases.erase(base);
        } else {
            bases[record.parent] = record.id;
        }
    }
    return result;
}
