/*
 * Keeps one set of held modifiers current by watching the whole application's events without
 * consuming them. Key, mouse and menu events and changes of application state each supply a
 * candidate set, which update() reduces and compares with the stored one.
 */
#include "widgets/HeldModifiers.h"

#include "widgets/TakesTextInput.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace {

// Other flags, such as the keypad one, are masked out, so a keypad digit does not count as a
// change.
constexpr Qt::KeyboardModifiers tracked =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

Qt::KeyboardModifier modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

} // namespace

HeldModifiers *HeldModifiers::shared()
{
    static HeldModifiers *const held = new HeldModifiers(QCoreApplication::instance());
    return held;
}

HeldModifiers::HeldModifiers(QObject *parent)
    : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Key releases made in another program are not delivered here, so the set is emptied
            // on leaving and read afresh on return.
            update(state == Qt::ApplicationActive ? QGuiApplication::queryKeyboardModifiers() : Qt::NoModifier);
        });
    }
}

void HeldModifiers::update(Qt::KeyboardModifiers m)
{
    const Qt::KeyboardModifiers next = takesTextInput(QApplication::focusWidget()) ? Qt::NoModifier : m & tracked;
    if (next == modifiers)
        return;
    // Stored before the signal, so that slots reading the member see the new set.
    modifiers = next;
    Q_EMIT changed();
}

bool HeldModifiers::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        Qt::KeyboardModifiers m = key->modifiers();
        // The flag of the key itself follows press or release, not the event's own modifiers. With
        // Control held, pressing Shift gives Control and Shift, and releasing it gives Control
        // alone.
        if (const Qt::KeyboardModifier own = modifierOfKey(key->key()); own != Qt::NoModifier)
            m.setFlag(own, event->type() == QEvent::KeyPress);
        update(m);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            update(mouse->modifiers());
        break;
    }
    case QEvent::Hide:
        // An open menu takes the keyboard, so the set is read afresh when it hides.
        if (qobject_cast<QMenu *>(watched))
            update(QGuiApplication::queryKeyboardModifiers());
        break;
    default:
        break;
    }
    return false;
}
