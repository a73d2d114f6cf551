#include "app/widgets/InputRouting.h"

#include "raster/Logging.h"
#include "canvas/widgets/CanvasView.h"
#include "panels/widgets/NativeLayerList.h"
#include "widgets/TakesTextInput.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <exception>
#include <utility>

namespace {

// Gives the keyboard back to `home` when no window of the application holds it, unless another
// modal dialog or a popup has come up meanwhile (it keeps the keyboard).
void handBack(QWidget *home)
{
    if (!home->isVisible() || home->isMinimized())
        return;
    // A window that has gone from the screen holds the keyboard no better than none.
    if (const QWidget *active = QApplication::activeWindow(); active && active->isVisible())
        return;
    if (QApplication::activePopupWidget())
        return;
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != home)
        return;
    qCInfo(lcApp).noquote() << "keyboard handed back to"
                            << (home->objectName().isEmpty() ? QString::fromLatin1(home->metaObject()->className())
                                                             : home->objectName());
    home->activateWindow();
}

// The canvas that takes the keyboard in the window: its shown, enabled canvas (the front tab's),
// outside any docked sheet; null when there is none.
CanvasView *canvasOf(const QWidget &window)
{
    const QList<CanvasView *> canvases = window.findChildren<CanvasView *>();
    for (CanvasView *canvas : canvases) {
        if (canvas->isVisible() && canvas->isEnabled() && canvas->window() == &window && !InputRouting::insideDialog(canvas))
            return canvas;
    }
    return nullptr;
}

QString described(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("no widget");
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
}

// The widget of the application's window `shown` at `point` (in the window), the window itself
// where no child is; null for a window that shows no widget.
QWidget *widgetAt(const QWindow &shown, QPoint point)
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->windowHandle() != &shown)
            continue;
        QWidget *child = window->childAt(point);
        return child ? child : window;
    }
    return nullptr;
}

// Whether the widget is a one-line field (a line edit, a spin box, a drop-down one types into)
// or lies inside one: Return, Escape and Tab end its typing.
bool isOneLineField(const QWidget &widget)
{
    for (const QWidget *w = &widget; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w))
            return true;
        if (const auto *box = qobject_cast<const QComboBox *>(w))
            return box->isEditable();
        if (w->isWindow())
            break;
    }
    return false;
}

