#pragma once

#include "document/LayerEffects.h"
#include "document/LayerTransform.h"
#include "raster/BrushPatch.h"
#include "raster/ImportedImage.h"
#include "render/LayerEffectsRenderer.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The effects raster of one layer being painted, redone only around the brush patches that
// changed since the last update (or around the patches of a stroke on the layer's mask). Works in
// the layer's raster space: `placement` is where the layer's pixels lie in it, patches give their
// rectangles in it, and the raster is padded by the renderer's margins, so that its pixel (X, Y)
// covers the point (X − left, Y − top). Effect values are raster pixels. GUI thread only.
class LayerEffectsSurface
{
public:
    // A stroke painted on the layer's mask: its changed tiles in mask space, the map from mask
    // space to the layer space, and the layer's current grey mask over a layer-space rectangle.
    struct MaskStroke
    {
        std::vector<BrushPatch> patches;
        QTransform transform;
        std::function<QImage(const QRectF &)> mask;
    };

    // Pixels of one surface raster at most.
    static constexpr long long budget = 80'000'000;

    // None, with a warning, when the raster passes the budget or cannot be made.
    static std::unique_ptr<LayerEffectsSurface> make(const QUuid &layer, const LayerEffects &effects, QSizeF size,
                                                     QRectF placement);
    LayerEffectsSurface(const QUuid &layer, const LayerEffects &effects, QSizeF size, QRectF placement,
                        const LayerEffectsRenderer::Margins &margins, QImage image);

    // Same layer, the same effects exactly, and fuzzily the same size and placement.
    bool matches(const QUuid &layer, const LayerEffects &effects, QSizeF size, QRectF placement) const;

    // Redoes the effects around the patches that changed (all of the raster the first time).
    // `pixels` is the layer before the stroke, `patches` the stroke's tiles in layer space,
    // `mask` the layer's grey mask, `incoming` the stroke on the mask, if any. A failure keeps
    // `shown` and `seen` and logs; the same patches are tried again next time. Throws
    // std::logic_error "a layer mask must be 8-bit gray" for a mask of another format.
    void update(const std::optional<ImportedImage> &pixels, const std::vector<BrushPatch> &patches,
                const std::optional<QImage> &mask, std::optional<MaskStroke> incoming);

    // How far a change of layer pixels changes effect pixels (every record present counts).
    double reach() const;
    static double reachOf(const LayerEffects &effects);

    // The layer's current pixels inside the layer-space rectangle.
    QImage window(const QRectF &rect, const std::optional<ImportedImage> &pixels,
                  const std::vector<BrushPatch> &patches, const std::optional<QImage> &mask) const;
    // Redoes the surface pixels the dirty rectangle's changes reach. Throws RasterError.
    void compose(const QRectF &dirty, const std::optional<ImportedImage> &pixels,
                 const std::vector<BrushPatch> &patches, const std::optional<QImage> &mask);

    // The raster's bounds in layer space.
    QRectF bounds() const;

    QUuid layer;
    QSizeF size;
    QRectF placement;
    LayerEffectsRenderer::Margins margins;
    std::optional<LayerTransform> placed; // where the canvas last drew `shown`
    LayerEffects effects;
    QImage image;
    std::map<std::pair<long long, long long>, long long> seen;
    std::optional<QImage> shown;
    std::optional<MaskStroke> maskStroke;
    // The surface pixels (layer space) the last compose redid, and the layer pixels it read.
    QRectF redone;
    QRectF worked;
};
