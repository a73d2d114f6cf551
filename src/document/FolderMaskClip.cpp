/*
 * Cuts layers by the masks of the groups around them, through alpha images as large as the surface
 * being painted. The walk goes from a layer up its enclosing groups and combines their clips from
 * the outermost inward, keeping each group's result for the other layers of the same call. The
 * multiplying itself is done by the caller's clip functions, normally through apply, which renders
 * one mask into a scratch image and then cuts the target with it.
 */
#include "document/FolderMaskClip.h"

#include "raster/RasterError.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"
#include "raster/RasterScratch.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTransform>

#include <cstring>
#include <map>

namespace {

// Zero-filled; the memory of an earlier clip when one has been let go.
QImage alphaImage(int width, int height)
{
    QImage image = RasterScratch::take(width, height, QImage::Format_Alpha8);
    if (image.isNull())
        throw RasterError(RasterError::renderFailed);
    return image;
}

} // namespace

void FolderMaskClip::apply(QPointF center, const QPainter &painter, QImage &target,
                           double scale) const
{
    const double w = placement.width * scale;
    const double h = placement.height * scale;
    const QImage view = BrushRaster::alphaView(image); // refuses anything but grey first
    QImage clip = alphaImage(target.width(), target.height()); // all 0: nothing passes yet

    // Qt applies the last call first: the box, centred on the origin, is flipped, then turned,
    // then moved to center, so flips and turns keep the middle in place.
    QTransform t;
    t.translate(center.x(), center.y());
    t.rotate(placement.degrees());
    t.scale(placement.flipX ? -1 : 1, placement.flipY ? -1 : 1);
    {
        // Confined to this block because the painter must have ended before clip is read as a
        // source below.
        QPainter clipPainter(&clip);
        clipPainter.setRenderHint(QPainter::SmoothPixmapTransform, quality(placement.sampling) != 0);
        clipPainter.setRenderHint(QPainter::Antialiasing);
        const QTransform toDevice = t * painter.deviceTransform();
        clipPainter.setTransform(toDevice);
        // A large clip is drawn in row bands on the pool, a painter each.
        const auto drawMask = [&](QPainter &p) { p.drawImage(QRectF(-w / 2, -h / 2, w, h), view, QRectF(view.rect())); };
        if (!paintInBands(clipPainter, clip.rect(), toDevice, drawMask))
            drawMask(clipPainter);
    }

    QPainter targetPainter(&target);
    if (!targetPainter.isActive())
        throw RasterError(RasterError::renderFailed);
    // Keeps the target in proportion to the clip's alpha: 200 under a clip of 128 becomes about
    // 100, and everything outside the mask's box becomes 0.
    targetPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    const auto cut = [&](QPainter &p) { p.drawImage(QRectF(target.rect()), clip); };
    if (!paintInBands(targetPainter, target.rect(), QTransform(), cut))
        cut(targetPainter);
}

void FolderMaskClip::draw(const std::vector<QUuid> &ids,
                          const std::function<std::optional<QUuid>(QUuid)> &parentOf,
                          const std::function<std::optional<Clip>(QUuid)> &clipOf,
                          const QPainter &painter,
                          const std::function<void(QUuid, const QImage &)> &output)
{
    std::map<QUuid, QImage> memo;
    const std::function<QImage(std::optional<QUuid>, int)> combined
        = [&](std::optional<QUuid> group, int depth) -> QImage {
        if (!group || depth >= maxDepth)
            return QImage();
        const auto known = memo.find(*group);
        if (known != memo.end())
            return known->second;
        // The enclosing groups come first. The copy shares its pixels with the remembered parent
        // clip until it is written to, and QImage then detaches, so the parent's entry stays as it
        // was.
        QImage clip = combined(parentOf(*group), depth + 1);
        if (const std::optional<Clip> clipFunction = clipOf(*group)) {
            if (clip.isNull()) {
                const QPaintDevice *device = painter.device();
                clip = alphaImage(device ? device->width() : 0, device ? device->height() : 0);
                // Fetched once before the bands start, since a non-const bits() may detach.
                uchar *const bits = clip.bits();
                const qsizetype stride = clip.bytesPerLine();
                parallelBands(clip.height(), stride, [&](int top, int rows) {
                    std::memset(bits + top * stride, 255, size_t(rows) * size_t(stride)); // nothing clipped yet
                });
            }
            (*clipFunction)(painter, clip);
        }
        // A null result is remembered too, so unmasked groups are not walked again.
        memo[*group] = clip;
        return clip;
    };
    // Starting at the parent leaves out a mask of the layer itself.
    for (const QUuid &id : ids)
        output(id, combined(parentOf(id), 0));
}
