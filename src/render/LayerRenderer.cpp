#include "render/LayerRenderer.h"

#include "document/LayerTransform.h"
#include "raster/RasterError.h"
#include "render/BlendKernels.h"
#include "render/CompositionMode.h"
#include "render/CoverKernels.h"
#include "render/DownsampleCache.h"
#include "render/HslBlend.h"
#include "raster/RasterScratch.h"
#include "raster/RasterSnapshot.h"
#include "render/RenderTrace.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"
#include "raster/PixelMath.h"

#include <QPaintEngine>
#include <QPaintDevice>
#include <QPainterPath>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// A zero-filled offscreen surface; counted in the calling thread's trace.
QImage surface(QSize size, QImage::Format format)
{
    QImage image = RasterScratch::take(size.width(), size.height(), format);
    if (image.isNull())
        throw RasterError(RasterError::renderFailed);
    if (RenderTrace *trace = RenderTrace::active())
        trace->surfacePixels += qint64(size.width()) * size.height();
    return image;
}

QImage *deviceImage(const QPainter &painter)
{
    QPaintDevice *device = painter.device();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    return static_cast<QImage *>(device);
}

// The device pixels a rectangle of placement coordinates may touch that the painter shows: its
// device bounds, cut to the visible area and the device, in floating point first so that huge
// layers cannot overflow the integer rectangle.
QRect deviceArea(const QPainter &painter, const QTransform &toDevice, const QRectF &bounds, QSize size)
{
    const QRectF device(QPointF(0, 0), QSizeF(size));
    const QRectF source = toDevice.mapRect(bounds);
    const QRectF visible = painter.deviceTransform().mapRect(BrushRaster::visibleRect(painter));
    const auto finite = [](const QRectF &r) {
        return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width())
            && std::isfinite(r.height());
    };
    if (!finite(source) || !finite(visible) || device.isEmpty())
        return {};
    const QRectF s = source.intersected(device);
    const QRectF v = visible.intersected(device);
    if (s.isEmpty() || v.isEmpty())
        return {};
    return s.toAlignedRect().intersected(v.toAlignedRect()).intersected(QRect(QPoint(0, 0), size));
}

// Whether the device's rows may be written straight, in row bands: the device is an image of its
// own (a shared one would detach away from the painter's buffer) and no clip holds the draw back.
QImage *bandableDevice(QPainter &painter)
{
    QImage *device = deviceImage(painter);
    if (!device || painter.hasClipping() || !device->isDetached() || device->isNull())
        return nullptr;
    return device;
}

// Begins `p` on an image as a layer's surfaces are drawn: smoothed and antialiased as asked,
// through `transform`. A painter that cannot begin fails the draw (RasterError kind 1).
void beginSurface(QPainter &p, QImage &image, bool smooth, bool antialias, const QTransform &transform)
{
    if (!p.begin(&image))
        throw RasterError(RasterError::renderFailed);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.setRenderHint(QPainter::Antialiasing, antialias);
    p.setWorldTransform(transform);
}

float heldOpacity(double opacity)
{
    // Held to 0..1 so the blend stays in range; NaN fails both tests and counts as 0.
    return opacity > 0.0 ? (opacity < 1.0 ? float(opacity) : 1.f) : 0.f;
}

// How many times a copy's bytes a device pixel of a resampled draw counts for in the band rule.
constexpr int resampledWeight = 16;

// Below this many device pixels a layer is drawn through the painter rather than straight from
// its rows.
constexpr qint64 straightPixels = 1'000'000;

// Where a large layer lands one to one on whole device pixels, unturned and unmirrored: the
// device area it covers and its offset there. Empty unless the painter's device is a
// premultiplied RGBA image that may be written in bands and the area is large.
struct StraightPlacement
{
    QRect inside; // device pixels covered by the layer and shown
    QPoint offset; // device position of the layer's pixel (0, 0)
};

std::optional<StraightPlacement> straightPlacement(const QImage &image, const QTransform &place, const QRectF &target,
                                                   QPainter &painter)
{
    QImage *device = bandableDevice(painter);
    if (!device || device->format() != QImage::Format_RGBA8888_Premultiplied || image.isNull()
        || image.format() != QImage::Format_RGBA8888_Premultiplied)
        return std::nullopt;
    const QTransform toDevice = place * painter.deviceTransform();
    const QTransform toTarget(target.width() / image.width(), 0, 0, target.height() / image.height(), target.x(),
                              target.y());
    const QTransform m = toTarget * toDevice;
    const auto near = [](double value, double expected) { return std::abs(value - expected) < 1e-9; };
    if (!near(m.m11(), 1) || !near(m.m22(), 1) || !near(m.m12(), 0) || !near(m.m21(), 0) || !near(m.m13(), 0)
        || !near(m.m23(), 0) || !near(m.dx(), std::round(m.dx())) || !near(m.dy(), std::round(m.dy())))
        return std::nullopt;
    const QRect area = deviceArea(painter, toDevice, target, LayerRenderer::deviceSize(painter));
    if (qint64(area.width()) * area.height() < straightPixels)
        return std::nullopt;
    const QPoint offset(int(std::round(m.dx())), int(std::round(m.dy())));
    return StraightPlacement{area.intersected(QRect(offset, image.size())), offset};
}

// A large layer blended by hand whose pixels land one to one on whole device pixels, unturned and
// unmirrored, needs no surface: it is blended straight from its rows into the device's, with its
// mask, when the mask shares the layer's pixel grid, folded into the blend. False, having drawn
// nothing, for any other draw (which then goes through the surface).
bool blendStraightFromRows(const QImage &image, const QTransform &place, const QRectF &target, QPainter &painter,
                           const LayerRenderer::Options &options)
{
    if (!HslBlend::handles(options.blendMode) || !options.folderClip.isNull()
        || image.format() != QImage::Format_RGBA8888_Premultiplied || image.isNull())
        return false;
    const QImage &mask = options.mask;
    if (!mask.isNull() && (mask.format() != QImage::Format_Grayscale8 || mask.size() != image.size()))
        return false;
    const std::optional<StraightPlacement> placed = straightPlacement(image, place, target, painter);
    if (!placed)
        return false;
    const QRect inside = placed->inside;
    const int dx = placed->offset.x();
    const int dy = placed->offset.y();
    if (inside.isEmpty())
        return true;
    QImage *device = deviceImage(painter);
    if (RenderTrace *trace = RenderTrace::active())
        ++trace->handBlends;
    uchar *at = device->bits() + qsizetype(inside.y()) * device->bytesPerLine() + qsizetype(inside.x()) * 4;
    const uchar *from = image.constBits() + qsizetype(inside.y() - dy) * image.bytesPerLine()
        + qsizetype(inside.x() - dx) * 4;
    const uchar *cover = mask.isNull()
        ? nullptr
        : mask.constBits() + qsizetype(inside.y() - dy) * mask.bytesPerLine() + (inside.x() - dx);
    blend_rows_covered_parallel(at, device->bytesPerLine(), at, device->bytesPerLine(), from, image.bytesPerLine(),
                                cover, mask.isNull() ? 0 : mask.bytesPerLine(), inside.width(), inside.height(),
                                options.blendMode, heldOpacity(options.opacity));
    return true;
}

