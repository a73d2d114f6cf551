#pragma once

#include "document/ImageLayer.h"
#include "document/LayerMask.h"
#include "document/LayerTransform.h"
#include "raster/ImportedImage.h"

#include <QImage>

#include <optional>

// The merge of a floating selection's transformed pixels back into their layer. Stateless; any
// thread.
class FloatingMerge
{
public:
    // The layer's new content: its raster grown to take the pixels, the grown raster's
    // placement, and its mask (grown with white where it follows the layer).
    struct Merged
    {
        ImportedImage pixels;
        LayerTransform transform;
        std::optional<LayerMask> mask;
    };

    // The image placed at placement, resampled into the layer's own pixel grid (its scale and
    // rotation kept) and composited over its pixels; the raster grows to the union of both.
    // Throws ProjectError(invalidProject) for a layer without pixels, ProjectError(overLimits)
    // when the grown raster would pass 30,000 pixels a side or 200,000,000 pixels, and
    // RasterError when a raster cannot be made.
    static Merged merge(const QImage &image, const LayerTransform &placement, const ImageLayer &layer);
};
