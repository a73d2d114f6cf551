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
};
