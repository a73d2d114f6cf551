/*
 * Runs KorvashTheme against temporary directories and checks the two things it leaves behind: the
 * application palette and the log lines. Files present at construction take effect inside the
 * constructor, so those checks do not wait; later changes on disk arrive through the event loop
 * and are polled for. The palette and the message list are global, and init() resets both before
 * each run. The built-in dark set, with window colour 0x242424, is the expected result wherever no
 * usable theme exists.
 */
#include "app/widgets/KorvashTheme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProxyStyle>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class tst_KorvashTheme : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void followsTheTheme();
    void themeArrivesLater();
    void badFilesKeepThePalette_data();
    void badFilesKeepThePalette();
};

namespace {

QStringList messages;
// Kept so that cleanupTestCase() can put the earlier handler back.
QtMessageHandler previousHandler = nullptr;

// Stores lines of a single logging category, prefixed with their level, and drops the rest. An
// info line "no Korvash theme at …" is stored as "info no Korvash theme at …", which lets one
// string comparison cover level and text.
void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (QByteArray(context.category) == "vellanor.app")
        messages.append(QStringLiteral("%1 %2").arg(type == QtInfoMsg ? "info" : type == QtWarningMsg ? "warning" : "other", message));
}

// Builds a complete theme in which each colour key has its own value, so a palette role filled
// from the wrong key shows up. Note the order: mode fills %1 and background fills %2, the reverse
// of the parameters.
QString themeText(const QString &background, const QString &mode = QStringLiteral("dark"))
{
    return QStringLiteral("mode = \"%1\"\naccent = \"#0000FF\"\nselection = \"#111111\"\nmuted = \"#222222\"\n"
                          "background = \"%2\"\ndark_background = \"#333333\"\ndarker_background = \"#444444\"\n"
                          "lighter_background = \"#555555\"\nforeground = \"#EEEEEE\"\n"
                          "dark_foreground = \"#666666\"\nlight_foreground = \"#777777\"\n"
                          "bright_foreground = \"#FFFFFF\"\nred = \"#FF0000\"\norange = \"#FF8800\"\n")
        .arg(mode, background);
}

// Creates missing parent folders and replaces earlier content. Returns false when the file cannot
// be opened or the write comes up short. The file closes on return, so the caller can build the
// theme straight afterwards.
bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QColor window()
{
    return QApplication::palette().color(QPalette::Active, QPalette::Window);
}

} // namespace

void tst_KorvashTheme::initTestCase()
{
    previousHandler = qInstallMessageHandler(collect);
}

void tst_KorvashTheme::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
}

// Runs before each test function and each data row. The messages then belong to that run alone,
// and the white palette guarantees that a dark window colour seen later was set by the theme
// object.
void tst_KorvashTheme::init()
{
    messages.clear();
    QApplication::setPalette(QPalette(Qt::white));
}

void tst_KorvashTheme::followsTheTheme()
{
    QTemporaryDir root;
    const QString directory = root.path() + QStringLiteral("/current");
    const QString colours = directory + QStringLiteral("/theme/colors.toml");
    QVERIFY(write(colours, themeText(QStringLiteral("#101010")).toUtf8()));
    // The blanks and the line break around the name must be trimmed: the log line below says just
    // "Dusk".
    QVERIFY(write(directory + QStringLiteral("/theme.name"), "  Dusk \n"));

    KorvashTheme theme(directory);
    // Fusion, under the program's proxy that reads some standard icons late.
    const auto *proxy = qobject_cast<const QProxyStyle *>(QApplication::style());
    QVERIFY(proxy);
    QCOMPARE(proxy->baseStyle()->name(), QStringLiteral("fusion"));
    QCOMPARE(window(), QColor(0x10, 0x10, 0x10));
    // The highlight comes from accent (#0000FF), not from selection (#111111); disabled text comes
    // from muted (#222222).
    QCOMPARE(QApplication::palette().color(QPalette::Highlight), QColor(0, 0, 255));
    QCOMPARE(QApplication::palette().color(QPalette::Disabled, QPalette::WindowText), QColor(0x22, 0x22, 0x22));
    QCOMPARE(messages, QStringList{QStringLiteral("info Korvash theme Dusk dark from ") + colours});

    // A rewrite shows within 2 s; a light theme maps the same way.
    QVERIFY(write(colours, themeText(QStringLiteral("#202020"), QStringLiteral("light")).toUtf8()));
    QTRY_COMPARE_WITH_TIMEOUT(window(), QColor(0x20, 0x20, 0x20), 2000);
    QVERIFY(!theme.colours.dark);
    QTRY_VERIFY(messages.contains(QStringLiteral("info Korvash theme Dusk light from ") + colours));

    // A theme removed brings back the built-in dark set.
    QVERIFY(QDir(directory + QStringLiteral("/theme")).removeRecursively());
    // 0x24 is the built-in window colour, different from both backgrounds written above, so an
    // unchanged palette cannot pass.
    QTRY_COMPARE_WITH_TIMEOUT(window(), QColor(0x24, 0x24, 0x24), 2000);
    QTRY_VERIFY(messages.contains(QStringLiteral("info no Korvash theme at ") + colours + QStringLiteral(" - built-in dark")));
}

