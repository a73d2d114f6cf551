/*
 * Drives filter edits on an EditorSession from opening to commit, cancel or refusal. beginFilter
 * opens filterEdit and starts a preview job, updateFilter changes the settings and queues another,
 * and commitFilter or cancelFilter ends the edit. Jobs finish later, so the tests wait with QTRY
 * macros on the session's state before they read results. A commit calls its completion whether or
 * not it changed the layer, and the tests count these calls besides the undo titles. Small helpers
 * build the document, capture the log and run a commit to its end.
 */
#include "session/EditorSession.h"
#include "filters/PixelFilter.h"
#include "filters/pixels/PixelAdjust.h"
#include "filters/pixels/AdjustPixels.h"
#include "raster/RasterError.h"

#include "support/AddressLimit.h"
#include "support/HeldJobs.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

// Makes the type known to Qt's meta-type system, which the FilterSettings data column and QFETCH
// rely on.
Q_DECLARE_METATYPE(FilterSettings)

namespace {

ImageLayer pixels(QImage image, const QString &name = QStringLiteral("L"))
{
    // Made in its own statement before the image is moved from: as two arguments of one call, the
    // move and the thumbnail could be evaluated in either order.
    QImage thumbnail = PixelAdjust::thumbnail(image);
    ImageLayer layer(ImportedImage(std::move(image), std::move(thumbnail), name), QPointF(0, 0));
    layer.name = name;
    return layer;
}

// A document of the layers' canvas with the last layer active.
void open(EditorSession &session, int width, int height, std::vector<ImageLayer> layers)
{
    CanvasDocument document(width, height);
    document.layers = LayerList(std::move(layers));
    session.document = document;
    session.history.reset();
    // The list must hold at least one layer, since the active one is taken with back(). The id is
    // read from the document, as layers has been moved from by then.
    session.setActiveLayerID(session.document->layers.back().id);
}

void openOpaque(EditorSession &session, int side)
{
    open(session, side, side, {pixels(TestSupport::solidImage(side, side, 40, 120, 200, 255))});
}

FilterSettings blur(double radius)
{
    FilterSettings settings;
    settings.blurRadius = radius;
    return settings;
}

QStringList titles(const EditorSession &session)
{
    QStringList result;
    for (const auto &entry : session.history.undoEntries())
        result << entry.title;
    return result;
}

// Collects Qt's log messages while it lives, in place of the previous handler, which the
// destructor puts back. Qt takes a plain function pointer, so the lambda can capture nothing and
// the lines are static; a second capture clears those of the first.
struct LogCapture
{
    static inline QStringList lines;
    QtMessageHandler previous;
    LogCapture()
    {
        lines.clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            lines << text;
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    bool contains(const QString &text) const { return lines.join(QLatin1Char('\n')).contains(text); }
};

// Commits the open edit and waits until the completion has run.
int commitAndWait(EditorSession &session)
{
    int completions = 0;
    session.commitFilter([&] { ++completions; });
    // On failure the QTRY macros leave the enclosing function with a plain return. The lambda
    // gives them a void function to leave, since this one returns an int; the code after it still
    // runs and a timeout comes back as 0.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(completions > 0, 20000); }();
    // Runs the event loop a little longer, so that a second call of the completion would be
    // counted and show up as 2.
    QTest::qWait(20);
    return completions;
}

} // namespace

class tst_FilterSession : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void commitsOneStepAndUndoes();
    void previewQueueKeepsTheLatest();
    void viewLevelWhileMovingNeverAStaleMix();
    void unwantedPreviewStops_data();
    void unwantedPreviewStops();
    void previewOffAndCommitting();
    void identityCancels();
    void replacedLayerIsLeftAlone();
    void gatesRefuse_data();
    void gatesRefuse();
    void repeatsTheLastFilter();
    void disabledMaskIsRecut();
    void failedCommitClearsBusy();
    void blankLayerVignette();
    void kindsPreviewAndCommit_data();
    void kindsPreviewAndCommit();
};

