/*
 * Pins the exact messages of ProjectError and ExportError and the exception types behind them.
 * Project kinds come from the data table as numbers, so their numbering is part of what is tested.
 * A number that names no kind, or the version kind made without its version, has to end in a
 * logic_error, which keeps programming mistakes apart from errors meant for the user. The last
 * test fixes which errors a runtime_error handler catches.
 */
#include "raster/DocumentLimits.h"
#include "raster/CancellationError.h"
#include "io/ExportError.h"
#include "document/ProjectError.h"

#include <QtTest>

// The user-facing errors of the project store and of image export.
class tst_ProjectError : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void projectMessages_data();
    void projectMessages();
    void versionMessage();
    void programmingErrors();
    void exportMessages();
    void catchHierarchy();
};

// There is no row for 1. The kind for an unsupported version cannot be made from its number alone
// and is tested in versionMessage.
void tst_ProjectError::projectMessages_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("invalid") << 0 << "This is not a valid Vellanor project, or its metadata is damaged.";
    QTest::newRow("damaged image") << 2 << "An image inside the project is missing or damaged. The current document has not been replaced.";
    // The number comes from DocumentLimits, so the expected text follows a change of the budget.
    QTest::newRow("over limits") << 3 << QStringLiteral("This project exceeds the supported canvas, layer, file-size, or %1-megapixel document limit.")
                                             .arg(DocumentLimits::documentBudgetMegapixels());
    QTest::newRow("not saved") << 4 << "An image could not be saved. The previous project has not been replaced.";
    QTest::newRow("refused target") << 5 << "Only a Vellanor project can be replaced by a save. Nothing has been changed.";
}

void tst_ProjectError::projectMessages()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    // The braces matter: with parentheses this line would declare a function with a parameter
    // named kind.
    const ProjectError error{ProjectError::Kind(kind)};
    QCOMPARE(int(error.kind), kind);
    QVERIFY(!error.version);
    QCOMPARE(QString::fromUtf8(error.what()), message);
}

void tst_ProjectError::versionMessage()
{
    const ProjectError error = ProjectError::unsupportedVersion(12);
    QCOMPARE(error.kind, ProjectError::unsupportedFormatVersion);
    QCOMPARE(error.version, std::optional<long long>(12));
    // The dash is given as its UTF-8 bytes. The literal is split after it because a hex escape
    // takes in all hex digits that follow, so 93 and 11 would become one number.
    QCOMPARE(QByteArray(error.what()), QByteArray("This project uses format version 12. This app supports versions 1\xE2\x80\x93" "11."));
    QCOMPARE(QString::fromUtf8(ProjectError::unsupportedVersion(-3).what()),
             QStringLiteral("This project uses format version -3. This app supports versions 1\u201311."));
}

void tst_ProjectError::programmingErrors()
{
    // The message of this kind needs a version number, so it is made through unsupportedVersion.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, ProjectError(ProjectError::unsupportedFormatVersion));
    try {
        // QFAIL returns from the test and does not throw, so the handlers below see only what the
        // constructor throws.
        ProjectError error(ProjectError::Kind(6));
        QFAIL("no exception");
    } catch (const ProjectError &) {
        QFAIL("made a ProjectError of an unknown kind");
    } catch (const std::logic_error &e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("unknown ProjectError kind"));
    }
    try {
        ExportError error(ExportError::Kind(3));
        QFAIL("no exception");
    } catch (const ExportError &) {
        QFAIL("made an ExportError of an unknown kind");
    } catch (const std::logic_error &e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("unknown ExportError kind"));
    }
}

void tst_ProjectError::exportMessages()
{
    QCOMPARE(QByteArray(ExportError(ExportError::tooLarge).what()),
             QByteArray("Image export supports canvases up to 200 megapixels and 30,000 pixels per side."));
    QCOMPARE(QByteArray(ExportError(ExportError::renderFailed).what()),
             QByteArray("The canvas could not be rendered. Try a smaller canvas."));
    QCOMPARE(QByteArray(ExportError(ExportError::encodeFailed).what()), QByteArray("The image could not be encoded."));
}

void tst_ProjectError::catchHierarchy()
{
    bool caughtAsRuntime = false;
    try {
        throw ExportError(ExportError::renderFailed);
    } catch (const std::runtime_error &) {
        caughtAsRuntime = true;
    }
    QVERIFY(caughtAsRuntime);
    bool cancelledAsRuntime = false;
    try {
        // The inner handler must not match a cancellation, so that code reporting each
        // runtime_error as a failure does not report a cancelled job. The outer handler then takes
        // the exception, so the test goes on and can check the flag.
        try {
            throw CancellationError();
        } catch (const std::runtime_error &) {
            cancelledAsRuntime = true;
        }
    } catch (const std::exception &) {
    }
    QVERIFY(!cancelledAsRuntime);
}

QTEST_GUILESS_MAIN(tst_ProjectError)
#include "tst_ProjectError.moc"
