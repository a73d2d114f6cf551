#pragma once

#include "tools/LayerShapeStyle.h"

#include <QtGlobal>

#include <utility>

// The live shape of a layer: its description and the identity of the raster rendered from it.
// The shape is live only while the layer's pixels still have that identity.
struct LayerShape
{
    LayerShapeStyle style;
    // seam: the identity type of the layer raster, replaced when the shared raster lands
    std::pair<quint64, quint64> identity{0, 0};

    friend bool operator==(const LayerShape &, const LayerShape &) = default;
};
