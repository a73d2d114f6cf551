#pragma once

#include <QImage>
#include <QSize>

// The conversions the matte code (guided matte, subject matte, object selection) shares. Each
// throws RasterError(renderFailed) when Qt gives a null image (a failed conversion or
// allocation) instead of passing it on.
namespace MatteImages {

QImage checked(QImage image);
// As premultiplied RGBA8888.
QImage colour(const QImage &image);
// As Grayscale8.
QImage grey(const QImage &image);
// Smoothly resampled to exactly the size, the aspect ratio ignored, as premultiplied RGBA8888.
QImage resampled(const QImage &image, QSize size);

} // namespace MatteImages