// Whether a press on the widget gives the keyboard to it or to one of the widgets around it, as
// Qt's click focus does: the first enabled one up to the window that takes focus by click.
bool clickTakesFocus(const QWidget &widget)
{
    for (const QWidget *w = &widget; w; w = w->parentWidget()) {
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

// The keys that end the typing in a field of the window (not of a sheet or dialog): Return,
// Enter, Escape and Tab, without a command modifier.
bool endsTyping(const QKeyEvent &key)
{
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        return false;
    }
}

class Routing : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
            if (watched->isWidgetType())
                polish(*static_cast<QWidget *>(watched));
            return false;
        case QEvent::Wheel:
            if (watched->isWidgetType()) {
                const auto *widget = static_cast<QWidget *>(watched);
                if (InputRouting::isValueControl(*widget) && !InputRouting::takesWheel(*widget)) {
                    // Ignored and kept from the control: the application passes it on to the
                    // parents, where the scrolling panel takes it.
                    event->ignore();
                    return true;
                }
            }
            return false;
        case QEvent::FocusIn:
            if (watched->isWidgetType()) {
                const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
                if (lcApp().isDebugEnabled()) {
                    qCDebug(lcApp).noquote() << "keyboard focus to" << watched->metaObject()->className()
                                             << watched->objectName() << reason;
                }
                const bool movedOn = std::exchange(lostByLeaving, false);
                // Kept from a control whose keyboard went straight on to the canvas.
                return focusIn(static_cast<QWidget *>(watched), reason, movedOn);
            }
            return false;
        case QEvent::FocusOut:
            if (watched == released)
                released.clear();
            // A widget hidden or disabled while it held the keyboard: Qt moves it on as if Tab
            // had been pressed, which the user did not do.
            if (watched->isWidgetType()) {
                auto *widget = static_cast<QWidget *>(watched);
                lostByLeaving = !widget->isVisible() || !widget->isEnabled();
                // Taken from a widget and given to none (a sheet that commits its field before it
                // goes): the canvas takes it, once the moment has passed.
                if (!widget->isWindow())
                    returnToCanvasLater(*widget->window(), nullptr, true);
            }
            return false;
        case QEvent::MouseButtonPress:
            // Menus opened with the mouse; a key with Alt (below) opens them with the keyboard.
            if (qobject_cast<QMenuBar *>(watched))
                menusByMouse = true;
            return false;
        case QEvent::MouseButtonRelease:
            // Seen first as the window system hands it to the window (a control's own
            // application-wide filter may keep it from the widget), then on its widget.
            if (auto *shown = qobject_cast<QWindow *>(watched)) {
                if (QWidget *target = widgetAt(*shown, static_cast<QMouseEvent *>(event)->position().toPoint()))
                    clickEnded(*target);
            } else if (watched->isWidgetType() && event->spontaneous()) {
                clickEnded(*static_cast<QWidget *>(watched));
            }
            return false;
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride: {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Alt || key->key() == Qt::Key_F10 || (key->modifiers() & Qt::AltModifier))
                menusByMouse = false;
            if (keyAfterRelease(watched, key))
                return true;
            return event->type() == QEvent::KeyPress && keyInField(watched, *key);
        }
        case QEvent::EnabledChange:
            // A canvas enabled again after a flow that disabled its view (and so took the keyboard
            // from it) takes the keyboard back unless a text field or a list has it.
            if (auto *canvas = qobject_cast<CanvasView *>(watched); canvas && canvas->isEnabled())
                returnToCanvasLater(*canvas->window(), nullptr);
            return false;
        case QEvent::Hide:
            if (watched->isWidgetType() && !event->spontaneous())
                hidden(static_cast<QWidget *>(watched));
            return false;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()) {
                auto *window = static_cast<QWidget *>(watched);
                if (lcApp().isDebugEnabled()) {
                    qCDebug(lcApp).noquote() << (event->type() == QEvent::WindowActivate ? "window active:" : "window inactive:")
                                             << window->metaObject()->className() << window->objectName();
                }
                // A window system that is slow to move its focus may activate a dialog after it has
                // already closed, then take that back, so that no window of the application is
                // active while the one it came from holds the system's focus: shortcuts then match
                // nothing until the user clicks. The window it came from is made active again.
                if (event->type() == QEvent::WindowDeactivate && !window->isVisible())
                    handBackLater(*window);
                // Back from a dialog, a sheet or another program: a window that would give its
                // keyboard to no widget, or to a control, gives it to its canvas, before the keys
                // that follow the activation arrive.
                if (event->type() == QEvent::WindowActivate)
                    returnToCanvas(*window, nullptr);
            }
            return false;
        default:
            return false;
        }
    }

