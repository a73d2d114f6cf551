/*
 * Checks the layout grid's geometry, the stored look of the grid and the editor session's view and
 * snap switches, with QSettings as the real storage underneath. A test plants values either
 * through raw "tool." keys or through a type's own store(), then reads them back through stored()
 * or a newly built EditorSession. Where a warning matters, a message capture is installed after
 * the value is planted and before it is read, so that only the reading is logged. Settings are the
 * state the tests share, and they are emptied before each test function and each data row.
 */
#include "raster/Logging.h"
#include "canvas/GridAppearance.h"
#include "canvas/LayoutGrid.h"
#include "session/EditorSession.h"
#include "document/ToolDefaults.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <stdexcept>

namespace {

// Warnings logged while it lives, as "category: message".
class LogCapture
{
public:
    // Only one list exists for all captures, so building a second capture while one is alive would
    // empty the first one's lines.
    LogCapture()
    {
        // The list outlives each capture; without this, warnings from an earlier test would show
        // up in the next comparison.
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // Puts back the handler found at construction. Otherwise messages of later tests would keep
    // going into the list instead of to the test log.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList &lines()
    {
        // Qt takes the message handler as a plain function pointer with no user data, so the
        // handler cannot reach an instance and the list has to be static.
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Other message types are dropped, not passed on to the previous handler, for as long as
        // the capture lives.
        if (type == QtWarningMsg)
            lines() << QString::fromLatin1(context.category) + QStringLiteral(": ") + message;
    }
    QtMessageHandler m_previous;
};

// Turns the grid's std::vector into the QList<double> that the data rows hold, since QCOMPARE
// needs both sides to have the same type.
QList<double> listed(const std::vector<double> &values)
{
    return QList<double>(values.begin(), values.end());
}

// Writes the raw key without going through LayoutGrid or GridAppearance, so a test can plant
// values their own store() would not produce, such as text where a number belongs.
void store(const QString &key, const QVariant &value)
{
    QSettings().setValue(QStringLiteral("tool.") + key, value);
}

} // namespace

// QtTest runs the slots in the order declared here and pairs a test with its rows by name:
// clamping() runs once for each row that clamping_data() adds.
class tst_LayoutGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void clamping_data();
    void clamping();
    void lines_data();
    void lines();
    void majorLines_data();
    void majorLines();
    void gridRoundTripsThroughToolDefaults();

    void presetsAndStyles();
    void valuesOutsideTheTablesThrow();
    void majorAlpha_data();
    void majorAlpha();
    void storedAppearance_data();
    void storedAppearance();
    void appearanceRoundTripsThroughToolDefaults();

    void sessionReadsStoredGrid();
    void gridSettersCompareAndStore();
    void switchesStoreAndEmitAlways_data();
    void switchesStoreAndEmitAlways();
    void snapOffEmptiesSnapLines();
};

void tst_LayoutGrid::initTestCase()
{
    // Called once before the first test; init() empties the settings between tests but does not
    // repeat this call.
    ToolDefaults::enable();
}

// Runs before each test function and again before each data row. The last row of majorAlpha()
// stores an opacity of 250, for example, and storedAppearance() would then not find the default of
// 45.
void tst_LayoutGrid::init()
{
    QSettings().clear();
}

void tst_LayoutGrid::clamping_data()
{
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("subdivisions");
    QTest::addColumn<int>("expectedSpacing");
    QTest::addColumn<int>("expectedSubdivisions");
    // The spacing is clamped first and the subdivisions are then held to the result: 1 becomes 2,
    // and 8 subdivisions become 2. Held to the raw spacing, they would come out as 1.
    QTest::newRow("too small") << 1 << 8 << 2 << 2;
    QTest::newRow("too large") << 5000 << 100 << 4096 << 64;
    // A cell is at least one pixel wide, so a spacing of 4 allows 4 subdivisions even though 10
    // lies within the general limit of 64.
    QTest::newRow("more cells than pixels") << 4 << 10 << 4 << 4;
    QTest::newRow("no subdivisions") << 64 << 0 << 64 << 1;
    QTest::newRow("negative subdivisions") << 64 << -3 << 64 << 1;
    QTest::newRow("defaults") << 64 << 8 << 64 << 8;
}

