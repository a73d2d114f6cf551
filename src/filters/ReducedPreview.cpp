#include "filters/ReducedPreview.h"

#include "raster/BrushRaster.h"
#include "raster/RasterSnapshot.h"

#include <QPainter>

#include <algorithm>

ReducedPreview ReducedPreview::of(const ImportedImage &source, const LayerTransform &placement, int side)
{
    const QSize size = source.size();
    const QTransform sourceToDocument = BrushRaster::pixelToDocument(placement, size.width(), size.height());
    const double f = double(side) / std::max(size.width(), size.height());
    if (!(f < 1))
        return ReducedPreview{source.image(), sourceToDocument, sourceToDocument};
    const int w = std::max(1, int(size.width() * f));
    const int h = std::max(1, int(size.height() * f));
    QImage image = BrushRaster::context(w, h, false);
    {
        QPainter painter(&image);
        const QRectF target(0, 0, w, h);
        if (source.snapshot)
            source.snapshot->draw(target, painter);
        else
            BrushRaster::draw(source.image(), target, painter);
    }
    return ReducedPreview{image, sourceToDocument, BrushRaster::pixelToDocument(placement, w, h)};
}
