#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QTransform>

#include <functional>

struct LayerTransform;

// Raster primitives shared by the brush engine and most other pixel code: the program's one raster
// allocator, copies and draws without resampling surprises, grey masks as alpha, the part of a
// painter that shows, the layer-pixel-to-document mapping, coverage fills, sub-pixel shifts and
// band dispatch. Stateless; every function may be called from any thread.
//
// Colour rasters are QImage::Format_RGBA8888_Premultiplied, grey rasters (masks, coverage, clip
// coverage) QImage::Format_Grayscale8 with 0 = not covered and 255 = fully covered.
class BrushRaster
{
public:
    // A new zero-filled raster (transparent black, or grey 0): grey 8-bit when grey is set, else
    // premultiplied RGBA. Throws RasterError(renderFailed) when it cannot be allocated, including
    // an empty size.
    static QImage context(int width, int height, bool grey);

    // A new colour raster holding the image: plain row copies when the image already is
    // premultiplied RGBA, otherwise the image painted in with draw. Throws as context.
    static QImage copy(const QImage &image);

    // Draws the source rectangle of the image into the target rectangle, replacing the pixels
    // there (transparency included) with smoothing off; the painter's state is restored. A source
    // whose width and height are both exactly 0 stands for the whole image.
    static void draw(const QImage &image, const QRectF &target, QPainter &painter, const QRectF &source = QRectF());

    // An alpha-8 view sharing the grey image's bytes (no copy), for DestinationIn/DestinationOut
    // drawing. The grey image must outlive the view and stay unchanged while it is used.
    // Throws std::logic_error for any format but grey 8-bit.
    static QImage alphaView(const QImage &grey);

    // The part of the painter's logical coordinates that lands on its device, cut to its clip.
    static QRectF visibleRect(const QPainter &painter);

    // Maps pixel coordinates of a width x height raster placed by the placement to document
    // coordinates: the raster's centre goes to the placement's centre, then rotation and flips.
    static QTransform pixelToDocument(const LayerTransform &placement, int width, int height);

    // Composites the opaque colour (its alpha is ignored) into the target through the coverage,
    // times opacity (0..1) and, when given, times the clip, in place. Coverage pixel (j, i) lands
    // on target pixel (rect.x + j, rect.y + i). Modes: SourceOver on a colour or grey target (the
    // grey level is the colour's red), DestinationOut (erase) on a colour target. Everything is
    // checked before the first pixel is written; contract breaches throw std::logic_error.
    // Writes only inside rect, so fills of different targets may run in parallel.
    static void fill(const QColor &color, const QImage &coverage, const QRectF &rect, double opacity, QImage &target,
                     QPainter::CompositionMode mode, const QImage &clip = QImage());

    // A colour raster one pixel wider and taller than the image, holding it moved right by dx and
    // down by dy (each 0..1) with bilinear weights; the edges get a one-pixel seam of partial
    // values. Rows are computed in parallel. Throws as context.
    static QImage shiftedByFraction(const QImage &image, double dx, double dy);

    // Runs fn(first, length) over the items 0 .. count - 1, taken as colour pixels of
    // bytesPerItem bytes, in bands by the one size rule of raster/ParallelBands.h: jobs of
    // 250,000 items or more are split into 2 x QThread::idealThreadCount() bands, smaller ones
    // run as one band. fn must be safe to run concurrently on disjoint ranges; an exception thrown
    // by fn reaches the caller with its own type. Work over rows goes through parallelBands.
    static void inBands(long long count, const std::function<void(long long first, long long length)> &fn);

    // As above, with the ideal thread count given (the public entry passes the machine's).
    static void inBands(long long count, int idealThreads,
                        const std::function<void(long long first, long long length)> &fn);

    // The bytes one item of inBands stands for.
    static constexpr long long bytesPerItem = 4;
};
