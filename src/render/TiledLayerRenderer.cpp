#include "render/TiledLayerRenderer.h"

#include "raster/Logging.h"
#include "document/LayerTransform.h"
#include "raster/RasterError.h"
#include "raster/ImportedImage.h"
#include "render/DownsampleCache.h"
#include "raster/RasterMemory.h"
#include "raster/RasterScratch.h"
#include "raster/RasterSnapshot.h"
#include "render/StrokePieceCache.h"
#include "render/TiledPieceCache.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"

#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <numeric>
#include <stdexcept>

namespace {

using Piece = TiledLayerRenderer::Piece;
using Frame = TiledLayerRenderer::Frame;
using Drawer = std::function<void(const Frame &, QPainter &)>;

// Device pixels to raster pixels.
QTransform toGrid(const Frame &frame, const QPainter &painter)
{
    return painter.deviceTransform().inverted() * QTransform::fromTranslate(-frame.rect.x(), -frame.rect.y())
        * QTransform::fromScale(frame.size.width() / frame.rect.width(), frame.size.height() / frame.rect.height());
}

// The interior, reaching one device pixel further where the piece was cut by its limit (the
// raster's own edge for committed pieces), so that the smoothed outer edge is drawn too.
QRectF opened(const Piece &piece, const Frame &frame, const QPainter &painter)
{
    const QTransform g = toGrid(frame, painter);
    const double ex = std::hypot(g.m11(), g.m21());
    const double ey = std::hypot(g.m12(), g.m22());
    const QRectF &in = piece.interior;
    const QRectF &area = piece.area;
    double left = in.left();
    double top = in.top();
    double right = in.right();
    double bottom = in.bottom();
    if (in.left() <= area.left())
        left -= ex;
    if (in.top() <= area.top())
        top -= ey;
    if (area.right() <= in.right())
        right += ex;
    if (area.bottom() <= in.bottom())
        bottom += ey;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// The device position of pixels of the given size and format drawn into target when they land one
// to one on whole device pixels of an unclipped, fully opaque image painter of that format; none
// otherwise.
std::optional<QPoint> wholePixels(QSize size, QImage::Format format, const QRectF &target, const QPainter &painter)
{
    const QPaintDevice *device = painter.device();
    if (!device || device->devType() != QInternal::Image || painter.hasClipping() || painter.opacity() != 1.0)
        return std::nullopt;
    const auto *surface = static_cast<const QImage *>(device);
    if (surface->format() != format || surface->depth() % 8 != 0)
        return std::nullopt;
    const QTransform m = painter.deviceTransform();
    const auto near = [](double value, double expected) { return std::abs(value - expected) < 1e-7; };
    if (m.type() > QTransform::TxTranslate || !near(target.width(), size.width())
        || !near(target.height(), size.height()))
        return std::nullopt;
    const double x = target.x() + m.dx();
    const double y = target.y() + m.dy();
    if (!(std::abs(x) < 1e9) || !(std::abs(y) < 1e9) || !near(x, std::round(x)) || !near(y, std::round(y)))
        return std::nullopt;
    return QPoint(int(std::round(x)), int(std::round(y)));
}

// Where the piece's image lands one to one on whole device pixels, the owned pixels (spans of
// device rows) are copied from it, transparent where the image ends: exactly what clearing them
// and drawing the image over them gives, without the painter's per-span work. False, having
// drawn nothing, for any other draw.
bool copyOwned(const QImage &image, const QRectF &target, const QList<QRect> &spans, QPainter &painter)
{
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const std::optional<QPoint> at = wholePixels(image.size(), image.format(), target, painter);
    auto *surface = static_cast<QImage *>(painter.device());
    if (!at || !surface->isDetached())
        return false;
    const int bytes = surface->depth() / 8;
    const QRect device = surface->rect();
    uchar *const bits = surface->bits();
    for (const QRect &span : spans) {
        const QRect owned = span.intersected(device);
        if (owned.isEmpty())
            continue;
        const int left = owned.left();
        const int right = owned.right() + 1;
        // Columns of the image within the span.
        const int from = std::clamp(at->x(), left, right);
        const int to = std::clamp(at->x() + image.width(), left, right);
        for (int y = owned.top(); y <= owned.bottom(); ++y) {
            uchar *row = bits + qsizetype(y) * surface->bytesPerLine();
            const int line = y - at->y();
            if (line < 0 || line >= image.height() || from >= to) {
                std::memset(row + qsizetype(left) * bytes, 0, size_t(right - left) * bytes);
                continue;
            }
            std::memset(row + qsizetype(left) * bytes, 0, size_t(from - left) * bytes);
            std::memcpy(row + qsizetype(from) * bytes, image.constScanLine(line) + qsizetype(from - at->x()) * bytes,
                        size_t(to - from) * bytes);
            std::memset(row + qsizetype(to) * bytes, 0, size_t(right - to) * bytes);
        }
    }
    return true;
}

// Clears the device pixels whose centres fall inside the piece's opened interior (or inside
// `owns`, in raster pixels, when given), then paints them from the piece alone: within one set of
// pieces every pixel belongs to at most one piece, and a later piece takes pixels over from the
// base or from earlier pieces without blending.
void drawPiece(const Piece &piece, const QImage &image, const Frame &frame, QPainter &painter,
               const std::optional<QRectF> &owns = std::nullopt)
{
    const QRectF owned = owns ? *owns : opened(piece, frame, painter);
    if (owned.isEmpty())
        return;
    const QTransform g = toGrid(frame, painter);
    const QSize deviceSize = LayerRenderer::deviceSize(painter);
    const QRect rows = painter.deviceTransform()
                           .mapRect(frame.mapped(owned))
                           .toAlignedRect()
                           .intersected(QRect(QPoint(0, 0), deviceSize));
    if (rows.isEmpty())
        return;

    const int width = deviceSize.width();
    const auto inside = [](double value, double low, double high) { return low <= value && value < high; };
    QList<QRect> spans;
    spans.reserve(rows.height());
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        const double cy = y + 0.5;
        // Raster x along the row.
        std::pair<int, int> span{0, width};
        const double xIntercept = g.m21() * cy + g.dx();
        if (g.m11() != 0) {
            span = TiledLayerRenderer::columns(g.m11(), xIntercept, owned.left(), owned.right(), 0, width);
        } else if (!inside(xIntercept, owned.left(), owned.right())) {
            continue;
        }
        if (span.first >= span.second)
            continue;
        // Raster y along the row, inside that span.
        const double yIntercept = g.m22() * cy + g.dy();
        if (g.m12() != 0) {
            span = TiledLayerRenderer::columns(g.m12(), yIntercept, owned.top(), owned.bottom(), span.first,
                                               span.second);
        } else if (!inside(yIntercept, owned.top(), owned.bottom())) {
            continue;
        }
        if (span.first >= span.second)
            continue;
        // Rows with the same span make one rectangle: an upright piece clips by a single one.
        QRect *last = spans.isEmpty() ? nullptr : &spans.last();
        if (last && last->bottom() == y - 1 && last->left() == span.first && last->right() == span.second - 1)
            last->setBottom(y);
        else
            spans.append(QRect(span.first, y, span.second - span.first, 1));
    }
    if (spans.isEmpty() || copyOwned(image, frame.mapped(piece.area), spans, painter))
        return;
    QRegion region;
    region.setRects(spans.constData(), int(spans.size()));

    painter.save();
    painter.setWorldMatrixEnabled(false);
    painter.setClipRegion(region, Qt::IntersectClip);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(region.boundingRect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setWorldMatrixEnabled(true);
    painter.drawImage(frame.mapped(piece.area), image);
    painter.restore();
}

void drawPiece(const Piece &piece, const Frame &frame, QPainter &painter)
{
    drawPiece(piece, piece.image, frame, painter);
}

// A grey piece drawn as coverage into a mask surface.
void drawGreyPiece(const Piece &piece, const Frame &frame, QPainter &painter)
{
    drawPiece(piece, BrushRaster::alphaView(piece.image), frame, painter);
}

// The existing pixels of a draw, gathered before anything is painted: an image from the
// downsample cache at the frame's level and where it lies (raster pixels), and the committed
// pieces, moved into place.
struct Existing
{
    QImage reduced;
    QRectF covered;
    std::vector<Piece> pieces;
};

// The image at the frame's level, stretched over `where`.
void addBase(Existing &existing, const QImage &image, const QRectF &where, const Frame &frame)
{
    if (image.isNull())
        return;
    const ReducedImage reduced = DownsampleCache::shared().imageAtLevel(image, frame.level);
    const double g = std::ldexp(1.0, reduced.level);
    // A reduced level may reach a little past the full image where halving rounded up.
    existing.covered = QRectF(where.x(), where.y(),
                              reduced.image.width() * g * where.width() / std::max(1, image.width()),
                              reduced.image.height() * g * where.height() / std::max(1, image.height()));
    existing.reduced = reduced.image;
}

// The snapshot's base and its committed pieces, all moved by offset (grid pixels).
Existing committedOf(const std::shared_ptr<const RasterSnapshot> &snapshot, QPointF offset, const Frame &frame)
{
    Existing existing;
    addBase(existing, snapshot->base, snapshot->bounds.translated(offset), frame);
    existing.pieces = TiledPieceCache::shared().pieces(snapshot, frame.level);
    for (Piece &piece : existing.pieces)
        piece = piece.offsetBy(offset);
    return existing;
}

// A layer's existing pixels lying at `where`: the snapshot's committed content when there is a
// snapshot, else the image's base.
Existing existingOf(const std::shared_ptr<const RasterSnapshot> &snapshot, const QImage &image, const QRectF &where,
                    const Frame &frame)
{
    if (snapshot)
        return committedOf(snapshot, where.topLeft(), frame);
    Existing existing;
    addBase(existing, image, where, frame);
    return existing;
}

// The base, then every committed piece that shows.
void drawExisting(const Existing &existing, const Frame &frame, QPainter &painter)
{
    if (!existing.reduced.isNull())
        painter.drawImage(frame.mapped(existing.covered), existing.reduced);
    for (const Piece &piece : existing.pieces) {
        if (opened(piece, frame, painter).intersects(frame.visible))
            drawPiece(piece, frame, painter);
    }
}

// Runs paint on the painter, or, on a large surface, on painters over bands of its rows, in
// parallel on the global pool (paintInBands), the band painters' transforms moved to their rows.
// Only a painter whose world transform is its device transform is split. Pieces own device pixels
// by their centres, so they meet across band borders as they do within one painter.
void inBands(QPainter &painter, const std::function<void(QPainter &)> &paint)
{
    QPaintDevice *device = painter.device();
    const bool banded = device && painter.deviceTransform() == painter.worldTransform()
        && paintInBands(painter, QRect(0, 0, device->width(), device->height()), painter.worldTransform(), paint);
    if (!banded)
        paint(painter);
}

// Copies source (the part `part` of it) into target's rows where the painter only shifts by whole
// pixels and the formats match: exactly what a Source draw without smoothing gives, without the
// painter's per-span work (which fans large fills out to threads). False, having drawn nothing,
// for any other draw.
bool copyRows(const QImage &source, const QRect &part, const QRectF &target, QPainter &painter)
{
    const std::optional<QPoint> position = wholePixels(part.size(), source.format(), target, painter);
    auto *image = static_cast<QImage *>(painter.device());
    if (!position || !image->isDetached())
        return false;
    const QRect at(*position, part.size());
    const QRect shown = at.intersected(image->rect());
    if (shown.isEmpty())
        return true;
    const int bytes = image->depth() / 8;
    const int fromX = part.x() + shown.x() - at.x();
    const int fromY = part.y() + shown.y() - at.y();
    uchar *const to = image->bits();
    for (int row = 0; row < shown.height(); ++row) {
        std::memcpy(to + qsizetype(shown.y() + row) * image->bytesPerLine() + qsizetype(shown.x()) * bytes,
                    source.constScanLine(fromY + row) + qsizetype(fromX) * bytes, size_t(shown.width()) * bytes);
    }
    return true;
}

// BrushRaster::draw of source's `part` (the whole image when null) into target, by copying rows
// where it can.
void put(const QImage &source, const QRectF &target, QPainter &painter, const QRect &part = QRect())
{
    const QRect whole = part.isNull() ? source.rect() : part;
    if (!whole.isEmpty() && source.rect().contains(whole) && copyRows(source, whole, target, painter))
        return;
    BrushRaster::draw(source, target, painter, part.isNull() ? QRectF() : QRectF(part));
}

// Only the part of the image inside area when the image is pixel for pixel with where; else the
// whole image stretched into where.
void drawCropped(const QImage &image, const QRectF &where, const QRectF &area, QPainter &painter)
{
    if (image.isNull())
        return;
    if (image.width() == where.width() && image.height() == where.height()) {
        const QRect sub = QRectF(area.x() - where.x(), area.y() - where.y(), area.width(), area.height())
                              .intersected(QRectF(image.rect()))
                              .toAlignedRect()
                              .intersected(image.rect());
        if (sub.isEmpty())
            return;
        put(image, QRectF(where.x() + sub.x(), where.y() + sub.y(), sub.width(), sub.height()), painter, sub);
        return;
    }
    put(image, where, painter);
}

// Live pieces own only what can show: each interior is cut to the visible area (grown by one
// step of the level's grid and snapped to it), so a dab on a zoomed-in view renders a small
// piece, not its whole cell. Pixels outside the visible area are never drawn anyway.
std::vector<QRectF> shownInteriors(std::vector<QRectF> interiors, const QRectF &visible, double step, QPointF origin)
{
    const QRectF shown = TiledLayerRenderer::aligned(visible.adjusted(-step, -step, step, step), step, origin);
    std::vector<QRectF> result;
    result.reserve(interiors.size());
    for (const QRectF &interior : interiors) {
        const QRectF part = interior.intersected(shown);
        if (part.width() > 0 && part.height() > 0)
            result.push_back(part);
    }
    return result;
}

// What the pieces of a live set are made of (the existing pixels: the snapshot when given, else
// the image) and how they are laid out, for the stroke piece cache.
StrokePieceCache::Stroke strokeOf(const std::shared_ptr<const RasterSnapshot> &snapshot, const QImage &image,
                                  const QRectF &sourceRect, const QRectF &limit, QPointF origin, int level, bool grey)
{
    StrokePieceCache::Stroke stroke;
    if (snapshot) {
        stroke.snapshot = snapshot;
        stroke.snapshotAddress = snapshot.get();
    } else {
        stroke.image = image.cacheKey();
    }
    stroke.sourceRect = sourceRect;
    stroke.limit = limit;
    stroke.origin = origin;
    stroke.level = level;
    stroke.margin = TiledLayerRenderer::liveMargin(level);
    stroke.grey = grey;
    return stroke;
}

// Sets up one draw: its frame, placement, level and smoothing, then composites the source (and
// the mask drawer, when given) through LayerRenderer::composite.
void withFrame(int width, int height, const QRectF &bounds, const QRectF &maskRect, const LayerTransform &transform,
               QPointF centre, QPainter &painter, const LayerRenderer::Options &options, const Drawer &drawSource,
               const Drawer &drawMask)
{
    const double w = transform.width * options.scale;
    const double h = transform.height * options.scale;
    if (!(w > 0) || !(h > 0) || width <= 0 || height <= 0)
        return;
    const double ds = LayerRenderer::deviceScale(painter);
    const LayerSampling sampling = transform.sampling;
    const int level = sampling == LayerSampling::nearest ? 0 : DownsampleCache::level(ds * w / width);
    const double f = std::ldexp(1.0, level);
    const QTransform place = LayerRenderer::placement(transform, centre);
    const QRectF layerRect(-w / 2, -h / 2, w, h);
    const bool upright = LayerRenderer::upright(transform, place, layerRect, QSize(width, height), painter);
    const InterpolationQuality quality = LayerRenderer::interpolation(sampling, ds * w / width * f, upright);

    const QRectF inLayer = place.inverted().mapRect(BrushRaster::visibleRect(painter));
    const QRectF visible((inLayer.x() - layerRect.x()) * width / w, (inLayer.y() - layerRect.y()) * height / h,
                         inLayer.width() * width / w, inLayer.height() * height / h);
    const Frame frame{layerRect, QSizeF(width, height), level, ds, sampling, visible};
    const QRectF compositeBounds = frame.mapped(bounds.adjusted(-f, -f, f, f));

    std::function<void(QPainter &)> mask;
    if (drawMask)
        mask = [&](QPainter &p) { drawMask(frame, p); };
    LayerRenderer::composite(painter, place, compositeBounds, sampling, quality, options, frame.mapped(maskRect),
                             [&](QPainter &p) { drawSource(frame, p); }, mask);
}

// Fills every pixel of a grey image outside `inside` (a non-empty rectangle within it) from the
// nearest pixel of `inside`: its edge rows and columns carried outward.
void repeatOutside(QImage &grey, const QRect &inside)
{
    const int w = grey.width();
    const int left = inside.left();
    const int right = inside.right() + 1;
    uchar *const bits = grey.bits();
    const qsizetype stride = grey.bytesPerLine();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        uchar *row = bits + y * stride;
        std::memset(row, row[left], size_t(left));
        std::memset(row + right, row[right - 1], size_t(w - right));
    }
    for (int y = 0; y < inside.top(); ++y)
        std::memcpy(bits + y * stride, bits + inside.top() * stride, size_t(w));
    for (int y = inside.bottom() + 1; y < grey.height(); ++y)
        std::memcpy(bits + y * stride, bits + inside.bottom() * stride, size_t(w));
}

// A grey piece whose image reaches `pad` pixels further on each side where its interior reaches
// its area (the raster's edge), repeating its edge pixels there; none when that image cannot be
// allocated.
std::optional<Piece> edgesCarried(const Piece &piece, int pad, double step)
{
    const QRectF &in = piece.interior;
    const QRectF &area = piece.area;
    const int left = in.left() <= area.left() ? pad : 0;
    const int top = in.top() <= area.top() ? pad : 0;
    const int right = area.right() <= in.right() ? pad : 0;
    const int bottom = area.bottom() <= in.bottom() ? pad : 0;
    const QImage &from = piece.image;
    const int w = from.width();
    const int h = from.height();
    if (w <= 0 || h <= 0)
        return std::nullopt;
    QImage to = RasterMemory::allocate(w + left + right, h + top + bottom, QImage::Format_Grayscale8);
    if (to.isNull()) {
        qCWarning(lcRendering).noquote() << "a tile piece could not be allocated:" << to.width() << "x"
                                         << to.height();
        return std::nullopt;
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(to.scanLine(y + top) + left, from.constScanLine(y), size_t(w));
    repeatOutside(to, QRect(left, top, w, h));
    return Piece{in, area.adjusted(-left * step, -top * step, right * step, bottom * step), std::move(to)};
}

// The fill level of a grey raster as the snapshot paints it.
uchar greyLevel(double fill)
{
    const float level = float(fill);
    return uchar(qGray(QColor::fromRgbF(level, level, level, 1.0f).rgb()));
}

// The mask drawer of a layer whose mask is a grey snapshot stretched over maskRect (raster pixels
// of the frame), painting coverage into the mask surface as LayerRenderer::composite paints the
// flattened mask, without flattening it. The mask's level is the one composite picks for a mask
// of its size; the base is drawn from the downsample cache at that level with its edges carried
// outward as composite carries the flattened mask's, then the committed pieces of that level own
// their pixels. Unsmoothed (pieces are cut on whole pixels of the device), a piece's pixels are the
// flattened mask's exactly; smoothed, they agree within rounding of the filter.
void drawMaskSnapshot(const std::shared_ptr<const RasterSnapshot> &snapshot, const QRectF &maskRect,
                      const Frame &frame, QPainter &painter)
{
    const RasterSnapshot &mask = *snapshot;
    // A raster without pixels flattens to a null image, which masks nothing: the surface stays
    // revealing.
    if (mask.width <= 0 || mask.height <= 0 || !(maskRect.width() > 0) || !(maskRect.height() > 0))
        return;
    const QRectF rect = frame.mapped(maskRect);
    const double ds = LayerRenderer::deviceScale(painter);
    int level = 0;
    if (frame.sampling != LayerSampling::nearest) {
        const double across = std::abs(rect.width()) * ds / mask.width;
        const double down = std::abs(rect.height()) * ds / mask.height;
        level = DownsampleCache::level(std::isnan(across) || std::isnan(down) ? across + down
                                                                              : std::min(across, down));
    }
    const double kx = mask.width / maskRect.width();
    const double ky = mask.height / maskRect.height();
    const QRectF &shown = frame.visible;
    const Frame grid{rect,
                     QSizeF(mask.width, mask.height),
                     level,
                     frame.deviceScale,
                     frame.sampling,
                     QRectF((shown.x() - maskRect.x()) * kx, (shown.y() - maskRect.y()) * ky, shown.width() * kx,
                            shown.height() * ky)};

    // The surface starts revealing; the mask is drawn over nothing, as composite draws its own.
    painter.save();
    painter.resetTransform();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(0, 0), LayerRenderer::deviceSize(painter)), Qt::transparent);
    painter.restore();