private:
    // Set by a press on a menu bar, cleared by Alt or F10: the menus were opened with the mouse,
    // so the menu bar that Escape leaves waiting for a key gives the keyboard back.
    bool menusByMouse = false;
    // The widget that last lost the keyboard was hidden or disabled.
    bool lostByLeaving = false;
    // The widget whose keyboard is on its way to the canvas (a control let go of, a field left
    // with Return or Escape): a key that reaches it first (sent in the same turn, handled before
    // the hand-back) goes to the canvas.
    QPointer<QWidget> released;

    bool keyAfterRelease(QObject *watched, QKeyEvent *key)
    {
        if (!released || watched != released || !released->hasFocus())
            return false;
        QWidget *window = released->window();
        if (!returnToCanvas(*window, released))
            return false;
        released.clear();
        // The shortcut check comes before the key: the key then finds the canvas by itself. A
        // key already on its way to the control is handed on.
        if (key->type() == QEvent::KeyPress) {
            if (QWidget *canvas = QApplication::focusWidget())
                QCoreApplication::sendEvent(canvas, key);
            return true;
        }
        return false;
    }

    // Return, Enter and Escape in a field of a window with a canvas end the typing: the field
    // handles the key first (commits, restores), then the canvas, and so the text being typed
    // there, takes the keyboard. Tab goes to the canvas at once rather than to the next control
    // (the field commits as it loses the keyboard). True when the key was taken here.
    bool keyInField(QObject *watched, const QKeyEvent &key)
    {
        if (!watched->isWidgetType() || watched != QApplication::focusWidget() || !endsTyping(key))
            return false;
        auto *field = static_cast<QWidget *>(watched);
        if (!isOneLineField(*field) || InputRouting::insideDialog(field) || !canvasOf(*field->window()))
            return false;
        if (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab)
            return returnToCanvas(*field->window(), field);
        released = field;
        returnToCanvasLater(*field->window(), field);
        return false;
    }

    // The end of a click or a drag in a window with a canvas (outside its sheets): a control that
    // holds the keyboard now (took it with the click, or kept it from before) hands it back once
    // the click's own action has run. So does a field typed into before, when the click went to
    // something that takes no keyboard (a tool of the rail, the bar's empty part, a zoom button).
    void clickEnded(QWidget &target)
    {
        QWidget *window = target.window();
        QWidget *focus = QApplication::focusWidget();
        if (!focus || focus->window() != window || InputRouting::insideDialog(&target))
            return;
        const bool fieldLeft = takesTextInput(focus) && !InputRouting::insideDialog(focus) && !clickTakesFocus(target)
                               && focus != &target && !focus->isAncestorOf(&target);
        if (!fieldLeft && !InputRouting::returnsKeyboard(*focus))
            return;
        released = focus;
        returnToCanvasLater(*window, focus);
    }

    // The keyboard given to a widget by Qt rather than by the user: back from a popup (a
    // drop-down's list, a menu), a window made active again, the menu bar after Escape, the next
    // widget after the one that held it was hidden or disabled (`movedOn`). It goes on to the
    // canvas at once, before a key that follows can reach the control; true when it did. A click
    // starts an interaction that its release ends; Tab and shortcuts are the user's choice.
    bool focusIn(QWidget *widget, Qt::FocusReason reason, bool movedOn)
    {
        if (reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason)
            return false;
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && !movedOn)
            return false;
        const bool returns = qobject_cast<QMenuBar *>(widget) ? menusByMouse && !InputRouting::insideDialog(widget)
                                                              : InputRouting::returnsKeyboard(*widget);
        if (!returns)
            return false;
        if (returnToCanvas(*widget->window(), widget))
            return true;
        returnToCanvasLater(*widget->window(), widget);
        return false;
    }

    // Once the event at hand has been handled (a click's own action first): the canvas of the
    // window takes the keyboard when the window is active, no popup or modal dialog is up, no
    // button is held, and the keyboard is with no widget, with `holder` (judged when the moment
    // came; a holder gone since counts as none) or with another control that gives it back.
    // With `whenNone`, only when no widget holds the keyboard by then.
    static void returnToCanvasLater(QWidget &window, QWidget *holder, bool whenNone = false)
    {
        QPointer<QWidget> guardedWindow(&window);
        QPointer<QWidget> guardedHolder(holder);
        QTimer::singleShot(0, &window, [guardedWindow, guardedHolder, whenNone] {
            try {
                if (!guardedWindow || (whenNone && (QApplication::focusWidget() || guardedWindow->focusWidget())))
                    return;
                returnToCanvas(*guardedWindow, guardedHolder);
            } catch (const std::exception &error) {
                qCWarning(lcApp) << "the keyboard was not given to the canvas:" << error.what();
            }
        });
    }

    // The same now; true when the canvas took the keyboard.
    static bool returnToCanvas(QWidget &window, const QWidget *holder)
    {
        if (!window.isActiveWindow() || QApplication::activePopupWidget() || QApplication::activeModalWidget()
            || QGuiApplication::mouseButtons() != Qt::NoButton)
            return false;
        // While the window is being made active, the application's focus may still name no
        // widget or one of the window that was active before: the window's own then counts.
        QWidget *focus = QApplication::focusWidget();
        if (!focus || focus->window() != &window)
            focus = window.focusWidget();
        if (focus && focus != &window && focus != holder && !InputRouting::returnsKeyboard(*focus))
            return false;
        CanvasView *canvas = canvasOf(window);
        if (!canvas || focus == canvas)
            return false;
        qCDebug(lcApp).noquote() << "keyboard back to the canvas from" << described(holder ? holder : focus);
        canvas->setFocus(Qt::OtherFocusReason);
        return canvas->hasFocus();
    }

    // The wheel alone never gives a value control the focus (Qt's wheel focus would, and the
    // control would then take the very turn meant for the panel).
    static void polish(QWidget &widget)
    {
        if (InputRouting::isValueControl(widget) && widget.focusPolicy() == Qt::WheelFocus)
            widget.setFocusPolicy(Qt::StrongFocus);
    }

    // A dialog or tool window closing while it holds the keyboard, or while no window of the
    // application does: the window it came from takes the keyboard again. A part of a window
    // (a docked sheet, a bar) hidden while it holds the window's keyboard: the canvas takes it,
    // wherever Qt moved it meanwhile.
    static void hidden(QWidget *widget)
    {
        if (!widget->isWindow()) {
            const QWidget *focus = widget->window()->focusWidget();
            if (focus && (focus == widget || widget->isAncestorOf(focus)))
                returnToCanvasLater(*widget->window(), nullptr);
            return;
        }
        const QWidget *active = QApplication::activeWindow();
        if (active && active != widget && active->isVisible())
            return;
        handBackLater(*widget);
    }

    // The window system may move its focus a moment after a window has gone, so the hand-back
    // from a dialog or tool window to the window it came from is looked at again.
    static void handBackLater(const QWidget &window)
    {
        const Qt::WindowType type = window.windowType();
        if (type != Qt::Dialog && type != Qt::Sheet && type != Qt::Tool)
            return;
        QWidget *parent = window.parentWidget();
        if (!parent)
            return;
        QWidget *home = parent->window();
        for (const int delay : {0, 150, 500}) {
            QTimer::singleShot(delay, home, [home] {
                try {
                    handBack(home);
                } catch (const std::exception &error) {
                    qCWarning(lcApp) << "the keyboard was not handed back:" << error.what();
                }
            });
        }
    }
};

} // namespace

