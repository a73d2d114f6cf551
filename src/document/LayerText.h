#pragma once

#include "document/LayerTextStyle.h"

#include "raster/ImportedImage.h"

// The text of a text layer: the style and the identity of the raster rendered from it. The layer
// counts as text only while its pixels still have that identity.
struct LayerText
{
    LayerTextStyle style;
    ImageIdentity imageIdentity; // ImportedImage::identity of the rendered raster

    friend bool operator==(const LayerText &, const LayerText &) = default;
};
