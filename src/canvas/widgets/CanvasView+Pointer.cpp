// Pointer, wheel, gesture, key, focus, show, hide and resize routing: the input every tool shares
// (panning, zooming by wheel, pinch and middle button, the opacity digits) is handled here first,
// the rest goes to the current tool's row of the tool table.
#include "canvas/widgets/CanvasView.h"

#include "widgets/FloatingPanel.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"
#include "tools/widgets/InlineTextEditor.h"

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
#include <QScopeGuard>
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
// Snapping reaches this many view pixels, whatever the zoom.
constexpr double kSnapViewPixels = 10;

bool isTextEntry(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget);
}

} // namespace

NavigationTool CanvasView::inputTool() const
{
    return gestureTool.value_or(session.tool);
}

QPointF CanvasView::documentPoint(QPointF viewPoint) const
{
    return session.viewport.documentPoint(viewPoint, QSizeF(session.document->width, session.document->height));
}

double CanvasView::fractionalRatio() const
{
    return double(metric(QPaintDevice::PdmDevicePixelRatioScaled)) / QPaintDevice::devicePixelRatioFScale();
}

double CanvasView::snapThreshold() const
{
    const double s = session.viewport.viewScale();
    return s < 0.0001 ? 100000 : kSnapViewPixels / s;
}

void CanvasView::readModifiers(Qt::KeyboardModifiers modifiers)
{
    shiftHeld = modifiers.testFlag(Qt::ShiftModifier);
    controlHeld = modifiers.testFlag(Qt::ControlModifier);
    altHeld = modifiers.testFlag(Qt::AltModifier);
}

bool CanvasView::gestureBlocked() const
{
    if (!session.document || guideDragging || session.guideDrag)
        return true;
    const ToolInput &input = toolInput(inputTool());
    return input.blocksGestures && (this->*input.blocksGestures)();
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
    endSampling();
    if (!session.document || session.isProjectBusy || session.isImporting)
        return;
    const QPointF point = event->position();
    pointer = point;
    pressTime = event->timestamp();
    gestureTool.reset();
    // The Camera Raw Filter's armed eyedropper, guide drawing or targeted adjustment comes first.
    if (cameraRawPress(point))
        return;
    // Space pans through every modal mode below.
    if (spaceHeld) {
        beginHandPan(point);
        return;
    }
    // While Levels is open the canvas only samples for its eyedropper, or pans and zooms.
    if (session.levels) {
        if (session.levels->sampleMode) {
            runLogged("sampling levels", [&] { session.sampleLevels(documentPoint(point)); });
            FloatingPanel::refocus(QStringLiteral("levelsPanel"));
            return;
        }
        if (session.tool != NavigationTool::hand && session.tool != NavigationTool::zoom)
            return;
    }
    // Colour range mode takes every other press as a colour to pick.
    if (session.colorRange) {
        runLogged("sampling a colour range",
                  [&] { session.sampleColorRange(documentPoint(point), shiftHeld, altHeld); });
        FloatingPanel::refocus(QStringLiteral("colorRangePanel"));
        return;
    }
    // The eyedropper, Alt with the brush, spot healing or gradient tool, the open colour picker
    // and the hue eyedroppers sample the picture; hue targeting begins its drag.
    if (pickingPress(point))
        return;
    // A press on a guide with the move tool moves the guide rather than the layer.
    if (session.tool == NavigationTool::move && beginGuideDrag(point))
        return;
    gestureTool = session.tool;
    const ToolInput &input = toolInput(session.tool);
    if (input.press)
        (this->*input.press)(point, event->modifiers(), clickCount);
}

bool CanvasView::pressReachesTool() const
{
    if (spaceHeld || session.colorRange || picking() || (session.hueSaturationEdit && session.hueTargeting)
        || (session.filterEdit && (session.filterEdit->cameraRawPanel.curveTargeted
                                   || session.filterEdit->cameraRawPanel.mixerTargeted)))
        return false;
    return !session.levels || session.tool == NavigationTool::hand || session.tool == NavigationTool::zoom;
}

void CanvasView::beginHandPan(QPointF point)
{
    handPanning = point;
    updateCursor();
}

void CanvasView::keepEveryPointerMoveWhileStroking()
{
    // A busy window has the window system merge the pointer moves queued for it into the last
    // one; a stroke painted then would lose its corners. While one paints, every move reaches it.
    const bool stroking = session.brushStroke || session.warpStroke;
    if (QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents) == stroking)
        QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, !stroking);
}

void CanvasView::mousePressEvent(QMouseEvent *event)
{
    const auto strokeSamples = qScopeGuard([this] { keepEveryPointerMoveWhileStroking(); });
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
    case Qt::RightButton:
        // A right drag with a brush tool sets the brush size, or its hardness with Shift.
        if (session.document && isBrushTool(session.tool) && !session.brushStroke && !session.warpStroke && !session.isProjectBusy
            && !spaceHeld && !handPanning) {
            readModifiers(event->modifiers());
            beginBrushTipDrag(event->position(), event->modifiers());
            return;
        }
        QWidget::mousePressEvent(event);
        return;
    default:
        QWidget::mousePressEvent(event);
    }
}

