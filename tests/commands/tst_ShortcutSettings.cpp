/*
 * Tests the user's shortcut overrides from end to end: which sets are accepted, how they are
 * stored as JSON, and how they change what menus, canvas and text editor receive. Overrides map a
 * row id to a new chord, and save() or reload() replaces the whole set in the shared object. Menus
 * ask for the key in force by their default key, while the canvas and the text editor have
 * incoming events translated back to the default keys their handlers know. All tests use that one
 * object and one QSettings key, which init() resets in between.
 */
#include "commands/ShortcutDefinition.h"
#include "commands/ShortcutSettings.h"

#include <QKeyEvent>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

namespace {

using Overrides = ShortcutSettings::Overrides;

QKeyEvent press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = QString())
{
    return QKeyEvent(QEvent::KeyPress, key, modifiers, text);
}

// Numbers rows from 1, as the assertions below do, so row(49) is index 48. A number outside the
// table makes at() throw instead of reading past the end.
const ShortcutDefinition &row(int number)
{
    return ShortcutDefinition::all().at(size_t(number - 1));
}

// Reads the raw bytes past ShortcutSettings, to show what was really written.
QByteArray stored()
{
    return QSettings().value(QLatin1String(ShortcutSettings::settingsKey)).toByteArray();
}

// Changes the stored value behind the shared object's back; nothing takes effect until reload() is
// called.
void store(const QByteArray &value)
{
    QSettings().setValue(QLatin1String(ShortcutSettings::settingsKey), value);
}

// What a handler receives: key, modifiers and text, or "dropped".
QString seen(const std::unique_ptr<QKeyEvent> &event)
{
    // A null event is how the settings report that a key press must not reach the handler.
    if (!event)
        return QStringLiteral("dropped");
    // Repeat flag, count and event type are not part of the string;
    // withoutOverridesEventsPassUnchanged() checks the first two by itself.
    return QStringLiteral("%1 %2 %3")
        .arg(QKeySequence(event->keyCombination()).toString(QKeySequence::PortableText))
        .arg(event->modifiers().toInt())
        .arg(event->text());
}

QString expected(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    // Goes through seen() as well, so both sides of a comparison are formatted alike.
    return seen(std::make_unique<QKeyEvent>(QEvent::KeyPress, key, modifiers, text));
}

} // namespace

// Lets a whole override set be a column of the test data.
Q_DECLARE_METATYPE(Overrides)

class tst_ShortcutSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void theTable();
    void problems_data();
    void problems();
    void savesCompactJson();
    void refusedSaveChangesNothing();
    void badStoredSetsAreIgnored_data();
    void badStoredSetsAreIgnored();
    void storedUnknownIdsAreCarried();
    void chordsInForce();
    void withoutOverridesEventsPassUnchanged();
    void canvasKeysAreRewritten();
    void takenMenuKeysAreDroppedOnTheCanvas();
    void textEditorKeysAreRewritten();
};

void tst_ShortcutSettings::initTestCase()
{
    // Gives the default QSettings a place of its own for this program; must come before the first
    // use in init().
    QCoreApplication::setOrganizationName(QStringLiteral("VellanorTests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_ShortcutSettings"));
}

void tst_ShortcutSettings::init()
{
    // The stored value has to go before the reload, or the shared object would read the previous
    // test's overrides again.
    QSettings().remove(QLatin1String(ShortcutSettings::settingsKey));
    ShortcutSettings::shared().reload();
    QVERIFY(ShortcutSettings::shared().overrides().isEmpty());
}