void tst_FilterSession::commitsOneStepAndUndoes()
{
    EditorSession session;
    openOpaque(session, 100);
    const ImportedImage before = *session.document->layers[0].image;
    session.beginFilter(FilterKind::gaussianBlur, false);
    QVERIFY(session.filterEdit);
    QVERIFY(!session.canEditLayers());
    session.updateFilter(blur(10), true);
    QTRY_VERIFY(!session.filterEdit->isRendering);
    QVERIFY(session.filterEdit->preview);
    // The sizes in these tests fit a margin of 3 x radius + 2 pixels on each side: a radius of 10
    // gives 32, and 100 + 2 x 32 = 164. The layer is displayed at the grown width too, so the
    // picture inside keeps its scale.
    QCOMPARE(session.filterEdit->preview->size(), QSize(164, 164));
    QCOMPARE(session.displayedTransform(session.document->layers[0]).width, 164.0);

    QCOMPARE(commitAndWait(session), 1);
    QVERIFY(!session.filterEdit);
    QVERIFY(!session.isProjectBusy);
    QCOMPARE(titles(session), QStringList{QStringLiteral("Gaussian Blur")});
    const ImageLayer &after = session.document->layers[0];
    // The commit trims the margin: 27 of the 32 pixels stay on each side, so 100 + 2 x 27 = 154.
    // Equal margins leave the centre at 50.
    QCOMPARE(after.image->size(), QSize(154, 154));
    QCOMPARE(after.transform.x + after.transform.width / 2, 50.0);
    QCOMPARE(after.transform.y + after.transform.height / 2, 50.0);
    QCOMPARE(session.lastFilter, std::optional(FilterKind::gaussianBlur));
    QCOMPARE(session.filterSettings.blurRadius, 10.0);

    session.undo();
    QVERIFY(session.document->layers[0].image == before);
    QCOMPARE(session.document->layers[0].transform.width, 100.0);
}

void tst_FilterSession::previewQueueKeepsTheLatest()
{
    EditorSession session;
    openOpaque(session, 600);
    session.beginFilter(FilterKind::gaussianBlur, false);
    // Opening starts the first job at once. The three updates follow without a turn of the event
    // loop, so that job still counts as running and they have to wait.
    QVERIFY(session.filterPreviewRunning);
    QVERIFY(!session.filterEdit->pendingJob);
    session.updateFilter(blur(3), true);
    session.updateFilter(blur(4), true);
    session.updateFilter(blur(5), true);
    QVERIFY(session.filterEdit->pendingJob);
    // There is one waiting place: 4 replaces 3 and 5 replaces 4, so the two middle radii are not
    // rendered.
    QCOMPARE(session.filterEdit->pendingJob->settings.blurRadius, 5.0);
    QTRY_VERIFY(!session.filterEdit->isRendering && !session.filterPreviewRunning);
    QVERIFY(!session.filterEdit->pendingJob);
    QCOMPARE(session.filterEdit->previewSettings->blurRadius, 5.0);
    session.cancelFilter();
    QVERIFY(!session.filterEdit);
}

