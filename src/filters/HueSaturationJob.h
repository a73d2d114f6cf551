#pragma once

#include "document/HueSaturationSettings.h"
#include "document/SelectionClip.h"

#include <QImage>
#include <QTransform>

#include <optional>

// One Hue/Saturation render request.
struct HueSaturationJob
{
    QImage source; // premultiplied RGBA
    HueSaturationSettings settings{0, 0, 0, false, ColorRange::master};
    std::optional<SelectionClip> clip; // mixes the result back with the source through its coverage
    QTransform transform;              // source pixels to document coordinates (places the clip)
    bool thumbnail = false;            // also make the result's thumbnail
    // Above 0: the source is first taken at this level of the shared downsample cache (as
    // LevelsJob::level); whoever runs the job does that.
    int level = 0;
    // With a level above 0: the document rectangle the view shows; only the part of the level that
    // covers it is rendered, the rest of the preview stays transparent. None: all of it.
    std::optional<QRectF> region = std::nullopt;
};
