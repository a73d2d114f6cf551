#pragma once

#include "document/LayerEffects.h"
#include "document/LayerTransform.h"

#include <QImage>
#include <QSize>

#include <optional>

// Layer effects for a layer raster: how far they reach outside it, the padded effects raster, a
// process-wide cache of finished rasters, and where a padded raster is drawn. Effect values are
// document pixels; the effects are worked in the raster's own pixels, each mapped through the
// layer's placement so that a turned, flipped or scaled layer casts its shadow in the document's
// direction. Every function may be called from any thread.
class LayerEffectsRenderer
{
public:
    // The transparent border of an effects raster on each side, in its pixels.
    struct Margins
    {
        int left = 2;
        int top = 2;
        int right = 2;
        int bottom = 2;

        friend bool operator==(const Margins &, const Margins &) = default;
    };

    // A layer's effects raster: the layer (reduced when its placement shrinks it) padded by the
    // margins, with the effects drawn.
    struct Rendered
    {
        QImage image;
        Margins margins;
    };

    // The margins the visible effects, in raster pixels, need on each side: an outside stroke its
    // size, an outer glow round(1.5 × size), a drop shadow round(1.5 × blur) shifted by its
    // offset (never below 0); each side ⌈reach − 10⁻⁶⌉ + 2.
    static Margins margins(const LayerEffects &effects);

    // The visible effects in the pixels of a width × height raster placed by the placement:
    // offsets through the inverse of its linear part, sizes and blurs divided by its mean scale,
    // each held to its largest value.
    static LayerEffects mapped(const LayerEffects &effects, const LayerTransform &placement, int width, int height);

    // The size the raster is worked at: its own, or reduced by the placement's mean scale when
    // that is below 1 (so that raster values never exceed document values).
    static QSize workingSize(const QSize &raster, const LayerTransform &placement);

    // The padded effects raster of the layer raster cut by its grey mask (scaled to the raster),
    // with the document effects mapped through the placement. Throws ProjectError kind 0 for
    // invalid effects and kind 3 for a padded raster over 200,000,000 pixels, RasterError when a
    // raster cannot be made, std::logic_error "a layer mask must be 8-bit gray" for another mask.
    static Rendered render(const QImage &image, const std::optional<QImage> &mask, const LayerEffects &effects,
                           const LayerTransform &placement);

    // render through the cache: none when no effect is visible or the effects are invalid. A
    // failure to render gives none and a warning, or with `strict` reaches the caller.
    static std::optional<Rendered> cached(const QImage &image, const std::optional<QImage> &mask,
                                          const std::optional<LayerEffects> &effects,
                                          const LayerTransform &placement, bool strict = false);

    // The cache's bytes (effects rasters, layer rasters and masks it holds) and its budget.
    static long long cachedBytes();
    static constexpr long long cacheBudget = 512LL * 1024 * 1024;

    // Where the padded raster is drawn so that its unpadded middle covers the placement: the same
    // angle, flips and sampling, the box grown by the margins through the placement. placement
    // unchanged when nothing is left inside the margins.
    static LayerTransform placed(const LayerTransform &placement, const QImage &effects, const Margins &margins);

    // The same with one margin on every side.
    static LayerTransform placed(const LayerTransform &placement, const QImage &effects, double margin);
};
