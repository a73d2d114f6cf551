#include "document/FolderMaskClip.h"

#include "raster/RasterError.h"
#include "raster/RasterMemory.h"
#include "raster/BrushRaster.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTransform>

#include <map>

namespace {

QImage alphaImage(int width, int height)
{
    QImage image = RasterMemory::allocate(width, height, QImage::Format_Alpha8);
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

    QTransform t;
    t.translate(center.x(), center.y());
    t.rotate(placement.degrees());
    t.scale(placement.flipX ? -1 : 1, placement.flipY ? -1 : 1);
    {
        QPainter clipPainter(&clip);
        clipPainter.setRenderHint(QPainter::SmoothPixmapTransform, quality(placement.sampling) != 0);
        clipPainter.setRenderHint(QPainter::Antialiasing);
        clipPainter.setTransform(t * painter.deviceTransform());
        clipPainter.drawImage(QRectF(-w / 2, -h / 2, w, h), view, QRectF(view.rect()));
    }

    QPainter targetPainter(&target);
    if (!targetPainter.isActive())
        throw RasterError(RasterError::renderFailed);
    targetPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    targetPainter.drawImage(QRectF(target.rect()), clip);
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
        QImage clip = combined(parentOf(*group), depth + 1);
        if (const std::optional<Clip> clipFunction = clipOf(*group)) {
            if (clip.isNull()) {
                const QPaintDevice *device = painter.device();
                clip = alphaImage(device ? device->width() : 0, device ? device->height() : 0);
                clip.fill(255); // nothing clipped yet
            }
            (*clipFunction)(painter, clip);
        }
        memo[*group] = clip;
        return clip;
    };
    for (const QUuid &id : ids)
        output(id, combined(parentOf(id), 0));
}
