#pragma once

#include "document/LayerBlendMode.h"
#include "document/LayerAdjustment.h"
#include "render/LayerRenderer.h"

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

// Draws one frame layer by layer in render order, resolving what no layer can draw alone: layers
// masked by another layer's live content (their mask source), clipping stacks (a base and the run
// of siblings above it that take it as mask source) and adjustment layers, which rewrite what lies
// below them. It knows nothing about documents: callers answer for layer ids through callbacks.
//
// One renderer per frame: construct, optionally set the public members, call prepareStacks once
// with the render order, then drawComposite for every id in render order. A single layer may be
// drawn with draw alone. Used by one thread at a time; holds no locks; the callbacks must be safe on
// that thread.
//
// Memory. Every surface the renderer makes covers the painter's device (never a layer's extent)
// and is refused above `budget` pixels. All surfaces it holds at once - the coverages it keeps for
// reuse, the working surfaces of a coverage, a clipping stack or an adjustment - are counted
// together against one frame budget of `frameBytesPerPixel` bytes per device pixel (six colour
// surfaces). Kept coverages are dropped least recently used first to make room; a surface that
// still does not fit is treated like one that cannot be allocated. A coverage whose mask source is
// itself masked is computed level by level from the far end of the chain, so a chain of any depth
// needs one colour surface and two coverages at a time.
//
// Work. The levels of a chain are the coverages that the layers further up the render order will
// ask for when their mask sources lie above them. As many of them as the frame budget has room
// for are kept when they are made: the nearest ones, and checkpoints spread over the rest from
// which a later request starts instead of from the far end. Such coverages made ahead go last
// when room is needed. A chain of n layers in render order so costs a few times n draws, not
// n² / 2.
//
// Bands. A layer drawn one to one and masked by the layer right below it can be drawn in the same
// pass over row bands as that layer: each band of the device goes through the whole run of such
// layers, keeping its rows in cache, and the pool is woken once for the run rather than once a
// layer. A run holds two levels at a time, whatever its length.
//
// A layer drawn one to one and masked by the layer right above it, which is masked by the one above
// that and so on, is drawn in one pass over row bands with that run of layers above it: each band
// makes the run's levels from the top down in scratch rows of its own, then draws the layers from
// the bottom up, each cut by the level above it. No level of such a run is made device-sized, so
// the run costs about what the same layers masked by the layers below them cost.
//
// Warnings go to "vellanor.rendering". An RasterError from LayerRenderer or from a callback passes
// to the caller, except inside adjust, which logs any failure and leaves the backdrop as it was.
class LiveMaskRenderer
{
public:
    LiveMaskRenderer(std::function<std::optional<QUuid>(QUuid)> maskSource,
                     std::function<void(QUuid, QPainter &, const QImage &)> drawLayer, long long budget);
    LiveMaskRenderer(const LiveMaskRenderer &) = delete;
    LiveMaskRenderer &operator=(const LiveMaskRenderer &) = delete;

    // The layer's adjustment settings; none for an ordinary layer (the default).
    std::function<std::optional<LayerAdjustment>(QUuid)> adjustment;
    // The opacity with which an adjustment layer acts (default 1).
    std::function<double(QUuid)> adjustmentOpacity;
    // Cuts an adjustment layer's coverage image, for example by the layer's own mask (default:
    // nothing).
    std::function<void(QUuid, const QPainter &, QImage &)> adjustmentClip;
    // Painter units per document pixel.
    double documentScale = 1.0;
    // Maps a painter rectangle to document coordinates; when empty the rectangle is used as it is.
    std::function<QRectF(const QRectF &)> documentRect;
    // Applies an adjustment to a premultiplied RGBA image showing the document area at a scale
    // (device pixels per document pixel); the result has the image's size and format. One that
    // returns the image it was given (the same QImage, shared) adjusts nothing and draws nothing,
    // whatever the layer's blend mode. The default adjusts nothing; FrameComposer hands
    // LayerAdjustment::apply.
    std::function<QImage(const LayerAdjustment &, const QImage &, std::optional<QRectF>, double)> applyAdjustment;
    // Writes what applyAdjustment gives over the premultiplied RGBA pixels themselves; false, having
    // written nothing, where it cannot (then applyAdjustment runs). The default cannot;
    // FrameComposer hands LayerAdjustment::applyInPlace.
    std::function<bool(const LayerAdjustment &, uchar *, int width, int height, qsizetype bytesPerLine)>
        applyAdjustmentInPlace;
    // Whether adjustmentClip may cut the layer's coverage (the default clip never does).
    std::function<bool(QUuid)> adjustmentClipped;

