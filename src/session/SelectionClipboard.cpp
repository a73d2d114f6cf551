// The editor's clipboard (copy, copy merged, cut and paste of the selected pixels, copy of whole
// layers) and the layers made from pixels and copies: new pixel layers, duplicates and Layer via
// Copy.
#include "session/EditorSession.h"

#include "document/LayerNaming.h"
#include "document/LayerShape.h"
#include "document/LayerText.h"
#include "document/ProjectError.h"
#include "document/UuidString.h"
#include "filters/pixels/PixelAdjust.h"
#include "io/ImageImporter.h"
#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "raster/ParallelBands.h"
#include "raster/RasterError.h"
#include "render/LayerRenderer.h"
#include "tools/ClipboardImage.h"

#include <QClipboard>
#include <QColorSpace>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <cstring>

namespace {

// Copying renders the region under the selection into a small canvas, and the result goes to the
// system clipboard as well as into a private record holding the pixels and their document origin.
// A pointer to the mime data ties that record to the clipboard, so paste can tell its own pixels
// from a foreign image. The can... queries act as gates that the actions call first. Pasting, and
// Layer via Copy with a selection, end in addPixelLayer, which finishes its checks before it opens
// an edit. Raster errors are caught at the action level and logged.
const QString copiedLayerType = QStringLiteral("com.tavrisk.copied-layer");

// Masks what the painter has drawn by the selection coverage: everything inside the clip's
// rectangle is multiplied by it. The painter's transform applies.
void clipTo(const std::optional<SelectionClip> &clip, QPainter &painter)
{
    // By this point a missing coverage means there is no selection: copyArea has already turned
    // away a selection whose clip has none.
    if (!clip || !clip->coverage)
        return;
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(clip->rect, BrushRaster::alphaView(*clip->coverage));
    // Source-over comes back so that later drawing with the same painter blends normally again.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// What a copy covers: the selection's clip (none without a selection) and the region.
struct CopyArea
{
    std::optional<SelectionClip> clip;
    QRectF region;
};

// None without a document, for a selection that covers no canvas pixel, or an empty region.
std::optional<CopyArea> copyArea(const EditorSession &session)
{
    const std::optional<CanvasDocument> &document = session.document;
    if (!document)
        return std::nullopt;
    CopyArea area;
    if (document->selection) {
        area.clip = document->selection->clip(QSizeF(document->width, document->height));
        // A clip without coverage would later be read as "no selection" and copy the whole region,
        // so it has to end the copy here.
        if (!area.clip->coverage)
            return std::nullopt;
    }
    const std::optional<QRectF> region = session.selectionCopyRegion();
    if (!region)
        return std::nullopt;
    area.region = *region;
    return area;
}

// Whether the layer lies one to one on whole document pixels (unturned, unflipped, unscaled), so
// that its selected pixels are a plain crop of its raster, and the region lies inside the clip.
bool cropsOneToOne(const LayerTransform &placement, QSize size, const std::optional<SelectionClip> &clip,
                   const QRectF &region)
{
    // Sizes must match exactly and the position must be integral, because cropInto does no
    // resampling: a layer at x = 10.5 goes to the painter instead. The clip conditions let the
    // coverage be read as one byte per pixel at a plain offset, without bounds checks in the loop.
    return placement.angle == 0 && !placement.flipX && !placement.flipY && placement.width == size.width()
        && placement.height == size.height() && placement.x == std::floor(placement.x)
        && placement.y == std::floor(placement.y)
        && (!clip || !clip->coverage
            || (clip->rect.contains(region) && clip->coverage->size() == clip->rect.size().toSize()
                && clip->coverage->format() == QImage::Format_Grayscale8));
}

// Copies the rows of the image from `from` (its pixel at the canvas's top-left) into the zeroed
// canvas, multiplied by the clip's coverage (its pixel at document point `at` for the canvas's
// top-left), in row bands. Pixels beside the image stay transparent.
void cropInto(const QImage &source, QPoint from, const std::optional<SelectionClip> &clip, QPoint at, QImage &canvas)
{
    // Premultiplied pixels allow colour and alpha to be scaled by the same coverage factor in the
    // loop below.
    const QImage image = source.format() == QImage::Format_RGBA8888_Premultiplied
        ? source
        : source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // The overlap is in image pixels. With `from` at x = -3, a canvas 10 wide and an image 100
    // wide, it spans x = 0 to 6, so width is 7 and left is 3: the first three canvas columns stay
    // transparent.
    const QRect overlap = QRect(from, canvas.size()).intersected(image.rect());
    if (overlap.isEmpty())
        return;
    const QImage *coverage = clip && clip->coverage ? &*clip->coverage : nullptr;
    // Offset of the canvas's top-left within the coverage image: a region starting at x = 100
    // under a clip starting at x = 90 reads coverage from column 10.
    const QPoint coverageAt = coverage ? at - clip->rect.topLeft().toPoint() : QPoint();
    const int left = overlap.x() - from.x();
    const int width = overlap.width();
    // Bands work on separate rows, so they need no locking. The canvas must have no other holder
    // meanwhile, since scanLine detaches a shared QImage.
    parallelBands(overlap.height(), qint64(width) * 8, [&](int top, int count) {
        for (int row = top; row < top + count; ++row) {
            const int y = overlap.y() + row;
            const uchar *in = image.constScanLine(y) + size_t(overlap.x()) * 4;
            uchar *out = canvas.scanLine(y - from.y()) + size_t(left) * 4;
            if (!coverage) {
                std::memcpy(out, in, size_t(width) * 4);
                continue;
            }
            const uchar *c = coverage->constScanLine(y - from.y() + coverageAt.y()) + left + coverageAt.x();
            for (int x = 0; x < width; ++x) {
                // Full coverage copies the pixel unchanged, and zero coverage writes nothing
                // because the canvas is already zeroed.
                const unsigned a = c[x];
                if (a == 255) {
                    std::memcpy(out + x * 4, in + x * 4, 4);
                } else if (a != 0) {
                    for (int k = 0; k < 4; ++k) {
                        // Rounded division by 255 without dividing. For a value of 200 and
                        // coverage 128, t is 25728, and (25728 + 100) >> 8 gives 100, where the
                        // exact quotient is about 100.4.
                        const unsigned t = in[x * 4 + k] * a + 128;
                        out[x * 4 + k] = uchar((t + (t >> 8)) >> 8);
                    }
                }
            }
        }
    });
}

QClipboard *systemClipboard()
{
    return QGuiApplication::clipboard();
}

} // namespace

// Optional hook run just before a copy or merged copy is rendered. It is called inside the try
// block, so a RasterError it throws is handled like a failed render.
std::function<void()> EditorSession::beforeCopyRender;

// Grows the selection's bounds outwards to whole pixels and cuts them to the canvas; without a
// selection the region is the whole canvas. The integral result lets the render methods use its
// size as the canvas size and its corner as an exact pixel offset.
std::optional<QRectF> EditorSession::selectionCopyRegion() const
{
    if (!document)
        return std::nullopt;
    const QRectF canvas(0, 0, document->width, document->height);
    const QRectF bounds = document->selection ? document->selection->coverageBounds() : canvas;
    // The 0.001 tolerance stops rounding noise from adding a row or column. Bounds from 9.9995 to
    // 20.0004 give 10 to 20, whereas a bare floor and ceil would give 9 to 21.
    const double left = std::floor(bounds.x() + 0.001);
    const double top = std::floor(bounds.y() + 0.001);
    const double right = std::ceil(bounds.x() + bounds.width() - 0.001);
    const double bottom = std::ceil(bounds.y() + bounds.height() - 0.001);
    const QRectF region = QRectF(left, top, right - left, bottom - top).intersected(canvas);
    // A selection wholly beside the canvas ends here, as its intersection is empty.
    if (region.width() < 1 || region.height() < 1)
        return std::nullopt;
    return region;
}

// Renders the layer's image, or its mask as opaque grey, into a canvas whose pixel (0, 0) is the
// region's top-left. An unscaled image on whole pixels takes the direct crop, while other
// placements and masks go through the painter. It gives none when the requested image or mask is
// absent; raster errors pass to the caller.
std::optional<CopiedPixels> EditorSession::renderSelectedPixels(const ImageLayer &layer, bool mask) const
{
    const std::optional<CopyArea> area = copyArea(*this);
    if (!area)
        return std::nullopt;
    const std::optional<SelectionClip> &clip = area->clip;
    const QRectF &region = area->region;
    if (mask ? !layer.mask : !layer.image)
        return std::nullopt;

    QImage canvas = BrushRaster::context(int(region.width()), int(region.height()), false);
    if (!mask) {
        const LayerTransform placement = displayedTransform(layer);
        if (cropsOneToOne(placement, layer.image->size(), clip, region)) {
            // The region's corner in layer pixels: a region at x = 100 over a layer at x = 40
            // starts reading at column 60. The result is negative when the layer begins inside the
            // region, which cropInto handles.
            cropInto(layer.image->image(), QPoint(int(region.x() - placement.x), int(region.y() - placement.y)), clip,
                     region.topLeft().toPoint(), canvas);
            return CopiedPixels{canvas, region};
        }
    }
    QPainter painter(&canvas);
    // From here on drawing uses document coordinates, which is also what clipTo expects for the
    // clip's rectangle.
    painter.translate(-region.topLeft());
    if (!mask) {
        const LayerTransform placement = displayedTransform(layer);
        LayerRenderer::draw(layer.image->image(), placement, placement.center(), painter, {});
    } else {
        const std::optional<LayerTransform> own = displayedMaskPlacement(layer);
        // A mask without a placement of its own follows the layer's.
        const LayerTransform placement = own ? *own : displayedTransform(layer);
        const QImage grey = layer.mask->image.image();
        const QImage &thumbnail = layer.mask->image.thumbnail;
        // The level shown outside the mask's own area, estimated from the thumbnail rather than
        // the full mask. It applies just to a separately placed mask; otherwise the surroundings
        // are black.
        const double background = own ? LayerMask::background(thumbnail.format() == QImage::Format_Grayscale8
                                                                   ? thumbnail
                                                                   : thumbnail.convertToFormat(QImage::Format_Grayscale8))
                                      : 0;
        const int level = int(std::lround(background * 255));
        painter.fillRect(region, QColor(level, level, level));
        // The mask's own area takes its values: black first, then the mask as white coverage.
        const QPolygonF area = BrushRaster::pixelToDocument(placement, grey.width(), grey.height())
                                   .map(QPolygonF(QRectF(0, 0, grey.width(), grey.height())));
        painter.setPen(Qt::NoPen);
        // Without the black underlay a light background would show through dark mask values: over
        // a background of 255, a mask value of 0 would come out white.
        painter.setBrush(Qt::black);
        painter.drawPolygon(area);
        LayerRenderer::drawCoverage(grey, placement, painter);
    }
    // The clip comes last because it scales what is already on the canvas; anything drawn later
    // would escape the selection.
    clipTo(clip, painter);
    // Ended before the canvas is returned, since copying a QImage that is still being painted on
    // makes a deep copy.
    painter.end();
    return CopiedPixels{canvas, region};
}

// Works like renderSelectedPixels, but draws the document's composite in place of one layer, with
// the same region, offset and final clip.
std::optional<CopiedPixels> EditorSession::renderMergedPixels() const
{
    const std::optional<CopyArea> area = copyArea(*this);
    if (!area)
        return std::nullopt;
    const std::optional<SelectionClip> &clip = area->clip;
    const QRectF &region = area->region;
    QImage canvas = BrushRaster::context(int(region.width()), int(region.height()), false);
    QPainter painter(&canvas);
    painter.translate(-region.topLeft());
    drawLiveComposite(*document, painter, false);
    clipTo(clip, painter);
    painter.end();
    return CopiedPixels{canvas, region};
}

// The record may outlive the clipboard content it describes, so canPaste and paste confirm it with
// clipboardHolds before using it.
const std::optional<PixelClipboard> &EditorSession::pixelClipboard() const
{
    return pixelClipboardRecord;
}

const std::optional<CopiedLayer> &EditorSession::copiedLayer() const
{
    return copiedLayerRecord;
}

// Compares by address, so equal content from elsewhere doesn't count. The QPointer turns null once
// the clipboard deletes the replaced data, and the early return keeps that null from matching an
// empty clipboard.
bool EditorSession::clipboardHolds(const QPointer<QMimeData> &mimeData)
{
    if (!mimeData)
        return false;
    QClipboard *clipboard = systemClipboard();
    return clipboard && clipboard->mimeData(QClipboard::Clipboard) == mimeData.data();
}

// Accepts the session's own pixels or any image on the system clipboard. A copied group puts just
// its id there, without an image, and so doesn't enable this paste.
bool EditorSession::canPaste() const
{
    if (!document || !canEditLayers())
        return false;
    if (pixelClipboardRecord && clipboardHolds(pixelClipboardRecord->mimeData))
        return true;
    QClipboard *clipboard = systemClipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    return data && data->hasImage();
}

// With the mask selected the mask is what counts, otherwise the image. A group can therefore be
// copied here through its mask but not as pixels.
bool EditorSession::canCopyPixels() const
{
    if (!document || !canEditLayers())
        return false;
    const LayerHandle layer = activeLayer();
    if (!layer || (document->selection && document->selection->isEmpty()))
        return false;
    if (layer->isGroup && !isMaskSelected)
        return false;
    return isMaskSelected ? layer->mask.has_value() : layer->image.has_value();
}

// Can hold together with canCopyPixels, for instance for an image layer without a selection;
// copySelection then records both forms.
bool EditorSession::canCopyLayer() const
{
    return document && canEditLayers() && activeLayer() && !document->selection && !isMaskSelected;
}

bool EditorSession::canCopyMerged() const
{
    if (!document || !canEditLayers() || (document->selection && document->selection->isEmpty()))
        return false;
    // A document that repeats an id is left to the render order, which refuses it.
    if (layerLookup.repeatsIds(document->layers)) {
        for (const ImageLayer &layer : document->renderLayers())
            if (layer.image)
                return true;
        return false;
    }
    for (const ImageLayer &layer : document->layers)
        if (layer.image && !layer.isGroup && effectivelyVisible(layer))
            return true;
    return false;
}

// Lists the selected layers in document order, leaving out those inside another selected group,
// since the group brings them along. With group G, its child A and a separate layer B selected,
// the result holds G and B.
std::vector<QUuid> EditorSession::copiedLayerIDs() const
{
    std::vector<QUuid> ids;
    if (!document)
        return ids;
    QSet<QUuid> inside;
    for (const QUuid &id : selectedLayerIDs)
        inside.unite(descendantIDs(id));
    for (const ImageLayer &layer : document->layers)
        if (selectedLayerIDs.contains(layer.id) && !inside.contains(layer.id))
            ids.push_back(layer.id);
    return ids;
}

// The clipboard takes ownership of the mime data, so the session keeps just a guarded pointer. Any
// copied-layer record is dropped, which means a caller wanting one must set it after this call.
void EditorSession::store(const CopiedPixels &pixels)
{
    auto *data = new ClipboardImage(pixels.image);
    QPointer<QMimeData> handle(data);
    systemClipboard()->setMimeData(data, QClipboard::Clipboard);
    pixelClipboardRecord = PixelClipboard{pixels.image, pixels.region.topLeft(), handle};
    copiedLayerRecord.reset();
}

bool EditorSession::copySelection()
{
    const bool pixels = canCopyPixels();
    if (!pixels && !canCopyLayer())
        return false;
    // Copied by value, so the layer being rendered stays as it was even if the hook below changes
    // the session.
    const ImageLayer layer = *activeLayer();
    if (pixels) {
        std::optional<CopiedPixels> copied;
        try {
            if (beforeCopyRender)
                beforeCopyRender();
            copied = renderSelectedPixels(layer, isMaskSelected);
        } catch (const RasterError &error) {
            qCWarning(lcApp) << "cannot copy:" << error.what();
            setBrushError(QString::fromUtf8(error.what()));
            return false;
        }
        if (!copied) {
            qCWarning(lcApp) << "nothing to copy";
            return false;
        }
        store(*copied);
        // Has to follow store, which resets this record. Both records share one mime data pointer
        // and so become outdated together.
        if (canCopyLayer())
            copiedLayerRecord = CopiedLayer{copiedLayerIDs(), pixelClipboardRecord->mimeData};
        return true;
    }
    auto *data = new QMimeData;
    // The mime data carries just the active layer's id; the full list of copied layers is kept in
    // the session's record.
    data->setData(copiedLayerType, uuidString(layer.id).toUtf8());
    QPointer<QMimeData> handle(data);
    systemClipboard()->setMimeData(data, QClipboard::Clipboard);
    // The clipboard no longer holds the earlier pixels, so their record goes too.
    pixelClipboardRecord.reset();
    copiedLayerRecord = CopiedLayer{copiedLayerIDs(), handle};
    return true;
}

// Catches ProjectError besides RasterError because compositing the document can also fail on the
// document itself. On either failure the clipboard and the records keep their earlier content.
void EditorSession::copyMergedSelection()
{
    if (!canCopyMerged())
        return;
    try {
        if (beforeCopyRender)
            beforeCopyRender();
        if (const std::optional<CopiedPixels> copied = renderMergedPixels())
            store(*copied);
        else
            qCWarning(lcApp) << "nothing to copy merged";
    } catch (const RasterError &error) {
        qCWarning(lcApp) << "cannot copy merged:" << error.what();
        setBrushError(QString::fromUtf8(error.what()));
    } catch (const ProjectError &error) {
        qCWarning(lcApp) << "cannot copy merged:" << error.what();
        setBrushError(QString::fromUtf8(error.what()));
    }
}

// Needs a selection as well as copyable pixels; whole layers are not cut. The completion is handed
// to clearSelectedPixels or, when nothing is cut, queued, so a caller waiting on it is not
// forgotten.
void EditorSession::cutSelection(std::function<void()> done)
{
    // The pixels are cleared only once they are on the clipboard: a failed copy loses nothing.
    if (selection() && canCopyPixels() && copySelection()) {
        clearSelectedPixels(std::move(done));
        return;
    }
    postQueued(std::move(done));
}

void EditorSession::paste()
{
    if (!canPaste())
        return;
    if (pixelClipboardRecord && clipboardHolds(pixelClipboardRecord->mimeData)) {
        // Own pixels return to the document position they were copied from, unlike a foreign
        // image, which is centred below.
        addPixelLayer(pixelClipboardRecord->image, pixelClipboardRecord->origin, nextLayerName(),
                      QStringLiteral("Paste"), true, std::nullopt, std::nullopt);
        return;
    }
    try {
        const QMimeData *data = systemClipboard()->mimeData(QClipboard::Clipboard);
        QImage image = data ? qvariant_cast<QImage>(data->imageData()) : QImage();
        if (image.isNull()) {
            qCWarning(lcApp) << "the clipboard's image could not be read";
            return;
        }
        // Colours with a profile of their own become sRGB as an imported file's do.
        if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb)) {
            image = ImageImporter::importRaster(image, image.colorSpace(), QImageIOHandler::TransformationNone);
            if (image.isNull())
                throw RasterError(RasterError::renderFailed);
        }
        // Redrawing puts the foreign image into the same kind of raster the session's own copies
        // use, whatever its format was. The inner block ends the painter before the pixels are
        // changed and passed on.
        QImage pixels = BrushRaster::context(image.width(), image.height(), false);
        {
            QPainter painter(&pixels);
            BrushRaster::draw(image, QRectF(0, 0, image.width(), image.height()), painter);
        }
        pixels.setColorSpace(QColorSpace(QColorSpace::SRgb));
        // Rounded down to whole pixels so the new layer is not resampled: a 50-pixel image in a
        // 101-pixel document lands at 25, not 25.5. An image larger than the document gets a
        // negative position.
        const QPointF position(std::floor((document->width - pixels.width()) * 0.5),
                               std::floor((document->height - pixels.height()) * 0.5));
        addPixelLayer(pixels, position, nextLayerName(), QStringLiteral("Paste"), true, std::nullopt, std::nullopt);
    } catch (const RasterError &error) {
        qCWarning(lcApp) << "the clipboard's image could not be copied:" << error.what();
    }
}