void tst_ShortcutSettings::theTable()
{
    const std::vector<ShortcutDefinition> &all = ShortcutDefinition::all();
    QCOMPARE(&all, &ShortcutDefinition::all());
    QCOMPARE(all.size(), size_t(116));
    QHash<QString, int> counts;
    QSet<QString> ids;
    for (const ShortcutDefinition &definition : all) {
        ++counts[definition.section];
        ids.insert(definition.id());
        // Shift alone does not count, as Shift with a key is ordinary typing. A default without
        // Ctrl, Alt or Meta would break the rule that problem() applies to text rows.
        if (definition.section == ShortcutDefinition::textSection())
            QVERIFY(definition.chord.modifiers & (ShortcutChord::ctrl | ShortcutChord::alt | ShortcutChord::meta));
    }
    // 48 + 59 + 9 = 116, so the three sections account for the whole table. The equal number of
    // ids shows that no two rows share one, which stored overrides depend on.
    QCOMPARE(counts.value("Menus"), 48);
    QCOMPARE(counts.value("Canvas & Layers"), 59);
    QCOMPARE(counts.value("Text Editing"), 9);
    QCOMPARE(ids.size(), 116);

    QCOMPARE(row(1).title, QStringLiteral("Undo"));
    QCOMPARE(row(1).id(), QStringLiteral("Menus:Undo"));
    QCOMPARE(row(1).chord, ShortcutChord(QStringLiteral("z"), 1));
    // Mask 3 is Ctrl (1) + Alt (2).
    QCOMPARE(row(48).chord, ShortcutChord(QStringLiteral(";"), 3));
    QCOMPARE(row(49).title, QStringLiteral("Toggle Fullscreen: the canvas alone on black (Esc also leaves)"));
    QCOMPARE(row(49).chord, ShortcutChord(QStringLiteral("f"), 0));
    QCOMPARE(row(72).chord, ShortcutChord(QChar(0x0D), 0));
    QCOMPARE(row(73).chord, ShortcutChord(QChar(0x1B), 0));
    QCOMPARE(row(79).title, QStringLiteral("Next blend mode"));
    QCOMPARE(row(79).chord, ShortcutChord(QStringLiteral("="), 8));
    // The digits run in order from here: 0 is row 81, so 9 is row 81 + 9 = 90.
    QCOMPARE(row(81).title, QStringLiteral("Opacity digit 0 (type two for exact %)"));
    QCOMPARE(row(90).chord, ShortcutChord(QStringLiteral("9"), 0));
    QCOMPARE(row(92).title, QStringLiteral("Nudge Left 10 px"));
    QCOMPARE(row(94).chord, ShortcutChord(QChar(0xF702), 9));
    QCOMPARE(row(106).title, QStringLiteral("Move selected pixels Down 10 px"));
    QCOMPARE(row(107).chord, ShortcutChord(QChar(0x0D), 1));
    QCOMPARE(row(109).title, QStringLiteral("Decrease tracking by 10"));
    QCOMPARE(row(115).title, QStringLiteral("Increase leading by 10"));
    // The down arrow with Alt (2) + Shift (8) = 10.
    QCOMPARE(row(115).chord, ShortcutChord(QChar(0xF701), 10));
    QCOMPARE(row(116).title, QStringLiteral("Toggle Levels preview"));
    // The canvas rows are not one run: 59 of them starting at row 49 would end at row 107, yet
    // this last row is one too. Read a row's section from its field, not from its position.
    QCOMPARE(row(116).section, QStringLiteral("Canvas & Layers"));
    QCOMPARE(row(116).chord, ShortcutChord(QStringLiteral("p"), 2));

    // An empty proposal examines the defaults themselves, so this also proves that no two of them
    // clash.
    QCOMPARE(ShortcutSettings::problem({}), std::nullopt);
}

