/*
 * Checks the functions behind a new canvas: names and cycling of units and backgrounds, conversion
 * between typed text and pixels, and the list of presets. Units travel through the data tables as
 * plain integers and are cast back to NewCanvasUnit in the test bodies, so the rows depend on the
 * numbering that unitTable pins, from 0 for pixels to 3 for millimeters. The two directions of
 * conversion have separate rows, since text is rounded to hundredths and need not give the typed
 * value back. The tests share no state and can run in any order.
 */
#include "project/CanvasPreset.h"
#include "project/NewCanvasBackground.h"
#include "project/NewCanvasUnit.h"

#include <QtTest>

#include <stdexcept>

class tst_NewCanvasUnit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unitTable();
    void backgroundTable();
    void unknownValuesThrow();
    void pixelsFromText_data();
    void pixelsFromText();
    void textFromPixels_data();
    void textFromPixels();
    void presets();
};

// Walks the cycle with next and compares number, suffix and name at each step. After four steps
// the unit has to be pixels again, so a unit added to the enum needs an entry in both lists and a
// higher step count.
void tst_NewCanvasUnit::unitTable()
{
    const QStringList suffixes{"px", "in", "cm", "mm"};
    const QStringList names{"Pixels", "Inches", "Centimeters", "Millimeters"};
    NewCanvasUnit unit = NewCanvasUnit::pixels;
    for (int step = 0; step < 4; ++step) {
        QCOMPARE(int(unit), step);
        QCOMPARE(rawValue(unit), suffixes[step]);
        QCOMPARE(name(unit), names[step]);
        unit = next(unit);
    }
    QCOMPARE(unit, NewCanvasUnit::pixels);
}

void tst_NewCanvasUnit::backgroundTable()
{
    NewCanvasBackground background = NewCanvasBackground::transparent;
    QCOMPARE(title(background), QStringLiteral("Transparent canvas"));
    // The colour is optional: a transparent canvas has none, which is not the same as a colour
    // with alpha 0.
    QVERIFY(!color(background));
    background = next(background);
    QCOMPARE(title(background), QStringLiteral("White canvas"));
    QCOMPARE(color(background), QColor(255, 255, 255, 255));
    background = next(background);
    QCOMPARE(title(background), QStringLiteral("Black canvas"));
    QCOMPARE(color(background), QColor(0, 0, 0, 255));
    QCOMPARE(color(background)->alpha(), 255);
    QCOMPARE(next(background), NewCanvasBackground::transparent);
}

void tst_NewCanvasUnit::unknownValuesThrow()
{
    // Units run from 0 to 3, so 4 names none of them; 3 is likewise no background.
    const auto unit = NewCanvasUnit(4);
    const auto background = NewCanvasBackground(3);
    // Gives the text of a thrown logic_error. A call that returns normally gives an empty string,
    // which fails the comparison, and an exception of another type passes through.
    const auto message = [](auto &&call) {
        try {
            call();
        } catch (const std::logic_error &error) {
            return QString::fromUtf8(error.what());
        }
        return QString();
    };
    QCOMPARE(message([&] { rawValue(unit); }), QStringLiteral("an unknown unit"));
    QCOMPARE(message([&] { name(unit); }), QStringLiteral("an unknown unit"));
    QCOMPARE(message([&] { text(unit, 10, 72); }), QStringLiteral("an unknown unit"));
    QCOMPARE(message([&] { pixels(unit, QStringLiteral("10"), 72); }), QStringLiteral("an unknown unit"));
    QCOMPARE(message([&] { title(background); }), QStringLiteral("an unknown background"));
    QCOMPARE(message([&] { color(background); }), QStringLiteral("an unknown background"));
}

void tst_NewCanvasUnit::pixelsFromText_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("resolution");
    QTest::addColumn<int>("expected"); // 0: nothing

    // In pixels the text is read as a decimal number, so 1920.0 and 2e3 pass, but the value has to
    // be whole and from 1 to 30000. Spaces are accepted at the ends only.
    QTest::newRow("spaces around") << 0 << " 1920 " << 72.0 << 1920;
    QTest::newRow("whole decimal") << 0 << "1920.0" << 72.0 << 1920;
    QTest::newRow("fraction") << 0 << "1920.5" << 72.0 << 0;
    QTest::newRow("zero") << 0 << "0" << 72.0 << 0;
    QTest::newRow("negative") << 0 << "-5" << 72.0 << 0;
    QTest::newRow("limit") << 0 << "30000" << 72.0 << 30000;
    QTest::newRow("past the limit") << 0 << "30001" << 72.0 << 0;
    QTest::newRow("exponent") << 0 << "2e3" << 72.0 << 2000;
    QTest::newRow("letters") << 0 << "1920px" << 72.0 << 0;
    QTest::newRow("inner space") << 0 << "19 20" << 72.0 << 0;
    QTest::newRow("empty") << 0 << "" << 72.0 << 0;
    QTest::newRow("blank") << 0 << "   " << 72.0 << 0;
    QTest::newRow("not a number") << 0 << "nan" << 72.0 << 0;
    QTest::newRow("infinite") << 0 << "inf" << 72.0 << 0;
    // Other units are converted and rounded, so fractions are fine: 26.67 * 72 = 1920.24 gives
    // 1920. The comma counts as a decimal point.
    QTest::newRow("decimal comma inches") << 1 << "26,67" << 72.0 << 1920;
    // 10 / 25.4 * 300 = 118.11, which gives 118.
    QTest::newRow("millimeters at 300") << 3 << "10" << 300.0 << 118;
    QTest::newRow("centimeters") << 2 << "67.73" << 72.0 << 1920;
    // 0.001 * 72 = 0.072 rounds to 0 pixels, which counts as no result.
    QTest::newRow("tiny length") << 1 << "0.001" << 72.0 << 0;
    QTest::newRow("rounds half up") << 1 << "0.5" << 3.0 << 2;
    // The limit applies to the pixels and not to the typed number: 101 * 300 = 30300 is above
    // 30000.
    QTest::newRow("inches past the limit") << 1 << "101" << 300.0 << 0;
}

