// The hand and zoom tools' input. The hand's pan is the one Space gives every tool; the zoom tool
// zooms in by 2 about a click (out with Alt at the release) and zooms continuously once a press
// has gone 3 pixels sideways, doubling the zoom every 100 pixels to the right.
#include "canvas/widgets/CanvasView.h"

#include "session/EditorSession.h"

#include <cmath>

namespace {

// Sideways pixels after which a zoom-tool press becomes a continuous zoom.
constexpr double kZoomDragStart = 3;

} // namespace

CanvasView::ToolInput CanvasView::handInput()
{
    ToolInput input;
    input.press = &CanvasView::handPress;
    return input;
}

void CanvasView::handPress(QPointF point, Qt::KeyboardModifiers /*modifiers*/, int /*clickCount*/)
{
    beginHandPan(point);
}

CanvasView::ToolInput CanvasView::zoomInput()
{
    ToolInput input;
    input.press = &CanvasView::zoomPress;
    input.move = &CanvasView::zoomMove;
    input.release = &CanvasView::zoomRelease;
    return input;
}

void CanvasView::zoomPress(QPointF point, Qt::KeyboardModifiers /*modifiers*/, int /*clickCount*/)
{
    zoomDrag = ZoomDrag{point, session.viewport.zoom, false};
}

bool CanvasView::zoomMove(QPointF point, Qt::MouseButtons /*buttons*/, Qt::KeyboardModifiers /*modifiers*/)
{
    if (!zoomDrag)
        return false;
    const double dx = point.x() - zoomDrag->pressPoint.x();
    if (std::abs(dx) >= kZoomDragStart)
        zoomDrag->moved = true;
    if (zoomDrag->moved)
        session.zoom(zoomDrag->startZoom * std::exp2(dx / 100), zoomDrag->pressPoint);
    return true;
}

bool CanvasView::zoomRelease(QPointF /*point*/, Qt::KeyboardModifiers modifiers)
{
    if (!zoomDrag)
        return false;
    const ZoomDrag drag = *zoomDrag;
    zoomDrag.reset();
    if (!drag.moved)
        zoomBy(modifiers.testFlag(Qt::AltModifier) ? 0.5 : 2, drag.pressPoint);
    return true;
}
