#pragma once

#include "document/LayerShapeStyle.h"

#include "raster/ImportedImage.h"

// The live shape of a layer: its description and the identity of the raster rendered from it.
// The shape is live only while the layer's pixels still have that identity.
struct LayerShape
{
    LayerShapeStyle style;
    ImageIdentity identity; // ImportedImage::identity of the rendered raster

    friend bool operator==(const LayerShape &, const LayerShape &) = default;
};