void tst_KorvashTheme::themeArrivesLater()
{
    QTemporaryDir root;
    // None of these folders below the temporary root exists yet, so the theme has to notice whole
    // levels of the path appearing later.
    const QString directory = root.path() + QStringLiteral("/state/korvash/current");
    const QString colours = directory + QStringLiteral("/theme/colors.toml");
    KorvashTheme theme(directory);
    QCOMPARE(window(), QColor(0x24, 0x24, 0x24));
    QCOMPARE(messages, QStringList{QStringLiteral("info no Korvash theme at ") + colours + QStringLiteral(" - built-in dark")});

    // Written in steps, as a desktop switching themes would; the last state wins.
    QVERIFY(QDir().mkpath(directory + QStringLiteral("/theme")));
    QVERIFY(write(colours, themeText(QStringLiteral("#303030")).toUtf8()));
    QTRY_COMPARE_WITH_TIMEOUT(window(), QColor(0x30, 0x30, 0x30), 3000);
    // No theme.name was written, hence "(unnamed)" in the line.
    QTRY_VERIFY(messages.contains(QStringLiteral("info Korvash theme (unnamed) dark from ") + colours));
}

void tst_KorvashTheme::badFilesKeepThePalette_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("lacks a colour") << "lacks" << "warning Korvash theme unreadable, keeping the palette: colors.toml lacks selection";
    QTest::newRow("mode with a capital") << "mode" << "warning Korvash theme unreadable, keeping the palette: colors.toml: mode must be dark or light, not Dark";
    // %1 stands for the path of colors.toml, which is known only once the temporary folder exists;
    // the test fills it in.
    QTest::newRow("fifo") << "fifo" << "warning Korvash theme unreadable, keeping the palette: not a regular file %1";
    QTest::newRow("too large") << "large" << "warning Korvash theme unreadable, keeping the palette: larger than 65536 bytes %1";
    QTest::newRow("folder") << "folder" << "warning Korvash theme unreadable, keeping the palette: not a regular file %1";
}

void tst_KorvashTheme::badFilesKeepThePalette()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir root;
    const QString directory = root.path();
    const QString colours = directory + QStringLiteral("/theme/colors.toml");
    QVERIFY(QDir().mkpath(directory + QStringLiteral("/theme")));
    QString text = themeText(QStringLiteral("#101010"));
    if (kind == QLatin1String("lacks"))
        text.remove(QStringLiteral("selection = \"#111111\"\n"));
    // The quotes in the search text limit the change to the mode's value; keys such as
    // dark_background stay intact.
    if (kind == QLatin1String("mode"))
        text.replace(QStringLiteral("\"dark\""), QStringLiteral("\"Dark\""));
    // In TOML a # starts a comment, so these 70000 characters leave the content valid and only the
    // size exceeds the 65536-byte limit.
    if (kind == QLatin1String("large"))
        text.append(QString(70000, QLatin1Char('#')));
    // Opening a FIFO for reading normally blocks until a writer appears, so the theme has to check
    // the file type first or this row would hang.
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(colours).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(colours));
    else
        QVERIFY(write(colours, text.toUtf8()));

    KorvashTheme theme(directory);
    // The built-in palette set at construction is kept.
    QCOMPARE(window(), QColor(0x24, 0x24, 0x24));
    // arg() is called only for messages with a place marker, since Qt warns when there is none.
    // Comparing the whole list also proves that nothing else was logged.
    QCOMPARE(messages, QStringList{message.contains(QLatin1String("%1")) ? message.arg(colours) : message});
}

QTEST_MAIN(tst_KorvashTheme)
#include "tst_KorvashTheme.moc"
