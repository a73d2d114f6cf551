/*
 * Checks the pixel limits computed from memory size and the tool settings kept in QSettings.
 * Table-driven tests feed rows from a _data slot into the slot of the same name, while the others
 * make their calls directly. The settings tests share two things: the QSettings store of the test
 * application, and the enabled state of ToolDefaults, which no test here turns off again.
 */
#include "raster/DocumentLimits.h"
#include "document/ToolDefaults.h"

#include <QSettings>
#include <QtTest>

// Qt Test runs the private slots in declaration order, so toolDefaultsBeforeEnable() has to stay
// ahead of the slots that call ToolDefaults::enable().
class tst_DocumentLimits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void budget_data();
    void budget();
    void limitsAsShown();
    void toolDefaultsBeforeEnable();
    void toolDefaultsRead_data();
    void toolDefaultsRead();
    void toolDefaultsWrite();
};

void tst_DocumentLimits::initTestCase()
{
    // A default-constructed QSettings picks its store by application name, so this must be set
    // before the first test touches settings.
    QCoreApplication::setApplicationName(QStringLiteral("VellanorTests"));
}

void tst_DocumentLimits::budget_data()
{
    QTest::addColumn<qlonglong>("bytes");
    QTest::addColumn<qlonglong>("pixels");
    // The expected values follow bytes / 16, rounded down and held between 200,000,000 and
    // 800,000,000. For example, 3,200,000,015 / 16 drops its fraction to give 200,000,000, one
    // more byte gives 200,000,001, and 16 GiB would give 1,073,741,824 but is capped.
    QTest::newRow("no memory") << 0LL << 200'000'000LL;
    QTest::newRow("last byte of the floor") << 3'200'000'015LL << 200'000'000LL;
    QTest::newRow("first byte above the floor") << 3'200'000'016LL << 200'000'001LL;
    QTest::newRow("8 GB") << 8'000'000'000LL << 500'000'000LL;
    QTest::newRow("just under the ceiling") << 12'799'999'999LL << 799'999'999LL;
    QTest::newRow("ceiling") << 12'800'000'000LL << 800'000'000LL;
    QTest::newRow("16 GiB") << 17'179'869'184LL << 800'000'000LL;
}

void tst_DocumentLimits::budget()
{
    QFETCH(qlonglong, bytes);
    QFETCH(qlonglong, pixels);
    QCOMPARE(DocumentLimits::budgetFor(bytes), pixels);
}

void tst_DocumentLimits::limitsAsShown()
{
    QCOMPARE(DocumentLimits::maxSideText(), QStringLiteral("30,000"));
    QCOMPARE(DocumentLimits::maxSurfaceMegapixels(), 200);
    const long long budget = DocumentLimits::documentPixelBudget();
    // The budget may differ between machines, so only its range is checked.
    QVERIFY(budget >= 200'000'000 && budget <= 800'000'000);
    // Integer division drops any partial megapixel.
    QCOMPARE(DocumentLimits::documentBudgetMegapixels(), budget / 1'000'000);
}

void tst_DocumentLimits::toolDefaultsBeforeEnable()
{
    // The stored false opposes the fallback true, so a result of true proves that the store was
    // not consulted.
    QSettings().setValue(QStringLiteral("tool.snap"), false);
    QVERIFY(!ToolDefaults::isEnabled());
    QCOMPARE(ToolDefaults::boolean(QStringLiteral("snap"), true), true);
    ToolDefaults::set(12, QStringLiteral("gridSpacing"));
    QVERIFY(!QSettings().contains(QStringLiteral("tool.gridSpacing")));
    QSettings().remove(QStringLiteral("tool.snap"));
}

void tst_DocumentLimits::toolDefaultsRead_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("warning");
    QTest::newRow("true") << "snap" << QVariant(true) << QVariant(true) << QString();
    QTest::newRow("false beats the fallback") << "snap" << QVariant(false) << QVariant(false) << QString();
    // The fallback is also true, so only the expected warning shows that the stored text was
    // rejected.
    QTest::newRow("True is not a boolean") << "snap" << QVariant(QStringLiteral("True")) << QVariant(true)
                                           << "ignoring the tool setting snap of True";
    QTest::newRow("absent bool") << "snap" << QVariant() << QVariant(true) << QString();
    QTest::newRow("integer") << "gridSpacing" << QVariant(32) << QVariant(32) << QString();
    QTest::newRow("absent integer") << "gridSpacing" << QVariant() << QVariant(64) << QString();
    QTest::newRow("not a number") << "gridSpacing" << QVariant(QStringLiteral("wide")) << QVariant(64)
                                  << "ignoring the tool setting gridSpacing of wide";
    // Numeric text, but above 2,147,483,647, the largest 32-bit int.
    QTest::newRow("too large for int") << "gridSpacing" << QVariant(QStringLiteral("99999999999")) << QVariant(64)
                                       << "ignoring the tool setting gridSpacing of 99999999999";
}

void tst_DocumentLimits::toolDefaultsRead()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expected);
    QFETCH(QString, warning);
    ToolDefaults::enable();
    QSettings settings;
    // An invalid QVariant marks an absent key; removing it clears what an earlier row stored.
    if (stored.isValid())
        settings.setValue(QStringLiteral("tool.") + key, stored);
    else
        settings.remove(QStringLiteral("tool.") + key);
    settings.sync();
    // The message must be registered before the read that emits it, and the test fails if it never
    // arrives.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    // The type of the expected value selects the accessor. The fallbacks true and 64 must match
    // the rows that expect a fallback.
    if (expected.typeId() == QMetaType::Bool)
        QCOMPARE(ToolDefaults::boolean(key, true), expected.toBool());
    else
        QCOMPARE(ToolDefaults::integer(key, 64), expected.toInt());
}

void tst_DocumentLimits::toolDefaultsWrite()
{
    ToolDefaults::enable();
    ToolDefaults::set(false, QStringLiteral("rulers"));
    ToolDefaults::set(QStringLiteral("FF8000"), QStringLiteral("gridCustomColor"));
    QCOMPARE(QSettings().value(QStringLiteral("tool.rulers")).toString(), QStringLiteral("false"));
    QCOMPARE(ToolDefaults::boolean(QStringLiteral("rulers"), true), false);
    QCOMPARE(ToolDefaults::text(QStringLiteral("gridCustomColor")), QStringLiteral("FF8000"));
}

QTEST_GUILESS_MAIN(tst_DocumentLimits)
#include "tst_DocumentLimits.moc"