void tst_ShortcutSettings::problems_data()
{
    QTest::addColumn<Overrides>("proposed");
    QTest::addColumn<QString>("message");

    const QString single = QStringLiteral("Choose a single key with optional modifiers.");
    const QString typing = QStringLiteral(
        "Text-editing shortcuts need Ctrl, Alt or Meta so they do not replace normal typing.");
    QTest::newRow("empty key") << Overrides{{"Menus:Undo", ShortcutChord(QString(), 1)}} << single;
    QTest::newRow("two characters") << Overrides{{"Menus:Undo", ShortcutChord(QStringLiteral("zz"), 1)}} << single;
    QTest::newRow("function key") << Overrides{{"Menus:Undo", ShortcutChord(QStringLiteral("f5"), 0)}} << single;
    // The four modifier bits allow masks from 0 to 15; 16 and -1 are the nearest values outside.
    QTest::newRow("mask 16") << Overrides{{"Menus:Undo", ShortcutChord(QStringLiteral("z"), 16)}} << single;
    QTest::newRow("mask -1") << Overrides{{"Menus:Undo", ShortcutChord(QStringLiteral("z"), -1)}} << single;
    // The same chord rule does not hold for other sections: canvas rows may use plain keys.
    QTest::newRow("text row with shift alone")
        << Overrides{{"Text Editing:Decrease tracking", ShortcutChord(QChar(0xF702), 8)}} << typing;
    QTest::newRow("text row without modifiers")
        << Overrides{{"Text Editing:Finish editing text", ShortcutChord(QStringLiteral("q"), 0)}} << typing;
    // Ctrl+Z is Undo's default. A new chord is compared with the chords in force in all sections,
    // not just with other overrides or its own section.
    QTest::newRow("clash across sections")
        << Overrides{{"Canvas & Layers:Brush tool", ShortcutChord(QStringLiteral("z"), 1)}}
        << QStringLiteral("%1 is assigned to both Undo and Brush tool.")
               .arg(ShortcutChord(QStringLiteral("z"), 1).label());
    // The proposal lists Eraser first, but the message follows the order of the table, where Hand
    // tool comes earlier.
    QTest::newRow("clash names the earlier row first")
        << Overrides{{"Canvas & Layers:Eraser", ShortcutChord(QStringLiteral("k"), 0)},
                     {"Canvas & Layers:Hand tool", ShortcutChord(QStringLiteral("k"), 0)}}
        << QStringLiteral("K is assigned to both Hand tool and Eraser.");
    // Neither the two-character key nor the mask 99 is reported, since the id belongs to no row.
    // This is what lets overrides of rows that no longer exist stay in the set.
    QTest::newRow("unknown ids are not examined")
        << Overrides{{"Menus:Nothing", ShortcutChord(QStringLiteral("zz"), 99)}} << QString();
    // Brush takes E and Eraser takes B. Checking each override against the defaults would refuse
    // both; the set has to be judged as it stands once all of it is applied.
    QTest::newRow("a swap is valid")
        << Overrides{{"Canvas & Layers:Brush tool", ShortcutChord(QStringLiteral("e"), 0)},
                     {"Canvas & Layers:Eraser", ShortcutChord(QStringLiteral("b"), 0)}}
        << QString();
}

void tst_ShortcutSettings::problems()
{
    QFETCH(Overrides, proposed);
    QFETCH(QString, message);
    const std::optional<QString> problem = ShortcutSettings::problem(proposed);
    // An empty message in the table stands for no problem.
    QCOMPARE(problem.value_or(QString()), message);
}

void tst_ShortcutSettings::savesCompactJson()
{
    ShortcutSettings &settings = ShortcutSettings::shared();
    QSignalSpy changed(&settings, &ShortcutSettings::changed);
    QVERIFY(settings.save({{"Canvas & Layers:Brush tool", ShortcutChord(QStringLiteral("k"), 0)}}));
    QCOMPARE(changed.count(), 1);
    // Rows left at their default are not written, so the JSON holds just the one override.
    QCOMPARE(stored(), QByteArray(R"({"Canvas & Layers:Brush tool":{"key":"k","modifiers":0}})"));
    QCOMPARE(settings.chord(row(54)), ShortcutChord(QStringLiteral("k"), 0));

    // Control and private-use key texts survive the round trip.
    const Overrides special{{"Menus:Undo", ShortcutChord(QChar(0x7F), 3)},
                            {"Canvas & Layers:Nudge Left 1 px", ShortcutChord(QChar(0xF700), 4)}};
    // Replaces the set rather than adding to it: the Brush override saved above is absent from the
    // comparison below.
    QVERIFY(settings.save(special));
    // Without the reload the comparison would read the set still held in memory and prove nothing
    // about the stored form.
    settings.reload();
    QCOMPARE(settings.overrides(), special);
}

