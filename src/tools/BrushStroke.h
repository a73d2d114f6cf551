#pragma once

#include "document/ImageLayer.h"
#include "document/LayerTransform.h"
#include "raster/ImportedImage.h"
#include "tools/BrushCommit.h"
#include "tools/BrushCoverage.h"
#include "raster/BrushPatch.h"
#include "tools/BrushSegment.h"
#include "tools/BrushSettings.h"
#include "document/SelectionClip.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QPainter;

// A working copy of one layer's pixels, or of its mask, painted by one gesture or edit before it
// is committed. A grid of pixels is laid over the layer (grown to the canvas when pixels are
// painted) and cut into tiles of at most 256 x 256, made only where the stroke reaches. Each
// tile keeps the pixels it started from and is recomposed from them, the stroke's accumulated
// coverage, the colour and the opacity, so one stroke never builds up beyond its opacity.
//
// Work per pointer point follows the brush, not the layer: only the boxes the new segments, the
// new pending tail and the withdrawn tail reach are recomputed.
//
// GUI thread. The parallel work inside append and flush finishes before they return. Once handed
// to a background commit as a shared read-only object, a stroke is not changed again.
//
// Errors: sizes, budgets and settings out of range throw ProjectError(overLimits) before any tile
// changes; a raster that cannot be allocated throws RasterError(renderFailed).
// The geometry of a gradient fill: 0 linear along the line, 1 radial around its start.
enum class GradientShape : int { linear = 0, radial = 1 };
inline constexpr std::array<GradientShape, 2> allGradientShapes{GradientShape::linear, GradientShape::radial};
// "Linear" or "Radial"; throws std::logic_error "unknown gradient shape" otherwise.
QString rawValue(GradientShape shape);

class BrushStroke
{
public:
    // The geometry of the stroke's raster.
    struct Grid
    {
        int width = 0;  // 1 .. 1,000,000,000
        int height = 0; // 1 .. 1,000,000,000
        QRectF layerRect;     // the layer's (or mask's) own pixels inside the grid, grid pixels
        QTransform toDocument; // grid pixel coordinates to document coordinates
        LayerTransform placement; // the whole grid placed as a layer would be
    };

    struct Tile
    {
        QRectF rect;                     // grid pixels; origin a multiple of 256
        QImage pixels;                   // current content (premultiplied RGBA, or grey on a mask)
        std::optional<QImage> published; // last content handed out for display
        QImage initial;                  // content before the stroke; never changed
    };

    // A clone source the brush paints from instead of a flat colour.
    struct Clone
    {
        QImage image; // premultiplied RGBA
        QRectF rect;  // document units, or grid pixels when gridSpace is set
        bool gridSpace = false;
        std::optional<std::function<QImage(const QRect &)>> region;
        // The source's pixel size when image is left null because region supplies every piece.
        QSize size{};
    };

    // The clone source region copied for one tile.
    struct ClonePiece
    {
        QImage image;
        QPoint origin; // top-left in source-image pixels
    };

    // Pixels lifted for a move: the selection coverage is already applied to their alpha.
    struct Lifted
    {
        QImage image; // premultiplied RGBA
        QRectF rect;  // where they were lifted from, grid pixels, whole pixels
    };

    // The result of paintSnapshot.
    struct PaintedRaster
    {
        ImportedImage image; // backed by a RasterSnapshot
        LayerTransform placement;
        QRectF bounds; // grid pixels
    };

    // Computes and checks the grid of a stroke on the layer's pixels or mask. Throws
    // ProjectError(overLimits) for a side outside 1 .. 30,000, a grid side outside
    // 1 .. 1,000,000,000, or settings out of range (size 1 .. 2,100, hardness 0 .. 1,
    // opacity 0.01 .. 1, all finite).
    static Grid grid(const ImageLayer &layer, bool onMask, const BrushSettings &settings, const QRectF &canvasRect,
                     bool wholeCanvas);

