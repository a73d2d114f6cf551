#pragma once

#include "raster/ImageIdentity.h"

#include <functional>
#include <vector>

struct CanvasDocument;
class ImportedImage;

// Whether a document's picture is opaque everywhere, for the status bar. Blending never lowers
// the alpha of what lies below, so the picture is opaque when one visible top-level pixel layer
// at full opacity, with Normal blending, no mask and no clipping base, unturned, covers the
// whole canvas with opaque pixels. Layers inside groups are not looked at: the answer errs
// towards "not opaque" wherever it cannot tell cheaply.
//
// Scanning a raster reads all of it once; the verdicts of the last few rasters (and of the bases
// under painted ones) are remembered by identity, so asking again after an edit that kept the
// pixels costs a walk over the layers, and after a stroke a read of its patches.
// GUI thread only (one instance per view).
class DocumentOpacity
{
public:
    bool isOpaque(const CanvasDocument &document);

    // Every pixel of the raster has alpha 255. A tiled raster counts when its base covers it and
    // the base and every patch are opaque. Reads pixels; never allocates a flattened copy.
    static bool rasterIsOpaque(const ImportedImage &raster);

private:
    bool opaque(const ImportedImage &raster);
    bool remembered(ImageIdentity identity, const std::function<bool()> &scan);

    std::vector<std::pair<ImageIdentity, bool>> verdicts; // newest last
};