bool EditorSession::addPixelLayer(const QImage &image, QPointF position, const QString &name, const QString &title,
                                  bool clearsSelection, const std::optional<LayerShapeStyle> &shapeStyle,
                                  const std::optional<LayerTextStyle> &textStyle)
{
    if (!document)
        return false;
    // The pixel count is widened before multiplying, as 50000 by 50000 is 2,500,000,000 and would
    // overflow a 32-bit int.
    if (refusesOverLimits(1, image.size(), qint64(image.width()) * image.height()))
        return false;
    QImage thumbnail;
    try {
        // Made before the edit begins, so a failure returns false with the document untouched.
        thumbnail = PixelAdjust::thumbnail(image);
    } catch (const RasterError &error) {
        qCWarning(lcApp) << "no thumbnail for the new layer:" << error.what();
        return false;
    }
    const ImportedImage raster(image, thumbnail, name);
    ImageLayer layer(raster, position);
    // Shape and text styles are stored with the identity of the raster they belong to, linking the
    // style to exactly these pixels.
    if (shapeStyle)
        layer.shape = LayerShape{*shapeStyle, raster.identity()};
    if (textStyle)
        layer.text = LayerText{*textStyle, raster.identity()};

    const int active = indexOf(document->layers, activeLayerID);
    // Without an active layer the new one goes to the end of the list at top level. Otherwise it
    // goes right after the active layer, index 2 giving 3, and joins that layer's group, or the
    // active layer itself when that is a group.
    size_t at = document->layers.size();
    if (active >= 0) {
        const ImageLayer &current = document->layers[size_t(active)];
        layer.parentID = current.isGroup ? std::optional<QUuid>(current.id) : current.parentID;
        at = size_t(active) + 1;
    }
    // Read before the layer is moved into the list, as the moved-from object should not be
    // consulted afterwards.
    const QUuid id = layer.id;
    // A pending opacity edit is finished first so that it stays out of this edit. Insertion,
    // dropping the selection and activating the layer then share one bracket.
    finishOpacityEdit();
    beginEdit(title);
    document->layers.insert(at, std::move(layer));
    if (clearsSelection)
        document->selection.reset();
    setActiveLayerID(id);
    endEdit();
    return true;
}

