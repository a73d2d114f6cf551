#pragma once

#include "document/LayerTransform.h"

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QSizeF>

// The small previews of a layer and of its mask in the layers panel: the whole document area
// scaled to fit a square of `side` logical pixels, with the raster drawn through its own
// placement. The pixmaps have device pixel ratio 2: their pixel size is twice the logical size.
// GUI thread (they make QPixmaps).
class CanvasThumbnail
{
public:
    // The logical size: the document fitted into side × side, each side rounded half away from
    // zero and at least 1; side × side (truncated) for an empty or non-finite document.
    static QSize fittedSize(QSizeF document, double side);

    // The layer over a dark checkerboard of 12-pixel cells. A null image gives the bare board.
    static QPixmap layer(const QImage &image, const LayerTransform &transform, QSizeF document,
                         double side);

    // The mask as grey pixels over the grey level its border implies; the transform is the
    // mask's placement.
    static QPixmap mask(const QImage &mask, const LayerTransform &transform, QSizeF document,
                        double side);
};
