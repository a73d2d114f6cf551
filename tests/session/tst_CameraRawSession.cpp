// The Camera Raw Filter's panel state on the session and the automatic white balance job.
#include "session/EditorSession.h"

#include "filters/pixels/PixelAdjust.h"
#include "support/AddressLimit.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

namespace {

// A session whose only layer is the image, with a Camera Raw edit open on it.
void openRaw(EditorSession &session, const QImage &image)
{
    // The canvas takes the image's own size and the layer sits at 0,0, so the layer covers the
    // canvas exactly.
    CanvasDocument document(image.width(), image.height());
    document.layers = LayerList({ImageLayer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("L")),
                                            QPointF(0, 0))});
    // The document must be in the session before the next steps: the layer's id is read back from
    // the session's copy, and beginFilter then has an active layer to work on.
    session.document = document;
    // Clears the undo list, so a later check that it is empty speaks only of what the test itself
    // did.
    session.history.reset();
    session.setActiveLayerID(session.document->layers.back().id);
    session.beginFilter(FilterKind::cameraRaw, false);
}

// Needs an open edit, as filterEdit is dereferenced unchecked. The reference points into that
// edit, so read it afresh after each step instead of keeping it across cancelFilter.
const CameraRawSettings &raw(const EditorSession &session)
{
    return session.filterEdit->settings.cameraRaw;
}

// Lets background work end before the session goes out of scope. The pool is drained first,
// because waitForDone blocks this thread and whatever the jobs queued for it can be handled only
// afterwards. Several rounds of events follow, since one handled event may post another.
void finishJobs()
{
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Each test builds its own session, so no state passes between them. Results of the automatic
// balance arrive through the event loop: a plain QCOMPARE straight after a call sees the state
// before the job's result, while QTRY_COMPARE runs events until it holds or times out.
class tst_CameraRawSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void panelStateNeedsAnEdit();
    void hiddenGroupsLeaveTheCommit();
    void autoWithoutAnEditStillCompletes();
    void autoNeutralisesACast();
    void autoResultIsDroppedForAnotherState();
    void autoOnNothingToMeasure_data();
    void autoOnNothingToMeasure();
    void autoOutOfMemoryLogs();
};

void tst_CameraRawSession::panelStateNeedsAnEdit()
{
    EditorSession session;
    QSignalSpy changed(&session, &EditorSession::changed);
    CameraRawPanel panel;
    panel.scopeMode = CameraRawScopeMode::vectorscope;
    session.setCameraRawPanel(panel);
    // With no edit open there is nowhere to keep the panel, so the call must not even announce a
    // change.
    QCOMPARE(changed.count(), 0);

    openRaw(session, TestSupport::solidImage(8, 8, 100, 100, 100, 255));
    // A new edit starts with everything applied, every mode off and nothing selected.
    QCOMPARE(session.filterEdit->cameraRawPanel, CameraRawPanel());
    QVERIFY(session.filterEdit->cameraRawPanel.groups.calibration);
    // Drops the signals sent while the edit was opened, so the count below belongs to
    // setCameraRawPanel alone.
    changed.clear();
    session.setCameraRawPanel(panel);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(session.filterEdit->cameraRawPanel.scopeMode, CameraRawScopeMode::vectorscope);
    session.cancelFilter();
    finishJobs();
}

void tst_CameraRawSession::hiddenGroupsLeaveTheCommit()
{
    EditorSession session;
    const QImage grey = TestSupport::solidImage(16, 16, 100, 100, 100, 255);
    openRaw(session, grey);
    FilterSettings settings = session.filterEdit->settings;
    // Exposure belongs to the Light group hidden below. Left visible, it would alter the grey and
    // the pixel check after the commit would fail.
    settings.cameraRaw.exposure = 1;
    session.updateFilter(settings, true);
    CameraRawPanel panel = session.filterEdit->cameraRawPanel;
    panel.groups.light = false;
    session.setCameraRawPanel(panel);
    QCOMPARE(raw(session).exposure, 1.0); // the settings stay
    int done = 0;
    // The commit ends later, through its callback, so the layer is read only after done has
    // reached 1.
    session.commitFilter([&] { ++done; });
    QTRY_VERIFY_WITH_TIMEOUT(done == 1, 20000);
    // With Light hidden nothing acts: the layer keeps its pixels and no entry is made.
    QCOMPARE(TestSupport::largestDifference(session.document->layers[0].image->image(), grey), 0);
    QVERIFY(session.history.undoEntries().empty());
    finishJobs();
}

