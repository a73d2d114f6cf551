// Pointer, wheel, gesture, focus, show, hide and resize routing; panning and zooming.
#include "canvas/widgets/CanvasView.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintDevice>
#include <QAbstractSpinBox>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTextEdit>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// Zoom factor of one wheel unit: a notch of three lines multiplies the zoom by exp(−0.045).
constexpr double kWheelZoomRate = 0.015;
// View pixels a wheel line pans.
constexpr double kWheelLinePixels = 12;
// Sideways pixels after which a zoom-tool press becomes a continuous zoom.
constexpr double kZoomDragStart = 3;

QPointF documentPointOf(const EditorSession &session, QPointF viewPoint)
{
    return session.viewport.documentPoint(viewPoint, QSizeF(session.document->width, session.document->height));
}

bool isTextEntry(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget);
}

// The bracket keys resize the brush ("[" smaller, "]" larger) and the brace keys change its
// hardness ("{" softer, "}" harder) while a brush tool is current; true when the text was one.
bool brushBracket(EditorSession &session, const QString &text)
{
    if (!isBrushTool(session.tool))
        return false;
    if (text == QLatin1String("[") || text == QLatin1String("]"))
        session.changeBrushSize(text == QLatin1String("]"));
    else if (text == QLatin1String("{") || text == QLatin1String("}"))
        session.changeBrushHardness(text == QLatin1String("}"));
    else
        return false;
    return true;
}

} // namespace

double CanvasView::fractionalRatio() const
{
    return double(metric(QPaintDevice::PdmDevicePixelRatioScaled)) / QPaintDevice::devicePixelRatioFScale();
}

void CanvasView::readModifiers(Qt::KeyboardModifiers modifiers)
{
    shiftHeld = modifiers.testFlag(Qt::ShiftModifier);
    controlHeld = modifiers.testFlag(Qt::ControlModifier);
    altHeld = modifiers.testFlag(Qt::AltModifier);
}

bool CanvasView::gestureBlocked() const
{
    // seam: transform, crop and guide drags and brush and warp strokes block the wheel and
    // pinches once they exist; the session's stroke states already count.
    return !session.document || session.brushStroke || session.warpStroke;
}

void CanvasView::zoomBy(double factor, QPointF anchor)
{
    session.zoom(session.viewport.zoom * factor, anchor);
}

void CanvasView::pan(QPointF delta)
{
    const CanvasViewport before = session.viewport;
    session.viewport.translate(QSizeF(delta.x(), delta.y()));
    if (!(session.viewport == before))
        Q_EMIT session.changed();
}

void CanvasView::press(QMouseEvent *event, int clickCount)
{
    session.dropEffectSelection();
    readModifiers(event->modifiers());
    setFocus(Qt::MouseFocusReason);
    // seam: endSampling ends a colour-sampling drag once colour sampling exists.
    if (!session.document || session.isProjectBusy || session.isImporting)
        return;
    const QPointF point = event->position();
    pointer = point;
    // seam: the camera-raw pickers, the levels eyedropper, colour-range sampling and colour
    // picking take the press first once they exist.
    const bool startsHandPan = spaceHeld || session.tool == NavigationTool::hand;
    if (startsHandPan) {
        handPanning = point;
        updateCursor();
        return;
    }
    switch (session.tool) {
    case NavigationTool::zoom:
        zoomDrag = ZoomDrag{point, session.viewport.zoom, false};
        break;
    case NavigationTool::type:
        // seam: the type tool's presses (with double and triple clicks) once it exists.
        (void)clickCount;
        textClickTimer.invalidate();
        break;
    default:
        if (isBrushTool(session.tool)) {
            // A Shift-press draws a straight line from where the last stroke on this target ended.
            const QPointF at = documentPointOf(session, point);
            runLogged("a brush press", [&] {
                // A stroke released while the project was busy is committed before the next.
                if (session.brushStroke)
                    session.finishBrushImmediately();
                const std::optional<QPointF> lineStart = shiftHeld ? session.shiftLineStart() : std::nullopt;
                session.beginBrush(lineStart.value_or(at));
                if (lineStart)
                    session.continueBrush(at);
            });
            synchronizeDisplay();
            break;
        }
        // seam: the move, selection, gradient, shape and crop tools' presses once they exist.
        break;
    }
}

