#pragma once

class QKeyEvent;
class QLineEdit;

// Whether a number field keeps a key for itself: plain and Shift keys (digits, arrows, Backspace)
// and the usual editing chords (undo, redo, cut, copy, paste, select all, word moves and word
// deletes). Any other chord with Control, Alt or Meta is a command: a number field leaves it to
// the program's shortcuts (Ctrl+U opens Hue/Saturation rather than clearing the line).
bool numericFieldTakes(const QKeyEvent &event);

// Lets a number field take only what numbers are written with: digits, a sign, decimal and
// group separators, spaces and an exponent, and a trailing percent sign where `percent` is set. A letter is
// refused as it is typed rather than dropped when the field is read. A validator set afterwards
// replaces this one.
void takeNumbersOnly(QLineEdit &field, bool percent = false);
