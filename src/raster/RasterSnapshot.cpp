/*
 * Keeps an edited raster as one base image plus a list of patches, and paints, flattens or extends
 * it. replacing moves the old patches into the new frame's coordinates, cuts them around the new
 * ones, trims the list to the frame and builds a new object that shares the base and the uncut
 * images. makeImage and thumbnail both paint through draw, which lays the patches over the base in
 * list order; makeImage alone keeps its result, under the mutex. Image cache keys tell which
 * images two snapshots have in common.
 */
#include "raster/RasterSnapshot.h"

#include "raster/RasterError.h"
#include "raster/BrushRaster.h"
#include "raster/RasterThumbnail.h"

#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

namespace {

// A copy of the part of an image under `area` (image pixels, aligned outward). A piece of pixels
// that cannot be copied would silently vanish from the raster, so it is reported instead.
QImage copyOf(const QImage &image, const QRectF &area)
{
    const QRect pixels = area.toAlignedRect();
    // Nothing to copy is not a failure: a null image or an area wholly outside it gives a null
    // result, and only a failed copy of existing pixels throws.
    if (image.isNull() || pixels.intersected(image.rect()).isEmpty())
        return {};
    QImage copy = image.copy(pixels);
    if (copy.isNull())
        throw RasterError(RasterError::renderFailed);
    return copy;
}

// The parts of piece outside cut: top and bottom bands at full width, then left and right
// between them; each kept only when it has positive width and height.
void appendOutside(const BrushPatch &piece, const QRectF &cut, std::vector<BrushPatch> &out)
{
    const QRectF p = piece.rect;
    // The cut has to overlap the piece, which replacing checks first. A piece (0, 0, 256, 256) cut
    // by (100, 50, 300, 100) overlaps in (100, 50, 156, 100): the top band is 50 high, the bottom
    // one starts at y 150 and is 106 high, the left one is 100 wide, and the right one has width 0
    // and is left out.
    const QRectF i = p.intersected(cut);
    const QRectF bands[4] = {
        QRectF(p.x(), p.y(), p.width(), i.y() - p.y()),
        QRectF(p.x(), i.bottom(), p.width(), p.bottom() - i.bottom()),
        QRectF(p.x(), i.y(), i.x() - p.x(), i.height()),
        QRectF(i.right(), i.y(), p.right() - i.right(), i.height()),
    };
    for (const QRectF &band : bands) {
        if (band.width() > 0 && band.height() > 0)
            out.push_back({band, copyOf(piece.image, band.translated(-p.topLeft()))});
    }
}

// The images of a base and patches, each once, null ones left out.
std::vector<RasterSnapshot::ImagePart> partsOf(const QImage &base, const std::vector<BrushPatch> &patches)
{
    std::vector<RasterSnapshot::ImagePart> parts;
    parts.reserve(patches.size() + 1);
    std::unordered_set<qint64> seen;
    seen.reserve(patches.size() + 1);
    const auto add = [&](const QImage &image) {
        // Copies of a QImage that share their pixels have the same cache key, so an image used by
        // several patches is counted once.
        if (!image.isNull() && seen.insert(image.cacheKey()).second)
            parts.emplace_back(image.cacheKey(), qint64(image.sizeInBytes()));
    };
    add(base);
    for (const BrushPatch &patch : patches)
        add(patch.image);
    return parts;
}

// Starts at 1 so that no tiled raster has the serial 0 that means "no snapshot".
std::atomic<quint64> nextSerial{1};

} // namespace

// Relaxed order is enough for the serial: the numbers must only differ, and no other memory is
// published through them.
RasterSnapshot::RasterSnapshot(int width, int height, QImage base, QRectF bounds, std::vector<BrushPatch> patches,
                               bool grey, std::optional<QPointF> anchor, double fill, Lineage lineage)
    : serial(nextSerial.fetch_add(1, std::memory_order_relaxed))
    , width(width)
    , height(height)
    , base(std::move(base))
    , bounds(bounds)
    , patches(std::move(patches))
    , grey(grey)
    , anchor(anchor.value_or(bounds.topLeft()))
    , fill(fill)
    , lineage(std::move(lineage))
{
}

