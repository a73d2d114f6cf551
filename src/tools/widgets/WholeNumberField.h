#pragma once

#include "tools/widgets/PickerField.h"

#include <functional>

// seam: SelectionAmountField of the selection bar replaces this field in the gradient and shape
// bars; it is used the same way (sync, showValue).
// A whole-number PickerField within minimum..maximum: a committed number is clamped and handed to
// set; Up and Down step from get(). It shows the value it was last synced with.
class WholeNumberField : public PickerField
{
public:
    WholeNumberField(int minimum, int maximum, std::function<double()> get, std::function<void(double)> set,
                     QWidget *parent);

    // The value to show; shown at once unless the field is being edited.
    void sync(int value);
    // Shows the last synced value.
    void showValue();

private:
    void commitText();

    int m_minimum;
    int m_maximum;
    std::function<double()> m_get;
    std::function<void(double)> m_set;
    int m_value;
};
