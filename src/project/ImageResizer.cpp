/*
 * Scales a project snapshot to a new pixel size and resolution. ImageResizer::resize wraps
 * resized(), which checks the request, scales the guides and then walks the layers: each gets an
 * upright placement on the new canvas, its raster and mask are rebuilt to fill it where needed,
 * and its record is rewritten to match. Unrotated layers go through resampled() and its per-axis
 * weights; rotated ones are painted through ImageResizer::drawn(). The input snapshot is only
 * read, so an exception leaves no half-changed document.
 */
#include "project/ImageResizer.h"

#include "document/ProjectError.h"
#include "raster/DocumentLimits.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "raster/RasterMemory.h"
#include "raster/RasterThumbnail.h"
#include "raster/ResampleKernels.h"
#include "render/LayerRenderer.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace {

bool sideInRange(qint64 side)
{
    return side >= 1 && side <= DocumentLimits::maxSide;
}

// The upright rectangle, on whole pixels of the new canvas, that the placement covers once
// scaled by (sx, sy).
LayerTransform newPlacement(const LayerTransform &old, double sx, double sy, LayerSampling sampling)
{
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    // All four corners are needed, because on a turned or flipped layer any of them can be
    // outermost.
    for (const QPointF unit : {QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)}) {
        const QPointF p = old.point(unit);
        left = std::min(left, p.x() * sx);
        right = std::max(right, p.x() * sx);
        top = std::min(top, p.y() * sy);
        bottom = std::max(bottom, p.y() * sy);
    }
    LayerTransform placed;
    // Rounding outwards keeps partly covered edge pixels: a span from 10.4 to 20.2 gives x = 10
    // and width 21 − 10 = 11.
    placed.x = std::floor(left);
    placed.y = std::floor(top);
    placed.width = std::ceil(right) - placed.x;
    placed.height = std::ceil(bottom) - placed.y;
    placed.sampling = sampling;
    if (!placed.isValid())
        throw ProjectError(ProjectError::overLimits);
    return placed;
}

// Picks the kernel for one axis, where footprint is the number of source pixels behind one new
// pixel. Above 1 the axis shrinks and area is used for every sampling but nearest, which is tested
// first so that it stays nearest at any scale.
ResampleFilter filterFor(LayerSampling sampling, double footprint)
{
    if (sampling == LayerSampling::nearest)
        return ResampleFilter::nearest;
    if (footprint > 1)
        return ResampleFilter::area;
    return sampling == LayerSampling::smooth ? ResampleFilter::linear : ResampleFilter::cubic;
}

// One axis of an unturned placement: new raster pixel d shows source pixel u = (d + 0.5) × step
// + origin, `pixels` source pixels spanning the placement's `start` and `length`, mirrored when
// flipped.
ResampleWeights axisWeights(int pixels, double start, double length, bool flipped, double newStart,
                            int newLength, double scale, LayerSampling sampling)
{
    // With 100 pixels over a length of 100 from start 0, scale 0.5 and newStart 0, step is 2 and
    // origin 0, so d = 0 shows u = 1.
    double step = pixels / (length * scale);
    double origin = (newStart / scale - start) * pixels / length;
    // Mirroring turns u into pixels − u: in the same example step becomes −2 and origin 100, so d
    // = 0 shows u = 99.
    if (flipped) {
        step = -step;
        origin = pixels - origin;
    }
    return resampleWeights(pixels, newLength, step, origin, filterFor(sampling, std::abs(step)));
}

// The raster of an unturned layer (or its linked mask) redrawn straight from its rows.
QImage resampled(const QImage &source, const LayerTransform &old, const LayerTransform &placed, double sx,
                 double sy, QImage::Format format)
{
    // A null source ends here too: its format differs from the requested one, and converting it
    // gives null again.
    const QImage image = source.format() == format ? source : source.convertToFormat(format);
    if (image.isNull())
        throw RasterError(RasterError::renderFailed);
    QImage result = RasterMemory::allocate(int(placed.width), int(placed.height), format);
    if (result.isNull())
        throw RasterError(RasterError::renderFailed);
    const ResampleWeights across = axisWeights(image.width(), old.x, old.width, old.flipX, placed.x,
                                               int(placed.width), sx, placed.sampling);
    const ResampleWeights down = axisWeights(image.height(), old.y, old.height, old.flipY, placed.y,
                                             int(placed.height), sy, placed.sampling);
    const int channels = format == QImage::Format_Grayscale8 ? 1 : 4;
    resampleImage(image.constBits(), image.width(), image.bytesPerLine(), result.bits(), result.bytesPerLine(),
                  channels, across, down);
    return result;
}

