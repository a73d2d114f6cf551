/*
 * Decides which key presses a number field keeps and limits its text with a pattern.
 */
#include "widgets/NumericFieldKeys.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QRegularExpressionValidator>

bool numericFieldTakes(const QKeyEvent &event)
{
    // The keypad flag is not in this mask, so keypad digits are kept too.
    if (!(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return true;
    static constexpr QKeySequence::StandardKey editing[] = {
        QKeySequence::Undo,           QKeySequence::Redo,           QKeySequence::Cut,
        QKeySequence::Copy,           QKeySequence::Paste,          QKeySequence::SelectAll,
        QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord, QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord, QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
    };
    for (const QKeySequence::StandardKey key : editing) {
        if (event.matches(key))
            return true;
    }
    return false;
}

void takeNumbersOnly(QLineEdit &field, bool percent)
{
    // U+2212 is the minus sign some locales write; an exponent (1e3) is read too.
    const QString number = QStringLiteral("\\s*[-+\\x{2212}]?[0-9.,\\s]*([eE][-+]?[0-9]*)?\\s*");
    // The pattern must fit the whole text: "-1,234.5e3" passes, and "12%" does only with percent
    // set. Every part is optional, so empty text or a lone sign passes as well, and code reading
    // the field must handle those.
    const QString pattern = percent ? number + QStringLiteral("%?\\s*") : number;
    field.setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), &field));
}
