// The canvas's cursors: which one shows (updateCursor's table), the drawn cursors themselves,
// and the tracking of Shift, Control and Alt through the application key filter, with the
// keyboard zoom and blend-mode keys that filter carries.
#include "canvas/widgets/CanvasView.h"

#include "tools/widgets/InlineTextEditor.h"

#include "app/RunLogged.h"
#include "canvas/EyedropperIcon.h"
#include "commands/ShortcutDefinition.h"
#include "commands/ShortcutSettings.h"
#include "raster/Logging.h"
#include "session/EditorSession.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace {

// A transparent pixmap of size logical pixels at the ratio.
QPixmap cursorPixmap(QSizeF size, double ratio)
{
    // The size is rounded to whole device pixels: 36 logical pixels at a ratio of 1.1 make 39.6,
    // so 40.
    QPixmap pixmap(qRound(size.width() * ratio), qRound(size.height() * ratio));
    // Set before any painter opens on the pixmap, so that the drawing code can work in logical
    // pixels at every ratio.
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap has undefined contents, so it must be cleared before drawing.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPen roundPen(const QColor &colour, double width)
{
    return QPen(QBrush(colour), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// White 3.2 px under black 1.2 px, round caps and joins, no brush.
void strokeHaloed(QPainter &painter, const QPainterPath &path)
{
    painter.setBrush(Qt::NoBrush);
    // White goes first; the narrower black line then leaves (3.2 - 1.2) / 2 = 1 pixel of white on
    // either side, which keeps the shape visible on dark and light images.
    painter.setPen(roundPen(Qt::white, 3.2));
    painter.drawPath(path);
    painter.setPen(roundPen(Qt::black, 1.2));
    painter.drawPath(path);
}

// A selection glyph scaled from its 18 x 18 box into rect.
void drawIcon(QPainter &painter, SelectionIcon icon, const QRectF &rect, const QColor &colour)
{
    painter.save();
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / 18, rect.height() / 18);
    // The pen is scaled together with the glyph: in a 12 pixel box, 1.5 becomes 1.5 * 12 / 18 = 1
    // pixel.
    painter.setPen(roundPen(colour, 1.5));
    painter.setBrush(Qt::NoBrush);
    SelectionIcons::paint(painter, icon);
    painter.restore();
}

// The arrow at offset: inverted draws a black outline and a white fill, else the reverse.
void drawArrow(QPainter &painter, QPointF offset, bool inverted)
{
    // The tip of the arrow lands exactly on offset, so the arrow that points must be drawn at the
    // cursor's hot spot.
    const QPainterPath arrow = CanvasView::arrowPath().translated(offset);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(roundPen(inverted ? Qt::black : Qt::white, 2.2));
    painter.drawPath(arrow);
    // The fill covers the inner half of the 2.2 pixel outline, leaving a rim of 1.1 pixels outside
    // the shape.
    painter.fillPath(arrow, inverted ? Qt::white : Qt::black);
}

// A dashed box: white 2.5 px solid under black 1 px dashes.
void drawDashedBox(QPainter &painter, const QRectF &box)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(Qt::white), 2.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(box);
    QPen dashes(QBrush(Qt::black), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
    // Dash lengths count in pen widths, here 1 pixel: 2 pixels of black, then a gap of 1.5 through
    // which the white line shows.
    dashes.setDashPattern({2, 1.5});
    painter.setPen(dashes);
    painter.drawRect(box);
}

// Paints a cursor: a transparent pixmap of size at the ratio, antialiased.
template<typename Paint>
QCursor drawnCursor(QSizeF size, QPointF hotSpot, double ratio, Paint &&paint)
{
    QPixmap pixmap = cursorPixmap(size, ratio);
    {
        // The inner block ends the painter before the pixmap is copied into the cursor; a pixmap
        // should not be copied while it is being painted on.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        paint(painter);
    }
    // QCursor takes the hot spot in logical pixels for a pixmap with a device pixel ratio, so it
    // is not multiplied by ratio.
    return QCursor(pixmap, qRound(hotSpot.x()), qRound(hotSpot.y()));
}

QCursor zoomCursor(bool zoomsOut, double ratio)
{
    return drawnCursor(QSizeF(24, 24), QPointF(10, 10), ratio, [zoomsOut](QPainter &painter) {
        const QPointF centre(10.2, 10);
        const double r = 5.4;
        const double diagonal = std::cos(std::numbers::pi / 4);
        QPainterPath lens;
        lens.addEllipse(centre, r, r);
        QPainterPath path = lens;
        // The handle starts on the rim of the lens at 45 degrees: 5.4 * 0.707 is about 3.8, so
        // near (14, 13.8).
        path.moveTo(centre + QPointF(r * diagonal, r * diagonal));
        path.lineTo(21, 21);
        path.moveTo(centre.x() - 2.97, centre.y());
        path.lineTo(centre.x() + 2.97, centre.y());
        // The horizontal bar is there in both cases; zooming in only adds the vertical one that
        // makes it a plus.
        if (!zoomsOut) {
            path.moveTo(centre.x(), centre.y() - 2.97);
            path.lineTo(centre.x(), centre.y() + 2.97);
        }
        // Three passes in a fixed order: the white halo, the glass filled white so that the image
        // does not show through, then the black lines. Filling the glass last would hide the sign
        // inside it.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QBrush(Qt::white), 4.0, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        painter.drawPath(path);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPath(lens);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QBrush(Qt::black), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        painter.drawPath(path);
    });
}

} // namespace

// The tip is the origin, so translating the path by a point puts the tip on that point. Closing it
// adds the slanted edge from (11.8, 11.8) back to the tip.
QPainterPath CanvasView::arrowPath()
{
    QPainterPath path;
    path.moveTo(0, 0);
    for (const QPointF &p : {QPointF(0, 16.5), QPointF(3.9, 12.8), QPointF(6.6, 19.0), QPointF(9.2, 17.9),
                             QPointF(6.6, 11.8), QPointF(11.8, 11.8)})
        path.lineTo(p);
    path.closeSubpath();
    return path;
}

QCursor CanvasView::selectionCursor(SelectionIcon icon, SelectionMode mode, double ratio)
{
    return drawnCursor(QSizeF(44, 36), QPointF(8, 8), ratio, [icon, mode](QPainter &painter) {
        // The cross is centred on the hot spot (8, 8), with arms of 7.5 pixels.
        QPainterPath cross;
        cross.moveTo(0.5, 8);
        cross.lineTo(15.5, 8);
        cross.moveTo(8, 0.5);
        cross.lineTo(8, 15.5);
        strokeHaloed(painter, cross);
        // The glyph gets its halo by being drawn in white at eight places about 1 pixel around its
        // own, the diagonal ones at 0.7 * 1.414 = 0.99, and then once in black on top.
        static constexpr QPointF offsets[] = {{-1, 0},       {1, 0},       {0, -1},      {0, 1},
                                              {-0.7, -0.7}, {0.7, 0.7}, {-0.7, 0.7}, {0.7, -0.7}};
        for (const QPointF &offset : offsets)
            drawIcon(painter, icon, QRectF(QPointF(15, 15) + offset, QSizeF(12, 12)), Qt::white);
        drawIcon(painter, icon, QRectF(15, 15, 12, 12), Qt::black);
        // Every mode but New draws the horizontal bar, and Add alone crosses it into a plus. The
        // sign is centred on (32, 21), level with the middle of the glyph.
        if (mode != SelectionMode::New) {
            QPainterPath sign;
            sign.moveTo(29, 21);
            sign.lineTo(35, 21);
            if (mode == SelectionMode::Add) {
                sign.moveTo(32, 18);
                sign.lineTo(32, 24);
            }
            strokeHaloed(painter, sign);
        }
    });
}

QCursor CanvasView::wandCursor(SelectionMode mode, double ratio)
{
    return drawnCursor(QSizeF(34, 34), QPointF(7, 7), ratio, [mode](QPainter &painter) {
        QPainterPath stick;
        stick.moveTo(13, 13);
        stick.lineTo(27, 27);
        QPainterPath spark;
        const QPointF centre(7, 7);
        // Four rays run from 2.5 to 6 pixels out from the hot spot, leaving the point that will be
        // clicked uncovered.
        for (const QPointF &direction : {QPointF(0, -1), QPointF(0, 1), QPointF(-1, 0), QPointF(1, 0)}) {
            spark.moveTo(centre + 2.5 * direction);
            spark.lineTo(centre + 6 * direction);
        }
        if (mode != SelectionMode::New) {
            spark.moveTo(21, 12);
            spark.lineTo(27, 12);
            if (mode == SelectionMode::Add) {
                spark.moveTo(24, 9);
                spark.lineTo(24, 15);
            }
        }
        // Stick and spark are separate paths because their pens differ in width. Both white passes
        // come before the black ones, so neither halo can cover the other's black line.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(roundPen(Qt::white, 5.0));
        painter.drawPath(stick);
        painter.setPen(roundPen(Qt::white, 3.2));
        painter.drawPath(spark);
        painter.setPen(roundPen(Qt::black, 2.4));
        painter.drawPath(stick);
        painter.setPen(roundPen(Qt::black, 1.2));
        painter.drawPath(spark);
    });
}

QCursor CanvasView::eyedropperCursor(double ratio, HueSampleMode sampleMode)
{
    const QPointF tip = EyedropperIcon::tip();
    // The icon's tip goes through the same scaling by 20 / 18 and shift by 2 as the glyph below; a
    // tip at (0, 18) would give (2, 22). Change both together, or the colour is picked beside the
    // drawn tip.
    const QPointF hotSpot(std::round(tip.x() * 20 / 18 + 2), std::round(tip.y() * 20 / 18 + 2));
    return drawnCursor(QSizeF(24, 24), hotSpot, ratio, [sampleMode](QPainter &painter) {
        const auto glyph = [&painter](QPointF at, const QColor &colour) {
            painter.save();
            painter.translate(at);
            painter.scale(20.0 / 18, 20.0 / 18);
            painter.setPen(roundPen(colour, 1.5));
            painter.setBrush(Qt::NoBrush);
            EyedropperIcon::paint(painter);
            painter.restore();
        };
        // The halo is made of 16 white copies on a circle of radius 1.25, one every 22.5 degrees,
        // under the black glyph.
        for (int i = 0; i < 16; ++i) {
            const double angle = i * std::numbers::pi / 8;
            glyph(QPointF(2, 2) + QPointF(1.25 * std::cos(angle), 1.25 * std::sin(angle)), Qt::white);
        }
        glyph(QPointF(2, 2), Qt::black);
        // The add and remove modes get a round badge centred on (18, 18). Its bar reads as a
        // minus, and the second bar for add makes it a plus.
        if (sampleMode != HueSampleMode::sample) {
            painter.setPen(QPen(QBrush(Qt::black), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter.setBrush(Qt::white);
            painter.drawEllipse(QRectF(12.5, 12.5, 11, 11));
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            const QPointF centre(18, 18);
            painter.drawRect(QRectF(centre.x() - 3, centre.y() - 0.8, 6, 1.6));
            if (sampleMode == HueSampleMode::add)
                painter.drawRect(QRectF(centre.x() - 0.8, centre.y() - 3, 1.6, 6));
        }
    });
}

QCursor CanvasView::moveSelectionCursor(double ratio)
{
    return drawnCursor(QSizeF(28, 32), QPointF(4, 3), ratio, [](QPainter &painter) {
        drawArrow(painter, QPointF(4, 3), false);
        drawDashedBox(painter, QRectF(13.5, 16.5, 8, 6));
    });
}

QCursor CanvasView::movePixelsCursor(double ratio)
{
    return drawnCursor(QSizeF(36, 36), QPointF(4, 3), ratio, [](QPainter &painter) {
        drawArrow(painter, QPointF(4, 3), false);
        QPainterPath scissors;
        scissors.addEllipse(QRectF(13.8, 21.4, 4, 4));
        scissors.addEllipse(QRectF(19.2, 21.4, 4, 4));
        scissors.moveTo(16.9, 21.7);
        scissors.lineTo(21.8, 15.6);
        scissors.moveTo(20.1, 21.7);
        scissors.lineTo(15.2, 15.6);
        strokeHaloed(painter, scissors);
    });
}

QCursor CanvasView::duplicateCursor(double ratio)
{
    return drawnCursor(QSizeF(28, 32), QPointF(4, 3), ratio, [](QPainter &painter) {
        // The rear arrow lies 5 pixels right and down and is drawn first with its colours
        // reversed, so the front arrow covers it and alone marks the hot spot.
        drawArrow(painter, QPointF(9, 8), true);
        drawArrow(painter, QPointF(4, 3), false);
    });
}

QCursor CanvasView::pixelDragCursor(bool copies, double ratio)
{
    return copies ? duplicateCursor(ratio) : movePixelsCursor(ratio);
}

QCursor CanvasView::moveCursor(double ratio)
{
    return drawnCursor(QSizeF(36, 36), QPointF(4, 3), ratio, [](QPainter &painter) {
        drawArrow(painter, QPointF(4, 3), false);
        // One arm of the four-way arrow, pointing up; its last point is the inner corner where the
        // next arm joins.
        static constexpr QPointF arm[] = {{-0.75, -4}, {-2, -4}, {0, -6.5}, {2, -4}, {0.75, -4}, {0.75, -0.75}};
        QPolygonF glyph;
        const QPointF centre(18.5, 20.5);
        for (int turn = 0; turn < 4; ++turn) {
            for (const QPointF &p : arm) {
                // Each quarter turn maps (x, y) to (-y, x), which is clockwise on screen because y
                // grows downwards: the tip (0, -6.5) goes to (6.5, 0), then (0, 6.5), then (-6.5,
                // 0). The four turns give one outline of 24 points.
                QPointF q = p;
                for (int i = 0; i < turn; ++i)
                    q = QPointF(-q.y(), q.x());
                glyph << centre + q;
            }
        }
        QPainterPath path;
        path.addPolygon(glyph);
        path.closeSubpath();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(roundPen(Qt::white, 1.6));
        painter.drawPath(path);
        painter.fillPath(path, Qt::black);
    });
}

QCursor CanvasView::distortCursor(double ratio)
{
    return drawnCursor(QSizeF(28, 32), QPointF(4, 3), ratio,
                       [](QPainter &painter) { drawArrow(painter, QPointF(4, 3), true); });
}

QCursor CanvasView::loadSelectionCursor(double ratio)
{
    return drawnCursor(QSizeF(28, 32), QPointF(11, 2), ratio, [](QPainter &painter) {
        QPainterPath hand;
        // Finger and palm overlap between y = 11 and 15.5. The default odd-even rule would leave a
        // hole there; with the winding rule the overlap is filled, which also covers the outlines
        // crossing inside the hand.
        hand.setFillRule(Qt::WindingFill);
        hand.addRoundedRect(QRectF(8.5, 1.5, 4.5, 14), 2.2, 2.2);
        hand.addRoundedRect(QRectF(4.5, 11, 14.5, 12), 4, 4);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(roundPen(Qt::black, 2.2));
        painter.drawPath(hand);
        painter.fillPath(hand, Qt::white);
        drawDashedBox(painter, QRectF(17.5, 18.5, 8, 6));
    });
}

QCursor CanvasView::rotationCursor(double ratio)
{
    return drawnCursor(QSizeF(24, 24), QPointF(12, 12), ratio, [](QPainter &painter) {
        const QRectF circle(5, 5, 14, 14);
        QPainterPath path;
        // Two arcs of 130 degrees, counter-clockwise as Qt measures angles, from 20 to 150 and
        // from 200 to 330, leaving gaps of 50 degrees for the arrow heads.
        for (const double start : {20.0, 200.0}) {
            path.arcMoveTo(circle, start);
            path.arcTo(circle, start, 130);
            const QPointF e = path.currentPosition();
            // The direction of travel at the arc's end is its angle plus 90. For the first arc
            // that is 240 degrees, so d is (-0.5, 0.87), left and down on screen, and n points
            // away from the centre. The head is then an open angle whose point lies 2 pixels ahead
            // of the arc's end.
            const double theta = (start + 130 + 90) * std::numbers::pi / 180;
            const QPointF d(std::cos(theta), -std::sin(theta));
            const QPointF n(std::sin(theta), std::cos(theta));
            path.moveTo(e + 3 * n - 1.5 * d);
            path.lineTo(e + 2 * d);
            path.lineTo(e - 3 * n - 1.5 * d);
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(roundPen(Qt::white, 4.0));
        painter.drawPath(path);
        painter.setPen(roundPen(Qt::black, 1.6));
        painter.drawPath(path);
    });
}

// Built from the keys that filterCanvasKey tracks, so modifiersChanged can redo a drag when no
// mouse event supplies the modifiers. Meta is not tracked.
Qt::KeyboardModifiers CanvasView::heldModifiers() const
{
    Qt::KeyboardModifiers held;
    held.setFlag(Qt::ShiftModifier, shiftHeld);
    held.setFlag(Qt::ControlModifier, controlHeld);
    held.setFlag(Qt::AltModifier, altHeld);
    return held;
}

// The first match wins, so the order is the priority: gestures under way, then the armed pickers
// and targeted drags, then Space, and the tool's own cursor last. A new state has to go in above
// everything it should override.
void CanvasView::updateCursor()
{
    const double ratio = fractionalRatio();
    const auto show = [this](const QCursor &shape) { setCursor(shape); };
    if (middleZoom)
        return show(zoomCursor(middleZoom->zoomsOut, ratio));
    if (middlePanning)
        return show(Qt::ClosedHandCursor);
    if (dragCursor)
        return show(*dragCursor);
    if (movingSelection)
        return show(moveSelectionCursor(ratio));
    if (movingPixels)
        return show(pixelDragCursor(session.pixelMove && session.pixelMove->duplicate, ratio));
    if (handPanning)
        return show(Qt::ClosedHandCursor);
    if (const std::optional<QCursor> shape = cameraRawCursor())
        return show(*shape);
    if (picking()) {
        // For a colour range, the mode held down with Shift or Alt goes before the one chosen in
        // the edit; other pickers show the plain eyedropper.
        const HueSampleMode mode = session.colorRange
            ? session.colorRange->heldMode.value_or(session.colorRange->sampleMode)
            : HueSampleMode::sample;
        return show(eyedropperCursor(ratio, mode));
    }
    if (session.hueSaturationEdit && session.hueTargeting)
        return show(Qt::SizeHorCursor);
    if (spaceHeld)
        return show(Qt::OpenHandCursor);
    switch (session.tool) {
    case NavigationTool::move:
        // Without a known pointer position there is no handle or edge to test, so a plain shape
        // stands in; the crop case below does the same.
        return show(pointer ? transformCursor(*pointer, heldModifiers()) : QCursor(Qt::ArrowCursor));
    case NavigationTool::marquee:
    case NavigationTool::lasso:
    case NavigationTool::magic:
        return show(session.document ? lassoCursor(heldModifiers(), pointer) : QCursor(Qt::CrossCursor));
    case NavigationTool::crop:
        return show(session.document && pointer ? cropCursor(*pointer) : QCursor(Qt::CrossCursor));
    case NavigationTool::cloneStamp:
        // With a source set the brush outline and its source ring stand in for the cursor.
        return show(session.cloneSource && !altHeld ? QCursor(Qt::BlankCursor) : QCursor(Qt::CrossCursor));
    case NavigationTool::type:
        // A text edit under way may claim the cursor at some points; anywhere else the text beam
        // shows.
        if (inlineEditor && pointer) {
            if (const std::optional<QCursor> handle = inlineEditor->cursorAt(*pointer))
                return show(*handle);
        }
        return show(Qt::IBeamCursor);
    case NavigationTool::hand:
        return show(Qt::OpenHandCursor);
    case NavigationTool::zoom:
        return show(zoomCursor(altHeld, ratio));
    default:
        return show(Qt::CrossCursor);
    }
}

// Runs after one of the tracked flags has changed. Drags and session modes are brought up to date
// before the two cursor calls at the end, since these read the state set here.
void CanvasView::modifiersChanged()
{
    // Shift or Alt pressed or let go reshapes the marquee at once, without a move.
    if (marqueePoint && session.lassoDraft
        && (session.lassoDraft->kind == LassoKind::Rectangle || session.lassoDraft->kind == LassoKind::Ellipse)) {
        runLogged("reshaping the marquee", [&] { dragMarqueeDraft(*marqueePoint, heldModifiers()); });
    }
    // Repeats the drag at the last pointer position, so Alt (from the centre) and Control (no
    // snapping) take effect without a move.
    if (cropDrag && pointer)
        dragCrop(*pointer, heldModifiers());
    synchronizeDisplay();
    // Shift and Alt pressed or let go over a still pointer change the selection tools' mode too.
    if (isSelectionTool(session.tool) && session.document && !session.colorRange)
        session.updateHeldSelectionKeys(shiftHeld, altHeld);
    if (session.colorRange) {
        // Alt wins when both keys are down; with neither, the empty value lets the edit's own
        // sample mode count again.
        session.setColorRangeHeld(altHeld ? std::optional(HueSampleMode::remove)
                                  : shiftHeld ? std::optional(HueSampleMode::add)
                                              : std::nullopt);
    }
    updateCursor();
    updateBrushCursor();
}

bool CanvasView::handleKeyboardZoom(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Shift is not ruled out, because on many keyboards the plus sign needs it.
    if (!session.document || event.key() != Qt::Key_Plus || !modifiers.testFlag(Qt::ControlModifier)
        || modifiers.testFlag(Qt::AltModifier) || modifiers.testFlag(Qt::MetaModifier))
        return false;
    for (const ShortcutDefinition &definition : ShortcutDefinition::all()) {
        if (definition.section == QLatin1String("Menus") && definition.title == QLatin1String("Zoom In")) {
            // If the user has given Zoom In another chord, this fixed key stands down. Should the
            // list hold no such entry, the loop runs out and the key still zooms.
            if (!(ShortcutSettings::shared().chord(definition) == definition.chord))
                return false;
            break;
        }
    }
    session.zoomKeyboard(1);
    synchronizeDisplay();
    return true;
}

// True consumes the key. The modifier part takes events for any watched object, but everything
// after it looks only at key presses for the focus widget. Brackets pressed with the canvas itself
// focused are left alone here and reach the brush through brushKey.
bool CanvasView::filterCanvasKey(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Points at the flag of the modifier concerned, and stays null for any other key.
    bool *held = nullptr;
    switch (key->key()) {
    case Qt::Key_Alt:
        held = &altHeld;
        break;
    case Qt::Key_Control:
        held = &controlHeld;
        break;
    case Qt::Key_Shift:
        held = &shiftHeld;
        break;
    default:
        break;
    }
    if (held) {
        // Never consumed: the key still reaches its target.
        const bool down = type == QEvent::KeyPress;
        // The same press passes here several times on its way through window and widgets.
        // Comparing with the stored flag, and skipping auto-repeat, runs modifiersChanged once for
        // each real change.
        if (!key->isAutoRepeat() && *held != down) {
            *held = down;
            runLogged("a modifier change", [&] { modifiersChanged(); });
        }
        return false;
    }
    auto *target = qobject_cast<QWidget *>(watched);
    // Keys reach the filter once for the window and once for each widget on their way; only the
    // focus widget of this canvas's window is looked at.
    if (type != QEvent::KeyPress || !target || target != QApplication::focusWidget() || target->window() != window())
        return false;
    // A text field keeps its characters; otherwise a typed bracket would resize the brush.
    if (qobject_cast<QLineEdit *>(target))
        return false;
    // The text being typed keeps its keys ("[", digits...) while the canvas has the focus.
    if (inlineEditor && target == this)
        return false;
    // Set only where a key was really used, so each early return below lets it travel on to its
    // widget.
    bool consumed = false;
    runLogged("a canvas key", [&] {
        // From here on the copy is examined instead of the original event; without one the key is
        // not handled here.
        const std::unique_ptr<QKeyEvent> copy = ShortcutSettings::shared().canvasEvent(*key);
        if (!copy)
            return;
        // Must come before the modifier test below, which turns away the Control that this zoom
        // needs.
        if (handleKeyboardZoom(*copy)) {
            consumed = true;
            return;
        }
        const Qt::KeyboardModifiers modifiers = copy->modifiers();
        if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return;
        if (modifiers.testFlag(Qt::ShiftModifier)) {
            const int k = copy->key();
            // The key may be reported by its plain or its shifted symbol, so both are accepted, as
            // they are for minus and underscore.
            if (k == Qt::Key_Equal || k == Qt::Key_Plus) {
                session.cycleBlendMode(true);
                consumed = true;
            } else if (k == Qt::Key_Underscore || k == Qt::Key_Minus) {
                session.cycleBlendMode(false);
                consumed = true;
            }
            // Other keys with Shift go on to the bracket test, since braces are typed with Shift
            // on common layouts.
            if (consumed) {
                synchronizeDisplay();
                return;
            }
        }
        // The levels edit keeps the brackets while it is open.
        if (target != this && !session.levels)
            consumed = brushBracket(copy->text());
    });
    return consumed;
}