void tst_FilterSession::viewLevelWhileMovingNeverAStaleMix()
{
    // A 2400 × 600 layer shown at 25 %: its previews are made from a 2048-pixel raster at rest and
    // from the view's quarter level while the settings move.
    EditorSession session;
    session.viewport.zoom = 0.25;
    open(session, 2400, 600, {pixels(TestSupport::solidImage(2400, 600, 40, 120, 200, 255))});
    struct Install
    {
        double radius;
        QSize size;
    };
    std::vector<Install> installs;
    int seen = session.previewRevision;
    bool movedDuringFull = false;
    connect(&session, &EditorSession::changed, this, [&] {
        if (!session.filterEdit)
            return;
        FilterEdit &edit = *session.filterEdit;
        // The changed signal also comes for other reasons than a new preview, so previewRevision
        // tells when one has been installed and keeps it from being recorded twice.
        if (session.previewRevision != seen && edit.preview) {
            seen = session.previewRevision;
            installs.push_back({edit.previewSettings->blurRadius, edit.preview->size()});
        }
        // The settings move again just as the full render of radius 4 has started.
        if (!movedDuringFull && session.filterPreviewRunning && !edit.steps.runningReduced
            && edit.settings.blurRadius == 4 && !installs.empty()) {
            // Set before the call, because updateFilter can emit changed and re-enter this
            // handler.
            movedDuringFull = true;
            session.updateFilter(blur(6), true);
        }
    });
    session.beginFilter(FilterKind::gaussianBlur, false);
    session.updateFilter(blur(4), true);
    QTRY_VERIFY_WITH_TIMEOUT(movedDuringFull, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!installs.empty() && installs.back().radius == 6
                                 && installs.back().size == session.filterEdit->previewSource.size(),
                             10000);
    // Radius 4 shows at the level of its grown raster (2428 × 628 a quarter a side, rounded up);
    // its full render, overtaken, never lands; radius 6 shows reduced, then in full.
    QVERIFY(std::any_of(installs.begin(), installs.end(),
                        [](const Install &i) { return i.radius == 4 && i.size == QSize(607, 157); }));
    for (const Install &install : installs) {
        if (install.radius == 4)
            QCOMPARE(install.size, QSize(607, 157));
    }
    // Radius 6 adds 20 pixels a side: 2440 x 640, and a quarter of that is 610 x 160.
    QVERIFY(std::any_of(installs.begin(), installs.end(),
                        [](const Install &i) { return i.radius == 6 && i.size == QSize(610, 160); }));
    // The longer side is brought down to 2048 and the other follows: 640 x 2048 / 2440 = 537.2, so
    // 537. The displayed width stays in document units, 2440, whatever raster is shown.
    QCOMPARE(session.filterEdit->previewSource.size(), QSize(2048, 537));
    QCOMPARE(session.displayedTransform(session.document->layers[0]).width, 2440.0);

    // The commit renders the layer in full, grown by the blur.
    QCOMPARE(commitAndWait(session), 1);
    const QSize committed = session.document->layers[0].image->size();
    QVERIFY(committed.width() > 2400 && committed.height() > 600);
}

void tst_FilterSession::unwantedPreviewStops_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("overtaken by a reduced preview") << "move";
    QTest::newRow("committed") << "commit";
    QTest::newRow("cancelled") << "cancel";
}

