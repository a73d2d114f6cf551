/*
 * Tests the text style: its names, equality, validity limits, and the runs that give parts of the
 * text their own colour or font. A run is a location, a length and a value, counted in units of
 * the content; units outside the runs use the base colour or font. Setters are checked by
 * expanding the runs to one value per unit, and also by the exact runs left behind, since
 * neighbours must merge and an unneeded list must disappear. The last test compares
 * replaceCharacters() with the same edit made on expanded lists, over many random styles.
 */
#include "document/LayerText.h"

#include <QtTest>

#include <functional>
#include <limits>
#include <stdexcept>

class tst_LayerTextStyle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void alignmentNames();
    void equalityDistinguishesEveryField();
    void boxSidesCompareFuzzily_data();
    void boxSidesCompareFuzzily();
    void validity_data();
    void validity();
    void colourRuns();
    void fontRuns();
    void fontNamesMustBeUsable_data();
    void fontNamesMustBeUsable();
    void uniformFontName();
    void replaceCharacters();
    void replaceCharactersMatchesPerUnitEdits();
};

namespace {
// Both run lists hold one run on purpose: the equality test changes their front() elements, which
// needs a list that is set and not empty. The colour run covers "el", the font run "H".
LayerTextStyle sample()
{
    LayerTextStyle style;
    style.content = QStringLiteral("Hello");
    style.fontName = QStringLiteral("Helvetica");
    style.fontSize = 72;
    style.colorRuns = std::vector<LayerTextColorRun>{{1, 2, PaletteColor{1, 0, 0}}};
    style.fontRuns = std::vector<LayerTextFontRun>{{0, 1, QStringLiteral("Courier")}};
    return style;
}
} // namespace

void tst_LayerTextStyle::alignmentNames()
{
    const QStringList names{"Left", "Center", "Right"};
    for (int value = 0; value < 3; ++value) {
        const auto alignment = static_cast<TextAlignment>(value);
        QCOMPARE(rawValue(alignment), names.at(value));
        QCOMPARE(textAlignment(names.at(value)), std::optional(alignment));
    }
    // Names must match in case and spelling; anything else gives nullopt.
    QCOMPARE(textAlignment("center"), std::nullopt);
    QCOMPARE(textAlignment("Centre"), std::nullopt);
    QVERIFY_THROWS_EXCEPTION(std::logic_error, rawValue(static_cast<TextAlignment>(3)));
}

void tst_LayerTextStyle::equalityDistinguishesEveryField()
{
    using Change = std::pair<const char *, std::function<void(LayerText &)>>;
    // Each entry alters one thing in a fresh copy of the base. Names and content differ only in
    // letter case and numbers by tiny amounts, so a loose comparison of any of them would be
    // caught.
    const std::vector<Change> changes{
        {"content", [](auto &t) { t.style.content = QStringLiteral("hello"); }},
        {"fontName", [](auto &t) { t.style.fontName = QStringLiteral("helvetica"); }},
        {"fontSize", [](auto &t) { t.style.fontSize = 72.000001; }},
        {"baseColor", [](auto &t) { t.style.baseColor.blue = 0.5; }},
        {"alignment", [](auto &t) { t.style.alignment = TextAlignment::right; }},
        {"tracking", [](auto &t) { t.style.tracking = 1; }},
        {"leading", [](auto &t) { t.style.leading = 80; }},
        {"boxSize", [](auto &t) { t.style.boxSize = QSizeF(100, 50); }},
        {"no colour runs", [](auto &t) { t.style.colorRuns.reset(); }},
        {"empty colour runs", [](auto &t) { t.style.colorRuns->clear(); }},
        {"colour run location", [](auto &t) { t.style.colorRuns->front().location = 0; }},
        {"colour run length", [](auto &t) { t.style.colorRuns->front().length = 3; }},
        {"colour run colour", [](auto &t) { t.style.colorRuns->front().color.green = 1e-9; }},
        {"no font runs", [](auto &t) { t.style.fontRuns.reset(); }},
        {"font run location", [](auto &t) { t.style.fontRuns->front().location = 2; }},
        {"font run length", [](auto &t) { t.style.fontRuns->front().length = 2; }},
        {"font run name", [](auto &t) { t.style.fontRuns->front().fontName = QStringLiteral("courier"); }},
        {"imageIdentity", [](auto &t) { t.imageIdentity.key = 9; }},
    };
    LayerText base;
    base.style = sample();
    for (const auto &[name, change] : changes) {
        LayerText changed = base;
        change(changed);
        QVERIFY2(!(changed == base), name);
        const LayerText copy = changed;
        QVERIFY2(copy == changed, name);
    }
    // NaN is unequal to itself, so a style that holds one does not even equal itself.
    LayerTextStyle notANumber = sample();
    notANumber.leading = std::numeric_limits<double>::quiet_NaN();
    QVERIFY(!(notANumber == notANumber));
}

