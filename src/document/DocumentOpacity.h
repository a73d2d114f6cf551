#pragma once

#include "raster/ImageIdentity.h"

#include <QRect>

#include <functional>
#include <vector>

struct CanvasDocument;
class ImportedImage;

// Whether a document's picture is opaque everywhere, for the status bar. Blending never lowers
// the alpha of what lies below, so the picture is opaque when one visible top-level pixel layer
// at full opacity, with Normal blending, no mask and no clipping base, unturned, covers the
// whole canvas with opaque pixels. Only the pixels over the canvas count: a layer reaching past
// it (after a crop) may have soft or clear edges out there. Layers inside groups are not looked
// at: the answer errs towards "not opaque" wherever it cannot tell cheaply.
//
// A raster stated opaque (ImportedImage::opaque, a decoded JPEG) is taken at its word; scanning
// any other raster reads all of it once; the verdicts of the last few rasters (and of the bases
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
    // Whether the pixels of `part` (raster pixels; the whole raster when empty) are opaque.
    bool opaque(const ImportedImage &raster, const QRect &part = QRect());
    bool remembered(ImageIdentity identity, const QRect &part, const std::function<bool()> &scan);

    struct Verdict
    {
        ImageIdentity identity;
        QRect part;
        bool opaque = false;
    };
    std::vector<Verdict> verdicts; // newest last
};