    // The constructor the program uses: the canvas is (0, 0, canvasSize). Throws as grid.
    BrushStroke(const ImageLayer &layer, bool onMask, const BrushSettings &settings, QSizeF canvasSize,
                bool wholeCanvas);
    // Takes a grid computed by grid(); checks nothing.
    BrushStroke(const ImageLayer &layer, bool onMask, const BrushSettings &settings, const QRectF &canvasRect,
                Grid grid);

    // Dab spacing as a fraction of the brush size: 0.015 for a hard brush, else 0.025.
    static double spacingFraction(double hardness);

    // --- Points (BrushStroke+Stroke.cpp) ---

    // Adds a pointer point in document coordinates and paints what it settles. Non-finite
    // points, points beyond 10,000,000 and a repeat of the last point are ignored.
    void append(QPointF point);
    // Paints the end of the stroke; later points continue from the last one.
    void flush();
    // The centripetal Catmull-Rom piece from start to end, flattened to 0.2 px, in order, at most
    // 1,024 segments.
    std::vector<BrushSegment> continuousCurve(QPointF start, QPointF end, QPointF previous, QPointF next) const;
    // Keys of the tiles a brush along the segments can touch, ascending.
    std::set<long long> continuousKeys(const std::vector<BrushSegment> &segments) const;
    // Creates the tile if it does not exist yet, drawing only the overlapping part of the source.
    // Throws ProjectError(overLimits) (painted bounds over 30,000 a side or over pixelBudget) and
    // RasterError(renderFailed), leaving the stroke unchanged.
    void allocateTile(long long key, long long column, long long row);
    // The rectangle of the tile at that column and row (grid pixels, cut to the grid). Throws
    // std::logic_error for a tile outside the grid.
    QRectF tileRect(long long column, long long row) const;
    // The painted bounds once a tile of the rectangle joins the tiles whose bounds are given.
    // Throws ProjectError(overLimits) past 30,000 a side or pixelBudget.
    QRectF grownBounds(const std::optional<QRectF> &bounds, const QRectF &rect) const;
    // A new tile's pixels before the stroke: the overlapping part of the source over transparency,
    // or over the mask's fill on a mask. Any thread. Throws RasterError(renderFailed).
    static QImage initialTile(const QRectF &rect, const QRectF &layerRect, const std::optional<ImportedImage> &source,
                              bool onMask, double maskFill);

    // Renders settled and pending segments into the coverage and republishes the touched tiles.
    void renderContinuous(const std::vector<BrushSegment> &settled, const std::vector<BrushSegment> &pending);
    // Recomposes the tiles from their initial pixels, the coverage and the paint.
    void publish(const std::set<long long> &keys);
    // The tile's selection coverage (8-bit grey, tile-sized, 255 selected); null without a clip.
    QImage selectionCoverage(const Tile &tile) const;
    // One patch per published tile, ascending key order.
    std::vector<BrushPatch> patches() const;

    // --- Whole-area painting (BrushStroke+Gradient.cpp) and clone sources (BrushStroke+Clone.cpp) ---

