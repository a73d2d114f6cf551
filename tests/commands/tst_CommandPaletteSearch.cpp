/*
 * Tests the command palette at two levels: the scoring and ranking functions on literal titles,
 * and the model that turns typed text into a highlighted row. The score rows pin exact numbers, so
 * a change of weighting shows there first; the ranking and Return tests then check the order such
 * numbers lead to. Each test builds its own entries or model, so the tests share nothing that
 * changes and do not depend on their order.
 */
#include "commands/CommandPaletteModel.h"
#include "commands/CommandPaletteSearch.h"

#include <QtTest>

namespace {

const QString newBlank = QStringLiteral("Layer › New Blank Layer");
const QString undoTitle = QStringLiteral("Edit › Undo");

// Fills the entry by position, so the list in the body has to follow the member order of
// CommandPaletteEntry. Only the title and the enabled flag vary between tests.
CommandPaletteEntry entry(const QString &title, bool enabled = true)
{
    return {title, std::nullopt, enabled, false, {}, false};
}

QStringList titles(const std::vector<CommandPaletteEntry> &entries)
{
    QStringList found;
    for (const CommandPaletteEntry &each : entries)
        found << each.title;
    return found;
}

} // namespace

class tst_CommandPaletteSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void score_data();
    void score();
    void oddQueriesNeverCrash_data();
    void oddQueriesNeverCrash();
    void rankPutsTheBestMatchFirst();
    void returnTakesTheBestMatch_data();
    void returnTakesTheBestMatch();
    void modelMovesWithWrapAround();
};

// The expected numbers fit a base in the millions less a quarter of the title's length, rounded
// down: newBlank has 23 characters and loses 5, "Edit › Undo" has 11 and loses 2, "Tool › Brush"
// has 12 and loses 3. Between matches of the same kind the shorter title therefore comes first.
void tst_CommandPaletteSearch::score_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected"); // -1: no match

    const QString blur = QStringLiteral("Filter › Gaussian Blur…");
    // A blank query is a match with score 0, which must stay distinct from the -1 of no match.
    QTest::newRow("empty") << QString() << undoTitle << 0;
    QTest::newRow("blank") << QStringLiteral("   ") << undoTitle << 0;
    QTest::newRow("zz") << QStringLiteral("zz") << undoTitle << -1;
    QTest::newRow("lay") << QStringLiteral("lay") << newBlank << 4'999'995;
    QTest::newRow("Lay") << QStringLiteral("Lay") << newBlank << 4'999'995;
    QTest::newRow(" lay ") << QStringLiteral(" lay ") << newBlank << 4'999'995;
    QTest::newRow("bla") << QStringLiteral("bla") << newBlank << 4'999'995;
    QTest::newRow("new bl") << QStringLiteral("new bl") << newBlank << 4'999'995;
    // The query is not one run of the title, but its words begin title words in the same order,
    // which ranks one million lower than "new bl". The doubled space in the next row has the same
    // effect.
    QTest::newRow("layer new") << QStringLiteral("layer new") << newBlank << 3'999'995;
    QTest::newRow("new  blank") << QStringLiteral("new  blank") << newBlank << 3'999'995;
    // Found inside "Blank" rather than at the start of a word, so it ranks below both kinds of
    // word-start match.
    QTest::newRow("lank") << QStringLiteral("lank") << newBlank << 2'999'995;
    // The run crosses the space between "New" and "Blank"; it still counts, one step below a run
    // inside a word.
    QTest::newRow("wbl") << QStringLiteral("wbl") << newBlank << 1'999'995;
    // Letters that are merely scattered through the title in order give the lowest kind of match.
    QTest::newRow("nl") << QStringLiteral("nl") << newBlank << 1'000'995;
    QTest::newRow("gbl") << QStringLiteral("gbl") << blur << 1'002'395;
    QTest::newRow("ed un") << QStringLiteral("ed un") << undoTitle << 3'999'998;
    // The words of the row above, swapped: word order matters, so this is no match at all.
    QTest::newRow("un ed") << QStringLiteral("un ed") << undoTitle << -1;
    QTest::newRow("tool br") << QStringLiteral("tool br") << QStringLiteral("Tool › Brush") << 3'999'997;
    QTest::newRow("rush") << QStringLiteral("rush") << QStringLiteral("Tool › Brush") << 2'999'997;
    // A decomposed é matches the composed title.
    QTest::newRow("decomposed") << QStringLiteral("cafe\u0301") << QStringLiteral("Caf\u00e9 Noir") << 4'999'998;
}

void tst_CommandPaletteSearch::score()
{
    QFETCH(QString, query);
    QFETCH(QString, text);
    QFETCH(int, expected);
    const std::optional<int> got = CommandPaletteSearch::score(query, text);
    QCOMPARE(got.value_or(-1), expected);
}