    // Writes the coverage of one level of a chain straight into `level` (Alpha8, the device's
    // size, every byte to be written): what drawLayer(id, a transparent surface like the painter,
    // below) would leave as alpha. False, having written nothing, where it cannot; the level is then
    // drawn. The default (empty) draws every level.
    std::function<bool(QUuid, const QPainter &, const QImage &below, QImage &level)> straightCoverage;
    // The work of drawing a layer cut by `clip`, as drawLayer would, and writing into `level`
    // (Alpha8, the device's size) the coverage straightCoverage(id, painter, clip, level) gives,
    // in one pass over the layer's rows: planned on the calling thread, done for device rows
    // [top, top + count) by the function handed back, which touches only those rows of the device
    // and of `level` (and reads the clip's alike) and may run on disjoint rows on several threads
    // at once. A layer masked by one live mask and itself the mask source of a later layer so
    // leaves its level as it draws. Empty, having done nothing, where it cannot; the layer is then
    // drawn through drawLayer. The default (empty) never can.
    std::function<std::function<void(int top, int count)>(QUuid, QPainter &, const QImage &clip, QImage &level)>
        coveringRows;
    // The work of drawLayer(id, painter, clip) cut by rows alike, for a layer of a run that masks
    // nothing; empty, having done nothing, where it cannot. The default (empty) never can.
    std::function<std::function<void(int top, int count)>(QUuid, QPainter &, const QImage &clip)> drawnRows;
    // Whether drawComposite will be asked for this layer right after the layer before it in the
    // render order, with the same painter and a null folder clip, nothing else drawn into that
    // painter in between. Then a run of such layers, each masked by the one below it and drawn
    // through coveringRows (the last one, when it masks nothing, through drawnRows), is drawn
    // together with the run's first layer: every row band of the
    // device goes through the whole run in one pass of the pool, and drawComposite draws nothing
    // for the layers already drawn. The default (empty) promises nothing.
    std::function<bool(QUuid)> drawnInOrder;
    // For a run of layers each masked by the one right above it (see Bands): the coverage
    // straightCoverage would write, as work over device rows with the clip (the coverage of the
    // layer's mask source, null for none) and the level rows handed in; and the drawing drawLayer
    // would do cut by a clip whose rows are handed in alike. Planned on the calling thread; the
    // work touches only the rows it is given (and the device's rows alike). Empty, having done
    // nothing, where they cannot; the defaults (empty) never can.
    std::function<LayerRenderer::LevelRows(QUuid, const QPainter &)> coveredHeldRows;
    std::function<LayerRenderer::ClipRows(QUuid, QPainter &)> drawnHeldRows;

    // Whether the device is non-empty and has at most `budget` pixels.
    bool fits(const QPainter &painter) const;

    // Records every layer's blend mode and the clipping stacks of the render order.
    void prepareStacks(const std::vector<QUuid> &renderOrder,
                       const std::function<std::optional<QUuid>(QUuid)> &parentOf,
                       const std::function<LayerBlendMode(QUuid)> &blendModeOf);