void InputRouting::install()
{
    static QPointer<Routing> installed;
    if (installed)
        return;
    installed = new Routing(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

bool InputRouting::isValueControl(const QWidget &widget)
{
    if (qobject_cast<const QAbstractSlider *>(&widget))
        return !qobject_cast<const QScrollBar *>(&widget);
    return qobject_cast<const QAbstractSpinBox *>(&widget) || qobject_cast<const QComboBox *>(&widget);
}

bool InputRouting::takesWheel(const QWidget &control)
{
    return control.hasFocus();
}

bool InputRouting::insideDialog(const QWidget *widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (qobject_cast<const QDialog *>(widget))
            return true;
        if (widget->isWindow())
            break;
    }
    return false;
}

bool InputRouting::returnsKeyboard(const QWidget &widget)
{
    // The window itself holds no control; the menu bar is judged apart (see focusIn).
    if (widget.isWindow() || qobject_cast<const QMenuBar *>(&widget))
        return false;
    // A widget hidden or disabled while it holds the keyboard holds it for nobody.
    if (!widget.isVisible() || !widget.isEnabled())
        return true;
    if (takesTextInput(&widget) || insideDialog(&widget))
        return false;
    // The canvas and the lists take keys of their own (tools, nudges, moving through the rows).
    for (const QWidget *w = &widget; w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<const CanvasView *>(w) || qobject_cast<const NativeLayerList *>(w)
            || qobject_cast<const QAbstractItemView *>(w))
            return false;
    }
    return true;
}
