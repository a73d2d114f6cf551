#pragma once

#include "document/LayerSampling.h"
#include "render/LayerRenderer.h"
#include "raster/BrushPatch.h"

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ImportedImage;
class RasterSnapshot;
struct LayerTransform;

// Draws a placed layer raster quickly however large it is and however many committed brush
// tiles it carries, also while a stroke is painted on it. The raster's base image is drawn whole
// from the downsample cache at the level that suits the screen; every area that differs from the
// base (committed tiles, the live stroke) is drawn from pieces: small images rendered with a
// filter margin at the same level, each replacing exactly the device pixels whose centres fall
// inside its interior. Neighbouring pieces and the base therefore meet without seams and without
// blending twice. Everything goes through LayerRenderer::composite, which brings placement,
// opacity, blend mode, mask and folder clip.
//
// Rectangles are in raster pixels (level-0 pixels of the grid being drawn) unless said otherwise.
// A level L piece holds one pixel per 2^L x 2^L raster pixels.
//
// Keeps no state of its own beyond the shared caches: committed pieces in TiledPieceCache, the
// pieces of strokes in progress in StrokePieceCache (a dab re-renders only what changed since the
// stroke's last draw). A draw may run on any thread that owns its painter. Pieces are rendered in
// parallel on the global thread pool (a few small ones on the calling thread) and the draw waits
// for them; a large surface is painted in row bands on the pool the same way. A degenerate
// placement or an empty grid draws nothing. Allocation failures of the composite surface raise
// RasterError kind 1.
class TiledLayerRenderer
{
public:
    // One rendered piece.
    struct Piece
    {
        QRectF interior; // the raster area whose on-screen pixels this piece owns
        QRectF area;     // what the image covers: the interior grown by the support, on the level's grid
        QImage image;    // area / 2^L pixels; premultiplied RGBA, or grey 8-bit for grey pieces

        // Both rectangles moved by d; the image is shared.
        Piece offsetBy(QPointF d) const;
    };

    // The geometry of one draw, handed to every drawing callback.
    struct Frame
    {
        QRectF rect;        // the raster in layer units before placement: (-W/2, -H/2, W, H)
        QSizeF size;        // the raster's pixel grid
        int level = 0;      // downsample level of this draw
        double deviceScale = 1;
        LayerSampling sampling = LayerSampling::nearest;
        QRectF visible;     // the painter's visible area in raster pixels

        // Raster pixels to layer units.
        QRectF mapped(const QRectF &r) const;
    };

    using Paint = std::function<void(QPainter &painter, const QRectF &area)>;
    using Make = std::function<std::optional<Piece>(const QRectF &interior)>;

    // The filter margin a piece needs around its interior: 8 at level 0, else 16 x 2^level.
    static double support(int level);
    // The margin of the pieces of a stroke in progress, rebuilt on every draw: only what the
    // pixels of an interior read around it, halved `level` times (12 taps, 5 (2^level - 1)
    // raster pixels) and then drawn smooth (one pixel of the level, 2^level), rounded up to whole
    // pixels of the level (8, 20, 48, then 6 x 2^level); 8 at level 0. Interior pixels come out
    // as with the full support, at a fraction of the work.
    static double liveMargin(int level);
    // rect snapped outward to the lines origin + k x step.
    static QRectF aligned(const QRectF &rect, double step, QPointF origin);
    // The interiors of the pieces that cover the changed rectangles: each grown by margin, cut by
    // cells of `cell` pixels anchored at origin, united per cell, aligned to step. Rectangles
    // (grown, then aligned) that miss limit are left out. Cell order: row by row, left to right.
    static std::vector<QRectF> interiors(const std::vector<QRectF> &rects, double margin, double cell, double step,
                                         QPointF origin, const std::optional<QRectF> &limit);
    // The interiors, or the one rectangle bounding them when a single piece over it has fewer
    // pixels to render (with this margin) than the pieces of the interiors: a dab's few cells,
    // each with its own filter margin, cost more than one piece over all of them. Pieces agree
    // wherever their interiors meet, so this only changes the work, never the pixels.
    static std::vector<QRectF> fewestPixels(std::vector<QRectF> interiors, int level, double margin, QPointF origin,
                                            const std::optional<QRectF> &limit);
    // The area a piece for this interior covers: the interior grown by the support and snapped
    // outward to the level's grid, cut by the limit snapped the same way.
    static QRectF pieceArea(const QRectF &interior, int level, QPointF origin, const std::optional<QRectF> &limit);
    // As above with another margin than the support.
    static QRectF pieceArea(const QRectF &interior, int level, double margin, QPointF origin,
                            const std::optional<QRectF> &limit);
    // Renders one piece: paint draws raster content in raster pixels onto a painter translated so
    // that the area's top-left is the image origin; the image is then halved `level` times. None
    // for an empty area, one over 64,000,000 pixels, or one that cannot be allocated or halved
    // (the last two logged on "vellanor.rendering").
    static std::optional<Piece> piece(const QRectF &interior, int level, QPointF origin,
                                      const std::optional<QRectF> &limit, bool grey, const Paint &paint);
    // As above with another margin than the support.
    static std::optional<Piece> piece(const QRectF &interior, int level, double margin, QPointF origin,
                                      const std::optional<QRectF> &limit, bool grey, const Paint &paint);
    // make for every rectangle, in parallel on the global pool (a pool thread lends its slot while
    // it waits) unless the rectangles hold fewer than parallelPixels in all; the pieces made, in
    // the order of rects. A make that throws gives no piece.
    static std::vector<Piece> sideBySide(const std::vector<QRectF> &rects, const Make &make);
    // As sideBySide, one slot per rectangle, empty where no piece was made.
    static std::vector<std::optional<Piece>> slotsSideBySide(const std::vector<QRectF> &rects, const Make &make);
    // The pieces of the filled slots, in order.
    static std::vector<Piece> filled(std::vector<std::optional<Piece>> slots);

