#pragma once

#include <QLineEdit>

#include <functional>

// The compact whole-number field of the tool bars. Only digits (and a minus sign where the range
// goes below zero) can be typed. Every edit of the text is written at once through the setter
// (clamped to minimum..maximum); Return, Enter and Escape show the stored value (the keyboard then
// goes back to the canvas, InputRouting); Up and Down step the value by 1 (10 with Shift). Chords that are commands (numericFieldTakes) go to the program's shortcuts. While the
// user edits, the typed text stays on screen; the field shows the value given to sync otherwise.
class SelectionAmountField : public QLineEdit
{
    Q_OBJECT

public:
    SelectionAmountField(int minimum, int maximum, std::function<double()> getter,
                         std::function<void(double)> setter, QWidget *parent);

    // Stores the value; shows it unless the field has the focus or keeps a typed text.
    void sync(int value);
    // Shows the stored value.
    void showValue();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void edited(const QString &text);
    int minimum;
    int maximum;
    std::function<double()> getter;
    std::function<void(double)> setter;
    int value;
    bool keepsText = false;
};
