#pragma once

class QWidget;

// Whether the widget takes typed text, so that key filters of the program (canvas keys, Escape,
// held modifiers) must leave keys to it: widgets with input methods enabled (line edits, text
// edits, spin boxes, editable combo boxes) and key-sequence edits. False for null.
bool takesTextInput(const QWidget *widget);