// A large Normal layer with a mask on its own pixel grid, a folder clip, or both, landing one to
// one on whole device pixels: drawn straight from its rows, its mask's and the clip's, in bands,
// with no surface. Where both cut, a band's coverage is their product (mul255), as the surface's
// cut forms it. False, having drawn nothing, for any other draw.
bool overStraightFromRows(const QImage &image, const QTransform &place, const QRectF &target, QPainter &painter,
                          const LayerRenderer::Options &options)
{
    const QImage &mask = options.mask;
    const QImage &clip = options.folderClip;
    if (options.blendMode != LayerBlendMode::normal || (mask.isNull() && clip.isNull()))
        return false;
    if (!mask.isNull() && (mask.format() != QImage::Format_Grayscale8 || mask.size() != image.size()))
        return false;
    if (!clip.isNull() && (clip.format() != QImage::Format_Alpha8 || clip.size() != LayerRenderer::deviceSize(painter)))
        return false;
    const std::optional<StraightPlacement> at = straightPlacement(image, place, target, painter);
    if (!at)
        return false;
    if (at->inside.isEmpty())
        return true;
    if (RenderTrace *trace = RenderTrace::active())
        ++trace->fastDraws;
    QImage *device = deviceImage(painter);
    const QRect &inside = at->inside;
    uchar *const to = device->bits() + qsizetype(inside.y()) * device->bytesPerLine() + qsizetype(inside.x()) * 4;
    const qsizetype toStride = device->bytesPerLine();
    const uchar *const from = image.constBits() + qsizetype(inside.y() - at->offset.y()) * image.bytesPerLine()
        + qsizetype(inside.x() - at->offset.x()) * 4;
    const uchar *const maskAt = mask.isNull()
        ? nullptr
        : mask.constBits() + qsizetype(inside.y() - at->offset.y()) * mask.bytesPerLine() + (inside.x() - at->offset.x());
    const uchar *const clipAt =
        clip.isNull() ? nullptr : clip.constBits() + qsizetype(inside.y()) * clip.bytesPerLine() + inside.x();
    const uint opacity = uint(std::lround(heldOpacity(options.opacity) * 255.0));
    const int width = inside.width();
    parallelBands(inside.height(), qint64(width) * 4, [&](int first, int rows) {
        const uchar *cover = maskAt ? maskAt + first * mask.bytesPerLine() : clipAt + first * clip.bytesPerLine();
        qsizetype coverStride = maskAt ? mask.bytesPerLine() : clip.bytesPerLine();
        std::vector<uchar> both;
        if (maskAt && clipAt) {
            both.resize(size_t(width) * size_t(rows));
            for (int y = 0; y < rows; ++y) {
                const uchar *k = maskAt + (first + y) * mask.bytesPerLine();
                const uchar *f = clipAt + (first + y) * clip.bytesPerLine();
                uchar *out = both.data() + size_t(y) * size_t(width);
                for (int x = 0; x < width; ++x)
                    out[x] = uchar(mul255(uint(k[x]), uint(f[x])));
            }
            cover = both.data();
            coverStride = width;
        }
        over_rows_covered(to + first * toStride, toStride, from + first * image.bytesPerLine(), image.bytesPerLine(),
                          cover, coverStride, width, rows, opacity);
    });
    return true;
}

// Where the row work of a straight draw reads and writes: device row y at to + y × toStride,
// layer row y − dy at from + (y − dy) × fromStride, both at the first column of `inside`.
struct StraightRows
{
    QRect inside;
    qsizetype toStride = 0;
    uchar *to = nullptr;
    qsizetype fromStride = 0;
    const uchar *from = nullptr;
    int dy = 0;
    uint opacity = 0; // 0 … 255
};

// The row work's set-up for a layer landing as `at` says; counted as a fast draw.
StraightRows straightRows(const QImage &image, const StraightPlacement &at, QPainter &painter,
                          const LayerRenderer::Options &options)
{
    if (RenderTrace *trace = RenderTrace::active())
        ++trace->fastDraws;
    QImage *device = deviceImage(painter);
    StraightRows r;
    r.inside = at.inside;
    r.toStride = device->bytesPerLine();
    r.to = device->bits() + qsizetype(at.inside.x()) * 4;
    r.fromStride = image.bytesPerLine();
    r.from = image.constBits() + qsizetype(at.inside.x() - at.offset.x()) * 4;
    r.dy = at.offset.y();
    r.opacity = uint(std::lround(heldOpacity(options.opacity) * 255.0));
    return r;
}

// overStraightFromRows for a layer cut by a folder clip alone, as work over device rows
// [top, top + count) that touches only those rows of the device, the clip's rows handed in with
// each call, so that disjoint rows may run at once. Empty, having done nothing, where
// overStraightFromRows would not draw straight.
LayerRenderer::ClipRows overHeldRows(const QImage &image, const QTransform &place, const QRectF &target,
                                     QPainter &painter, const LayerRenderer::Options &options)
{
    if (options.blendMode != LayerBlendMode::normal || !options.mask.isNull())
        return {};
    const std::optional<StraightPlacement> at = straightPlacement(image, place, target, painter);
    if (!at)
        return {};
    if (at->inside.isEmpty())
        return [](int, int, const uchar *, qsizetype) {};
    const StraightRows r = straightRows(image, *at, painter, options);
    // The layer's pixels stay alive with the work.
    return [r, pixels = image](int top, int count, const uchar *clip, qsizetype clipStride) {
        Q_UNUSED(pixels);
        const int first = std::max(top, r.inside.top());
        const int end = std::min(top + count, r.inside.top() + r.inside.height());
        if (first < end)
            over_rows_covered(r.to + first * r.toStride, r.toStride, r.from + (first - r.dy) * r.fromStride,
                              r.fromStride, clip + qsizetype(first - top) * clipStride + r.inside.x(), clipStride,
                              r.inside.width(), end - first, r.opacity);
    };
}

// overHeldRows reading the rows of options.folderClip (device-sized Alpha8, which it needs).
//
// With `level` (Alpha8, the device's size) the work also writes every drawn pixel's alpha there,
// 0 outside the layer: the coverage the draw leaves, from the same pass over the rows. Then empty,
// having done nothing, unless the layer lands as `expected` says, inside the device.
std::function<void(int, int)> overStraightRows(const QImage &image, const QTransform &place, const QRectF &target,
                                               QPainter &painter, const LayerRenderer::Options &options,
                                               QImage *level = nullptr, const StraightPlacement &expected = {})
{
    const QImage &clip = options.folderClip;
    const QSize size = LayerRenderer::deviceSize(painter);
    if (options.blendMode != LayerBlendMode::normal || !options.mask.isNull() || clip.isNull()
        || clip.format() != QImage::Format_Alpha8 || clip.size() != size || (level && level->size() != size))
        return {};
    const qsizetype clipStride = clip.bytesPerLine();
    if (!level) {
        const LayerRenderer::ClipRows held = overHeldRows(image, place, target, painter, options);
        if (!held)
            return {};
        return [held, clipBits = clip.constBits(), clipStride](int top, int count) {
            held(top, count, clipBits + qsizetype(top) * clipStride, clipStride);
        };
    }
    const std::optional<StraightPlacement> at = straightPlacement(image, place, target, painter);
    if (!at || at->inside != expected.inside || at->offset != expected.offset || at->inside.isEmpty())
        return {};
    const StraightRows r = straightRows(image, *at, painter, options);
    const QRect inside = r.inside;
    const uchar *const clipAt = clip.constBits() + inside.x();
    const qsizetype levelStride = level->bytesPerLine();
    uchar *const levelBits = level->bits();
    const int side = size.width();
    // The layer's pixels stay alive with the work.
    return [=, pixels = image](int top, int count) {
        Q_UNUSED(pixels);
        const int first = std::max(top, inside.top());
        const int end = std::min(top + count, inside.top() + inside.height());
        if (first < end)
            over_rows_covering(r.to + first * r.toStride, r.toStride, r.from + (first - r.dy) * r.fromStride,
                               r.fromStride, clipAt + first * clipStride, clipStride,
                               levelBits + first * levelStride + inside.x(), levelStride, inside.width(), end - first,
                               r.opacity);
        // Outside the layer nothing is drawn.
        for (int y = top; y < top + count; ++y) {
            uchar *row = levelBits + y * levelStride;
            if (y < first || y >= end) {
                std::memset(row, 0, size_t(side));
                continue;
            }
            std::memset(row, 0, size_t(inside.left()));
            std::memset(row + inside.left() + inside.width(), 0, size_t(side - inside.left() - inside.width()));
        }
    };
}

