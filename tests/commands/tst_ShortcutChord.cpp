/*
 * Tests the conversion between Qt key events and chords, each a key text plus a modifier mask. One
 * table goes from key presses to chords, a second from chords back to key combinations and events.
 * The two directions are not mirror images: several Qt keys fold into one chord, and the way back
 * has to settle on one of them. The remaining tests cover the printable range, what an event
 * copies from its source, equality and labels.
 */
#include "commands/ShortcutChord.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QtTest>

// Lets the modifiers be a column type in the data tables below.
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

QKeyEvent press(int key, Qt::KeyboardModifiers modifiers, const QString &text = QString())
{
    // Constructed directly in the return statement: QKeyEvent's copy constructor is not public, so
    // returning a named local would not compile.
    return QKeyEvent(QEvent::KeyPress, key, modifiers, text);
}

// Makes a one-character string for keys that have no readable literal, such as control characters
// and the private-use codes of the arrows.
QString text(char16_t c)
{
    return QString(QChar(c));
}

} // namespace

class tst_ShortcutChord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromKeyPresses_data();
    void fromKeyPresses();
    void backToKeys_data();
    void backToKeys();
    void printableKeysMatchTheirPortableNames();
    void eventKeepsTypeRepeatAndCount();
    void equalityIsExact();
    void combinationsGiveTheSameChords();
};

void tst_ShortcutChord::fromKeyPresses_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<int>("mask");

    const Qt::KeyboardModifiers none;
    QTest::newRow("letter") << int(Qt::Key_A) << none << "a" << 0;
    QTest::newRow("digit") << int(Qt::Key_5) << none << "5" << 0;
    // The keypad flag has no bit in the mask, so both 5 keys give the same chord.
    QTest::newRow("keypad digit drops keypad") << int(Qt::Key_5) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                               << "5" << 0;
    // Delete and Backspace share the text 0x7F; a shortcut cannot tell them apart.
    QTest::newRow("delete is backspace") << int(Qt::Key_Delete) << none << text(0x7F) << 0;
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << text(0x7F) << 0;
    QTest::newRow("keypad enter is return")
        << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << text(0x0D) << 0;
    // Qt reports Shift+Tab as a key of its own, Key_Backtab. The chord goes back to Tab and keeps
    // Shift as 8.
    QTest::newRow("shift+tab is tab with shift")
        << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier) << text(0x09) << 8;
    // Qt may deliver the shifted sign instead of the base key. Four signs fold back, { } + and _,
    // while others such as ! stay as they are.
    QTest::newRow("shift+= arrives as plus")
        << int(Qt::Key_Plus) << Qt::KeyboardModifiers(Qt::ShiftModifier) << "=" << 8;
    QTest::newRow("brace folds to bracket") << int(Qt::Key_BraceLeft) << none << "[" << 0;
    QTest::newRow("underscore folds to minus") << int(Qt::Key_Underscore) << none << "-" << 0;
    QTest::newRow("exclamation stays") << int(Qt::Key_Exclam) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                       << "!" << 8;
    QTest::newRow("escape") << int(Qt::Key_Escape) << none << text(0x1B) << 0;
    QTest::newRow("space") << int(Qt::Key_Space) << none << " " << 0;
    // Arrows get one private-use character each, which lets them pass as single keys. Function
    // keys and Home keep names of several characters and so do not.
    QTest::newRow("left") << int(Qt::Key_Left) << none << text(0xF702) << 0;
    QTest::newRow("right") << int(Qt::Key_Right) << none << text(0xF703) << 0;
    QTest::newRow("down") << int(Qt::Key_Down) << none << text(0xF701) << 0;
    QTest::newRow("up") << int(Qt::Key_Up) << none << text(0xF700) << 0;
    QTest::newRow("function key is long") << int(Qt::Key_F5) << none << "f5" << 0;
    QTest::newRow("home is long") << int(Qt::Key_Home) << none << "home" << 0;
    // Ctrl 1, Alt 2, Meta 4 and Shift 8 add up to 15; the group switch modifier is left out.
    QTest::newRow("every modifier")
        << int(Qt::Key_S)
        << (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier
            | Qt::GroupSwitchModifier)
        << "s" << 15;
}

void tst_ShortcutChord::fromKeyPresses()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, keyText);
    QFETCH(int, mask);
    // The press carries no text, so the chord has to come from the key code and modifiers alone.
    const ShortcutChord chord(press(key, modifiers));
    QCOMPARE(chord.key, keyText);
    QCOMPARE(chord.modifiers, mask);
}