    const QRectF whole(0, 0, mask.width, mask.height);
    const bool covers = !mask.base.isNull() && mask.bounds.contains(whole);
    if (!covers) {
        // The fill level wherever the base does not reach.
        QImage fill(1, 1, QImage::Format_Grayscale8);
        if (fill.isNull())
            throw RasterError(RasterError::renderFailed);
        fill.fill(greyLevel(mask.fill));
        LayerRenderer::drawMaskLevel(painter, LayerRenderer::Reduced{fill, 0, QPointF(1, 1)}, rect);
    }
    const QRectF inside = mask.bounds.intersected(whole);
    if (!mask.base.isNull() && !inside.isEmpty()) {
        // Away from the pieces, the base is the flattened mask where it lies.
        const ReducedImage found = DownsampleCache::shared().imageAtLevel(mask.base, level);
        const double g = std::ldexp(1.0, found.level);
        const LayerRenderer::Reduced reduced{
            found.image, found.level,
            QPointF(found.image.width() * g / std::max(1, mask.base.width()),
                    found.image.height() * g / std::max(1, mask.base.height()))};
        painter.save();
        if (!covers) {
            // The base replaces the fill within its bounds, and is carried beyond the raster's
            // edges where it reaches them.
            const double far = whole.width() + whole.height();
            const QRectF reach(QPointF(inside.left() <= 0 ? -far : inside.left(),
                                       inside.top() <= 0 ? -far : inside.top()),
                               QPointF(inside.right() >= whole.right() ? whole.right() + far : inside.right(),
                                       inside.bottom() >= whole.bottom() ? whole.bottom() + far : inside.bottom()));
            painter.setClipRect(grid.mapped(reach), Qt::IntersectClip);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
        }
        LayerRenderer::drawMaskLevel(painter, reduced, grid.mapped(mask.bounds));
        painter.restore();
    }

