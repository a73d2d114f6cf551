/*
 * Tests byte counts as text, the layout of project tabs with a pill for hidden ones, file
 * arguments, and the theme parser with its palette. Qt Test runs the private slots in turn; a slot
 * ending in _data fills the table from which the slot named without that ending fetches one row
 * per run. Theme rows vary one baseline through themeWith(), and layout rows share fixed widths so
 * that positions can be worked out by hand. A failed check returns from its slot at once, which
 * matters where process-wide state is changed.
 */
#include "app/ByteCounts.h"
#include "app/CommandLineFiles.h"
#include "app/KorvashColors.h"
#include "app/ProjectTabOverflow.h"

#include <QDir>
#include <QLocale>
#include <QtTest>

#include <stdexcept>

class tst_ShellHelpers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void byteCounts_data();
    void byteCounts();
    void overflow_data();
    void overflow();
    void overflowLabel();
    void commandLineFilesAreAbsolute();
    void parseFailures_data();
    void parseFailures();
    void parseSyntax_data();
    void parseSyntax();
    void palette();
};

// The memory column counts in steps of 1024 and the file column in steps of 1000, so one count can
// change unit at different points. The rows expect whole numbers in KB, up to one decimal in MB
// and up to two in GB, with trailing zeros dropped.
void tst_ShellHelpers::byteCounts_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("memory");
    QTest::addColumn<QString>("file");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0 bytes") << QStringLiteral("0 bytes");
    QTest::newRow("999") << qint64(999) << QStringLiteral("999 bytes") << QStringLiteral("999 bytes");
    // 1000 reaches the first file unit but not the memory one, which starts at 1024.
    QTest::newRow("1000") << qint64(1000) << QStringLiteral("1,000 bytes") << QStringLiteral("1 KB");
    QTest::newRow("1023") << qint64(1023) << QStringLiteral("1,023 bytes") << QStringLiteral("1 KB");
    QTest::newRow("1700") << qint64(1700) << QStringLiteral("2 KB") << QStringLiteral("2 KB");
    // 999999 / 1024 is about 976.6 and 999999 / 1000 rounds to 1000: the unit is chosen before
    // rounding, so the file text does not move on to 1 MB.
    QTest::newRow("999999 keeps its unit") << qint64(999999) << QStringLiteral("977 KB") << QStringLiteral("1,000 KB");
    QTest::newRow("1048576") << qint64(1048576) << QStringLiteral("1 MB") << QStringLiteral("1 MB");
    QTest::newRow("1572864") << qint64(1572864) << QStringLiteral("1.5 MB") << QStringLiteral("1.6 MB");
    // Dropping zeros must stop at the decimal separator, or 10 would become 1.
    QTest::newRow("10 MB keeps its zero") << qint64(10485760) << QStringLiteral("10 MB") << QStringLiteral("10.5 MB");
    QTest::newRow("1288490189") << qint64(1288490189) << QStringLiteral("1.2 GB") << QStringLiteral("1.29 GB");
    QTest::newRow("1342177280") << qint64(1342177280) << QStringLiteral("1.25 GB") << QStringLiteral("1.34 GB");
    QTest::newRow("GB is the last unit") << qint64(2199023255552) << QStringLiteral("2,048 GB") << QStringLiteral("2,199.02 GB");
    QTest::newRow("5e12") << qint64(5000000000000) << QStringLiteral("4,656.61 GB") << QStringLiteral("5,000 GB");
    // A negative count stays in bytes, although 2000 would be shown in KB.
    QTest::newRow("negative") << qint64(-2000) << QStringLiteral("-2,000 bytes") << QStringLiteral("-2,000 bytes");
}

void tst_ShellHelpers::byteCounts()
{
    QFETCH(qint64, count);
    QFETCH(QString, memory);
    QFETCH(QString, file);
    // German groups digits with a point, so the same expected text under both locales shows that
    // the helpers do not follow the default one.
    for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German)}) {
        QLocale::setDefault(locale);
        QCOMPARE(ByteCounts::memory(count), memory);
        QCOMPARE(ByteCounts::file(count), file);
    }
    // The default locale belongs to the whole process; without this line German would carry over
    // into the tests that follow.
    QLocale::setDefault(QLocale::c());
}

namespace {

std::vector<QUuid> someIds(int n)
{
    std::vector<QUuid> ids;
    for (int i = 0; i < n; ++i)
        ids.push_back(QUuid::createUuid());
    return ids;
}

} // namespace

