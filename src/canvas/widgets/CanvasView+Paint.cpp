// Painting the canvas: background, the document's shadow, the checkerboard, the layers (mapped
// into the view at low zoom, rendered at document resolution and enlarged from zoom 2 on), the
// frame and the overlays.
#include "canvas/widgets/CanvasView.h"

#include "app/Logging.h"
#include "document/EditorSession.h"
#include "io/ExportError.h"
#include "render/AdjustmentSurface.h"
#include "tools/BrushRaster.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The painter's surfaces of both layer passes are limited to this many device pixels.
constexpr long long kSurfaceBudget = 200'000'000;
// Fourteen rectangles of this alpha pile up to 35 % where they all overlap: 1 − 0.65^(1/14).
constexpr float kShadowAlpha = 0.030301623f;
constexpr int kShadowSteps = 14;
constexpr double kCheckerCell = 10;

QColor shadowColor()
{
    return QColor::fromRgbF(0, 0, 0, kShadowAlpha);
}

} // namespace

double CanvasView::samplingMargin(const CanvasDocument &document)
{
    QSet<QUuid> visible;
    try {
        visible = document.effectiveVisibleIDs();
    } catch (const std::logic_error &) {
        return 0; // a broken document draws nothing
    }
    double margin = 0;
    for (const ImageLayer &layer : document.layers) {
        if (!layer.adjustment || !visible.contains(layer.id))
            continue;
        // seam: LayerAdjustment::samplingMargin of the adjustment subsystem; until it exists the
        // blurs' reach is worked out here.
        double reach = 0;
        switch (layer.adjustment->kind) {
        case AdjustmentKind::gaussianBlur:
            reach = 3 * std::max(0.0, layer.adjustment->gaussianRadius()) + 2;
            break;
        case AdjustmentKind::motionBlur:
            reach = std::max(0.0, layer.adjustment->resolvedMotionDistance()) + 2;
            break;
        default:
            break;
        }
        if (std::isfinite(reach))
            margin = std::max(margin, reach);
    }
    return margin;
}

void CanvasView::paintEvent(QPaintEvent *event)
{
    antsStepPending = false;
    QPainter painter(this);
    painter.setClipRect(event->rect(), Qt::ReplaceClip);
    const QRectF dirty(event->rect());
    try {
        AdjustmentSurface::draw(
            painter, [&](QPainter &pass) { draw(pass, dirty); }, 0, kSurfaceBudget);
    } catch (const std::exception &e) {
        // Nothing may leave a paint handler; the layer passes catch their own failures, so this
        // is the picture surface itself.
        qCWarning(lcRendering) << "the canvas could not be painted:" << e.what();
        painter.fillRect(dirty, palette().brush(QPalette::Current, QPalette::Base));
    }
    // seam: the transform overlay, the sample ring, the inline text editor, the brush cursor and
    // the text-box draft are drawn here, in this order, once they exist.
    painter.end();
    Q_EMIT painted();
}

void CanvasView::drawLayersGuarded(QPainter &painter, const std::function<void(QPainter &)> &pass)
{
    try {
        pass(painter);
    } catch (const ExportError &e) {
        qCWarning(lcRendering) << "document pixels could not be drawn:" << e.what();
    } catch (const std::bad_alloc &e) {
        qCWarning(lcRendering) << "document pixels could not be drawn:" << e.what();
    }
}

