// Working on the picture while the Camera Raw Filter is open: the readout under the pointer, the
// targeted drag, the eyedroppers and the upright guides, driven through the session as the canvas
// drives them.
#include "session/EditorSession.h"

#include "filters/pixels/PixelAdjust.h"
#include "raster/RasterSnapshot.h"
#include "support/AddressLimit.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Both are passed as pointer coordinates. NaN fails every ordered comparison, so a test such as x
// < 0 || x >= width lets it through, and converting NaN or an infinity to an integer is undefined
// in C++.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Writes the four bytes as they are, in the order red, green, blue, alpha. The values must already
// be premultiplied, so no colour byte may exceed a, and x and y must lie inside the image, as
// nothing is checked here.
void setPixel(QImage &image, int x, int y, uchar r, uchar g, uchar b, uchar a)
{
    uchar *p = image.scanLine(y) + 4 * x;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

// 12 × 4, opaque (10, 20, 30) but for: (0, 0) red 1 at alpha 2, (1, 0) 200 at alpha 200,
// (2, 0) transparent, (3, 0) grey 0.5 (1 at alpha 2), (4, 0) straight (0.5, 1, 0): hue 90,
// (10, 3) (50, 60, 70).
QImage fixture()
{
    // The low alphas are there to get exact fractions: 1 at alpha 2 is exactly 0.5, which an
    // opaque byte cannot give, since 127.5 / 255 does not exist in 8 bits.
    QImage image = TestSupport::solidImage(12, 4, 10, 20, 30, 255);
    setPixel(image, 0, 0, 1, 0, 0, 2);
    setPixel(image, 1, 0, 200, 200, 200, 200);
    setPixel(image, 2, 0, 0, 0, 0, 0);
    setPixel(image, 3, 0, 1, 1, 1, 2);
    setPixel(image, 4, 0, 1, 2, 0, 2);
    // Straight (0.5, 1, 0) has green as its maximum and a chroma of 1, so the hue is 60 × (2 + (0
    // - 0.5) / 1) = 90.
    setPixel(image, 10, 3, 50, 60, 70, 255);
    return image;
}

// With the default origin the layer sits at (0, 0), and points on the document are then also pixel
// positions in the image.
ImageLayer layerOf(const QImage &image, QPointF origin = {})
{
    return ImageLayer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("L")), origin);
}

// A session whose only layer is `layer` on a document of the given size, with a filter edit of
// the kind open on it. Its first preview is not taken in until events are processed.
void open(EditorSession &session, const ImageLayer &layer, QSize document, FilterKind kind = FilterKind::cameraRaw)
{
    CanvasDocument made(document.width(), document.height());
    made.layers = LayerList({layer});
    // The document goes in before the history is reset, so a test starts with no undo entries and
    // can later check that a tool added none.
    session.document = made;
    session.history.reset();
    // The ID is read back from the document the session now holds, and the layer is made active
    // before the filter opens on it.
    session.setActiveLayerID(session.document->layers.back().id);
    session.beginFilter(kind, false);
}

// The document is exactly as large as the image, so the image's edges are also the document's
// edges.
void open(EditorSession &session, const QImage &image, FilterKind kind = FilterKind::cameraRaw)
{
    open(session, layerOf(image), image.size(), kind);
}

// Needs an open edit, as filterEdit is dereferenced unchecked. The reference points into the edit
// itself, so it shows later changes and must not be used once the edit has ended.
const CameraRawSettings &raw(const EditorSession &session)
{
    return session.filterEdit->settings.cameraRaw;
}

// Writable on purpose: the tests arm a tool by setting its flag here. That is a plain assignment,
// so it emits no signal and does not disturb a spy's count. An edit must be open.
CameraRawPanel &panel(EditorSession &session)
{
    return session.filterEdit->cameraRawPanel;
}

// Waits for the pool first, then runs the event loop so that results posted to this thread are
// handled. Several rounds are made because handling one event can post another; a job started
// during those rounds is not waited for.
void finishJobs()
{
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Every preview the edit asked for has ended and been taken in.
void settle(EditorSession &session)
{
    // The macro keeps processing events while it polls, which is what lets a finished render be
    // taken in. On a timeout it fails the test but returns only from this helper, so the caller's
    // next lines still run.
    QTRY_VERIFY_WITH_TIMEOUT(!session.filterEdit->isRendering && !session.filterPreviewRunning, 20000);
}

void close(EditorSession &session)
{
    // The edit may already be gone, so it is cancelled only if still open. The jobs are then
    // finished while the session is alive, before it goes out of scope in the test.
    if (session.filterEdit)
        session.cancelFilter();
    finishJobs();
}

using Readout = std::optional<std::array<int32_t, 3>>;

} // namespace

// Lets Readout be a column type for addColumn and QFETCH. The macro specialises a Qt template, so
// it has to stand at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Readout)

class tst_CameraRawCanvas : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test takes the private slots as tests. One ending in _data fills a table, and the slot of
    // the same name without the ending runs once for each row.
    void readoutUnpremultiplies_data();
    void readoutUnpremultiplies();
    void readoutEmitsOnlyOnChange();
    void readoutFollowsTheAcceptedPreview();
    void sampleAnalysesTheColour_data();
    void sampleAnalysesTheColour();
    void normalisedPointStaysBelowOne();
    void nothingWithoutACameraRawEdit();
    void parametricDragMovesTheRegionUnderThePress();
    void pointDragMovesTheNearestPoint();
    void mixerDragMovesTheFamiliesByWeight();
    void dragStartsOnlyOnAPixel_data();
    void dragStartsOnlyOnAPixel();
    void fastDragKeepsOnePreviewWaiting();
    void whiteBalanceNeutralisesTheLayerPixel();
    void whiteBalanceIgnoresWhatCannotBeNeutralised_data();
    void whiteBalanceIgnoresWhatCannotBeNeutralised();
    void whiteBalanceFailureShowsItsOwnTitle();
    void defringeTakesTheNearerFringe_data();
    void defringeTakesTheNearerFringe();
    void pointColourAddsThenRepicks();
    void pointColourWeighsTheClickedPastel();
    void pointColourListIsFull();
    void guidesAppendAndSwitchToGuided();
    void guideEndStaysInsideThePicture();
};

