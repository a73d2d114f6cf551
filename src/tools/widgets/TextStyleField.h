#pragma once

#include <QLineEdit>

#include <functional>

// A number field of the type bar. It shows what the getter gives, hands every edit of its text
// to the setter at once, and steps with Up and Down (10 with Shift). Return shows the value
// again, selected. A field left for a popup or the menu bar keeps the typed text until it is
// left for another reason.
class TextStyleField : public QLineEdit
{
    Q_OBJECT

public:
    TextStyleField(std::function<QString()> getter, std::function<void(const QString &)> setter,
                   std::function<void(double)> step, QWidget *parent);

    // Shows the getter's text unless the field has focus or holds typed text.
    void sync();
    // Shows the getter's text.
    void showValue();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    std::function<QString()> m_getter;
    std::function<void(const QString &)> m_setter;
    std::function<void(double)> m_step;
    bool m_holdsTypedText = false;
};