void tst_ShortcutSettings::refusedSaveChangesNothing()
{
    ShortcutSettings &settings = ShortcutSettings::shared();
    QVERIFY(settings.save({{"Menus:Undo", ShortcutChord(QStringLiteral("y"), 1)}}));
    const QByteArray before = stored();
    // Created after the first, accepted save, so that it counts signals of the refused one alone.
    QSignalSpy changed(&settings, &ShortcutSettings::changed);
    // Undo and Redo both ask for Ctrl+Y. The whole set is refused: memory and storage stay as they
    // were, and Redo keeps its default.
    QVERIFY(!settings.save({{"Menus:Undo", ShortcutChord(QStringLiteral("y"), 1)},
                            {"Menus:Redo", ShortcutChord(QStringLiteral("y"), 1)}}));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(stored(), before);
    QCOMPARE(settings.overrides().size(), 1);
    QCOMPARE(settings.chord(row(2)), row(2).chord);
}

void tst_ShortcutSettings::badStoredSetsAreIgnored_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("warning"); // empty: none is logged

    const QString single = QStringLiteral("stored keyboard shortcuts ignored: Choose a single key with optional modifiers.");
    // Text that does not parse into an object is dropped silently. Warnings are for sets that can
    // be read but break a rule.
    QTest::newRow("not JSON") << QByteArray("{not json") << QString();
    QTest::newRow("not an object") << QByteArray(R"([{"key":"k","modifiers":0}])") << QString();
    QTest::newRow("two-character key")
        << QByteArray(R"({"Menus:Undo":{"key":"zz","modifiers":1}})") << single;
    QTest::newRow("mask 16") << QByteArray(R"({"Menus:Undo":{"key":"z","modifiers":16}})") << single;
    QTest::newRow("mask -1") << QByteArray(R"({"Menus:Undo":{"key":"z","modifiers":-1}})") << single;
    // 1.5 is refused, not cut down to 1, which would have been a valid Ctrl.
    QTest::newRow("fractional mask") << QByteArray(R"({"Menus:Undo":{"key":"z","modifiers":1.5}})") << single;
    // A mask that is not given reads as -1 and fails the range check, instead of passing as no
    // modifiers.
    QTest::newRow("missing modifiers") << QByteArray(R"({"Menus:Undo":{"key":"z"}})") << single;
    QTest::newRow("key not a string") << QByteArray(R"({"Menus:Undo":{"key":5,"modifiers":1}})") << single;
    QTest::newRow("value not an object") << QByteArray(R"({"Menus:Undo":7})") << single;
    // Redo alone is moved to Ctrl+Z, which Undo still holds by default.
    QTest::newRow("clash")
        << QByteArray(R"({"Menus:Redo":{"key":"z","modifiers":1}})")
        << QStringLiteral("stored keyboard shortcuts ignored: %1 is assigned to both Undo and Redo.")
               .arg(ShortcutChord(QStringLiteral("z"), 1).label());
    // The Brush entry is valid but falls with the other one: a stored set is taken whole or not at
    // all.
    QTest::newRow("one good, one bad")
        << QByteArray(R"({"Canvas & Layers:Brush tool":{"key":"k","modifiers":0},"Menus:Undo":{"key":"z"}})")
        << single;
}

