#pragma once

#include "document/LayerTransform.h"
#include "raster/ImportedImage.h"

#include <QImage>
#include <QTransform>

// The raster an open colour edit previews on: the source reduced to at most `side` pixels on its
// longer side (each side truncated, at least 1, drawn without smoothing), or the full image.
struct ReducedPreview
{
    QImage image;
    QTransform sourceToDocument; // the full source's pixels to document coordinates
    QTransform toDocument;       // the preview raster's pixels to document coordinates

    // Throws RasterError kind 1 when the reduced raster cannot be allocated.
    static ReducedPreview of(const ImportedImage &source, const LayerTransform &placement, int side);
};
