#pragma once

#include "document/ImageLayer.h"
#include "document/LayerTransform.h"
#include "document/SelectionClip.h"
#include "filters/CameraRawPanel.h"
#include "filters/CameraRawScope.h"
#include "filters/CameraRawTables.h"
#include "filters/FilterJob.h"
#include "filters/FilterKind.h"
#include "filters/FilterSettings.h"
#include "filters/PreviewSteps.h"
#include "raster/ImportedImage.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

// One open filter edit of one layer: the layer's pixels and placement when it began, the
// selection clip, the settings, the raster previews are rendered from (at most 2048 pixels a
// side for the kinds that allow it), the latest preview and the bookkeeping of its renders.
// The working raster is the layer raster, or that raster grown with transparent margins for a
// blur or a cover; only its placement and its reduced preview are kept here, and the grown
// raster itself is made at full size by whoever needs it (grownRaster), off the GUI thread.
// GUI thread only; render work takes a FilterJob.
struct FilterEdit
{
    // Begins an edit; see the field notes. cover is a document rectangle the working raster must
    // reach. Throws ProjectError kind 0 for a layer without pixels, kind 3 when the working
    // raster would be too large, RasterError kind 1 when a raster cannot be allocated.
    FilterEdit(FilterKind kind, const ImageLayer &layer, std::optional<SelectionClip> clip,
               const FilterSettings &settings, std::optional<QRectF> cover);

    // Makes the raster of `pixels` (placed by `placement`) the working raster: sets
    // sourceToDocument, previewSource, previewScale and previewToDocument. `grown` is the
    // rectangle of layer pixels the working raster spans, none for the layer raster itself.
    void prepare(const LayerTransform &placement, std::optional<QRect> grown);
    // Extends the working raster to cover rect (pixels of the layer raster), starting again
    // from the layer raster. Throws ProjectError kind 3 past 30,000 pixels a side or 200,000,000
    // pixels, keeping the raster it had.
    void grow(const QRectF &rect);
    // Grows by the blur margin of the current settings when it exceeds grownMargin.
    void growForBlur();
    // The margin, in pixels of the layer raster, a kind needs outside the raster: Gaussian Blur
    // 3 · radius + 2, Motion Blur 0.5 · distance + 2, Bloom / Glow 3 · radius + 2, else 0.
    static double blurMargin(FilterKind kind, const FilterSettings &settings);
    // The settings a render uses.
    FilterSettings renderSettings() const;
    // The job of a live preview.
    FilterJob previewJob() const;
    // The live preview while the settings move, for a view that draws the layer at `zoom` device
    // pixels per document pixel and shows the document rectangle `region`: a job at the view's
    // reduced level when that is smaller than previewSource and the kind previews at a reduced
    // size at all (not the full-resolution kinds, the automatic ones or the Camera Raw Filter),
    // rendering only the part of the level that covers the region; else previewJob().
    FilterJob viewJob(double zoom, std::optional<QRectF> region = std::nullopt) const;
    // A job of viewJob with its raster made at its level (none above 0: the job as it is): the
    // whole level placed in the frame of the working raster, scale and transform following it.
    // Any thread; throws RasterError kind 1 when the raster cannot be allocated.
    static FilterJob atLevel(FilterJob job);
    // `render` of the job; for a job at a level, render of the job made at its level (atLevel)
    // over only the part of the level that covers the job's region, with reach() pixels more on
    // every side and the two more the canvas smooths across; transparent elsewhere. Inside that
    // part (the region's pixels and two more a side) the result equals the whole level's. Any
    // thread; throws as atLevel and render.
    static QImage renderedAtLevel(const FilterJob &job, const std::function<QImage(const FilterJob &)> &render);
    // How far (in pixels of a raster at `scale` of the working raster) the kind reads around each
    // pixel it writes: about three sigma for the blurs, 0 for the kinds that work pixel by pixel;
    // none for the kinds whose result at a pixel depends on the whole raster (Lens Correction, whose
    // centre is the raster's; noise, dither, scanlines and grain; the automatic kinds; Camera Raw).
    static std::optional<int> reach(FilterKind kind, const FilterSettings &settings, double scale);
    // The preview raster to show for the layer: when showsPreview is on and id is layerID.
    std::optional<QImage> previewImage(const QUuid &id) const;
    // The full-resolution working raster: the layer raster, or the grown raster made now.
    // Callable on any thread (it reads only the implicitly shared source); may throw RasterError.
    QImage workingRaster() const;
    // The layer raster drawn into a transparent raster of grown's size at (-left, -top).
    static QImage grownRaster(const ImportedImage &source, const QRect &grown);

    QUuid id;
    FilterKind kind;
    QUuid layerID;
    ImportedImage source;      // the layer's pixels when the edit began
    LayerTransform transform;  // the layer's placement when the edit began
    std::optional<SelectionClip> clip;
    QTransform sourceToDocument; // working raster pixels to document coordinates
    QImage previewSource;        // the working raster, or a reduced copy of it
    double previewScale = 1;     // previewSource width / working raster width
    QTransform previewToDocument;
    // The working raster at full size when the edit grew and it was made on the GUI thread (a
    // working raster of at most 2048 pixels a side, which is its own preview); otherwise
    // workingRaster() makes it.
    std::optional<QImage> grownSource;
    std::optional<QRect> grownRect;            // the grown raster in layer pixels, once grown
    std::optional<LayerTransform> grownTransform; // the placement of the grown raster
    double grownMargin = 0;    // the smallest margin of the grown raster past the layer raster
    FilterSettings settings;   // always normalised
    bool showsPreview = true;
    bool isCommitting = false;
    std::optional<QString> error; // the message of the last failed preview
    bool isRendering = false;
    quint32 noiseSeed = 0;
    std::optional<QImage> preview;
    std::optional<LayerTransform> previewTransform;
    std::optional<LayerTransform> requestTransform;
    std::optional<FilterSettings> previewSettings;
    std::optional<FilterJob> pendingJob;
    PreviewSteps steps; // reduced previews while the settings move, the preview raster at rest
    // Camera Raw Filter: the panel's view state (the groups the render applies, the preview
    // aids, the scope of the latest preview); kept by every kind, used by Camera Raw only.
    CameraRawPanel cameraRawPanel;
    // The brightness statistics of the raster previews are rendered from, measured on the first
    // call and kept with that raster's cache key; the preview and the commit both develop with it,
    // so the adaptive tables do not jump between them. Callable on any thread for its own copy.
    CameraRawTables::Brightness previewBrightness() const;
    mutable std::optional<std::pair<qint64, CameraRawTables::Brightness>> measuredBrightness;
    std::optional<QRectF> area; // the Vignette's frame, a document rectangle
    bool blankSource = false;   // the layer had no pixels; the edit works on a blank raster
    bool repeating = false;     // the edit repeats the last filter; no sheet shows for it
};
