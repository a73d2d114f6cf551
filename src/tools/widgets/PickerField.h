#pragma once

#include <QLineEdit>

#include <functional>

// The one-line numeric entry of the sheets and tool bars. It commits on Return, Enter and on
// losing focus (except to a popup or the menu bar); Up and Down call the step callback with +1
// and -1 (+10 and -10 with Shift) when one is set. Text, validator, width, font and names are
// the creator's; a number is all it takes unless its creator sets another validator. Chords that are commands (numericFieldTakes) go to the program's shortcuts.
// Callbacks run inside event handlers: what they throw is logged and dropped.
class PickerField : public QLineEdit
{
    Q_OBJECT

public:
    // commit is required; step may be empty (then Up and Down are the line edit's own).
    PickerField(std::function<void()> commit, std::function<void(int)> step, QWidget *parent);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    std::function<void()> m_commit;
    std::function<void(int)> m_step;
};

// Drops the keyboard focus held inside widget, so that a field being edited commits. Every sheet
// holding PickerFields calls it first thing in its destructor.
void releaseFocus(QWidget &widget);