// Premultiplied RGBA times coverage, in place, in bands: each byte c becomes round(c × k / 255)
// with k the cover's byte, times the clip's byte at clipOrigin + (x, y) when a clip is given. The
// same rounding as QPainter's DestinationIn.
void cut(QImage &layer, const QImage &cover, const QImage &clip, QPoint clipOrigin)
{
    const int width = layer.width();
    uchar *const bits = layer.bits();
    const qsizetype stride = layer.bytesPerLine();
    const uchar *const k = cover.isNull() ? nullptr : cover.constBits();
    const uchar *const f = clip.isNull()
        ? nullptr
        : clip.constBits() + qsizetype(clipOrigin.y()) * clip.bytesPerLine() + clipOrigin.x();
    const qsizetype kStride = cover.isNull() ? 0 : cover.bytesPerLine();
    const qsizetype fStride = clip.isNull() ? 0 : clip.bytesPerLine();
    parallelBands(layer.height(), qint64(width) * 4, [&](int top, int rows) {
        cover_rows(bits + top * stride, stride, k ? k + top * kStride : nullptr, kStride,
                   f ? f + top * fStride : nullptr, fStride, width, rows);
    });
}

// Where the layer's pixels are written, in painter units that are device pixels: the final draw
// of a composite.
void finalDraw(QPainter &painter, const QRect &area, const QImage &layer, double opacity,
               QPainter::CompositionMode mode)
{
    painter.save();
    const QTransform device = painter.deviceTransform();
    const QTransform world = painter.worldTransform();
    // The usual painter has no window or viewport: its device transform is its world transform,
    // and identity avoids a product that is only nearly the identity (and would resample).
    painter.setWorldTransform(device == world ? QTransform() : device.inverted() * world);
    painter.setOpacity(opacity);
    painter.setCompositionMode(mode);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Painter units are device pixels now: the bands draw in their own rows' coordinates.
    if (!paintInBands(painter, area, QTransform(), [&](QPainter &p) { p.drawImage(QRectF(area), layer); }))
        painter.drawImage(QRectF(area), layer);
    painter.restore();
}

// A grey mask made ready to be drawn as coverage over `rect` (placement coordinates) into a mask
// surface of `surface` pixels reached through `toSurface`. The layer surface already carries the
// antialiased edge of the layer, so the mask must not antialias it a second time (coverage × edge
// × edge): the mask is drawn with its border pixels repeated a few device pixels outward, so that
// every pixel the layer's edge touches sees the mask's own edge value. Only the part of the mask
// that the surface shows is copied.
struct PlacedMask
{
    QImage kept; // owns the pixels `view` reads
    QImage view; // Alpha8
    QRectF at;   // where view is drawn, in placement coordinates
};

std::optional<PlacedMask> placedMask(const LayerRenderer::Reduced &m, const QRectF &rect, const QTransform &toSurface,
                                     QSize surface)
{
    const QImage &mask = m.image;
    const int mw = mask.width();
    const int mh = mask.height();
    if (mw <= 0 || mh <= 0 || rect.isEmpty())
        return std::nullopt;
    const QTransform maskToPlacement(rect.width() / mw, 0, 0, rect.height() / mh, rect.x(), rect.y());
    const QTransform maskToSurface = maskToPlacement * toSurface;
    bool invertible = false;
    const QTransform surfaceToMask = maskToSurface.inverted(&invertible);
    // Device pixels per mask pixel along each mask axis; the border reaches two device pixels out.
    const double across = std::hypot(maskToSurface.m11(), maskToSurface.m12());
    const double down = std::hypot(maskToSurface.m21(), maskToSurface.m22());
    const double finest = std::min(across, down);
    if (!invertible || !(finest > 0) || !std::isfinite(finest)) {
        return PlacedMask{mask, BrushRaster::alphaView(mask), rect};
    }
    const int border = int(std::min(std::ceil(2.0 / finest) + 1.0, 4096.0));
    // The mask pixels the surface shows, two more for the filter's reach, within the bordered mask.
    const QRectF shown = surfaceToMask.mapRect(QRectF(QPointF(0, 0), QSizeF(surface)));
    const QRectF wanted = shown.adjusted(-2, -2, 2, 2).intersected(QRectF(-border, -border, mw + 2.0 * border, mh + 2.0 * border));
    if (wanted.isEmpty())
        return std::nullopt;
    const QRect part = wanted.toAlignedRect();
    QImage bordered = RasterScratch::take(part.width(), part.height(), QImage::Format_Grayscale8);
    if (bordered.isNull())
        throw RasterError(RasterError::renderFailed);
    const int inLeft = std::clamp(part.left(), 0, mw);
    const int inRight = std::clamp(part.left() + part.width(), 0, mw); // one past the last copied
    for (int y = 0; y < part.height(); ++y) {
        const uchar *from = mask.constScanLine(std::clamp(part.top() + y, 0, mh - 1));
        uchar *to = bordered.scanLine(y);
        int x = 0;
        for (; x < part.width() && part.left() + x < inLeft; ++x)
            to[x] = from[0];
        if (inRight > inLeft) {
            std::memcpy(to + x, from + inLeft, size_t(inRight - inLeft));
            x += inRight - inLeft;
        }
        for (; x < part.width(); ++x)
            to[x] = from[mw - 1];
    }
    QImage view(bordered.constBits(), bordered.width(), bordered.height(), bordered.bytesPerLine(),
                QImage::Format_Alpha8);
    return PlacedMask{std::move(bordered), std::move(view), maskToPlacement.mapRect(QRectF(part))};
}

// Draws the mask as placedMask makes it ready, into a mask surface of `surface` pixels whose
// painter holds the placement.
void drawMaskCoverage(QPainter &p, const LayerRenderer::Reduced &m, const QRectF &rect, QSize surface)
{
    if (const std::optional<PlacedMask> placed = placedMask(m, rect, p.transform(), surface))
        p.drawImage(placed->at, placed->view);
}

