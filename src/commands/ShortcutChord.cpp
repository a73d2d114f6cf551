/*
 * Converts between Qt's key codes and the chord's own key text. Building a chord from Qt input
 * goes through keyText() and maskOf(); combination(), label() and event() come back through
 * keyCode() and qtModifiers(). The first direction folds several keys onto one text, so a round
 * trip may return a different key: Delete comes back as Backspace.
 */
#include "commands/ShortcutChord.h"

#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>

#include <array>

namespace {

// Each row serves both directions: keyText() searches by code, keyCode() by text.
struct Special
{
    QChar key;
    int code;
};

// Looked up in this order; the first match wins.
constexpr std::array<Special, 9> specials{{
    {QChar(ShortcutChord::backspaceKey), Qt::Key_Backspace},
    {QChar(ShortcutChord::returnKey), Qt::Key_Return},
    {QChar(ShortcutChord::escapeKey), Qt::Key_Escape},
    {QChar(ShortcutChord::tabKey), Qt::Key_Tab},
    {QChar(ShortcutChord::spaceKey), Qt::Key_Space},
    {QChar(ShortcutChord::leftKey), Qt::Key_Left},
    {QChar(ShortcutChord::rightKey), Qt::Key_Right},
    {QChar(ShortcutChord::downKey), Qt::Key_Down},
    {QChar(ShortcutChord::upKey), Qt::Key_Up},
}};

// The shifted punctuation that shares a key with an unshifted character, both ways.
QChar unshifted(QChar c)
{
    switch (c.unicode()) {
    case u'{':
        return u'[';
    case u'}':
        return u']';
    case u'+':
        return u'=';
    case u'_':
        return u'-';
    default:
        return c;
    }
}

// Inverse of unshifted() for the same four pairs. A pair added to only one of them would break the
// round trip between text and key code.
QChar shifts(QChar c)
{
    switch (c.unicode()) {
    case u'[':
        return u'{';
    case u']':
        return u'}';
    case u'=':
        return u'+';
    case u'-':
        return u'_';
    default:
        return c;
    }
}

QString keyText(int key)
{
    // The folded keys are handled before the table because their codes have no rows in it.
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete)
        return QString(QChar(ShortcutChord::backspaceKey));
    if (key == Qt::Key_Enter)
        return QString(QChar(ShortcutChord::returnKey));
    if (key == Qt::Key_Backtab)
        return QString(QChar(ShortcutChord::tabKey));
    for (const Special &special : specials) {
        if (special.code == key)
            return QString(special.key);
    }
    // Printable ASCII keys are named by their own character, which is what the key sequence's
    // portable text gives them; taking it directly keeps every key press free of allocations
    // beyond the one-character text.
    if (key > 0x20 && key < 0x7F)
        return QString(unshifted(QChar(key).toLower()));
    // F5 becomes "f5" here, a longer text that keyCode() turns into Qt::Key_unknown.
    const QString text = QKeySequence(key).toString(QKeySequence::PortableText).toLower();
    if (text.size() == 1)
        return QString(unshifted(text.front()));
    return text;
}

QString shiftedText(const QString &text, bool shifted)
{
    if (shifted && text.size() == 1)
        return QString(shifts(text.front()));
    return text;
}

int maskOf(Qt::KeyboardModifiers modifiers)
{
    int mask = 0;
    if (modifiers & Qt::ControlModifier)
        mask |= ShortcutChord::ctrl;
    if (modifiers & Qt::AltModifier)
        mask |= ShortcutChord::alt;
    if (modifiers & Qt::MetaModifier)
        mask |= ShortcutChord::meta;
    if (modifiers & Qt::ShiftModifier)
        mask |= ShortcutChord::shift;
    return mask;
}

// Reads only the four known bits, so any higher bit in a mask is ignored.
Qt::KeyboardModifiers qtModifiers(int mask)
{
    Qt::KeyboardModifiers modifiers;
    if (mask & ShortcutChord::ctrl)
        modifiers |= Qt::ControlModifier;
    if (mask & ShortcutChord::alt)
        modifiers |= Qt::AltModifier;
    if (mask & ShortcutChord::meta)
        modifiers |= Qt::MetaModifier;
    if (mask & ShortcutChord::shift)
        modifiers |= Qt::ShiftModifier;
    return modifiers;
}

int keyCode(const ShortcutChord &chord)
{
    if (chord.key.size() == 1) {
        // Special texts are matched first: Return's text is U+000D, and its plain character value
        // is not Qt::Key_Return.
        for (const Special &special : specials) {
            if (special.key == chord.key.front())
                return special.code;
        }
    }
    // "=" with Shift becomes "+", whose value is Qt::Key_Plus; "a" is left alone by Shift and
    // upper-cased below to 0x41, Qt::Key_A.
    const QString shifted = shiftedText(chord.key, chord.modifiers & ShortcutChord::shift);
    // An empty key or a longer name such as "f5" ends here.
    if (shifted.size() != 1)
        return Qt::Key_unknown;
    return shifted.front().toUpper().unicode();
}

} // namespace

ShortcutChord::ShortcutChord(QString key, int modifiers)
    : key(std::move(key))
    , modifiers(modifiers)
{
}

ShortcutChord::ShortcutChord(char16_t key, int modifiers)
    : key(QChar(key))
    , modifiers(modifiers)
{
}

// Reads the key code, not the event's text, because with Ctrl held the text may be a control
// character instead of the letter.
ShortcutChord::ShortcutChord(const QKeyEvent &event)
    : key(keyText(event.key()))
    , modifiers(maskOf(event.modifiers()))
{
}

ShortcutChord::ShortcutChord(QKeyCombination combination)
    : key(keyText(combination.key()))
    , modifiers(maskOf(combination.keyboardModifiers()))
{
}

QKeyCombination ShortcutChord::combination() const
{
    return QKeyCombination(qtModifiers(modifiers), static_cast<Qt::Key>(keyCode(*this)));
}

QString ShortcutChord::label() const
{
    // Shift is already applied to the key by combination(), so "=" with Shift is shown with "+".
    return QKeySequence(combination()).toString(QKeySequence::NativeText);
}

// Only the type, auto-repeat flag and count come from the source, so a release stays a release;
// key, modifiers and text are the chord's. The caller owns the new event.
std::unique_ptr<QKeyEvent> ShortcutChord::event(const QKeyEvent &source) const
{
    const int code = keyCode(*this);
    QString text;
    // Control characters and the private-use arrow texts are never typed.
    if (code != Qt::Key_Space && key.size() == 1 && key.front().unicode() >= 0x20
        && key.front().unicode() <= 0xF6FF)
        text = shiftedText(key, modifiers & shift);
    return std::make_unique<QKeyEvent>(source.type(), code, qtModifiers(modifiers), text,
                                       source.isAutoRepeat(), source.count());
}
