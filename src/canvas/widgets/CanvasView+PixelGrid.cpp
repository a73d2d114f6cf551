// The pixel grid: at high zoom, a line one device pixel wide between every pair of document
// pixels, drawn over the layers.
//
// Drawn literally (one antialiased path of every line) QPainter writes the vertical lines as
// one-pixel spans a row at a time, which costs seconds for a full view. The same coverage is made
// here from two one-dimensional strips of coverage: one row of the vertical lines and one
// column of the horizontal lines. Rows no horizontal line touches are drawn from
// that row repeated; each row a horizontal line touches gets a row image of the
// two coverages added, as one path gives them.
#include "canvas/widgets/CanvasView.h"

#include "document/CanvasDocument.h"
#include "session/EditorSession.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// Strips longer than this (device pixels) are not made; such a view is drawn literally.
constexpr double kMaxStrip = 1 << 16;

QColor gridColour() { return QColor::fromRgbF(0.55, 0.55, 0.55, 0.45); }

// x * a / 255, rounded, per byte of a premultiplied pixel.
inline quint32 gridByteMul(quint32 pixel, quint32 a)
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
// width) along it: the part of the pixel each span covers, added up (as QPainter's antialiased
// fill of one path adds the areas of its shapes within a pixel) to at most the whole pixel.
std::vector<quint8> coverage(int length, const std::vector<std::pair<double, double>> &spans)
{
    std::vector<double> covered(static_cast<size_t>(length), 0.0);
    for (const auto &[start, width] : spans) {
        const double end = start + width;
        const int first = std::max(0, int(std::floor(start)));
        const int last = std::min(length - 1, int(std::ceil(end)) - 1);
        for (int i = first; i <= last; ++i)
            covered[size_t(i)] += std::min(end, i + 1.0) - std::max(start, double(i));
    }
    std::vector<quint8> result(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        result[size_t(i)] = quint8(std::lround(255 * std::clamp(covered[size_t(i)], 0.0, 1.0)));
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
    // One pixel more on each side: the lines at the visible edges reach half a pixel beyond.
    const int x0 = int(std::floor(mapped.left())) - 1;
    const int y0 = int(std::floor(mapped.top())) - 1;
    const int columns = int(std::ceil(mapped.right())) + 1 - x0;
    const int rows = int(std::ceil(mapped.bottom())) + 1 - y0;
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
    // The part of each edge pixel inside the visible rectangle: the horizontal lines end there,
    // and the vertical ones in the first and last rows.
    const auto inside = [](int pixel, double from, double to) {
        return std::clamp(std::min(pixel + 1.0, to) - std::max(double(pixel), from), 0.0, 1.0);
    };
    std::vector<quint8> along(static_cast<size_t>(columns)); // the horizontal lines' reach, per column
    for (int x = 0; x < columns; ++x)
        along[size_t(x)] = quint8(std::lround(255 * inside(x0 + x, mapped.left(), mapped.right())));
    const auto scaled = [](int a, int b) { return (a * b + 127) / 255; };
    // One row of the grid: the vertical lines, cut to `verticalReach` of the row, and a
    // horizontal line covering `lineCoverage` of it. Like QPainter's rasteriser, which adds the
    // areas of one path's shapes within a pixel, the coverages add up, to at most the whole
    // pixel: a crossing of lines that cover whole pixels is no darker than the lines.
    const auto makeRow = [&](int lineCoverage, int verticalReach) {
        QImage image(columns, 1, QImage::Format_ARGB32_Premultiplied);
        auto *pixels = reinterpret_cast<quint32 *>(image.scanLine(0));
        for (int x = 0; x < columns; ++x) {
            const int a = scaled(across[size_t(x)], verticalReach);
            const int b = scaled(lineCoverage, along[size_t(x)]);
            pixels[x] = gridByteMul(colour, quint32(std::min(a + b, 255)));
        }
        return image;
    };
    std::array<QImage, 256> rowImages; // the rows of whole height, by line coverage
    const auto rowImage = [&](int lineCoverage) -> const QImage & {
        QImage &image = rowImages[size_t(lineCoverage)];
        if (image.isNull())
            image = makeRow(lineCoverage, 255);
        return image;
    };

    painter.save();
    // Undo whatever maps the painter's coordinates to its device, so that one unit is one pixel.
    const QTransform extra = painter.worldTransform().inverted() * toDevice;
    painter.setWorldTransform(extra.inverted());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Rows no horizontal line touches are all alike: bands of them are drawn from one image of the
    // tallest band, the vertical lines' row repeated.
    int tallest = 0;
    for (int y = 0, run = 0; y < rows; ++y) {
        run = down[size_t(y)] == 0 ? run + 1 : 0;
        tallest = std::max(tallest, run);
    }
    QImage band;
    if (tallest > 0) {
        band = QImage(columns, tallest, QImage::Format_ARGB32_Premultiplied);
        const QImage &row = rowImage(0);
        for (int y = 0; y < tallest; ++y)
            std::memcpy(band.scanLine(y), row.constScanLine(0), size_t(columns) * 4);
    }
    int bandTop = -1;
    const auto endBand = [&](int y) {
        if (bandTop >= 0)
            painter.drawImage(QPoint(x0, y0 + bandTop), band, QRect(0, 0, columns, y - bandTop));
        bandTop = -1;
    };
    for (int y = 0; y < rows; ++y) {
        const int lineCoverage = down[size_t(y)];
        const double reach = inside(y0 + y, mapped.top(), mapped.bottom());
        if (reach < 1) {
            endBand(y);
            painter.drawImage(QPoint(x0, y0 + y), makeRow(lineCoverage, int(std::lround(255 * reach))));
            continue;
        }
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