void tst_FilterSession::unwantedPreviewStops()
{
    QFETCH(QString, then);
    // A 2400 × 600 layer shown at 25 %: reduced previews while the radius moves, the 2048-pixel
    // raster at rest. The rest render of radius 4 is held in its job until the edit moves on.
    EditorSession session;
    session.viewport.zoom = 0.25;
    open(session, 2400, 600, {pixels(TestSupport::solidImage(2400, 600, 40, 120, 200, 255))});
    const ImportedImage before = *session.document->layers[0].image;
    HeldJobs held;
    session.beginFilter(FilterKind::gaussianBlur, false);
    PreviewSteps &steps = session.filterEdit->steps;
    // Holds the jobs that start while the running preview is a full one; reduced previews pass.
    held.holdWhen([&steps] { return !steps.runningReduced; });
    session.updateFilter(blur(4), true);
    // shownStep equals step once the shown preview belongs to the newest settings. Both waits are
    // needed: the first sees the reduced preview of radius 4 shown, the second sees its full
    // render running, which is the job being held. Acting earlier would overtake the reduced
    // render instead.
    QTRY_VERIFY_WITH_TIMEOUT(steps.shownStep == steps.step && steps.shownReduced, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(session.filterPreviewRunning && !steps.runningReduced, 30000);
    // A shared copy of the flag, so it can be read after the edit that owns steps has ended.
    const std::shared_ptr<std::atomic<bool>> stop = steps.runningStop;
    QVERIFY(stop && !*stop);

    const LogCapture log;
    int completions = 0;
    if (then == "move")
        session.updateFilter(blur(6), true);
    else if (then == "commit")
        session.commitFilter([&] { ++completions; });
    else
        session.cancelFilter();
    // The flag is up as soon as the call returns, before the held job goes on; released first, the
    // render could finish in full.
    QVERIFY(*stop);
    held.release();
    // The held render stops at its first look and shows nothing, not even an error.
    QTRY_VERIFY(log.contains(QStringLiteral("a filter preview stopped part-way")));
    QVERIFY(!session.brushError);

    if (then == "move") {
        // Radius 6 lands, reduced and then at rest in full; radius 4 in full never does.
        QTRY_VERIFY(steps.shownStep == steps.step && !steps.shownReduced);
        QCOMPARE(session.filterEdit->previewSettings->blurRadius, 6.0);
        QCOMPARE(session.filterEdit->preview->size(), session.filterEdit->previewSource.size());
        QVERIFY(!session.filterEdit->error);
        QVERIFY(!session.filterEdit->isRendering && !session.filterPreviewRunning);
        // The commit after it renders the whole layer, as one run outside any stop does.
        FilterJob job;
        // Taken before the commit, which closes the edit these values come from. The job is run
        // and trimmed as a commit does it, and the two images must be equal.
        job.source = session.filterEdit->workingRaster();
        job.settings = blur(6);
        job.transform = session.filterEdit->sourceToDocument;
        const QImage whole =
            PixelFilter::trimmed(PixelFilter::run(job), *session.filterEdit->grownTransform).first;
        QCOMPARE(commitAndWait(session), 1);
        QCOMPARE(session.document->layers[0].image->image(), whole);
        // The middle of the opaque layer keeps its colour (the weights add up to one).
        QCOMPARE(whole.pixelColor(whole.width() / 2, whole.height() / 2), QColor(40, 120, 200));
    } else if (then == "commit") {
        // The commit is not stopped by the preview's raised flag: radius 4 in full.
        QTRY_COMPARE(completions, 1);
        QVERIFY(!session.filterEdit && !session.isProjectBusy);
        QCOMPARE(titles(session), QStringList{QStringLiteral("Gaussian Blur")});
        const QImage after = session.document->layers[0].image->image();
        QVERIFY(after.width() > 2400 && after.height() > 600);
        QCOMPARE(after.pixelColor(after.width() / 2, after.height() / 2), QColor(40, 120, 200));
    } else {
        QVERIFY(!session.filterEdit);
        // The edit closes at once, but its job is tracked by the session and ends later.
        QTRY_VERIFY(!session.filterPreviewRunning);
        QVERIFY(session.document->layers[0].image->identity() == before.identity());
        QVERIFY(titles(session).isEmpty());
    }
}

void tst_FilterSession::previewOffAndCommitting()
{
    EditorSession session;
    openOpaque(session, 64);
    session.beginFilter(FilterKind::bloomGlow, false);
    QTRY_VERIFY(!session.filterEdit->isRendering);
    QVERIFY(session.filterEdit->preview);
    session.updateFilter(session.filterEdit->settings, false);
    QVERIFY(!session.filterEdit->preview);
    QVERIFY(session.filterEdit->previewSettings);

    session.updateFilter(session.filterEdit->settings, true);
    int completions = 0;
    session.commitFilter([&] { ++completions; });
    QVERIFY(session.filterEdit->isCommitting);
    // Created after commitFilter, so signals from starting the commit are not counted. While the
    // commit runs, a changed setting and a cancel must both be ignored without a signal.
    QSignalSpy changes(&session, &EditorSession::changed);
    const FilterSettings stored = session.filterEdit->settings;
    session.updateFilter(blur(40), true);
    session.cancelFilter();
    QCOMPARE(changes.count(), 0);
    QVERIFY(session.filterEdit->settings == stored);
    int second = 0;
    // A second commit of the same edit adds no step, yet its completion is called too, so its
    // caller is not left waiting.
    session.commitFilter([&] { ++second; });
    QTRY_COMPARE(completions, 1);
    QTRY_COMPARE(second, 1);
    QTest::qWait(20);
    QCOMPARE(completions, 1);
    QCOMPARE(titles(session), QStringList{QStringLiteral("Bloom / Glow")});
}

void tst_FilterSession::identityCancels()
{
    EditorSession session;
    openOpaque(session, 50);
    session.beginFilter(FilterKind::vignette, false);
    FilterSettings none;
    // A vignette of amount 0 changes no pixel. The commit then closes the edit like a cancel: no
    // undo step and no last filter, but the completion still runs once.
    none.vignetteAmount = 0;
    session.updateFilter(none, true);
    QCOMPARE(commitAndWait(session), 1);
    QVERIFY(!session.filterEdit);
    QVERIFY(titles(session).isEmpty());
    QVERIFY(!session.lastFilter);
}

void tst_FilterSession::replacedLayerIsLeftAlone()
{
    EditorSession session;
    openOpaque(session, 80);
    session.beginFilter(FilterKind::motionBlur, false);
    int completions = 0;
    session.commitFilter([&] { ++completions; });
    const QImage other = TestSupport::solidImage(80, 80, 1, 2, 3, 255);
    const ImportedImage replacement(other, PixelAdjust::thumbnail(other), QStringLiteral("R"));
    // Swapped in right after the commit has started. Its result belongs to the old image and must
    // be dropped without a step or an error, or it would overwrite the replacement.
    session.document->layers.edit(0).image = replacement;
    QTRY_COMPARE(completions, 1);
    QVERIFY(!session.filterEdit);
    QVERIFY(titles(session).isEmpty());
    QVERIFY(!session.brushError);
    QVERIFY(session.document->layers[0].image == replacement);
}

void tst_FilterSession::gatesRefuse_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("hidden layer") << QStringLiteral("hidden");
    QTest::newRow("group") << QStringLiteral("group");
    QTest::newRow("two selected") << QStringLiteral("two");
    QTest::newRow("empty selection") << QStringLiteral("empty");
    QTest::newRow("mask target") << QStringLiteral("mask");
}

