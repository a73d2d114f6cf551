#pragma once

#include "document/LevelsSettings.h"
#include "document/SelectionClip.h"

#include <QImage>
#include <QTransform>

#include <array>
#include <optional>

// Input histograms of a Levels render, indexed by LevelsChannel: the composite (the mean of the
// three colours) and red, green, blue. A bin sums pixel weights (alpha × coverage, each 0..1).
using LevelsHistograms = std::array<std::array<double, 256>, 4>;

// One Levels render request, copied by value into background jobs.
struct LevelsJob
{
    QImage image;                      // premultiplied RGBA, the layer raster format
    LevelsSettings settings;
    std::optional<SelectionClip> clip; // none: the whole raster
    QTransform transform;              // image pixels to document coordinates (places the clip)
    // Above 0: the image is first taken at this level of the shared downsample cache (a live
    // preview at the size the view shows; see ReducedPreview::atLevel). Whoever runs the job does
    // that; LevelsFilter renders the image it is given.
    int level = 0;
    // With a level above 0: the document rectangle the view shows; only the part of the level that
    // covers it is rendered, the rest of the preview stays transparent. None: all of it.
    std::optional<QRectF> region = std::nullopt;
};
