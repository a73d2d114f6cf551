/*
 * Checks a colour with channels from 0 to 1: rounding to byte steps, hex text in both directions,
 * and conversion to and from hue, saturation and brightness. Most tests read rows from a data
 * table and print the actual value at full precision on failure. Rounding and hex parsing are
 * compared exactly, while the hue conversions go through near(), which allows for floating-point
 * error.
 */
#include "document/PaletteColor.h"
#include "tools/PickerHSB.h"

#include <QtTest>

#include <limits>

// Registers the types with Qt so that they can be table columns and be read by QFETCH. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(PaletteColor)
Q_DECLARE_METATYPE(PickerHSB)

namespace {
// Well above the rounding error of doubles at these sizes, up to a hue of 360, and far below one
// byte step of 1/255.
constexpr double eps = 1e-12;

bool near(double a, double b)
{
    // NaN on either side makes this false, so a NaN result fails the test.
    return std::abs(a - b) <= eps;
}

bool near(const PaletteColor &a, const PaletteColor &b)
{
    return near(a.red, b.red) && near(a.green, b.green) && near(a.blue, b.blue);
}

QByteArray describe(const PaletteColor &c)
{
    // Seventeen significant digits tell any two doubles apart, so a failure in the last bit is
    // still visible in the message.
    return QByteArray(QByteArray::number(c.red, 'g', 17) + ", " + QByteArray::number(c.green, 'g', 17)
                      + ", " + QByteArray::number(c.blue, 'g', 17));
}
} // namespace

class tst_PaletteColor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quantized_data();
    void quantized();
    void hex_data();
    void hex();
    void fromHex_data();
    void fromHex();
    void hsbFromColor_data();
    void hsbFromColor();
    void rgbFromHsb_data();
    void rgbFromHsb();
    void setRGBKeepsUndefinedHueAndSaturation();
    void equalityIsExactPerChannel();
};

void tst_PaletteColor::quantized_data()
{
    QTest::addColumn<PaletteColor>("color");
    QTest::addColumn<PaletteColor>("expected");
    // 0.5 x 255 = 127.5, which goes up to 128.
    QTest::newRow("halves round up") << PaletteColor{0.5, 0.5, 0.5}
                                     << PaletteColor{128 / 255.0, 128 / 255.0, 128 / 255.0};
    // 0.001 x 255 = 0.255 goes to 0, and 0.998 x 255 = 254.49 goes to 254.
    QTest::newRow("nearest step") << PaletteColor{0.001, 0.998, 1} << PaletteColor{0, 254 / 255.0, 1};
    // Colours already on a byte step must come back bit for bit, so rounding twice changes
    // nothing.
    QTest::newRow("grid values stay") << PaletteColor{17 / 255.0, 0, 200 / 255.0}
                                      << PaletteColor{17 / 255.0, 0, 200 / 255.0};
}

void tst_PaletteColor::quantized()
{
    QFETCH(PaletteColor, color);
    QFETCH(PaletteColor, expected);
    // The comparison is exact, so a channel must be the same double as n / 255.0, not just close
    // to it.
    QVERIFY2(color.quantized() == expected, describe(color.quantized()).constData());
}

void tst_PaletteColor::hex_data()
{
    QTest::addColumn<PaletteColor>("color");
    QTest::addColumn<QString>("text");
    // The half channel becomes 128, which is 80 in hex.
    QTest::newRow("orange") << PaletteColor{1, 0.5, 0} << QStringLiteral("FF8000");
    QTest::newRow("black") << PaletteColor{0, 0, 0} << QStringLiteral("000000");
    QTest::newRow("white") << PaletteColor{1, 1, 1} << QStringLiteral("FFFFFF");
    // 171, 205 and 239 are AB, CD and EF, which puts the six letter digits in one row.
    QTest::newRow("upper-case digits") << PaletteColor{171 / 255.0, 205 / 255.0, 239 / 255.0}
                                       << QStringLiteral("ABCDEF");
    // Out-of-range channels never come from the program; they must still give six digits.
    QTest::newRow("out of range held to a byte")
        << PaletteColor{-0.5, 2, std::numeric_limits<double>::quiet_NaN()} << QStringLiteral("00FF00");
}

void tst_PaletteColor::hex()
{
    QFETCH(PaletteColor, color);
    QFETCH(QString, text);
    QCOMPARE(color.hex(), text);
}

