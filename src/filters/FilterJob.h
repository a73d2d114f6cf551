#pragma once

#include "document/SelectionClip.h"
#include "filters/FilterKind.h"
#include "filters/FilterSettings.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QTransform>
#include <QtGlobal>

#include <functional>
#include <optional>

// One self-contained render request: a copy of the raster to filter, the settings and the few
// placement facts the renderer needs. A plain value sharing no mutable state with the edit it
// came from, so it may be rendered on a pool thread (PixelFilter::run).
struct FilterJob
{
    FilterKind kind = FilterKind::gaussianBlur;
    QImage source;            // the raster to filter, in its own pixel space
    FilterSettings settings;  // normalised again by the renderer
    double scale = 1;         // pixel scale of source against the working raster; radii follow it
    std::optional<SelectionClip> clip; // the selection to blend the result through
    QTransform transform;     // source pixels to document coordinates
    quint32 seed = 0;         // noise and grain seed
    // The Camera Raw Filter's display aids: the clipping view while a slider shows clipping, the
    // shadow and highlight clipping indicators, the point colour whose range is shown (-1: none)
    // and the sharpening mask; and the brightness the develop's adaptive tables use (none:
    // measured on the raster being developed).
    std::optional<CameraRawClipping> cameraRawClipping;
    bool shadowClipping = false;
    bool highlightClipping = false;
    int pointColor = -1;
    bool sharpenMask = false;
    std::optional<CameraRawTables::Brightness> brightness;
    QPointF origin;           // origin of the noise pattern in source pixels
    std::optional<QRectF> area; // document rectangle the Vignette is framed on
    // Without an area: the rectangle of source pixels the Vignette is framed on, when the source is
    // a part of the raster it frames (none: the whole source).
    std::optional<QRectF> frame;
    // Remove Background's kernel (the subject matte applied to the source), which lives above
    // the filters; whoever renders the job gives it. Empty: Remove Background fails.
    std::function<QImage(const QImage &source, const FilterSettings &settings)> removeBackground;
    // Above 0: `source` is the layer raster, to be taken first at this level of the shared
    // downsample cache and placed into the working raster's frame (FilterEdit::atLevel), while
    // `transform` and `scale` are those of the full-size working raster. Whoever runs the job
    // does that; PixelFilter renders the raster it is given.
    int level = 0;
    std::optional<QRect> grown; // with a level: the working raster in layer pixels, when it grew
    // With a level: the document rectangle the view shows; only the part of the level covering it
    // is rendered (FilterEdit::renderedAtLevel). None: the whole level.
    std::optional<QRectF> region;
};
