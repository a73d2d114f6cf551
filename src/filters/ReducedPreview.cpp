#include "filters/ReducedPreview.h"

#include "raster/BrushRaster.h"
#include "render/DownsampleCache.h"
#include "raster/RasterSnapshot.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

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

ReducedPreview ReducedPreview::atLevel(const QImage &source, const QTransform &sourceToDocument, int level)
{
    if (level <= 0)
        return ReducedPreview{source, sourceToDocument, sourceToDocument};
    const ReducedImage reduced = DownsampleCache::shared().imageAtLevel(source, level);
    const double step = std::ldexp(1.0, reduced.level);
    return ReducedPreview{reduced.image, sourceToDocument, QTransform::fromScale(step, step) * sourceToDocument};
}

int ReducedPreview::reducingLevel(const ImportedImage &source, const LayerTransform &placement, double zoom,
                                  QSize preview)
{
    const QSize pixels = source.size();
    if (source.snapshot || pixels.isEmpty())
        return 0;
    // As the canvas picks a level: by the smaller of the two drawing scales.
    const double across = zoom * placement.width / pixels.width();
    const double down = zoom * placement.height / pixels.height();
    const int level = DownsampleCache::level(std::min(across, down));
    const auto reduced = [level](int side) { return (qint64(side) + (qint64(1) << level) - 1) >> level; };
    if (level == 0 || reduced(pixels.width()) >= preview.width() || reduced(pixels.height()) >= preview.height())
        return 0;
    return level;
}