void tst_CameraRawCanvas::readoutUnpremultiplies_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<Readout>("expected");
    // Straight red is 1 × 255 / 2 = 127.5, which has to round up to 128; cutting the fraction off
    // would give 127.
    QTest::newRow("red 1 at alpha 2") << QPointF(0.5, 0.5) << Readout({128, 0, 0});
    QTest::newRow("200 at alpha 200") << QPointF(1.2, 0.7) << Readout({255, 255, 255});
    // Flooring gives pixel (10, 3). Rounding would give x = 11, which is still inside the picture
    // but has the colour (10, 20, 30).
    QTest::newRow("opaque, floored") << QPointF(10.9, 3.2) << Readout({50, 60, 70});
    // Alpha 0 leaves no colour to divide out, so the readout is empty instead of black.
    QTest::newRow("transparent") << QPointF(2.5, 0.5) << Readout();
    // The width is 12, so x = 12 is the first position outside: the right edge is exclusive.
    QTest::newRow("right of the raster") << QPointF(12, 0) << Readout();
    // Floored, -0.01 becomes -1 and is outside. Cutting towards zero would wrongly read the opaque
    // pixel (0, 1).
    QTest::newRow("negative") << QPointF(-0.01, 1) << Readout();
    QTest::newRow("NaN") << QPointF(notANumber, 1) << Readout();
    QTest::newRow("infinite") << QPointF(1, inf) << Readout();
}

void tst_CameraRawCanvas::readoutUnpremultiplies()
{
    QFETCH(QPointF, point);
    QFETCH(Readout, expected);
    EditorSession session;
    open(session, fixture());
    // A made-up readout is put in first, so the rows that expect nothing prove that the old value
    // is cleared and not just that none was set.
    panel(session).readout = std::array<int32_t, 3>{1, 2, 3};
    session.updateCameraRawReadout(point);
    QCOMPARE(panel(session).readout, expected);
    close(session);
}

void tst_CameraRawCanvas::readoutEmitsOnlyOnChange()
{
    EditorSession session;
    open(session, fixture());
    // The spy starts after the edit is open, so signals from opening are not counted. No events
    // are processed before the last check, so a finished preview cannot add to the count either.
    QSignalSpy changed(&session, &EditorSession::changed);
    session.updateCameraRawReadout(QPointF(5.1, 1.1));
    QCOMPARE(changed.count(), 1);
    // Within the pixel, and on to another pixel of the same colour: nothing to redraw.
    session.updateCameraRawReadout(QPointF(5.9, 1.9));
    session.updateCameraRawReadout(QPointF(6.5, 1.5));
    QCOMPARE(changed.count(), 1);
    // A transparent pixel empties it once; the next opaque pixel fills it again.
    session.updateCameraRawReadout(QPointF(2.5, 0.5));
    session.updateCameraRawReadout(QPointF(2.6, 0.6));
    QCOMPARE(changed.count(), 2);
    QVERIFY(!panel(session).readout);
    // This pixel is (50, 60, 70), unlike the colour shown first, so the value compared below
    // cannot be left over from the earlier moves.
    session.updateCameraRawReadout(QPointF(10.5, 3.5));
    QCOMPARE(changed.count(), 3);
    QCOMPARE(panel(session).readout, Readout({50, 60, 70}));
    close(session);
}

void tst_CameraRawCanvas::readoutFollowsTheAcceptedPreview()
{
    EditorSession session;
    open(session, TestSupport::solidImage(8, 8, 100, 100, 100, 255));
    // Settings are copied, changed and handed back whole. This pattern returns in later tests and
    // leaves the fields that are not touched as they were.
    FilterSettings brighter = session.filterEdit->settings;
    brighter.cameraRaw.exposure = 1;
    session.updateFilter(brighter, true);
    // Before a preview is taken in the source shows.
    session.updateCameraRawReadout(QPointF(3, 3));
    QCOMPARE(panel(session).readout, Readout({100, 100, 100}));
    settle(session);
    QVERIFY(session.filterEdit->preview);
    // The same point is asked for again after settling, so the new value can only come from the
    // preview. The bound of 120 is loose: it rules out the source's 100 without fixing the exact
    // result of the exposure.
    session.updateCameraRawReadout(QPointF(3, 3));
    QVERIFY(panel(session).readout);
    QVERIFY((*panel(session).readout)[1] > 120);
    close(session);
}

void tst_CameraRawCanvas::sampleAnalysesTheColour_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("saturation");
    QTest::addColumn<double>("lightness");
    // Grey has no chroma, so hue and saturation are defined as 0 instead of dividing by zero. The
    // lightness is 102 / 255 = 0.4.
    QTest::newRow("grey") << QColor(102, 102, 102) << 0.0 << 0.0 << 0.4;
    QTest::newRow("red") << QColor(255, 0, 0) << 0.0 << 1.0 << 0.5;
    QTest::newRow("green") << QColor(0, 255, 0) << 120.0 << 1.0 << 0.5;
    QTest::newRow("blue") << QColor(0, 0, 255) << 240.0 << 1.0 << 0.5;
    QTest::newRow("yellow") << QColor(255, 255, 0) << 60.0 << 1.0 << 0.5;
    // Red is the maximum and blue is 51 / 255 = 0.2, so the hue is first 60 × (0 - 0.2) / 1 = -12
    // and has to be brought into range by adding 360.
    QTest::newRow("magenta-red, wraps below 360") << QColor(255, 0, 51) << 348.0 << 1.0 << 0.5;
}

