#pragma once

#include <QImage>
#include <QRectF>

// Pixels rendered from under the selection: premultiplied RGBA exactly the size of `region`, a
// whole-pixel area of the document inside the canvas, at least 1 x 1.
struct CopiedPixels
{
    QImage image;
    QRectF region;
};
