#pragma once

#include "document/LayerBlendMode.h"
#include "document/LayerSampling.h"
#include "render/InterpolationQuality.h"
#include "raster/BrushPatch.h"

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct LayerTransform;
class RasterSnapshot;

// The one way a layer's pixels are placed by their LayerTransform and blended into a painter.
// Every draw takes a reduced level of the raster from the shared downsample cache when it is drawn
// small, and a smoothing level from its on-device scale. A layer without mask or folder clip whose
// blend mode QPainter has is drawn straight into the caller's painter (the fast path). Otherwise it
// is rendered into an offscreen surface covering only the visible device pixels it touches, cut by
// its mask and folder clip, and blended into the painter by a composition mode or by hand.
//
// Large draws into a painter on an unshared image without a clip are split into row bands on
// the global thread pool, each band a painter on a view of the image's rows; a turned or scaled
// draw, costly per pixel, from a smaller size. Such a band steps the layer's edges and samples
// from its own top row: its bytes may differ from one QPainter call's by a level or two here and
// there (a neighbouring source pixel where sampling is nearest). A large layer that
// lands one to one on whole pixels, blended by hand or masked Normal, is blended straight from its
// rows (and its mask's) without a surface; elsewhere a mask is folded into the hand blend.
//
// Stateless; callable on any thread, each call with its own painter. Hand blending spreads its rows
// over the global thread pool and waits. A RenderTrace on the calling thread counts the draws.
//
// Refusals are std::logic_error with a fixed text, raised before anything is drawn and before the
// painter's state changes: "coverage is drawn from a gray mask", "coverage has no meaning under a
// raster operation", "this composition mode takes no opacity under coverage", "a folder clip must
// be device-sized alpha coverage", "modes blended by hand need an image-backed painter", "a brush
// preview needs a pixel grid", "QPainter has no composition mode for this blend mode" and "a layer
// mask must be 8-bit gray". A surface that cannot be allocated raises RasterError kind 1, also
// before anything is drawn.
class LayerRenderer
{
public:
    // What a caller passes with every draw.
    struct Options
    {
        double scale = 1;   // painter units per document pixel
        double opacity = 1; // 0..1
        LayerBlendMode blendMode = LayerBlendMode::normal;
        QImage mask;        // Grayscale8 stretched over the layer rectangle; null for none
        QImage folderClip;  // Alpha8 coverage exactly the size of the painter's device; null for none
    };

    // The raster chosen for one draw: the image or one of its reduced levels. `extent` widens the
    // drawn rectangle of a reduced image so its pixels keep their size where halving rounded an odd
    // side up: ((image width << level) / full width, (image height << level) / full height).
    struct Reduced
    {
        QImage image;
        int level = 0;
        QPointF extent{1, 1};
    };

    // A brush stroke in progress on a layer, as the canvas describes it. Only read.
    struct BrushPreview
    {
        std::vector<BrushPatch> patches; // the stroke's tiles, rectangles in grid pixels
        QSize grid;                      // the pixel grid the stroke paints in; both sides positive
        bool maskTiles = false;          // grey tiles painted into the mask, else colour tiles
        std::optional<QRectF> crop;      // where the layer's raster lies in the grid; none: all of it
        std::shared_ptr<const RasterSnapshot> snapshot; // the layer's tiled raster, if it has one
        QImage base;                     // drawn instead of the snapshot's base when not null
    };

    // Draws the image so that the centre of its transform lands on `centre` (painter units).
    static void draw(const QImage &image, const LayerTransform &transform, QPointF centre, QPainter &painter,
                     const Options &options);

    // The coverage a draw of the image would leave in a transparent surface of the painter's
    // device size and transform, written into `level` (Alpha8 of that size; every byte written,
    // 0 outside the layer) without drawing any colour: the image's alpha cut by options.folderClip
    // (mul255), as draw gives it. Only for a Normal layer at full opacity without a mask of its
    // own whose pixels land one to one on whole device pixels, unturned and unmirrored; false,
    // having written nothing, for any other.
    static bool coverStraight(const QImage &image, const LayerTransform &transform, QPointF centre,
                              const QPainter &painter, const Options &options, QImage &level);

    // draw and coverStraight in one pass over the image's rows: draws the layer cut by
    // options.folderClip (which it needs) and writes the coverage coverStraight would give into
    // `level`. Only where both apply and draw would blend straight from the rows; false, having
    // drawn and written nothing, elsewhere.
    static bool drawCovering(const QImage &image, const LayerTransform &transform, QPointF centre,
                             QPainter &painter, const Options &options, QImage &level);
    // drawCovering cut by rows: checked and planned here, on the calling thread, and done for
    // device rows [top, top + count) by the function handed back, which touches only those rows
    // of the device and of `level` (and reads the clip's alike), so that disjoint rows may run on
    // several threads at once. Empty, having done nothing, where drawCovering would refuse. The
    // painter's device, the clip and the level must keep their pixels where they are until the
    // work is done.
    static std::function<void(int top, int count)> coveringRows(const QImage &image, const LayerTransform &transform,
                                                              QPointF centre, QPainter &painter,
                                                              const Options &options, QImage &level);

    // draw cut by rows, where draw would blend a Normal layer cut by a folder clip alone straight
    // from its rows: checked and planned here, on the calling thread, and done for device rows
    // [top, top + count) by the function handed back, which touches only those rows of the device
    // (and reads the clip's alike), so that disjoint rows may run on several threads at once.
    // Empty, having done nothing, for any other draw.
    static std::function<void(int top, int count)> drawnRows(const QImage &image, const LayerTransform &transform,
                                                           QPointF centre, QPainter &painter,
                                                           const Options &options);

