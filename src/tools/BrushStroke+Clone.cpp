// Whole-area painting over the stroke's tiles, and the clone source the brush paints from instead
// of a flat colour.
#include "tools/BrushStroke.h"

#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/RasterError.h"

#include <QPainter>

#include <cmath>
#include <stdexcept>

namespace {

// The whole-pixel rectangle holding r: floor of left and top, ceiling of right and bottom.
QRect outwardRect(const QRectF &r)
{
    // The size is measured from the floored corner: a span from 1.2 to 3.5 becomes left 1 and
    // width 3.
    const double left = std::floor(r.left());
    const double top = std::floor(r.top());
    return QRect(int(left), int(top), int(std::ceil(r.right()) - left), int(std::ceil(r.bottom()) - top));
}

} // namespace

// The cached pieces are keyed by tile alone, so they have to go when the source changes. An empty
// source turns cloning off, and clonePixels then returns a null image.
void BrushStroke::setClone(std::optional<Clone> source)
{
    clone = std::move(source);
    clonePieces.clear();
}

// Maps the tile into source pixels, fetches and caches the piece it needs, and resamples that into
// a raster of the tile's size. The result is null when there is no clone, the source is empty or
// the tile does not touch it.
QImage BrushStroke::clonePixels(long long key, const Tile &tile)
{
    if (!clone)
        return {};
    const QImage &image = clone->image;
    // A source that renders on demand has no image, so its stated size is used.
    const QSize imageSize = image.isNull() && clone->region ? clone->size : image.size();
    // Written as a negated comparison so that NaN is refused too; both values are divisors below.
    if (imageSize.isEmpty() || !(clone->rect.width() > 0) || !(clone->rect.height() > 0))
        return {};
    const int width = int(tile.rect.width());
    const int height = int(tile.rect.height());
    // Factors apply from left to right: tile pixel, grid, document unless the clone lies in grid
    // space, then source pixel. With a 200 pixel image on a rectangle 100 wide at x = 50, position
    // 60 becomes 10 and then 20.
    QTransform toSource = QTransform::fromTranslate(tile.rect.x(), tile.rect.y());
    if (!clone->gridSpace)
        toSource = toSource * tileGrid.toDocument;
    toSource = toSource * QTransform::fromTranslate(-clone->rect.x(), -clone->rect.y())
        * QTransform::fromScale(imageSize.width() / clone->rect.width(), imageSize.height() / clone->rect.height());

    auto cached = clonePieces.find(key);
    if (cached == clonePieces.end()) {
        // Two extra pixels per side give the interpolation neighbours to read; the cut to the
        // image keeps the request inside the source.
        const QRect wanted = outwardRect(toSource.mapRect(QRectF(0, 0, width, height)).adjusted(-2, -2, 2, 2))
                                 .intersected(QRect(QPoint(0, 0), imageSize));
        if (wanted.isEmpty())
            return {};
        QImage piece = clone->region ? (*clone->region)(wanted) : image.copy(wanted);
        if (piece.isNull())
            throw RasterError(RasterError::renderFailed);
        // Grey sources (a mask's blur) are handed on as grey colour.
        if (piece.format() != QImage::Format_RGBA8888_Premultiplied)
            piece = BrushRaster::copy(piece);
        // The origin is kept because pixel (0, 0) of the piece is this pixel of the source.
        cached = clonePieces.emplace(key, ClonePiece{std::move(piece), wanted.topLeft()}).first;
    }
    const ClonePiece &piece = cached->second;
    const QTransform toPiece = toSource * QTransform::fromTranslate(-piece.origin.x(), -piece.origin.y());

    // Scaling, rotation or shear needs the painter's interpolation; a pure translation is handled
    // below.
    if (toPiece.type() > QTransform::TxTranslate) {
        QImage result = BrushRaster::context(width, height, false);
        QPainter painter(&result);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The painter wants the map from piece to tile, the reverse of toPiece.
        painter.setTransform(toPiece.inverted());
        painter.drawImage(QPointF(0, 0), piece.image);
        return result;
    }
    const double dx = toPiece.dx();
    const double dy = toPiece.dy();
    const double fx = std::floor(dx);
    const double fy = std::floor(dy);
    const bool fractional = dx != fx || dy != fy;
    // A fractional shift needs one more column and row.
    const int grow = fractional ? 1 : 0;
    QImage raster = BrushRaster::context(width + grow, height + grow, false);
    {
        QPainter painter(&raster);
        BrushRaster::draw(piece.image, QRectF(-fx, -fy, piece.image.width(), piece.image.height()), painter);
    }
    if (!fractional)
        return raster;
    // With dx = 3.25 the draw above takes the whole 3, the shift is 0.75 and the copy starts at
    // pixel 1, a net move of -0.25.
    const QImage shifted = BrushRaster::shiftedByFraction(raster, 1 - (dx - fx), 1 - (dy - fy));
    QImage result = shifted.copy(1, 1, width, height);
    if (result.isNull())
        throw RasterError(RasterError::renderFailed);
    return result;
}

void BrushStroke::fillClone(const QImage &source, const QImage &coverage, double opacity, QImage &target,
                            const QImage &clip, bool replace)
{
    const bool grey = target.format() == QImage::Format_Grayscale8;
    if (source.format() != QImage::Format_RGBA8888_Premultiplied || (grey && replace))
        throw std::logic_error("a clone samples premultiplied colour, and a mask never copies");
    const int width = coverage.width();
    const int height = coverage.height();
    // Larger rasters are accepted; only the coverage's area from the top left is used.
    if (source.width() < width || source.height() < height || target.width() < width || target.height() < height
        || (!clip.isNull() && (clip.width() < width || clip.height() < height)))
        throw std::logic_error("a clone fill needs rasters the size of its coverage");
    const float strength = float(opacity);
    for (int y = 0; y < height; ++y) {
        const uchar *from = source.constScanLine(y);
        const uchar *cover = coverage.constScanLine(y);
        const uchar *cut = clip.isNull() ? nullptr : clip.constScanLine(y);
        uchar *to = target.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // c is the coverage and e the coverage times the opacity; the clip scales both.
            float c = cover[x] / 255.0f;
            float e = strength * c;
            if (cut) {
                c *= cut[x] / 255.0f;
                e *= cut[x] / 255.0f;
            }
            const uchar *s = from + 4 * x;
            if (replace) {
                if (c <= 0)
                    continue;
                // Copying removes the target by c but adds the source by e: at full coverage and
                // opacity 0.5 a source value of 200 becomes 100, and nothing of the target
                // remains.
                const float k = 1 - c;
                uchar *t = to + 4 * x;
                for (int i = 0; i < 4; ++i)
                    t[i] = uchar(s[i] * e + t[i] * k + 0.5f);
            } else {
                if (e <= 0)
                    continue;
                // Source-over for premultiplied colour: an opaque source of 200 at e = 0.5 over
                // 100 gives 150. The added 0.5 rounds, as the cast truncates.
                const float k = 1 - s[3] / 255.0f * e;
                if (grey) {
                    // The first channel serves as the grey value.
                    to[x] = uchar(s[0] * e + to[x] * k + 0.5f);
                } else {
                    uchar *t = to + 4 * x;
                    for (int i = 0; i < 3; ++i)
                        t[i] = uchar(s[i] * e + t[i] * k + 0.5f);
                    t[3] = uchar(t[3] * k + e * s[3] + 0.5f);
                }
            }
        }
    }
}
