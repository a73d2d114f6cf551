#pragma once

#include "document/LayerTransform.h"
#include "raster/ImageIdentity.h"

#include <QColor>
#include <QSizeF>

#include <optional>

// What a thumbnail of the layer list was last drawn from; a row draws it again only when the
// key changes. Sizes compare fuzzily, as QSizeF does.
struct ThumbnailKey
{
    std::optional<ImageIdentity> image; // the raster's identity; none without one
    LayerTransform placement;
    QSizeF documentSize;
    QColor iconColor;
    bool isText = false;

    friend bool operator==(const ThumbnailKey &, const ThumbnailKey &) = default;
};
