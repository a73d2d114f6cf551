#pragma once

#include "document/ImageLayer.h"
#include "io/PSDDocument.h"
#include "raster/ImportedImage.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <limits>
#include <map>
#include <optional>
#include <vector>

// One line of a Photoshop import's conversion list: what will change about one layer.
struct PSDConversion
{
    QUuid id = QUuid::createUuid(); // tells apart two lines with the same name and note
    QString layerName;
    QString note;
    friend bool operator==(const PSDConversion &, const PSDConversion &) = default;
};

// What a Photoshop file becomes in the editor: its canvas, its layers bottom to top (a group
// after its children, each layer with the id of its record) and the notes to show first.
struct PSDImport
{
    int width = 0;
    int height = 0;
    double resolution = 72;
    std::vector<ImageLayer> layers;
    std::vector<PSDConversion> conversions;
};

// Turns a read Photoshop document into editor layers and conversion notes, in two stages:
// assets (the costly rasters and thumbnails, on the read job's pool thread) and makeImport
// (layers, masks, clipping and notes, on the GUI thread). Stateless.
class PSDDocumentBuilder
{
public:
    // One layer raster with its thumbnail per record that has pixels, keyed by record id; the
    // first record wins when two share an id. Reentrant. May throw std::bad_alloc or
    // RasterError when memory runs out.
    static std::map<QUuid, ImportedImage> assets(const PSDDocument &document);

    // The layers and conversions of the document, reusing the rasters of assets. What cannot
    // be converted becomes a note. budget is the pixels the document may still take, of which
    // the records' pixels and masks (made by the reader) are taken first; every raster made here
    // is charged to what is left before it is made: the masks redrawn on their layers' grids
    // (all of them first, so that masks that cannot fit are refused with ImageImportError
    // OverBudget before any is made), then rendered text (a text that does not fit keeps the
    // file's pixels). A mask on a pixel layer without pixels whose outside is all clear or all
    // opaque keeps its own size and a placement of its own rather than a canvas-sized raster.
    // Looks at the calling thread's RenderStop between records (CancellationError). Memory
    // running out surfaces as std::bad_alloc or RasterError.
    static PSDImport makeImport(const PSDDocument &document, const std::map<QUuid, ImportedImage> &assets,
                                qint64 budget = std::numeric_limits<qint64>::max());

    // The record's mask (covering its maskBounds on the canvas) redrawn on the layer's own pixel
    // grid (its pixels, or the canvas for a layer without), outside filled with the record's
    // default colour; the mask itself when it already lies on that grid. None when the image
    // cannot be allocated (logged).
    static std::optional<QImage> maskOnLayerGrid(const QImage &mask, const PSDRecord &record,
                                                 const ImageLayer &layer, QSizeF canvas);

    // The editor layer of one record, without its mask and clipping link.
    static ImageLayer layerFor(const PSDRecord &record, QSizeF canvas,
                               const std::map<QUuid, ImportedImage> &assets,
                               const std::optional<PSDText::Rendered> &rendered);
};