    // Work over device rows [top, top + count) whose clip and level rows the caller holds (a
    // band's scratch rows, say) rather than device-sized images: `clip` and `level` point at the
    // caller's row for device row `top`, each row the device's width, and their strides follow.
    using ClipRows = std::function<void(int top, int count, const uchar *clip, qsizetype clipStride)>;
    using LevelRows = std::function<void(int top, int count, const uchar *clip, qsizetype clipStride, uchar *level,
                                         qsizetype levelStride)>;

    // coverStraight cut by rows, the clip handed to the work with each call (null for none) and
    // the coverage written into the level rows handed with it, every byte of them. Checked and
    // planned here with options.folderClip null; empty, having done nothing, where coverStraight
    // would refuse.
    static LevelRows coverHeldRows(const QImage &image, const LayerTransform &transform, QPointF centre,
                                   const QPainter &painter, const Options &options);

    // drawnRows for a clip handed to the work with each call (never null), as draw would draw the
    // layer cut by a folder clip holding those rows. Checked and planned here with
    // options.folderClip null; empty, having done nothing, where drawnRows would refuse.
    static ClipRows drawnHeldRows(const QImage &image, const LayerTransform &transform, QPointF centre,
                                  QPainter &painter, const Options &options);

    // Draws a grey image as white coverage at the transform's own placement (unscaled), under the
    // painter's composition mode and opacity.
    static void drawCoverage(const QImage &grey, const LayerTransform &transform, QPainter &painter);

    // As draw, from the image or the preview's snapshot, with the stroke's patches over it.
    static void drawBrushPreview(const QImage &image, const LayerTransform &transform, QPointF centre,
                                 QPainter &painter, const Options &options, const BrushPreview &preview);

    // The general blend step. `bounds` is where the source may paint, in placement coordinates;
    // `layerRect` is the rectangle the mask is stretched over. drawSource paints the layer into a
    // painter already set up with the placement and must not be empty (std::bad_function_call);
    // drawMask, when set, paints extra coverage into the mask surface.
    static void composite(QPainter &painter, const QTransform &placement, const QRectF &bounds,
                          LayerSampling sampling, InterpolationQuality quality, const Options &options,
                          const QRectF &layerRect, const std::function<void(QPainter &)> &drawSource,
                          const std::function<void(QPainter &)> &drawMask);
    // As composite with a source that draws `image` over `target` (placement coordinates). A plain
    // image is safe to draw from several threads at once, so a large one fills the surface in row
    // bands on the pool; composite runs its drawSource once, on the calling thread.
    static void compositeImage(QPainter &painter, const QTransform &placement, const QRectF &bounds,
                               LayerSampling sampling, InterpolationQuality quality, const Options &options,
                               const QRectF &layerRect, const QImage &image, const QRectF &target);

    // The level for drawing the image at drawnSize painter units on a painter of that device
    // scale: none for Nearest; otherwise DownsampleCache::level of the smaller of the two axis
    // scales (drawn side × deviceScale / image side), as far as the shared cache gets. A layer
    // squashed along one axis is filtered for that axis rather than aliased.
    static Reduced reduced(const QImage &image, QSizeF drawnSize, double deviceScale, LayerSampling sampling);
    // As above for an image drawn drawnWidth units wide with its own aspect ratio.
    static Reduced reduced(const QImage &image, double drawnWidth, double deviceScale, LayerSampling sampling);
    // (rect.x, rect.y, rect.width × extent.x, rect.height × extent.y).
    static QRectF coverage(const Reduced &reduced, const QRectF &rect);
    // Draws a grey mask, or a reduced level of it, into a mask surface as the surface path draws
    // Options::mask: as coverage stretched over coverage(mask, layerRect), its edge pixels carried
    // a few device pixels outward so that a smoothed draw at the layer's edge reads the edge, not
    // nothing. The painter paints on an Alpha8 surface and is set up with the placement; its
    // composition mode is used. A mask that is not 8-bit grey throws std::logic_error "a layer
    // mask must be 8-bit gray".
    static void drawMaskLevel(QPainter &painter, const Reduced &mask, const QRectF &layerRect);
    // Nearest: off; upright and scale within 0.001 of 1: off; scale ≤ 1: smooth; otherwise the
    // sampling's own level.
    static InterpolationQuality interpolation(LayerSampling sampling, double scale, bool upright);
    // As above for a draw whose two axes scale differently (device pixels per image pixel along
    // each): only a draw that is upright and one to one along both axes is pixel-exact; otherwise
    // the smaller axis scale decides.
    static InterpolationQuality interpolation(LayerSampling sampling, QPointF axisScales, bool upright);
    // Whether image pixels land on whole device pixels one to one (quarter turns and mirrors
    // allowed); always true for an unturned transform.
    static bool upright(const LayerTransform &transform, const QTransform &placement, const QRectF &target,
                        QSize imageSize, const QPainter &painter);
    // Device pixels per painter unit along x: hypot(m11, m12) of the device transform.
    static double deviceScale(const QPainter &painter);

    // translate(centre), rotate(degrees), then scale(±1, ±1) for the flips.
    static QTransform placement(const LayerTransform &transform, QPointF centre);
    // The size, in device pixels, of what the painter draws into: the device transform's range
    // (for a widget, the backing store or grab pixmap its painting is redirected to).
    static QSize deviceSize(const QPainter &painter);

private:
    // composite's work; the source is drawn in row bands when sourceInBands allows it.
    static void compositeThrough(QPainter &painter, const QTransform &placement, const QRectF &bounds,
                                 LayerSampling sampling, InterpolationQuality quality, const Options &options,
                                 const QRectF &layerRect, const std::function<void(QPainter &)> &drawSource,
                                 bool sourceInBands, const std::function<void(QPainter &)> &drawMask);
};