void tst_ShellHelpers::overflow_data()
{
    // Widths 100, gap 6, a pill 80 wide for any count. Visible tabs are given as indexes and
    // their x positions; a pill, when expected, is at 0 with width 80.
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("available");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QList<int>>("visible");
    QTest::addColumn<QList<double>>("xs");
    QTest::addColumn<QList<int>>("hidden");
    QTest::addColumn<bool>("pill");
    // 3 * 100 + 2 * 6 = 312, so this width needs no pill.
    QTest::newRow("row fits exactly") << 3 << 312.0 << 0 << QList<int>{0, 1, 2} << QList<double>{0, 106, 212}
                                      << QList<int>{} << false;
    // The pill and its gap take 86, which leaves 225: enough for two tabs (206) but not for three.
    // The last tabs are the ones kept.
    QTest::newRow("one pixel short") << 3 << 311.0 << 2 << QList<int>{1, 2} << QList<double>{86, 192}
                                     << QList<int>{0} << true;
    // Tabs 1 and 2 would be kept by width alone; the selected tab 0 takes the place of tab 1.
    QTest::newRow("hidden selection comes forward") << 3 << 311.0 << 0 << QList<int>{0, 2}
                                                    << QList<double>{86, 192} << QList<int>{1} << true;
    // 200 - 86 leaves 114, room for one tab, and that has to be the selected one.
    QTest::newRow("only one fits, second selected") << 5 << 200.0 << 1 << QList<int>{1} << QList<double>{86}
                                                    << QList<int>{0, 2, 3, 4} << true;
    // Four tabs need 418; 400 - 86 = 314 holds three (312). Tab 2 is among them already, so
    // nothing is swapped.
    QTest::newRow("visible selection stays") << 4 << 400.0 << 2 << QList<int>{1, 2, 3}
                                             << QList<double>{86, 192, 298} << QList<int>{0} << true;
    // A width of zero or less counts as not yet known: no tab is hidden and no pill made.
    QTest::newRow("no width lays out everything") << 3 << 0.0 << 0 << QList<int>{0, 1, 2}
                                                  << QList<double>{0, 106, 212} << QList<int>{} << false;
    QTest::newRow("negative width too") << 2 << -5.0 << 1 << QList<int>{0, 1} << QList<double>{0, 106}
                                        << QList<int>{} << false;
}

void tst_ShellHelpers::overflow()
{
    QFETCH(int, count);
    QFETCH(double, available);
    QFETCH(int, selected);
    QFETCH(QList<int>, visible);
    QFETCH(QList<double>, xs);
    QFETCH(QList<int>, hidden);
    QFETCH(bool, pill);
    const std::vector<QUuid> ids = someIds(count);
    std::map<QUuid, double> widths;
    for (const QUuid &id : ids)
        widths[id] = 100;
    // Records the hidden counts for which the layout asks a pill width; without a pill it must not
    // ask at all.
    QList<int> counts;
    const ProjectTabOverflow result = projectTabOverflow(ids, widths, ids[selected], available, [&](int n) {
        counts.append(n);
        return 80.0;
    });

    QCOMPARE(result.slots.size(), size_t(visible.size()));
    for (int i = 0; i < visible.size(); ++i) {
        QCOMPARE(result.slots[i].id, ids[visible[i]]);
        QCOMPARE(result.slots[i].x, xs[i]);
        QCOMPARE(result.slots[i].width, 100.0);
    }
    std::vector<QUuid> expectedHidden;
    for (int index : hidden)
        expectedHidden.push_back(ids[index]);
    QCOMPARE(result.hiddenIDs, expectedHidden);
    QCOMPARE(result.pill.has_value(), pill);
    if (pill)
        QCOMPARE(*result.pill, (ProjectTabPillSlot{0, 80}));
    else
        QVERIFY(counts.isEmpty());
    // The content ends at the right edge of the last tab: 312 in the first row, 292 in the second.
    QCOMPARE(result.contentWidth(), xs.last() + 100);
}

void tst_ShellHelpers::overflowLabel()
{
    QCOMPARE(projectTabOverflowLabel(1), QStringLiteral("1 more tab"));
    QCOMPARE(projectTabOverflowLabel(12), QStringLiteral("12 more tabs"));
    // Only 1 takes the singular; zero is worded like the larger counts.
    QCOMPARE(projectTabOverflowLabel(0), QStringLiteral("0 more tabs"));
    QCOMPARE(projectTabOverflow({}, {}, QUuid(), 100, [](int) { return 80.0; }).contentWidth(), 0.0);

    // A single tab wider than the strip stands after a pill for no hidden tab.
    const QUuid wide = QUuid::createUuid();
    QList<int> counts;
    const ProjectTabOverflow one = projectTabOverflow({wide}, {{wide, 150}}, wide, 100, [&](int n) {
        counts.append(n);
        return 80.0;
    });
    // The pill comes first even here, so the tab starts at 80 + 6 = 86 and keeps its full width of
    // 150 instead of being cut to the strip.
    QCOMPARE(one.slots, (std::vector<ProjectTabSlot>{{wide, 86, 150}}));
    QVERIFY(one.hiddenIDs.empty());
    QVERIFY(one.pill);
    // Earlier calls with other counts are allowed; the final one must be for zero hidden tabs.
    QCOMPARE(counts.last(), 0);
}