void tst_FilterSession::gatesRefuse()
{
    QFETCH(QString, state);
    EditorSession session;
    ImageLayer first = pixels(TestSupport::solidImage(20, 20, 9, 9, 9, 255), QStringLiteral("A"));
    ImageLayer second = pixels(TestSupport::solidImage(20, 20, 9, 9, 9, 255), QStringLiteral("B"));
    if (state == QLatin1String("hidden"))
        second.isVisible = false;
    if (state == QLatin1String("group")) {
        second.image.reset();
        second.isGroup = true;
    }
    open(session, 20, 20, {first, second});
    if (state == QLatin1String("two"))
        session.selectedLayerIDs.insert(first.id);
    // A selection with an empty path covers nothing, which is not the same as having no selection:
    // the other tests set none and their filters open.
    if (state == QLatin1String("empty"))
        session.document->selection = DocumentSelection(QPainterPath());
    if (state == QLatin1String("mask"))
        session.isMaskSelected = true;
    QVERIFY(!session.canAdjustColors());
    const LogCapture log;
    session.beginFilter(FilterKind::gaussianBlur, false);
    QVERIFY(!session.filterEdit);
    QVERIFY(log.contains(QStringLiteral("a filter cannot open here")));
}

void tst_FilterSession::repeatsTheLastFilter()
{
    EditorSession session;
    openOpaque(session, 40);
    {
        const LogCapture log;
        int completions = 0;
        session.repeatLastFilter([&] { ++completions; });
        QTRY_COMPARE(completions, 1);
        QVERIFY(log.contains(QStringLiteral("no last filter to run here")));
    }
    session.beginFilter(FilterKind::gaussianBlur, false);
    session.updateFilter(blur(2), true);
    commitAndWait(session);
    // A cancelled edit must not become the last filter: the repeat below adds a second Gaussian
    // Blur, not Curves.
    session.beginFilter(FilterKind::curves, false);
    session.cancelFilter();
    // The cancelled edit's preview job ends on its own.
    QTRY_VERIFY(!session.filterPreviewRunning);
    QVERIFY(session.canRepeatLastFilter());
    // The repeat opens its edit once a pending gradient is settled, with no preview shown.
    bool sawRepeating = false;
    // The repeated edit is gone by the time the completion has run, so its state is noted from the
    // signal while it is open.
    connect(&session, &EditorSession::changed, this, [&] {
        sawRepeating = sawRepeating
            || (session.filterEdit && session.filterEdit->repeating && !session.filterEdit->showsPreview);
    });
    int completions = 0;
    session.repeatLastFilter([&] { ++completions; });
    QTRY_COMPARE(completions, 1);
    QVERIFY(sawRepeating);
    QVERIFY(!session.filterEdit);
    QCOMPARE(titles(session), (QStringList{QStringLiteral("Gaussian Blur"), QStringLiteral("Gaussian Blur")}));
}