void tst_PaletteColor::fromHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<PaletteColor>("expected");
    // 136 is 88 in hex, and also what the single digit 8 gives when doubled: 8 x 17 = 136.
    const PaletteColor ff8800{1, 136 / 255.0, 0};
    QTest::newRow("hash, spaces around") << QStringLiteral(" #ff8800 ") << true << ff8800;
    QTest::newRow("six digits") << QStringLiteral("FF8800") << true << ff8800;
    QTest::newRow("short with hash and spaces") << QStringLiteral(" #f80 ") << true << ff8800;
    QTest::newRow("short") << QStringLiteral("f80") << true << ff8800;
    // QString::trimmed() would leave the zero-width space in place, so the parser needs a wider
    // set of characters to strip.
    QTest::newRow("tab, zero-width and no-break spaces")
        << QStringLiteral("\t\u200B#F80\u00A0\u3000") << true << ff8800;
    // Each digit is doubled where it stands: 1 gives 11 (17), a gives AA (170) and F gives FF
    // (255).
    QTest::newRow("mixed case doubled in place") << QStringLiteral("1aF") << true
                                                 << PaletteColor{17 / 255.0, 170 / 255.0, 1};
    // A default PaletteColor is black too, so only the optional tells this result from a refusal.
    QTest::newRow("black is a colour") << QStringLiteral("000000") << true << PaletteColor{};
    QTest::newRow("empty") << QString() << false << PaletteColor{};
    QTest::newRow("lone hash") << QStringLiteral("#") << false << PaletteColor{};
    QTest::newRow("four digits") << QStringLiteral("ff80") << false << PaletteColor{};
    QTest::newRow("seven digits") << QStringLiteral("ff80000") << false << PaletteColor{};
    QTest::newRow("not a digit") << QStringLiteral("#12345G") << false << PaletteColor{};
    // At most one hash is removed; the second is then an invalid digit.
    QTest::newRow("two hashes") << QStringLiteral("##f80") << false << PaletteColor{};
    // Here trimmed() would strip too much, since it also removes line breaks.
    QTest::newRow("line break is not trimmed") << QStringLiteral("ff8800\n") << false << PaletteColor{};
    QTest::newRow("inner space") << QStringLiteral("ff 800") << false << PaletteColor{};
    // This text and the next are six characters long, so a length check lets them through. A
    // general number parser could take the sign or the prefix, so the characters must be checked
    // one by one.
    QTest::newRow("sign is not a digit") << QStringLiteral("+f8800") << false << PaletteColor{};
    QTest::newRow("0x prefix is not a digit") << QStringLiteral("0xf880") << false << PaletteColor{};
}

void tst_PaletteColor::fromHex()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(PaletteColor, expected);
    const std::optional<PaletteColor> color = PaletteColor::fromHex(text);
    QCOMPARE(color.has_value(), accepted);
    // Refused rows carry a filler colour that is not compared, and reading an empty optional would
    // be undefined.
    if (accepted)
        QVERIFY2(*color == expected, describe(*color).constData());
}

void tst_PaletteColor::hsbFromColor_data()
{
    QTest::addColumn<PaletteColor>("color");
    QTest::addColumn<PickerHSB>("expected");
    QTest::newRow("red") << PaletteColor{1, 0, 0} << PickerHSB(0, 1, 1);
    QTest::newRow("green") << PaletteColor{0, 1, 0} << PickerHSB(120, 1, 1);
    QTest::newRow("blue") << PaletteColor{0, 0, 1} << PickerHSB(240, 1, 1);
    QTest::newRow("magenta") << PaletteColor{1, 0, 1} << PickerHSB(300, 1, 1);
    QTest::newRow("yellow, red wins the tie") << PaletteColor{1, 1, 0} << PickerHSB(60, 1, 1);
    // The usual formula gives 60 x (0 - 0.5) / 1 = -30, and adding 360 brings it to 330.
    QTest::newRow("rose wraps negative hue") << PaletteColor{1, 0, 0.5} << PickerHSB(330, 1, 1);
    // The channels span 0 to 0.5, so hue is 60 x 0.25 / 0.5 = 30, saturation 0.5 / 0.5 = 1 and
    // brightness 0.5.
    QTest::newRow("dark orange") << PaletteColor{0.5, 0.25, 0} << PickerHSB(30, 1, 0.5);
    // With equal channels the span is 0, so the hue division must be skipped.
    QTest::newRow("grey has hue 0") << PaletteColor{0.5, 0.5, 0.5} << PickerHSB(0, 0, 0.5);
    QTest::newRow("black") << PaletteColor{0, 0, 0} << PickerHSB(0, 0, 0);
}

