#include "raster/ImportedImage.h"

#include "raster/RasterSnapshot.h"

ImportedImage::ImportedImage(QImage image, QImage thumbnail, QString name)
    : thumbnail(std::move(thumbnail))
    , name(std::move(name))
    , fullImage(std::move(image))
{
}

ImportedImage::ImportedImage(std::shared_ptr<const RasterSnapshot> snapshot, QImage thumbnail, QString name)
    : thumbnail(std::move(thumbnail))
    , name(std::move(name))
    , snapshot(std::move(snapshot))
{
}

QSize ImportedImage::size() const
{
    return snapshot ? QSize(snapshot->width, snapshot->height) : fullImage.size();
}

QImage ImportedImage::image() const
{
    return snapshot ? snapshot->makeImage() : fullImage;
}

ImageIdentity ImportedImage::identity() const
{
    // A tiled raster is named by its snapshot's serial, never by the snapshot's address: the
    // allocator hands a freed address to the next snapshot at once, and an identity remembered
    // without the raster (a live shape or text, a cache key) must never name another raster.
    if (snapshot)
        return ImageIdentity{quintptr(snapshot->serial), 0};
    return ImageIdentity{0, fullImage.cacheKey()};
}

qint64 ImportedImage::byteCount() const
{
    if (!snapshot)
        return fullImage.sizeInBytes();
    return qint64(snapshot->width) * snapshot->height * (snapshot->grey ? 1 : 4);
}