void tst_CameraRawCanvas::sampleAnalysesTheColour()
{
    QFETCH(QColor, color);
    QFETCH(double, hue);
    QFETCH(double, saturation);
    QFETCH(double, lightness);
    EditorSession session;
    open(session, TestSupport::solidImage(2, 2, uchar(color.red()), uchar(color.green()), uchar(color.blue()), 255));
    const std::optional<CameraRawPixelSample> sample = session.cameraRawSample(QPointF(1, 1));
    QVERIFY(sample);
    const double r = color.red() / 255.0;
    const double g = color.green() / 255.0;
    const double b = color.blue() / 255.0;
    // Luminance uses the Rec. 709 weights on the encoded 0 to 1 channels, with no linearising
    // first. It is a different measure from the HSL lightness checked below.
    QCOMPARE(sample->luminance, 0.2126 * r + 0.7152 * g + 0.0722 * b);
    // An absolute tolerance is used because QCOMPARE compares doubles relative to their size,
    // which is too strict when the expected value is 0.
    QVERIFY(std::abs(sample->hue - hue) < 1e-9);
    QVERIFY(std::abs(sample->saturation - saturation) < 1e-9);
    QVERIFY(std::abs(sample->lightness - lightness) < 1e-9);
    close(session);
}

void tst_CameraRawCanvas::normalisedPointStaysBelowOne()
{
    EditorSession session;
    // A layer of 12 × 4 pixels placed at (100, 50) in a larger document.
    open(session, layerOf(fixture(), QPointF(100, 50)), QSize(300, 200));
    // The point is measured from the layer's corner and divided by its size: 11.99 / 12 and 3.99 /
    // 4, both just under 1.
    const std::optional<QPointF> last = session.cameraRawNormalizedPoint(QPointF(111.99, 53.99));
    QVERIFY(last);
    QVERIFY(last->x() < 1 && last->y() < 1);
    // (103 - 100) / 12 and (51 - 50) / 4 are both 0.25. Dividing by the document's size, or
    // leaving the origin in, would give something else.
    QCOMPARE(*session.cameraRawNormalizedPoint(QPointF(103, 51)), QPointF(0.25, 0.25));
    // x = 112 is 100 + 12, the first position past the right edge, and 99.9 lies just left of the
    // layer. Such points give no result; they are not pulled to the edge.
    for (const QPointF outside : {QPointF(112, 51), QPointF(99.9, 51), QPointF(notANumber, 51), QPointF(103, -inf)})
        QVERIFY(!session.cameraRawNormalizedPoint(outside));
    close(session);
}

void tst_CameraRawCanvas::nothingWithoutACameraRawEdit()
{
    // The calls run in the order of real use, press before move and begin before commit, so a tool
    // that wrongly started would carry its state through to the settings. The point is an ordinary
    // opaque pixel in the pictures below, so only the state of the edit can be the reason for
    // doing nothing.
    const auto callEverything = [](EditorSession &session) {
        const QPointF p(5.5, 1.5);
        session.updateCameraRawReadout(p);
        session.beginCameraRawDrag(p);
        session.dragCameraRaw(QPointF(5.5, -100));
        session.sampleCameraRawWhiteBalance(p);
        session.sampleCameraRawDefringe(p);
        session.sampleCameraRawPointColor(p);
        session.beginCameraRawGeometryGuide(p);
        session.continueCameraRawGeometryGuide(QPointF(8, 3));
        session.commitCameraRawGeometryGuide();
    };
    {
        EditorSession session;
        QSignalSpy changed(&session, &EditorSession::changed);
        callEverything(session);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!session.cameraRawSample(QPointF(1, 1)));
    }
    {
        // Another filter with every camera-raw tool armed.
        EditorSession session;
        // This colour can be neutralised and has a clear hue, so the eyedroppers would have
        // something to write if they ran.
        open(session, TestSupport::solidImage(12, 4, 200, 150, 100, 255), FilterKind::gaussianBlur);
        QVERIFY(session.filterEdit);
        CameraRawPanel &armed = panel(session);
        armed.curveTargeted = armed.samplingWhiteBalance = armed.samplingDefringe = armed.samplingPointColor =
            armed.drawingGuides = true;
        // A copy of the whole edit, taken after arming, so the comparison below covers the panel's
        // flags as well as the settings.
        const FilterEdit before = *session.filterEdit;
        QSignalSpy changed(&session, &EditorSession::changed);
        callEverything(session);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(session.filterEdit->settings, before.settings);
        QCOMPARE(session.filterEdit->cameraRawPanel, before.cameraRawPanel);
        close(session);
    }
    {
        // A Camera Raw edit being committed.
        EditorSession session;
        open(session, TestSupport::solidImage(12, 4, 200, 150, 100, 255));
        FilterSettings warmer = session.filterEdit->settings;
        warmer.cameraRaw.exposure = 0.5;
        // The changed exposure is rendered and settled first, so the commit starts with no preview
        // still under way.
        session.updateFilter(warmer, true);
        settle(session);
        CameraRawPanel &armed = panel(session);
        armed.curveTargeted = armed.samplingWhiteBalance = armed.samplingDefringe = armed.samplingPointColor =
            armed.drawingGuides = true;
        int done = 0;
        session.commitFilter([&] { ++done; });
        // The commit has to be still in flight here, or the calls below would not be testing a
        // committing edit.
        QVERIFY(session.filterEdit && session.filterEdit->isCommitting);
        const FilterSettings before = session.filterEdit->settings;
        callEverything(session);
        QCOMPARE(session.filterEdit->settings, before);
        QVERIFY(!panel(session).targetDrag && !panel(session).pendingGuide);
        // The callback holds done by reference, so it has to run before this scope ends. Waiting
        // also shows that the ignored calls did not stop the commit, and that it calls back just
        // once.
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 20000);
        finishJobs();
    }
}