void RasterSnapshot::draw(const QRectF &target, QPainter &painter) const
{
    painter.save();
    // Intersecting keeps the caller's own clip in force and stops a base or patch that reaches
    // past the raster from painting outside target.
    painter.setClipRect(target, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (grey) {
        const float level = float(fill);
        painter.fillRect(target, QColor::fromRgbF(level, level, level, 1.0f));
    }
    // Leaves before the divisions by width and height below; an empty grey raster has still filled
    // target by then.
    if (width <= 0 || height <= 0) {
        painter.restore();
        return;
    }
    const double sx = target.width() / width;
    const double sy = target.height() / height;
    const QRectF visible = BrushRaster::visibleRect(painter);

    if (!base.isNull()) {
        const QRectF d(bounds.x() * sx + target.x(), bounds.y() * sy + target.y(), bounds.width() * sx,
                       bounds.height() * sy);
        const QRectF shown = d.intersected(visible);
        if (shown.width() > 0 && shown.height() > 0 && d.width() > 0 && d.height() > 0) {
            const double bw = base.width();
            const double bh = base.height();
            // Maps the visible part back to base pixels, rounded outward so partly visible edge
            // pixels stay in, then held within the base. With a 1000-pixel base shown 500 wide
            // from x 0 and x 100 to 200 visible, this takes pixels 200 to 400.
            const QRect sub = QRectF((shown.x() - d.x()) / d.width() * bw, (shown.y() - d.y()) / d.height() * bh,
                                     shown.width() / d.width() * bw, shown.height() / d.height() * bh)
                                  .toAlignedRect()
                                  .intersected(base.rect());
            if (!sub.isEmpty()) {
                // A view of exactly the pixels that show, sharing the base's bytes.
                const int bytesPerPixel = base.depth() / 8;
                // The view owns no memory and relies on base staying alive; the offset into the
                // row needs a format with whole bytes per pixel.
                const QImage view(base.constBits() + qsizetype(sub.y()) * base.bytesPerLine()
                                      + qsizetype(sub.x()) * bytesPerPixel,
                                  sub.width(), sub.height(), base.bytesPerLine(), base.format());
                // The destination is worked out from the rounded pixels, not from the visible
                // rectangle, so the scale stays that of the whole base: pixels 200 to 400 of the
                // example land on x 100 to 200.
                BrushRaster::draw(view,
                                  QRectF(sub.x() / bw * d.width() + d.x(), sub.y() / bh * d.height() + d.y(),
                                         sub.width() / bw * d.width(), sub.height() / bh * d.height()),
                                  painter);
            }
        }
    }

    for (const BrushPatch &patch : patches) {
        const QRectF p(patch.rect.x() * sx + target.x(), patch.rect.y() * sy + target.y(), patch.rect.width() * sx,
                       patch.rect.height() * sy);
        if (p.intersects(visible))
            BrushRaster::draw(patch.image, p, painter);
    }
    painter.restore();
}

QImage RasterSnapshot::makeImage() const
{
    // Held while drawing, so concurrent callers wait and then share one image. If the drawing
    // throws, materialized stays null and the next call starts over.
    const std::lock_guard lock(mutex);
    if (materialized.isNull()) {
        QImage image = BrushRaster::context(width, height, grey);
        QPainter painter(&image);
        draw(QRectF(0, 0, width, height), painter);
        // Copying a QImage that is still being painted on makes a deep copy, so painting ends
        // before the image is kept.
        painter.end();
        materialized = image;
        flattened.store(true, std::memory_order_release);
    }
    return materialized;
}

bool RasterSnapshot::hasMaterializedPixels() const
{
    return flattened.load(std::memory_order_acquire);
}

QImage RasterSnapshot::thumbnail() const
{
    // Draws base and patches directly at the reduced size, so a thumbnail does not cause the full
    // raster to be flattened.
    const QSize size = RasterThumbnail::sizeFor(QSize(width, height));
    const int w = size.width();
    const int h = size.height();
    QImage image = BrushRaster::context(w, h, grey);
    QPainter painter(&image);
    draw(QRectF(0, 0, w, h), painter);
    return image;
}

std::vector<QPoint> RasterSnapshot::cells(const QRectF &rect)
{
    std::vector<QPoint> result;
    // Written as a negation so that a NaN size also counts as empty.
    if (!(rect.width() > 0 && rect.height() > 0))
        return result;
    const int firstColumn = int(std::floor(rect.x() / cellSize));
    // The right and bottom edges are exclusive: x 0 with width 256 touches column 0 alone, while x
    // 200 with width 100 gives ceil(300 / 256) - 1 = 1, so columns 0 and 1.
    const int lastColumn = int(std::ceil((rect.x() + rect.width()) / cellSize)) - 1;
    const int firstRow = int(std::floor(rect.y() / cellSize));
    const int lastRow = int(std::ceil((rect.y() + rect.height()) / cellSize)) - 1;
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column)
            result.emplace_back(column, row);
    return result;
}

std::vector<RasterSnapshot::ImagePart> RasterSnapshot::partImages() const
{
    return partsOf(base, patches);
}

