#pragma once

#include "document/CanvasDocument.h"
#include "document/LayerBlendMode.h"
#include "document/LayerEffects.h"
#include "document/LayerMask.h"
#include "document/LayerTransform.h"
#include "document/LayerAdjustment.h"
#include "render/LayerEffectsRenderer.h"
#include "raster/ImportedImage.h"
#include "render/LayerRenderer.h"

#include <QPointF>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

// The one way a frame of layers is composed, whoever describes the layers: the canvas and the
// tools that sample the picture from the document's layers as displayed, export from the stored
// records. Each describes every layer once
// as a Layer; the composer wires the pixels, the layer's own mask and its placement, the
// effective opacity, the blend mode, the group masks (FolderMaskClip), live masks and clipping
// stacks (LiveMaskRenderer), adjustment layers and their masks, and the effects, so that the two
// cannot draw a document differently.
class FrameComposer
{
public:
    // One layer as the frame shows it.
    struct Layer
    {
        QUuid id;
        std::optional<QUuid> parentID;
        std::optional<QUuid> maskSourceID;
        std::optional<ImportedImage> image;          // none: no pixels of its own (groups, adjustments)
        LayerTransform transform;                    // as displayed
        std::optional<LayerMask> mask;               // with its enabled flag
        std::optional<LayerTransform> maskPlacement; // as displayed; none: the mask follows the layer
        // A grey image in the pixels' own frame that cuts them in place of mask and maskPlacement
        // (a preview of a mask being distorted, or the mask of a distorted preview).
        std::optional<QImage> framedMask;
        double opacity = 1;                          // effective: times the enclosing groups'
        LayerBlendMode blendMode = LayerBlendMode::normal; // as displayed
        std::optional<LayerAdjustment> adjustment;
        std::optional<LayerEffects> effects;
        // While a stroke paints this layer (the canvas): draws the layer in place of its stored
        // pixels, also while it has none yet, with the options the frame worked out for it (scale,
        // opacity, blend mode, its own mask as an image, the group clip).
        std::function<void(QPainter &, const LayerRenderer::Options &)> live;
        // While a stroke paints this layer's mask and the layer is a group or an adjustment: the
        // clip that takes the place of the stored mask.
        std::function<void(const QPainter &, QImage &)> liveMaskClip;
    };

    // An effects image and the placement it is drawn at.
    struct PlacedEffects
    {
        QImage image;
        LayerTransform placement;
    };

    struct Options
    {
        double scale = 1;  // painter units per document pixel
        QPointF origin;    // the painter point of the document's (0, 0)
        // Whether a mask with a placement of its own is re-placed no larger than the layer is
        // drawn on the device (the canvas) rather than at full size (export).
        bool boundMasks = false;
        // The longest side of a re-placed mask, when bounded further (while a transform is edited).
        std::optional<double> maskSide;
        long long budget = 200'000'000; // pixels of one surface of the live-mask renderer
        // Whether a layer whose pixels are a snapshot (committed brush work) is drawn from its
        // base and cached pieces (the canvas) rather than flattened once (export); so is an
        // enabled mask snapshot that follows its layer (no placement of its own, no framed mask).
        bool tiledSnapshots = false;
        // The effects raster of a layer with visible effects (its pixels cut by its mask inside
        // it), drawn at its widened placement in place of the layer and its mask; none draws the
        // layer plain. Without a hook every layer draws plain.
        std::function<std::optional<LayerEffectsRenderer::Rendered>(
            const QImage &pixels, const std::optional<QImage> &mask, const LayerEffects &effects,
            const LayerTransform &placement)>
            effects;
        // The canvas's effects: an effects image of the layer (its pixels cut by the mask handed
        // in, already inside it) and where to draw it, in place of the layer; none draws the
        // layer plain. Asked before `effects`, with the layer's mask in its pixels' frame.
        std::function<std::optional<PlacedEffects>(const Layer &layer, const std::optional<QImage> &mask)>
            placedEffects;
    };

    // The hook that draws effects through LayerEffectsRenderer::cached: with `strict` a layer
    // whose effects cannot be made fails the whole drawing with the error, otherwise it draws
    // plain (and a warning is logged).
    static decltype(Options::effects) cachedEffects(bool strict);

    // What a session shows of a layer beyond its record while an edit is in progress, answered
    // by layer: where the layer is drawn (a pending transform), where its mask is drawn (none: it
    // follows the layer) and with which blend mode (a hover preview). An empty member answers with
    // the record's own value.
    struct Display
    {
        std::function<LayerTransform(const ImageLayer &)> transform;
        std::function<std::optional<LayerTransform>(const ImageLayer &)> maskPlacement;
        std::function<LayerBlendMode(const ImageLayer &)> blendMode;
    };

    // The layer as the frame shows it under the display state, at the given effective opacity.
    static Layer layerOf(const ImageLayer &layer, double opacity, const Display &display);

    // Draws the document as its layers are displayed: the render order of the document (visible
    // layers that have pixels, bottom first), every layer of it known to the frame. Throws
    // std::logic_error "a document repeats a layer id" when two layers share an id, before
    // anything is drawn; the renderers may throw RasterError.
    static void draw(const CanvasDocument &document, QPainter &painter, const Options &options,
                     const Display &display = {});

    // Draws the layers of `order` (the render order, bottom first, visible layers only) into the
    // painter. `layers` holds every layer of the frame, hidden ones included, since a hidden
    // layer still serves as a live mask. `drawn`, when set, is called right after each layer's
    // own pixels are drawn, with the same painter and the coverage the layer was cut by (group
    // masks, a live mask source; null for none). Of a repeated id the first layer counts. The
    // renderers may throw RasterError.
    static void draw(const std::vector<Layer> &layers, const std::vector<QUuid> &order, QPainter &painter,
                     const Options &options,
                     const std::function<void(QUuid, QPainter &, const QImage &clip)> &drawn = {});
};
