// Reading the colour of the picture under a point, as the canvas shows it.
#include "session/EditorSession.h"

#include "raster/BrushRaster.h"
#include "raster/Logging.h"
#include "raster/RasterError.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

std::optional<PaletteColor> EditorSession::sampleCompositeColor(QPointF point) const
{
    if (!document || !(point.x() >= 0) || !(point.y() >= 0) || !(point.x() < document->width)
        || !(point.y() < document->height))
        return std::nullopt;
    QImage pixel;
    try {
        pixel = BrushRaster::context(1, 1, false);
        QPainter painter(&pixel);
        if (!painter.isActive())
            throw RasterError(RasterError::renderFailed);
        // The document pixel holding the point lands on the raster's only pixel.
        painter.translate(-std::floor(point.x()), -std::floor(point.y()));
        drawLiveComposite(*document, painter, false);
    } catch (const RasterError &e) {
        qCWarning(lcApp) << "the colour under the pointer cannot be read:" << e.what();
        return std::nullopt;
    }
    const uchar *bytes = pixel.constBits(); // premultiplied RGBA
    const int alpha = bytes[3];
    if (alpha == 0)
        return std::nullopt;
    const auto channel = [alpha](int byte) {
        return std::round(255.0 * std::min(alpha, byte) / alpha) / 255.0;
    };
    return PaletteColor{channel(bytes[0]), channel(bytes[1]), channel(bytes[2])};
}
