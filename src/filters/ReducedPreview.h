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
    // The raster at `level` of the shared downsample cache (what the canvas draws a layer from when
    // it shows it that small, made and kept there when missing), placed from the raster's own
    // placement: a level pixel covers 2^level raster pixels a side. Any thread; never fails (a
    // level out of reach gives the deepest one made, the raster itself at worst).
    static ReducedPreview atLevel(const QImage &source, const QTransform &sourceToDocument, int level);
    // The level a live preview of `source` (placed at `placement`) is made at for a view of `zoom`
    // device pixels per document pixel: the level the canvas draws it from there, when that level
    // is smaller than `preview` (the raster previews are made from otherwise); else 0. 0 too for a
    // raster held as a snapshot, which the canvas draws in pieces rather than from levels.
    static int reducingLevel(const ImportedImage &source, const LayerTransform &placement, double zoom,
                             QSize preview);
};