void tst_NewCanvasUnit::pixelsFromText()
{
    QFETCH(int, unit);
    QFETCH(QString, text);
    QFETCH(double, resolution);
    QFETCH(int, expected);
    const std::optional<int> result = pixels(NewCanvasUnit(unit), text, resolution);
    // 0 can stand for no result because a size of zero pixels is refused, so no valid row can
    // expect it.
    if (expected == 0)
        QVERIFY(!result);
    else
        QCOMPARE(result, std::optional<int>(expected));
}

void tst_NewCanvasUnit::textFromPixels_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<double>("resolution");
    QTest::addColumn<QString>("expected");

    QTest::newRow("pixels") << 0 << 1920 << 72.0 << "1920";
    // 1920 / 72 = 26.666 is shown with two decimals at most. Centimeters multiply the inches by
    // 2.54 (67.733) and millimeters by 25.4 (677.33).
    QTest::newRow("inches") << 1 << 1920 << 72.0 << "26.67";
    QTest::newRow("centimeters") << 2 << 1920 << 72.0 << "67.73";
    QTest::newRow("millimeters") << 3 << 1920 << 72.0 << "677.33";
    QTest::newRow("whole inches") << 1 << 1080 << 72.0 << "15";
    QTest::newRow("centimeters at 300") << 2 << 1080 << 300.0 << "9.14";
    QTest::newRow("one inch at 300") << 1 << 300 << 300.0 << "1";
    QTest::newRow("trailing zero dropped") << 1 << 1116 << 72.0 << "15.5";
    QTest::newRow("centimeters 38.1") << 2 << 1080 << 72.0 << "38.1";
    // 0.125, 0.375: exact halves round to the even hundredth.
    QTest::newRow("half to even down") << 1 << 1 << 8.0 << "0.12";
    QTest::newRow("half to even up") << 1 << 3 << 8.0 << "0.38";
    // 1999 / 200 = 9.995 rounds to 10.00; the carry reaches the whole part, and then the zeros and
    // the point are dropped.
    QTest::newRow("carry into whole part") << 1 << 1999 << 200.0 << "10";
}

void tst_NewCanvasUnit::textFromPixels()
{
    QFETCH(int, unit);
    QFETCH(int, pixels);
    QFETCH(double, resolution);
    QFETCH(QString, expected);
    QCOMPARE(text(NewCanvasUnit(unit), pixels, resolution), expected);
}

void tst_NewCanvasUnit::presets()
{
    // Groups of 3, 5 and 4 add up to the 12 of the flat list. The checks below go by position, so
    // adding or moving a preset can shift the indexes as well as the counts.
    QCOMPARE(CanvasPreset::groups.size(), size_t(3));
    QCOMPARE(CanvasPreset::groups[0].size(), size_t(3));
    QCOMPARE(CanvasPreset::groups[1].size(), size_t(5));
    QCOMPARE(CanvasPreset::groups[2].size(), size_t(4));
    QCOMPARE(CanvasPreset::all.size(), size_t(12));
    QCOMPARE(CanvasPreset::all[2].name, QStringLiteral("1080p"));
    QCOMPARE(CanvasPreset::all[5].name, QStringLiteral("MacBook Pro 14\""));
    QCOMPARE(CanvasPreset::all[10].name, QStringLiteral("Instagram Story"));
    QCOMPARE(CanvasPreset::all[10].width, 1080);
    QCOMPARE(CanvasPreset::all[10].height, 1920);
    QCOMPARE(CanvasPreset::all[11].name, QStringLiteral("YouTube Thumb"));
    QCOMPARE(CanvasPreset::all[11].height, 608);
    QCOMPARE(CanvasPreset::all[7].width, 5120);
}

QTEST_GUILESS_MAIN(tst_NewCanvasUnit)
#include "tst_NewCanvasUnit.moc"