void tst_ShortcutChord::backToKeys_data()
{
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("eventText");

    const Qt::KeyboardModifiers none;
    // The text 0x7F stands for two keys, and the way back always settles on Backspace. Return and
    // Enter below are settled the same way.
    QTest::newRow("backspace, never delete") << text(0x7F) << 0 << int(Qt::Key_Backspace) << none << text(0x7F);
    QTest::newRow("return, never enter") << text(0x0D) << 0 << int(Qt::Key_Return) << none << QString();
    QTest::newRow("tab with shift, never backtab")
        << text(0x09) << 8 << int(Qt::Key_Tab) << Qt::KeyboardModifiers(Qt::ShiftModifier) << QString();
    QTest::newRow("space has no text") << " " << 0 << int(Qt::Key_Space) << none << QString();
    QTest::newRow("arrow has no text") << text(0xF700) << 0 << int(Qt::Key_Up) << none << QString();
    // Undoes the fold: with Shift held, "=" becomes Key_Plus with the text "+", the form in which
    // the press itself arrives.
    QTest::newRow("= with shift is plus")
        << "=" << 8 << int(Qt::Key_Plus) << Qt::KeyboardModifiers(Qt::ShiftModifier) << "+";
    QTest::newRow("[ with shift is brace")
        << "[" << 8 << int(Qt::Key_BraceLeft) << Qt::KeyboardModifiers(Qt::ShiftModifier) << "{";
    QTest::newRow("letter with shift keeps lower case")
        << "a" << 8 << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ShiftModifier) << "a";
    QTest::newRow("ctrl+alt+meta")
        << "k" << 7 << int(Qt::Key_K) << (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) << "k";
    // A key text that is not one character has no way back; it yields Key_unknown and no text
    // instead of a guess.
    QTest::newRow("long key is unknown") << "f5" << 0 << int(Qt::Key_unknown) << none << QString();
    QTest::newRow("empty key is unknown") << QString() << 0 << int(Qt::Key_unknown) << none << QString();
}

void tst_ShortcutChord::backToKeys()
{
    QFETCH(QString, keyText);
    QFETCH(int, mask);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, eventText);
    const ShortcutChord chord(keyText, mask);
    QCOMPARE(int(chord.combination().key()), key);
    QCOMPARE(chord.combination().keyboardModifiers(), modifiers);
    // The source is a plain Q, which no row expects, so a key or text left over from it would fail
    // the checks below.
    const std::unique_ptr<QKeyEvent> made = chord.event(press(Qt::Key_Q, Qt::NoModifier, "q"));
    QCOMPARE(made->key(), key);
    QCOMPARE(made->modifiers(), modifiers);
    QCOMPARE(made->text(), eventText);
    // Made back into a chord, a valid one is itself.
    if (keyText.size() == 1)
        QCOMPARE(ShortcutChord(*made), chord);
}

// Printable keys skip the key sequence's text; they must name themselves exactly as it does.
void tst_ShortcutChord::printableKeysMatchTheirPortableNames()
{
    const QHash<QString, QString> folds{{"{", "["}, {"}", "]"}, {"+", "="}, {"_", "-"}};
    // Covers 0x21 to 0x7E, the printable ASCII characters without the space.
    for (int key = 0x21; key < 0x7F; ++key) {
        // Portable names give letters in upper case, whereas chords hold them in lower case.
        const QString portable = QKeySequence(key).toString(QKeySequence::PortableText).toLower();
        const QString expected = folds.value(portable, portable);
        QCOMPARE(ShortcutChord(QKeyCombination::fromCombined(key)).key, expected);
    }
}

void tst_ShortcutChord::eventKeepsTypeRepeatAndCount()
{
    // A repeated release with a count of 3, so that none of these values could be mistaken for the
    // default of a fresh key press.
    const QKeyEvent source(QEvent::KeyRelease, Qt::Key_K, Qt::NoModifier, QStringLiteral("k"), true, 3);
    const std::unique_ptr<QKeyEvent> made = ShortcutChord(QStringLiteral("b"), 0).event(source);
    QCOMPARE(made->type(), QEvent::KeyRelease);
    QCOMPARE(made->key(), int(Qt::Key_B));
    QCOMPARE(made->text(), QStringLiteral("b"));
    QVERIFY(made->isAutoRepeat());
    QCOMPARE(made->count(), 3);
}

void tst_ShortcutChord::equalityIsExact()
{
    QCOMPARE(ShortcutChord(QStringLiteral("a"), 1), ShortcutChord(QStringLiteral("a"), 1));
    QVERIFY(!(ShortcutChord(QStringLiteral("a"), 1) == ShortcutChord(QStringLiteral("A"), 1)));
    QVERIFY(!(ShortcutChord(QStringLiteral("a"), 1) == ShortcutChord(QStringLiteral("a"), 9)));
    // No keyboard layout is assumed: "!" and "1" with Shift are different chords, even where one
    // key produces both.
    QVERIFY(!(ShortcutChord(QStringLiteral("!"), 8) == ShortcutChord(QStringLiteral("1"), 8)));
}

void tst_ShortcutChord::combinationsGiveTheSameChords()
{
    QCOMPARE(ShortcutChord(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_S), ShortcutChord(QStringLiteral("s"), 9));
    QCOMPARE(ShortcutChord(Qt::ControlModifier | Qt::Key_Equal), ShortcutChord(QStringLiteral("="), 1));
    QCOMPARE(ShortcutChord(Qt::AltModifier | Qt::Key_Delete), ShortcutChord(QChar(0x7F), 2));
    // An empty combination gives an empty key and no modifiers, not Key_unknown.
    QCOMPARE(ShortcutChord(QKeyCombination::fromCombined(0)), ShortcutChord(QString(), 0));
    // The native text differs between platforms, so the expected label is computed rather than
    // spelled out.
    QCOMPARE(ShortcutChord(QStringLiteral("s"), 9).label(),
             QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_S).toString(QKeySequence::NativeText));
}

QTEST_MAIN(tst_ShortcutChord)
#include "tst_ShortcutChord.moc"
