#pragma once

#include <QObject>

// Which of Shift, Control, Alt and Meta the user holds down, whichever widget has the focus;
// none while a text field has the focus. One instance per process, owned by the application.
// GUI thread only.
class HeldModifiers : public QObject
{
    Q_OBJECT

public:
    // The instance, created on first use (after the application object exists).
    static HeldModifiers *shared();

    // Takes a new set: none while the focus widget takes text, else m masked to the four
    // modifiers; emits changed() when the set differs.
    void update(Qt::KeyboardModifiers m);

    bool eventFilter(QObject *watched, QEvent *event) override;

    Qt::KeyboardModifiers modifiers;

Q_SIGNALS:
    void changed();

private:
    explicit HeldModifiers(QObject *parent);
};