std::shared_ptr<const RasterSnapshot> RasterSnapshot::replacing(const std::optional<ImportedImage> &source,
                                                                const QRectF &sourceRect,
                                                                const std::vector<BrushPatch> &patches,
                                                                const QRectF &frame, bool grey, double fill)
{
    const QPointF origin = frame.topLeft();
    std::vector<BrushPatch> moved;
    moved.reserve(patches.size());
    for (const BrushPatch &patch : patches)
        moved.push_back({patch.rect.translated(-origin), patch.image});

    const auto cellKey = [](const QPoint &cell) { return std::pair(cell.y(), cell.x()); };
    // Lists the new patches by cell, so each old patch is compared only with those sharing a cell
    // with it.
    std::map<std::pair<int, int>, std::vector<size_t>> index;
    for (size_t k = 0; k < moved.size(); ++k)
        for (const QPoint &cell : cells(moved[k].rect))
            index[cellKey(cell)].push_back(k);

    // The old raster's origin in the new one's coordinates: a source at (100, 50) and a frame at
    // (80, 50) shift old patches by (20, 0).
    const QPointF d = sourceRect.topLeft() - origin;
    const RasterSnapshot *previous = source && source->snapshot ? source->snapshot.get() : nullptr;

    std::vector<BrushPatch> next;
    if (previous) {
        for (const BrushPatch &old : previous->patches) {
            const BrushPatch q{old.rect.translated(d), old.image};
            // A set, because a new patch spanning several cells is found once in each.
            std::set<size_t> overlapping;
            for (const QPoint &cell : cells(q.rect)) {
                const auto found = index.find(cellKey(cell));
                if (found != index.end())
                    overlapping.insert(found->second.begin(), found->second.end());
            }
            // Starts as the whole old patch and shrinks with every new patch that overlaps it; one
            // fully covered ends with no pieces. Sharing a cell does not prove an overlap, hence
            // the test on each piece. An untouched piece keeps its image and cache key.
            std::vector<BrushPatch> pieces{q};
            for (const size_t k : overlapping) {
                std::vector<BrushPatch> kept;
                for (const BrushPatch &piece : pieces) {
                    if (!piece.rect.intersects(moved[k].rect))
                        kept.push_back(piece);
                    else
                        appendOutside(piece, moved[k].rect, kept);
                }
                pieces = std::move(kept);
            }
            next.insert(next.end(), pieces.begin(), pieces.end());
        }
    }
    // New patches go last, so where they overlap one another the later one shows.
    next.insert(next.end(), moved.begin(), moved.end());

    // Cut the list to the new raster.
    const QRectF raster(0, 0, frame.width(), frame.height());
    std::vector<BrushPatch> clipped;
    clipped.reserve(next.size());
    for (BrushPatch &patch : next) {
        if (!patch.rect.intersects(raster))
            continue;
        const QRectF inside = patch.rect.intersected(raster);
        // A patch wholly inside keeps its shared image; one across the edge gets a smaller copy.
        if (inside == patch.rect)
            clipped.push_back(std::move(patch));
        else
            clipped.push_back({inside, copyOf(patch.image, inside.translated(-patch.rect.topLeft()))});
    }

    QImage base;
    QRectF bounds;
    QPointF anchor;
    Lineage lineage;
    if (previous) {
        // The base is neither copied nor cut to the frame; only its bounds and the anchor move,
        // and draw clips what falls outside.
        base = previous->base;
        bounds = previous->bounds.translated(d);
        anchor = previous->anchor + d;
    } else {
        if (source)
            base = source->image();
        bounds = QRectF(sourceRect.x() - frame.x(), sourceRect.y() - frame.y(), sourceRect.width(),
                        sourceRect.height());
        anchor = d;
    }
    if (previous) {
        // The images each of the two holds that the other does not.
        lineage.parent = previous->serial;
        const std::vector<ImagePart> before = previous->partImages();
        std::unordered_set<qint64> unmatched;
        unmatched.reserve(before.size());
        for (const ImagePart &part : before)
            unmatched.insert(part.first);
        // Matched keys are erased as they are met, so those left over were dropped. If the parent
        // held keys 1, 2, 3 and the new list holds 1, 3, 4, then 4 is added and 2 dropped.
        for (const ImagePart &part : partsOf(base, clipped)) {
            if (!unmatched.erase(part.first))
                lineage.added.push_back(part);
        }
        for (const ImagePart &part : before) {
            if (unmatched.contains(part.first))
                lineage.dropped.push_back(part);
        }
    }
    // base and clipped are moved away only here, after partsOf has read them for the lineage.
    return std::make_shared<const RasterSnapshot>(int(frame.width()), int(frame.height()), std::move(base), bounds,
                                                  std::move(clipped), grey, anchor, fill, std::move(lineage));
}
