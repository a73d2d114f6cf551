#pragma once

#include <QImage>
#include <QSize>

// The program's one thumbnail maker: the small image an ImportedImage carries for lists, cells
// and the navigator. Stateless; callable from any thread.
class RasterThumbnail
{
public:
    // The longest side of a thumbnail.
    static constexpr int side = 96;

    // The thumbnail size of a raster of `size`: a longer side above 96 becomes 96 and the other
    // side is scaled in proportion, rounded to the nearest whole pixel (halves up), at least 1;
    // a raster of at most 96 pixels a side keeps its size (never enlarged). Empty for an empty
    // size.
    static QSize sizeFor(QSize size);

    // A thumbnail of the image, of sizeFor(image.size()), each pixel copied from the nearest source
    // pixel (the one under the thumbnail pixel's centre). With grey set, the image must be 8-bit
    // grey and so is the thumbnail; otherwise the thumbnail is premultiplied RGBA and grey sources
    // become opaque grey colour. An image that already has the thumbnail's size and format is
    // returned itself, sharing its pixels. A null image gives a null image, and so does a thumbnail
    // that cannot be allocated.
    static QImage of(const QImage &image, bool grey = false);
};