void tst_LayoutGrid::clamping()
{
    QFETCH(int, spacing);
    QFETCH(int, subdivisions);
    QFETCH(int, expectedSpacing);
    QFETCH(int, expectedSubdivisions);
    // The constructor does the clamping, so the fields can be compared without any further call.
    const LayoutGrid grid(spacing, subdivisions);
    QCOMPARE(grid.spacing, expectedSpacing);
    QCOMPARE(grid.subdivisions, expectedSubdivisions);
}

// A line is expected at each multiple of spacing / subdivisions from 0 up to and including the
// extent, rounded to a whole pixel.
void tst_LayoutGrid::lines_data()
{
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("subdivisions");
    QTest::addColumn<double>("extent");
    QTest::addColumn<QList<double>>("expected");
    QTest::newRow("64/8 over 64") << 64 << 8 << 64.0 << QList<double>{0, 8, 16, 24, 32, 40, 48, 56, 64};
    // The last line at 64 lies just past the extent and drops out; an extent of exactly 64 keeps
    // it.
    QTest::newRow("64/8 over 63.99") << 64 << 8 << 63.99 << QList<double>{0, 8, 16, 24, 32, 40, 48, 56};
    // The step is 33.33, and each position is rounded by itself: 66.67 gives 67. Adding up a
    // rounded step of 33 would give 66 and 99 and miss the major line at 100.
    QTest::newRow("100/3 rounds") << 100 << 3 << 100.0 << QList<double>{0, 33, 67, 100};
    // The line at 0 is there even when the extent lies below it, so the result is not empty.
    QTest::newRow("negative extent") << 64 << 8 << -1.0 << QList<double>{0};
    QTest::newRow("zero extent") << 64 << 8 << 0.0 << QList<double>{0};
}

void tst_LayoutGrid::lines()
{
    QFETCH(int, spacing);
    QFETCH(int, subdivisions);
    QFETCH(double, extent);
    QFETCH(QList<double>, expected);
    QCOMPARE(listed(LayoutGrid(spacing, subdivisions).lines(extent)), expected);
}

void tst_LayoutGrid::majorLines_data()
{
    QTest::addColumn<double>("position");
    QTest::addColumn<bool>("major");
    QTest::newRow("0") << 0.0 << true;
    QTest::newRow("33") << 33.0 << false;
    QTest::newRow("67") << 67.0 << false;
    QTest::newRow("100") << 100.0 << true;
    // The position is rounded before it is tested, so a line that is slightly off through
    // floating-point arithmetic still counts as major.
    QTest::newRow("99.6 rounds to 100") << 99.6 << true;
    QTest::newRow("-200") << -200.0 << true;
}

void tst_LayoutGrid::majorLines()
{
    QFETCH(double, position);
    QFETCH(bool, major);
    // With a spacing of 100 in 3 parts, multiples of 100 are major on both sides of zero, while 33
    // and 67 are subdivision lines.
    QCOMPARE(LayoutGrid(100, 3).isMajor(position), major);
}

void tst_LayoutGrid::gridRoundTripsThroughToolDefaults()
{
    // The settings are empty here, so this pins the defaults of 64 and 8.
    QCOMPARE(LayoutGrid::stored(), LayoutGrid(64, 8));
    LayoutGrid(40, 5).store();
    QCOMPARE(QSettings().value(QStringLiteral("tool.gridSpacing")).toInt(), 40);
    QCOMPARE(LayoutGrid::stored(), LayoutGrid(40, 5));
    // Out of range: clamped silently. Not an integer: the default, with a warning.
    store(QStringLiteral("gridSpacing"), 9000);
    store(QStringLiteral("gridSubdivisions"), QStringLiteral("many"));
    // From here on warnings are collected; stored() below is the only call that can add one.
    LogCapture log;
    // The two keys are judged separately: the spacing of 9000 ends at the limit of 4096, while the
    // unreadable subdivisions fall back to 8.
    QCOMPARE(LayoutGrid::stored(), LayoutGrid(4096, 8));
    QCOMPARE(LogCapture::lines(),
             QStringList{QStringLiteral("vellanor.app: ignoring the tool setting gridSubdivisions of many")});
}

