// The shape tool's input and its draft: a press starts a rectangle, ellipse or line, the drag
// shapes it (Shift: square, circle or 45 degrees; Alt: from the centre) and the release adds it as
// a new shape layer. The draft is drawn live right above the active layer, blended like a layer.
#include "canvas/widgets/CanvasView.h"

#include "render/LayerRenderer.h"
#include "session/EditorSession.h"

#include <QPainter>

#include <algorithm>

CanvasView::ToolInput CanvasView::shapeInput()
{
    // The handlers are pointers to member functions, so they hold no state: the whole gesture
    // lives in session.shapeDraft, which the move, the gesture check and the drawing below all
    // test to learn whether a drag is under way.
    ToolInput input;
    input.press = &CanvasView::shapePress;
    input.move = &CanvasView::shapeMove;
    input.release = &CanvasView::shapeRelease;
    input.focusLost = &CanvasView::shapeFocusLost;
    input.blocksGestures = &CanvasView::shapeDragUnderWay;
    return input;
}

void CanvasView::shapePress(QPointF point, Qt::KeyboardModifiers modifiers, int /*clickCount*/)
{
    if (!session.document)
        return;
    // The corner is snapped in document coordinates, on the press as on each move, so both ends of
    // the shape follow the same snapping.
    session.beginShape(snappedCorner(documentPoint(point), modifiers));
    synchronizeDisplay();
}

// Returns true only when the move shaped the draft. Without a draft or a document the move is left
// to others.
bool CanvasView::shapeMove(QPointF point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (!session.shapeDraft || !session.document)
        return false;
    // A move with the left button up means that the drag ended without its release being handled.
    // The draft is dropped rather than left to follow the pointer.
    if (!buttons.testFlag(Qt::LeftButton)) {
        session.cancelShape();
        return false;
    }
    session.dragShape(snappedCorner(documentPoint(point), modifiers), modifiers.testFlag(Qt::ShiftModifier),
                      modifiers.testFlag(Qt::AltModifier));
    synchronizeDisplay();
    return true;
}

// The release point and modifiers are not read: the shape is finished as the last handled move
// left it.
bool CanvasView::shapeRelease(QPointF /*point*/, Qt::KeyboardModifiers /*modifiers*/)
{
    session.finishShape();
    return false;
}

void CanvasView::shapeFocusLost()
{
    session.cancelShape();
}

bool CanvasView::shapeDragUnderWay() const
{
    return session.shapeDraft.has_value();
}

std::optional<CanvasView::ShownShape> CanvasView::shownShape() const
{
    if (!session.shapeDraft)
        return std::nullopt;
    return ShownShape{*session.shapeDraft, session.foregroundColor(), session.shapeLineWidth, session.activeLayerID};
}

void CanvasView::drawShapeDraft(double scale, const std::function<QPointF(QPointF)> &map, QPainter &painter,
                                const QImage &coverage) const
{
    if (!session.shapeDraft)
        return;
    const ShapeDraft &draft = *session.shapeDraft;
    const QRectF &rect = draft.rect;
    const bool line = draft.kind == ShapeKind::line;
    // A line may be flat in one direction, the other kinds may not: 100 by 0 is a visible
    // horizontal line, but an empty rectangle or ellipse.
    if (line ? (rect.width() <= 0 && rect.height() <= 0) : (rect.width() <= 0 || rect.height() <= 0))
        return;
    const PaletteColor foreground = session.foregroundColor();
    const QColor color = QColor::fromRgbF(float(foreground.red), float(foreground.green), float(foreground.blue));

    QPainterPath shape;
    QRectF composite;
    if (line) {
        // The rectangle alone does not tell which of its two diagonals the line follows, so the
        // ends come from the session.
        const std::optional<std::pair<QPointF, QPointF>> ends = session.shapeLineEnds();
        if (!ends)
            return;
        const QPointF a = map(ends->first);
        const QPointF b = map(ends->second);
        // At least one view pixel wide, so that a thin line stays visible when zoomed out: a width
        // of 2 at scale 0.25 would be 0.5 and is raised to 1.
        const double w = std::max(1.0, scale * session.shapeLineWidth);
        shape = strokedLine(a, b, w);
        // A stroke reaches half its width past its centre line. Growing by the full width holds
        // that with room to spare, and gives a horizontal or vertical line an area that is not
        // empty.
        composite = QRectF(a, b).normalized().adjusted(-w, -w, w, w);
    } else {
        const QPointF centre = map(rect.center());
        // Only the centre goes through the map; the size is scaled by itself. A 200 by 100
        // rectangle at scale 0.5 becomes a 100 by 50 frame around the mapped centre.
        const QSizeF size(scale * rect.width(), scale * rect.height());
        const QRectF frame(centre - QPointF(size.width() / 2, size.height() / 2), size);
        shape = path(draft.kind, frame, scale * draft.cornerRadius);
        composite = frame;
    }
    LayerRenderer::Options options;
    options.scale = scale;
    options.opacity = 1;
    options.blendMode = LayerBlendMode::normal;
    options.folderClip = coverage;
    LayerRenderer::composite(
        painter, QTransform(), composite, LayerSampling::smooth, InterpolationQuality::high, options, composite,
        [&shape, &color](QPainter &p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(shape, color);
        },
        {});
}
