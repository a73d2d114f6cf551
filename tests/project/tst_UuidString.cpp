/*
 * Checks that uuidString() writes an id as upper-case hex groups without braces, and that
 * QUuid::fromString() reads the text back as the same id.
 */
#include "document/UuidString.h"

#include <QtTest>

class tst_UuidString : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void canonicalForm_data();
    void canonicalForm();
};

void tst_UuidString::canonicalForm_data()
{
    QTest::addColumn<QUuid>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("lower-case digits come out upper case")
        << QUuid(QStringLiteral("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"))
        << QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    QTest::newRow("nil") << QUuid() << QStringLiteral("00000000-0000-0000-0000-000000000000");
}

void tst_UuidString::canonicalForm()
{
    QFETCH(QUuid, id);
    QFETCH(QString, text);
    QCOMPARE(uuidString(id), text);
    // fromString() also returns the nil id for text it can't parse, so in the "nil" row it is the
    // text comparison that counts.
    QCOMPARE(QUuid::fromString(uuidString(id)), id);
}

QTEST_GUILESS_MAIN(tst_UuidString)
#include "tst_UuidString.moc"
