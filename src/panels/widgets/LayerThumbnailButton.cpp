/*
 * Sorts a left press by its modifiers into selection loading, mask actions or an ordinary row
 * press, and paints the thumbnail with its frame. Most presses act at once, but Alt on a mask
 * stays pending until a release or enough movement tells a click from a drag. While it is pending,
 * a filter on the whole application watches for a release that goes to another widget.
 */
#include "panels/widgets/LayerThumbnailButton.h"

#include "session/EditorSession.h"
#include "panels/GuardedCall.h"
#include "panels/widgets/LayerCell.h"
#include "panels/widgets/NativeLayerList.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

LayerThumbnailButton::LayerThumbnailButton(NativeLayerList &list, bool isMask, QWidget *parent)
    : QToolButton(parent)
    , isMask(isMask)
    , list(&list)
{
    setAutoRaise(true);
}

LayerThumbnailButton::~LayerThumbnailButton()
{
    if (altMaskPress)
        qApp->removeEventFilter(this);
}

void LayerThumbnailButton::setTargeted(bool targeted, bool maskAlone)
{
    if (this->targeted == targeted && this->maskAlone == maskAlone)
        return;
    this->targeted = targeted;
    this->maskAlone = maskAlone;
    update();
}

// The flag and the application filter are set together in press() and must be cleared together, or
// the button would go on filtering the application's events.
void LayerThumbnailButton::endAltMaskPress()
{
    altMaskPress = false;
    qApp->removeEventFilter(this);
}

// Ctrl is tested before Alt and Alt before Shift. Within Ctrl, Alt wins again: Ctrl+Shift adds to
// the selection, Ctrl+Alt subtracts, and all three together subtract as well.
void LayerThumbnailButton::press(QMouseEvent *event)
{
    auto *cell = qobject_cast<LayerCell *>(parentWidget());
    if (!cell)
        return;
    cell->disarmDrag(); // a drag armed by an earlier press on the row
    const QPoint point = mapToParent(event->position().toPoint());
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    EditorSession &session = list->editorSession();

    // The row gets the click first, and a drag is armed only if clickRow() returns false.
    const auto rowPress = [&] {
        if (!list->clickRow(*cell, modifiers, point))
            cell->armDrag(point, modifiers);
    };

    if (ctrl) {
        const SelectionMode mode = alt ? SelectionMode::Subtract : shift ? SelectionMode::Add : SelectionMode::New;
        if (isMask)
            session.loadMaskSelection(layerID, mode);
        else
            session.loadLayerSelection(layerID, mode);
        return;
    }
    if (alt) {
        if (isMask) {
            pressPoint = event->position().toPoint();
            altMaskPress = true;
            qApp->installEventFilter(this);
        } else {
            rowPress();
        }
        return;
    }
    if (shift) {
        if (isMask) {
            session.selectLayerTarget(layerID, true);
            // This call names no layer, so the mask's layer is made the target just before it.
            session.toggleLayerMask();
        } else {
            rowPress();
        }
        return;
    }
    session.selectLayerTarget(layerID, isMask);
    rowPress();
}

void LayerThumbnailButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    guardedCall("pressing a thumbnail", [&] { press(event); });
}

void LayerThumbnailButton::mouseMoveEvent(QMouseEvent *event)
{
    guardedCall("dragging from a thumbnail", [&] {
        if (altMaskPress) {
            const QPoint moved = event->position().toPoint() - pressPoint;
            if (moved.manhattanLength() >= QApplication::startDragDistance()) {
                // The pending press ends before the drag begins, so that the release ending the
                // drag cannot also show the mask alone.
                endAltMaskPress();
                list->startMaskDrag(*this);
            }
            return;
        }
        if (auto *cell = qobject_cast<LayerCell *>(parentWidget()))
            cell->moveDrag(mapToParent(event->position().toPoint()), event->buttons());
    });
}

void LayerThumbnailButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!altMaskPress || event->button() != Qt::LeftButton)
        return;
    // Letting go outside the thumbnail cancels the click, but the pending press still ends.
    const bool inside = rect().contains(event->position().toPoint());
    guardedCall("showing a mask alone", [&] {
        endAltMaskPress();
        if (inside)
            list->editorSession().toggleMaskAlone(layerID);
    });
}

void LayerThumbnailButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        event->ignore(); // the row's double-click
        return;
    }
    // With a modifier held, the second click of a fast pair acts as another press, so quick
    // Shift-clicks on a mask toggle it each time.
    mousePressEvent(event);
}

// A release on the button itself is left to mouseReleaseEvent(), which needs the flag still set.
// The widget test passes over the window object, which Qt gives the same release before the widget
// gets it. The event is observed, not consumed.
bool LayerThumbnailButton::eventFilter(QObject *watched, QEvent *event)
{
    if (altMaskPress && watched != this && watched->isWidgetType() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        endAltMaskPress();
    return QToolButton::eventFilter(watched, event);
}

void LayerThumbnailButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The Normal picture is used in all states, so a disabled thumbnail is not greyed.
    painter.drawPixmap(rect(), icon().pixmap(size(), QIcon::Normal, QIcon::Off));
    if (!targeted)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor color = maskAlone ? QColor(Qt::white) : palette().color(QPalette::Current, QPalette::Highlight);
    painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    // Half of the 2-pixel pen falls on either side of the path: at a width of 36 the path runs
    // from 1 to 35 and the stroke fills 0 to 36.
    painter.drawRoundedRect(QRectF(1, 1, width() - 2, height() - 2), 3, 3, Qt::AbsoluteSize);
}