// Only an exact 0 takes the direct route, because axisWeights handles flips but no rotation.
bool unturned(const LayerTransform &transform)
{
    return transform.degrees() == 0;
}

// Checks one raster of width × height against the side limit and what is left of the budget,
// and counts it.
void budget(const LayerTransform &placed, qint64 &used)
{
    if (placed.width > DocumentLimits::maxSide || placed.height > DocumentLimits::maxSide)
        throw ProjectError(ProjectError::overLimits);
    const qint64 pixels = qint64(placed.width) * qint64(placed.height);
    // Compared with the remainder: with 100 pixels allowed and 70 used, a raster of 30 passes and
    // one of 31 is refused, leaving used as it was.
    if (pixels > DocumentLimits::documentPixelBudget() - used)
        throw ProjectError(ProjectError::overLimits);
    used += pixels;
}

ProjectSnapshot resized(const ProjectSnapshot &snapshot, const ImageSizeOptions &options)
{
    // The resolution test is negated as a whole so that NaN, which fails both comparisons, is
    // refused as well.
    if (!sideInRange(options.width) || !sideInRange(options.height)
        || !(options.resolution >= 1 && options.resolution <= 9600))
        throw ProjectError(ProjectError::overLimits);
    const ProjectManifest &old = snapshot.manifest;
    ProjectSnapshot result;
    result.manifest = old.rewritten(options.width, options.height);
    ProjectManifest &manifest = result.manifest;
    manifest.resolution = options.resolution;
    manifest.guides = old.guides;
    // At an unchanged size the records go over as they are, text and shapes included, and the
    // chosen sampling has no effect.
    if (options.width == old.width && options.height == old.height) {
        manifest.layers = old.layers;
        result.images = snapshot.images;
        result.masks = snapshot.masks;
        return result;
    }
    if (options.width * options.height > DocumentLimits::maxSurfacePixels)
        throw ProjectError(ProjectError::overLimits);

    const double sx = double(options.width) / double(old.width);
    const double sy = double(options.height) / double(old.height);
    // Effects take a single factor, the geometric mean of both axes: sx = 2 and sy = 0.5 give s =
    // 1.
    const double s = std::sqrt(sx * sy);
    if (manifest.guides) {
        for (CanvasGuide &guide : *manifest.guides)
            guide = guide.scaled(sx, sy);
    }
    // Two tallies, so images and masks are each measured against the full budget.
    qint64 colourPixels = 0;
    qint64 maskPixels = 0;
    manifest.layers.reserve(old.layers.size());
    for (const ProjectLayerRecord &record : old.layers) {
        // placed is where the layer lands on the new canvas; drawing is where it lay on the old
        // one, with only the sampling replaced.
        const LayerTransform placed = newPlacement(record.transform, sx, sy, options.sampling);
        LayerTransform drawing = record.transform;
        drawing.sampling = options.sampling;
        const QPointF origin(placed.x, placed.y);

        if (record.imageFile) {
            budget(placed, colourPixels);
            const auto found = snapshot.images.find(record.id);
            if (found == snapshot.images.end())
                throw ProjectError(ProjectError::damagedImage);
            const QImage source = found->second.image();
            QImage image;
            if (unturned(drawing)) {
                image = resampled(source, drawing, placed, sx, sy, QImage::Format_RGBA8888_Premultiplied);
            } else {
                image = ImageResizer::drawn(QImage::Format_RGBA8888_Premultiplied, qint64(placed.width),
                                            qint64(placed.height), origin, sx, sy, [&](QPainter &painter) {
                                                LayerRenderer::draw(source, drawing, drawing.center(), painter,
                                                                    LayerRenderer::Options());
                                            });
            }
            // Taken before image is moved into the asset below.
            QImage thumbnail = RasterThumbnail::of(image);
            if (thumbnail.isNull())
                throw RasterError(RasterError::renderFailed);
            result.images.insert_or_assign(record.id,
                                           ImportedImage(std::move(image), std::move(thumbnail), found->second.name));
        }

        if (record.maskFile) {
            const auto found = snapshot.masks.find(record.id);
            if (found == snapshot.masks.end())
                throw ProjectError(ProjectError::damagedImage);
            // These masks are carried over and not counted in the budget: a single pixel has no
            // detail to redraw, and a mask with its own placement is scaled through that placement
            // further down.
            if (found->second.size() == QSize(1, 1) || record.maskPlacement) {
                result.masks.insert_or_assign(record.id, found->second);
            } else {
                budget(placed, maskPixels);
                const QImage grey = found->second.image();
                QImage image;
                if (unturned(drawing)) {
                    image = resampled(grey, drawing, placed, sx, sy, QImage::Format_Grayscale8);
                } else {
                    const QImage source =
                        grey.format() == QImage::Format_Grayscale8 ? grey : grey.convertToFormat(QImage::Format_Grayscale8);
                    image = ImageResizer::drawn(QImage::Format_Grayscale8, qint64(placed.width),
                                                qint64(placed.height), origin, sx, sy, [&](QPainter &painter) {
                                                    LayerRenderer::drawCoverage(source, drawing, painter);
                                                });
                }
                result.masks.insert_or_assign(record.id, LayerMask::assetFrom(image));
            }
        }

        ProjectLayerRecord scaled = record;
        // The new pixels already contain any turn or flip, so keeping the old transform would
        // apply it a second time.
        scaled.transform = placed;
        scaled.shape.reset();
        scaled.text.reset();
        // QTransform products apply the left factor first: the unit square goes to the old
        // document, then is scaled to the new one.
        if (record.maskPlacement)
            scaled.maskPlacement = record.maskPlacement->placing(record.maskPlacement->unitToDocument()
                                                                 * QTransform::fromScale(sx, sy));
        if (record.effects)
            scaled.effects = record.effects->scaled(s);
        // Blur lengths are document pixels too: they scale with the image across.
        if (scaled.adjustment) {
            // When the width goes from 1000 to 500, sx is 0.5 and a radius of 8 becomes 4.
            if (scaled.adjustment->blurRadius)
                *scaled.adjustment->blurRadius *= sx;
            if (scaled.adjustment->motionDistance)
                *scaled.adjustment->motionDistance *= sx;
        }
        manifest.layers.push_back(std::move(scaled));
    }
    qCInfo(lcIO).noquote() << "resized" << old.width << "x" << old.height << "to" << options.width << "x"
                           << options.height;
    return result;
}

} // namespace

QImage ImageResizer::drawn(QImage::Format format, qint64 width, qint64 height, QPointF origin, double sx, double sy,
                           const std::function<void(QPainter &)> &draw)
{
    QImage image = RasterMemory::allocate(int(width), int(height), format);
    if (image.isNull())
        throw RasterError(RasterError::renderFailed);
    QPainter painter(&image);
    // The painter applies the later call first, so a point is scaled and then shifted: with sx = 2
    // and origin.x = 10, p.x = 7 lands at 14 − 10 = 4. Swapping the two calls would scale the
    // shift as well.
    painter.translate(-origin.x(), -origin.y());
    painter.scale(sx, sy);
    draw(painter);
    // Painting ends before the return, so no painter is still active on the raster handed out.
    painter.end();
    return image;
}

// Only std::bad_alloc is translated; a ProjectError or RasterError from resized() reaches the
// caller unchanged.
ProjectSnapshot ImageResizer::resize(const ProjectSnapshot &snapshot, const ImageSizeOptions &options)
{
    try {
        return resized(snapshot, options);
    } catch (const std::bad_alloc &) {
        throw RasterError(RasterError::renderFailed);
    }
}
