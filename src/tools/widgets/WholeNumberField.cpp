/*
 * Turns typed digits and arrow steps into clamped numbers for the setter. A synced value is stored
 * at once but leaves the text alone during editing. A commit ends by showing the last synced
 * value, so a new number stays on screen only if the setter has led to a sync by then.
 */
#include "tools/widgets/WholeNumberField.h"

#include <QRegularExpressionValidator>

#include <algorithm>
#include <cmath>
#include <utility>

WholeNumberField::WholeNumberField(int minimum, int maximum, std::function<double()> get,
                                   std::function<void(double)> set, QWidget *parent)
    : PickerField([this] { commitText(); },
                  [this](int step) {
                      m_set(std::clamp(m_get() + step, double(m_minimum), double(m_maximum)));
                      setText(QString::number(std::lround(m_get())));
                  },
                  parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_get(std::move(get))
    , m_set(std::move(set))
    , m_value(minimum)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), this));
}

void WholeNumberField::sync(int value)
{
    m_value = value;
    if (!hasFocus())
        showValue();
}

void WholeNumberField::showValue()
{
    const QString text = QString::number(m_value);
    if (this->text() != text)
        setText(text);
}

void WholeNumberField::commitText()
{
    bool ok = false;
    const qlonglong number = text().toLongLong(&ok);
    // setText clears the modified flag, so text written by a sync or a step is not sent to the
    // setter again. Empty text fails to parse and is replaced by the last synced value.
    if (ok && isModified())
        m_set(std::clamp(double(number), double(m_minimum), double(m_maximum)));
    setModified(false);
    showValue();
}
