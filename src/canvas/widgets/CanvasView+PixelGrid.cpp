// The pixel grid: at high zoom, a line one device pixel wide between every pair of document
// pixels, drawn over the layers.
//
// Drawn literally (one antialiased path of every line) QPainter writes the vertical lines as
// one-pixel spans a row at a time, which costs seconds for a full view. The same coverage is made
// here from two one-dimensional strips rendered literally by QPainter: one row of the vertical
// lines and one column of the horizontal lines. Rows no horizontal line touches are filled with
// the row strip as a tiled texture; each row a horizontal line touches gets a row image of the
// union coverage, so crossings are no darker than the lines, as with one path.
#include "canvas/widgets/CanvasView.h"

#include "document/CanvasDocument.h"
#include "session/EditorSession.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

namespace {

// Strips longer than this (device pixels) are not made; such a view is drawn literally.
constexpr double kMaxStrip = 1 << 16;

QColor gridColour() { return QColor::fromRgbF(0.55, 0.55, 0.55, 0.45); }

// x * a / 255, rounded, per byte of a premultiplied pixel.
inline quint32 byteMul(quint32 pixel, quint32 a)
{
    quint32 rb = (pixel & 0xff00ffu) * a;
    rb = (rb + ((rb >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    rb &= 0xff00ffu;
    quint32 ag = ((pixel >> 8) & 0xff00ffu) * a;
    ag = (ag + ((ag >> 8) & 0xff00ffu) + 0x800080u);
    ag &= 0xff00ff00u;
    return ag | rb;
}

// The coverage (0 to 255) of each pixel of a strip `length` long under the given spans (start,
// width) along it, as QPainter's antialiased fill of their union gives it.
std::vector<quint8> coverage(int length, const std::vector<std::pair<double, double>> &spans)
{
    QImage strip(length, 1, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        for (const auto &[start, width] : spans)
            path.addRect(QRectF(start, 0, width, 1));
        QPainter painter(&strip);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, QColor(0, 0, 0, 255));
    }
    std::vector<quint8> result(static_cast<size_t>(length));
    const auto *pixels = reinterpret_cast<const quint32 *>(strip.constScanLine(0));
    for (int i = 0; i < length; ++i)
        result[size_t(i)] = quint8(qAlpha(pixels[i]));
    return result;
}

void drawLiteralGrid(const QRectF &visible, QPointF first, QPointF last, double w, const CanvasViewport &viewport,
                     QSizeF size, QPainter &painter)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (double x = std::ceil(first.x()); x <= std::floor(last.x()); ++x)
        path.addRect(QRectF(viewport.viewPoint(QPointF(x, 0), size).x() - w / 2, visible.top(), w, visible.height()));
    for (double y = std::ceil(first.y()); y <= std::floor(last.y()); ++y)
        path.addRect(QRectF(visible.left(), viewport.viewPoint(QPointF(0, y), size).y() - w / 2, visible.width(), w));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, gridColour());
    painter.restore();
}

} // namespace

void CanvasView::drawPixelGrid(const QRectF &exposed, const CanvasDocument &document, QPainter &painter) const
{
    const CanvasViewport &viewport = session.viewport;
    const QSizeF size(document.width, document.height);
    const double s = viewport.viewScale();
    const QRectF documentRect(viewport.viewPoint(QPointF(0, 0), size), size * s);
    const QRectF visible = exposed.intersected(documentRect);
    if (!(visible.width() > 0) || !(visible.height() > 0))
        return;
    const QPointF first = viewport.documentPoint(visible.topLeft(), size);
    const QPointF last = viewport.documentPoint(visible.bottomRight(), size);
    const double w = 1 / viewport.devicePixelRatio;

    // Everything below is in the device pixels of the painter.
    const QTransform toDevice = painter.deviceTransform();
    const QRectF mapped = toDevice.mapRect(visible);
    if (toDevice.type() > QTransform::TxScale || !(toDevice.m11() > 0) || !(toDevice.m22() > 0)
        || !(mapped.width() < kMaxStrip) || !(mapped.height() < kMaxStrip)) {
        drawLiteralGrid(visible, first, last, w, viewport, size, painter);
        return;
    }
    const int x0 = int(std::floor(mapped.left()));
    const int y0 = int(std::floor(mapped.top()));
    const int columns = int(std::ceil(mapped.right())) - x0;
    const int rows = int(std::ceil(mapped.bottom())) - y0;
    if (columns <= 0 || rows <= 0)
        return;

    std::vector<std::pair<double, double>> spans;
    const double wx = w * toDevice.m11();
    for (double x = std::ceil(first.x()); x <= std::floor(last.x()); ++x) {
        const double at = toDevice.map(viewport.viewPoint(QPointF(x, 0), size)).x();
        spans.emplace_back(at - wx / 2 - x0, wx);
    }
    const std::vector<quint8> across = coverage(columns, spans); // the vertical lines, per column
    spans.clear();
    const double wy = w * toDevice.m22();
    for (double y = std::ceil(first.y()); y <= std::floor(last.y()); ++y) {
        const double at = toDevice.map(viewport.viewPoint(QPointF(0, y), size)).y();
        spans.emplace_back(at - wy / 2 - y0, wy);
    }
    const std::vector<quint8> down = coverage(rows, spans); // the horizontal lines, per row

    const quint32 colour = qPremultiply(gridColour().rgba());
    // A row of the grid where a horizontal line covers `lineCoverage` of every pixel: the union
    // of the two coverages, a + b − a·b.
    std::array<QImage, 256> rowImages;
    const auto rowImage = [&](int lineCoverage) -> const QImage & {
        QImage &image = rowImages[size_t(lineCoverage)];
        if (image.isNull()) {
            image = QImage(columns, 1, QImage::Format_ARGB32_Premultiplied);
            auto *pixels = reinterpret_cast<quint32 *>(image.scanLine(0));
            for (int x = 0; x < columns; ++x) {
                const int a = across[size_t(x)];
                const int united = a + lineCoverage - (a * lineCoverage + 127) / 255;
                pixels[x] = byteMul(colour, quint32(united));
            }
        }
        return image;
    };

    painter.save();
    // Undo whatever maps the painter's coordinates to its device, so that one unit is one pixel.
    const QTransform extra = painter.worldTransform().inverted() * toDevice;
    painter.setWorldTransform(extra.inverted());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QBrush lines(rowImage(0));
    lines.setTransform(QTransform::fromTranslate(x0, 0));
    int bandTop = -1;
    const auto endBand = [&](int y) {
        if (bandTop >= 0)
            painter.fillRect(QRect(x0, y0 + bandTop, columns, y - bandTop), lines);
        bandTop = -1;
    };
    for (int y = 0; y < rows; ++y) {
        const int lineCoverage = down[size_t(y)];
        if (lineCoverage == 0) {
            if (bandTop < 0)
                bandTop = y;
            continue;
        }
        endBand(y);
        painter.drawImage(QPoint(x0, y0 + y), rowImage(lineCoverage));
    }
    endBand(rows);
    painter.restore();
}
