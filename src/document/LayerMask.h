#pragma once

#include "document/LayerTransform.h"
#include "raster/ImportedImage.h"
#include "raster/RasterThumbnail.h"

#include <QImage>
#include <QRectF>

#include <functional>
#include <optional>

class QPainter;

// A layer mask: an 8-bit grey raster stretched over its box (0 hides, 255 reveals), an enabled
// flag, an optional own placement (none means the layer's transform) and a linked flag (the mask
// travels with its layer). A plain value whose raster is shared and never changed in place; all
// functions are pure and may run on any thread.
struct LayerMask
{
    // Stores the values unchanged; validates nothing.
    LayerMask(ImportedImage image, bool enabled, std::optional<LayerTransform> placement,
              bool linked);

    ImportedImage image;
    bool enabled;
    std::optional<LayerTransform> placement;
    bool linked;

    // Rasters compare by identity, never by pixels.
    friend bool operator==(const LayerMask &a, const LayerMask &b);

    // The full raster when enabled, else none: a disabled mask never clips.
    std::optional<QImage> enabledImage() const;
    // A copy holding another raster, with the same flags and placement.
    LayerMask replacing(ImportedImage raster) const;

    // Whether the image is 8-bit grey, the only format a mask raster may have.
    static bool isValid(const QImage &image);

    // The level, 0.0 or 1.0, that the area outside a mask takes when the mask is re-placed or
    // warped: 0.0 when the mean of the thumbnail's border pixels is below 127.5. Reads only the
    // border of the thumbnail. An empty image gives 1.0; a non-empty image that is not 8-bit grey
    // throws std::logic_error "a mask thumbnail must be 8-bit gray".
    static double background(const QImage &thumbnail);

    // A mask raster named "Layer Mask" sharing the given grey image, with a thumbnail whose
    // longer side is at most 96 pixels (never enlarged). Throws ProjectError (invalid project)
    // for an image that is not 8-bit grey and RasterError (render failed) when the thumbnail
    // cannot be made.
    static ImportedImage assetFrom(const QImage &image);

    // An enabled, linked 1 x 1 mask without placement: 255 when revealing, else 0. Throws
    // RasterError (render failed) when even that pixel cannot be allocated.
    static LayerMask solid(bool reveal);

    static constexpr int thumbnailSide = RasterThumbnail::side;

    // --- Placement (LayerMask+Placement.cpp) ---

    // The own placement the mask must store once its layer's box changed from `from` to `to`
    // (none: it follows the layer). A linked placement is carried along, an unlinked mask stays
    // where it was, and a 1 x 1 (solid) mask never needs one.
    std::optional<LayerTransform> placementMovingLayer(const LayerTransform &from,
                                                       const LayerTransform &to) const;

    // A new width x height grey image of the layer's frame (the layer at layerPlacement), filled
    // with round(background x 255), in which draw paints the mask in the pixel coordinates of a
    // maskWidth x maskHeight mask at maskPlacement. Throws RasterError(renderFailed) when the
    // image cannot be allocated.
    static QImage placed(int width, int height, const LayerTransform &layerPlacement,
                         const LayerTransform &maskPlacement, int maskWidth, int maskHeight,
                         double background, const std::function<void(QPainter &)> &draw);

    // Draws the whole image into target with smooth pixmap transformation; the painter's state
    // is left as it was.
    static void drawSmooth(const QImage &image, const QRectF &target, QPainter &painter);

    // The grey image that clips a width x height layer at layerTransform when the mask lies at
    // placement: none for a disabled mask; the raster itself when the mask shares the layer's
    // placement (sampling aside) or the size is empty; otherwise the mask re-placed into the
    // layer's frame, its longer side bounded by maxSide when given. Re-placed masks come from
    // the shared MaskPlacementCache; an allocation failure is logged and gives none.
    std::optional<QImage> clipImage(const std::optional<LayerTransform> &placement,
                                    const LayerTransform &layerTransform, int width, int height,
                                    std::optional<double> maxSide) const;
};
