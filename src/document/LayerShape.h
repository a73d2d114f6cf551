#pragma once

#include "document/LayerShapeStyle.h"

#include "raster/ImportedImage.h"

#include <optional>

// The live shape of a layer: its description and the identity of the raster rendered from it.
// The shape is live only while the layer's pixels still have that identity.
struct LayerShape
{
    LayerShapeStyle style;
    ImageIdentity identity; // ImportedImage::identity of the rendered raster

    // A shape of that style bound to the image, when both are there (a layer read back from a
    // project is live again); otherwise none.
    static std::optional<LayerShape> loaded(const std::optional<LayerShapeStyle> &style,
                                            const std::optional<ImportedImage> &image)
    {
        if (!style || !image)
            return std::nullopt;
        return LayerShape{*style, image->identity()};
    }

    friend bool operator==(const LayerShape &, const LayerShape &) = default;
};
