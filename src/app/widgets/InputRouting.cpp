#include "app/widgets/InputRouting.h"

#include "raster/Logging.h"
#include "canvas/widgets/CanvasView.h"
#include "widgets/TakesTextInput.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QWidget>

#include <exception>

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
                // Kept from a control whose keyboard went straight on to the canvas.
                return focusIn(static_cast<QWidget *>(watched), reason);
            }
            return false;
        case QEvent::FocusOut:
            if (watched == released)
                released.clear();
            return false;
        case QEvent::MouseButtonPress:
            // Menus opened with the mouse; a key with Alt (below) opens them with the keyboard.
            if (qobject_cast<QMenuBar *>(watched))
                menusByMouse = true;
            return false;
        case QEvent::MouseButtonRelease:
            // The end of a click or drag on a control that took the keyboard with it.
            if (watched->isWidgetType() && watched == QApplication::focusWidget()) {
                auto *widget = static_cast<QWidget *>(watched);
                if (InputRouting::returnsKeyboard(*widget)) {
                    released = widget;
                    returnToCanvasLater(*widget->window(), widget);
                }
            }
            return false;
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride: {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Alt || key->key() == Qt::Key_F10 || (key->modifiers() & Qt::AltModifier))
                menusByMouse = false;
            return keyAfterRelease(watched, key);
        }
        case QEvent::EnabledChange:
            // A canvas enabled again after a flow that disabled its view (and so took the keyboard
            // from it) takes the keyboard back unless a text field or a list has it.
            if (auto *canvas = qobject_cast<CanvasView *>(watched); canvas && canvas->isEnabled())
                returnToCanvasLater(*canvas->window(), nullptr);
            return false;
        case QEvent::Hide:
            if (watched->isWidgetType() && !event->spontaneous())
                closing(static_cast<QWidget *>(watched));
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
    // The control let go of whose keyboard is on its way to the canvas: a key that reaches it
    // first (sent right after the release, handled in the same turn) goes to the canvas.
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

    // The keyboard given to a widget by Qt rather than by the user: back from a popup (a
    // drop-down's list, a menu), a window made active again, the menu bar after Escape. It goes
    // on to the canvas at once, before a key that follows can reach the control; true when it
    // did. A click starts an interaction that its release ends; Tab and shortcuts are the user's
    // choice.
    bool focusIn(QWidget *widget, Qt::FocusReason reason)
    {
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
            || reason == Qt::ShortcutFocusReason)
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
    // came) or with another control that gives it back.
    static void returnToCanvasLater(QWidget &window, QWidget *holder)
    {
        QPointer<QWidget> guardedWindow(&window);
        QPointer<QWidget> guardedHolder(holder);
        const bool judged = holder != nullptr;
        QTimer::singleShot(0, &window, [guardedWindow, guardedHolder, judged] {
            try {
                if (!guardedWindow || (judged && !guardedHolder))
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
    // application does: the window it came from takes the keyboard again.
    static void closing(QWidget *window)
    {
        if (!window->isWindow())
            return;
        const QWidget *active = QApplication::activeWindow();
        if (active && active != window && active->isVisible())
            return;
        handBackLater(*window);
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
    if (takesTextInput(&widget) || insideDialog(&widget) || qobject_cast<const CanvasView *>(&widget))
        return false;
    for (const QWidget *w = widget.parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<const CanvasView *>(w))
            return false;
    }
    if (qobject_cast<const QAbstractSlider *>(&widget))
        return !qobject_cast<const QScrollBar *>(&widget);
    return qobject_cast<const QAbstractButton *>(&widget) || qobject_cast<const QComboBox *>(&widget)
           || qobject_cast<const QTabBar *>(&widget);
}
