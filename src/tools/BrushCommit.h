#pragma once

#include "raster/ImportedImage.h"
#include "raster/BrushPatch.h"

#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

// The rendered commit of a brush stroke: a self-contained copy of what the stroke painted, and
// the functions that turn it into the new raster of a layer or mask. Everything here works on
// its arguments only and may run on any thread.
class BrushCommit
{
public:
    // Everything render reads; copied or implicitly shared, so it can travel to another thread.
    // Rectangles are relative to the committed bounds' top-left.
    struct Input
    {
        QSize size; // committed bounds, truncated
        std::optional<ImportedImage> source;
        std::vector<BrushPatch> patches;
        bool onMask = false;
        QString name;
        QRectF layerRect;
        double maskFill = 1;
    };

    struct Output
    {
        ImportedImage image;
        QRectF bounds; // where the image lies inside the committed bounds
    };

    // The new raster: source then patches on a canvas of the committed size. A mask keeps the
    // full size; layer pixels shrink to their visible pixels (a fully transparent result keeps
    // the full size). Throws RasterError(renderFailed) when a raster cannot be allocated.
    static Output render(const Input &input);

    // The old mask re-framed onto `frame` (relative to the committed bounds): the same mask when
    // the frame is the old layer rectangle, otherwise white with the old mask at its old place.
    // Throws RasterError(renderFailed) when the raster cannot be allocated.
    static ImportedImage expandMask(const ImportedImage &mask, const Input &input, const QRectF &frame);
};