void tst_FilterSession::disabledMaskIsRecut()
{
    EditorSession session;
    ImageLayer layer = pixels(TestSupport::solidImage(60, 60, 40, 120, 200, 255));
    const QImage grey = TestSupport::solidGrey(60, 60, 200);
    layer.mask = LayerMask(LayerMask::assetFrom(grey), false, std::nullopt, true);
    open(session, 60, 60, {layer});
    session.beginFilter(FilterKind::gaussianBlur, false);
    session.updateFilter(blur(4), true);
    commitAndWait(session);
    QVERIFY(!session.brushError);
    QCOMPARE(titles(session), QStringList{QStringLiteral("Gaussian Blur")});
    const ImageLayer &after = session.document->layers[0];
    QVERIFY(after.mask);
    QVERIFY(!after.mask->enabled);
    // The blur makes the layer larger. A mask left at 60 x 60 would no longer match it once
    // switched on again, so it is cut to the new size even while disabled.
    QCOMPARE(after.mask->image.size(), after.image->size());
}

void tst_FilterSession::failedCommitClearsBusy()
{
    EditorSession session;
    openOpaque(session, 3000);
    session.beginFilter(FilterKind::gaussianBlur, false);
    session.updateFilter(blur(8), true);
    // The preview has to finish before the address space is limited, so that the commit is what
    // runs out of memory.
    QTRY_VERIFY_WITH_TIMEOUT(!session.filterEdit->isRendering, 20000);
    int completions = 0;
    {
        // 48 << 20 is 48 MiB. With 26 pixels of margin a side, one raster takes 3052 x 3052 x 4,
        // about 37 million bytes, so two of them do not fit in that. The limit object lives to the
        // end of this block.
        const AddressLimit limit(48 << 20);
        if (!limit.active)
            QSKIP("the address space cannot be limited here");
        session.commitFilter([&] { ++completions; });
        QTRY_VERIFY_WITH_TIMEOUT(completions == 1, 20000);
    }
    // A commit that fails must end as fully as one that succeeds: left busy or with the edit open,
    // the session would stay blocked for further edits.
    QVERIFY(!session.isProjectBusy);
    QVERIFY(!session.filterEdit);
    QCOMPARE(session.brushError, std::optional(QString::fromUtf8(RasterError(RasterError::renderFailed).what())));
    QVERIFY(titles(session).isEmpty());
}