    // Paints the canvas area (cut to the selection's rectangle) through painterFn, which draws in
    // document coordinates, on every tile it reaches; withinLayer keeps it inside the layer's own
    // pixels. Tiles are made in order, then painted in parallel: painterFn must be safe to run on
    // several threads at once. The selection mixes the result with the initial pixels. Throws
    // ProjectError(overLimits) from tile allocation and RasterError(renderFailed).
    void paintCanvas(bool withinLayer, const std::function<void(QPainter &)> &painterFn);
    // Installs the clone source the brush paints from, or removes it; forgets the cached pieces.
    void setClone(std::optional<Clone> source);
    // The clone source's pixels under the tile (tile-sized premultiplied RGBA, grey sources as
    // grey colour); null without a source or when the source does not reach the tile. Caches the
    // source region per tile. Throws RasterError(renderFailed).
    QImage clonePixels(long long key, const Tile &tile);
    // Composites the source through coverage × opacity (× clip) into the target, all aligned at
    // their top-left, over the coverage's size: replace swaps the covered part for the source,
    // otherwise source-over; a grey target takes the source's red. Throws std::logic_error for a
    // source that is not premultiplied RGBA or a grey target with replace.
    static void fillClone(const QImage &source, const QImage &coverage, double opacity, QImage &target,
                          const QImage &clip, bool replace);
    // Spot healing (BrushStroke+Heal.cpp): replaces the painted area of a healing stroke on layer
    // pixels with healed pixels made from the layer as it was, inside the selection; nothing for
    // other strokes. Throws ProjectError(overLimits) when the kernel fails or its buffers exceed
    // the pixel budget and RasterError(renderFailed) when a buffer cannot be made; the tiles then
    // stay as they were. The same as healWork, HealWork::run and applyHeal in turn.
    void heal();
    // What one heal works on, held by value so that the kernel may run on any thread.
    struct HealWork
    {
        QRect region;                            // grid pixels around the painted area
        std::optional<ImportedImage> source;     // the layer as it was; none: transparent
        QRectF layerRect;                        // where source lies, grid pixels
        std::shared_ptr<unsigned char[]> mask;   // the hole: region width x height bytes
        int mode = 0;
        float strength = 1;
        unsigned seed = 0;
        long long boxPixels = 0;                 // the kernel's working box, at most
        QImage pixels;                           // region-sized; healed once run has returned
        // Draws the source into pixels and heals them. Throws ProjectError(overLimits) when the
        // kernel fails and RasterError(renderFailed) when pixels cannot be made.
        void run();
    };
    // Heals whose working box exceeds this many pixels run in the background.
    static constexpr long long backgroundHealPixels = 1'000'000;
    // The heal of this stroke, or none when it heals nothing. Checks the buffers against the pixel
    // budget before making any: throws ProjectError(overLimits) and RasterError(renderFailed).
    std::optional<HealWork> healWork() const;
    // Writes a run heal into the painted tiles, inside the selection; every tile is made before any
    // changes. Throws RasterError(renderFailed).
    void applyHeal(const HealWork &work);

    // --- Gradient fill (BrushStroke+Gradient.cpp) ---

    // Replaces the stroke's content with a two-colour gradient from start to end (document
    // coordinates, pad spread) over the canvas, at the opacity clamped to 0..1. The same as
    // gradientWork, GradientWork::run and applyGradient in turn.
    void fillGradient(GradientShape shape, QPointF start, QPointF end, const std::array<QColor, 2> &colors,
                      double opacity);
    // One gradient fill, held by value so that it may run on any thread while the stroke stays as
    // it is: the tiles it covers, with the pixels of those not made yet drawn from the source as
    // it runs (on a large layer most of the work).
    struct GradientWork
    {
        struct Piece
        {
            long long key = 0;
            QRectF rect;    // grid pixels
            QImage initial; // the tile's pixels before the stroke; null until run makes them
            QImage pixels;  // the filled tile, once run
        };
        std::vector<Piece> pieces;
        // What a new tile is made of (as initialTile).
        std::optional<ImportedImage> source;
        QRectF layerRect;
        bool onMask = false;
        double maskFill = 1;
        // Where and what is painted.
        QTransform gridToDocument;
        QRectF canvasRect;
        std::optional<SelectionClip> selectionClip;
        GradientShape shape = GradientShape::linear;
        QPointF start;
        QPointF end;
        std::array<QColor, 2> colors;
        double opacity = 1;
        // The stroke's painted bounds once every piece is one of its tiles.
        std::optional<QRectF> paintedBounds;

        // Grid pixels the fill writes.
        qint64 pixelCount() const;
        // Makes the missing initial pixels and fills every piece, in parallel. Throws
        // RasterError(renderFailed).
        void run();
    };
    // The fill of the canvas area (cut to the selection's rectangle) with that gradient. Checks
    // the tiles it adds against the limits first: throws ProjectError(overLimits).
    GradientWork gradientWork(GradientShape shape, QPointF start, QPointF end, const std::array<QColor, 2> &colors,
                              double opacity) const;
    // Writes a run fill into the tiles, adding those it made.
    void applyGradient(GradientWork &&work);
    // --- Fills, clears and lifted pixels (BrushStroke+Fill.cpp) ---

