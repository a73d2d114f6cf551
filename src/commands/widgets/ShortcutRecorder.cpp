/*
 * Captures one key combination on a button whose recording state is set from outside. A click only
 * calls onBegin; the owner answers with display(), whose flag makes event() and keyPressEvent()
 * take the keys. A usable chord goes to onChord, and the owner ends the recording with another
 * display() call.
 */
#include "commands/widgets/ShortcutRecorder.h"

#include <QApplication>
#include <QKeyEvent>

ShortcutRecorder::ShortcutRecorder(std::function<void()> begin, std::function<void(ShortcutChord)> chord,
                                   QWidget *parent)
    : QPushButton(parent)
    , onBegin(std::move(begin))
    , onChord(std::move(chord))
{
    setAutoDefault(false);
    setFixedSize(150, 26);
    connect(this, &QPushButton::clicked, this, [this] {
        // Key presses go to the focused widget, and a click does not focus a button on every
        // platform.
        setFocus(Qt::OtherFocusReason);
        if (onBegin)
            onBegin();
    });
}

void ShortcutRecorder::display(const ShortcutChord &chord, bool isRecording)
{
    // The sheet refreshes every row on each change; a row that shows the same needs no new label.
    if (shown && *shown == chord && recording == isRecording)
        return;
    shown = chord;
    recording = isRecording;
    if (recording) {
        setText(tr("Press keys…"));
        setAccessibleName(tr("Press a shortcut"));
    } else {
        const QString label = chord.label();
        setText(label);
        setAccessibleName(label);
    }
}

bool ShortcutRecorder::event(QEvent *event)
{
    if (recording) {
        // Qt asks with this event before it matches shortcuts; accepting it makes the combination
        // arrive as an ordinary key press instead.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            // Called directly because QWidget::event() would use Tab and Backtab to move the focus
            // before keyPressEvent() saw them.
            keyPressEvent(static_cast<QKeyEvent *>(event));
            return true;
        }
    }
    return QPushButton::event(event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent *event)
{
    if (!recording) {
        QPushButton::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        // A modifier alone is only the start of a combination, so the recording stays open for the
        // key that follows.
        return;
    default:
        break;
    }
    const ShortcutChord chord(*event);
    // Only a chord whose key is exactly one character long is passed on; anything else beeps and
    // leaves the recording open for another try.
    if (chord.key.size() == 1) {
        if (onChord)
            onChord(chord);
        clearFocus();
    } else {
        QApplication::beep();
    }
}
