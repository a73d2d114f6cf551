#include "io/ImageImporter.h"

#include "document/DocumentLimits.h"
#include "filters/pixels/PixelAdjust.h"
#include "tools/BrushRaster.h"

#include <QColorSpace>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <cmath>

namespace {

// Whether the root element of an uncompressed SVG file states a width or height of zero (or
// less), whatever its unit. Such a drawing has no size: SVG renders nothing for it, while Qt's
// default size falls back to the view box or the drawing's bounds. Compressed files are left to
// Qt's own size.
bool statesEmptySize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.peek(2) == QByteArrayLiteral("\x1F\x8B"))
        return false;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        static const QRegularExpression leadingNumber(QStringLiteral(R"(^\s*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?))"));
        for (const QLatin1String name : {QLatin1String("width"), QLatin1String("height")}) {
            if (!xml.attributes().hasAttribute(name))
                continue;
            const QRegularExpressionMatch match = leadingNumber.match(xml.attributes().value(name));
            if (match.hasMatch() && match.captured(1).toDouble() <= 0)
                return true;
        }
        return false; // only the root element states the drawing's size
    }
    return false;
}

} // namespace

ImportedImage ImageImporter::decodeSVG(const QString &path, std::optional<QSizeF> fitSize, qint64 pixelBudget)
{
    QSvgRenderer renderer(path); // reads SVGZ as well
    const QSize stated = renderer.defaultSize();
    if (!renderer.isValid() || stated.width() <= 0 || stated.height() <= 0 || statesEmptySize(path))
        throw ImageImportError(ImageImportError::Kind::Unreadable);

    double width = stated.width();
    double height = stated.height();
    if (fitSize) {
        // The drawing may grow or shrink to fit.
        double scale = fitSize->width() / width;
        if (fitSize->height() / height < scale)
            scale = fitSize->height() / height;
        if (std::isfinite(scale) && scale > 0) {
            width *= scale;
            height *= scale;
        }
    }
    // std::round rounds halves away from zero; a side below one pixel still gets one.
    width = std::max(std::round(width), 1.0);
    height = std::max(std::round(height), 1.0);
    if (width > DocumentLimits::maxSide || height > DocumentLimits::maxSide
        || qint64(width) * qint64(height) > pixelBudget)
        throw ImageImportError(ImageImportError::Kind::OverBudget);

    QImage raster = BrushRaster::context(int(width), int(height), false);
    QPainter painter(&raster);
    renderer.render(&painter, QRectF(0, 0, width, height));
    painter.end();
    raster.setColorSpace(QColorSpace::SRgb);

    logImported(path, raster.size());
    QImage thumbnail = PixelAdjust::thumbnail(raster);
    return ImportedImage(std::move(raster), std::move(thumbnail), sourceName(path));
}