void tst_PaletteColor::hsbFromColor()
{
    QFETCH(PaletteColor, color);
    QFETCH(PickerHSB, expected);
    const PickerHSB hsb(color);
    // describe() takes a colour, so hue, saturation and brightness are packed into one just for
    // the message.
    QVERIFY2(near(hsb.hue, expected.hue) && near(hsb.saturation, expected.saturation)
                 && near(hsb.brightness, expected.brightness),
             describe(PaletteColor{hsb.hue, hsb.saturation, hsb.brightness}).constData());
    // The way back must give the starting colour, also for grey and black, whose hue is arbitrary.
    QVERIFY2(near(hsb.rgb(), color), describe(hsb.rgb()).constData());
}

void tst_PaletteColor::rgbFromHsb_data()
{
    QTest::addColumn<PickerHSB>("hsb");
    QTest::addColumn<PaletteColor>("expected");
    QTest::newRow("360 is red") << PickerHSB(360, 1, 1) << PaletteColor{1, 0, 0};
    QTest::newRow("-360 is red") << PickerHSB(-360, 1, 1) << PaletteColor{1, 0, 0};
    QTest::newRow("420 is yellow") << PickerHSB(420, 1, 1) << PaletteColor{1, 1, 0};
    // -60 must wrap to 300. std::fmod keeps the sign, so a remainder alone would leave it
    // negative.
    QTest::newRow("-60 is magenta") << PickerHSB(-60, 1, 1) << PaletteColor{1, 0, 1};
    // 210 / 60 = 3.5 is halfway through sector 3. Red is 0.8 x (1 - 0.5) = 0.4, green 0.8 x (1 -
    // 0.5 x 0.5) = 0.6, and blue is the brightness.
    QTest::newRow("sector 3 at half saturation") << PickerHSB(210, 0.5, 0.8)
                                                 << PaletteColor{0.4, 0.6, 0.8};
    QTest::newRow("sector 5") << PickerHSB(330, 1, 1) << PaletteColor{1, 0, 0.5};
    // Saturation 2 gives 1 x (1 - 2) = -1 in green and blue, and the result is passed on without
    // limiting.
    QTest::newRow("not clamped") << PickerHSB(0, 2, 1) << PaletteColor{1, -1, -1};
}

void tst_PaletteColor::rgbFromHsb()
{
    QFETCH(PickerHSB, hsb);
    QFETCH(PaletteColor, expected);
    QVERIFY2(near(hsb.rgb(), expected), describe(hsb.rgb()).constData());
}

void tst_PaletteColor::setRGBKeepsUndefinedHueAndSaturation()
{
    PickerHSB hsb(200, 0.8, 0.6);
    // Black has neither hue nor saturation, so both keep their old values and only the brightness
    // changes.
    hsb.setRGB(PaletteColor{0, 0, 0});
    QCOMPARE(hsb, PickerHSB(200, 0.8, 0));
    // Grey does have a saturation, 0, which replaces the kept 0.8. Only the hue stays.
    hsb.setRGB(PaletteColor{0.5, 0.5, 0.5});
    QCOMPARE(hsb, PickerHSB(200, 0, 0.5));
    // A non-finite hue gives some colour rather than undefined behaviour.
    const PaletteColor odd = PickerHSB(std::numeric_limits<double>::infinity(), 1, 1).rgb();
    // The result is not compared; that the call returns is the check.
    Q_UNUSED(odd);
}

void tst_PaletteColor::equalityIsExactPerChannel()
{
    const PaletteColor base{0.25, 0.5, 0.75};
    // The extra parentheses stop the preprocessor from splitting the braces at their commas.
    QVERIFY(base == (PaletteColor{0.25, 0.5, 0.75}));
    // 4e-16 is about seven steps of a double near 0.25, so an equality with any usual tolerance
    // would fail here.
    QVERIFY(base != (PaletteColor{0.25 + 1e-16 * 4, 0.5, 0.75}));
    QVERIFY(base != (PaletteColor{0.25, 0.5000001, 0.75}));
    QVERIFY(base != (PaletteColor{0.25, 0.5, 0.7500001}));
}

QTEST_GUILESS_MAIN(tst_PaletteColor)
#include "tst_PaletteColor.moc"