    // Pieces fill whole device pixels, as the flattened mask does however little of an edge pixel
    // the layer covers. A piece cut by the raster's edge owns one device pixel beyond it, as the
    // colour pieces do, and shows its edge pixels carried outward there.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QTransform toRaster = toGrid(grid, painter);
    const double step = std::ldexp(1.0, level);
    const int pad = int(std::min(std::ceil(std::max(std::hypot(toRaster.m11(), toRaster.m21()),
                                                    std::hypot(toRaster.m12(), toRaster.m22()))
                                           / step),
                                 4096.0))
        + 1;
    for (const Piece &piece : TiledPieceCache::shared().pieces(snapshot, level)) {
        const QRectF owned = opened(piece, grid, painter);
        if (!owned.intersects(grid.visible))
            continue;
        if (owned == piece.interior) {
            drawPiece(piece, BrushRaster::alphaView(piece.image), grid, painter, owned);
            continue;
        }
        const std::optional<Piece> carried = edgesCarried(piece, pad, step);
        if (carried)
            drawPiece(*carried, BrushRaster::alphaView(carried->image), grid, painter, owned);
    }
    painter.restore();
}

} // namespace

Piece Piece::offsetBy(QPointF d) const
{
    return Piece{interior.translated(d), area.translated(d), image};
}