void tst_CameraRawCanvas::parametricDragMovesTheRegionUnderThePress()
{
    EditorSession session;
    open(session, fixture());
    panel(session).curveTargeted = true;
    // Grey 0.5, exactly on the second divider: the lights move.
    QSignalSpy changed(&session, &EditorSession::changed);
    // The press emits one change because the drag's state is now set, although the settings stay
    // the same.
    session.beginCameraRawDrag(QPointF(3.5, 0.5));
    QCOMPARE(changed.count(), 1);
    QVERIFY(panel(session).targetDrag);
    QCOMPARE(panel(session).targetDrag->tone, 0.5);
    QCOMPARE(raw(session), CameraRawSettings()); // the press changes nothing
    // y grows downwards, so this is a drag of 100 up. The result of 35 means 0.35 for each unit of
    // height.
    session.dragCameraRaw(QPointF(3.5, 0.5 - 100));
    QCOMPARE(raw(session).curve.curveLights, 35.0);
    QCOMPARE(raw(session).curve.curveDarks, 0.0);
    // Ends the drag by hand, so the second half begins from a press of its own.
    panel(session).targetDrag.reset();

    // The darks under (10, 20, 30), from 20: down 300 gives -85, down 400 is held at -100, and the
    // press height brings back 20 exactly.
    FilterSettings from = session.filterEdit->settings;
    // The curve goes back to its defaults so that the 35 from the first drag does not carry over.
    // Every channel of (10, 20, 30) is below 0.12, so the tone falls in the lowest region, the one
    // that curveShadows sets.
    from.cameraRaw.curve = CameraRawCurveSettings();
    from.cameraRaw.curve.curveShadows = 20;
    session.updateFilter(from, true);
    session.beginCameraRawDrag(QPointF(6, 2));
    // 300 down is 300 × 0.35 = 105, and 20 - 105 = -85.
    session.dragCameraRaw(QPointF(6, 302));
    QCOMPARE(raw(session).curve.curveShadows, -85.0);
    // 400 down would give 20 - 140 = -120, which is held at the limit of -100.
    session.dragCameraRaw(QPointF(6, 402));
    QCOMPARE(raw(session).curve.curveShadows, -100.0);
    // Each move counts from the value and height at the press, not from the last move. Adding up
    // steps would lose what the limit cut off and end at -100 + 140 = 40 instead of 20.
    session.dragCameraRaw(QPointF(6, 2));
    QCOMPARE(raw(session).curve.curveShadows, 20.0);
    // Moves without a number change nothing.
    session.dragCameraRaw(QPointF(6, notANumber));
    QCOMPARE(raw(session).curve.curveShadows, 20.0);
    close(session);
}

void tst_CameraRawCanvas::pointDragMovesTheNearestPoint()
{
    EditorSession session;
    open(session, fixture());
    panel(session).curveTargeted = true;
    // Mode 1 makes the drag move points of the chosen channel's curve and leaves the parametric
    // regions alone, which the last check confirms.
    panel(session).curveMode = 1;
    panel(session).pointChannel = CameraRawPointChannel::green;
    // A tone of exactly 0.5 is as near the black point as the white one: the black point moves.
    session.beginCameraRawDrag(QPointF(3.5, 0.5));
    // The same 100 up, but on a curve whose values run from 0 to 1: the black point rises from 0
    // to 0.35.
    session.dragCameraRaw(QPointF(3.5, -99.5));
    const std::vector<CurvePoint> &green = raw(session).curve.greenPoints;
    // Still two points: the drag moves an existing point and does not insert one at the pressed
    // tone.
    QCOMPARE(green.size(), size_t(2));
    QVERIFY(std::abs(green[0].y - 0.35) < 1e-12);
    QCOMPARE(green[1].y, 1.0);
    QCOMPARE(raw(session).curve.rgbPoints, CameraRawCurveSettings::linear());
    QCOMPARE(raw(session).curve.curveLights, 0.0);
    close(session);
}

void tst_CameraRawCanvas::mixerDragMovesTheFamiliesByWeight()
{
    EditorSession session;
    open(session, fixture());
    panel(session).mixerTargeted = true;
    // Property 1 is the saturation; the checks below find the hue and luminance lists still at
    // zero.
    panel(session).mixerProperty = 1;
    // Hue 90 lies 30° from Yellows and from Greens: weight 0.25 each.
    session.beginCameraRawDrag(QPointF(4.5, 0.5));
    QCOMPARE(panel(session).targetDrag->hue, 90.0);
    session.dragCameraRaw(QPointF(4.5, -99.5));
    const CameraRawMixerSettings &mixer = raw(session).mixer;
    // 100 up is 35 at full weight, and 35 × 0.25 = 8.75 for the entries at index 2 and 3. The
    // weights are used as they are: here they add up to 0.5, not 1.
    const std::array<double, 8> expected{0, 0, 8.75, 8.75, 0, 0, 0, 0};
    QCOMPARE(mixer.saturation, expected);
    QCOMPARE(mixer.hue, (std::array<double, 8>{}));
    QCOMPARE(mixer.luminance, (std::array<double, 8>{}));
    close(session);
}

