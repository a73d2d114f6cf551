/*
 * Checks that each export format's number, its display name and its place in allExportFormats
 * agree, and that other numbers are refused with an exception.
 */
#include "io/ExportFormat.h"

#include <QtTest>

#include <stdexcept>

class tst_ExportTypes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void formatNames_data();
    void formatNames();
    void unknownFormatIsRefused();
};

void tst_ExportTypes::formatNames_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << QStringLiteral("PNG");
    QTest::newRow("1") << 1 << QStringLiteral("JPEG");
    QTest::newRow("2") << 2 << QStringLiteral("PDF");
}

void tst_ExportTypes::formatNames()
{
    QFETCH(int, value);
    QFETCH(QString, name);
    QCOMPARE(rawValue(static_cast<ExportFormat>(value)), name);
    // The list must be in numeric order, so that entry 1 is the format with value 1.
    QCOMPARE(int(allExportFormats.at(value)), value);
}

void tst_ExportTypes::unknownFormatIsRefused()
{
    // One value just past the last format and one below the first.
    for (const int value : {3, -1}) {
        try {
            rawValue(static_cast<ExportFormat>(value));
            QFAIL("no exception");
        } catch (const std::logic_error &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("unknown export format"));
        }
    }
}

QTEST_GUILESS_MAIN(tst_ExportTypes)
#include "tst_ExportTypes.moc"
