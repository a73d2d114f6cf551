// The crop tool's input: a press draws a new crop rectangle, moves the pending one or resizes it
// by one of its eight handles; the drag holds the crop ratio, works from the centre with Alt and
// snaps unless Control is held. Return or Enter applies the crop, Escape cancels it. The shade,
// frame, thirds and handles are drawn over the canvas here too.
#include "canvas/widgets/CanvasView.h"

#include "canvas/CropGeometry.h"
#include "document/CanvasDocument.h"
#include "document/LayerTransform.h"
#include "session/EditorSession.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// seam: EditorSession::visibleCropRect of the transform overlay replaces this.
std::optional<QRectF> visibleCrop(const EditorSession &session)
{
    if (session.tool != NavigationTool::crop || !session.document)
        return std::nullopt;
    return session.cropRect.value_or(QRectF(0, 0, session.document->width, session.document->height));
}

// seam: EditorSession::cropSnapTargets of snapping replaces this: the document's edges and the
// shown guides until then.
CropSnap cropTargets(const EditorSession &session)
{
    CropSnap snap;
    if (!session.snapEnabled || !session.document)
        return snap;
    snap.x = {0.0, double(session.document->width)};
    snap.y = {0.0, double(session.document->height)};
    if (session.showsGuides && session.snapToGuides) {
        for (const CanvasGuide &guide : session.displayedGuides())
            (guide.axis == CanvasGuide::vertical ? snap.x : snap.y).push_back(guide.position);
    }
    return snap;
}

constexpr std::array<Qt::CursorShape, 8> kHandleCursors{
    Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor,
    Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor,
};

// Left and top edges inclusive, right and bottom exclusive.
bool holds(const QRectF &rect, QPointF p)
{
    return p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() && p.y() < rect.bottom();
}

} // namespace

CanvasView::ToolInput CanvasView::cropInput()
{
    ToolInput input;
    input.press = &CanvasView::cropPress;
    input.move = &CanvasView::cropMove;
    input.release = &CanvasView::cropRelease;
    input.key = &CanvasView::cropKey;
    input.focusLost = &CanvasView::cropFocusLost;
    input.blocksGestures = &CanvasView::cropDragUnderWay;
    return input;
}

std::optional<QRectF> CanvasView::cropViewFrame() const
{
    // seam: TransformOverlay::cropViewRect replaces this once the overlay is in.
    const std::optional<QRectF> crop = visibleCrop(session);
    if (!crop)
        return std::nullopt;
    const CanvasViewport &viewport = session.viewport;
    const QSizeF size(session.document->width, session.document->height);
    return QRectF(viewport.viewPoint(crop->topLeft(), size), crop->size() * viewport.viewScale());
}

std::vector<std::pair<int, QRectF>> CanvasView::cropRegions() const
{
    // seam: TransformOverlay::cropResizeRegions replaces this once the overlay is in.
    const std::optional<QRectF> frame = cropViewFrame();
    if (!frame)
        return {};
    const double x = frame->x(), y = frame->y(), w = frame->width(), h = frame->height();
    const auto at = [&](int handle) {
        const QPointF unit = LayerTransform::handles[std::size_t(handle)];
        return QPointF(x + unit.x() * w, y + unit.y() * h);
    };
    std::vector<std::pair<int, QRectF>> regions;
    regions.reserve(8);
    for (const int corner : {0, 2, 4, 6}) {
        const QPointF p = at(corner);
        regions.emplace_back(corner, QRectF(p.x() - 10, p.y() - 10, 20, 20));
    }
    // A frame under 20 pixels leaves its edges no room between the corner squares.
    for (const int edge : {1, 5})
        regions.emplace_back(edge, QRectF(x + 10, at(edge).y() - 10, std::max(0.0, w - 20), 20));
    for (const int edge : {3, 7})
        regions.emplace_back(edge, QRectF(at(edge).x() - 10, y + 10, 20, std::max(0.0, h - 20)));
    return regions;
}

std::optional<int> CanvasView::cropRegion(QPointF viewPoint) const
{
    for (const auto &[handle, rect] : cropRegions()) {
        if (holds(rect, viewPoint))
            return handle;
    }
    return std::nullopt;
}

QCursor CanvasView::cropCursor(QPointF viewPoint) const
{
    if (const std::optional<int> handle = cropRegion(viewPoint))
        return QCursor(kHandleCursors[std::size_t(*handle)]);
    return QCursor(Qt::CrossCursor);
}

void CanvasView::cropPress(QPointF point, Qt::KeyboardModifiers /*modifiers*/, int /*clickCount*/)
{
    beginCropDrag(point);
}