void tst_CameraRawSession::autoWithoutAnEditStillCompletes()
{
    EditorSession session;
    int done = 0;
    session.applyCameraRawAutoWhiteBalance([&] { ++done; });
    // Callers may therefore finish their own setup after the call, even when there is no edit to
    // work on.
    QCOMPARE(done, 0); // never from inside the call
    QTRY_COMPARE(done, 1);
    // Not a Camera Raw edit: the same.
    CanvasDocument document(8, 8);
    const QImage image = TestSupport::solidImage(8, 8, 1, 2, 3, 255);
    document.layers = LayerList({ImageLayer(ImportedImage(image, image, QStringLiteral("L")), QPointF(0, 0))});
    session.document = document;
    session.setActiveLayerID(session.document->layers.back().id);
    // An edit of another kind is open this time. The callback must still run, and the blur's
    // settings must come through unchanged.
    session.beginFilter(FilterKind::gaussianBlur, false);
    QVERIFY(session.filterEdit);
    const FilterSettings before = session.filterEdit->settings;
    session.applyCameraRawAutoWhiteBalance([&] { ++done; });
    QTRY_COMPARE(done, 2);
    QCOMPARE(session.filterEdit->settings, before);
    session.cancelFilter();
    finishJobs();
}

void tst_CameraRawSession::autoNeutralisesACast()
{
    EditorSession session;
    openRaw(session, TestSupport::solidImage(32, 32, 200, 150, 100, 255));
    // The expected balance comes from the same function on an equal image, so this test covers how
    // the session delivers the result, not the formula.
    const std::optional<CameraRawSettings::Balance> expected =
        CameraRawSettings::autoBalance(TestSupport::solidImage(32, 32, 200, 150, 100, 255));
    QVERIFY(expected);
    // A balance of zero for both would equal the untouched settings, and the checks below would
    // pass even if no result ever arrived.
    QVERIFY(expected->temperature != 0 || expected->tint != 0);
    int done = 0;
    // Two requests: both run, and the one that ends last leaves its balance.
    session.applyCameraRawAutoWhiteBalance([&] { ++done; });
    // Both requests measure the same pixels, so the final values do not depend on which one ends
    // last.
    session.applyCameraRawAutoWhiteBalance([&] { ++done; });
    QCOMPARE(raw(session).whiteBalance, 1); // Auto at once
    // No events have run yet, so only the mode has changed and the measured value is still to
    // come.
    QCOMPARE(raw(session).temperature, 0.0);
    QTRY_COMPARE(done, 2);
    QCOMPARE(raw(session).whiteBalance, 1);
    QCOMPARE(raw(session).temperature, expected->temperature);
    QCOMPARE(raw(session).tint, expected->tint);
    QVERIFY(session.history.undoEntries().empty()); // one entry only when committed
    session.cancelFilter();
    finishJobs();
}