void tst_ShellHelpers::commandLineFilesAreAbsolute()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    // Read back instead of using folder.path(), which may reach the same folder through a symbolic
    // link and so differ as text.
    const QString here = QDir::currentPath();
    const QList<QUrl> files = commandLineFiles(
        {QStringLiteral("vellanor"), QStringLiteral("photo.jpg"), QStringLiteral("/abs/Trip.tavr/"), QString(),
         QStringLiteral("sub/../missing.png")});
    // Restored before the checks, since a failing one returns at once and would leave the process
    // in the temporary folder. The URLs must therefore be absolute already.
    QDir::setCurrent(previous);
    // Five arguments give four files: the first, the program's name, is left out, while the empty
    // one keeps its place as an empty URL.
    QCOMPARE(files.size(), 4);
    QCOMPARE(files[0], QUrl::fromLocalFile(here + QStringLiteral("/photo.jpg")));
    QCOMPARE(files[0].toString(), QStringLiteral("file://") + here + QStringLiteral("/photo.jpg"));
    // A prefix check, so the trailing slash may be kept or dropped.
    QVERIFY(files[1].toLocalFile().startsWith(QStringLiteral("/abs/Trip.tavr")));
    QVERIFY(files[2].isEmpty()); // passed on; the import reports it
    // The ".." is resolved in the text of the path: neither sub nor missing.png exists in the
    // folder.
    QCOMPARE(files[3].toLocalFile(), here + QStringLiteral("/missing.png"));
}

namespace {

// The baseline that the theme rows vary. Its colours all differ, so a check can tell which key a
// value came from. It has orange but no yellow, and hex digits in both cases.
const char *const validTheme = R"(# a theme
mode = "dark"
[colors]
accent = "#112233"
selection = "#222222"
muted = "#333333"
background = "#444444"
dark_background = "#555555"
darker_background = "#666666"
lighter_background = "#777777"
foreground = "#888888"
dark_foreground = "#999999"
light_foreground = "#AAAAAA"
bright_foreground = "#bbbbbb"
red = "#CC0000"
orange = "#DD8800"
)";

// Removes the key's line and appends the replacement, which may hold several lines, at the end;
// nullopt leaves the key out. A replaced mode thus lands below the [colors] heading, and the
// parser has to find it there too.
QString themeWith(const QString &key, const std::optional<QString> &line)
{
    QStringList lines;
    for (const QString &existing : QString::fromLatin1(validTheme).split(QLatin1Char('\n'))) {
        // Matching from the start of the line with " =" keeps longer names apart: "background"
        // does not remove "dark_background".
        if (existing.startsWith(key + QStringLiteral(" =")))
            continue;
        lines.append(existing);
    }
    if (line)
        lines.append(*line);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void tst_ShellHelpers::parseFailures_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("unused colour still required")
        << themeWith("selection", std::nullopt) << QStringLiteral("colors.toml lacks selection");
    QTest::newRow("mode without quotes") << themeWith("mode", "mode = dark") << QStringLiteral("colors.toml: mode is no quoted string");
    // The value is case-sensitive, and the message quotes it as written.
    QTest::newRow("mode with a capital") << themeWith("mode", "mode = \"Dark\"")
                                         << QStringLiteral("colors.toml: mode must be dark or light, not Dark");
    QTest::newRow("three hex digits") << themeWith("accent", "accent = \"#abc\"")
                                      << QStringLiteral("colors.toml: accent is no #rrggbb colour: #abc");
    // Only a comment may follow the closing quote; parseSyntax_data() has the accepted case.
    QTest::newRow("text after the quote") << themeWith("muted", "muted = \"#333333\" extra")
                                          << QStringLiteral("colors.toml: muted is no quoted string");
    // The valid second line does not make up for the first, although among quoted values the later
    // one wins.
    QTest::newRow("unquoted once counts whichever first")
        << themeWith("red", "red = 12\nred = \"#CC0000\"") << QStringLiteral("colors.toml: red is no quoted string");
    // Yellow stands in for a missing orange, not for a malformed one.
    QTest::newRow("unquoted orange beats yellow")
        << themeWith("orange", "orange = 1\nyellow = \"#FFFF00\"") << QStringLiteral("colors.toml: orange is no quoted string");
    // With both absent the message names yellow, the fallback, and not orange.
    QTest::newRow("neither orange nor yellow") << themeWith("orange", std::nullopt) << QStringLiteral("colors.toml lacks yellow");
    // Every key is absent here, and mode is the one reported.
    QTest::newRow("empty") << QString() << QStringLiteral("colors.toml lacks mode");
}