void CanvasView::beginCropDrag(QPointF viewPoint)
{
    if (!session.document)
        return;
    const CanvasDocument &document = *session.document;
    const QPointF d = documentPoint(viewPoint);
    const QCursor cursor = cropCursor(viewPoint);
    const QRectF whole(0, 0, document.width, document.height);
    const QRectF visible = visibleCrop(session).value_or(whole);

    CropDrag drag;
    drag.start = d;
    drag.startRect = visible;
    if (const std::optional<int> handle = cropRegion(viewPoint)) {
        drag.kind = CropDrag::resize;
        drag.handle = *handle;
    } else {
        const bool isWhole = std::abs(visible.x()) <= 1e-12 && std::abs(visible.y()) <= 1e-12
            && qFuzzyCompare(visible.width(), whole.width()) && qFuzzyCompare(visible.height(), whole.height());
        if (session.cropRect && holds(*session.cropRect, d) && !isWhole) {
            drag.kind = CropDrag::move;
        } else {
            session.setCropRect(std::nullopt);
            drag.kind = CropDrag::draw;
            drag.handle = 0;
        }
    }
    cropDrag = drag;
    CropSnap snap = cropTargets(session);
    snap.threshold = CropSnap::thresholdAt(session.viewport.viewScale());
    cropSnap = std::move(snap);
    cropDragCursor = cursor;
    updateCursor();
}

void CanvasView::dragCrop(QPointF viewPoint, Qt::KeyboardModifiers modifiers)
{
    if (!cropDrag || !session.document)
        return;
    const QPointF d = documentPoint(viewPoint);
    const std::optional<double> ratio = session.cropRatio();
    const bool fromCentre = modifiers.testFlag(Qt::AltModifier);
    QRectF r = cropDrag->updated(d, ratio, fromCentre);
    if (session.snapEnabled && !modifiers.testFlag(Qt::ControlModifier) && cropSnap)
        r = cropSnap->apply(r, *cropDrag, d, ratio, fromCentre);
    if (CropGeometry::valid(r))
        session.setCropRect(r);
}

bool CanvasView::cropMove(QPointF viewPoint, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (!cropDrag)
        return false;
    if (!buttons.testFlag(Qt::LeftButton)) {
        endCropDrag();
        return false;
    }
    if (session.tool != NavigationTool::crop || session.isProjectBusy || !session.document)
        return false;
    dragCrop(viewPoint, modifiers);
    synchronizeDisplay();
    return true;
}

bool CanvasView::cropRelease(QPointF /*point*/, Qt::KeyboardModifiers /*modifiers*/)
{
    endCropDrag();
    return false; // the common end brings cursor and display up to date
}

void CanvasView::endCropDrag()
{
    if (!cropDrag)
        return;
    cropDrag.reset();
    cropSnap.reset();
    cropDragCursor.reset();
    updateCursor();
}

void CanvasView::cropFocusLost()
{
    endCropDrag();
}

bool CanvasView::cropDragUnderWay() const
{
    return cropDrag.has_value();
}

bool CanvasView::cropKey(const QKeyEvent &event, bool /*canvasFocused*/)
{
    if (session.tool != NavigationTool::crop)
        return false;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        endCropDrag();
        session.commitCrop({});
        return true;
    case Qt::Key_Escape:
        endCropDrag();
        session.cancelCrop();
        return true;
    default:
        return false;
    }
}

void CanvasView::drawCropOverlay(QPainter &painter, const QRect &dirty) const
{
    // seam: TransformOverlay::drawCrop draws this once the overlay is in.
    const std::optional<QRectF> frame = cropViewFrame();
    if (!frame)
        return;
    const QRectF r = *frame;
    painter.save();
    painter.setClipRect(dirty, Qt::ReplaceClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF window(rect());
    const std::array<QRectF, 4> strips{
        QRectF(QPointF(window.left(), window.top()), QPointF(window.right() + 1, r.top())),
        QRectF(QPointF(window.left(), r.bottom()), QPointF(window.right() + 1, window.bottom() + 1)),
        QRectF(QPointF(window.left(), r.top()), QPointF(r.left(), r.bottom())),
        QRectF(QPointF(r.right(), r.top()), QPointF(window.right() + 1, r.bottom())),
    };
    const QColor shade = QColor::fromRgbF(0, 0, 0, 0.6f);
    for (const QRectF &strip : strips) {
        if (strip.width() > 0 && strip.height() > 0)
            painter.fillRect(strip, shade);
    }
    painter.setBrush(Qt::NoBrush);
    QPen pen(Qt::white, 1);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.drawRect(r);
    QPainterPath thirds;
    for (const double t : {1.0 / 3, 2.0 / 3}) {
        thirds.moveTo(r.x() + t * r.width(), r.top());
        thirds.lineTo(r.x() + t * r.width(), r.bottom());
        thirds.moveTo(r.left(), r.y() + t * r.height());
        thirds.lineTo(r.right(), r.y() + t * r.height());
    }
    pen.setColor(QColor::fromRgbF(1, 1, 1, 0.4f));
    painter.setPen(pen);
    painter.drawPath(thirds);
    pen.setColor(Qt::black);
    painter.setPen(pen);
    painter.setBrush(Qt::white);
    for (const QPointF &unit : LayerTransform::handles) {
        const QPointF p(r.x() + unit.x() * r.width(), r.y() + unit.y() * r.height());
        painter.drawRect(QRectF(p.x() - 4, p.y() - 4, 8, 8));
    }
    painter.restore();
}
