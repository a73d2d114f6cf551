/*
 * Builds and compares layers, finds them by id, and decides whether a stored shape or text still
 * describes a layer's pixels. Raster identity settles both equality and liveness, so no pixels are
 * read. Both constructors here draw a fresh UUID, so two layers built from the same image still
 * compare unequal.
 */
#include "document/ImageLayer.h"

namespace {

LayerTransform placementAt(double x, double y, double width, double height)
{
    LayerTransform transform;
    transform.x = x;
    transform.y = y;
    transform.width = width;
    transform.height = height;
    transform.angle = 0;
    transform.flipX = false;
    transform.flipY = false;
    transform.sampling = LayerSampling::highQuality;
    return transform;
}

bool sameRaster(const std::optional<ImportedImage> &a, const std::optional<ImportedImage> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Both sides are present or both absent by now, so testing one is enough before dereferencing
    // the two.
    return !a || a->identity() == b->identity();
}

} // namespace

ImageLayer::ImageLayer(const QString &name, QSizeF size)
    : id(QUuid::createUuid())
    , transform(placementAt(0, 0, size.width(), size.height()))
    , name(name)
{
}

ImageLayer::ImageLayer(const ImportedImage &image, QPointF topLeft)
    : id(QUuid::createUuid())
    , image(image)
    , transform(placementAt(topLeft.x(), topLeft.y(), image.size().width(), image.size().height()))
    , name(image.name)
{
}

bool operator==(const ImageLayer &a, const ImageLayer &b)
{
    return a.id == b.id && sameRaster(a.image, b.image) && a.transform == b.transform
        && a.name == b.name && a.isVisible == b.isVisible && a.parentID == b.parentID
        && a.isGroup == b.isGroup && a.opacity == b.opacity && a.blendMode == b.blendMode
        && a.maskSourceID == b.maskSourceID && a.mask == b.mask && a.adjustment == b.adjustment
        && a.shape == b.shape && a.effects == b.effects && a.text == b.text;
}

int indexOf(const std::vector<ImageLayer> &layers, const std::optional<QUuid> &id)
{
    if (!id)
        return -1;
    // A linear scan, so the result is a position that goes stale once the vector is reordered.
    for (size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].id == *id)
            return int(i);
    }
    return -1;
}

std::optional<LayerShape> ImageLayer::liveShape() const
{
    // A stale shape is only hidden, not erased: if a raster with the recorded identity is put
    // back, the shape is live again.
    if (!shape || !image || image->identity() != shape->identity)
        return std::nullopt;
    return *shape;
}

std::optional<LayerTextStyle> ImageLayer::liveText() const
{
    if (!text || !image || image->identity() != text->imageIdentity)
        return std::nullopt;
    return text->style;
}