void tst_ShortcutSettings::badStoredSetsAreIgnored()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, warning);
    ShortcutSettings &settings = ShortcutSettings::shared();
    // Puts a valid override in memory first, so that the reload has something to clear and a bad
    // set cannot pass by leaving old state in place.
    QVERIFY(settings.save({{"Canvas & Layers:Eraser", ShortcutChord(QStringLiteral("q"), 0)}}));
    store(value);
    // Has to be armed before reload(). Without an expected text any warning fails the test; with
    // one, the test also fails if that exact message does not appear.
    if (warning.isEmpty())
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    else
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QSignalSpy changed(&settings, &ShortcutSettings::changed);
    settings.reload();
    // Listeners are told even when the stored set is rejected, because the overrides in force have
    // gone back to the defaults.
    QCOMPARE(changed.count(), 1);
    QVERIFY(settings.overrides().isEmpty());
    // Loading does not rewrite or delete what it refuses; the bytes stay until the next accepted
    // save.
    QCOMPARE(stored(), value);
    QCOMPARE(settings.menu(QKeySequence(Qt::ControlModifier | Qt::Key_Z)), QKeySequence(Qt::ControlModifier | Qt::Key_Z));
    const std::unique_ptr<QKeyEvent> b = settings.canvasEvent(press(Qt::Key_B, Qt::NoModifier, "b"));
    QCOMPARE(seen(b), expected(Qt::Key_B, Qt::NoModifier, "b"));
}

void tst_ShortcutSettings::storedUnknownIdsAreCarried()
{
    // "Menus:Gone" has no row and no modifiers. For a known row that would reject the set; here it
    // is carried along, and Undo's override still applies.
    store(R"({"Menus:Gone":{"key":"q"},"Menus:Undo":{"key":"y","modifiers":1}})");
    ShortcutSettings &settings = ShortcutSettings::shared();
    settings.reload();
    QCOMPARE(settings.overrides().size(), 2);
    QCOMPARE(settings.chord(row(1)), ShortcutChord(QStringLiteral("y"), 1));
    QVERIFY(settings.save(settings.overrides()));
    // The carried entry returns with the -1 that stands for its absent modifiers, so it is kept in
    // meaning though not byte for byte.
    QCOMPARE(stored(), QByteArray(R"({"Menus:Gone":{"key":"q","modifiers":-1},"Menus:Undo":{"key":"y","modifiers":1}})"));
}

void tst_ShortcutSettings::chordsInForce()
{
    ShortcutSettings &settings = ShortcutSettings::shared();
    const QKeySequence ctrlZ(Qt::ControlModifier | Qt::Key_Z);
    const QKeySequence ctrlY(Qt::ControlModifier | Qt::Key_Y);
    // Ctrl+Return is the default of "Finish editing text". Moving the canvas row onto it is
    // accepted only because the same set moves the text row away, to Alt+Return.
    QVERIFY(settings.save({{"Menus:Undo", ShortcutChord(QStringLiteral("y"), 1)},
                           {"Canvas & Layers:Apply current canvas operation", ShortcutChord(QChar(0x0D), 1)},
                           {"Text Editing:Finish editing text", ShortcutChord(QChar(0x0D), 2)}}));
    QCOMPARE(settings.menu(ctrlZ), ctrlY);
    // Only the first combination of a sequence counts.
    QCOMPARE(settings.menu(QKeySequence(ctrlZ[0], QKeyCombination(Qt::Key_A))), ctrlY);
    const QKeySequence unknown(Qt::ControlModifier | Qt::Key_F12);
    // A key that is no menu row's default comes back as it went in, so callers can pass any
    // sequence, even an empty one.
    QCOMPARE(settings.menu(unknown), unknown);
    QCOMPARE(settings.menu(QKeySequence()), QKeySequence());
    // Plain F is the canvas row 49, not a menu row.
    QCOMPARE(settings.menu(QKeySequence(Qt::Key_F)), QKeySequence(Qt::Key_F));

    // Takes a default chord and gives the one in force: Return alone has become Ctrl+Return.
    QCOMPARE(settings.native(ShortcutChord(QChar(0x0D), 0)), ShortcutChord(QChar(0x0D), 1));
    QCOMPARE(settings.native(ShortcutChord(QChar(0x1B), 0)), ShortcutChord(QChar(0x1B), 0));
    QCOMPARE(settings.native(ShortcutChord(QStringLiteral("p"), 2)), ShortcutChord(QStringLiteral("p"), 2));
    // A menu default is not a native key.
    QCOMPARE(settings.native(ShortcutChord(QStringLiteral("z"), 1)), ShortcutChord(QStringLiteral("z"), 1));
}