// The composite of a plain image source into a device image that may be written in row bands,
// without a surface of the layer's size: the area is cut into chunks of rows that the pool takes
// in turn, and each chunk is drawn (the source and the mask, by QPainter, each chunk from its own
// origin, as the row bands of a surface are), cut and blended into the device while it is in
// cache. Each step gives the bytes the surface path gives for the same rows. False, having drawn
// nothing, where the device is not such an image or the area is too small for bands.
bool compositeInChunks(QPainter &painter, const QRect &area, const QTransform &toSurface, bool smooth,
                       bool antialias, LayerSampling sampling, const LayerRenderer::Options &options,
                       const QRectF &layerRect, const std::function<void(QPainter &)> &drawSource, bool hand,
                       QPainter::CompositionMode mode)
{
    QImage *device = bandableDevice(painter);
    if (!device || device->format() != QImage::Format_RGBA8888_Premultiplied)
        return false;
    const int width = area.width();
    const qsizetype stride = qsizetype(width) * 4;
    const qsizetype coverStride = (qsizetype(width) + 3) & ~qsizetype(3);
    if (ParallelBands::bandCount(area.height(), stride, QThread::idealThreadCount()) <= 1)
        return false;

    std::optional<PlacedMask> mask;
    if (!options.mask.isNull()) {
        const LayerRenderer::Reduced m =
            LayerRenderer::reduced(options.mask, layerRect.size(), std::hypot(toSurface.m11(), toSurface.m12()),
                                   sampling);
        mask = placedMask(m, LayerRenderer::coverage(m, layerRect), toSurface, area.size());
    }
    const bool covered = !options.mask.isNull();
    const QImage &clip = options.folderClip;
    // A mask alone is folded into a hand blend; with a clip too both cut the pixels first.
    const bool foldCover = hand && covered && clip.isNull();
    const float weight = heldOpacity(options.opacity);
    const QPainter::RenderHints hints = painter.renderHints();
    uchar *const deviceBits = device->bits();
    const qsizetype deviceStride = device->bytesPerLine();
    const int deviceWidth = device->width();

    // Each band of chunks works in its own slot of one scratch buffer, taken before anything is
    // drawn (memory that cannot be had fails the draw untouched) and given back for the next
    // composite, so its pages are mapped once, not at every draw.
    const int chunkRows = int(std::clamp<qint64>(chunkBytes / stride, 1, area.height()));
    const qint64 chunks = (area.height() - 1) / chunkRows + 1;
    const qint64 bands = ParallelBands::bandCount(chunks, qint64(chunkRows) * stride, QThread::idealThreadCount());
    const qint64 chunksPerBand = (chunks + bands - 1) / bands;
    const qsizetype pixelBytes = qsizetype(chunkRows) * stride;
    const qsizetype slotBytes = (pixelBytes + (covered ? qsizetype(chunkRows) * coverStride : 0) + 63) & ~qsizetype(63);
    if (slotBytes > std::numeric_limits<int>::max())
        return false;
    QImage scratch = RasterScratch::takeUncleared(int(slotBytes), int(bands), QImage::Format_Grayscale8);
    if (scratch.isNull())
        throw RasterError(RasterError::renderFailed);

    // One chunk of rows: drawn, cut and blended in a slot of scratch rows.
    const auto composeChunk = [&](uchar *slot, int top, int rows) {
        uchar *const pixels = slot;
        uchar *const cover = covered ? slot + pixelBytes : nullptr;
        std::memset(pixels, 0, size_t(stride) * size_t(rows));
        if (cover)
            std::memset(cover, 0, size_t(coverStride) * size_t(rows));
        const QTransform here = toSurface * QTransform::fromTranslate(0, -top);
        // Draws into rows of the slot set up as the surfaces' painters are, from the chunk's origin.
        const auto drawInto = [&](uchar *bits, qsizetype bytesPerLine, QImage::Format format,
                                  const std::function<void(QPainter &)> &paint) {
            QImage rowsImage(bits, width, rows, bytesPerLine, format);
            QPainter p;
            beginSurface(p, rowsImage, smooth, antialias, here);
            paint(p);
        };
        drawInto(pixels, stride, QImage::Format_RGBA8888_Premultiplied, drawSource);
        if (covered && mask)
            drawInto(cover, coverStride, QImage::Format_Alpha8,
                     [&](QPainter &p) { p.drawImage(mask->at, mask->view); });
        const int y = area.y() + top;
        const uchar *const clipRows =
            clip.isNull() ? nullptr : clip.constBits() + qsizetype(y) * clip.bytesPerLine() + area.x();
        if (!foldCover && (cover || clipRows))
            cover_rows(pixels, stride, cover, coverStride, clipRows, clip.isNull() ? 0 : clip.bytesPerLine(), width,
                       rows);
        uchar *const at = deviceBits + qsizetype(y) * deviceStride + qsizetype(area.x()) * 4;
        if (hand) {
            blend_rows_covered(at, deviceStride, at, deviceStride, pixels, stride, foldCover ? cover : nullptr,
                               coverStride, width, rows, options.blendMode, weight);
            return;
        }
        if (painter_blend_handles(options.blendMode)) {
            painter_blend_rows(at, deviceStride, pixels, stride, width, rows, options.blendMode, options.opacity);
            return;
        }
        QImage view(deviceBits + qsizetype(y) * deviceStride, deviceWidth, rows, deviceStride,
                    QImage::Format_RGBA8888_Premultiplied);
        QPainter p(&view);
        if (!p.isActive())
            throw RasterError(RasterError::renderFailed);
        p.setRenderHints(hints);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.setOpacity(options.opacity);
        p.setCompositionMode(mode);
        p.drawImage(QRectF(area.x(), 0, width, rows),
                    QImage(pixels, width, rows, stride, QImage::Format_RGBA8888_Premultiplied));
    };

    ParallelBands::inBands(chunks, bands, [&](qint64 firstChunk, qint64 count) {
        uchar *const slot = scratch.bits() + qsizetype(firstChunk / chunksPerBand) * scratch.bytesPerLine();
        for (qint64 chunk = firstChunk; chunk < firstChunk + count; ++chunk) {
            const int top = int(chunk) * chunkRows;
            const int rows = std::min(chunkRows, area.height() - top);
            composeChunk(slot, top, rows);
        }
    });
    return true;
}

QRectF mappedInto(const QRectF &r, QSizeF grid, const QRectF &onto)
{
    return QRectF(r.x() / grid.width() * onto.width() + onto.x(), r.y() / grid.height() * onto.height() + onto.y(),
                  r.width() / grid.width() * onto.width(), r.height() / grid.height() * onto.height());
}

} // namespace

double LayerRenderer::deviceScale(const QPainter &painter)
{
    const QTransform device = painter.deviceTransform();
    return std::hypot(device.m11(), device.m12());
}

QSize LayerRenderer::deviceSize(const QPainter &painter)
{
    // A widget's painting is redirected into its window's backing store (or the pixmap of a
    // grab), and deviceTransform() maps into that: its size bounds the device coordinates, not
    // the widget's, which would cut off everything right of and below the widget's own size.
    const QPaintEngine *engine = painter.paintEngine();
    const QPaintDevice *device = engine && engine->paintDevice() ? engine->paintDevice() : painter.device();
    if (!device)
        return {};
    if (device->devType() == QInternal::Widget) {
        const double ratio = device->devicePixelRatio();
        return QSize(int(std::lround(device->width() * ratio)), int(std::lround(device->height() * ratio)));
    }
    return QSize(device->width(), device->height());
}