void tst_CommandPaletteSearch::oddQueriesNeverCrash_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("matches");
    QTest::newRow("long") << QString(10'000, QLatin1Char('a')) << false;
    QTest::newRow("emoji") << QStringLiteral("\U0001F469\u200D\U0001F4BB") << false;
    QTest::newRow("right to left") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD") << false;
    QTest::newRow("zero width space") << QStringLiteral("\u200B") << false;
    // "lay" alone matches this title, so this row shows that a zero width space is not trimmed the
    // way the blanks of " lay " are.
    QTest::newRow("zero width space around") << QStringLiteral("\u200Blay\u200B") << false;
}

void tst_CommandPaletteSearch::oddQueriesNeverCrash()
{
    QFETCH(QString, query);
    QFETCH(bool, matches);
    QCOMPARE(CommandPaletteSearch::score(query, newBlank).has_value(), matches);
}

void tst_CommandPaletteSearch::rankPutsTheBestMatchFirst()
{
    // For "lay", the first two titles both start with the query and the 12-character one beats the
    // 23-character one. "Edit › Undo" does not match and drops out of the list.
    const std::vector<CommandPaletteEntry> entries{entry(QStringLiteral("Layer › Lock")),
                                                   entry(newBlank, false), entry(QStringLiteral("Edit › Play")),
                                                   entry(undoTitle)};
    // A blank query scores every entry alike: the enabled ones first.
    QCOMPARE(titles(CommandPaletteSearch::rank(entries, QString())),
             QStringList({"Layer › Lock", "Edit › Play", "Edit › Undo", newBlank}));
    // The disabled entry keeps the place of its score, above the weaker enabled match ("Play"
    // holds the query inside a word).
    QCOMPARE(titles(CommandPaletteSearch::rank(entries, QStringLiteral("lay"))),
             QStringList({"Layer › Lock", newBlank, "Edit › Play"}));
}

void tst_CommandPaletteSearch::returnTakesTheBestMatch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("blankEnabled"); // whether Layer › New Blank Layer can run
    QTest::addColumn<QString>("taken");
    const QString levels = QStringLiteral("Layer › New Adjustment Layer › Levels…");
    // Runs each query with newBlank enabled and disabled; the expected row is the same, since
    // being disabled must not cost a match its place.
    for (const bool enabled : {true, false}) {
        const char *state = enabled ? "enabled" : "disabled";
        QTest::addRow("new layer, %s", state) << "New Layer" << enabled << newBlank;
        QTest::addRow("layer new, %s", state) << "layer new" << enabled << newBlank;
        QTest::addRow("new blank, %s", state) << "new blank" << enabled << newBlank;
        // Two titles have a word starting with "levels". The one with 15 characters wins over the
        // one with 38.
        QTest::addRow("levels, %s", state) << "levels" << enabled << "Image › Levels…";
        QTest::addRow("new levels, %s", state) << "new levels" << enabled << levels;
    }
    // Equal scores (every entry against a blank query): the first that can run.
    QTest::newRow("blank query, disabled") << "" << false << levels;
    QTest::newRow("blank query, enabled") << "" << true << newBlank;
}

// The row Return runs, before the highlight is moved, is the best match of what was typed,
// whether it can run or not.
void tst_CommandPaletteSearch::returnTakesTheBestMatch()
{
    QFETCH(QString, typed);
    QFETCH(bool, blankEnabled);
    QFETCH(QString, taken);
    CommandPaletteModel model({entry(newBlank, blankEnabled),
                               entry(QStringLiteral("Layer › New Adjustment Layer › Levels…")),
                               entry(QStringLiteral("Layer › New Adjustment Layer › Curves…")),
                               entry(QStringLiteral("Image › Levels…")), entry(QStringLiteral("File › New…"))});
    model.setQuery(typed);
    const std::optional<CommandPaletteEntry> selected = model.selected();
    QVERIFY(selected);
    QCOMPARE(selected->title, taken);
    // newBlank is the one entry that can be disabled, so any other row taken has to be enabled.
    QCOMPARE(selected->enabled, taken != newBlank || blankEnabled);
}

void tst_CommandPaletteSearch::modelMovesWithWrapAround()
{
    CommandPaletteModel model({entry(QStringLiteral("A one")), entry(QStringLiteral("A two")),
                               entry(QStringLiteral("A three"))});
    // The highlight starts at row 0, so one step up wraps to the last of the three rows.
    model.move(-1);
    QCOMPARE(model.selectedIndex, 2);
    QCOMPARE(model.selected()->title, QStringLiteral("A three"));
    model.move(1);
    QCOMPARE(model.selectedIndex, 0);
    model.move(1);
    // The query was already empty; setting it again must not move the highlight back from row 1,
    // while the changed query below does reset it.
    model.setQuery(QString());
    QCOMPARE(model.selectedIndex, 1);
    model.setQuery(QStringLiteral("a"));
    QCOMPARE(model.selectedIndex, 0);
    model.setQuery(QStringLiteral("zzzz"));
    // With no rows there is nothing to wrap around: the index stays 0 and selected() is empty.
    model.move(1);
    QCOMPARE(model.selectedIndex, 0);
    QVERIFY(!model.selected());
}

QTEST_MAIN(tst_CommandPaletteSearch)
#include "tst_CommandPaletteSearch.moc"