void tst_ShortcutSettings::withoutOverridesEventsPassUnchanged()
{
    const ShortcutSettings &settings = ShortcutSettings::shared();
    // As a chord, Delete would turn into Backspace. Without overrides the event must not take that
    // detour, hence the check that the key is still Delete.
    const QKeyEvent source(QEvent::KeyPress, Qt::Key_Delete, Qt::ShiftModifier, QString(), true, 2);
    // Taken by reference, because the list holds unique pointers, which cannot be copied.
    for (const auto &event : {settings.canvasEvent(source), settings.textEvent(source)}) {
        QVERIFY(event);
        // The result is a separate event owned by the caller, even when nothing has changed.
        QVERIFY(event.get() != &source);
        QCOMPARE(event->key(), int(Qt::Key_Delete));
        QCOMPARE(event->modifiers(), Qt::ShiftModifier);
        QVERIFY(event->isAutoRepeat());
        QCOMPARE(event->count(), 2);
    }
}

void tst_ShortcutSettings::canvasKeysAreRewritten()
{
    ShortcutSettings &settings = ShortcutSettings::shared();
    QVERIFY(settings.save({{"Canvas & Layers:Brush tool", ShortcutChord(QStringLiteral("k"), 0)}}));
    // The canvas handler knows Brush as B, so the new key K is turned into a B press, text
    // included.
    QCOMPARE(seen(settings.canvasEvent(press(Qt::Key_K, Qt::NoModifier, "k"))), expected(Qt::Key_B, Qt::NoModifier, "b"));
    // B has been given up and no other row took it. Passing it on would still pick the Brush,
    // since the handler knows that key.
    QCOMPARE(seen(settings.canvasEvent(press(Qt::Key_B, Qt::NoModifier, "b"))), QStringLiteral("dropped"));
    // No row has Shift+K, so the press follows the row of plain K and keeps its Shift. The old key
    // with Shift is dropped by the same reasoning.
    QCOMPARE(seen(settings.canvasEvent(press(Qt::Key_K, Qt::ShiftModifier, "K"))),
             expected(Qt::Key_B, Qt::ShiftModifier, "b"));
    QCOMPARE(seen(settings.canvasEvent(press(Qt::Key_B, Qt::ShiftModifier, "B"))), QStringLiteral("dropped"));
    // Untouched keys pass as they came.
    QCOMPARE(seen(settings.canvasEvent(press(Qt::Key_E, Qt::NoModifier, "e"))), expected(Qt::Key_E, Qt::NoModifier, "e"));
    QCOMPARE(seen(settings.canvasEvent(press(Qt::Key_F5))), expected(Qt::Key_F5, Qt::NoModifier, QString()));

    // A swap: each key reads as the other.
    QVERIFY(settings.save({{"Canvas & Layers:Brush tool", ShortcutChord(QStringLiteral("e"), 0)},
                           {"Canvas & Layers:Eraser", ShortcutChord(QStringLiteral("b"), 0)}}));
    // One translation per press: E becomes B and stops there. Looking the result up again would
    // lead straight back to E.
    QCOMPARE(seen(settings.canvasEvent(press(Qt::Key_E, Qt::NoModifier, "e"))), expected(Qt::Key_B, Qt::NoModifier, "b"));
    QCOMPARE(seen(settings.canvasEvent(press(Qt::Key_B, Qt::NoModifier, "b"))), expected(Qt::Key_E, Qt::NoModifier, "e"));

    // Shift rows keep their own chord: Shift+= ("Next blend mode") moved to Shift+9.
    QVERIFY(settings.save({{"Canvas & Layers:Next blend mode", ShortcutChord(QStringLiteral("9"), 8)}}));
    // This press is the chord "(" with Shift, not "9" with Shift, so it does not match the moved
    // row.
    QCOMPARE(seen(settings.canvasEvent(press(Qt::Key_ParenLeft, Qt::ShiftModifier, "("))),
             expected(Qt::Key_ParenLeft, Qt::ShiftModifier, "("));
    // Plain 9 is a row too (90), but the exact chord with Shift comes first, and the press becomes
    // the default Shift+= in its event form, Key_Plus.
    QCOMPARE(seen(settings.canvasEvent(press(Qt::Key_9, Qt::ShiftModifier, "("))),
             expected(Qt::Key_Plus, Qt::ShiftModifier, "+"));
    // Plus folds to "=", so this is the row's old default, Shift+=, which is now free and must do
    // nothing.
    QCOMPARE(seen(settings.canvasEvent(press(Qt::Key_Plus, Qt::ShiftModifier, "+"))), QStringLiteral("dropped"));
}

