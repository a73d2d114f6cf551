/*
 * Checks that blend mode names, enum values and group numbers agree. A table of names drives one
 * test, which looks a name up and converts the result back, while two others walk the values 0 to
 * 23 and probe the values on either side of them.
 */
#include "document/LayerBlendMode.h"

#include <QtTest>

class tst_LayerBlendMode : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void names_data();
    void names();
    void everyModeRoundTrips();
    void outOfRange();
};

void tst_LayerBlendMode::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("group");
    QTest::newRow("Normal") << "Normal" << 0 << 0;
    QTest::newRow("Linear Burn") << "Linear Burn" << 4 << 1;
    QTest::newRow("Lighten") << "Lighten" << 5 << 2;
    QTest::newRow("Linear Dodge (Add)") << "Linear Dodge (Add)" << 8 << 2;
    QTest::newRow("Overlay") << "Overlay" << 9 << 3;
    QTest::newRow("Hard Mix") << "Hard Mix" << 15 << 3;
    QTest::newRow("Difference") << "Difference" << 16 << 4;
    QTest::newRow("Hue") << "Hue" << 20 << 5;
    QTest::newRow("Luminosity") << "Luminosity" << 23 << 5;
    // Rows with value -1 expect the lookup to fail, so a name must match in case, spacing and full
    // wording.
    QTest::newRow("lower case") << "normal" << -1 << -1;
    QTest::newRow("leading space") << " Normal" << -1 << -1;
    QTest::newRow("short name") << "Linear Dodge" << -1 << -1;
}

void tst_LayerBlendMode::names()
{
    QFETCH(QString, name);
    QFETCH(int, value);
    QFETCH(int, group);
    const std::optional<LayerBlendMode> mode = layerBlendMode(name);
    if (value < 0) {
        QVERIFY(!mode);
        return;
    }
    // QVERIFY leaves the function on failure, so the dereferences below run only when there is a
    // value.
    QVERIFY(mode);
    QCOMPARE(int(*mode), value);
    QCOMPARE(rawValue(*mode), name);
    QCOMPARE(blendGroup(*mode), group);
}

void tst_LayerBlendMode::everyModeRoundTrips()
{
    for (int i = 0; i < 24; ++i) {
        // Entry i must hold enum value i, so the list has to follow enum order without gaps.
        QCOMPARE(int(allLayerBlendModes[size_t(i)]), i);
        QCOMPARE(layerBlendMode(rawValue(LayerBlendMode(i))), std::optional(LayerBlendMode(i)));
    }
}

void tst_LayerBlendMode::outOfRange()
{
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, rawValue(LayerBlendMode(24)));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, rawValue(LayerBlendMode(-1)));
}

QTEST_GUILESS_MAIN(tst_LayerBlendMode)
#include "tst_LayerBlendMode.moc"