    // RasterSnapshot::draw of the raster into target; a colour raster landing one to one on whole
    // pixels of an unclipped image painter has its rows copied instead of painted, with the same
    // result.
    static void paintRaster(const RasterSnapshot &raster, const QRectF &target, QPainter &painter);

    // Beyond a grey raster's edges its edge pixels repeat, as halving the flattened raster reads
    // them: the part of a grey piece's area past `raster` (up to the level's grid) is given the
    // edge carried outward instead of what was painted there, so that pieces along the edge halve
    // as the flattened raster does. The painter paints the grey piece image covering `area`; any
    // other device is left alone.
    static void repeatEdges(QPainter &painter, const QRectF &area, const QRectF &raster);

    // For g(x) = slope (x + 0.5) + intercept, the columns x in [first, last) with
    // low <= g(x) < high, as [start, end); empty when start >= end. slope must not be 0.
    static std::pair<int, int> columns(double slope, double intercept, double low, double high, int first, int last);

    // A layer whose pixels are a snapshot, placed by the transform with its centre at `centre`
    // (painter units).
    static void drawRaster(const std::shared_ptr<const RasterSnapshot> &snapshot, const LayerTransform &transform,
                           QPointF centre, QPainter &painter, const LayerRenderer::Options &options);
    // A layer whose mask is a grey snapshot (committed mask strokes), stretched over the layer as
    // LayerRenderer::Options::mask would be, and never flattened: the mask is drawn from its base,
    // reduced to the level the surface path would reduce the flattened mask to, and from its cached
    // pieces at that level. The layer's pixels are `pixels`' snapshot, drawn as above, or else its
    // image. Without a mask snapshot this is the draw above, or LayerRenderer::draw of the image.
    // options.mask must then be null: std::logic_error "a layer has one mask, an image or a
    // snapshot"; a mask snapshot that is not grey throws "a layer mask must be 8-bit gray".
    static void drawRaster(const ImportedImage &pixels, const std::shared_ptr<const RasterSnapshot> &mask,
                           const LayerTransform &transform, QPointF centre, QPainter &painter,
                           const LayerRenderer::Options &options);
    // A layer with a stroke in progress on its colour pixels. The grid is width x height; the
    // existing pixels (the snapshot when set, else the image) lie at sourceRect in it and the
    // live patches (grid pixels) lie on top. Where the stroke leaves the old raster the layer's
    // mask counts as revealing.
    static void drawStroke(int width, int height, const QRectF &sourceRect, const std::vector<BrushPatch> &patches,
                           const QImage &image, const std::shared_ptr<const RasterSnapshot> &snapshot,
                           const LayerTransform &transform, QPointF centre, QPainter &painter,
                           const LayerRenderer::Options &options);
    // A layer with a stroke in progress on its mask: colour pixels (snapshot, else image) and the
    // mask both lie at layerRect in the grid; the mask is `mask` (absent: revealing everywhere)
    // with the live grey patches applied. A mask that is a grey snapshot is drawn as drawRaster
    // draws one, never flattened. Options carrying a mask throw std::logic_error
    // "a mask stroke draws through the mask it paints".
    static void drawMaskStroke(int width, int height, const QRectF &layerRect, const std::vector<BrushPatch> &patches,
                               const std::optional<ImportedImage> &mask, const QImage &image,
                               const std::shared_ptr<const RasterSnapshot> &snapshot, const LayerTransform &transform,
                               QPointF centre, QPainter &painter, const LayerRenderer::Options &options);

    // Live strokes are cut into pieces by cells of this many pixels.
    static constexpr double liveCell = 256;
    // Below this many interior pixels in all, pieces are built on the calling thread.
    static constexpr long long parallelPixels = 512 * 512;
    // Pieces larger than this many pixels are not made.
    static constexpr long long maxPiecePixels = 64'000'000;
};
