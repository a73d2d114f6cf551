#include "widgets/NumericFieldKeys.h"

#include <QKeyEvent>
#include <QKeySequence>

bool numericFieldTakes(const QKeyEvent &event)
{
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
