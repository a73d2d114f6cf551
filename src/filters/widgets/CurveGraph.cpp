/*
 * Draws the curve of the selected channel and forwards left-button gestures to CurvesControls,
 * which holds the settings and the selected point. Press and move both call drag() with the
 * position and the widget's size, and release ends the gesture. Handlers that may throw run inside
 * runLogged, so exceptions do not escape into Qt's event loop.
 */
#include "filters/widgets/CurveGraph.h"

#include "app/RunLogged.h"
#include "filters/widgets/CurvesControls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

CurveGraph::CurveGraph(CurvesControls &controls)
    : QWidget(&controls)
    , controls(controls)
{
}

void CurveGraph::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    runLogged("pressing on a curve", [&] { controls.drag(event->position(), QSizeF(size())); });
}

void CurveGraph::mouseMoveEvent(QMouseEvent *event)
{
    // Move events report no single button, so the set of held buttons is tested instead.
    if (!(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    runLogged("dragging a curve point", [&] { controls.drag(event->position(), QSizeF(size())); });
}

void CurveGraph::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        controls.release();
    QWidget::mouseReleaseEvent(event);
}

void CurveGraph::paintEvent(QPaintEvent *)
{
    runLogged("drawing a curve", [&] {
        QPainter painter(this);
        const double w = width();
        const double h = height();
        painter.fillRect(rect(), QColor(0, 0, 0, 89));
        // One copy serves the whole paint, so the curve and its points come from the same state.
        const CurvesSettings settings = controls.settings();
        const auto channel = static_cast<unsigned long>(settings.channel);

        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 31), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        for (int i = 0; i <= 4; ++i) {
            painter.drawLine(QPointF(w * i / 4, 0), QPointF(w * i / 4, h));
            painter.drawLine(QPointF(0, h * i / 4), QPointF(w, h * i / 4));
        }

        QPolygonF curve;
        curve.reserve(256);
        // One sample per input level 0..255. Widget y grows downwards, hence 1 - value / 255:
        // output 255 touches the top edge and 0 the bottom.
        for (int i = 0; i <= 255; ++i)
            curve << QPointF(w * i / 255, h * (1 - settings.value(i, channel) / 255));
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawPolyline(curve);

        painter.setPen(Qt::NoPen);
        const std::vector<CurvePoint> &list = settings.channels.at(channel);
        const QColor highlight = palette().color(QPalette::Current, QPalette::Highlight);
        for (std::size_t i = 0; i < list.size(); ++i) {
            painter.setBrush(controls.selectedPoint() == i ? highlight : QColor(Qt::white));
            // Same mapping as the curve: in a 255-pixel square, point (64, 192) is centred at (64,
            // 63).
            painter.drawEllipse(QPointF(w * list[i].x / 255, h * (1 - list[i].y / 255)), 4, 4);
        }
    });
}
