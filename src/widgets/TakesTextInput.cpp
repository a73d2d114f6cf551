#include "widgets/TakesTextInput.h"

#include <QKeySequenceEdit>
#include <QWidget>

bool takesTextInput(const QWidget *widget)
{
    if (!widget)
        return false;
    if (widget->testAttribute(Qt::WA_InputMethodEnabled))
        return true;
    // A key-sequence edit records every key, modifiers included, without input methods; the
    // focus may sit on the edit or on its inner line edit.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const QKeySequenceEdit *>(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}
