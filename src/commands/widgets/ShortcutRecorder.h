#pragma once

#include "commands/ShortcutChord.h"

#include <QPushButton>

#include <functional>
#include <optional>

// The button of one row of the keyboard shortcuts sheet: shows the chord in force and, once
// clicked, records the next key press as the row's new chord. While recording it takes every key
// press and shortcut for itself, so no menu item fires for the key being recorded.
// GUI thread only.
class ShortcutRecorder : public QPushButton
{
    Q_OBJECT

public:
    ShortcutRecorder(std::function<void()> onBegin, std::function<void(ShortcutChord)> onChord,
                     QWidget *parent);

    // Shows `chord`, or the recording prompt while `recording`.
    void display(const ShortcutChord &chord, bool recording);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void()> onBegin;
    std::function<void(ShortcutChord)> onChord;
    bool recording = false;
    std::optional<ShortcutChord> shown;
};
