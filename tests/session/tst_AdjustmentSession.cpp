/*
 * Drives an EditorSession through its Levels, Hue/Saturation and filter sheets and checks what
 * reaches the preview, the document and the undo history. A test opens a small document, begins a
 * sheet, updates its settings and then commits or cancels; the pixel work runs on the global
 * thread pool, and its results come back through the event loop. That is why the tests alternate
 * between draining the pool, delivering posted events and waiting with QTRY macros. Expected
 * pixels come from running the filters directly on the same input. The static job hook and
 * semaphores hold jobs at a known point, so that the order of events is fixed.
 */
#include "session/EditorSession.h"
#include "session/AdjustmentSession.h"
#include "raster/CancellationError.h"
#include "filters/HueSaturationFilter.h"
#include "filters/FilterEdit.h"
#include "filters/LevelsFilter.h"
#include "filters/PixelFilter.h"
#include "filters/ReducedPreview.h"
#include "filters/pixels/PixelAdjust.h"
#include "render/DownsampleCache.h"

#include "support/HeldJobs.h"
#include "support/TestSupport.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

#include <stdexcept>

namespace {

ImageLayer pixels(QImage image)
{
    // The thumbnail has to be made before the image is moved into the layer; made inside the
    // constructor call it could be read from an image already moved away, as C++ does not fix the
    // order of arguments.
    QImage thumbnail = PixelAdjust::thumbnail(image);
    ImageLayer layer(ImportedImage(std::move(image), std::move(thumbnail), QStringLiteral("L")), QPointF(0, 0));
    layer.name = QStringLiteral("L");
    return layer;
}

void openSolid(EditorSession &session, int side, uchar r, uchar g, uchar b, uchar a = 255)
{
    // The single layer covers the document from its origin, so document and pixel coordinates
    // agree in the tests that use this. The history is reset last, so titles() later lists just
    // what the test itself committed.
    CanvasDocument document(side, side);
    document.layers = LayerList({pixels(TestSupport::solidImage(side, side, r, g, b, a))});
    session.document = document;
    session.history.reset();
    session.setActiveLayerID(session.document->layers.back().id);
}

QStringList titles(const EditorSession &session)
{
    QStringList result;
    for (const auto &entry : session.history.undoEntries())
        result << entry.title;
    return result;
}

LevelsSettings whiteAt(double white)
{
    // Moves just the white point of the current range and leaves the rest at its defaults. An
    // input equal to the white point becomes 255: with white at 200, an input of 50 gives 50 × 255
    // / 200 = 63.75, stored as 64.
    LevelsSettings settings;
    LevelRange range;
    range.white = white;
    settings.setCurrent(range);
    return settings;
}

HueSaturationSettings saturation(double value)
{
    // The arguments start with hue, then saturation. The master range makes the change apply to
    // all colours and not to one band of them.
    return HueSaturationSettings(0, value, 0, false, ColorRange::master);
}

// Clears the test hook whatever a test does.
struct HookGuard
{
    // The hook is static while the lambdas put in it capture locals of a test by reference, so one
    // left behind would reach into variables that are gone. A destructor also runs when a failed
    // QVERIFY returns early.
    ~HookGuard() { EditorSession::adjustmentJobHook = nullptr; }
};

// A 400 × 400 picture with colour ramps across and down and alpha falling towards the far corner.
QImage rampPicture()
{
    // Alpha is 255 at the near corner and 255 - 798 / 8 = 156 at the far one, in whole numbers. No
    // two distant regions look alike, so a preview of the wrong part or at the wrong offset shows
    // up in a comparison.
    QImage picture(400, 400, QImage::Format_ARGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            picture.setPixelColor(x, y, QColor(x * 255 / 399, y * 255 / 399, 120, 255 - (x + y) / 8));
    return picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// The picture as the layer of an 800 × 800 document at `layerAt`, active, shown at 25 % in a 60 × 60
// view.
void openInSmallView(EditorSession &session, const QImage &picture, QPointF layerAt)
{
    // Unlike openSolid, the layer is smaller than the document and can be placed so that the view
    // shows all, part or none of it. The viewport is set by hand because no widget is there to do
    // it.
    CanvasDocument document(800, 800);
    ImageLayer layer = pixels(picture);
    layer.transform.x = layerAt.x();
    layer.transform.y = layerAt.y();
    document.layers = LayerList({layer});
    session.document = document;
    session.setActiveLayerID(session.document->layers.back().id);
    session.viewport.resize(QSizeF(60, 60), 1, std::nullopt);
    session.viewport.fitted = false;
    session.viewport.zoom = 0.25;
}

// Where `shown` differs from `whole` inside `rendered`, or from transparent outside it; empty when
// nowhere.
QString partMismatch(const QImage &shown, const QImage &whole, QRect rendered)
{
    // Both images get the same four-byte premultiplied format, so a pixel compares as one 32-bit
    // word. The match is exact, with no tolerance.
    const QImage got = shown.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage want = whole.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (got.size() != want.size())
        return QStringLiteral("size");
    for (int y = 0; y < got.height(); ++y) {
        for (int x = 0; x < got.width(); ++x) {
            const quint32 g = reinterpret_cast<const quint32 *>(got.constScanLine(y))[x];
            // Zero is a fully transparent premultiplied pixel. An empty `rendered` contains no
            // point, so the whole of `shown` must then be transparent.
            const quint32 w = rendered.contains(x, y) ? reinterpret_cast<const quint32 *>(want.constScanLine(y))[x] : 0;
            if (g != w)
                return QStringLiteral("pixel %1, %2").arg(x).arg(y);
        }
    }
    return QString();
}

// The jobs of the session run and their ends delivered, without running timers (so no rest
// passes); never while a job waits on a gate.
void settle()
{
    // Delivering the end of one job may start the next, so the two steps repeat: three rounds
    // follow a chain of up to three jobs. waitForDone blocks this thread, the same one that would
    // release a gate, so a held job would hang here for good.
    for (int i = 0; i < 3; ++i) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }
}

// The two adjustments with a sheet of their own, as rows of a bool column "hue".
void addAdjustmentKinds()
{
    QTest::addColumn<bool>("hue");
    QTest::newRow("levels") << false;
    QTest::newRow("hue/saturation") << true;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the test of the same name, which then runs once for each row and reads its values with
// QFETCH.
class tst_AdjustmentSession : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void levelsPreviewsAndCommitsOneEntry();
    void levelsIdentityCommitPostsCompletion();
    void levelsHoldsFileRequests_data();
    void levelsHoldsFileRequests();
    void levelsCoalescesUpdates_data();
    void levelsCoalescesUpdates();
    void viewPreviewThenFullResolution_data();
    void viewPreviewThenFullResolution();
    void viewPreviewCoversTheVisibleRegion_data();
    void viewPreviewCoversTheVisibleRegion();
    void viewChangeAsksThePartShown_data();
    void viewChangeAsksThePartShown();
    void overtakenFullPreviewStops_data();
    void overtakenFullPreviewStops();
    void levelsChangedLayerIsReported_data();
    void levelsChangedLayerIsReported();
    void autoContrastAndEyedropper();
    void availability();
    void hueCommitIgnoresChangesWhileRunning();
    void hueCommitOnTextLayerMakesPixels();
    void targetingDrags_data();
    void targetingDrags();
    void jobFailureIsShown_data();
    void jobFailureIsShown();
    void pendingGradientIsCommittedFirst_data();
    void pendingGradientIsCommittedFirst();
};

void tst_AdjustmentSession::levelsPreviewsAndCommitsOneEntry()
{
    // Follows one Levels edit from opening to undo: histograms, preview, commit through a job, and
    // a single history entry.
    EditorSession session;
    openSolid(session, 40, 100, 50, 200);
    session.beginLevels();
    QVERIFY(session.levels);
    QVERIFY(!session.canAdjustColors());
    // The histograms are counted after beginLevels has returned, so the event loop must turn
    // before they can be read.
    QTRY_VERIFY(session.levels->histogramsCounted);
    // Index 1 is the red channel, and each pixel has red 100, so the count lies in bin 100.
    QVERIFY(session.levels->histograms[1][100] > 0);

    session.updateLevels(whiteAt(200), true);
    QTRY_VERIFY(!session.levelsPreviewRunning && session.levels->preview);
    // 100 / 200 of the way: 127.5.
    QVERIFY(TestSupport::isNearPixel(TestSupport::pixelAt(*session.levels->preview, 3, 3), {128, 64, 255, 255}, 1));
    QVERIFY(session.levels->previewImage(session.document->layers[0].id));

    bool done = false;
    // commitLevels returns while the work is still to be done: the project is busy and the
    // callback has not run. The callback comes later from the event loop, when the edit is closed
    // and the busy flag is down.
    session.commitLevels([&] { done = true; });
    QVERIFY(!done);
    QVERIFY(session.isProjectBusy);
    QTRY_VERIFY(done);
    QVERIFY(!session.levels);
    QVERIFY(!session.isProjectBusy);
    QCOMPARE(titles(session), QStringList{QStringLiteral("Levels")});
    QVERIFY(TestSupport::isNearPixel(TestSupport::pixelAt(session.document->layers[0].image->image(), 20, 20),
                                     {128, 64, 255, 255}, 1));
    // Undo must bring back the earlier pixels themselves, hence a tolerance of 0 here against 1
    // for the adjusted ones.
    session.undo();
    QVERIFY(TestSupport::isNearPixel(TestSupport::pixelAt(session.document->layers[0].image->image(), 20, 20),
                                     {100, 50, 200, 255}, 0));
}

void tst_AdjustmentSession::levelsIdentityCommitPostsCompletion()
{
    EditorSession session;
    openSolid(session, 20, 10, 20, 30);
    // No update follows, so the settings are still the identity. The commit closes the edit at
    // once and records nothing, yet its callback is posted and not called inside commitLevels, so
    // a caller sees the same order as with a real commit.
    session.beginLevels();
    QVERIFY(session.levels);
    int done = 0;
    session.commitLevels([&] { ++done; });
    QVERIFY(!session.levels);
    QCOMPARE(done, 0);
    // Ignored now that nothing is open, and still posted.
    session.commitLevels([&] { ++done; });
    // Both callbacks arrive, that of the commit made with no edit open included; a caller waiting
    // for its completion is never left hanging.
    QTRY_COMPARE(done, 2);
    QVERIFY(titles(session).isEmpty());
}

void tst_AdjustmentSession::levelsHoldsFileRequests_data()
{
    QTest::addColumn<int>("ending"); // 0 cancel, 1 identity commit, 2 commit through the job
    QTest::newRow("cancelled") << 0;
    QTest::newRow("nothing to commit") << 1;
    QTest::newRow("committed") << 2;
}

void tst_AdjustmentSession::levelsHoldsFileRequests()
{
    QFETCH(int, ending);
    EditorSession session;
    openSolid(session, 20, 100, 50, 200);
    session.beginLevels();
    QVERIFY(session.levels);
    // An open sheet closes the gate for project operations. A file request made now is queued, and
    // turning the event loop alone must not run it.
    QVERIFY(!session.canStartProjectOperation());
    int ran = 0;
    session.waitForFileRequest([&] { ++ran; });
    QCoreApplication::processEvents();
    QCOMPARE(ran, 0);
    // Only the last row changes the settings, since an identity commit would skip the job. The
    // preview is switched off, so no preview is asked for here.
    if (ending == 2)
        session.updateLevels(whiteAt(200), false);
    bool done = false;
    if (ending == 0)
        session.cancelLevels();
    else
        session.commitLevels([&] { done = true; });
    QCOMPARE(ran, 0); // never inside the call that opened the gate
    // A commit clears its busy flag before the edit is gone; the request waits for both.
    QTRY_COMPARE(ran, 1);
    // When the request has run, the edit must be gone and the gate open, whichever of the three
    // ways the edit ended.
    QVERIFY(!session.levels);
    QVERIFY(session.canStartProjectOperation());
    if (ending == 2) {
        QTRY_VERIFY(done);
        QCOMPARE(titles(session), QStringList{QStringLiteral("Levels")});
    }
}

void tst_AdjustmentSession::levelsCoalescesUpdates_data()
{
    addAdjustmentKinds();
}

void tst_AdjustmentSession::levelsCoalescesUpdates()
{
    // Checks that a burst of updates does not queue a job for each: one runs, and a single pending
    // slot keeps the newest settings.
    QFETCH(bool, hue);
    HookGuard guard;
    EditorSession session;
    openSolid(session, 400, 100, 50, 200);
    if (hue) {
        session.beginHueSaturation();
    } else {
        session.beginLevels();
        // Waits until the work begun by opening the sheet is over, so that it cannot mix with the
        // jobs counted below.
        QTRY_VERIFY(session.levels->histogramsCounted);
    }
    // The hook runs in the jobs on pool threads while the test reads the count here, so the
    // counter is atomic.
    std::atomic<int> jobs = 0;
    QSemaphore gate;
    EditorSession::adjustmentJobHook = [&] {
        ++jobs;
        gate.acquire();
    };
    // 100 updates while the first job runs start exactly one more, with the last settings.
    for (int i = 0; i < 100; ++i) {
        if (hue)
            session.updateHueSaturation(saturation(-50 + i), true);
        else
            session.updateLevels(whiteAt(150 + i), true);
    }
    // Ten permits are more than the two expected jobs take, so a surplus job would show as a wrong
    // count and not as a hang.
    gate.release(10);
    if (hue) {
        QTRY_VERIFY(!session.isRenderingHuePreview && !session.pendingHueJob);
        QCOMPARE(jobs.load(), 2);
        // The expected image is computed from the edit's own source, clip and transform with the
        // last settings, so it must agree to the last bit. A preview left over from an earlier
        // update would differ.
        const HueSaturationEdit &edit = *session.hueSaturationEdit;
        const AdjustedPixels expected =
            HueSaturationFilter::run({edit.previewSource, saturation(49), edit.clip, edit.previewTransform, false});
        QCOMPARE(TestSupport::largestDifference(*edit.preview, expected.image), 0);
    } else {
        QTRY_VERIFY(!session.levelsPreviewRunning && !session.levels->pendingPreview);
        QCOMPARE(jobs.load(), 2);
        QCOMPARE(session.levels->settings, whiteAt(249));
        const QImage expected = LevelsFilter::run(session.levels->previewJob());
        QCOMPARE(TestSupport::largestDifference(*session.levels->preview, expected), 0);
    }
}

void tst_AdjustmentSession::viewPreviewThenFullResolution_data()
{
    // Each adjustment is run twice: once resting until the full preview arrives, and once
    // committed while just the reduced one exists. The two paths must commit the same pixels.
    QTest::addColumn<bool>("hue");
    QTest::addColumn<bool>("commitAtOnce");
    QTest::addColumn<int>("tolerance"); // Hue/Saturation bends more than Levels between samples
    QTest::newRow("levels, at rest") << false << false << 3;
    QTest::newRow("levels, committed while reduced") << false << true << 3;
    QTest::newRow("hue/saturation, at rest") << true << false << 4;
    QTest::newRow("hue/saturation, committed while reduced") << true << true << 4;
}

void tst_AdjustmentSession::viewPreviewThenFullResolution()
{
    QFETCH(bool, hue);
    QFETCH(bool, commitAtOnce);
    QFETCH(int, tolerance);
    // A smooth ramp with alpha falling across it, shown at 25 %: the view draws it from its
    // quarter-size level.
    QImage ramp(400, 400, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < ramp.height(); ++y) {
        uchar *row = ramp.scanLine(y);
        for (int x = 0; x < ramp.width(); ++x) {
            const int a = 255 - x / 4;
            // Straight colours are premultiplied with rounding. At x = 399 alpha is 255 - 99 = 156
            // and red is 255, stored as (255 × 156 + 127) / 255 = 156, so no channel exceeds its
            // alpha.
            const int straight[3] = {x * 255 / 399, y * 255 / 399, 160};
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = uchar((straight[c] * a + 127) / 255);
            row[4 * x + 3] = uchar(a);
        }
    }
    EditorSession session;
    session.viewport.zoom = 0.25;
    CanvasDocument document(400, 400);
    document.layers = LayerList({pixels(ramp)});
    session.document = document;
    session.setActiveLayerID(session.document->layers.back().id);
    // Reads the preview anew at each call, as it is replaced when a job ends. It must not be
    // called after the commit, when the edit it looks into is gone.
    const auto shown = [&]() -> std::optional<QImage> {
        return hue ? session.hueSaturationEdit->preview : session.levels->preview;
    };
    QImage full;
    if (hue) {
        session.beginHueSaturation();
        session.updateHueSaturation(saturation(-60), true);
        full = HueSaturationFilter::run({ramp, saturation(-60), std::nullopt, QTransform(), false}).image;
    } else {
        session.beginLevels();
        session.updateLevels(whiteAt(200), true);
        full = LevelsFilter::run({ramp, whiteAt(200), std::nullopt, QTransform()});
    }
    // The first preview is the quarter level adjusted: the full render reduced, within a few levels
    // (the filter is applied to averaged pixels rather than averaged after).
    for (int i = 0; i < 3 && !shown(); ++i) {
        // Timers do not run here, so the pass made at rest cannot replace the quarter-size preview
        // before its size is checked.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }
    QVERIFY(shown());
    QCOMPARE(shown()->size(), QSize(100, 100));
    // Level 2 is two halvings, 400 to 200 to 100, the same size as the reduced preview.
    const QImage reducedFull = DownsampleCache::shared().imageAtLevel(full, 2).image;
    QVERIFY2(TestSupport::largestDifference(*shown(), reducedFull) <= tolerance,
             qPrintable(QString::number(TestSupport::largestDifference(*shown(), reducedFull))));

    if (!commitAtOnce) {
        // At rest the full-resolution preview follows, equal to the full render.
        QTRY_COMPARE(shown()->size(), QSize(400, 400));
        QCOMPARE(TestSupport::largestDifference(*shown(), full), 0);
        QVERIFY(!session.levelsPreviewRunning && !session.isRenderingHuePreview);
    }
    bool done = false;
    if (hue)
        session.commitHueSaturation([&] { done = true; });
    else
        session.commitLevels([&] { done = true; });
    QTRY_VERIFY(done);
    QVERIFY(!session.isProjectBusy);
    QVERIFY(!session.levels && !session.hueSaturationEdit);
    // The commit renders the layer in full, never from a reduced preview.
    const QImage committed = session.document->layers[0].image->image();
    QCOMPARE(committed.size(), QSize(400, 400));
    QCOMPARE(TestSupport::largestDifference(committed, full), 0);
    // A rest that comes after the commit starts nothing.
    QTest::qWait(AdjustmentSession::restMilliseconds + 50);
    QVERIFY(!session.levelsPreviewRunning && !session.isRenderingHuePreview);
}

void tst_AdjustmentSession::viewPreviewCoversTheVisibleRegion_data()
{
    QTest::addColumn<bool>("hue");
    QTest::addColumn<QPointF>("layerAt");
    // For a layer at (200, 200) the view's 280 to 520 is 80 to 320 in the layer and 20 to 80 in
    // its quarter level. Two more pixels a side give 18 to 82, a rectangle of 64.
    QTest::addColumn<QRect>("rendered"); // level pixels: the view's part and two more a side
    // An 800 × 800 document at 25 % in a 60 × 60 view shows (280, 280) to (520, 520); the 400 × 400
    // layer is previewed from its 100 × 100 quarter level.
    QTest::newRow("levels, view inside the layer") << false << QPointF(200, 200) << QRect(18, 18, 64, 64);
    QTest::newRow("hue/saturation, view inside the layer") << true << QPointF(200, 200) << QRect(18, 18, 64, 64);
    // With the layer at the origin the view begins at 280 / 4 = 70, less 2 is 68. It runs past the
    // layer, so the part is cut at 100, which leaves 32.
    QTest::newRow("levels, view past the layer's corner") << false << QPointF(0, 0) << QRect(68, 68, 32, 32);
    // The layer starts at x = 560, right of the view's edge at 520. Nothing is rendered, but a
    // transparent preview of the level's full size is still expected.
    QTest::newRow("levels, layer off the view") << false << QPointF(560, 0) << QRect();
}

void tst_AdjustmentSession::viewPreviewCoversTheVisibleRegion()
{
    QFETCH(bool, hue);
    QFETCH(QPointF, layerAt);
    QFETCH(QRect, rendered);
    const QImage picture = rampPicture();
    EditorSession session;
    openInSmallView(session, picture, layerAt);
    // The expectation is built on the same quarter level that the preview is made from, so the
    // comparison can be exact, unlike one with a reduced full render.
    const QImage level = DownsampleCache::shared().imageAtLevel(picture, 2).image;
    QImage whole;
    if (hue) {
        session.beginHueSaturation();
        session.updateHueSaturation(saturation(-60), true);
        whole = HueSaturationFilter::run({level, saturation(-60), std::nullopt, QTransform(), false}).image;
    } else {
        session.beginLevels();
        session.updateLevels(whiteAt(200), true);
        whole = LevelsFilter::run({level, whiteAt(200), std::nullopt, QTransform()});
    }
    const auto shown = [&]() -> std::optional<QImage> {
        return hue ? session.hueSaturationEdit->preview : session.levels->preview;
    };
    settle();
    QVERIFY(shown());
    QCOMPARE(shown()->size(), QSize(100, 100));
    // The part the view shows is the whole level adjusted; the rest is left transparent.
    const QString mismatch = partMismatch(*shown(), whole, rendered);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // At rest the whole layer follows at full resolution.
    QTRY_COMPARE(shown()->size(), QSize(400, 400));
    if (hue)
        session.cancelHueSaturation();
    else
        session.cancelLevels();
    // Drains the pool, so a job still running for the cancelled sheet does not go on into the next
    // row.
    QThreadPool::globalInstance()->waitForDone();
}

void tst_AdjustmentSession::viewChangeAsksThePartShown_data()
{
    QTest::addColumn<int>("kind"); // 0 Levels, 1 Hue/Saturation, 2 Exposure (the filter sheet)
    QTest::newRow("levels") << 0;
    QTest::newRow("hue/saturation") << 1;
    QTest::newRow("filter sheet") << 2;
}

void tst_AdjustmentSession::viewChangeAsksThePartShown()
{
    QFETCH(int, kind);
    HookGuard guard;
    const QImage picture = rampPicture();
    EditorSession session;
    openInSmallView(session, picture, QPointF(200, 200));
    // The hook counts the jobs that pass through it and blocks them only while `holding` is set.
    // The first previews therefore run freely and just the scroll requests are held.
    std::atomic<int> jobs = 0;
    std::atomic<bool> holding = false;
    QSemaphore gate;
    EditorSession::adjustmentJobHook = [&] {
        ++jobs;
        if (holding)
            gate.acquire();
    };
    FilterSettings exposure;
    exposure.exposureSettings.exposure = 1;
    if (kind == 0) {
        session.beginLevels();
        session.updateLevels(whiteAt(200), true);
    } else if (kind == 1) {
        session.beginHueSaturation();
        session.updateHueSaturation(saturation(-60), true);
    } else {
        session.beginFilter(FilterKind::exposure, false);
        session.updateFilter(exposure, true);
    }
    const auto shown = [&]() -> std::optional<QImage> {
        return kind == 0 ? session.levels->preview
                         : kind == 1 ? session.hueSaturationEdit->preview : session.filterEdit->preview;
    };
    // A reference to the steps inside the open edit, not a copy, so the checks below see them
    // change. It is valid only until the sheet is cancelled.
    const PreviewSteps &steps =
        kind == 0 ? session.levels->steps : kind == 1 ? session.hueSaturationEdit->steps : session.filterEdit->steps;
    // The whole quarter level adjusted, and the part of it a view of the document shows.
    const QImage level = DownsampleCache::shared().imageAtLevel(picture, 2).image;
    // The filter sheet's expected image comes from the edit's own job for a scale of 0.25; the
    // other two are built here from the quarter level and the settings.
    const QImage whole = kind == 0 ? LevelsFilter::run({level, whiteAt(200), std::nullopt, QTransform()})
        : kind == 1 ? HueSaturationFilter::run({level, saturation(-60), std::nullopt, QTransform(), false}).image
                    : PixelFilter::run(FilterEdit::atLevel(session.filterEdit->viewJob(0.25)));
    const auto partShown = [&] {
        // Worked out anew from the current viewport at each call, so it follows the scrolls. The
        // transform takes level pixels to the document: (20, 20) times 4 plus 200 is (280, 280),
        // the view's first corner before any scroll.
        return ReducedPreview::covering(QSize(100, 100),
                                        QTransform::fromScale(4, 4) * QTransform::fromTranslate(200, 200),
                                        AdjustmentSession::visibleRegion(session), 2);
    };
    settle();
    QVERIFY(shown());
    QCOMPARE(partMismatch(*shown(), whole, partShown()), QString());
    // A scroll changes the part asked for but not the settings, so this number must be the same
    // after the scrolls.
    const int settingsStep = steps.step;

    // Before the settings rest the view scrolls three times; the first new request is held while
    // the others come, and only the latest of those is made after it.
    holding = true;
    const int before = jobs;
    const auto scroll = [&](double dx, double dy) {
        // The viewport is moved directly, so the test announces the change itself. Delivering
        // posted events alone lets the session respond without the rest timer firing.
        session.viewport.translate(QSizeF(dx, dy));
        Q_EMIT session.changed();
        QCoreApplication::sendPostedEvents();
    };
    scroll(20, 10);
    const QRect held = partShown();
    scroll(-40, 5);
    scroll(-10, -30);
    // The scrolls add up to (20, 10) when the job is held, then (-20, 15), then (-30, -15). The
    // middle position must never be rendered: the two jobs counted below are the held one and one
    // for the last position.
    const QRect last = partShown();
    QVERIFY(held.intersected(last) != held); // some of the held part is no longer shown
    holding = false;
    gate.release(10);
    settle();
    if (kind != 2)
        QCOMPARE(jobs - before, 2);
    // Still the reduced preview of the same settings, now of the part shown last and nothing else.
    QCOMPARE(steps.step, settingsStep);
    // The preview must still be the reduced one and belong to the current settings. If the full
    // one had arrived already, the check of the part shown would mean nothing.
    QVERIFY(steps.shownReduced && steps.shownStep == steps.step);
    QCOMPARE(partMismatch(*shown(), whole, last), QString());

    // At rest the whole layer follows at full resolution; a scroll then asks for nothing more.
    QTRY_COMPARE(shown()->size(), QSize(400, 400));
    scroll(30, 30);
    // The full-resolution preview covers the whole layer, so a new view position needs no new
    // pixels and no job may start.
    QVERIFY(!session.levelsPreviewRunning && !session.isRenderingHuePreview && !session.filterPreviewRunning);
    settle();
    QCOMPARE(shown()->size(), QSize(400, 400));
    // One of the three sheets is open in each row; the other two calls meet a closed sheet.
    session.cancelLevels();
    session.cancelHueSaturation();
    session.cancelFilter();
    QThreadPool::globalInstance()->waitForDone();
}

void tst_AdjustmentSession::overtakenFullPreviewStops_data()
{
    addAdjustmentKinds();
}

void tst_AdjustmentSession::overtakenFullPreviewStops()
{
    QFETCH(bool, hue);
    EditorSession session;
    openSolid(session, 300, 40, 120, 200);
    if (hue)
        session.beginHueSaturation();
    else
        session.beginLevels();
    // Finishes any work begun by opening the sheet before the zoom is changed and jobs are held.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    // Shown at 25 %: the first preview is reduced; the full one made at rest is held in its job.
    session.viewport.zoom = 0.25;
    PreviewSteps &steps = hue ? session.hueSaturationEdit->steps : session.levels->steps;
    HeldJobs held;
    // Reduced previews pass and full-resolution ones are held. The predicate reads the steps by
    // reference, so it judges each job by the state at that moment.
    const auto holdFull = [&] { held.holdWhen([&steps] { return !steps.runningReduced; }); };
    const auto fullHeld = [&] {
        return (session.levelsPreviewRunning || session.isRenderingHuePreview) && !steps.runningReduced;
    };
    holdFull();
    if (hue)
        session.updateHueSaturation(saturation(-60), true);
    else
        session.updateLevels(whiteAt(200), true);
    QTRY_VERIFY_WITH_TIMEOUT(steps.shownStep == steps.step, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(fullHeld(), 30000);
    // Keeps shared ownership of the running job's stop flag, so it can still be read after the
    // session has moved on to another job.
    const std::shared_ptr<std::atomic<bool>> first = steps.runningStop;
    QVERIFY(first && !*first);
    if (hue)
        session.updateHueSaturation(saturation(-30), true);
    else
        session.updateLevels(whiteAt(100), true);
    QVERIFY(*first); // a reduced preview of newer settings is coming: the held job is told to stop
    held.release();
    // The second settings are shown, never the first.
    const auto shownWhite = [&] {
        // With no preview the result is an invalid colour, which differs from the expected one, so
        // the wait below simply goes on.
        const std::optional<QImage> preview = hue ? session.hueSaturationEdit->preview : session.levels->preview;
        return preview ? preview->pixelColor(5, 5) : QColor();
    };
    const QColor expected = hue ? HueSaturationFilter::run({session.document->layers[0].image->image(), saturation(-30),
                                                          std::nullopt, QTransform(), false})
                                      .image.pixelColor(5, 5)
                                : LevelsFilter::run({session.document->layers[0].image->image(), whiteAt(100),
                                                     std::nullopt, QTransform()})
                                      .pixelColor(5, 5);
    // The picture is one flat colour, so the colour alone would not tell a reduced preview from a
    // full one; the step and the reduced flag are checked with it.
    QTRY_VERIFY(shownWhite() == expected && steps.shownStep == steps.step && !steps.shownReduced);
    QVERIFY(!session.levelsPreviewRunning && !session.isRenderingHuePreview);
    // A job that was told to stop is not a failure, so no message may reach the user.
    QVERIFY(!session.brushError);

    // Cancelling the sheet while a full preview is made tells that job to stop too.
    holdFull();
    if (hue)
        session.updateHueSaturation(saturation(-10), true);
    else
        session.updateLevels(whiteAt(150), true);
    QTRY_VERIFY_WITH_TIMEOUT(steps.shownStep == steps.step, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(fullHeld(), 30000);
    // Cancelling destroys the edit and with it what `steps` refers to. This copy of the pointer is
    // what lets the flag be checked afterwards.
    const std::shared_ptr<std::atomic<bool>> cancelled = steps.runningStop;
    QVERIFY(cancelled && !*cancelled);
    if (hue)
        session.cancelHueSaturation();
    else
        session.cancelLevels();
    QVERIFY(*cancelled);
    held.release();
    QTRY_VERIFY(!session.levelsPreviewRunning && !session.isRenderingHuePreview);
    QVERIFY(!session.levels && !session.hueSaturationEdit && !session.brushError);

    // A raised stop ends a full-resolution render between its strips.
    const std::atomic<bool> raised = true;
    const QImage raster = session.document->layers[0].image->image();
    // The flag is raised before the call, so the render must end with CancellationError and return
    // no image.
    QVERIFY_THROWS_EXCEPTION(CancellationError,
                             AdjustmentSession::previewAtLevel(LevelsJob{raster, whiteAt(100), std::nullopt, QTransform()},
                                                               &raised));
}

void tst_AdjustmentSession::levelsChangedLayerIsReported_data()
{
    // A new image and a mere move are both changes that a commit must notice, although a move
    // leaves the pixels as they were.
    QTest::addColumn<bool>("hue");
    QTest::addColumn<bool>("move");
    QTest::newRow("levels repainted") << false << false;
    QTest::newRow("levels moved") << false << true;
    QTest::newRow("hue repainted") << true << false;
    QTest::newRow("hue moved") << true << true;
}

void tst_AdjustmentSession::levelsChangedLayerIsReported()
{
    QFETCH(bool, hue);
    QFETCH(bool, move);
    EditorSession session;
    openSolid(session, 30, 100, 50, 200);
    bool done = false;
    if (hue) {
        session.beginHueSaturation();
        session.updateHueSaturation(saturation(-50), true);
        session.commitHueSaturation([&] { done = true; });
    } else {
        session.beginLevels();
        session.updateLevels(whiteAt(200), true);
        session.commitLevels([&] { done = true; });
    }
    // Changed while the job runs.
    ImageLayer &layer = session.document->layers.edit(0);
    if (move)
        layer.transform.x += 5;
    else
        layer.image = ImportedImage(TestSupport::solidImage(30, 30, 1, 2, 3, 255), QImage(), QStringLiteral("L"));
    QTRY_VERIFY(done);
    // The result is dropped, not applied on top of the change: there is no history entry, the user
    // gets a message, and the sheet closes all the same.
    QVERIFY(titles(session).isEmpty());
    QCOMPARE(session.brushError,
             std::optional(QStringLiteral("The layer changed while the adjustment was applied; nothing was changed.")));
    QVERIFY(!session.isProjectBusy);
    QVERIFY(!session.levels && !session.hueSaturationEdit);
}

void tst_AdjustmentSession::autoContrastAndEyedropper()
{
    EditorSession session;
    openSolid(session, 20, 64, 128, 192);
    session.beginLevels();
    // The real histograms must be in before they are replaced by hand, or the count could arrive
    // late and overwrite the made-up ones.
    QTRY_VERIFY(session.levels->histogramsCounted);
    LevelsHistograms histograms{};
    // Red spans 10 to 240, green 5 to 250 and blue 20 to 200. Auto contrast takes the outermost
    // ends over the three, 5 and 250, and sets them on the shared range 0, so the channels keep
    // their balance.
    for (int k = 10; k <= 240; ++k)
        histograms[1][size_t(k)] = 1;
    for (int k = 5; k <= 250; ++k)
        histograms[2][size_t(k)] = 1;
    for (int k = 20; k <= 200; ++k)
        histograms[3][size_t(k)] = 1;
    session.levels->histograms = histograms;
    session.autoLevels(LevelsAuto::contrast);
    QCOMPARE(session.levels->settings.ranges[0].black, 5.0);
    QCOMPARE(session.levels->settings.ranges[0].white, 250.0);

    session.setLevelsSampleMode(LevelsSample::black);
    session.sampleLevels(QPointF(-1, 5)); // outside: nothing
    QCOMPARE(session.levels->settings.ranges[1].black, 0.0);
    // The picked pixel is (64, 128, 192), and each channel's black point moves to its own value,
    // in ranges 1 to 3. The eyedropper stays active after the pick.
    session.sampleLevels(QPointF(5, 5));
    QCOMPARE(session.levels->settings.ranges[1].black, 64.0);
    QCOMPARE(session.levels->settings.ranges[2].black, 128.0);
    QCOMPARE(session.levels->settings.ranges[3].black, 192.0);
    QCOMPARE(session.levels->sampleMode, std::optional(LevelsSample::black));
    session.cancelLevels();

    // A transparent pixel changes nothing.
    openSolid(session, 20, 0, 0, 0, 0);
    session.beginLevels();
    QVERIFY(session.levels);
    session.setLevelsSampleMode(LevelsSample::black);
    session.sampleLevels(QPointF(5, 5));
    // A pixel with alpha 0 has no colour to sample. Taking its zeros for black could pass
    // unnoticed, so the test asks that the settings stay the identity.
    QVERIFY(session.levels->settings.isIdentity());
    session.cancelLevels();
}

void tst_AdjustmentSession::availability()
{
    // Levels, Hue/Saturation and the filter sheet exclude one another: a begin call made while
    // another is open is ignored and does not replace the open one.
    EditorSession session;
    openSolid(session, 20, 10, 200, 30);
    QVERIFY(session.canAdjustColors());
    session.beginHueSaturation();
    QVERIFY(session.hueSaturationEdit);
    // An open Hue/Saturation edit leaves the tests alone but refuses Levels and filters.
    QVERIFY(session.canAdjustColors());
    session.beginLevels();
    QVERIFY(!session.levels);
    session.beginFilter(FilterKind::gaussianBlur, false);
    QVERIFY(!session.filterEdit);
    session.cancelHueSaturation();
    session.beginLevels();
    QVERIFY(session.levels);
    QVERIFY(!session.canAdjust(true) && !session.canVignette());
    session.beginHueSaturation();
    QVERIFY(!session.hueSaturationEdit);
    session.cancelLevels();

    // A hidden layer cannot be adjusted, even when it is active and no sheet is open.
    session.document->layers.edit(0).isVisible = false;
    QVERIFY(!session.canAdjustColors());
}

void tst_AdjustmentSession::hueCommitIgnoresChangesWhileRunning()
{
    HookGuard guard;
    EditorSession session;
    openSolid(session, 30, 200, 40, 40);
    session.beginHueSaturation();
    session.updateHueSaturation(saturation(-100), true);
    // Lets the preview finish first, so the gate set next holds the commit's job and not a
    // preview.
    QTRY_VERIFY(!session.isRenderingHuePreview && session.hueSaturationEdit->preview);
    QSemaphore gate;
    EditorSession::adjustmentJobHook = [&] { gate.acquire(); };
    bool done = false;
    session.commitHueSaturation([&] { done = true; });
    QVERIFY(session.committingHue);
    // While the commit runs the edit is frozen: neither new settings nor a cancel may touch it,
    // because the job already works with the settings of -100.
    session.updateHueSaturation(saturation(50), true);
    QCOMPARE(session.hueSaturationEdit->settings.saturation(), -100.0);
    session.cancelHueSaturation();
    QVERIFY(session.hueSaturationEdit);
    int second = 0;
    // A second commit during the first adds no second entry, but its callback is still called,
    // once.
    session.commitHueSaturation([&] { ++second; });
    gate.release(10);
    QTRY_VERIFY(done);
    QTRY_COMPARE(second, 1);
    QCOMPARE(titles(session), QStringList{QStringLiteral("Hue/Saturation")});
    QVERIFY(!session.hueSaturationEdit);
    const TestSupport::Pixel grey = TestSupport::pixelAt(session.document->layers[0].image->image(), 10, 10);
    // Saturation -100 removes all colour, so equal channels prove that the ignored +50 never
    // reached the pixels.
    QCOMPARE(grey[0], grey[1]);
    QCOMPARE(grey[1], grey[2]);
}

void tst_AdjustmentSession::hueCommitOnTextLayerMakesPixels()
{
    EditorSession session;
    openSolid(session, 30, 200, 40, 40);
    ImageLayer &layer = session.document->layers.edit(0);
    LayerText text;
    // The text holds the identity of the image now on the layer, so the two match before the
    // adjustment.
    text.imageIdentity = layer.image->identity();
    layer.text = text;
    session.history.reset();
    session.beginHueSaturation();
    session.updateHueSaturation(HueSaturationSettings(60, 0, 0, false, ColorRange::master), true);
    bool done = false;
    session.commitHueSaturation([&] { done = true; });
    QTRY_VERIFY(done);
    // Adjusted pixels no longer come from the text, so the commit drops it and leaves a plain
    // pixel layer. Undo has to restore the text too, not just the image.
    QVERIFY(!session.document->layers[0].text);
    session.undo();
    QVERIFY(session.document->layers[0].text);
}

void tst_AdjustmentSession::targetingDrags_data()
{
    QTest::addColumn<double>("dx");
    QTest::addColumn<bool>("hue");
    QTest::addColumn<double>("expected");
    // A drag is worth half a unit per pixel: 100 px give 50. At 400 px the 200 that would result
    // is cut to the limit, 100 for saturation and 180 for hue.
    QTest::newRow("saturation 100 px") << 100.0 << false << 50.0;
    QTest::newRow("hue 100 px") << 100.0 << true << 50.0;
    QTest::newRow("saturation 400 px") << 400.0 << false << 100.0;
    QTest::newRow("hue 400 px") << 400.0 << true << 180.0;
}

void tst_AdjustmentSession::targetingDrags()
{
    QFETCH(double, dx);
    QFETCH(bool, hue);
    QFETCH(double, expected);
    EditorSession session;
    openSolid(session, 20, 40, 200, 40); // green
    session.beginHueSaturation();
    // A press is refused until targeting is switched on. The accepted press then picks the range
    // from the colour beneath it, here greens for (40, 200, 40).
    QVERIFY(!session.beginHueTargeting(QPointF(5, 5))); // targeting off
    session.setHueTargeting(true);
    QVERIFY(session.beginHueTargeting(QPointF(5, 5)));
    QCOMPARE(session.hueSaturationEdit->settings.range, ColorRange::greens);
    session.dragHueTargeting(dx, hue);
    session.endHueTargeting();
    HueSaturationSettings s = session.hueSaturationEdit->settings;
    QCOMPARE(hue ? s.hue() : s.saturation(), expected);
    // A drag changes one of the two values and must leave the other at 0.
    QCOMPARE(hue ? s.saturation() : s.hue(), 0.0);
    session.cancelHueSaturation();
    // Cancelling the sheet also switches targeting off, so it does not carry over to the next
    // edit.
    QVERIFY(!session.hueTargeting);
}

void tst_AdjustmentSession::jobFailureIsShown_data()
{
    addAdjustmentKinds();
}

void tst_AdjustmentSession::jobFailureIsShown()
{
    QFETCH(bool, hue);
    HookGuard guard;
    EditorSession session;
    openSolid(session, 20, 100, 50, 200);
    if (hue) {
        session.beginHueSaturation();
        session.updateHueSaturation(saturation(20), false);
    } else {
        session.beginLevels();
        QTRY_VERIFY(session.levels->histogramsCounted);
        session.updateLevels(whiteAt(200), false);
    }
    // Set only after opening and updating without a preview, so it is the commit's job that
    // throws. The exception must be carried from the pool thread to the session, where its text
    // becomes the message shown.
    EditorSession::adjustmentJobHook = [] { throw std::logic_error("the job broke"); };
    bool done = false;
    if (hue)
        session.commitHueSaturation([&] { done = true; });
    else
        session.commitLevels([&] { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(session.brushError, std::optional(QStringLiteral("the job broke")));
    // A failed job must clean up like a finished one: the callback runs, the busy flag drops and
    // the sheet closes, with nothing in the history.
    QVERIFY(!session.isProjectBusy);
    QVERIFY(!session.levels && !session.hueSaturationEdit);
    QVERIFY(titles(session).isEmpty());
}

void tst_AdjustmentSession::pendingGradientIsCommittedFirst_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("levels") << 0;
    QTest::newRow("hue/saturation") << 1;
    QTest::newRow("filter") << 2;
}

void tst_AdjustmentSession::pendingGradientIsCommittedFirst()
{
    QFETCH(int, kind);
    EditorSession session;
    openSolid(session, 60, 100, 50, 200);
    // Draws a gradient across the layer and ends the drag without committing, which leaves a
    // gradient edit pending. That edit has to be settled before another sheet can work on the
    // layer's pixels.
    session.selectedLayerIDs = {session.document->layers[0].id};
    session.tool = NavigationTool::gradient;
    session.beginGradient(QPointF(5, 30));
    session.moveGradient(std::nullopt, QPointF(55, 30));
    session.endGradientDrag();
    QVERIFY(session.gradientEdit);
    const auto opened = [&] {
        return kind == 0 ? session.levels.has_value()
                         : kind == 1 ? session.hueSaturationEdit.has_value() : session.filterEdit.has_value();
    };
    if (kind == 0)
        session.beginLevels();
    else if (kind == 1)
        session.beginHueSaturation();
    else
        session.beginFilter(FilterKind::gaussianBlur, false);
    // Opened from the gradient commit's completion, never inside the call.
    QVERIFY(!opened());
    QTRY_VERIFY(opened());
    // The gradient is committed as an entry of its own, and opening the sheet adds none.
    QCOMPARE(titles(session), QStringList{QStringLiteral("Gradient")});
    QVERIFY(!session.gradientEdit);
}

// Supplies main() with the application object that event delivery needs. The class with Q_OBJECT
// is defined in this source file, so the code moc makes for it has to be included after it.
QTEST_MAIN(tst_AdjustmentSession)
#include "tst_AdjustmentSession.moc"
