#pragma once

#include "document/HueSaturationSettings.h"
#include "document/LayerTransform.h"
#include "document/SelectionClip.h"
#include "filters/HueSaturationJob.h"
#include "filters/PreviewSteps.h"
#include "raster/ImportedImage.h"

#include <QImage>
#include <QTransform>
#include <QUuid>

#include <optional>

// One open Hue/Saturation edit of a layer: what it started from, the reduced raster previews are
// computed on, the settings being edited and the latest preview. GUI thread only.
struct HueSaturationEdit
{
    // Reduces the source to at most previewSide pixels on its longer side for previews. Throws
    // RasterError kind 1 when the reduced raster cannot be allocated.
    HueSaturationEdit(QUuid layerId, const ImportedImage &source, std::optional<SelectionClip> clip,
                      const LayerTransform &layerTransform);

    // A copy of `preview` when the id is the edited layer's, else empty.
    std::optional<QImage> previewImage(QUuid layer) const;
    // The live preview of the current settings: previewSource, or the source at the view's reduced
    // level when that is smaller (see LevelsEdit::viewJob).
    HueSaturationJob previewJob() const;
    HueSaturationJob viewJob(double zoom, std::optional<QRectF> region = std::nullopt) const;

    static constexpr int previewSide = 8000;

    QUuid id;
    QUuid layerId;
    ImportedImage source;
    std::optional<SelectionClip> clip;
    QTransform transform;
    QImage previewSource;
    QTransform previewTransform;
    HueSaturationSettings settings{0, 0, 0, false, ColorRange::master};
    bool previewEnabled = true;
    std::optional<QImage> preview;
    LayerTransform layerTransform;
    PreviewSteps steps;
};