QTransform LayerRenderer::placement(const LayerTransform &transform, QPointF centre)
{
    QTransform result;
    result.translate(centre.x(), centre.y());
    result.rotate(transform.degrees(), Qt::ZAxis);
    result.scale(transform.flipX ? -1 : 1, transform.flipY ? -1 : 1);
    return result;
}

LayerRenderer::Reduced LayerRenderer::reduced(const QImage &image, double drawnWidth, double deviceScale,
                                              LayerSampling sampling)
{
    const double aspect = double(std::max(1, image.height())) / std::max(1, image.width());
    return reduced(image, QSizeF(drawnWidth, drawnWidth * aspect), deviceScale, sampling);
}

LayerRenderer::Reduced LayerRenderer::reduced(const QImage &image, QSizeF drawnSize, double deviceScale,
                                              LayerSampling sampling)
{
    if (sampling == LayerSampling::nearest || image.isNull())
        return {image, 0, {1, 1}};
    const double across = std::abs(drawnSize.width()) * deviceScale / std::max(1, image.width());
    const double down = std::abs(drawnSize.height()) * deviceScale / std::max(1, image.height());
    // NaN in either axis gives NaN, which DownsampleCache::level treats as full size.
    const double scale = std::isnan(across) || std::isnan(down) ? across + down : std::min(across, down);
    const ReducedImage found = DownsampleCache::shared().imageAtLevel(image, DownsampleCache::level(scale));
    const double factor = std::ldexp(1.0, found.level);
    const QPointF extent(found.image.width() * factor / std::max(1, image.width()),
                         found.image.height() * factor / std::max(1, image.height()));
    return {found.image, found.level, extent};
}

QRectF LayerRenderer::coverage(const Reduced &reduced, const QRectF &rect)
{
    return QRectF(rect.x(), rect.y(), rect.width() * reduced.extent.x(), rect.height() * reduced.extent.y());
}

void LayerRenderer::drawMaskLevel(QPainter &painter, const Reduced &mask, const QRectF &layerRect)
{
    if (mask.image.isNull())
        return;
    if (mask.image.format() != QImage::Format_Grayscale8)
        throw std::logic_error("a layer mask must be 8-bit gray");
    drawMaskCoverage(painter, mask, coverage(mask, layerRect), deviceSize(painter));
}

InterpolationQuality LayerRenderer::interpolation(LayerSampling sampling, double scale, bool upright)
{
    if (sampling == LayerSampling::nearest)
        return InterpolationQuality::off;
    if (upright && std::abs(scale - 1) < 0.001)
        return InterpolationQuality::off;
    if (scale <= 1)
        return InterpolationQuality::smooth; // the reduced level already filtered
    return InterpolationQuality(quality(sampling));
}

InterpolationQuality LayerRenderer::interpolation(LayerSampling sampling, QPointF axisScales, bool upright)
{
    const double across = axisScales.x();
    const double down = axisScales.y();
    const bool exact = upright && std::abs(across - 1) < 0.001 && std::abs(down - 1) < 0.001;
    if (exact)
        return interpolation(sampling, 1.0, true);
    const double smaller = std::isnan(across) || std::isnan(down) ? across + down : std::min(across, down);
    return interpolation(sampling, smaller, false);
}

bool LayerRenderer::upright(const LayerTransform &transform, const QTransform &placement, const QRectF &target,
                            QSize imageSize, const QPainter &painter)
{
    if (transform.radians() == 0)
        return true;
    if (imageSize.isEmpty())
        return false;
    const double w = imageSize.width();
    const double h = imageSize.height();
    const QTransform toTarget(target.width() / w, 0, 0, target.height() / h, target.x(), target.y());
    const QTransform m = toTarget * placement * painter.deviceTransform();
    const double tol = 0.001 / std::max(w, h);
    const auto near = [tol](double value, double expected) { return std::abs(value - expected) < tol; };
    const bool straight = near(std::abs(m.m11()), 1) && near(m.m12(), 0) && near(m.m21(), 0)
        && near(std::abs(m.m22()), 1);
    const bool quarter = near(m.m11(), 0) && near(std::abs(m.m12()), 1) && near(std::abs(m.m21()), 1)
        && near(m.m22(), 0);
    if (!straight && !quarter)
        return false;
    if (!near(m.m13(), 0) || !near(m.m23(), 0))
        return false;
    return std::abs(m.dx() - std::round(m.dx())) < 0.001 && std::abs(m.dy() - std::round(m.dy())) < 0.001;
}

namespace {

// Whether a large layer in a mode other than Normal that QPainter has is better composed through
// chunks of rows than by QPainter straight into the device: QPainter's own modes cost about twice
// its source over. Only where the layer covers whole device pixels, an upright rectangle on pixel
// edges, so that no pixel is partly covered and the chunks give QPainter's bytes exactly.
bool composedByRows(const QImage &image, const QTransform &place, const QRectF &target, QPainter &painter,
                    const LayerRenderer::Options &options)
{
    if (options.blendMode == LayerBlendMode::normal || !painter_blend_handles(options.blendMode) || image.isNull())
        return false;
    QImage *device = bandableDevice(painter);
    if (!device || device->format() != QImage::Format_RGBA8888_Premultiplied)
        return false;
    const QTransform toDevice = place * painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale)
        return false;
    const QRectF placed = toDevice.mapRect(target);
    const auto whole = [](double v) { return std::isfinite(v) && std::abs(v - std::round(v)) < 1e-7; };
    if (!whole(placed.left()) || !whole(placed.top()) || !whole(placed.right()) || !whole(placed.bottom()))
        return false;
    const QRect area = deviceArea(painter, toDevice, target, LayerRenderer::deviceSize(painter));
    return ParallelBands::bandCount(area.height(), qint64(area.width()) * 4, QThread::idealThreadCount()) > 1;
}

} // namespace

namespace {

// How draw places a layer: the level drawn, where, and at which interpolation; none when the
// painter cannot show the layer.
struct DrawPlan
{
    LayerRenderer::Reduced r;
    QTransform place;
    QRectF target;
    QRectF rect; // the layer's rectangle in placement coordinates
    InterpolationQuality q = InterpolationQuality::off;
};

std::optional<DrawPlan> drawPlan(const QImage &image, const LayerTransform &transform, QPointF centre,
                                 QPainter &painter, const LayerRenderer::Options &options)
{
    if (image.isNull())
        return std::nullopt;
    const QSizeF size(transform.width * options.scale, transform.height * options.scale);
    const QRectF rect(QPointF(-size.width() / 2, -size.height() / 2), size);
    const QTransform place = LayerRenderer::placement(transform, centre);

    // Nothing is reduced, allocated or drawn for a layer the painter cannot show. The test is
    // conservative: a reduced level widens the rectangle by less than 64 of its pixels.
    const double widen = (image.width() + 63.0) / image.width();
    const double deepen = (image.height() + 63.0) / image.height();
    const QRectF reach(rect.topLeft(), QSizeF(rect.width() * widen, rect.height() * deepen));
    if (deviceArea(painter, place * painter.deviceTransform(), reach, LayerRenderer::deviceSize(painter)).isEmpty())
        return std::nullopt;

    const double ds = LayerRenderer::deviceScale(painter);
    const LayerRenderer::Reduced r = LayerRenderer::reduced(image, size, ds, transform.sampling);
    if (RenderTrace *const trace = RenderTrace::active())
        trace->lastLevel = r.level;
    const QRectF target = LayerRenderer::coverage(r, rect);
    const bool up = LayerRenderer::upright(transform, place, target, r.image.size(), painter);
    // Device pixels per pixel of the chosen level, along each axis of the layer.
    const QTransform device = painter.deviceTransform();
    const double dsDown = std::hypot(device.m21(), device.m22());
    const double levelFactor = std::ldexp(1.0, r.level);
    const QPointF onDevice(ds * std::abs(size.width()) / std::max(1, image.width()) * levelFactor,
                           dsDown * std::abs(size.height()) / std::max(1, image.height()) * levelFactor);
    return DrawPlan{r, place, target, rect, LayerRenderer::interpolation(transform.sampling, onDevice, up)};
}

} // namespace