void tst_ShortcutSettings::takenMenuKeysAreDroppedOnTheCanvas()
{
    ShortcutSettings &settings = ShortcutSettings::shared();
    QVERIFY(settings.save({{"Menus:Undo", ShortcutChord(QStringLiteral("y"), 1)}}));
    // Ctrl+Z no longer means Undo, so the canvas must not act on it either.
    QCOMPARE(seen(settings.canvasEvent(press(Qt::Key_Z, Qt::ControlModifier))), QStringLiteral("dropped"));
    // The new menu key is not a canvas key: it passes as it came.
    QCOMPARE(seen(settings.canvasEvent(press(Qt::Key_Y, Qt::ControlModifier))),
             expected(Qt::Key_Y, Qt::ControlModifier, QString()));
}

void tst_ShortcutSettings::textEditorKeysAreRewritten()
{
    ShortcutSettings &settings = ShortcutSettings::shared();
    // Mask 5 is Ctrl (1) + Meta (4). The cancel row belongs to the canvas section but is honoured
    // in the text editor too, as the Escape checks below show.
    QVERIFY(settings.save({{"Text Editing:Decrease tracking", ShortcutChord(QStringLiteral("j"), 5)},
                           {"Canvas & Layers:Cancel current canvas operation", ShortcutChord(QChar(0x1B), 8)}}));
    QCOMPARE(seen(settings.textEvent(press(Qt::Key_J, Qt::ControlModifier | Qt::MetaModifier))),
             expected(Qt::Key_Left, Qt::AltModifier, QString()));
    QCOMPARE(seen(settings.textEvent(press(Qt::Key_Left, Qt::AltModifier))), QStringLiteral("dropped"));
    // The moved chord includes Shift, so Shift is used up by the match: the editor gets a plain
    // Escape.
    QCOMPARE(seen(settings.textEvent(press(Qt::Key_Escape, Qt::ShiftModifier))),
             expected(Qt::Key_Escape, Qt::NoModifier, QString()));
    QCOMPARE(seen(settings.textEvent(press(Qt::Key_Escape))), QStringLiteral("dropped"));
    // Typing is never touched, even keys the canvas rows use.
    QCOMPARE(seen(settings.textEvent(press(Qt::Key_B, Qt::NoModifier, "b"))), expected(Qt::Key_B, Qt::NoModifier, "b"));
}

QTEST_MAIN(tst_ShortcutSettings)
#include "tst_ShortcutSettings.moc"