void CanvasView::mousePressEvent(QMouseEvent *event)
{
    switch (event->button()) {
    case Qt::LeftButton:
        press(event, 1);
        return;
    case Qt::MiddleButton:
        if (!session.document) {
            QWidget::mousePressEvent(event);
            return;
        }
        if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
            middleZoom = MiddleZoom{event->position(), session.viewport.zoom, false};
        else
            middlePanning = event->position();
        updateBrushCursor();
        updateCursor();
        return;
    default:
        // seam: a right press with a brush tool starts a brush-tip drag once brushes exist.
        QWidget::mousePressEvent(event);
    }
}

void CanvasView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // seam: the type tool's double click and the polygonal lasso's closing double click are
    // taken here once they exist.
    press(event, 2);
}

void CanvasView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    const Qt::MouseButtons buttons = event->buttons();
    const bool left = buttons.testFlag(Qt::LeftButton);
    pointer = point;
    readModifiers(event->modifiers());
    // seam: the camera-raw readout follows the pointer once it exists.

    if (middleZoom) {
        if (buttons.testFlag(Qt::MiddleButton)) {
            const double factor = std::exp2((middleZoom->pressPoint.y() - point.y()) / 100);
            middleZoom->zoomsOut = factor < 1;
            session.zoom(middleZoom->startZoom * factor, middleZoom->pressPoint);
            updateCursor();
            if (!left)
                return;
        } else {
            endMiddlePan();
        }
    }
    if (middlePanning) {
        if (buttons.testFlag(Qt::MiddleButton)) {
            const QPointF delta = point - *middlePanning;
            middlePanning = point;
            pan(delta);
            if (!left)
                return;
        } else {
            endMiddlePan();
        }
    }
    // seam: text gestures, the inline editor, camera raw, picking, targeting, crop, guide,
    // transform, brush-tip, gradient, selection and shape moves are offered the move here once
    // they exist; the Shift axis lock of brush moves comes with them.
    if (left && (session.brushStroke || session.warpStroke) && session.document) {
        if (!session.isProjectBusy) {
            const QPointF at = documentPointOf(session, point);
            runLogged("a brush move", [&] { session.continueBrush(at); });
            synchronizeDisplay();
        }
        return;
    }
    if (zoomDrag) {
        const double dx = point.x() - zoomDrag->pressPoint.x();
        if (std::abs(dx) >= kZoomDragStart)
            zoomDrag->moved = true;
        if (zoomDrag->moved)
            session.zoom(zoomDrag->startZoom * std::exp2(dx / 100), zoomDrag->pressPoint);
        return;
    }
    if (handPanning) {
        const QPointF delta = point - *handPanning;
        handPanning = point;
        pan(delta);
        return;
    }
    updateCursor();
}