    // Paints the opaque colour over the canvas area, confined to the selection; the stroke grows
    // over the whole canvas. Throws ProjectError(overLimits) and RasterError(renderFailed).
    void fill(const QColor &colour);
    // Makes the selected pixels of the layer's own raster transparent; throws as fill.
    void clearPixels();
    // Lifts the selected pixels of a colour stroke with a source; false when there is nothing to
    // lift (a mask, no pixels, no selection, or a selection beside the layer).
    bool liftSelection();
    // Redraws the lifted pixels moved by a document offset, from the initial pixels each time;
    // without duplicate their old place is cut out. Throws as fill.
    void moveLifted(QSizeF offset, bool duplicate);

    // --- Preview (BrushStroke+Preview.cpp) ---

    // The mask being painted, with the stroke so far, re-placed into the layer's frame (at most
    // 2048 pixels a side) for a mask with a placement of its own; maskPlacement places the
    // stroke's grid. None (logged) when it cannot be made.
    std::optional<QImage> placedMaskPreview(const LayerTransform &maskPlacement) const;

    // --- Commit (BrushStroke+Commit.cpp) ---

    // paintedBounds (else the layer rectangle) snapped outward to whole pixels.
    QRectF committedBounds() const;
    // The placement that shows a rectangle of grid pixels where the grid puts it.
    LayerTransform transform(const QRectF &rect) const;
    LayerTransform committedTransform() const;
    // The rectangle moved by the grid-pixel equivalent of a document displacement, reversed.
    QRectF gridRect(const QRectF &rect, QSizeF displacement) const;
    // The box of the non-transparent pixels of a premultiplied RGBA image; null when none.
    static QRectF alphaBounds(const QImage &rgba);
    // A self-contained copy of what the rendered commit needs.
    BrushCommit::Input commitInput() const;
    // The new raster as a snapshot sharing every untouched cell with the source.
    PaintedRaster paintSnapshot() const;

    // Tile side in grid pixels.
    static constexpr int tileSide = 256;

    ImageLayer layer;
    bool onMask;
    BrushSettings settings;
    QRectF canvasRect;
    Grid tileGrid;
    double maskFill = 1;
    long long pixelBudget = 0;
    std::optional<SelectionClip> selectionClip;
    bool cloneOnMask = false;
    bool cloneReplaces = false;
    std::optional<QString> editTitle;
    std::optional<ImportedImage> source;
    QColor color;
    std::optional<QRectF> paintedBounds;
    std::vector<QPointF> recentPoints;
    std::optional<QRectF> changedArea;
    std::map<long long, Tile> tiles;
    std::map<long long, BrushCoverage::Tile> coverageTiles;
    std::set<long long> pendingKeys;
    std::map<long long, QImage> coverageImages;
    std::optional<Lifted> lifted;
    std::optional<Clone> clone;
    std::map<long long, ClonePiece> clonePieces;
    std::set<long long> movedKeys;
    // A move's base per tile (the initial pixels, less the lifted ones unless duplicating), the
    // duplicate flag they were made for, and where the moved pixels show now (grid pixels).
    std::map<long long, QImage> liftBases;
    std::optional<bool> liftBasesDuplicate;
    std::optional<QRect> liftShown;

private:
    // Grid pixels a brush along the segment can reach (its box grown by the radius + 2, cut to
    // the canvas and the grid); empty when none.
    QRect gridReach(const BrushSegment &segment) const;
    // The bounding box of the segments' reaches; empty when none.
    QRect reach(const std::vector<BrushSegment> &segments) const;
    int columns() const;

    // The area the previous pending tail reached, to be redrawn without it.
    QRect m_pendingReach;
    // Per tile, the box (tile pixels) the next publish recomposes; absent means the whole tile.
    std::map<long long, QRect> m_repaintBoxes;
    // Selection coverage per tile, made once per stroke.
    std::map<long long, QImage> m_selectionCoverages;
};
