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
};

namespace {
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
    QCOMPARE(textAlignment("center"), std::nullopt);
    QCOMPARE(textAlignment("Centre"), std::nullopt);
    QVERIFY_THROWS_EXCEPTION(std::logic_error, rawValue(static_cast<TextAlignment>(3)));
}

void tst_LayerTextStyle::equalityDistinguishesEveryField()
{
    using Change = std::pair<const char *, std::function<void(LayerText &)>>;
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
    LayerTextStyle notANumber = sample();
    notANumber.leading = std::numeric_limits<double>::quiet_NaN();
    QVERIFY(!(notANumber == notANumber));
}

void tst_LayerTextStyle::boxSidesCompareFuzzily_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<bool>("equal");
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
    first.boxSize = QSizeF(200, a);
    second.boxSize = QSizeF(200, b);
    QCOMPARE(first == second, equal);
}

QTEST_GUILESS_MAIN(tst_LayerTextStyle)
#include "tst_LayerTextStyle.moc"
