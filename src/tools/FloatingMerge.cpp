/*
 * Composites a moved image into a layer's raster, working in the layer's own pixel grid. The
 * landing area decides whether that raster must grow; if it does, the transform and a mask that
 * follows the layer are rebuilt so that the old pixels stay where they were in the document.
 */
#include "tools/FloatingMerge.h"

#include "document/ProjectError.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/DocumentLimits.h"
#include "render/LayerRenderer.h"

#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace {

// A 1 x 1 mask that reveals everything also reveals the grown area: it needs no raster.
bool revealsEverywhere(const QImage &mask)
{
    return mask.width() == 1 && mask.height() == 1 && mask.format() == QImage::Format_Grayscale8
        && mask.constScanLine(0)[0] == 255;
}

} // namespace

FloatingMerge::Merged FloatingMerge::merge(const QImage &image, const LayerTransform &placement,
                                           const ImageLayer &layer)
{
    if (!layer.image)
        throw ProjectError(ProjectError::invalidProject);
    const QImage pixels = layer.image->image();
    const int w = pixels.width();
    const int h = pixels.height();
    const QTransform toDocument = BrushRaster::pixelToDocument(layer.transform, w, h);
    const QTransform toLayer = toDocument.inverted();
    const QTransform placed = BrushRaster::pixelToDocument(placement, image.width(), image.height());

    // The four corners go from image pixels to the document and then to layer pixels. Rotation can
    // tilt the result, so its bounding box is used.
    const QRectF landed = toLayer.map(placed.map(QPolygonF(QRectF(image.rect())))).boundingRect();
    // Rounded outwards to whole pixels: with a layer 100 wide and a landing from -20.5 to 30, left
    // is -21, right 100 and the grown width 121.
    const QRectF united = QRectF(0, 0, w, h).united(landed);
    const double left = std::floor(united.left());
    const double top = std::floor(united.top());
    const double right = std::ceil(united.right());
    const double bottom = std::ceil(united.bottom());
    const double grownWidth = right - left;
    const double grownHeight = bottom - top;
    // Tested as doubles, because converting an infinite or too large value to int is undefined.
    if (!std::isfinite(grownWidth) || !std::isfinite(grownHeight) || grownWidth > DocumentLimits::maxSide
        || grownHeight > DocumentLimits::maxSide || grownWidth * grownHeight > double(DocumentLimits::maxSurfacePixels))
        throw ProjectError(ProjectError::overLimits);
    const int nw = int(grownWidth);
    const int nh = int(grownHeight);
    const bool grown = QRectF(left, top, nw, nh) != QRectF(0, 0, w, h);

    QImage canvas = grown ? BrushRaster::context(nw, nh, false) : BrushRaster::copy(pixels);
    {
        QPainter painter(&canvas);
        if (grown)
            BrushRaster::draw(pixels, QRectF(-left, -top, w, h), painter);
        // Drawing is in document coordinates: toLayer applies first, then the shift that moves the
        // grown area's corner to (0, 0).
        painter.setTransform(toLayer * QTransform::fromTranslate(-left, -top));
        LayerRenderer::draw(image, placement, placement.center(), painter, {});
    }

    Merged merged{ImportedImage(canvas, PixelAdjust::thumbnail(canvas), layer.name), layer.transform, std::nullopt};
    if (grown) {
        LayerTransform &t = merged.transform;
        // Keeps the document size of one pixel: 100 pixels shown 200 wide become 121 shown 242
        // wide.
        t.width = nw * (layer.transform.width / w);
        t.height = nh * (layer.transform.height / h);
        // The new centre goes through the old mapping, which includes any rotation; x and y then
        // follow from it and the new size.
        const QPointF centre = toDocument.map(QPointF(left + nw / 2.0, top + nh / 2.0));
        t.x = centre.x() - t.width / 2;
        t.y = centre.y() - t.height / 2;
    }

    if (layer.mask) {
        const LayerMask &mask = *layer.mask;
        const QImage grey = mask.image.image();
        if (mask.placement || !grown || revealsEverywhere(grey)) {
            merged.mask = mask;
        } else {
            QImage canvasMask = BrushRaster::context(nw, nh, true);
            // White first, so that the added area is revealed; the old mask then covers just the
            // old pixels' place.
            canvasMask.fill(255);
            {
                QPainter painter(&canvasMask);
                BrushRaster::draw(grey, QRectF(-left, -top, w, h), painter);
            }
            merged.mask = mask.replacing(LayerMask::assetFrom(canvasMask));
        }
    }
    return merged;
}