// The names checked here are also the text kept in the settings, so renaming one would leave
// values already stored unrecognised.
void tst_LayoutGrid::presetsAndStyles()
{
    QStringList names;
    for (const GridAppearance::Preset preset : allGridPresets)
        names << rawValue(preset);
    // The order matters as well: storedAppearance_data() compares presets by number, and Magenta
    // at index 6 is expected there as 6.
    QCOMPARE(names, QStringList({"Light Gray", "Light Blue", "Light Red", "Green", "Medium Blue", "Yellow", "Magenta",
                                 "Cyan", "Black", "Custom"}));
    QCOMPARE(presetColor(GridAppearance::lightBlue), std::optional(PaletteColor{0.29, 0.78, 1}));
    QCOMPARE(presetColor(GridAppearance::black), std::optional(PaletteColor{0, 0, 0}));
    // The custom preset has no colour in the table; color() takes customColor for it, as checked
    // further down.
    QCOMPARE(presetColor(GridAppearance::custom), std::nullopt);

    QStringList styles;
    for (const GridAppearance::Style style : allGridStyles)
        styles << rawValue(style);
    QCOMPARE(styles, QStringList({"Lines", "Dashed Lines", "Dots"}));
    QCOMPARE(dashes(GridAppearance::lines), std::vector<double>{});
    // The extra parentheses keep the comma inside the braces from being read as a separator
    // between macro arguments.
    QCOMPARE(dashes(GridAppearance::dashedLines), (std::vector<double>{4, 3}));
    QCOMPARE(dashes(GridAppearance::dots), (std::vector<double>{1, 2}));

    GridAppearance appearance;
    appearance.preset = GridAppearance::custom;
    appearance.customColor = PaletteColor{0.1, 0.2, 0.3};
    QCOMPARE(appearance.color(), (PaletteColor{0.1, 0.2, 0.3}));
    // customColor still holds its value, but it counts only while the preset is custom.
    appearance.preset = GridAppearance::yellow;
    QCOMPARE(appearance.color(), (PaletteColor{1, 1, 0}));
}

void tst_LayoutGrid::valuesOutsideTheTablesThrow()
{
    // Gives the text of the logic_error thrown, or a null string when nothing is thrown, so a call
    // that returns normally fails the comparison. Exceptions of other types pass through and fail
    // the test.
    const auto message = [](const std::function<void()> &call) {
        try {
            call();
        } catch (const std::logic_error &error) {
            return QString::fromLatin1(error.what());
        }
        return QString();
    };
    const QString preset = QStringLiteral("unknown grid preset");
    const QString style = QStringLiteral("unknown grid style");
    // The ten presets run from 0 to 9, so 10 is the first value past the end.
    QCOMPARE(message([] { rawValue(GridAppearance::Preset(10)); }), preset);
    QCOMPARE(message([] { presetColor(GridAppearance::Preset(-1)); }), preset);
    // The three styles run from 0 to 2, so 3 is the first value past the end.
    QCOMPARE(message([] { rawValue(GridAppearance::Style(3)); }), style);
    QCOMPARE(message([] { dashes(GridAppearance::Style(-1)); }), style);
}

// Opacity is a percentage, held to 1 to 100 before it is divided by 100. At 0 or -20 the alpha is
// therefore 0.01, so the major lines do not become fully transparent.
void tst_LayoutGrid::majorAlpha_data()
{
    QTest::addColumn<int>("opacity");
    QTest::addColumn<double>("alpha");
    QTest::newRow("0") << 0 << 0.01;
    QTest::newRow("negative") << -20 << 0.01;
    QTest::newRow("45") << 45 << 0.45;
    QTest::newRow("250") << 250 << 1.0;
}

void tst_LayoutGrid::majorAlpha()
{
    QFETCH(int, opacity);
    QFETCH(double, alpha);
    GridAppearance appearance;
    appearance.opacity = opacity;
    QCOMPARE(appearance.majorAlpha(), alpha);
    // The limit applies only when the alpha is worked out. An opacity of 250 gives an alpha of 1,
    // yet 250 is what gets stored and read back.
    appearance.store();
    QCOMPARE(GridAppearance::stored().opacity, opacity); // kept as it was
}

