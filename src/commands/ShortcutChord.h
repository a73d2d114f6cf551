#pragma once

#include <QKeyCombination>
#include <QString>

#include <memory>

class QKeyEvent;

// One keyboard shortcut in the program's own form: one key, written as a short text, plus a mask
// of modifier keys. The built-in shortcut table, the user's stored overrides and every key press
// matched against them are chords.
//
// The key text does not depend on the Qt key code or (partly) on Shift: letters are lower case,
// "{", "}", "+" and "_" fold onto "[", "]", "=" and "-", Delete folds onto Backspace, keypad
// Enter onto Return and Backtab onto Tab, and the special keys are single control or private-use
// characters (see the constants below). The key text is part of the stored format of the
// overrides, so this mapping never changes. A valid chord has a one-character key and a mask
// from 0 to 15; keys whose name is longer (F5, Home) make invalid chords.
//
// A plain value; GUI thread.
struct ShortcutChord
{
    // Modifier mask bits.
    static constexpr int ctrl = 1;
    static constexpr int alt = 2;
    static constexpr int meta = 4;
    static constexpr int shift = 8;

    // Key texts of the special keys.
    static constexpr char16_t backspaceKey = 0x007F;
    static constexpr char16_t returnKey = 0x000D;
    static constexpr char16_t escapeKey = 0x001B;
    static constexpr char16_t tabKey = 0x0009;
    static constexpr char16_t spaceKey = 0x0020;
    static constexpr char16_t leftKey = 0xF702;
    static constexpr char16_t rightKey = 0xF703;
    static constexpr char16_t downKey = 0xF701;
    static constexpr char16_t upKey = 0xF700;

    QString key;
    int modifiers = 0;

    ShortcutChord() = default;
    ShortcutChord(QString key, int modifiers);
    ShortcutChord(char16_t key, int modifiers);
    // The chord of a key press: its key code's text and the mask of its modifiers (keypad and
    // group-switch modifiers are dropped).
    explicit ShortcutChord(const QKeyEvent &event);
    explicit ShortcutChord(QKeyCombination combination);

    // The Qt key combination of the chord. Special texts give their key (U+007F is always
    // Backspace, never Delete); other keys give the upper-case code of the text as Shift makes it
    // ("=" with Shift is Qt::Key_Plus); an invalid key gives Qt::Key_unknown.
    QKeyCombination combination() const;
    // The text shown to users, in the desktop's native form.
    QString label() const;
    // A key event of this chord with the type, auto-repeat flag and count of `source`, carrying
    // the text the key types (none for Return, Escape, Tab, Space, the arrows and invalid keys).
    std::unique_ptr<QKeyEvent> event(const QKeyEvent &source) const;

    friend bool operator==(const ShortcutChord &, const ShortcutChord &) = default;
};
