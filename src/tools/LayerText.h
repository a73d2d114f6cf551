#pragma once

#include "tools/LayerTextStyle.h"

#include <QtGlobal>

#include <utility>

// The text of a text layer: the style and the identity of the raster rendered from it. The layer
// counts as text only while its pixels still have that identity.
struct LayerText
{
    LayerTextStyle style;
    // seam: the identity type of the layer raster, replaced when the shared raster lands
    std::pair<quint64, quint64> imageIdentity{0, 0};

    friend bool operator==(const LayerText &, const LayerText &) = default;
};