// Each row plants a single key and expects the other fields to keep their defaults: preset 0,
// colour B3B3B3 and style 0. A value that is not recognised also ends at the default, with a
// warning that names key and text.
void tst_LayoutGrid::storedAppearance_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("preset");
    QTest::addColumn<QString>("customHex");
    QTest::addColumn<int>("style");
    QTest::addColumn<QStringList>("warnings");
    const QString gray = QStringLiteral("B3B3B3");
    QTest::newRow("unknown colour") << "gridColor" << "Teal" << 0 << gray << 0
                                    << QStringList{"vellanor.app: ignoring the tool setting gridColor of Teal"};
    QTest::newRow("names are case-sensitive")
        << "gridColor" << "light gray" << 0 << gray << 0
        << QStringList{"vellanor.app: ignoring the tool setting gridColor of light gray"};
    QTest::newRow("empty colour") << "gridColor" << "" << 0 << gray << 0 << QStringList{};
    QTest::newRow("known colour") << "gridColor" << "Magenta" << 6 << gray << 0 << QStringList{};
    // The short form doubles each digit, so abc becomes AABBCC, and the leading # is not kept. The
    // preset stays 0, since the custom colour is read whether or not it is in use.
    QTest::newRow("short custom colour") << "gridCustomColor" << "#abc" << 0 << "AABBCC" << 0 << QStringList{};
    QTest::newRow("bad custom colour")
        << "gridCustomColor" << "#ab" << 0 << gray << 0
        << QStringList{"vellanor.app: ignoring the tool setting gridCustomColor of #ab"};
    QTest::newRow("known style") << "gridStyle" << "Dots" << 0 << gray << 2 << QStringList{};
    QTest::newRow("unknown style") << "gridStyle" << "Wavy" << 0 << gray << 0
                                   << QStringList{"vellanor.app: ignoring the tool setting gridStyle of Wavy"};
}

void tst_LayoutGrid::storedAppearance()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(int, preset);
    QFETCH(QString, customHex);
    QFETCH(int, style);
    QFETCH(QStringList, warnings);
    // Planted before the capture starts, so the warnings compared below come from reading alone.
    store(key, text);
    LogCapture log;
    const GridAppearance appearance = GridAppearance::stored();
    QCOMPARE(LogCapture::lines(), warnings);
    QCOMPARE(int(appearance.preset), preset);
    QCOMPARE(appearance.customColor.hex(), customHex);
    QCOMPARE(int(appearance.style), style);
    // None of the rows plants an opacity, so it stays at the default whatever happens to the other
    // keys.
    QCOMPARE(appearance.opacity, 45);
}

void tst_LayoutGrid::appearanceRoundTripsThroughToolDefaults()
{
    GridAppearance appearance;
    appearance.preset = GridAppearance::custom;
    appearance.customColor = PaletteColor{1, 0.5, 0};
    appearance.style = GridAppearance::dashedLines;
    appearance.opacity = 70;
    appearance.store();
    const QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("tool.gridColor")).toString(), QStringLiteral("Custom"));
    // Each channel is scaled to 255 and rounded: 1 gives FF, 0.5 gives 127.5 and so 80, and 0
    // gives 00.
    QCOMPARE(settings.value(QStringLiteral("tool.gridCustomColor")).toString(), QStringLiteral("FF8000"));
    QCOMPARE(settings.value(QStringLiteral("tool.gridStyle")).toString(), QStringLiteral("Dashed Lines"));
    QCOMPARE(settings.value(QStringLiteral("tool.gridOpacity")).toInt(), 70);
    GridAppearance back = GridAppearance::stored();
    QCOMPARE(back.customColor.hex(), QStringLiteral("FF8000"));
    back.customColor = appearance.customColor; // hex keeps 8 bits: 0.5 comes back as 128/255
    QCOMPARE(back, appearance);
}

void tst_LayoutGrid::sessionReadsStoredGrid()
{
    store(QStringLiteral("gridSpacing"), 32);
    store(QStringLiteral("gridSubdivisions"), 4);
    store(QStringLiteral("gridColor"), QStringLiteral("Cyan"));
    store(QStringLiteral("gridOpacity"), 80);
    // The session reads the settings while it is being built, so they must be planted before this
    // line.
    const EditorSession session;
    QCOMPARE(session.layoutGrid, LayoutGrid(32, 4));
    QCOMPARE(session.gridAppearance.preset, GridAppearance::cyan);
    QCOMPARE(session.gridAppearance.opacity, 80);
    QVERIFY(session.snapGuides.isEmpty());
}

// These two setters do nothing when the new value equals the current one, unlike the switches
// tested below, which store and emit even then.
void tst_LayoutGrid::gridSettersCompareAndStore()
{
    EditorSession session;
    QSignalSpy changed(&session, &EditorSession::changed);
    // Equal to what the session read from empty settings, so neither a signal nor a stored key may
    // follow.
    session.setLayoutGrid(LayoutGrid(64, 8));
    GridAppearance same;
    session.setGridAppearance(same);
    QCOMPARE(changed.count(), 0);
    QVERIFY(!QSettings().contains(QStringLiteral("tool.gridSpacing")));

    session.setLayoutGrid(LayoutGrid(100, 3));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(session.layoutGrid, LayoutGrid(100, 3));
    QCOMPARE(QSettings().value(QStringLiteral("tool.gridSpacing")).toInt(), 100);

    GridAppearance green;
    green.preset = GridAppearance::green;
    session.setGridAppearance(green);
    // The spy keeps counting through the whole test: one signal from the grid, one from the
    // appearance.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(QSettings().value(QStringLiteral("tool.gridColor")).toString(), QStringLiteral("Green"));
    // A second session sees the colour only if the setter wrote it to the settings, not just to
    // its own field.
    QCOMPARE(EditorSession().gridAppearance.preset, GridAppearance::green);
}

