/*
 * Pins down how a shape's style is named and compared. Kinds must convert to their names and back,
 * and two shapes are equal only if their styles and identities agree. Most of the work lies in the
 * two tolerances: plain numbers differ at the smallest change, while line ends follow QPointF's
 * fuzzy comparison.
 */
#include "document/LayerShape.h"

#include <QtTest>

#include <functional>
#include <stdexcept>

class tst_LayerShapeStyle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void kindNames();
    void equalityDistinguishesEveryField();
    void lineEndsCompareFuzzily_data();
    void lineEndsCompareFuzzily();
};

void tst_LayerShapeStyle::kindNames()
{
    const QStringList names{"Rectangle", "Ellipse", "Line"};
    QCOMPARE(allShapeKinds.size(), 3u);
    for (int value = 0; value < 3; ++value) {
        // Walking the raw values 0 to 2 ties three orders together: the enum, allShapeKinds and
        // the names. Reordering one of them alone fails here.
        const auto kind = static_cast<ShapeKind>(value);
        QCOMPARE(allShapeKinds.at(value), kind);
        QCOMPARE(rawValue(kind), names.at(value));
        QCOMPARE(shapeKind(names.at(value)), std::optional(kind));
    }
    // Lookup is case-sensitive and does not trim, and an unknown name gives nullopt instead of
    // throwing.
    QCOMPARE(shapeKind("rectangle"), std::nullopt);
    QCOMPARE(shapeKind("Line "), std::nullopt);
    // The first value past the last kind must throw, so adding a kind means updating this line and
    // the count above.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, rawValue(static_cast<ShapeKind>(3)));
}

void tst_LayerShapeStyle::equalityDistinguishesEveryField()
{
    using Change = std::pair<const char *, std::function<void(LayerShape &)>>;
    // Numbers compare exactly, so differences far below QPointF's fuzzy tolerance count; line
    // ends compare fuzzily, so they must move past it (one part in 1e11).
    const double tiny = 1e-15;
    // Each entry must set a value that differs from the base, or the inequality check below fails.
    // Fields not set on the base are compared with their defaults.
    const std::vector<Change> changes{
        {"kind", [](auto &s) { s.style.kind = ShapeKind::ellipse; }},
        {"red", [](auto &s) { s.style.red = 0.5; }},
        {"green", [](auto &s) { s.style.green = 0.5; }},
        {"blue", [](auto &s) { s.style.blue = 0.5; }},
        {"cornerRadius", [](auto &s) { s.style.cornerRadius = 3; }},
        {"lineWidth", [](auto &s) { s.style.lineWidth = 4; }},
        {"start set", [](auto &s) { s.style.start = QPointF(0.1, 0.5); }},
        {"end set", [](auto &s) { s.style.end = QPointF(0.9, 0.5); }},
        {"red by a hair", [&](auto &s) { s.style.red = tiny; }},
        {"start x", [&](auto &s) { s.style.start = QPointF(0.25 * (1 + 1e-11), 0.5); }},
        {"end y", [&](auto &s) { s.style.end = QPointF(0.75, 0.5 * (1 + 1e-11)); }},
        {"identity first", [](auto &s) { s.identity.address = 1; }},
        {"identity second", [](auto &s) { s.identity.key = 1; }},
    };
    LayerShape base;
    base.style.start = QPointF(0.25, 0.5);
    base.style.end = QPointF(0.75, 0.5);
    for (const auto &[name, change] : changes) {
        LayerShape changed = base;
        // Both ends are cleared first, so the change sets just one. This compares a missing end
        // with a present one, and the copy check then covers a shape with a single end.
        if (QByteArray(name).endsWith(" set")) {
            changed.style.start.reset();
            changed.style.end.reset();
        }
        change(changed);
        QVERIFY2(!(changed == base), name);
        const LayerShape copy = changed;
        QVERIFY2(copy == changed, name);
    }
}

void tst_LayerShapeStyle::lineEndsCompareFuzzily_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<bool>("equal");
    // The relative difference is about 1e-15, well under the fuzzy limit of 1e-12; at 1e-9 it is
    // 1e-11 and counts.
    QTest::newRow("100 and 100 + 1e-13") << 100.0 << 100.0 + 1e-13 << true;
    QTest::newRow("100 and 100 + 1e-9") << 100.0 << 100.0 + 1e-9 << false;
    // A relative test cannot work against zero, so there the limit is absolute: 1e-13 is within
    // 1e-12, and 1e-11 is not.
    QTest::newRow("0 and 1e-13") << 0.0 << 1e-13 << true;
    QTest::newRow("0 and 1e-11") << 0.0 << 1e-11 << false;
    QTest::newRow("0.25 and one part in 1e13 more") << 0.25 << 0.25 * (1 + 1e-13) << true;
}

void tst_LayerShapeStyle::lineEndsCompareFuzzily()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(bool, equal);
    LayerShape first;
    first.style.kind = ShapeKind::line;
    first.style.start = QPointF(a, 0.5);
    // The tested value is x in one end and y in the other, so both coordinates get compared.
    first.style.end = QPointF(0.5, a);
    LayerShape second = first;
    second.style.start = QPointF(b, 0.5);
    QCOMPARE(first == second, equal);
    second = first;
    second.style.end = QPointF(0.5, b);
    QCOMPARE(first == second, equal);

    // Colours are numbers: they compare exactly, however small the difference.
    second = first;
    second.style.red = first.style.red + 1e-13;
    QVERIFY(!(first == second));
}

QTEST_GUILESS_MAIN(tst_LayerShapeStyle)
#include "tst_LayerShapeStyle.moc"