void LayerRenderer::draw(const QImage &image, const LayerTransform &transform, QPointF centre, QPainter &painter,
                         const Options &options)
{
    const std::optional<DrawPlan> plan = drawPlan(image, transform, centre, painter, options);
    if (!plan)
        return;
    const Reduced &r = plan->r;
    const QTransform &place = plan->place;
    const QRectF &target = plan->target;
    const QRectF &rect = plan->rect;
    const InterpolationQuality q = plan->q;
    RenderTrace *const trace = RenderTrace::active();

    if (options.mask.isNull() && options.folderClip.isNull() && !HslBlend::handles(options.blendMode)
        && !composedByRows(r.image, place, target, painter, options)) {
        const QPainter::CompositionMode mode = compositionMode(options.blendMode);
        if (trace)
            ++trace->fastDraws;
        painter.save();
        painter.setOpacity(options.opacity);
        painter.setCompositionMode(mode);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, q != InterpolationQuality::off);
        painter.setRenderHint(QPainter::Antialiasing, transform.sampling != LayerSampling::nearest);
        const QTransform toDevice = place * painter.deviceTransform();
        const QRect area = deviceArea(painter, toDevice, target, deviceSize(painter));
        // A turned or scaled draw resamples: per pixel it costs many times a copy, and bands
        // pay from far fewer rows (a 128-pixel layer turned by 30° draws in bands 1.7 times as
        // fast as in one call, on 8 threads).
        const int weight = toDevice.type() > QTransform::TxTranslate ? resampledWeight : 1;
        if (paintInBands(painter, area, toDevice, [&](QPainter &p) { p.drawImage(target, r.image); }, weight)) {
            if (trace)
                ++trace->bandedDraws;
        } else {
            painter.setTransform(place, true);
            painter.drawImage(target, r.image);
        }
        painter.restore();
        return;
    }
    compositeImage(painter, place, target, transform.sampling, q, options, rect, r.image, target);
}

void LayerRenderer::composite(QPainter &painter, const QTransform &placement, const QRectF &bounds,
                              LayerSampling sampling, InterpolationQuality quality, const Options &options,
                              const QRectF &layerRect, const std::function<void(QPainter &)> &drawSource,
                              const std::function<void(QPainter &)> &drawMask)
{
    if (!drawSource)
        throw std::bad_function_call();
    compositeThrough(painter, placement, bounds, sampling, quality, options, layerRect, drawSource, false, drawMask);
}

void LayerRenderer::compositeImage(QPainter &painter, const QTransform &placement, const QRectF &bounds,
                                   LayerSampling sampling, InterpolationQuality quality, const Options &options,
                                   const QRectF &layerRect, const QImage &image, const QRectF &target)
{
    // An image landing one to one on whole device pixels needs no surface at all.
    if (quality == InterpolationQuality::off
        && (blendStraightFromRows(image, placement, target, painter, options)
            || overStraightFromRows(image, placement, target, painter, options)))
        return;
    // The surface starts transparent, so Source paints what SourceOver would, with less work.
    compositeThrough(painter, placement, bounds, sampling, quality, options, layerRect,
                     [&](QPainter &p) {
                         p.setCompositionMode(QPainter::CompositionMode_Source);
                         p.drawImage(target, image);
                     },
                     true, {});
}

void LayerRenderer::compositeThrough(QPainter &painter, const QTransform &placement, const QRectF &bounds,
                                     LayerSampling sampling, InterpolationQuality quality, const Options &options,
                                     const QRectF &layerRect, const std::function<void(QPainter &)> &drawSource,
                                     bool sourceInBands, const std::function<void(QPainter &)> &drawMask)
{
    const bool hand = HslBlend::handles(options.blendMode);
    QImage *device = deviceImage(painter);
    if (hand && !device)
        throw std::logic_error("modes blended by hand need an image-backed painter");
    const QSize size = deviceSize(painter);
    if (!options.folderClip.isNull()
        && (options.folderClip.format() != QImage::Format_Alpha8 || options.folderClip.size() != size))
        throw std::logic_error("a folder clip must be device-sized alpha coverage");
    if (!options.mask.isNull() && options.mask.format() != QImage::Format_Grayscale8)
        throw std::logic_error("a layer mask must be 8-bit gray");
    const QPainter::CompositionMode mode = hand ? QPainter::CompositionMode_Source
                                                : compositionMode(options.blendMode);

    const QTransform toDevice = placement * painter.deviceTransform();
    const QRect area = deviceArea(painter, toDevice, bounds, size);
    if (area.isEmpty())
        return;
    const QTransform toSurface = toDevice * QTransform::fromTranslate(-area.x(), -area.y());
    const bool smooth = quality != InterpolationQuality::off;
    const bool antialias = sampling != LayerSampling::nearest;
    RenderTrace *const trace = RenderTrace::active();
    if (trace)
        ++trace->surfaceDraws;

    if (sourceInBands && !drawMask
        && compositeInChunks(painter, area, toSurface, smooth, antialias, sampling, options, layerRect, drawSource,
                             hand, mode)) {
        if (trace) {
            ++trace->bandedSources;
            if (hand)
                ++trace->handBlends;
        }
        return;
    }

    QImage layer = surface(area.size(), QImage::Format_RGBA8888_Premultiplied);
    {
        QPainter p;
        beginSurface(p, layer, smooth, antialias, toSurface);
        // An arbitrary source drawer is run once, on this thread: it may keep state between its
        // calls or band its own drawing (the live stroke pieces). A plain image's draw fills row
        // bands on the pool, a painter each.
        if (!sourceInBands || !paintInBands(p, layer.rect(), toSurface, drawSource))
            drawSource(p);
        else if (trace)
            ++trace->bandedSources;
    }

    QImage cover;
    if (!options.mask.isNull() || drawMask) {
        cover = surface(area.size(), QImage::Format_Alpha8);
        if (options.mask.isNull())
            std::memset(cover.bits(), 255, size_t(cover.sizeInBytes()));
        {
            QPainter p;
            beginSurface(p, cover, smooth, antialias, toSurface);
            if (!options.mask.isNull()) {
                const Reduced m = reduced(options.mask, layerRect.size(), deviceScale(p), sampling);
                const QRectF maskRect = coverage(m, layerRect);
                // In row bands too: each band copies only the part of the mask it shows.
                if (!paintInBands(p, cover.rect(), toSurface,
                                  [&](QPainter &band) { drawMaskCoverage(band, m, maskRect, deviceSize(band)); }))
                    drawMaskCoverage(p, m, maskRect, area.size());
            }
            if (drawMask)
                drawMask(p);
        }
    }
    // Blending by hand straight into the device image equals drawing the blended surface there
    // with Source, as long as no clip would hold the draw back and the image is not shared (a
    // shared image would detach away from the painter's buffer). There a mask is folded into the
    // blend instead of cutting the surface first.
    const bool blendInPlace = hand && device->format() == QImage::Format_RGBA8888_Premultiplied
        && !painter.hasClipping() && device->isDetached();
    const bool foldCover = blendInPlace && !cover.isNull() && options.folderClip.isNull();
    if (!foldCover && (!cover.isNull() || !options.folderClip.isNull()))
        cut(layer, cover, options.folderClip, area.topLeft());

    if (hand) {
        if (trace)
            ++trace->handBlends;
        const float weight = heldOpacity(options.opacity);
        if (blendInPlace) {
            uchar *at = device->bits() + qsizetype(area.y()) * device->bytesPerLine() + qsizetype(area.x()) * 4;
            blend_rows_covered_parallel(at, device->bytesPerLine(), at, device->bytesPerLine(), layer.constBits(),
                                        layer.bytesPerLine(), foldCover ? cover.constBits() : nullptr,
                                        cover.isNull() ? 0 : cover.bytesPerLine(), area.width(), area.height(),
                                        options.blendMode, weight);
            return;
        }
        QImage backdrop = device->copy(area);
        if (backdrop.isNull())
            throw RasterError(RasterError::renderFailed);
        if (backdrop.format() != QImage::Format_RGBA8888_Premultiplied) {
            backdrop = backdrop.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
            if (backdrop.isNull())
                throw RasterError(RasterError::renderFailed);
        }
        if (trace)
            trace->surfacePixels += qint64(area.width()) * area.height();
        layer = HslBlend::blend(backdrop, layer, options.blendMode, weight);
    }
    finalDraw(painter, area, layer, hand ? 1.0 : options.opacity, mode);
}

