#pragma once

class QKeyEvent;

// Whether a number field keeps a key for itself: plain and Shift keys (digits, arrows, Backspace)
// and the usual editing chords (undo, redo, cut, copy, paste, select all, word moves and word
// deletes). Any other chord with Control, Alt or Meta is a command: a number field leaves it to
// the program's shortcuts (Ctrl+U opens Hue/Saturation rather than clearing the line).
bool numericFieldTakes(const QKeyEvent &event);
