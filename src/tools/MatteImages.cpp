/*
 * Wraps Qt's image conversions so that each result passes through checked, which turns a null
 * image into an exception.
 */
#include "tools/MatteImages.h"

#include "raster/RasterError.h"

namespace MatteImages {

QImage checked(QImage image)
{
    if (image.isNull())
        throw RasterError(RasterError::renderFailed);
    return image;
}

QImage colour(const QImage &image)
{
    return checked(image.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
}

QImage grey(const QImage &image)
{
    return checked(image.convertToFormat(QImage::Format_Grayscale8));
}

QImage resampled(const QImage &image, QSize size)
{
    const QImage source = colour(image);
    if (source.size() == size)
        return source;
    // Converted again after scaling, so the promised format holds whatever format the scaler
    // returns.
    return colour(checked(source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

} // namespace MatteImages