void CanvasView::draw(QPainter &painter, const QRectF &dirty)
{
    const bool canvasOnly = session.canvasOnly;
    painter.fillRect(dirty, canvasOnly ? QBrush(QColor(Qt::black)) : palette().brush(QPalette::Current, QPalette::Base));
    if (!session.document)
        return;
    const CanvasDocument &document = *session.document;
    const CanvasViewport &viewport = session.viewport;
    const QSizeF documentSize(document.width, document.height);

    const QRectF bounds = renderBounds().value_or(QRectF(0, 0, document.width, document.height));
    const double s = viewport.viewScale();
    const QRectF v(viewport.viewPoint(bounds.topLeft(), documentSize), bounds.size() * s);
    const QRectF widgetRect(0, 0, width(), height());
    if (!v.intersects(widgetRect) || !v.intersects(dirty))
        return;

    // The shadow and the frame lie on the document's border: a repaint strictly inside it
    // skips both (the frame would give the same pixels there).
    const bool reachesBorder = !v.adjusted(1, 1, -1, -1).contains(dirty);
    if (reachesBorder) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadowColor());
        for (int n = kShadowSteps; n >= 1; --n)
            painter.drawRect(QRectF(v.x() - n, v.y() + 3 - n, v.width() + 2 * n, v.height() + 2 * n));
        painter.restore();
    }

    painter.save();
    painter.setClipRect(v.intersected(dirty), Qt::ReplaceClip);
    painter.fillRect(v, QColor::fromRgbF(0.3f, 0.3f, 0.3f, 1));
    const QRectF r = v.intersected(widgetRect).intersected(dirty);
    const bool visible = r.width() > 0 && r.height() > 0;
    if (visible) {
        const QColor light = QColor::fromRgbF(0.35f, 0.35f, 0.35f, 1);
        const long long c0 = (long long)std::floor((r.left() - v.left()) / kCheckerCell);
        const long long c1 = (long long)std::ceil((r.left() + r.width() - v.left()) / kCheckerCell);
        const long long r0 = (long long)std::floor((r.top() - v.top()) / kCheckerCell);
        const long long r1 = (long long)std::ceil((r.top() + r.height() - v.top()) / kCheckerCell);
        for (long long row = r0; row < r1; ++row)
            for (long long column = c0 + ((c0 + row) & 1); column < c1; column += 2)
                painter.fillRect(QRectF(v.left() + kCheckerCell * column, v.top() + kCheckerCell * row, kCheckerCell,
                                        kCheckerCell),
                                 light);
    }

    if (viewport.zoom >= 2 && visible) {
        drawDocumentPixels(r, bounds, document, painter);
    } else {
        const auto mapping = [&viewport, documentSize](QPointF p) { return viewport.viewPoint(p, documentSize); };
        drawLayersGuarded(painter, [&](QPainter &target) {
            AdjustmentSurface::draw(
                target, [&](QPainter &pass) { drawLayers(document, s, mapping, pass); }, samplingMargin(document) * s,
                kSurfaceBudget);
        });
    }
    // seam: the pixel grid (zoom 8 and above, when the session shows it) is drawn here once it
    // exists.
    painter.restore();

    if (reachesBorder) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(QColor::fromRgbF(1, 1, 1, 0.13f));
        pen.setWidthF(1 / viewport.devicePixelRatio);
        pen.setStyle(Qt::SolidLine);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::BevelJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(v);
        painter.restore();
    }
}

void CanvasView::drawDocumentPixels(const QRectF &visible, const QRectF &bounds, const CanvasDocument &document,
                                    QPainter &painter)
{
    const CanvasViewport &viewport = session.viewport;
    const QSizeF documentSize(document.width, document.height);
    const QPointF p0 = viewport.documentPoint(visible.topLeft(), documentSize);
    const QPointF p1 = viewport.documentPoint(visible.bottomRight(), documentSize);
    const double left = std::floor(p0.x());
    const double top = std::floor(p0.y());
    const QRectF q = QRectF(left, top, std::ceil(p1.x()) - left, std::ceil(p1.y()) - top)
                         .intersected(QRectF(bounds.toAlignedRect()));
    if (q.width() < 1 || q.height() < 1)
        return;

    drawLayersGuarded(painter, [&](QPainter &target) {
        QImage image = BrushRaster::context(int(q.width()), int(q.height()), false);
        {
            QPainter imagePainter(&image);
            const QPointF origin = q.topLeft();
            const auto mapping = [origin](QPointF p) { return p - origin; };
            AdjustmentSurface::draw(
                imagePainter, [&](QPainter &pass) { drawLayers(document, 1, mapping, pass); },
                samplingMargin(document), kSurfaceBudget);
        }
        const QRectF t(viewport.viewPoint(q.topLeft(), documentSize), q.size() * viewport.viewScale());
        target.save();
        target.setRenderHint(QPainter::SmoothPixmapTransform, false);
        target.drawImage(t, image, QRectF(0, 0, image.width(), image.height()));
        target.restore();
    });
}