namespace {

// Where coverStraight finds the layer's pixel (0, 0) on the device; none where it does not apply.
std::optional<QPoint> straightCoverOffset(const QImage &image, const LayerTransform &transform, QPointF centre,
                                          const QPainter &painter, const LayerRenderer::Options &options,
                                          const QImage *level)
{
    const QSize size = LayerRenderer::deviceSize(painter);
    const QImage &clip = options.folderClip;
    if (image.isNull() || image.format() != QImage::Format_RGBA8888_Premultiplied
        || options.blendMode != LayerBlendMode::normal || !options.mask.isNull() || heldOpacity(options.opacity) != 1.f
        || (level && (level->format() != QImage::Format_Alpha8 || level->size() != size))
        || (!clip.isNull() && (clip.format() != QImage::Format_Alpha8 || clip.size() != size)))
        return std::nullopt;
    const QSizeF drawn(transform.width * options.scale, transform.height * options.scale);
    const QTransform toTarget(drawn.width() / image.width(), 0, 0, drawn.height() / image.height(),
                              -drawn.width() / 2, -drawn.height() / 2);
    const QTransform m = toTarget * LayerRenderer::placement(transform, centre) * painter.deviceTransform();
    const auto near = [](double value, double expected) { return std::abs(value - expected) < 1e-9; };
    if (!near(m.m11(), 1) || !near(m.m22(), 1) || !near(m.m12(), 0) || !near(m.m21(), 0) || !near(m.m13(), 0)
        || !near(m.m23(), 0) || !std::isfinite(m.dx()) || !std::isfinite(m.dy())
        || !near(m.dx(), std::round(m.dx())) || !near(m.dy(), std::round(m.dy()))
        || std::abs(m.dx()) > 1e9 || std::abs(m.dy()) > 1e9)
        return std::nullopt;
    return QPoint(int(std::round(m.dx())), int(std::round(m.dy())));
}

// The coverage coverStraight writes for a layer whose pixel (0, 0) lands at `offset` on a device of
// `size`, as work over device rows with the clip's and the level's rows handed in.
LayerRenderer::LevelRows straightCoverRows(const QImage &image, QPoint offset, QSize size)
{
    const QRect inside = QRect(offset, image.size()).intersected(QRect(QPoint(0, 0), size));
    const int width = size.width();
    return [=](int top, int count, const uchar *clip, qsizetype clipStride, uchar *level, qsizetype levelStride) {
        for (int y = top; y < top + count; ++y) {
            uchar *row = level + qsizetype(y - top) * levelStride;
            if (inside.isEmpty() || y < inside.top() || y > inside.bottom()) {
                std::memset(row, 0, size_t(width));
                continue;
            }
            std::memset(row, 0, size_t(inside.left()));
            std::memset(row + inside.left() + inside.width(), 0, size_t(width - inside.left() - inside.width()));
            const uchar *from = image.constScanLine(y - offset.y()) + qsizetype(inside.left() - offset.x()) * 4;
            const uchar *f = clip ? clip + qsizetype(y - top) * clipStride + inside.left() : nullptr;
            cover_alpha_rows(row + inside.left(), levelStride, from, image.bytesPerLine(), f, clipStride,
                             inside.width(), 1);
        }
    };
}

} // namespace

bool LayerRenderer::drawCovering(const QImage &image, const LayerTransform &transform, QPointF centre,
                                 QPainter &painter, const Options &options, QImage &level)
{
    const std::function<void(int, int)> rows = coveringRows(image, transform, centre, painter, options, level);
    if (!rows)
        return false;
    // Per row: the device's pixels read and written, the layer's read, a clip and a level byte.
    parallelBands(level.height(), qint64(level.width()) * 14, rows);
    return true;
}

std::function<void(int, int)> LayerRenderer::drawnRows(const QImage &image, const LayerTransform &transform,
                                                       QPointF centre, QPainter &painter, const Options &options)
{
    // As draw decides: a layer cut by a folder clip and nothing else goes straight from its rows
    // where it lands one to one at full resolution.
    if (options.folderClip.isNull() || !options.mask.isNull() || HslBlend::handles(options.blendMode))
        return {};
    const std::optional<DrawPlan> plan = drawPlan(image, transform, centre, painter, options);
    if (!plan)
        return [](int, int) {}; // draw shows nothing of it
    if (plan->q != InterpolationQuality::off)
        return {};
    return overStraightRows(plan->r.image, plan->place, plan->target, painter, options);
}

std::function<void(int, int)> LayerRenderer::coveringRows(const QImage &image, const LayerTransform &transform,
                                                          QPointF centre, QPainter &painter, const Options &options,
                                                          QImage &level)
{
    if (options.folderClip.isNull())
        return {};
    const std::optional<QPoint> offset = straightCoverOffset(image, transform, centre, painter, options, &level);
    if (!offset)
        return {};
    const std::optional<DrawPlan> plan = drawPlan(image, transform, centre, painter, options);
    if (!plan || plan->q != InterpolationQuality::off || plan->r.level != 0
        || plan->r.image.cacheKey() != image.cacheKey())
        return {};
    const StraightPlacement expected{QRect(*offset, image.size()).intersected(QRect(QPoint(0, 0), deviceSize(painter))),
                                     *offset};
    return overStraightRows(plan->r.image, plan->place, plan->target, painter, options, &level, expected);
}