void tst_FilterSession::blankLayerVignette()
{
    EditorSession session;
    open(session, 40, 30, {ImageLayer(QStringLiteral("Empty"), QSizeF(40, 30))});
    // An empty layer has no pixels to adjust, but a vignette can be drawn over its area, so the
    // two gates differ.
    QVERIFY(session.canVignette());
    QVERIFY(!session.canAdjustColors());
    session.beginFilter(FilterKind::vignette, false);
    QVERIFY(session.filterEdit);
    QVERIFY(session.filterEdit->blankSource);
    QCOMPARE(session.filterEdit->area, std::optional(QRectF(0, 0, 40, 30)));
    QVERIFY(!session.document->layers[0].image);
    session.cancelFilter();

    // A huge empty layer is refused with the limit message, no edit open.
    open(session, 40, 30, {ImageLayer(QStringLiteral("Huge"), QSizeF(40'000, 30))});
    session.beginFilter(FilterKind::vignette, false);
    QVERIFY(!session.filterEdit);
    QVERIFY(session.brushError);
}

void tst_FilterSession::kindsPreviewAndCommit_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<FilterSettings>("settings");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QList<int>>("expected");
    const QPoint centre(20, 20);
    FilterSettings s;
    // The points turn the channel around: red 40 becomes 255 - 40 = 215, and green and blue stay.
    s.curves.channels[1] = {{0, 255}, {255, 0}};
    QTest::newRow("curves") << int(FilterKind::curves) << s << centre << QList<int>{215, 120, 200, 255};
    s = FilterSettings();
    // One stop doubles linear light: 40 is about 0.021 in linear sRGB, doubled 0.042, which
    // encodes back to 58. 200 goes past 1 and is clipped at 255.
    s.exposureSettings.exposure = 1;
    QTest::newRow("exposure") << int(FilterKind::exposure) << s << centre << QList<int>{58, 165, 255, 255};
    // Black to white: the BT.709 luminance of 40, 120, 200 is 109.
    QTest::newRow("gradient map") << int(FilterKind::gradientMap) << FilterSettings() << centre
                                  << QList<int>{109, 109, 109, 255};
    s = FilterSettings();
    s.blackWhiteSettings = {100, 100, 100, 100, 100, 100, false, 40, 20};
    QTest::newRow("black & white") << int(FilterKind::blackWhite) << s << centre << QList<int>{200, 200, 200, 255};
    s = FilterSettings();
    s.colorBalanceSettings.midYellowBlue = -60;
    s.colorBalanceSettings.preserveLuminosity = false;
    // The expected pixel comes from adjust_color_balance itself, run on a single pixel with -60
    // passed as -0.6. This row therefore checks that the settings reach the function in the right
    // place and scale, not the formula.
    uint8_t balanced[4] = {40, 120, 200, 255};
    const float none[3] = {0, 0, 0};
    const float mid[3] = {0, 0, -0.6f};
    adjust_color_balance(balanced, 1, 1, 4, none, mid, none, 0);
    QTest::newRow("color balance") << int(FilterKind::colorBalance) << s << centre
                                   << QList<int>{balanced[0], balanced[1], balanced[2], balanced[3]};
    // Pincushion shrinks the picture and leaves the corners transparent.
    s = FilterSettings();
    s.lensDistortion = -100;
    QTest::newRow("lens correction") << int(FilterKind::lensCorrection) << s << QPoint(0, 0)
                                     << QList<int>{0, 0, 0, 0};
}

// Each kind opened on a 40, 120, 200 picture previews and commits the pixels of its formula as
// one undoable step.
void tst_FilterSession::kindsPreviewAndCommit()
{
    QFETCH(int, kind);
    QFETCH(FilterSettings, settings);
    QFETCH(QPoint, at);
    QFETCH(QList<int>, expected);
    const auto pixelOf = [&](const QImage &image) {
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        const uchar *px = rgba.constBits() + at.y() * rgba.bytesPerLine() + 4 * at.x();
        return QList<int>{px[0], px[1], px[2], px[3]};
    };
    EditorSession session;
    open(session, 40, 40, {pixels(TestSupport::solidImage(40, 40, 40, 120, 200, 255))});
    const ImportedImage before = *session.document->layers[0].image;
    session.beginFilter(FilterKind(kind), false);
    QVERIFY(session.filterEdit);
    session.updateFilter(settings, true);
    QTRY_VERIFY_WITH_TIMEOUT(!session.filterEdit->isRendering && !session.filterPreviewRunning, 20000);
    QVERIFY(!session.filterEdit->error);
    QVERIFY(session.filterEdit->preview);
    // None of these kinds grows the layer here, so the point names the same pixel in the preview
    // and in the committed image.
    QCOMPARE(session.filterEdit->preview->size(), QSize(40, 40));
    QCOMPARE(pixelOf(*session.filterEdit->preview), expected);

    QCOMPARE(commitAndWait(session), 1);
    QVERIFY(!session.brushError);
    QCOMPARE(titles(session), QStringList{rawValue(FilterKind(kind))});
    const QImage after = session.document->layers[0].image->image();
    QCOMPARE(after.size(), QSize(40, 40));
    QCOMPARE(pixelOf(after), expected);
    session.undo();
    QVERIFY(session.document->layers[0].image == before);
}

QTEST_MAIN(tst_FilterSession)
#include "tst_FilterSession.moc"