QRectF Frame::mapped(const QRectF &r) const
{
    return QRectF(r.x() / size.width() * rect.width() + rect.x(), r.y() / size.height() * rect.height() + rect.y(),
                  r.width() / size.width() * rect.width(), r.height() / size.height() * rect.height());
}

double TiledLayerRenderer::support(int level)
{
    return level <= 0 ? 8.0 : 16.0 * std::ldexp(1.0, level);
}

double TiledLayerRenderer::liveMargin(int level)
{
    if (level <= 0)
        return 8.0;
    // What the halvings and the smooth draw read, 5 (2^L - 1) + 2^L raster pixels, in whole
    // pixels of the level.
    const double step = std::ldexp(1.0, level);
    return std::ceil((5.0 * (step - 1) + step) / step) * step;
}

QRectF TiledLayerRenderer::aligned(const QRectF &rect, double step, QPointF origin)
{
    const double left = std::floor((rect.x() - origin.x()) / step) * step + origin.x();
    const double top = std::floor((rect.y() - origin.y()) / step) * step + origin.y();
    const double right = std::ceil((rect.x() + rect.width() - origin.x()) / step) * step + origin.x();
    const double bottom = std::ceil((rect.y() + rect.height() - origin.y()) / step) * step + origin.y();
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

std::vector<QRectF> TiledLayerRenderer::fewestPixels(std::vector<QRectF> interiors, int level, double margin,
                                                     QPointF origin, const std::optional<QRectF> &limit)
{
    if (interiors.size() < 2)
        return interiors;
    const auto pixels = [&](const QRectF &interior) {
        const QRectF area = pieceArea(interior, level, margin, origin, limit);
        return area.isEmpty() ? 0.0 : area.width() * area.height();
    };
    double apart = 0;
    QRectF bounding;
    for (const QRectF &interior : interiors) {
        apart += pixels(interior);
        bounding = bounding.united(interior);
    }
    const double together = pixels(bounding);
    if (together > apart || together > double(maxPiecePixels))
        return interiors;
    return {bounding};
}

std::vector<QRectF> TiledLayerRenderer::interiors(const std::vector<QRectF> &rects, double margin, double cell,
                                                  double step, QPointF origin, const std::optional<QRectF> &limit)
{
    std::map<std::pair<long long, long long>, QRectF> byCell; // (row, column)
    for (const QRectF &r : rects) {
        const QRectF grown = r.adjusted(-margin, -margin, margin, margin);
        if (!(grown.width() > 0) || !(grown.height() > 0))
            continue;
        if (limit && !grown.intersects(*limit))
            continue;
        const long long firstColumn = (long long)std::floor((grown.x() - origin.x()) / cell);
        const long long lastColumn = (long long)std::ceil((grown.x() + grown.width() - origin.x()) / cell) - 1;
        const long long firstRow = (long long)std::floor((grown.y() - origin.y()) / cell);
        const long long lastRow = (long long)std::ceil((grown.y() + grown.height() - origin.y()) / cell) - 1;
        for (long long row = firstRow; row <= lastRow; ++row) {
            for (long long column = firstColumn; column <= lastColumn; ++column) {
                const QRectF cellRect(column * cell + origin.x(), row * cell + origin.y(), cell, cell);
                const QRectF part = grown.intersected(cellRect);
                if (!(part.width() > 0) || !(part.height() > 0))
                    continue;
                const auto [at, fresh] = byCell.try_emplace({row, column}, part);
                if (!fresh)
                    at->second = at->second.united(part);
            }
        }
    }
    std::vector<QRectF> result;
    result.reserve(byCell.size());
    for (const auto &[where, part] : byCell) {
        const QRectF snapped = aligned(part, step, origin);
        if (!limit || snapped.intersects(*limit))
            result.push_back(snapped);
    }
    return result;
}

QRectF TiledLayerRenderer::pieceArea(const QRectF &interior, int level, QPointF origin,
                                     const std::optional<QRectF> &limit)
{
    return pieceArea(interior, level, support(level), origin, limit);
}

QRectF TiledLayerRenderer::pieceArea(const QRectF &interior, int level, double margin, QPointF origin,
                                     const std::optional<QRectF> &limit)
{
    const double s = margin;
    const double f = std::ldexp(1.0, level);
    QRectF area = aligned(interior.adjusted(-s, -s, s, s), f, origin);
    if (limit)
        area = area.intersected(aligned(*limit, f, origin));
    return area;
}

std::optional<Piece> TiledLayerRenderer::piece(const QRectF &interior, int level, QPointF origin,
                                               const std::optional<QRectF> &limit, bool grey, const Paint &paint)
{
    return piece(interior, level, support(level), origin, limit, grey, paint);
}

std::optional<Piece> TiledLayerRenderer::piece(const QRectF &interior, int level, double margin, QPointF origin,
                                               const std::optional<QRectF> &limit, bool grey, const Paint &paint)
{
    const QRectF area = pieceArea(interior, level, margin, origin, limit);
    if (!(area.width() > 0) || !(area.height() > 0))
        return std::nullopt;
    const double widthPixels = std::trunc(area.width());
    const double heightPixels = std::trunc(area.height());
    if (widthPixels < 1 || heightPixels < 1 || widthPixels * heightPixels > double(maxPiecePixels))
        return std::nullopt;
    const int w = int(widthPixels);
    const int h = int(heightPixels);

    // A piece of a reduced level lives only until it is halved, and a stroke's pieces are made
    // again at every change of its tiles: memory let go by earlier ones is reused rather than
    // mapped afresh.
    QImage image = RasterScratch::take(w, h, grey ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) {
        qCWarning(lcRendering).noquote() << "a tile piece could not be allocated:" << w << "x" << h;
        return std::nullopt;
    }
    {
        QPainter painter(&image);
        painter.translate(-area.topLeft());
        paint(painter, area);
    }
    for (int i = 0; i < level; ++i) {
        std::optional<QImage> halved = DownsampleCache::halve(image, false);
        if (!halved || halved->isNull()) {
            qCWarning(lcRendering).noquote() << "a tile piece could not be halved";
            return std::nullopt;
        }
        image = std::move(*halved);
    }
    const QRectF owned = limit ? interior.intersected(area) : interior;
    if (!(owned.width() > 0) || !(owned.height() > 0))
        return std::nullopt;
    return Piece{owned, area, std::move(image)};
}

std::vector<Piece> TiledLayerRenderer::sideBySide(const std::vector<QRectF> &rects, const Make &make)
{
    return filled(slotsSideBySide(rects, make));
}

std::vector<Piece> TiledLayerRenderer::filled(std::vector<std::optional<Piece>> slots)
{
    std::vector<Piece> result;
    result.reserve(slots.size());
    for (std::optional<Piece> &slot : slots) {
        if (slot)
            result.push_back(std::move(*slot));
    }
    return result;
}

std::vector<std::optional<Piece>> TiledLayerRenderer::slotsSideBySide(const std::vector<QRectF> &rects,
                                                                      const Make &make)
{
    std::vector<std::optional<Piece>> slots(rects.size());
    std::vector<size_t> indices(rects.size());
    std::iota(indices.begin(), indices.end(), size_t(0));
    const auto build = [&](size_t i) {
        try {
            slots[i] = make(rects[i]);
        } catch (const std::exception &error) {
            qCWarning(lcRendering).noquote() << "a tile piece could not be made:" << error.what();
        } catch (...) {
            qCWarning(lcRendering).noquote() << "a tile piece could not be made";
        }
    };
    // Waking the pool's threads costs more than a few small pieces take to render: those are
    // built one after another on the calling thread.
    double work = 0;
    for (const QRectF &rect : rects)
        work += rect.width() * rect.height();
    if (indices.size() == 1 || work < double(parallelPixels)) {
        for (const size_t i : indices)
            build(i);
    } else if (!indices.empty()) {
        // One pool item per piece: pieces differ in size. build catches its own errors.
        ParallelBands::forEach(qint64(indices.size()), [&](qint64 i) { build(indices[size_t(i)]); });
    }
    return slots;
}

void TiledLayerRenderer::repeatEdges(QPainter &painter, const QRectF &area, const QRectF &raster)
{
    QPaintDevice *device = painter.device();
    if (!device || device->devType() != QInternal::Image)
        return;
    auto *image = static_cast<QImage *>(device);
    if (image->format() != QImage::Format_Grayscale8 || image->isNull())
        return;
    const int w = image->width();
    const int h = image->height();
    const auto at = [](double value) { return int(std::clamp(std::round(value), -1e9, 1e9)); };
    const int left = std::clamp(at(raster.left() - area.left()), 0, w);
    const int right = std::clamp(at(raster.right() - area.left()), 0, w);
    const int top = std::clamp(at(raster.top() - area.top()), 0, h);
    const int bottom = std::clamp(at(raster.bottom() - area.top()), 0, h);
    if (left >= right || top >= bottom || (left == 0 && top == 0 && right == w && bottom == h))
        return;
    repeatOutside(*image, QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

std::pair<int, int> TiledLayerRenderer::columns(double slope, double intercept, double low, double high, int first,
                                                int last)
{
    const double a = (low - intercept) / slope - 0.5;
    const double b = (high - intercept) / slope - 0.5;
    double start = 0;
    double end = 0;
    if (slope > 0) {
        start = std::ceil(a);
        end = std::ceil(b);
    } else {
        start = std::floor(b) + 1;
        end = std::floor(a) + 1;
    }
    // Clamped in floating point first: far-off lines give values no int holds.
    const auto clamp = [first, last](double value) {
        if (std::isnan(value))
            return first;
        return int(std::clamp(value, double(first), double(last)));
    };
    return {clamp(start), clamp(end)};
}

void TiledLayerRenderer::paintRaster(const RasterSnapshot &raster, const QRectF &target, QPainter &painter)
{
    // Rows are copied for a colour raster drawn one to one on whole pixels; anything else (a grey
    // raster's fill, a stretched base, a clip) is left to the snapshot.
    const QTransform m = painter.deviceTransform();
    const QPointF at = target.topLeft() + QPointF(m.dx(), m.dy());
    if (raster.grey || painter.hasClipping() || m.type() > QTransform::TxTranslate || target.width() != raster.width
        || target.height() != raster.height || at.x() != std::round(at.x()) || at.y() != std::round(at.y())) {
        raster.draw(target, painter);
        return;
    }
    const QRectF shown = BrushRaster::visibleRect(painter).intersected(target);
    if (shown.isEmpty())
        return;
    // The part of an image lying at `where` that shows, in its own pixels.
    const auto partOf = [&shown](const QImage &image, const QRectF &where) {
        return shown.intersected(where).translated(-where.topLeft()).toAlignedRect().intersected(image.rect());
    };
    // Tiles replace what lies under them: below the topmost tile that covers all that shows,
    // nothing needs drawing.
    std::optional<size_t> covering;
    for (size_t i = raster.patches.size(); i-- > 0 && !covering;) {
        const BrushPatch &patch = raster.patches[i];
        const QRectF where = patch.rect.translated(target.topLeft());
        if (where.contains(shown) && where.size() == QSizeF(patch.image.size()))
            covering = i;
    }
    if (!covering && !raster.base.isNull()) {
        const QRectF where = raster.bounds.translated(target.topLeft());
        if (where.size() != QSizeF(raster.base.size()))
            return raster.draw(target, painter);
        const QRect part = partOf(raster.base, where);
        if (!part.isEmpty()
            && !copyRows(raster.base, part, QRectF(where.topLeft() + part.topLeft(), part.size()), painter))
            return raster.draw(target, painter);
    }
    for (size_t i = covering.value_or(0); i < raster.patches.size(); ++i) {
        const BrushPatch &patch = raster.patches[i];
        const QRectF where = patch.rect.translated(target.topLeft());
        if (!where.intersects(shown))
            continue;
        const QRect part = partOf(patch.image, where);
        if (part.isEmpty())
            continue;
        if (where.size() != QSizeF(patch.image.size())
            || !copyRows(patch.image, part, QRectF(where.topLeft() + part.topLeft(), part.size()), painter)) {
            painter.save();
            painter.setClipRect(target, Qt::IntersectClip);
            BrushRaster::draw(patch.image, where, painter);
            painter.restore();
        }
    }
}

void TiledLayerRenderer::drawRaster(const std::shared_ptr<const RasterSnapshot> &snapshot,
                                    const LayerTransform &transform, QPointF centre, QPainter &painter,
                                    const LayerRenderer::Options &options)
{
    if (!snapshot)
        return;
    const QRectF whole(0, 0, snapshot->width, snapshot->height);
    withFrame(snapshot->width, snapshot->height, whole, whole, transform, centre, painter, options,
              [&snapshot](const Frame &frame, QPainter &p) {
                  const Existing existing = committedOf(snapshot, QPointF(0, 0), frame);
                  inBands(p, [&](QPainter &band) { drawExisting(existing, frame, band); });
              },
              {});
}

void TiledLayerRenderer::drawRaster(const ImportedImage &pixels, const std::shared_ptr<const RasterSnapshot> &mask,
                                    const LayerTransform &transform, QPointF centre, QPainter &painter,
                                    const LayerRenderer::Options &options)
{
    if (!mask) {
        if (pixels.snapshot)
            drawRaster(pixels.snapshot, transform, centre, painter, options);
        else
            LayerRenderer::draw(pixels.image(), transform, centre, painter, options);
        return;
    }
    if (!options.mask.isNull())
        throw std::logic_error("a layer has one mask, an image or a snapshot");
    if (!mask->grey)
        throw std::logic_error("a layer mask must be 8-bit gray");
    const std::shared_ptr<const RasterSnapshot> &snapshot = pixels.snapshot;
    const QImage image = snapshot ? QImage() : pixels.image();
    const QSize size = pixels.size();
    const QRectF whole(0, 0, size.width(), size.height());
    withFrame(
        size.width(), size.height(), whole, whole, transform, centre, painter, options,
        [&](const Frame &frame, QPainter &p) {
            const Existing existing = existingOf(snapshot, image, whole, frame);
            inBands(p, [&](QPainter &band) { drawExisting(existing, frame, band); });
        },
        [&](const Frame &frame, QPainter &p) { drawMaskSnapshot(mask, whole, frame, p); });
}

void TiledLayerRenderer::drawStroke(int width, int height, const QRectF &sourceRect,
                                    const std::vector<BrushPatch> &patches, const QImage &image,
                                    const std::shared_ptr<const RasterSnapshot> &snapshot,
                                    const LayerTransform &transform, QPointF centre, QPainter &painter,
                                    const LayerRenderer::Options &options)
{
    QRectF bounds(0, 0, width, height);
    std::vector<QRectF> changed;
    changed.reserve(patches.size());
    for (const BrushPatch &patch : patches) {
        bounds = bounds.united(patch.rect);
        changed.push_back(patch.rect);
    }
    // The stroke's pieces lie on the grid of the snapshot's cached pieces.
    const QPointF origin = (snapshot ? snapshot->anchor : QPointF(0, 0)) + sourceRect.topLeft();
    std::vector<Piece> strokePieces; // kept by the source drawer for the mask drawer

    const Paint existing = [&](QPainter &p, const QRectF &area) {
        if (snapshot)
            paintRaster(*snapshot, QRectF(sourceRect.topLeft(), QSizeF(snapshot->width, snapshot->height)), p);
        else
            drawCropped(image, sourceRect, area, p);
        for (const BrushPatch &patch : patches) {
            if (patch.rect.intersects(area))
                put(patch.image, patch.rect, p);
        }
    };
    const Drawer source = [&](const Frame &frame, QPainter &p) {
        const double f = std::ldexp(1.0, frame.level);
        const std::vector<QRectF> inside = fewestPixels(
            shownInteriors(interiors(changed, liveMargin(frame.level), liveCell, f, origin, frame.visible),
                           frame.visible, f, origin),
            frame.level, liveMargin(frame.level), origin, bounds);
        const StrokePieceCache::Stroke stroke =
            strokeOf(snapshot, image, sourceRect, bounds, origin, frame.level, false);
        strokePieces = StrokePieceCache::shared().pieces(stroke, patches, inside, [&](const QRectF &interior) {
            return piece(interior, frame.level, liveMargin(frame.level), origin, bounds, false, existing);
        });
        const Existing existing = existingOf(snapshot, image, sourceRect, frame);
        inBands(p, [&](QPainter &band) {
            drawExisting(existing, frame, band);
            for (const Piece &made : strokePieces)
                drawPiece(made, frame, band);
        });
    };
    Drawer mask;
    if (!options.mask.isNull()) {
        // Where the stroke has left the old raster, the mask reveals it fully.
        mask = [&](const Frame &frame, QPainter &p) {
            std::vector<QRectF> outside;
            for (const Piece &made : strokePieces) {
                if (!sourceRect.contains(made.interior))
                    outside.push_back(made.interior);
            }
            const QImage &maskImage = options.mask;
            const Paint reveal = [&](QPainter &painter, const QRectF &area) {
                painter.fillRect(area, Qt::white);
                drawCropped(maskImage, sourceRect, area, painter);
            };
            const std::vector<Piece> greys = sideBySide(outside, [&](const QRectF &interior) {
                return piece(interior, frame.level, liveMargin(frame.level), origin, bounds, true, reveal);
            });
            for (const Piece &grey : greys)
                drawGreyPiece(grey, frame, p);
        };
    }
    withFrame(width, height, bounds, sourceRect, transform, centre, painter, options, source, mask);
}

void TiledLayerRenderer::drawMaskStroke(int width, int height, const QRectF &layerRect,
                                        const std::vector<BrushPatch> &patches,
                                        const std::optional<ImportedImage> &mask, const QImage &image,
                                        const std::shared_ptr<const RasterSnapshot> &snapshot,
                                        const LayerTransform &transform, QPointF centre, QPainter &painter,
                                        const LayerRenderer::Options &options)
{
    if (!options.mask.isNull())
        throw std::logic_error("a mask stroke draws through the mask it paints");
    LayerRenderer::Options drawn = options;
    // A mask of committed strokes is drawn from its base and pieces, never flattened.
    const std::shared_ptr<const RasterSnapshot> maskSnapshot =
        mask && mask->snapshot && mask->snapshot->grey ? mask->snapshot : nullptr;
    const QImage maskImage = mask && !maskSnapshot ? mask->image() : QImage();
    drawn.mask = maskImage;

    const Drawer source = [&](const Frame &frame, QPainter &p) {
        const Existing existing = existingOf(snapshot, image, layerRect, frame);
        inBands(p, [&](QPainter &band) { drawExisting(existing, frame, band); });
    };
    const Drawer live = [&](const Frame &frame, QPainter &p) {
        int maskLevel = 0;
        if (frame.sampling != LayerSampling::nearest) {
            double scale = frame.mapped(layerRect).width() * frame.deviceScale;
            if (layerRect.width() > 1.0)
                scale /= layerRect.width();
            maskLevel = DownsampleCache::level(scale);
        }
        const QPointF origin = layerRect.topLeft();
        std::vector<QRectF> changed;
        changed.reserve(patches.size());
        for (const BrushPatch &patch : patches)
            changed.push_back(patch.rect);
        const double step = std::ldexp(1.0, maskLevel);
        const std::vector<QRectF> inside = fewestPixels(
            shownInteriors(interiors(changed, liveMargin(maskLevel), liveCell, step, origin, frame.visible),
                           frame.visible, step, origin),
            maskLevel, liveMargin(maskLevel), origin, layerRect);
        const Paint paint = [&](QPainter &painter, const QRectF &area) {
            painter.fillRect(area, Qt::white);
            if (maskSnapshot)
                paintRaster(*maskSnapshot, layerRect, painter);
            else if (mask)
                drawCropped(maskImage, layerRect, area, painter);
            for (const BrushPatch &patch : patches) {
                if (patch.rect.intersects(area))
                    put(patch.image, patch.rect, painter);
            }
            repeatEdges(painter, area, layerRect);
        };
        if (maskSnapshot)
            drawMaskSnapshot(maskSnapshot, layerRect, frame, p);
        const StrokePieceCache::Stroke stroke =
            strokeOf(maskSnapshot, maskImage, layerRect, layerRect, origin, maskLevel, true);
        const std::vector<Piece> greys =
            StrokePieceCache::shared().pieces(stroke, patches, inside, [&](const QRectF &interior) {
                return piece(interior, maskLevel, liveMargin(maskLevel), origin, layerRect, true, paint);
            });
        for (const Piece &grey : greys)
            drawGreyPiece(grey, frame, p);
    };
    withFrame(width, height, QRectF(0, 0, width, height), layerRect, transform, centre, painter, drawn, source, live);
}