void tst_CameraRawCanvas::dragStartsOnlyOnAPixel_data()
{
    QTest::addColumn<QPointF>("press");
    QTest::newRow("transparent pixel") << QPointF(2.5, 0.5);
    QTest::newRow("off the picture") << QPointF(20, 1);
    QTest::newRow("NaN") << QPointF(notANumber, notANumber);
    QTest::newRow("infinite") << QPointF(-inf, 1);
}

void tst_CameraRawCanvas::dragStartsOnlyOnAPixel()
{
    QFETCH(QPointF, press);
    EditorSession session;
    open(session, fixture());
    panel(session).curveTargeted = true;
    QSignalSpy changed(&session, &EditorSession::changed);
    session.beginCameraRawDrag(press);
    // The move follows a refused press. Without a stored drag it has no starting value, so it must
    // change nothing, even where the press was on the picture.
    session.dragCameraRaw(press - QPointF(0, 100));
    QCOMPARE(changed.count(), 0);
    QVERIFY(!panel(session).targetDrag);
    QCOMPARE(raw(session), CameraRawSettings());
    close(session);
}

void tst_CameraRawCanvas::fastDragKeepsOnePreviewWaiting()
{
    EditorSession session;
    open(session, TestSupport::noiseImage(256, 256, 7, 255));
    // The first preview is taken in before counting starts, so that the first move finds no render
    // running and the revision below is a clean baseline.
    settle(session);
    panel(session).curveTargeted = true;
    const int taken = session.previewRevision;
    session.beginCameraRawDrag(QPointF(100, 100));
    // 200 moves with no event handled between them, as a fast drag delivers them.
    for (int i = 1; i <= 200; ++i) {
        // Each step of 0.25 changes the value by less than 0.1, and the whole drag of 50 by 17.5.
        // The limit of 100 is never reached, so every move really changes the settings.
        session.dragCameraRaw(QPointF(100, 100 - i * 0.25));
        // This stays true through the loop even if the worker finishes early, because its result
        // is taken in only when events are processed. The first move starts a render at once; from
        // the second on, a request waits and later moves replace it.
        QVERIFY(session.filterPreviewRunning);
        // At most one render runs; the edit keeps at most one request waiting.
        QVERIFY(session.filterEdit->pendingJob.has_value() == (i > 1));
    }
    settle(session);
    // The running render and the last request: two previews taken in, the last of the drag's end.
    QCOMPARE(session.previewRevision - taken, 2);
    // The replaced requests were never rendered, so this checks that the one that survived holds
    // the final settings and not some from the middle of the drag.
    QCOMPARE(*session.filterEdit->previewSettings, session.filterEdit->renderSettings());
    close(session);
}

void tst_CameraRawCanvas::whiteBalanceNeutralisesTheLayerPixel()
{
    EditorSession session;
    open(session, TestSupport::solidImage(8, 8, 200, 150, 100, 255));
    settle(session);
    // The preview shows something else; the eyedropper still reads the layer.
    session.filterEdit->preview = TestSupport::solidImage(8, 8, 90, 90, 90, 255);
    session.filterEdit->settings.cameraRaw.whiteBalance = 1; // Auto before the click
    session.sampleCameraRawWhiteBalance(QPointF(3, 3));
    QCOMPARE(raw(session).whiteBalance, 1); // not armed
    panel(session).samplingWhiteBalance = true;
    session.sampleCameraRawWhiteBalance(QPointF(3, 3));
    // The expected balance is worked out from the layer's own straight channels in the 0 to 1
    // range.
    const std::optional<CameraRawSettings::Balance> expected =
        CameraRawSettings::neutralizeStraight(200 / 255.0, 150 / 255.0, 100 / 255.0);
    QVERIFY(expected && (expected->temperature != 0 || expected->tint != 0));
    QCOMPARE(raw(session).whiteBalance, 0);
    QCOMPARE(raw(session).temperature, expected->temperature);
    QCOMPARE(raw(session).tint, expected->tint);
    QVERIFY(panel(session).samplingWhiteBalance); // stays armed
    // Picking a colour only edits the settings of the open filter, so it leaves no undo step of
    // its own.
    QVERIFY(session.history.undoEntries().empty());
    close(session);
}

void tst_CameraRawCanvas::whiteBalanceIgnoresWhatCannotBeNeutralised_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QPointF>("click");
    QTest::addColumn<bool>("noPixel"); // the defringe eyedropper finds nothing either
    const QImage warm = TestSupport::solidImage(8, 8, 200, 150, 100, 255);
    // Black has no ratio between its channels, so there is nothing to balance.
    QTest::newRow("black") << TestSupport::solidImage(8, 8, 0, 0, 0, 255) << QPointF(3, 3) << false;
    // A channel at zero stays zero whatever it is multiplied by, so it cannot be brought level
    // with the others.
    QTest::newRow("no blue") << TestSupport::solidImage(8, 8, 200, 100, 0, 255) << QPointF(3, 3) << false;
    QTest::newRow("transparent") << TestSupport::solidImage(8, 8, 0, 0, 0, 0) << QPointF(3, 3) << true;
    // The picture is 8 wide, so x = 8 is the first position outside.
    QTest::newRow("off the document") << warm << QPointF(8, 3) << true;
    QTest::newRow("NaN") << warm << QPointF(notANumber, 3) << true;
    QTest::newRow("infinite") << warm << QPointF(3, -inf) << true;
}

