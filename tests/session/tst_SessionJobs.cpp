/*
 * Checks how EditorSession::runJob brings background work to an end. A job has a compute step, an
 * install step that receives its value, and a JobEnd that says whether the result is still
 * current, how a failure is shown and what to run last. The tests follow a result that is
 * installed, one that has gone stale, and failures thrown from either step, and check that the
 * busy flag clears and settling happens each time. Results arrive through the event loop, so the
 * tests wait with the QTRY macros.
 */
#include "session/EditorSession.h"
#include "document/ProjectError.h"
#include "raster/CancellationError.h"
#include "io/ExportError.h"
#include "io/ImageImportError.h"
#include "raster/RasterError.h"

#include <QUnhandledException>
#include <QtTest>

#include <stdexcept>

namespace {

// Ways a job can fail, used as test data so that one test body covers them all. The wrapped kinds
// carry another exception inside a QUnhandledException.
enum class Thrown { raster, export_, project, imageImport, cancellation, runtime, integer, wrappedProject, wrappedRuntime };

[[noreturn]] void throwKind(Thrown kind)
{
    switch (kind) {
    case Thrown::raster:
        throw RasterError(RasterError::renderFailed);
    case Thrown::export_:
        throw ExportError(ExportError::encodeFailed);
    case Thrown::project:
        throw ProjectError(ProjectError::overLimits);
    case Thrown::imageImport:
        throw ImageImportError(ImageImportError::Unreadable);
    case Thrown::cancellation:
        throw CancellationError();
    case Thrown::runtime:
        throw std::runtime_error("a failure nobody foresaw");
    case Thrown::integer:
        // Not a std::exception, so there is no text to read from it; only a catch-all handler can
        // stop it.
        throw 7;
    case Thrown::wrappedProject: // a QException: Qt Concurrent passes it on as it is
        throw QUnhandledException(std::make_exception_ptr(ProjectError(ProjectError::overLimits)));
    // The inner exception is one the session has no message for, unlike the wrapped project error
    // above.
    case Thrown::wrappedRuntime:
        throw QUnhandledException(std::make_exception_ptr(std::runtime_error("inside")));
    }
    // Reached only for a value outside the enum; it keeps the promise of [[noreturn]], since
    // returning from such a function is undefined.
    throw 0;
}

QString text(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

// Lets QtTest store these types in data columns and QFETCH read them back.
Q_DECLARE_METATYPE(Thrown)
Q_DECLARE_METATYPE(std::optional<QString>)

class tst_SessionJobs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void installsTheResult();
    void staleResultIsDropped();
    void failureBecomesItsMessage_data();
    void failureBecomesItsMessage();
    void failureWithoutItsOwnDisplayIsTheBrushMessage();
};

void tst_SessionJobs::installsTheResult()
{
    EditorSession session;
    session.setIsProjectBusy(true);
    std::optional<int> installed;
    int settled = 0;
    EditorSession::JobEnd end;
    // The job takes over the busy flag set by hand above, and clears it when it ends.
    end.holdsProjectBusy = true;
    end.settle = [&] {
        QVERIFY(!session.isProjectBusy); // the flag clears before the job's own settling
        ++settled;
    };
    session.runJob([] { return 6 * 7; }, [&](int value) { installed = value; }, end);
    // Nothing is installed before the event loop runs, so a caller can finish its own work after
    // runJob returns.
    QVERIFY(!installed); // never inside the call
    QTRY_COMPARE(installed, std::optional(42));
    QCOMPARE(settled, 1);
    QVERIFY(!session.isProjectBusy);
    QVERIFY(!session.brushError);
}

void tst_SessionJobs::staleResultIsDropped()
{
    EditorSession session;
    session.createDocument(8, 8, true, 72, std::nullopt);
    session.setIsProjectBusy(true);
    bool installed = false;
    int settled = 0;
    bool shown = false;
    EditorSession::JobEnd end;
    end.holdsProjectBusy = true;
    // The id is copied now, while the session is read later by reference, so the check compares
    // the document at the start with the one present at the end.
    end.isCurrent = [&session, id = session.document->id] { return session.document && session.document->id == id; };
    end.showFailure = [&](const QString &) { shown = true; };
    end.settle = [&] { ++settled; };
    session.runJob([] { return 1; }, [&](int) { installed = true; }, end);
    // The second job fails on purpose, to send a stale failure down the same path as the stale
    // result.
    session.runJob([]() -> int { throw RasterError(RasterError::renderFailed); }, [&](int) { installed = true; }, end);
    // Changed before the event loop runs, so both jobs find another id when they end.
    session.document->id = QUuid::createUuid(); // another document meanwhile
    // Both jobs settle although neither is current; cleaning up does not depend on the result
    // being wanted.
    QTRY_COMPARE(settled, 2);
    QVERIFY(!session.isProjectBusy);
    QVERIFY(!installed);
    QVERIFY(!shown); // a stale failure is dropped too
    QVERIFY(!session.brushError);
}

void tst_SessionJobs::failureBecomesItsMessage_data()
{
    QTest::addColumn<Thrown>("thrown");
    QTest::addColumn<bool>("inInstall");
    QTest::addColumn<std::optional<QString>>("message"); // none: ends quietly
    const QString generic = EditorSession::genericJobFailureMessage();
    const QString raster = text(RasterError(RasterError::renderFailed));
    const QString encode = text(ExportError(ExportError::encodeFailed));
    const QString limits = text(ProjectError(ProjectError::overLimits));
    const QString unreadable = text(ImageImportError(ImageImportError::Unreadable));
    // Runs the nine kinds twice, once thrown in compute and once in install, with the same message
    // expected, which makes 18 rows.
    for (const bool inInstall : {false, true}) {
        const char *where = inInstall ? " in install" : " in compute";
        QTest::addRow("raster%s", where) << Thrown::raster << inInstall << std::optional(raster);
        QTest::addRow("export%s", where) << Thrown::export_ << inInstall << std::optional(encode);
        QTest::addRow("project%s", where) << Thrown::project << inInstall << std::optional(limits);
        QTest::addRow("image import%s", where) << Thrown::imageImport << inInstall << std::optional(unreadable);
        // A cancelled job is no error for the user, so nothing is shown.
        QTest::addRow("cancellation%s", where) << Thrown::cancellation << inInstall << std::optional<QString>();
        QTest::addRow("runtime%s", where) << Thrown::runtime << inInstall << std::optional(generic);
        QTest::addRow("integer%s", where) << Thrown::integer << inInstall << std::optional(generic);
        // The wrapper is opened and the message of the inner error is used, not the generic one.
        QTest::addRow("wrapped project%s", where) << Thrown::wrappedProject << inInstall << std::optional(limits);
        QTest::addRow("wrapped runtime%s", where) << Thrown::wrappedRuntime << inInstall << std::optional(generic);
    }
}

void tst_SessionJobs::failureBecomesItsMessage()
{
    QFETCH(Thrown, thrown);
    QFETCH(bool, inInstall);
    QFETCH(std::optional<QString>, message);
    // Unforeseen failures show the user a generic message, so their detail goes to the log.
    // ignoreMessage also fails the test if the warning never comes. The integer has no text, so
    // its line ends after the job name.
    if (thrown == Thrown::runtime)
        QTest::ignoreMessage(QtWarningMsg, "a test job failed: a failure nobody foresaw");
    else if (thrown == Thrown::wrappedRuntime)
        QTest::ignoreMessage(QtWarningMsg, "a test job failed: inside");
    else if (thrown == Thrown::integer)
        QTest::ignoreMessage(QtWarningMsg, "a test job failed");

    EditorSession session;
    session.setIsProjectBusy(true);
    QStringList shown;
    bool settled = false;
    bool waitingRequestRan = false;
    session.waitForFileRequest([&] { waitingRequestRan = true; }); // held back by the busy project
    EditorSession::JobEnd end;
    end.name = "a test job";
    end.holdsProjectBusy = true;
    end.showFailure = [&](const QString &text) { shown << text; };
    end.settle = [&] { settled = true; };
    session.runJob(
        [thrown, inInstall] {
            // Throws here for the compute rows; otherwise a value is returned, and the install
            // step below does the throwing.
            if (!inInstall)
                throwKind(thrown);
            return 1;
        },
        [thrown](int) { throwKind(thrown); }, end);
    QTRY_VERIFY(settled);
    QVERIFY(!session.isProjectBusy);
    // Compares the whole list, so a message shown twice fails just as a missing one does.
    QCOMPARE(shown, message ? QStringList{*message} : QStringList{});
    QVERIFY(!session.brushError); // shown the job's way only
    QTRY_VERIFY(waitingRequestRan); // the file-request queue drains on every path
}

void tst_SessionJobs::failureWithoutItsOwnDisplayIsTheBrushMessage()
{
    EditorSession session;
    // No JobEnd is passed, so the job has no showFailure of its own and the message lands in
    // brushError.
    session.runJob([]() -> int { throw RasterError(RasterError::tooLarge); }, [](int) {});
    QTRY_VERIFY(session.brushError);
    QCOMPARE(*session.brushError, text(RasterError(RasterError::tooLarge)));
}

// The event loop started here is needed for job results to arrive; no GUI application is created.
QTEST_GUILESS_MAIN(tst_SessionJobs)
#include "tst_SessionJobs.moc"