void tst_CameraRawSession::autoResultIsDroppedForAnotherState()
{
    const QImage cast = TestSupport::solidImage(32, 32, 200, 150, 100, 255);
    {
        // Custom chosen before the end.
        EditorSession session;
        openRaw(session, cast);
        int done = 0;
        session.applyCameraRawAutoWhiteBalance([&] { ++done; });
        // Copied after the request, so these settings already say Auto; setting whiteBalance to 0
        // is what takes the edit out of that mode while the job is pending.
        FilterSettings custom = session.filterEdit->settings;
        custom.cameraRaw.whiteBalance = 0;
        custom.cameraRaw.temperature = 7;
        session.updateFilter(custom, true);
        // A dropped result still completes its request. Only then do the checks mean something:
        // the job is over, and 7 and 0 were not overwritten.
        QTRY_COMPARE(done, 1);
        QCOMPARE(raw(session).temperature, 7.0);
        QCOMPARE(raw(session).tint, 0.0);
        session.cancelFilter();
        finishJobs();
    }
    {
        // The edit cancelled and a new one opened: the old result does not reach it.
        EditorSession session;
        openRaw(session, cast);
        int done = 0;
        session.applyCameraRawAutoWhiteBalance([&] { ++done; });
        session.cancelFilter();
        session.beginFilter(FilterKind::cameraRaw, false);
        FilterSettings automatic = session.filterEdit->settings;
        // The new edit is put in Auto too, so the mode alone cannot tell it from the old one. The
        // result has to be tied to the edit that asked for it.
        automatic.cameraRaw.whiteBalance = 1;
        session.updateFilter(automatic, true);
        QTRY_COMPARE(done, 1);
        QCOMPARE(raw(session).temperature, 0.0);
        QCOMPARE(raw(session).tint, 0.0);
        session.cancelFilter();
        finishJobs();
    }
}

void tst_CameraRawSession::autoOnNothingToMeasure_data()
{
    // Both rows expect the same outcome: the request completes, the mode stays Auto and both
    // values stay zero.
    QTest::addColumn<QImage>("image");
    QTest::newRow("fully transparent") << TestSupport::solidImage(16, 16, 0, 0, 0, 0);
    QTest::newRow("too dark to neutralise") << TestSupport::solidImage(16, 16, 0, 0, 0, 255);
}

void tst_CameraRawSession::autoOnNothingToMeasure()
{
    QFETCH(QImage, image);
    EditorSession session;
    openRaw(session, image);
    QVERIFY(session.filterEdit);
    int done = 0;
    session.applyCameraRawAutoWhiteBalance([&] { ++done; });
    QTRY_COMPARE(done, 1);
    QCOMPARE(raw(session).whiteBalance, 1);
    QCOMPARE(raw(session).temperature, 0.0);
    QCOMPARE(raw(session).tint, 0.0);
    session.cancelFilter();
    finishJobs();
}

void tst_CameraRawSession::autoOutOfMemoryLogs()
{
    EditorSession session;
    // 3000 x 3000 is 9,000,000 pixels, or 36,000,000 bytes at four bytes each, well over the
    // 16,777,216 bytes given to the limit below.
    openRaw(session, TestSupport::solidImage(3000, 3000, 200, 150, 100, 255));
    // The edit's first render must be over before memory is limited, or it could run short in
    // place of the balance job.
    QTRY_VERIFY_WITH_TIMEOUT(!session.filterEdit->isRendering, 20000);
    finishJobs();
    int done = 0;
    {
        const AddressLimit limit(16 << 20);
        if (!limit.active)
            QSKIP("the address space cannot be limited here");
        // Has to be registered before the job can log. Qt Test also fails the test if the message
        // never comes, so this line checks that the warning is written.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Camera Raw's Auto found no memory:")));
        session.applyCameraRawAutoWhiteBalance([&] { ++done; });
        QTRY_VERIFY_WITH_TIMEOUT(done == 1, 20000);
        // Keeps the limit in force until the pool is idle; the limit object is destroyed at the
        // end of this block.
        QThreadPool::globalInstance()->waitForDone();
    }
    // Running out of memory ends like an image with nothing to measure: Auto stays chosen and the
    // value stays zero.
    QCOMPARE(raw(session).whiteBalance, 1);
    QCOMPARE(raw(session).temperature, 0.0);
    session.cancelFilter();
    finishJobs();
}

QTEST_GUILESS_MAIN(tst_CameraRawSession)
#include "tst_CameraRawSession.moc"