void tst_CameraRawCanvas::whiteBalanceIgnoresWhatCannotBeNeutralised()
{
    QFETCH(QImage, image);
    QFETCH(QPointF, click);
    QFETCH(bool, noPixel);
    EditorSession session;
    open(session, image);
    panel(session).samplingWhiteBalance = panel(session).samplingDefringe = true;
    QSignalSpy changed(&session, &EditorSession::changed);
    session.sampleCameraRawWhiteBalance(click);
    // The defringe tool is tried only where there is no pixel to read. A row such as (200, 100, 0)
    // has a hue of 30, which that tool could well use.
    if (noPixel)
        session.sampleCameraRawDefringe(click);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(raw(session), CameraRawSettings());
    // A colour that cannot be balanced is passed over silently; an error message is kept for a
    // real failure, as in the next test.
    QVERIFY(!session.brushError);
    close(session);
}

void tst_CameraRawCanvas::whiteBalanceFailureShowsItsOwnTitle()
{
    // A layer held as a tiled raster of 3000 × 3000 pixels: reading its pixels flattens it first.
    const QImage orange = TestSupport::solidImage(1, 1, 200, 150, 100, 255);
    // One orange pixel is stretched over the whole 3000 × 3000 area, so the layer is large while
    // its source takes almost no memory.
    auto snapshot = std::make_shared<const RasterSnapshot>(3000, 3000, orange, QRectF(0, 0, 3000, 3000),
                                                           std::vector<BrushPatch>(), false, std::nullopt, 0);
    const ImageLayer layer(ImportedImage(snapshot, orange, QStringLiteral("Tiled")), QPointF(0, 0));
    EditorSession session;
    open(session, layer, QSize(3000, 3000));
    QVERIFY(session.filterEdit);
    // Opening and its preview need memory themselves, so they are finished before the limit is
    // set, with no worker left running under it.
    settle(session);
    finishJobs();
    panel(session).samplingWhiteBalance = true;
    {
        // The flattened picture needs 3000 × 3000 × 4 = 36,000,000 bytes, about 34 MiB, which
        // cannot fit in 16 MiB. The inner scope lifts the limit again before the checks, which
        // allocate too.
        const AddressLimit limit(16 << 20);
        if (!limit.active)
            QSKIP("the address space cannot be limited here");
        session.sampleCameraRawWhiteBalance(QPointF(10, 10));
    }
    QVERIFY(session.brushError);
    QCOMPARE(session.brushErrorTitle, QStringLiteral("Couldn’t set the white balance"));
    // A failed read must leave the settings alone, not store half a result.
    QCOMPARE(raw(session).temperature, 0.0);
    // Dismissing the message takes its title too.
    session.setBrushError(std::nullopt);
    QVERIFY(!session.brushErrorTitle);
    close(session);
}

void tst_CameraRawCanvas::defringeTakesTheNearerFringe_data()
{
    // The pixel's premultiplied bytes; alpha 6 gives hues of exactly 10 and 190.
    QTest::addColumn<QList<int>>("pixel");
    QTest::addColumn<double>("amountBefore");
    QTest::addColumn<bool>("purple");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("amountAfter");
    // Hue 300 is 10° from purple's 290°, and the range becomes the hue ± 25.
    QTest::newRow("hue 300: purple") << QList<int>{255, 0, 255, 255} << 0.0 << true << 275.0 << 325.0 << 50.0;
    // An amount that is already set is kept. Only an amount of 0 is raised to 50, so that a first
    // pick has a visible effect.
    QTest::newRow("hue 300, amount kept") << QList<int>{255, 0, 255, 255} << 30.0 << true << 275.0 << 325.0 << 30.0;
    // 85 / 255 is a third, so the hue is 60 × (2 - 1/3) = 100, only 10° from green's 90°.
    QTest::newRow("hue 100: green") << QList<int>{85, 255, 0, 255} << 0.0 << false << 75.0 << 125.0 << 50.0;
    // 60 × 1 / 6 = 10, which is 80° from both centres around the circle, and a tie goes to green.
    // The low end would be 10 - 25 = -15 and is cut at 0, not wrapped to 345.
    QTest::newRow("hue 10: green, cut at 0") << QList<int>{6, 1, 0, 6} << 0.0 << false << 0.0 << 35.0 << 50.0;
    // 60 × (4 - 5 / 6) = 190 is 100° from both centres, so this is a tie as well. It needs the
    // exact hue: a small rounding error would decide it by chance.
    QTest::newRow("hue 190: as far from both, green") << QList<int>{0, 5, 6, 6} << 0.0 << false << 165.0 << 215.0
                                                      << 50.0;
    // About 5°: 85° from green's 90° but 75° from purple's 290° around the circle.
    QTest::newRow("hue 5: reddish fringe, purple") << QList<int>{255, 21, 0, 255} << 0.0 << true << 0.0
                                                   << 4.9411764705882355 + 25 << 50.0;
}

