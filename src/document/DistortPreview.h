#pragma once

#include "document/DistortWarp.h"
#include "document/LayerTransform.h"
#include "raster/ImageIdentity.h"

#include <QImage>
#include <QPointF>

#include <array>
#include <optional>

// What one layer receives from a distort: the box its corners refer to (the edit's box, or a
// group member's pending placement) and the four corners that box is distorted onto.
struct DistortTarget
{
    LayerTransform placement;
    std::array<QPointF, 4> corners;
};

// The live picture of one distorted layer: its pixels warped (longest side at most 2048), its
// mask as an 8-bit grey clip in the same frame (none without an enabled mask or when the mask's
// warp failed), and where both lie in the document.
struct DistortPreview
{
    QImage image;
    std::optional<QImage> mask;
    LayerTransform placement;
};

// One layer's cached distort preview and the inputs it was made for; a preview of none records
// a warp that failed.
struct DistortPreviewCache
{
    std::array<QPointF, 4> corners;
    LayerTransform placement;
    ImageIdentity imageIdentity;
    std::optional<ImageIdentity> maskIdentity;
    std::optional<DistortPreview> preview;
};

// One layer's effects image warped by the open distort; a result of none records a failed warp.
struct DistortEffectsCache
{
    std::array<QPointF, 4> corners;
    QImage source;
    std::optional<WarpedImage> result;
};

// The live preview of a mask being distorted and the inputs it was made for.
struct MaskDistortPreviewCache
{
    std::array<QPointF, 4> corners;
    LayerTransform box;
    ImageIdentity maskIdentity;
    LayerTransform layerTransform;
    std::optional<QImage> image;
};