void CanvasView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && session.document && !session.isProjectBusy && !session.isImporting
        && pressReachesTool()) {
        pressTime = event->timestamp();
        const ToolInput &input = toolInput(session.tool);
        if (input.doubleClick && (this->*input.doubleClick)(event->position(), event->modifiers())) {
            // A consumed double click ends whatever gesture its first press began.
            gestureTool.reset();
            return;
        }
    }
    press(event, 2);
}

void CanvasView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    const Qt::MouseButtons buttons = event->buttons();
    const bool left = buttons.testFlag(Qt::LeftButton);
    pointer = point;
    readModifiers(event->modifiers());
    if (buttons == Qt::NoButton)
        followCameraRawReadout(point);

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
    if (tipDrag) {
        dragBrushTip(point, event->modifiers());
        return;
    }
    if (cameraRawMove(point, buttons))
        return;
    if (pickingMove(point, buttons))
        return;
    if (guideMove(point, buttons))
        return;
    if (targetingMove(point, buttons, event->modifiers()))
        return;
    const ToolInput &input = toolInput(inputTool());
    if (input.move && (this->*input.move)(point, buttons, event->modifiers()))
        return;
    if (handPanning) {
        const QPointF delta = point - *handPanning;
        handPanning = point;
        pan(delta);
        return;
    }
    if (input.hover)
        (this->*input.hover)(point, event->modifiers());
    updateCursor();
}

void CanvasView::mouseReleaseEvent(QMouseEvent *event)
{
    const auto strokeSamples = qScopeGuard([this] { keepEveryPointerMoveWhileStroking(); });
    switch (event->button()) {
    case Qt::MiddleButton:
        if (middlePanning || middleZoom)
            endMiddlePan();
        else
            QWidget::mouseReleaseEvent(event);
        return;
    case Qt::LeftButton:
        cameraRawRelease();
        if (guideDragging) {
            gestureTool.reset();
            endGuideDrag(event->position());
            synchronizeDisplay();
            return;
        }
        break;
    case Qt::RightButton:
        if (tipDrag) {
            endBrushTipDrag(event->position());
            return;
        }
        QWidget::mouseReleaseEvent(event);
        return;
    default:
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const ToolInput &input = toolInput(inputTool());
    gestureTool.reset();
    if (input.release && (this->*input.release)(event->position(), event->modifiers()))
        return;
    session.snapGuides.clear();
    pickingRelease();
    targetingRelease();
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
    if (sessionGone)
        return handledWithoutSession(event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab) {
            keyPressEvent(key);
            return true;
        }
        // Backtab would move the focus out of the text being typed.
        if (key->key() == Qt::Key_Backtab && inlineEditor)
            return true;
        break;
    }
    case QEvent::ShortcutOverride: {
        // The editor's own keys (Undo, Copy, Backspace...) arrive as key presses, not shortcuts.
        auto *key = static_cast<QKeyEvent *>(event);
        if (inlineEditor && InlineTextEditor::claims(*key)) {
            event->accept();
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
    if (sessionGone)
        return false;
    // Held modifiers, the keyboard zoom, the blend-mode keys and brush brackets typed elsewhere.
    if (filterCanvasKey(watched, event))
        return true;
    if (event->type() == QEvent::KeyPress) {
        // Keys reach the filter once for the window and once for each widget on their way; only
        // the widget in this canvas's window that has the focus is looked at.
        auto *key = static_cast<QKeyEvent *>(event);
        auto *target = qobject_cast<QWidget *>(watched);
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        // Keys of the canvas itself go to its keyPressEvent (CanvasView+Keys.cpp).
        if (target && target != this && target == QApplication::focusWidget() && target->window() == window()
            && plain && !isTextEntry(target)) {
            bool taken = false;
            runLogged("a canvas key", [&] {
                const ToolInput &input = toolInput(inputTool());
                taken = input.key && (this->*input.key)(*key, false);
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
    if (inlineEditor)
        inlineEditor->setFocused(true);
    QWidget::focusInEvent(event);
}

void CanvasView::focusOutEvent(QFocusEvent *event)
{
    const ToolInput &input = toolInput(inputTool());
    gestureTool.reset();
    if (input.focusLost)
        (this->*input.focusLost)();
    if (inlineEditor) {
        inlineEditor->setFocused(false);
        inlineEditor->release();
    }
    endSampling();
    tipDrag.reset();
    endGuideDrag(pointer.value_or(QPointF(0, 0)));
    spaceHeld = false;
    handPanning.reset();
    updateCursor();
    QWidget::focusOutEvent(event);
}

void CanvasView::leaveEvent(QEvent *event)
{
    // The outline follows the pointer only over the canvas (a size drag keeps it).
    if (!tipDrag)
        brushHover.reset();
    updateBrushCursor();
    clearCameraRawReadout();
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
    plainIndex.reset(); // a hidden view keeps no composed pixels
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

bool CanvasView::handledWithoutSession(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Paint:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverMove:
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::InputMethodQuery:
    case QEvent::TabletMove:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ScreenChangeInternal:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        event->ignore();
        return true;
    default:
        return QObject::event(event);
    }
}