void tst_ShellHelpers::parseFailures()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    try {
        KorvashColors::parse(text);
        // QFAIL returns from the slot, so a text that parses cannot pass unnoticed. Only
        // std::runtime_error is caught, which fixes the exception type as well as the message.
        QFAIL("parsed");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
}

void tst_ShellHelpers::parseSyntax_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("accent");
    QTest::addColumn<QColor>("orange");
    QTest::addColumn<bool>("dark");
    QTest::newRow("plain") << QString::fromLatin1(validTheme) << QColor(0x11, 0x22, 0x33) << QColor(0xDD, 0x88, 0)
                           << true;
    // The # inside the quotes belongs to the value, the one after them starts a comment. Hex
    // digits may mix cases: 0a, 0B, 0c give 10, 11, 12.
    QTest::newRow("single quotes and comment")
        << themeWith("accent", "accent = '#0a0B0c'   # blue") << QColor(10, 11, 12) << QColor(0xDD, 0x88, 0) << true;
    QTest::newRow("quoted key") << themeWith("accent", "\"accent\" = \"#010203\"") << QColor(1, 2, 3)
                                << QColor(0xDD, 0x88, 0) << true;
    QTest::newRow("later assignment wins")
        << themeWith("accent", "accent = \"#010101\"\naccent = \"#020202\"") << QColor(2, 2, 2)
        << QColor(0xDD, 0x88, 0) << true;
    QTest::newRow("yellow without orange") << themeWith("orange", "yellow = \"#FFFF00\"")
                                           << QColor(0x11, 0x22, 0x33) << QColor(255, 255, 0) << true;
    // The carriage return left at the end of each line must not count as text after the quote.
    QTest::newRow("CR LF and light") << themeWith("mode", "mode = \"light\"").replace("\n", "\r\n")
                                     << QColor(0x11, 0x22, 0x33) << QColor(0xDD, 0x88, 0) << false;
}

void tst_ShellHelpers::parseSyntax()
{
    QFETCH(QString, text);
    QFETCH(QColor, accent);
    QFETCH(QColor, orange);
    QFETCH(bool, dark);
    const KorvashColors colours = KorvashColors::parse(text);
    QCOMPARE(colours.accent, accent);
    QCOMPARE(colours.orange, orange);
    QCOMPARE(colours.dark, dark);
    // No row touches these two keys, so they must come through unchanged whatever else varies.
    QCOMPARE(colours.background, QColor(0x44, 0x44, 0x44));
    QCOMPARE(colours.brightForeground, QColor(0xBB, 0xBB, 0xBB));
}

void tst_ShellHelpers::palette()
{
    const KorvashColors colours = KorvashColors::parse(QString::fromLatin1(validTheme));
    const QPalette palette = colours.palette();
    // Window and, further down, HighlightedText both come from background, while Base comes from
    // darker_background.
    QCOMPARE(palette.color(QPalette::Active, QPalette::Window), QColor(0x44, 0x44, 0x44));
    // The highlight is the accent, not the selection colour, and stays so in an inactive window.
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Highlight), QColor(0x11, 0x22, 0x33));
    // Disabled text takes muted, where the active group takes foreground.
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::WindowText), QColor(0x33, 0x33, 0x33));
    QCOMPARE(palette.color(QPalette::Active, QPalette::WindowText), QColor(0x88, 0x88, 0x88));
    QCOMPARE(palette.color(QPalette::Active, QPalette::Base), QColor(0x66, 0x66, 0x66));
    QCOMPARE(palette.color(QPalette::Active, QPalette::BrightText), QColor(0xDD, 0x88, 0));
    QCOMPARE(palette.color(QPalette::Active, QPalette::HighlightedText), QColor(0x44, 0x44, 0x44));
    QCOMPARE(KorvashColors::builtInDark().palette().color(QPalette::Window), QColor(0x24, 0x24, 0x24));
    QVERIFY(!(colours == KorvashColors::builtInDark()));
    // Only the dark flag differs in this copy, so equality has to compare it besides the colours.
    KorvashColors light = colours;
    light.dark = false;
    QVERIFY(!(light == colours));
}

QTEST_MAIN(tst_ShellHelpers)
#include "tst_ShellHelpers.moc"