void CanvasView::mouseReleaseEvent(QMouseEvent *event)
{
    switch (event->button()) {
    case Qt::MiddleButton:
        if (middlePanning || middleZoom)
            endMiddlePan();
        else
            QWidget::mouseReleaseEvent(event);
        return;
    case Qt::LeftButton:
        break;
    default:
        // seam: the right release ends a brush-tip drag once brushes exist.
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (zoomDrag) {
        const ZoomDrag drag = *zoomDrag;
        zoomDrag.reset();
        if (!drag.moved)
            zoomBy(event->modifiers().testFlag(Qt::AltModifier) ? 0.5 : 2, drag.pressPoint);
        return;
    }
    session.snapGuides.clear();
    if ((session.brushStroke || session.warpStroke) && session.document && !session.isProjectBusy) {
        const QPointF at = documentPointOf(session, event->position());
        runLogged("a brush release", [&] {
            session.continueBrush(at);
            session.finishBrushImmediately();
        });
    }
    // seam: guide, picking, targeting, gradient, shape, crop, transform and selection releases
    // end here once they exist.
    handPanning.reset();
    updateCursor();
    synchronizeDisplay();
}

void CanvasView::endMiddlePan()
{
    middlePanning.reset();
    middleZoom.reset();
    updateCursor();
    updateBrushCursor();
}

void CanvasView::wheelEvent(QWheelEvent *event)
{
    event->accept(); // never passed on to the parent, even when ignored
    if (gestureBlocked())
        return;
    const bool zooms = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    if (!pixels.isNull()) {
        if (zooms)
            zoomBy(std::exp(-kWheelZoomRate * pixels.y()), event->position());
        else
            pan(QPointF(pixels));
        return;
    }
    if (angle.isNull())
        return;
    const double lines = QApplication::wheelScrollLines();
    if (zooms)
        zoomBy(std::exp(-kWheelZoomRate * (angle.y() / 120.0 * lines)), event->position());
    else
        pan(QPointF(angle.x() / 120.0 * lines * kWheelLinePixels, angle.y() / 120.0 * lines * kWheelLinePixels));
}

bool CanvasView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab) {
            keyPressEvent(key);
            return true;
        }
        break;
    }
    case QEvent::NativeGesture: {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            if (!gestureBlocked())
                zoomBy(1 + gesture->value(), gesture->position());
            event->accept();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

bool CanvasView::eventFilter(QObject *watched, QEvent *event)
{
    // seam: the held-modifier tracking and keyboard zoom of the application key filter come with
    // the canvas's key handling.
    if (event->type() == QEvent::KeyPress) {
        // Keys reach the filter once for the window and once for each widget on their way; only
        // the widget in this canvas's window that has the focus is looked at.
        auto *key = static_cast<QKeyEvent *>(event);
        auto *target = qobject_cast<QWidget *>(watched);
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (target && target == QApplication::focusWidget() && target->window() == window() && plain
            && !isTextEntry(target) && !session.levelsEdit) {
            bool taken = false;
            runLogged("a brush key", [&] {
                if (target == this && key->key() == Qt::Key_Escape && session.brushStroke && !session.isProjectBusy) {
                    session.cancelBrush();
                    taken = true;
                } else if (target == this && key->text().size() == 1 && key->text().at(0).isDigit()
                           && session.usesOpacityKeys()) {
                    session.typeOpacityDigit(key->text().at(0).digitValue());
                    taken = true;
                } else {
                    taken = brushBracket(session, key->text());
                }
            });
            if (taken) {
                synchronizeDisplay();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CanvasView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
}

void CanvasView::focusOutEvent(QFocusEvent *event)
{
    if (session.brushStroke || session.warpStroke)
        runLogged("dropping a brush stroke", [&] { session.cancelBrush(); });
    // seam: the text gestures, sampling, transform, crop, guide, gradient, shape and selection
    // gestures are ended here once they exist.
    spaceHeld = false;
    handPanning.reset();
    updateCursor();
    QWidget::focusOutEvent(event);
}

void CanvasView::leaveEvent(QEvent *event)
{
    updateBrushCursor();
    QWidget::leaveEvent(event);
}

void CanvasView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    syncGeometry();
}

void CanvasView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    syncGeometry();
    if (!filterInstalled) {
        qApp->installEventFilter(this);
        filterInstalled = true;
    }
    readModifiers(QGuiApplication::keyboardModifiers());
    updateCursor();
    if (QWindow *handle = window()->windowHandle())
        connect(handle, &QWindow::screenChanged, this, &CanvasView::syncGeometry, Qt::UniqueConnection);
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (session.document && !QApplication::activeModalWidget() && !session.showsNewDocument
                && !session.showsImporter && !session.colorPicker)
                setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void CanvasView::hideEvent(QHideEvent *event)
{
    if (filterInstalled) {
        qApp->removeEventFilter(this);
        filterInstalled = false;
    }
    QWidget::hideEvent(event);
}

void CanvasView::syncGeometry()
{
    QMetaObject::invokeMethod(this, &CanvasView::applyGeometry, Qt::QueuedConnection);
}

void CanvasView::applyGeometry()
{
    const QSizeF size(width(), height());
    const double ratio = std::max(fractionalRatio(), 1.0); // the viewport never stores less
    const CanvasViewport &viewport = session.viewport;
    if (size == QSizeF(viewport.viewWidth, viewport.viewHeight) && ratio == viewport.devicePixelRatio)
        return;
    std::optional<QSizeF> documentSize;
    if (session.document)
        documentSize = QSizeF(session.document->width, session.document->height);
    session.viewport.resize(size, ratio, documentSize);
    update();
    Q_EMIT session.changed();
}