void tst_LayerTextStyle::boxSidesCompareFuzzily_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<bool>("equal");
    // Box sides follow QSizeF's fuzzy comparison, with a relative limit of 1e-12 and an absolute
    // one of 1e-12 against zero.
    QTest::newRow("one part in 1e13") << 1000.0 << 1000.0 * (1 + 1e-13) << true;
    QTest::newRow("one part in 1e11") << 1000.0 << 1000.0 * (1 + 1e-11) << false;
    QTest::newRow("0 and 1e-13") << 0.0 << 1e-13 << true;
    QTest::newRow("0 and 1e-11") << 0.0 << 1e-11 << false;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 100.0 << false;
}

void tst_LayerTextStyle::boxSidesCompareFuzzily()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(bool, equal);
    LayerTextStyle first = sample();
    LayerTextStyle second = sample();
    first.boxSize = QSizeF(a, 200);
    second.boxSize = QSizeF(b, 200);
    QCOMPARE(first == second, equal);
    // The same pair is tried again as the height, so neither side can be left out of the
    // comparison.
    first.boxSize = QSizeF(200, a);
    second.boxSize = QSizeF(200, b);
    QCOMPARE(first == second, equal);
}

namespace {
const PaletteColor black{0, 0, 0};
const PaletteColor red{1, 0, 0};
const PaletteColor blue{0, 0, 1};

LayerTextStyle plain(const QString &content)
{
    LayerTextStyle style;
    style.content = content;
    style.fontName = QStringLiteral("DejaVuSans");
    style.fontSize = 72;
    return style;
}

// Writes one letter per unit, so a whole colouring can be compared as a string. A colour outside
// the three constants shows as a question mark.
QString colours(const LayerTextStyle &style)
{
    QString text;
    for (const PaletteColor &c : style.unitColors())
        text += c == black ? u'k' : c == red ? u'r' : c == blue ? u'b' : u'?';
    return text;
}
} // namespace