// Each row ties together a settings key, the value expected when nothing is stored, a setter and
// the field it sets. Keys and fields can differ in name, as with snapBounds and
// snapToDocumentBounds.
void tst_LayoutGrid::switchesStoreAndEmitAlways_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("fallback");
    using Set = void (EditorSession::*)(bool);
    using Get = bool EditorSession::*;
    // The aliases are repeated in the test function, because QFETCH must name the same type as the
    // column.
    QTest::addColumn<Set>("set");
    QTest::addColumn<Get>("get");
    QTest::newRow("grid") << "grid" << false << Set(&EditorSession::setShowsGrid) << Get(&EditorSession::showsGrid);
    QTest::newRow("guides") << "guides" << true << Set(&EditorSession::setShowsGuides)
                            << Get(&EditorSession::showsGuides);
    QTest::newRow("rulers") << "rulers" << false << Set(&EditorSession::setShowsRulers)
                            << Get(&EditorSession::showsRulers);
    QTest::newRow("snap") << "snap" << true << Set(&EditorSession::setSnapEnabled) << Get(&EditorSession::snapEnabled);
    QTest::newRow("snapGuides") << "snapGuides" << true << Set(&EditorSession::setSnapToGuides)
                                << Get(&EditorSession::snapToGuides);
    QTest::newRow("snapGrid") << "snapGrid" << false << Set(&EditorSession::setSnapToGrid)
                              << Get(&EditorSession::snapToGrid);
    QTest::newRow("snapLayers") << "snapLayers" << true << Set(&EditorSession::setSnapToLayers)
                                << Get(&EditorSession::snapToLayers);
    QTest::newRow("snapBounds") << "snapBounds" << true << Set(&EditorSession::setSnapToDocumentBounds)
                                << Get(&EditorSession::snapToDocumentBounds);
    QTest::newRow("lockGuides") << "lockGuides" << false << Set(&EditorSession::setLocksGuides)
                                << Get(&EditorSession::locksGuides);
}

void tst_LayoutGrid::switchesStoreAndEmitAlways()
{
    QFETCH(QString, key);
    QFETCH(bool, fallback);
    using Set = void (EditorSession::*)(bool);
    using Get = bool EditorSession::*;
    QFETCH(Set, set);
    QFETCH(Get, get);
    EditorSession session;
    QCOMPARE(session.*get, fallback);
    QSignalSpy changed(&session, &EditorSession::changed);
    (session.*set)(fallback); // the value it already has
    QCOMPARE(changed.count(), 1);
    QCOMPARE(QSettings().value(QStringLiteral("tool.") + key).toBool(), fallback);
    // A missing key also reads as false, so for rows that fall back to false the comparison above
    // would pass with nothing stored.
    QVERIFY(QSettings().contains(QStringLiteral("tool.") + key));
    (session.*set)(!fallback);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(session.*get, !fallback);
    // Built while the first session is still alive, so the value can reach it only through the
    // settings.
    const EditorSession next;
    QCOMPARE(next.*get, !fallback);
}

void tst_LayoutGrid::snapOffEmptiesSnapLines()
{
    EditorSession session;
    session.snapGuides.x = {10};
    session.snapGuides.y = {20};
    // Snapping is already on by default; switching it on again must leave the lines alone, so the
    // emptying below comes from switching it off.
    session.setSnapEnabled(true);
    QVERIFY(!session.snapGuides.isEmpty());
    // Created after the first setter call, which emits too; an earlier spy would count 2 at the
    // end.
    QSignalSpy changed(&session, &EditorSession::changed);
    session.setSnapEnabled(false);
    QVERIFY(session.snapGuides.isEmpty());
    QCOMPARE(changed.count(), 1);
}

// Runs with a core application object only, since no test here needs a GUI. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_LayoutGrid)
#include "tst_LayoutGrid.moc"
