#pragma once

#include "tools/BrushSegment.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QTransform>

#include <vector>

struct BrushSettings;

// Turns the centre line of a brush stroke into 8-bit coverage per tile, without stamping dabs:
// each segment is integrated (8-point Gauss-Legendre) as if dabs were laid every spacing along
// it. Dabs combine by optical density: a dab of opacity a deposits D = -ln(1 - a), densities
// add, and the coverage is 1 - exp(-sum D). A hard brush (hardness 1) instead keeps the
// antialiased maximum coverage of the nearest segment.
class BrushCoverage
{
public:
    // The persistent state of one stroke tile: one value per pixel, row-major, zero when made.
    // Soft brush: the settled optical density, at most 20. Hard brush: the settled coverage 0..1.
    struct Tile
    {
        std::vector<float> density;
    };

    // One tile to render. Only the pixels inside `box` (tile pixels; an empty box means the
    // whole tile) are recomputed: the caller guarantees that no segment of the call, nor any
    // pending segment of the previous call, reaches outside it, so the pixels outside keep
    // their value.
    struct Work
    {
        Tile *tile = nullptr;
        QPointF origin;
        QSizeF size;
        QImage *coverage = nullptr; // Format_Grayscale8, tile-sized; detached by the caller
        QRect box;
    };

    // A width x height record of zero densities. Throws RasterError(renderFailed) when the
    // buffer cannot be allocated.
    static Tile tile(int width, int height);

    // Adds the settled segments' density to each tile's cells and rewrites each coverage image
    // (inside its box) from the cells plus the pending segments. toDocument maps grid pixels to
    // document coordinates; pixels whose centres lie outside (0, 0, canvas) get coverage 0 and
    // keep their cells. Reads only size and hardness from settings. Runs in bands of 32 rows
    // on the global pool and returns when all are done. Errors: none of its own.
    static void render(const std::vector<Work> &work, const std::vector<BrushSegment> &settled,
                       const std::vector<BrushSegment> &pending, const QTransform &toDocument,
                       const BrushSettings &settings, QSizeF canvas);

    // The density of one dab at squared distance d2 from its centre (radius and d2 in one unit):
    // -ln 0.001 inside the core, a normalised Gaussian falloff to 0 at the rim.
    static float tipDensity(float distanceSquared, float radius, float hardness);

    // Entries of the shared density table.
    static constexpr int tableSize = 8193;
    // Rows of one band of parallel work.
    static constexpr int bandRows = 32;
    // The cap of a soft cell's density.
    static constexpr float maxDensity = 20;
};