bool LayerRenderer::coverStraight(const QImage &image, const LayerTransform &transform, QPointF centre,
                                  const QPainter &painter, const Options &options, QImage &level)
{
    const std::optional<QPoint> at = straightCoverOffset(image, transform, centre, painter, options, &level);
    if (!at)
        return false;
    const QSize size = deviceSize(painter);
    const QImage &clip = options.folderClip;
    const LevelRows rows = straightCoverRows(image, *at, size);
    uchar *const bits = level.bits();
    const qsizetype stride = level.bytesPerLine();
    parallelBands(size.height(), qint64(size.width()), [&](int first, int count) {
        rows(first, count, clip.isNull() ? nullptr : clip.constBits() + qsizetype(first) * clip.bytesPerLine(),
             clip.bytesPerLine(), bits + qsizetype(first) * stride, stride);
    });
    if (RenderTrace *trace = RenderTrace::active())
        ++trace->fastDraws;
    return true;
}

LayerRenderer::LevelRows LayerRenderer::coverHeldRows(const QImage &image, const LayerTransform &transform,
                                                      QPointF centre, const QPainter &painter, const Options &options)
{
    if (!options.folderClip.isNull())
        return {};
    const std::optional<QPoint> at = straightCoverOffset(image, transform, centre, painter, options, nullptr);
    if (!at)
        return {};
    if (RenderTrace *trace = RenderTrace::active())
        ++trace->fastDraws;
    return straightCoverRows(image, *at, deviceSize(painter));
}

LayerRenderer::ClipRows LayerRenderer::drawnHeldRows(const QImage &image, const LayerTransform &transform,
                                                     QPointF centre, QPainter &painter, const Options &options)
{
    // As drawnRows decides, for a clip not yet made.
    if (!options.folderClip.isNull() || !options.mask.isNull() || HslBlend::handles(options.blendMode))
        return {};
    const std::optional<DrawPlan> plan = drawPlan(image, transform, centre, painter, options);
    if (!plan)
        return [](int, int, const uchar *, qsizetype) {}; // draw shows nothing of it
    if (plan->q != InterpolationQuality::off)
        return {};
    return overHeldRows(plan->r.image, plan->place, plan->target, painter, options);
}

void LayerRenderer::drawCoverage(const QImage &grey, const LayerTransform &transform, QPainter &painter)
{
    if (grey.format() != QImage::Format_Grayscale8)
        throw std::logic_error("coverage is drawn from a gray mask");
    const QPainter::CompositionMode current = painter.compositionMode();
    if (int(current) > int(QPainter::CompositionMode_Exclusion))
        throw std::logic_error("coverage has no meaning under a raster operation");
    QPainter::CompositionMode mode = current;
    switch (current) {
    case QPainter::CompositionMode_Clear: mode = QPainter::CompositionMode_DestinationOut; break;
    case QPainter::CompositionMode_Source: mode = QPainter::CompositionMode_SourceOver; break;
    case QPainter::CompositionMode_Plus: mode = QPainter::CompositionMode_SourceOver; break;
    case QPainter::CompositionMode_SourceIn: mode = QPainter::CompositionMode_SourceAtop; break;
    case QPainter::CompositionMode_DestinationIn: mode = QPainter::CompositionMode_Destination; break;
    case QPainter::CompositionMode_SourceOut: mode = QPainter::CompositionMode_Xor; break;
    case QPainter::CompositionMode_DestinationAtop: mode = QPainter::CompositionMode_DestinationOver; break;
    default: break;
    }
    if (mode != current && painter.opacity() < 1)
        throw std::logic_error("this composition mode takes no opacity under coverage");

    const Reduced r = reduced(grey, QSizeF(transform.width, transform.height), deviceScale(painter), transform.sampling);
    QImage white = surface(r.image.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < r.image.height(); ++y) {
        const uchar *in = r.image.constScanLine(y);
        auto *out = reinterpret_cast<quint32 *>(white.scanLine(y));
        for (int x = 0; x < r.image.width(); ++x)
            out[x] = quint32(in[x]) * 0x01010101u;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, quality(transform.sampling) != 0);
    painter.setRenderHint(QPainter::Antialiasing, transform.sampling != LayerSampling::nearest);
    painter.setCompositionMode(mode);
    painter.setTransform(placement(transform, transform.center()), true);
    const double w = transform.width;
    const double h = transform.height;
    painter.drawImage(coverage(r, QRectF(-w / 2, -h / 2, w, h)), white);
    painter.restore();
}

void LayerRenderer::drawBrushPreview(const QImage &image, const LayerTransform &transform, QPointF centre,
                                     QPainter &painter, const Options &options, const BrushPreview &preview)
{
    if (preview.grid.width() <= 0 || preview.grid.height() <= 0)
        throw std::logic_error("a brush preview needs a pixel grid");
    const QSizeF size(transform.width * options.scale, transform.height * options.scale);
    const QRectF layerRect(QPointF(-size.width() / 2, -size.height() / 2), size);
    const QSizeF grid(preview.grid);
    const QRectF display = preview.crop ? mappedInto(*preview.crop, grid, layerRect) : layerRect;

    std::vector<QRectF> mapped;
    mapped.reserve(preview.patches.size());
    QRectF bounds = layerRect;
    for (const BrushPatch &patch : preview.patches) {
        mapped.push_back(mappedInto(patch.rect, grid, layerRect));
        bounds = bounds.united(mapped.back());
    }
    const bool drawsBase = !image.isNull() || preview.snapshot;

    const auto source = [&](QPainter &p) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        if (drawsBase) {
            p.save();
            p.setClipRect(layerRect, Qt::IntersectClip);
            if (!preview.snapshot) {
                p.drawImage(display, image);
            } else {
                const RasterSnapshot &snapshot = *preview.snapshot;
                const QSizeF whole(std::max(1, snapshot.width), std::max(1, snapshot.height));
                const QImage base = preview.base.isNull() ? snapshot.base : preview.base;
                if (!base.isNull()) {
                    p.save();
                    p.setClipRect(display, Qt::IntersectClip);
                    p.drawImage(mappedInto(snapshot.bounds, whole, display), base);
                    p.restore();
                }
                const QRectF visible = BrushRaster::visibleRect(p);
                for (const BrushPatch &patch : snapshot.patches) {
                    const QRectF at = mappedInto(patch.rect, whole, display);
                    if (at.intersects(visible))
                        p.drawImage(at, patch.image);
                }
            }
            p.restore();
        }
        if (!preview.maskTiles) {
            for (size_t i = 0; i < preview.patches.size(); ++i)
                p.drawImage(mapped[i], preview.patches[i].image);
        }
    };
    const auto mask = [&](QPainter &p) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (size_t i = 0; i < preview.patches.size(); ++i) {
            if (preview.maskTiles) {
                const QImage view = BrushRaster::alphaView(preview.patches[i].image);
                p.drawImage(mapped[i], view);
            } else {
                // Paint beyond the layer's existing raster is never hidden by a mask that covers
                // only that raster: the patch minus the raster is made fully covered.
                QPainterPath path;
                path.setFillRule(Qt::OddEvenFill);
                path.addRect(mapped[i]);
                const QRectF inside = mapped[i].intersected(display);
                if (!inside.isEmpty())
                    path.addRect(inside);
                p.fillPath(path, QBrush(Qt::black));
            }
        }
    };
    std::function<void(QPainter &)> maskCallback;
    if (preview.maskTiles || !options.mask.isNull())
        maskCallback = mask;
    composite(painter, placement(transform, centre), bounds, LayerSampling::nearest,
              InterpolationQuality(quality(transform.sampling)), options, display, source, maskCallback);
}
