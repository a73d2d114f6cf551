#include "io/ImageImporter.h"

#include "raster/DocumentLimits.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"

#include "io/FileStamp.h"
#include "io/RegularFile.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QScopeGuard>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

#include <zlib.h>

namespace {

// The largest drawing read, compressed or not: far beyond any real drawing, small enough that
// the text and its parsed form stay a fraction of the pixel budget.
constexpr qsizetype maxDrawingBytes = 64 << 20;

// The raster formats an embedded image may have. A drawing inside a drawing is not drawn: it
// would be read by the renderer without the rules below.
bool isEmbeddedRasterFormat(const QByteArray &format)
{
    return format == "png" || format == "jpeg" || format == "gif" || format == "webp" || format == "bmp"
        || format == "tiff";
}

// The text of an SVGZ file, read with the same size limit as plain files; empty when it cannot
// be inflated or inflates beyond the limit.
QByteArray inflated(const QByteArray &compressed)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 32) != Z_OK) // 32: a gzip header is expected and skipped
        return {};
    const auto end = qScopeGuard([&stream] { inflateEnd(&stream); });
    QByteArray text;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    for (;;) {
        const qsizetype written = text.size();
        const qsizetype chunk = std::min<qsizetype>(std::max<qsizetype>(written, 1 << 16), maxDrawingBytes + 1 - written);
        if (chunk <= 0)
            return {};
        text.resize(written + chunk);
        stream.next_out = reinterpret_cast<Bytef *>(text.data() + written);
        stream.avail_out = uInt(chunk);
        const int result = inflate(&stream, Z_NO_FLUSH);
        text.resize(written + chunk - qsizetype(stream.avail_out));
        if (result == Z_STREAM_END)
            return text;
        if (result != Z_OK)
            return {};
    }
}

// Whether an <image> element may be drawn: only an image the drawing holds itself, as a base64
// "data:" address of a raster format whose stated size fits the side limit and, together with
// the images before it, the pixel budget (Qt's renderer decodes every embedded image while it
// parses). Any other address (a file, a relative path, a web address, another drawing) is
// dropped unread. Throws OverBudget for an image that would break the budget.
bool admitsImage(const QXmlStreamAttributes &attributes, qint64 pixelBudget, qint64 &pixelsUsed)
{
    for (const QXmlStreamAttribute &attribute : attributes) {
        if (attribute.name() != QLatin1String("href"))
            continue;
        // The renderer's own test, to the letter: anything else it would open as a file name.
        const QStringView address = attribute.value();
        if (!address.startsWith(QLatin1String("data")))
            return false;
        const qsizetype base64 = address.lastIndexOf(QLatin1String("base64,"));
        if (base64 < 0)
            return false;
        QByteArray bytes = QByteArray::fromBase64(address.mid(base64 + 7).toLatin1());
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        if (!isEmbeddedRasterFormat(reader.format()))
            return false;
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty())
            return false;
        const qint64 pixels = qint64(size.width()) * size.height();
        if (size.width() > DocumentLimits::maxSide || size.height() > DocumentLimits::maxSide
            || pixels > pixelBudget - pixelsUsed)
            throw ImageImportError(ImageImportError::Kind::OverBudget);
        pixelsUsed += pixels;
    }
    return true;
}

// The drawing with everything that would reach outside it removed: <image> elements that do not
// hold their own pixels (see admitsImage), processing instructions (a style sheet named by one is
// read from disk) and the document type (its external entities). The rest is written back as
// UTF-8 with every name exactly as in the file, since the renderer looks attributes up by their
// qualified names. Empty when the text is not well-formed XML.
QByteArray selfContained(const QByteArray &text, qint64 pixelBudget)
{
    QXmlStreamReader xml(text);
    QByteArray cleaned;
    QXmlStreamWriter out(&cleaned);
    qint64 pixelsUsed = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartDocument:
            out.writeStartDocument();
            break;
        case QXmlStreamReader::EndDocument:
            out.writeEndDocument();
            break;
        case QXmlStreamReader::StartElement: {
            if (xml.name() == QLatin1String("image") && !admitsImage(xml.attributes(), pixelBudget, pixelsUsed)) {
                xml.skipCurrentElement();
                break;
            }
            out.writeStartElement(xml.qualifiedName().toString());
            for (const QXmlStreamNamespaceDeclaration &declaration : xml.namespaceDeclarations()) {
                const QString name = declaration.prefix().isEmpty()
                    ? QStringLiteral("xmlns")
                    : QStringLiteral("xmlns:") + declaration.prefix().toString();
                out.writeAttribute(name, declaration.namespaceUri().toString());
            }
            for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                if (!attribute.isDefault())
                    out.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            out.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (xml.isCDATA())
                out.writeCDATA(xml.text().toString());
            else
                out.writeCharacters(xml.text().toString());
            break;
        default: // comments, processing instructions, the document type, unresolved entities
            break;
        }
    }
    if (xml.hasError())
        return {};
    return cleaned;
}

// Whether the root element states a width or height of zero (or less), whatever its unit. Such a
// drawing has no size: SVG renders nothing for it, while Qt's default size falls back to the view
// box or the drawing's bounds.
bool statesEmptySize(const QByteArray &text)
{
    QXmlStreamReader xml(text);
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
    // The file is read whole and only through the rules above: the renderer itself never sees a
    // path it could resolve references against.
    QFile file;
    openRegular(file, path);
    const StableRead stable(file);
    if (file.size() > maxDrawingBytes)
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("the drawing is too large"));
    // Read by the size the file states, not by the limit: a buffer of the limit would be taken
    // for every drawing, however small.
    QByteArray text = file.read(std::min<qint64>(file.size(), maxDrawingBytes) + 1);
    // A file written meanwhile may have given the start of one version and the end of another.
    stable.require(path);
    if (file.error() != QFileDevice::NoError || text.size() > maxDrawingBytes)
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("it could not be read whole"));
    file.close();
    if (text.startsWith("\x1F\x8B")) {
        text = inflated(text);
        if (text.isEmpty())
            refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("it does not inflate within the size limit"));
    }
    try {
        text = selfContained(text, pixelBudget);
    } catch (const ImageImportError &error) {
        if (error.kind != ImageImportError::Kind::OverBudget)
            throw;
        refuse(ImageImportError::Kind::OverBudget, path, QStringLiteral("its embedded images exceed the pixel budget"));
    }
    if (text.isEmpty())
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("its markup cannot be read"),
               ImageImportError::Reason::corrupt);
    if (statesEmptySize(text))
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("it states an empty size"),
               ImageImportError::Reason::corrupt);

    QSvgRenderer renderer(text);
    const QSize stated = renderer.defaultSize();
    if (!renderer.isValid())
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("it cannot be parsed"), ImageImportError::Reason::corrupt);
    if (stated.width() <= 0 || stated.height() <= 0)
        refuse(ImageImportError::Kind::Unreadable, path, QStringLiteral("it states no size"), ImageImportError::Reason::corrupt);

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
        refuse(ImageImportError::Kind::OverBudget, path, QStringLiteral("%1 x %2 pixels").arg(width).arg(height));

    QImage raster = BrushRaster::context(int(width), int(height), false);
    QPainter painter(&raster);
    renderer.render(&painter, QRectF(0, 0, width, height));
    painter.end();
    raster.setColorSpace(QColorSpace::SRgb);

    logImported(path, raster.size());
    QImage thumbnail = PixelAdjust::thumbnail(raster);
    return ImportedImage(std::move(raster), std::move(thumbnail), sourceName(path));
}
