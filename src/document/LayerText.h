#pragma once

#include "document/LayerTextStyle.h"

#include "raster/ImportedImage.h"

#include <optional>

// The text of a text layer: the style and the identity of the raster rendered from it. The layer
// counts as text only while its pixels still have that identity.
struct LayerText
{
    LayerTextStyle style;
    ImageIdentity imageIdentity; // ImportedImage::identity of the rendered raster

    // The text of a layer loaded from a project: present only for a valid style and a raster,
    // which it is tied to.
    static std::optional<LayerText> loaded(const std::optional<LayerTextStyle> &style,
                                           const std::optional<ImportedImage> &image);

    friend bool operator==(const LayerText &, const LayerText &) = default;
};