void tst_CameraRawCanvas::defringeTakesTheNearerFringe()
{
    QFETCH(QList<int>, pixel);
    QFETCH(double, amountBefore);
    QFETCH(bool, purple);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, amountAfter);
    EditorSession session;
    open(session, TestSupport::solidImage(4, 4, uchar(pixel[0]), uchar(pixel[1]), uchar(pixel[2]), uchar(pixel[3])));
    FilterSettings before = session.filterEdit->settings;
    // Both amounts start equal, so the last check can tell that the fringe not picked kept its
    // own.
    before.cameraRaw.optics.purpleAmount = before.cameraRaw.optics.greenAmount = amountBefore;
    session.updateFilter(before, true);
    panel(session).samplingDefringe = true;
    session.sampleCameraRawDefringe(QPointF(1, 1));
    const CameraRawOpticsSettings &optics = raw(session).optics;
    const std::array<double, 2> range = purple ? optics.purpleHue : optics.greenHue;
    const std::array<double, 2> untouched = purple ? optics.greenHue : optics.purpleHue;
    QVERIFY2(std::abs(range[0] - low) < 1e-9 && std::abs(range[1] - high) < 1e-9,
             qPrintable(QStringLiteral("%1..%2").arg(range[0]).arg(range[1])));
    // The other fringe's range must still be the default one, so a pick never moves both.
    QCOMPARE(untouched, purple ? CameraRawOpticsSettings().greenHue : CameraRawOpticsSettings().purpleHue);
    QCOMPARE(purple ? optics.purpleAmount : optics.greenAmount, amountAfter);
    QCOMPARE(purple ? optics.greenAmount : optics.purpleAmount, amountBefore);
    close(session);
}

void tst_CameraRawCanvas::pointColourAddsThenRepicks()
{
    QImage two = TestSupport::solidImage(2, 1, 255, 0, 0, 255);
    setPixel(two, 1, 0, 0, 0, 255, 255);
    EditorSession session;
    open(session, two);
    panel(session).samplingPointColor = true;
    // The list is still empty, so index 5 is a stale selection. It has to count as no selection:
    // the click adds an entry and selects it at index 0.
    panel(session).selectedPointColor = 5; // names nothing
    session.sampleCameraRawPointColor(QPointF(0.5, 0.5));
    QCOMPARE(raw(session).mixer.points.size(), size_t(1));
    QCOMPARE(panel(session).selectedPointColor, 0);
    QCOMPARE(raw(session).mixer.points[0].hue, 0.0);

    // Shifts and narrowed ranges, then a re-pick on blue.
    FilterSettings edited = session.filterEdit->settings;
    // The reference is into the local copy, so nothing reaches the session until updateFilter
    // hands the copy back.
    CameraRawPointColor &entry = edited.cameraRaw.mixer.points[0];
    entry.hueShift = 12;
    entry.saturationShift = -7;
    entry.luminanceShift = 3;
    entry.hueRange = 90;
    entry.saturationRange = 0.1;
    entry.luminanceRange = 0.9;
    entry.visualizeRange = true;
    session.updateFilter(edited, true);
    // Entry 0 is now selected, so this click replaces its colour instead of adding a second entry.
    session.sampleCameraRawPointColor(QPointF(1.5, 0.5));
    QCOMPARE(raw(session).mixer.points.size(), size_t(1));
    const CameraRawPointColor &repicked = raw(session).mixer.points[0];
    QCOMPARE(repicked.hue, 240.0);
    QCOMPARE(repicked.saturation, 1.0);
    // The field called luminance holds the HSL lightness: pure blue gives 0.5 here, while the
    // weighted luminance would be 0.0722.
    QCOMPARE(repicked.luminance, 0.5);
    // The shifts are the user's edit and survive a new pick. The ranges below belong to the old
    // colour, so they return to 30, 0.4 and 0.4, and the range display is switched off.
    QCOMPARE(repicked.hueShift, 12.0);
    QCOMPARE(repicked.saturationShift, -7.0);
    QCOMPARE(repicked.luminanceShift, 3.0);
    QCOMPARE(repicked.hueRange, 30.0);
    QCOMPARE(repicked.saturationRange, 0.4);
    QCOMPARE(repicked.luminanceRange, 0.4);
    QVERIFY(!repicked.visualizeRange);
    // Transparent or missed clicks do nothing.
    session.sampleCameraRawPointColor(QPointF(2.5, 0.5));
    session.sampleCameraRawPointColor(QPointF(notANumber, 0.5));
    QCOMPARE(raw(session).mixer.points[0].hue, 240.0);
    close(session);
}

void tst_CameraRawCanvas::pointColourWeighsTheClickedPastel()
{
    // Pastel pink (255, 204, 204): HSL saturation 1 and lightness 0.9, the measures the point
    // kernel weighs by; HSV's saturation (0.2) would put the clicked colour outside its own range.
    EditorSession session;
    open(session, TestSupport::solidImage(4, 4, 255, 204, 204, 255));
    panel(session).samplingPointColor = true;
    session.sampleCameraRawPointColor(QPointF(1, 1));
    const CameraRawPointColor &pink = raw(session).mixer.points.at(0);
    // (max + min) / 2 = (1 + 0.8) / 2; chroma 0.2 over 1 - |2 × 0.9 - 1|.
    QVERIFY(std::abs(pink.saturation - 1) < 1e-9);
    QVERIFY(std::abs(pink.luminance - 0.9) < 1e-9);

    // A hue shift on that entry now moves the very pixel that was clicked.
    FilterSettings shifted = session.filterEdit->settings;
    shifted.cameraRaw.mixer.points[0].hueShift = 100;
    session.updateFilter(shifted, true);
    settle(session);
    QVERIFY(session.filterEdit->preview);
    // The layer has a single colour, so the first pixel stands for the whole preview.
    const uchar *p = session.filterEdit->preview->constBits();
    // Green and blue both start at 204. A total change above 10 is more than rounding can cause,
    // so it shows that the entry's range really takes in the colour it was picked from.
    QVERIFY2(std::abs(p[1] - 204) + std::abs(p[2] - 204) > 10, qPrintable(QStringLiteral("%1 %2 %3").arg(p[0]).arg(p[1]).arg(p[2])));
    close(session);
}

