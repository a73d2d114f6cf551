/*
 * Turns mouse input on the curve area into drag calls on the owning controls page and paints the
 * curve from that page's current state. Press, move and release lead to beginDrag(),
 * continueDrag() and endDrag(), with the position and widget size in pixels. Nothing is cached
 * here, so each repaint reads the settings afresh. Painting flips y, because curve output grows
 * upwards while widget pixels grow downwards.
 */
#include "filters/widgets/CameraRawCurveGraph.h"

#include "app/RunLogged.h"
#include "filters/widgets/CameraRawCurveControls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <array>

CameraRawCurveGraph::CameraRawCurveGraph(CameraRawCurveControls *controls)
    : QWidget(controls)
    , controls(controls)
{
}

void CameraRawCurveGraph::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    runLogged("pressing on the curve", [&] { controls->beginDrag(event->position(), QSizeF(size())); });
}

void CameraRawCurveGraph::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    controls->endDrag();
}

// Qt delivers a double-click as press, release, double-click, release, so this event takes the
// place of the second press and starts a drag like one. On the Point page removePoint() follows.
// The drag is then dropped at once, so moving before the button comes up changes nothing.
void CameraRawCurveGraph::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    runLogged("double-clicking the curve", [&] {
        const QSizeF area(size());
        controls->beginDrag(event->position(), area);
        if (controls->pointMode())
            controls->removePoint(event->position(), area);
    });
    controls->endDrag();
}

void CameraRawCurveGraph::mouseMoveEvent(QMouseEvent *event)
{
    // A move event names no single causing button, so the held set in buttons() is tested instead
    // of button().
    if (!(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    runLogged("dragging on the curve", [&] { controls->continueDrag(event->position(), QSizeF(size())); });
}

void CameraRawCurveGraph::paintEvent(QPaintEvent *)
{
    runLogged("drawing the curve", [&] {
        const double w = width();
        const double h = height();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath frame;
        frame.addRoundedRect(QRectF(0, 0, w, h), 4, 4);
        painter.setClipPath(frame);
        painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.35f));
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.25f), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawLine(QPointF(0, h), QPointF(w, 0));

        const CameraRawCurveSettings curve = controls->raw().curve;
        const bool points = controls->pointMode();
        const std::vector<CurvePoint> list = points ? controls->currentPoints() : std::vector<CurvePoint>();

        QPolygonF line;
        if (points) {
            // Dividing by 255 puts sample 0 at x = 0 and sample 255 exactly at x = w; a sample of
            // 1 lands at y = 0, the top edge.
            const std::array<float, 256> samples = curve.channelTable(list);
            line.reserve(256);
            for (size_t i = 0; i < samples.size(); ++i)
                line << QPointF(double(i) / 255 * w, (1 - double(samples[i])) * h);
        } else {
            line.reserve(64);
            for (int i = 0; i < 64; ++i)
                line << QPointF(i / 63.0 * w, (1 - curve.parametric(i / 63.0)) * h);
        }
        painter.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawPolyline(line);

        if (!points) {
            painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            // Dividers are percentages of the width: 25 on a graph 200 pixels wide gives a tick at
            // x = 50.
            for (const double divider : curve.dividers) {
                const double x = divider / 100 * w;
                painter.drawLine(QPointF(x, h - 8), QPointF(x, h));
            }
            return;
        }
        painter.setPen(Qt::NoPen);
        const QColor highlight = palette().color(QPalette::Current, QPalette::Highlight);
        const std::optional<size_t> selected = controls->selection();
        for (size_t i = 0; i < list.size(); ++i) {
            // An empty selection compares unequal to each index, so no point is highlighted then.
            painter.setBrush(selected == i ? highlight : QColor(Qt::white));
            painter.drawEllipse(QRectF(list[i].x * w - 4, (1 - list[i].y) * h - 4, 8, 8));
        }
    });
}