    // Draws one id of the render order: nothing for a member of a stack (drawn with its base), the
    // whole stack for a base, the adjustment for an adjustment layer, else the layer. folderClip is
    // the device-sized Alpha8 coverage of its groups' masks, or null.
    void drawComposite(QUuid id, QPainter &painter, const QImage &folderClip);
    // Draws one layer through drawLayer, cut by its mask source's coverage when it has one (not at
    // all when that coverage cannot be made). Throws RasterError kind 1 when the coverage cannot
    // be combined with the folder clip.
    void draw(QUuid id, QPainter &painter, const QImage &folderClip);
    // The device-sized Alpha8 coverage of a mask source as drawn in this frame, its own live mask
    // honoured; none over the budget or when it cannot be allocated. A source whose chain of mask
    // sources loops, or passes through more than 256 layers, gives zero coverage.
    std::optional<QImage> coverage(QUuid source, const QPainter &painter);
    // Applies an adjustment layer to the pixels of the painter's image. Throws std::logic_error
    // "an adjustment reads a painter on an image" for a painter on anything else; any failure of
    // the adjustment itself is logged and leaves the pixels as they were.
    void adjust(QUuid id, QPainter &painter, const QImage &folderClip);

    // Bytes per device pixel that the surfaces held at once may take: six colour surfaces.
    static constexpr long long frameBytesPerPixel = 24;
    // Nested coverages deeper than this are refused.
    static constexpr int maxCoverageDepth = 256;

    // Bytes of the surfaces the renderer holds now, and the most it held at once (for tests).
    long long heldBytes() const { return held; }
    long long peakBytes() const { return peak; }

private:
    struct Kept
    {
        QImage image;
        long long bytes = 0;
        std::uint64_t used = 0;
        int pins = 0;
        bool ahead = false; // made for a later layer of the frame that has not asked for it yet
    };
    class Surface;
    friend class Surface;

    // Makes room for `bytes` more within the frame budget of the painter's device, dropping kept
    // coverages least recently used first; false when even that is not enough.
    bool reserve(long long bytes, const QPainter &painter);
    void release(long long bytes);
    // A kept coverage; `consume` marks one made ahead as asked for.
    std::optional<QImage> kept(QUuid source, bool consume);
    // Which levels 1 … start − 1 of a chain to keep while making them.
    std::vector<bool> levelsToKeep(const std::vector<QUuid> &chain, size_t start, QSize size) const;
    void keep(QUuid source, const QImage &image);
    void blendStack(QUuid id, QPainter &painter, const QImage &folderClip);
    // draw; `ahead` lets a layer reached through drawComposite draw the run above it.
    void drawMasked(QUuid id, QPainter &painter, const QImage &folderClip, bool ahead);
    // Draws the layer whose work `rows` holds, its level going into `level`, and, when `ahead`,
    // the run of layers above it that can go with it; keeps the last one's level.
    void drawRun(QUuid id, QPainter &painter, std::function<void(int, int)> rows, Surface &level, bool ahead);
    // Draws the layer and the run of layers above it that mask it in turn, their levels made in
    // band scratch (see Bands); false, having drawn nothing, where no such run forms.
    bool drawRunAbove(QUuid id, QPainter &painter);
    void applyAdjustmentLayer(QUuid id, QPainter &painter, const QImage &folderClip);

    std::function<std::optional<QUuid>(QUuid)> maskSource;
    std::function<void(QUuid, QPainter &, const QImage &)> drawLayer;
    long long budget;
    std::map<QUuid, Kept> coverages;
    std::set<QUuid> coverageInProgress;
    std::map<QUuid, std::vector<QUuid>> stacks;
    std::set<QUuid> clipped;
    std::map<QUuid, LayerBlendMode> stackModes;
    std::map<QUuid, LayerBlendMode> modes;
    // For each mask source, how many layers of the render order not yet drawn it masks.
    std::map<QUuid, int> pending;
    // The render order (empty when it repeats an id) and where each id stands in it.
    std::vector<QUuid> order;
    std::map<QUuid, size_t> position;
    // Layers drawn ahead with the run below them.
    std::set<QUuid> drawnAhead;
    long long held = 0;
    long long peak = 0;
    std::uint64_t clock = 0;
};