void tst_CameraRawCanvas::pointColourListIsFull()
{
    EditorSession session;
    open(session, TestSupport::solidImage(4, 4, 30, 60, 90, 255));
    FilterSettings full = session.filterEdit->settings;
    // Eight entries fill the list. With nothing selected, the click could only add a ninth, which
    // must be refused.
    full.cameraRaw.mixer.points.assign(8, CameraRawPointColor());
    session.updateFilter(full, true);
    panel(session).samplingPointColor = true;
    panel(session).selectedPointColor = -1;
    session.sampleCameraRawPointColor(QPointF(1, 1));
    // Comparing with eight default entries shows both that none was added and that none was
    // overwritten by the clicked colour.
    QCOMPARE(raw(session).mixer.points, std::vector<CameraRawPointColor>(8));
    QCOMPARE(panel(session).selectedPointColor, -1);
    close(session);
}

void tst_CameraRawCanvas::guidesAppendAndSwitchToGuided()
{
    EditorSession session;
    // 100 × 50 layer at (20, 10): a diagonal across it is about 1.41 long in guide units.
    open(session, layerOf(TestSupport::solidImage(100, 50, 90, 90, 90, 255), QPointF(20, 10)), QSize(200, 100));
    // Not armed: nothing.
    session.beginCameraRawGeometryGuide(QPointF(30, 20));
    QVERIFY(!panel(session).pendingGuide);
    panel(session).drawingGuides = true;

    // A click without movement: Guided, but no guide is kept.
    session.beginCameraRawGeometryGuide(QPointF(30, 20));
    // The start and the end are the same point, and a guide without length has no direction, so it
    // is dropped. The switch to guided mode stays.
    session.commitCameraRawGeometryGuide();
    QCOMPARE(raw(session).geometry.upright, CameraRawUpright::guided);
    QVERIFY(raw(session).geometry.guides.empty());

    // This is the layer's own corner, so the guide starts at (0, 0): guides are stored relative to
    // the layer, not to the document.
    session.beginCameraRawGeometryGuide(QPointF(20, 10));
    QCOMPARE(panel(session).pendingGuide->first, QPointF(0, 0));
    // The far edges at 120 and 60 are already outside, so the drag stops just short, at (0.999,
    // 0.998).
    session.continueCameraRawGeometryGuide(QPointF(119.9, 59.9));
    QVERIFY(raw(session).geometry.guides.empty()); // only the release stores it
    session.commitCameraRawGeometryGuide();
    QVERIFY(!panel(session).pendingGuide);
    // (70 - 20) / 100 = 0.5 and (15 - 10) / 50 = 0.1. The end at y = 55 gives 45 / 50 = 0.9.
    session.beginCameraRawGeometryGuide(QPointF(70, 15));
    session.continueCameraRawGeometryGuide(QPointF(70, 55));
    session.commitCameraRawGeometryGuide();

    const std::vector<CameraRawGeometryGuide> &guides = raw(session).geometry.guides;
    // Two guides and not three: the click left none, and the second drag was added after the first
    // instead of replacing it.
    QCOMPARE(guides.size(), size_t(2));
    const QLineF first(guides[0].start, guides[0].end);
    // The real length is about 1.412 against 1.414, because the drag ended just inside the corner;
    // the tolerance allows for that.
    QVERIFY(std::abs(first.length() - std::sqrt(2.0)) < 0.01);
    QCOMPARE(guides[1].start, QPointF(0.5, 0.1));
    QCOMPARE(guides[1].end, QPointF(0.5, 0.9));
    QVERIFY(session.history.undoEntries().empty());
    close(session);
}

void tst_CameraRawCanvas::guideEndStaysInsideThePicture()
{
    EditorSession session;
    open(session, layerOf(TestSupport::solidImage(100, 50, 90, 90, 90, 255), QPointF(20, 10)), QSize(200, 100));
    panel(session).drawingGuides = true;
    // A press outside starts nothing; a drag into the picture draws nothing until the next press.
    session.beginCameraRawGeometryGuide(QPointF(5, 5));
    session.continueCameraRawGeometryGuide(QPointF(50, 30));
    session.commitCameraRawGeometryGuide();
    QVERIFY(!panel(session).pendingGuide);
    // A refused press does not switch the mode either, unlike the click without movement in the
    // test above.
    QCOMPARE(raw(session).geometry.upright, CameraRawUpright::off);

    session.beginCameraRawGeometryGuide(QPointF(45, 20));
    session.continueCameraRawGeometryGuide(QPointF(95, 35));
    // These moves are ignored, not pulled to the edge: the end stays at ((95 - 20) / 100, (35 -
    // 10) / 50) = (0.75, 0.5), where clamping the first of them would give x = 1.
    for (const QPointF outside : {QPointF(150, 35), QPointF(notANumber, 20), QPointF(95, inf)})
        session.continueCameraRawGeometryGuide(outside);
    QCOMPARE(panel(session).pendingGuide->second, QPointF(0.75, 0.5));
    // Disarmed mid-drag: the end stops following, the release still keeps the guide.
    panel(session).drawingGuides = false;
    // (110, 50) is inside the picture, so only the disarmed tool can be the reason why the end
    // stays where it was.
    session.continueCameraRawGeometryGuide(QPointF(110, 50));
    session.commitCameraRawGeometryGuide();
    QCOMPARE(raw(session).geometry.guides.size(), size_t(1));
    QCOMPARE(raw(session).geometry.guides[0].end, QPointF(0.75, 0.5));
    close(session);
}

// Creates the application object that event processing depends on, then runs the tests. The moc
// file is included after it because a Q_OBJECT class defined in a .cpp file needs its generated
// code in the same file.
QTEST_MAIN(tst_CameraRawCanvas)
#include "tst_CameraRawCanvas.moc"
