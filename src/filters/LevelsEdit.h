#pragma once

#include "document/ImageLayer.h"
#include "document/LayerTransform.h"
#include "document/LevelsSample.h"
#include "document/SelectionClip.h"
#include "filters/LevelsJob.h"
#include "filters/PreviewSteps.h"
#include "raster/ImportedImage.h"

#include <QImage>
#include <QTransform>
#include <QUuid>

#include <optional>

// One open Levels edit of a layer: what it started from, the reduced raster previews and
// histograms are computed on, the current settings and the state of its jobs. Rasters are shared
// Qt images, so copies cost no pixels. GUI thread only; jobs get copies (previewJob).
struct LevelsEdit
{
    // Opens an edit on a layer with pixels (throws std::bad_optional_access for one without),
    // reducing its raster to at most previewSide pixels on the longer side for previews. Throws
    // RasterError kind 1 when the reduced raster cannot be allocated.
    LevelsEdit(const ImageLayer &layer, std::optional<SelectionClip> clip);

    // previewSource, settings, clip and previewToDocument.
    LevelsJob previewJob() const;
    // The live preview for a view that draws the layer at `zoom` device pixels per document pixel:
    // the source at the view's reduced level when that is smaller than previewSource (a level
    // above 0), else previewJob(). A reduced job renders only the part covering `region` (the
    // document rectangle the view shows) when there is one.
    LevelsJob viewJob(double zoom, std::optional<QRectF> region = std::nullopt) const;
    // `preview` when the id is the edited layer's, else empty (whatever showsPreview says).
    std::optional<QImage> previewImage(QUuid layer) const;

    static constexpr int previewSide = 8000;

    QUuid id;
    QUuid layerID;
    ImportedImage source;
    LayerTransform layerTransform;
    std::optional<SelectionClip> clip;
    QTransform sourceToDocument;
    QImage previewSource;
    QTransform previewToDocument;
    std::optional<LevelsSample> sampleMode;
    LevelsSettings settings;
    bool showsPreview = true;
    bool isCommitting = false;
    LevelsHistograms histograms{};
    bool histogramsCounted = false;
    std::optional<QImage> preview;
    std::optional<LevelsJob> pendingPreview;
    PreviewSteps steps;
};