QString EditorSession::nextLayerName() const
{
    return firstFreeLayerName(document->layers, QStringLiteral("Layer %1"));
}

// Despite the name it duplicates what copiedLayerIDs returns, which can be several selected
// layers.
void EditorSession::duplicateActiveLayer()
{
    duplicateLayers(copiedLayerIDs(), QStringLiteral("Duplicate Layer"));
}

// Selects the layer, duplicates it and moves the copy, all inside one outer edit. Every return
// after beginEdit must call endEdit to keep the bracket balanced.
bool EditorSession::duplicateLayer(QUuid id, std::optional<QUuid> parent, std::optional<QUuid> before, bool atBottom)
{
    if (!canPlaceLayer(id, parent))
        return false;
    beginEdit(QStringLiteral("Duplicate Layer"));
    selectLayer(id);
    duplicateActiveLayer();
    // The copy is recognised by the active layer having changed; if it is still the source, or
    // none, no copy was made.
    if (!activeLayerID || *activeLayerID == id) {
        endEdit();
        return false;
    }
    const bool placed = placeLayer(*activeLayerID, parent, before, atBottom);
    endEdit();
    return placed;
}

// Without a selection this is a plain duplicate, groups included. With one, the selected pixels,
// or the mask's grey values when the mask is selected, become a new layer at the same place, and
// the clipboard is left alone.
void EditorSession::layerViaCopy()
{
    const LayerHandle active = activeLayer();
    if (!canEditLayers() || !active)
        return;
    if (!document->selection) {
        duplicateActiveLayer();
        return;
    }
    if (document->selection->isEmpty() || active->isGroup)
        return;
    try {
        const std::optional<CopiedPixels> copied = renderSelectedPixels(*active, isMaskSelected);
        if (!copied) {
            qCWarning(lcApp) << "nothing to copy into a layer";
            return;
        }
        addPixelLayer(copied->image, copied->region.topLeft(), nextLayerName(), QStringLiteral("Layer via Copy"), true,
                      std::nullopt, std::nullopt);
    } catch (const RasterError &error) {
        qCWarning(lcApp) << "cannot copy into a layer:" << error.what();
        setBrushError(QString::fromUtf8(error.what()));
    }
}
