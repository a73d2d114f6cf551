#pragma once

#include "document/LayerEffects.h"

#include <QImage>

// The one place layer effects are drawn. Takes one layer raster already surrounded by a
// transparent border wide enough for the effects, and returns a raster of the same size holding
// the layer with its drop shadow, outer glow and outside stroke behind it, its colour overlay,
// inner glow and inner shadow recolouring it, and an inside stroke over it. Effect values are
// raster pixels here. Stateless and re-entrant; any thread.
class LayerEffectsKernel
{
public:
    // Throws RasterError tooLarge for an empty raster or one over 200,000,000 pixels, and
    // RasterError renderFailed when a plane or the result cannot be allocated (nothing is left
    // allocated then). Effects with nothing present return the image as premultiplied RGBA8888.
    static QImage render(const QImage &image, const LayerEffects &effects);
};
