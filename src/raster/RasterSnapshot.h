#pragma once

#include "raster/ImportedImage.h"
#include "raster/BrushPatch.h"

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPointF>
#include <QRectF>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The immutable, shared pixels of a layer or mask after brush work was committed to it: an
// earlier image kept as a shared base with the committed tiles laid over it. Each commit derives
// the next snapshot with `replacing`; the two share the base and every untouched tile.
//
// Content, pixel by pixel: the last patch whose rect holds the pixel; else, inside `bounds`, the
// base stretched over `bounds`; else the `fill` level (grey) or transparency (colour).
//
// Always held as std::shared_ptr<const RasterSnapshot>. Every member is fixed at construction
// except the flattened image, which makeImage makes once under `mutex`; everything else may be
// read from any thread without a lock.
class RasterSnapshot
{
public:
    // An image the pixels are kept in, as (QImage cache key, bytes).
    using ImagePart = std::pair<qint64, qint64>;

    // How a snapshot's part images differ from those of the snapshot it was made from (`parent`,
    // 0 for none): what it holds that the parent does not, and what the parent held that it does
    // not. Lets memory accounting follow a commit by what the commit changed.
    struct Lineage
    {
        quint64 parent; // value-initialized to 0 when none
        std::vector<ImagePart> added;
        std::vector<ImagePart> dropped;
    };

    // `anchor` defaults to the top-left of `bounds`.
    RasterSnapshot(int width, int height, QImage base, QRectF bounds, std::vector<BrushPatch> patches, bool grey,
                   std::optional<QPointF> anchor, double fill, Lineage lineage = {});

    RasterSnapshot(const RasterSnapshot &) = delete;
    RasterSnapshot &operator=(const RasterSnapshot &) = delete;

    // Paints the whole raster so that (0, 0, width, height) lands on target in the painter's
    // coordinates, replacing (not blending) what base and patches cover; a grey raster first
    // fills target with its fill level. Only what the painter can show is drawn. The painter's
    // state is restored.
    void draw(const QRectF &target, QPainter &painter) const;

    // The flattened raster, width x height in the raster's format, made once and then shared.
    // Throws RasterError(renderFailed) when it cannot be allocated; a later call tries again.
    QImage makeImage() const;
    bool hasMaterializedPixels() const;

    // A reduced picture whose longer side is at most 96 pixels (never enlarged). Throws as makeImage.
    QImage thumbnail() const;

    // The next snapshot of a layer or mask. sourceRect (where the source lies), frame (the extent
    // of the new raster) and the patch rects share one pixel space, the stroke's grid. Old
    // patches under new ones are cut into bands; patches outside the frame are dropped.
    static std::shared_ptr<const RasterSnapshot> replacing(const std::optional<ImportedImage> &source,
                                                           const QRectF &sourceRect,
                                                           const std::vector<BrushPatch> &patches,
                                                           const QRectF &frame, bool grey, double fill);

    // The 256-pixel cells (column, row) a rectangle touches, row by row, left to right; none for
    // an empty rectangle.
    static std::vector<QPoint> cells(const QRectF &rect);
    static constexpr int cellSize = 256;

    // The images holding the pixels, the base and each patch image, each once (null ones left
    // out); the flattened copy is not among them.
    std::vector<ImagePart> partImages() const;

    // A process-wide number given when the snapshot is made and never given again, even after
    // the snapshot is freed: what ImageIdentity holds for a tiled raster (its address would be
    // reused by the next allocation).
    const quint64 serial;
    const int width;
    const int height;
    const QImage base;
    const QRectF bounds;
    const std::vector<BrushPatch> patches;
    const bool grey;
    const QPointF anchor;
    const double fill;
    const Lineage lineage;

private:
    mutable std::mutex mutex;
    mutable QImage materialized;
    // Set once `materialized` is made, so asking needs no lock.
    mutable std::atomic<bool> flattened{false};
};
