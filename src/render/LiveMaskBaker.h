#pragma once

#include "raster/ImportedImage.h"

#include <QUuid>

#include <optional>

struct ProjectSnapshot;

// Turns a layer's live mask into plain pixels: the layer drawn at full opacity in its own pixel
// grid, cut by its mask source's coverage as the renderer draws it. The layer's own opacity,
// blend mode, raster mask and effects are left out (the layer keeps them as settings), and mask
// sources are drawn from their stored pixels, placements and masks, without effects.
//
// Pure function of its arguments; safe on any thread (the renderers' caches guard themselves).
class LiveMaskBaker
{
public:
    // The baked pixels (premultiplied RGBA, the size of the layer's current image, named after
    // it) or none when the snapshot holds no such layer or no image for it. Throws RasterError
    // when a raster cannot be allocated and std::logic_error "a snapshot to bake repeats a layer
    // id" for a damaged snapshot.
    static std::optional<ImportedImage> bake(const ProjectSnapshot &snapshot, QUuid layer);
};
