#pragma once

#include "project/CanvasSizeOptions.h"
#include "document/ProjectSnapshot.h"

// Changes the canvas size of a stored document: the canvas rectangle changes and every layer,
// mask placement and guide moves by one offset; rasters keep their sizes and pixels, so artwork
// beyond the new edge stays in its layer outside the canvas.
//
// Stateless; reads only its arguments, so it may run on any thread (the size operations run it
// in a background job).
class CanvasResizer
{
public:
    CanvasResizer() = delete;

    // The resized snapshot, sharing every raster with the input. The same size with no offset
    // returns the input unchanged. Throws ProjectError overLimits for a side outside 1 to 30,000,
    // an anchor outside 0 to 8 or a moved placement beyond the limits, invalidProject for an
    // offset over 1,000,000 or not a number; memory exhaustion becomes RasterError kind 1.
    static ProjectSnapshot resize(const ProjectSnapshot &snapshot, const CanvasSizeOptions &options);
};
