#include "app/widgets/InputRouting.h"

#include "raster/Logging.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>
#include <QScrollBar>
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
            if (watched->isWidgetType() && lcApp().isDebugEnabled()) {
                qCDebug(lcApp).noquote() << "keyboard focus to" << watched->metaObject()->className()
                                         << watched->objectName() << static_cast<QFocusEvent *>(event)->reason();
            }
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
            }
            return false;
        default:
            return false;
        }
    }

private:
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