void tst_LayerTextStyle::validity_data()
{
    using Change = std::function<void(LayerTextStyle &)>;
    // A row stores the edit itself. The test applies it to a fresh "Hello", so the run rows below
    // count on a content of 5 units.
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("valid");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("plain") << Change([](auto &) {}) << true;
    QTest::newRow("100,000 units") << Change([](auto &s) { s.content = QString(100'000, u'a'); }) << true;
    QTest::newRow("100,001 units") << Change([](auto &s) { s.content = QString(100'001, u'a'); }) << false;
    QTest::newRow("box 16 x 16") << Change([](auto &s) { s.boxSize = QSizeF(16, 16); }) << true;
    QTest::newRow("box 15.9 x 16") << Change([](auto &s) { s.boxSize = QSizeF(15.9, 16); }) << false;
    // The area here is 200,000,000 and passes; the next row's 200,010,000 fails although its
    // height is smaller.
    QTest::newRow("box 20,000 x 10,000") << Change([](auto &s) { s.boxSize = QSizeF(20'000, 10'000); }) << true;
    QTest::newRow("box 30,000 x 6,667") << Change([](auto &s) { s.boxSize = QSizeF(30'000, 6'667); }) << false;
    QTest::newRow("size 0.999") << Change([](auto &s) { s.fontSize = 0.999; }) << false;
    QTest::newRow("size 2000.001") << Change([](auto &s) { s.fontSize = 2000.001; }) << false;
    // The lower limit itself is allowed, and half a unit below it is not.
    QTest::newRow("tracking -100") << Change([](auto &s) { s.tracking = -100; }) << true;
    QTest::newRow("tracking -100.5") << Change([](auto &s) { s.tracking = -100.5; }) << false;
    QTest::newRow("leading 5000") << Change([](auto &s) { s.leading = 5000; }) << true;
    // NaN fails every ordered comparison, so a check written only as "below the minimum or above
    // the maximum" would let it through.
    QTest::newRow("leading NaN") << Change([=](auto &s) { s.leading = nan; }) << false;
    QTest::newRow("colour above 1") << Change([](auto &s) { s.baseColor.green = 1.01; }) << false;
    // A style without runs has no list at all; a list that is set but empty is invalid.
    QTest::newRow("empty colour runs") << Change([](auto &s) { s.colorRuns.emplace(); }) << false;
    // The runs cover units 0, 1, 3 and 4. They may touch, may leave unit 2 to the base colour, and
    // may end exactly at the content's length of 5.
    QTest::newRow("touching runs and gaps")
        << Change([](auto &s) { s.colorRuns = std::vector<LayerTextColorRun>{{0, 1, red}, {1, 1, blue}, {3, 2, red}}; })
        << true;
    // Unit 1 belongs to both runs, which would leave its colour ambiguous.
    QTest::newRow("overlapping runs")
        << Change([](auto &s) { s.colorRuns = std::vector<LayerTextColorRun>{{0, 2, red}, {1, 1, blue}}; }) << false;
    QTest::newRow("run of length 0")
        << Change([](auto &s) { s.colorRuns = std::vector<LayerTextColorRun>{{1, 0, red}}; }) << false;
    QTest::newRow("run at -1")
        << Change([](auto &s) { s.colorRuns = std::vector<LayerTextColorRun>{{-1, 2, red}}; }) << false;
    // Location 3 plus length 3 is 6, one past the 5 units of the content.
    QTest::newRow("run past the end")
        << Change([](auto &s) { s.fontRuns = std::vector<LayerTextFontRun>{{3, 3, QStringLiteral("A")}}; }) << false;
    QTest::newRow("run of an unusable font")
        << Change([](auto &s) { s.fontRuns = std::vector<LayerTextFontRun>{{0, 1, QStringLiteral("A\nB")}}; })
        << false;
    QTest::newRow("colour run of a NaN")
        << Change([=](auto &s) { s.colorRuns = std::vector<LayerTextColorRun>{{0, 1, PaletteColor{nan, 0, 0}}}; })
        << false;
}

void tst_LayerTextStyle::validity()
{
    // The type has to be the one the column was added with, since QFETCH checks it against the
    // column at run time.
    QFETCH(std::function<void(LayerTextStyle &)>, change);
    QFETCH(bool, valid);
    LayerTextStyle style = plain(QStringLiteral("Hello"));
    change(style);
    QCOMPARE(style.isValid(), valid);
}

void tst_LayerTextStyle::colourRuns()
{
    LayerTextStyle style = plain(QStringLiteral("abcdef"));
    style.setColor(red, TextSpan{1, 2});
    QCOMPARE(colours(style), QStringLiteral("krrkkk"));
    // The span starts at 1 and is 2 long, so unit 2 is the last red one and unit 3 is back to the
    // base.
    QCOMPARE(style.color(2), red);
    QCOMPARE(style.color(3), black);
    // Colouring the neighbour with the run's colour lengthens the run.
    style.setColor(red, TextSpan{3, 1});
    QCOMPARE(style.colorRuns->size(), size_t(1));
    QCOMPARE(style.colorRuns->front(), (LayerTextColorRun{1, 3, red}));
    // The base colour over part of a run splits it.
    style.setColor(black, TextSpan{2, 1});
    // The run from 1 to 3 loses its middle unit and becomes two runs of one unit each, at 1 and 3.
    QCOMPARE(colours(style), QStringLiteral("krkrkk"));
    QCOMPARE(style.colorRuns->size(), size_t(2));
    QVERIFY(style.isValid());
    // Units 1 to n: one run from 1; 0 to n: the base colour.
    style.setColor(blue, TextSpan{1, 5});
    QCOMPARE(colours(style), QStringLiteral("kbbbbb"));
    // The new run swallows the two red ones; neither may survive beneath it.
    QCOMPARE(style.colorRuns->front(), (LayerTextColorRun{1, 5, blue}));
    style.setColor(red, TextSpan{0, 6});
    // Covering the whole text moves the colour into the base, and the list is removed instead of
    // keeping one full-length run.
    QCOMPARE(style.baseColor, red);
    QVERIFY(!style.colorRuns);
    // An empty span anywhere recolours everything.
    style.setColor(blue, TextSpan{2, 3});
    style.setColor(black, TextSpan{4, 0});
    QCOMPARE(style.baseColor, black);
    QVERIFY(!style.colorRuns);
    // An empty list of units must leave the runs unset, not set and empty.
    style.setUnitColors({});
    QVERIFY(!style.colorRuns);
}

void tst_LayerTextStyle::fontRuns()
{
    LayerTextStyle style = plain(QStringLiteral("abcd"));
    style.setFont(QStringLiteral("DejaVuSerif"), TextSpan{0, 2});
    QCOMPARE(style.fontNameAt(1), QStringLiteral("DejaVuSerif"));
    QCOMPARE(style.fontNameAt(2), QStringLiteral("DejaVuSans"));
    QCOMPARE(style.fontRuns->size(), size_t(1));
    // Every unit in one non-base font: it becomes the base font.
    style.setFont(QStringLiteral("DejaVuSerif"), TextSpan{2, 2});
    QCOMPARE(style.fontName, QStringLiteral("DejaVuSerif"));
    QVERIFY(!style.fontRuns);
    // As with colours, an empty span applies to the whole text and so replaces the base font.
    style.setFont(QStringLiteral("DejaVuSans"), TextSpan{0, 0});
    QCOMPARE(style.fontName, QStringLiteral("DejaVuSans"));
    // With no units there is no font to take over, so the base font has to stay as it was.
    style.setUnitFonts({});
    QCOMPARE(style.fontName, QStringLiteral("DejaVuSans"));
}

void tst_LayerTextStyle::fontNamesMustBeUsable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("usable");
    // Each letter with its combining accent is two UTF-16 units but one cluster, so this name has
    // 400 units and 200 clusters. It tells a limit on clusters from one on units.
    QString marked;
    for (int i = 0; i < 200; ++i)
        marked += QStringLiteral("e\u0301");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("line feed") << QStringLiteral("A\nB") << false;
    QTest::newRow("line separator") << (QStringLiteral("A") + QChar(0x2028)) << false;
    QTest::newRow("201 clusters") << QString(201, u'x') << false;
    QTest::newRow("200 clusters of a letter and a mark") << marked << true;
}

void tst_LayerTextStyle::fontNamesMustBeUsable()
{
    QFETCH(QString, name);
    QFETCH(bool, usable);
    LayerTextStyle style = plain(QStringLiteral("abc"));
    style.setFont(name, TextSpan{0, 1});
    // An unusable name is not applied: unit 0 keeps another font. The style has to stay valid in
    // both cases, so a rejected name must leave nothing behind.
    QCOMPARE(style.fontNameAt(0) == name, usable);
    QVERIFY(style.isValid());
}

void tst_LayerTextStyle::uniformFontName()
{
    LayerTextStyle style = plain(QStringLiteral("abcdef"));
    // Units 1 and 2 have the serif font; 0 and 3 to 5 use the base font.
    style.fontRuns = std::vector<LayerTextFontRun>{{1, 2, QStringLiteral("DejaVuSerif")}};
    QCOMPARE(style.uniformFontName(TextSpan{1, 2}), std::optional(QStringLiteral("DejaVuSerif")));
    QCOMPARE(style.uniformFontName(TextSpan{3, 3}), std::optional(QStringLiteral("DejaVuSans")));
    // Units 2 and 3 straddle the end of the run, and the next check straddles its start. Mixed
    // fonts have no single name.
    QCOMPARE(style.uniformFontName(TextSpan{2, 2}), std::nullopt);
    QCOMPARE(style.uniformFontName(TextSpan{0, 2}), std::nullopt);
    // An empty span has no units to agree on a font, even though it lies inside the run.
    QCOMPARE(style.uniformFontName(TextSpan{2, 0}), std::nullopt);
}

void tst_LayerTextStyle::replaceCharacters()
{
    LayerTextStyle style = plain(QStringLiteral("abcd"));
    style.setColor(red, TextSpan{0, 1});
    style.setColor(blue, TextSpan{3, 1});
    QCOMPARE(colours(style), QStringLiteral("rkkb"));
    // Three units at 0 take the first character's colour; at n the last one's.
    style.replaceCharacters(TextSpan{0, 0}, 3);
    style.content.insert(0, QStringLiteral("xyz"));
    QCOMPARE(colours(style), QStringLiteral("rrrrkkb"));
    // Location 7 is the old length, so this is an insertion at the very end, after the blue unit.
    style.replaceCharacters(TextSpan{7, 0}, 2);
    style.content.append(QStringLiteral("!!"));
    QCOMPARE(colours(style), QStringLiteral("rrrrkkbbb"));
    // Count 0 only deletes; runs after the span move back.
    style.replaceCharacters(TextSpan{3, 3}, 0);
    style.content.remove(3, 3);
    QCOMPARE(colours(style), QStringLiteral("rrrbbb"));
    QVERIFY(style.isValid());
    LayerTextStyle bare = plain(QStringLiteral("abc"));
    // Without runs there is nothing to move, and the edit must not create a list.
    bare.replaceCharacters(TextSpan{1, 1}, 4);
    QVERIFY(!bare.colorRuns && !bare.fontRuns);
}

// Every edit of the runs equals the edit made unit by unit: expand, replace with copies of the
// value before the span (the first unit's at the start), rebuild.
void tst_LayerTextStyle::replaceCharactersMatchesPerUnitEdits()
{
    const std::vector<PaletteColor> palette{black, red, blue};
    const QStringList fonts{QStringLiteral("DejaVuSans"), QStringLiteral("A"), QStringLiteral("B")};
    // The fixed seed repeats the same rounds on each run, so the round number in a failure message
    // is enough to find the case again.
    QRandomGenerator random(7);
    for (int round = 0; round < 2000; ++round) {
        // The upper bound is exclusive, so lengths are 0 to 11. An empty text gets no runs and is
        // skipped below.
        const int n = random.bounded(0, 12);
        LayerTextStyle style = plain(QString(n, u'x'));
        for (int k = 0; k < 4 && n > 0; ++k) {
            const qint64 at = random.bounded(0, n);
            // The length is 1 to n - at, so the part is never empty and never passes the end. An
            // empty one would recolour the whole text.
            const TextSpan part{at, random.bounded(1, n - int(at) + 1)};
            style.setColor(palette[size_t(random.bounded(0, 3))], part);
            style.setFont(fonts.at(random.bounded(0, 3)), part);
        }
        if (!style.colorRuns && !style.fontRuns)
            continue;
        // Spans deliberately go outside the text and may have negative lengths, and the count can
        // be -1, so the clamping in replaceCharacters() is tested too.
        const TextSpan span{random.bounded(-2, n + 3), random.bounded(-2, n + 3)};
        const qint64 count = random.bounded(-1, 4);
        const qint64 start = std::clamp<qint64>(span.location, 0, n);
        // With n = 5, a span of {-2, 4} becomes units 0 and 1. A span of {3, -2} would end at 1,
        // is raised to 3 and removes nothing.
        const qint64 end = std::max(start, std::min<qint64>(n, span.location + span.length));
        const auto edited = [&](auto units, auto base) {
            // The value is copied before the erase, which may remove the unit it comes from. For
            // "krr", replacing one unit at 1 with two takes k from unit 0 and gives "kkkr".
            const auto inherited = start > 0 ? units[size_t(start - 1)] : (units.empty() ? base : units.front());
            units.erase(units.begin() + start, units.begin() + end);
            // A count of -1 inserts nothing; cast directly to size_t it would become a huge
            // number.
            units.insert(units.begin() + start, size_t(std::max<qint64>(count, 0)), inherited);
            return units;
        };
        LayerTextStyle expected = style;
        // A list that was absent is not rebuilt, matching the rule that the edit leaves it absent.
        if (style.colorRuns)
            expected.setUnitColors(edited(style.unitColors(), style.baseColor));
        if (style.fontRuns)
            expected.setUnitFonts(edited(style.unitFonts(), style.fontName));
        LayerTextStyle actual = style;
        actual.replaceCharacters(span, count);
        // The content is the same on both sides, so the comparison turns on the base values and
        // the exact runs: replaceCharacters() must merge and drop runs just as a rebuild from
        // units does.
        QVERIFY2(actual == expected, qPrintable(QStringLiteral("round %1").arg(round)));
    }
}

QTEST_GUILESS_MAIN(tst_LayerTextStyle)
#include "tst_LayerTextStyle.moc"
