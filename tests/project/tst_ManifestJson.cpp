#include "project/ManifestJson.h"
#include "project/ProjectError.h"

#include <QJsonDocument>
#include <QtTest>

#include <functional>

namespace {

// The value of "v" in a one-key object written as JSON text, so that numbers keep their spelling
// through Qt's own parser.
QJsonValue valueOf(const QByteArray &json)
{
    return QJsonDocument::fromJson("{\"v\": " + json + "}").object().value(QLatin1StringView("v"));
}

// The kind of the ProjectError that the call throws, or -1 when it returns.
int refusalKind(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ProjectError &error) {
        return int(error.kind);
    }
    return -1;
}

} // namespace

class tst_ManifestJson : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readers_data();
    void readers();
    void uuidReadsEitherCase();
    void optionalTreatsNullAsAbsent();
    void pairs();
    void spelledIntegers_data();
    void spelledIntegers();
};

void tst_ManifestJson::readers_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("string") << "string" << QByteArray("\"text\"") << true;
    QTest::newRow("empty string") << "string" << QByteArray("\"\"") << true;
    QTest::newRow("string from number") << "string" << QByteArray("1") << false;
    QTest::newRow("string from null") << "string" << QByteArray("null") << false;
    QTest::newRow("boolean") << "boolean" << QByteArray("false") << true;
    QTest::newRow("boolean from 0") << "boolean" << QByteArray("0") << false;
    QTest::newRow("boolean from text") << "boolean" << QByteArray("\"true\"") << false;
    QTest::newRow("number") << "number" << QByteArray("0.25") << true;
    QTest::newRow("number from integer") << "number" << QByteArray("1") << true;
    QTest::newRow("number from text") << "number" << QByteArray("\"1\"") << false;
    QTest::newRow("number from null") << "number" << QByteArray("null") << false;
    QTest::newRow("integer") << "integer" << QByteArray("11") << true;
    QTest::newRow("negative integer") << "integer" << QByteArray("-9223372036854775808") << true;
    QTest::newRow("integer with fraction") << "integer" << QByteArray("11.5") << false;
    QTest::newRow("integer over 64 bits") << "integer" << QByteArray("9223372036854775808") << false;
    QTest::newRow("integer from text") << "integer" << QByteArray("\"11\"") << false;
    QTest::newRow("uuid") << "uuid" << QByteArray("\"0F8FAD5B-D9CB-469F-A165-70867728950E\"") << true;
    QTest::newRow("uuid in braces") << "uuid" << QByteArray("\"{0F8FAD5B-D9CB-469F-A165-70867728950E}\"") << false;
    QTest::newRow("uuid without hyphens") << "uuid" << QByteArray("\"0F8FAD5BD9CB469FA16570867728950E\"") << false;
    QTest::newRow("uuid with trailing text") << "uuid" << QByteArray("\"0F8FAD5B-D9CB-469F-A165-70867728950Ex\"") << false;
    QTest::newRow("uuid with other letters") << "uuid" << QByteArray("\"0F8FAD5B-D9CB-469F-A165-70867728950G\"") << false;
}

void tst_ManifestJson::readers()
{
    QFETCH(QString, reader);
    QFETCH(QByteArray, json);
    QFETCH(bool, accepted);
    const QJsonValue value = valueOf(json);
    const int kind = refusalKind([&] {
        if (reader == "string")
            ManifestJson::string(value);
        else if (reader == "boolean")
            ManifestJson::boolean(value);
        else if (reader == "number")
            ManifestJson::number(value);
        else if (reader == "integer")
            ManifestJson::integer(value);
        else
            ManifestJson::uuid(value);
    });
    QCOMPARE(kind, accepted ? -1 : int(ProjectError::invalidProject));
}

void tst_ManifestJson::uuidReadsEitherCase()
{
    const QUuid id = ManifestJson::uuid(valueOf("\"0f8fad5b-d9cb-469f-a165-70867728950e\""));
    QCOMPARE(id, QUuid::fromString(QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}")));
    QCOMPARE(ManifestJson::number(valueOf("1")), 1.0);
    QCOMPARE(ManifestJson::integer(valueOf("-7")), qint64(-7));
}

void tst_ManifestJson::optionalTreatsNullAsAbsent()
{
    const QJsonObject object = QJsonDocument::fromJson(R"({"a": null, "b": 2})").object();
    QVERIFY(!ManifestJson::optional(object, "a", ManifestJson::number));
    QVERIFY(!ManifestJson::optional(object, "missing", ManifestJson::number));
    QCOMPARE(ManifestJson::optional(object, "b", ManifestJson::number), std::optional<double>(2));
    QCOMPARE(refusalKind([&] { ManifestJson::optional(object, "b", ManifestJson::string); }),
             int(ProjectError::invalidProject));
}

void tst_ManifestJson::pairs()
{
    QCOMPARE(ManifestJson::point(valueOf("[1, 2, 3]")), QPointF(1, 2));
    QCOMPARE(ManifestJson::pair(valueOf("[0.5, -4]")), std::make_pair(0.5, -4.0));
    QCOMPARE(refusalKind([] { ManifestJson::pair(valueOf("[1]")); }), 0);
    QCOMPARE(refusalKind([] { ManifestJson::pair(valueOf("{\"x\": 1, \"y\": 2}")); }), 0);
    QCOMPARE(refusalKind([] { ManifestJson::pair(valueOf("[1, \"2\"]")); }), 0);
    QCOMPARE(ManifestJson::pair(3, 4), (QJsonArray{3, 4}));
}

void tst_ManifestJson::spelledIntegers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("plain integers") << QByteArray(R"({"version": 11, "list": [{"n": 2}]})") << true;
    QTest::newRow("fraction") << QByteArray(R"({"version": 11.0})") << false;
    QTest::newRow("exponent") << QByteArray(R"({"version": 1.1e1})") << false;
    QTest::newRow("upper-case exponent") << QByteArray(R"({"version": 11E0})") << false;
    QTest::newRow("in an array element") << QByteArray(R"({"version": 1, "list": [{"n": 3}, {"n": 2.0}]})") << false;
    QTest::newRow("same key elsewhere") << QByteArray(R"({"other": {"version": 11.0}, "n": 2.0})") << true;
    QTest::newRow("number key beside") << QByteArray(R"({"version": 11, "opacity": 1.0})") << true;
    QTest::newRow("key spelled with escapes") << QByteArray(R"({"\u0076ersion": 11.0})") << false;
    QTest::newRow("strings that look like numbers") << QByteArray(R"({"s": "1.0,\"version\": 2.0", "version": 3})") << true;
}

void tst_ManifestJson::spelledIntegers()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, accepted);
    const int kind = refusalKind([&] { ManifestJson::document(json, {"version", "list/*/n"}); });
    QCOMPARE(kind, accepted ? -1 : 0);
    QCOMPARE(ManifestJson::document("[1, 2]", {"version"}), QJsonObject());
    QCOMPARE(ManifestJson::document("not json", {"version"}), QJsonObject());
}

QTEST_GUILESS_MAIN(tst_ManifestJson)
#include "tst_ManifestJson.moc"
