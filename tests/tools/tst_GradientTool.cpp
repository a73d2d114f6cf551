/*
 * Exercises the gradient tool from the drag to the undo step. A drag leaves a pending gradientEdit
 * whose stroke holds the preview; commitGradient() turns it into one history entry, while
 * cancelGradient() or undo() drops it. The small document from open() serves the colour, threshold
 * and history checks, and the large one from openLargeShape() makes the fill run on the thread
 * pool. Commits and background fills end through the event loop, so the tests wait for
 * isProjectBusy, gradientEdit or a callback before they look at the result.
 */
#include "filters/pixels/PixelAdjust.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"
#include "tools/Gradient.h"
#include "tools/BrushCommit.h"

#include <QThreadPool>
#include <QtTest>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace TestSupport;

namespace {

ImportedImage raster(const QImage &image)
{
    return ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Layer"));
}

// A 200 x 100 document with one opaque white layer, active and selected, with the gradient tool.
QUuid open(EditorSession &session)
{
    CanvasDocument document(200, 100);
    ImageLayer layer(raster(solidImage(200, 100, 255, 255, 255, 255)), QPointF(0, 0));
    layer.name = QStringLiteral("Layer 1");
    document.layers.push_back(layer);
    session.document = document;
    session.activeLayerID = layer.id;
    session.selectedLayerIDs = {layer.id};
    session.tool = NavigationTool::gradient;
    return layer.id;
}

QImage top(const EditorSession &session)
{
    return session.document->layers.back().image->image().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Press, move and release in that order. The gradient stays pending afterwards, and nothing enters
// the history until commitGradient().
void drag(EditorSession &session, QPointF from, QPointF to)
{
    session.beginGradient(from);
    session.moveGradient(std::nullopt, to);
    session.endGradientDrag();
}

// A document large enough that the preview is filled in the background: one live shape layer,
// a rounded rectangle over the whole canvas, with the gradient tool.
constexpr int largeWidth = 2000;
// The canvas holds 2.4 million pixels, against 20,000 in the document from open().
constexpr int largeHeight = 1200;

// Returns a copy of the layer as it was before any gradient, which the tests use to compare
// against or to build a second stroke from.
ImageLayer openLargeShape(EditorSession &session)
{
    // The same colour goes into the rendered image and into the style below, so the two describe
    // one shape.
    const PaletteColor colour{0.2, 0.5, 0.8};
    const QImage image =
        EditorSession::shapeImage(ShapeKind::rectangle, QSizeF(largeWidth, largeHeight), colour, 40, 0, {}, {});
    CanvasDocument document(largeWidth, largeHeight);
    ImageLayer layer(raster(image), QPointF(0, 0));
    layer.name = QStringLiteral("Rectangle 1");
    LayerShapeStyle style;
    style.kind = ShapeKind::rectangle;
    style.red = colour.red;
    style.green = colour.green;
    style.blue = colour.blue;
    style.cornerRadius = 40;
    // The shape records the identity of this very image, which ties the style to these pixels. The
    // tests rely on liveShape() holding before a gradient and failing after one.
    layer.shape = LayerShape{style, layer.image->identity()};
    document.layers.push_back(layer);
    session.document = document;
    session.activeLayerID = layer.id;
    session.selectedLayerIDs = {layer.id};
    session.tool = NavigationTool::gradient;
    return layer;
}

// Waits for the jobs on the pool and delivers their ends.
void settleJobs()
{
    // The order matters: the workers finish first, and only then can the event loop deliver their
    // ends to this thread.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
}

} // namespace

class tst_GradientTool : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void names();
    void colors();
    void commit_data();
    void commit();
    void shortDragsCancel_data();
    void shortDragsCancel();
    void pressOnAnotherLayerDoesNothing();
    void busyCommitKeepsTheGradient();
    void undoCancelsThePendingGradient();
    void opacityIsClamped_data();
    void opacityIsClamped();
    void settingsAndDigits();
    void largeLayerFillsInTheBackground();
    void cancelOrUndoWhileTheFillRuns_data();
    void cancelOrUndoWhileTheFillRuns();
    void settlingWaitsForTheFill();
};

void tst_GradientTool::names()
{
    QCOMPARE(rawValue(GradientShape::linear), QStringLiteral("Linear"));
    QCOMPARE(rawValue(GradientShape::radial), QStringLiteral("Radial"));
    QCOMPARE(rawValue(GradientStyle::foregroundToBackground), QStringLiteral("Foreground to Background"));
    QCOMPARE(rawValue(GradientStyle::foregroundToTransparent), QStringLiteral("Foreground to Transparent"));
    // There are two shapes and two styles, so the values 2 and -1 have no name and must throw
    // instead of giving a fallback.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, rawValue(GradientShape(2)));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, rawValue(GradientStyle(-1)));
    // The default fades to transparent, which is why the commit test sets its style explicitly.
    QCOMPARE(GradientSettings{}.style, GradientStyle::foregroundToTransparent);
}

void tst_GradientTool::colors()
{
    EditorSession session;
    session.setForegroundColor(PaletteColor{1, 0, 0});
    std::array<QColor, 2> colors = session.gradientColors(false);
    QCOMPARE(colors[0], QColor(255, 0, 0, 255));
    // The far end is the same red at alpha 0, not transparent black, so the fade does not darken
    // on its way out.
    QCOMPARE(colors[1], QColor(255, 0, 0, 0));
    GradientSettings settings;
    settings.style = GradientStyle::foregroundToBackground;
    settings.reverse = true;
    session.setGradientSettings(settings);
    colors = session.gradientColors(false);
    // Reversed, the white background comes first and the red foreground second.
    QCOMPARE(colors[0], QColor(255, 255, 255, 255));
    QCOMPARE(colors[1], QColor(255, 0, 0, 255));
    // Grey levels from the red components.
    colors = session.gradientColors(true);
    // Pure red has a red component of 1, so on a mask it becomes white. A grey weighted over all
    // three channels would come out darker.
    QCOMPARE(colors[1], QColor(255, 255, 255, 255));
}

void tst_GradientTool::commit_data()
{
    // The shape travels as an int and is cast in commit(): 0 is linear and 1 is radial. For the
    // radial row the start is the centre and the distance to the end, 50, is the radius.
    QTest::addColumn<int>("shape");
    QTest::addColumn<bool>("onMask");
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<QString>("title");
    QTest::newRow("linear") << 0 << false << QPointF(50, 50) << QPointF(150, 50) << "Gradient";
    QTest::newRow("radial") << 1 << false << QPointF(100, 50) << QPointF(150, 50) << "Gradient";
    QTest::newRow("mask") << 0 << true << QPointF(50, 50) << QPointF(150, 50) << "Gradient Mask";
}

void tst_GradientTool::commit()
{
    QFETCH(int, shape);
    QFETCH(bool, onMask);
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QFETCH(QString, title);
    EditorSession session;
    open(session);
    if (onMask) {
        // The mask is put straight into the document, so it adds no undo entry and the count of
        // one below belongs to the gradient.
        session.document->layers.edit(0).mask = LayerMask::solid(true);
        session.isMaskSelected = true;
    }
    GradientSettings settings;
    settings.shape = GradientShape(shape);
    settings.style = GradientStyle::foregroundToBackground;
    session.setGradientSettings(settings);
    drag(session, start, end);
    QVERIFY(session.gradientEdit);
    session.commitGradient({});
    // The commit finishes on a later turn of the event loop, so the document is read only once the
    // busy flag has dropped.
    QTRY_VERIFY(!session.isProjectBusy);
    QVERIFY(!session.gradientEdit); // a finished commit drops the preview
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
    QCOMPARE(session.history.undoEntries().back().title, title);
    if (onMask) {
        // Foreground black, background white: a mask fades from hidden to shown.
        const QImage mask = session.document->layers.back().mask->image.image();
        // Column 40 lies before the start and column 160 past the end, so both show the plain end
        // colours.
        QCOMPARE(qGray(mask.pixel(40, 50)), 0);
        QCOMPARE(qGray(mask.pixel(160, 50)), 255);
        // The centre of column 100 is 100.5, which is 0.505 of the way and gives 128.8. The margin
        // of 2 takes in either rounding.
        QVERIFY(std::abs(qGray(mask.pixel(100, 50)) - 128) <= 2);
        return;
    }
    const QImage image = top(session);
    if (shape == 0) {
        COMPARE_PIXEL(image, 40, 50, (Pixel{0, 0, 0, 255}), 0);
        COMPARE_PIXEL(image, 160, 50, (Pixel{255, 255, 255, 255}), 0);
        COMPARE_PIXEL(image, 100, 50, (Pixel{128, 128, 128, 255}), 2);
    } else {
        // At that distance the level is 0.707 / 50 x 255 = 3.6, which the tolerance of 4 lets
        // through.
        COMPARE_PIXEL(image, 100, 50, (Pixel{0, 0, 0, 255}), 4); // the pixel centre lies 0.7 px out
        // This pixel lies about 60 from the centre, beyond the radius, so it takes the end colour
        // unmixed.
        COMPARE_PIXEL(image, 160, 50, (Pixel{255, 255, 255, 255}), 0);
    }
    session.undo();
    COMPARE_PIXEL(top(session), 100, 50, (Pixel{255, 255, 255, 255}), 0);
}

void tst_GradientTool::shortDragsCancel_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<bool>("pending");
    QTest::newRow("no move") << 0.0 << false;
    QTest::newRow("0.49 px") << 0.49 << false;
    // The limit itself counts as a drag. The end at 10.5 is exact in binary, so the difference is
    // exactly 0.5.
    QTest::newRow("0.5 px") << 0.5 << true;
}

void tst_GradientTool::shortDragsCancel()
{
    QFETCH(double, length);
    QFETCH(bool, pending);
    EditorSession session;
    open(session);
    drag(session, QPointF(10, 10), QPointF(10 + length, 10));
    QCOMPARE(session.gradientEdit.has_value(), pending);
    // Committing with nothing pending is allowed and adds no entry, so the count of entries
    // follows the pending flag.
    session.commitGradient({});
    QTRY_VERIFY(!session.isProjectBusy);
    QCOMPARE(session.history.undoEntries().size(), size_t(pending ? 1 : 0));

    // A press and release without movement also drops a dragged gradient on the same layer.
    drag(session, QPointF(10, 10), QPointF(90, 10));
    // Makes sure a gradient is pending, since the next check would prove nothing without one to
    // drop.
    QVERIFY(session.gradientEdit);
    drag(session, QPointF(20, 20), QPointF(20, 20));
    QVERIFY(!session.gradientEdit);
    // Non-finite points are ignored.
    session.beginGradient(QPointF(std::numeric_limits<double>::quiet_NaN(), 0));
    QVERIFY(!session.gradientEdit);
}

void tst_GradientTool::pressOnAnotherLayerDoesNothing()
{
    EditorSession session;
    const QUuid first = open(session);
    ImageLayer second(raster(solidImage(200, 100, 0, 0, 255, 255)), QPointF(0, 0));
    session.document->layers.push_back(second);
    drag(session, QPointF(10, 10), QPointF(90, 10));
    QVERIFY(session.gradientEdit);
    // A pending gradient blocks layer edits, so the test switches layers by setting the ids
    // directly.
    QVERIFY(!session.canEditLayers());
    session.activeLayerID = second.id;
    session.selectedLayerIDs = {second.id};
    session.beginGradient(QPointF(50, 50));
    // The press on the second layer neither starts a new gradient nor moves the old one, and it
    // raises no message.
    QCOMPARE(session.gradientEdit->stroke->layer.id, first);
    QCOMPARE(session.gradientEdit->start, QPointF(10, 10));
    QVERIFY(!session.brushError);
}

void tst_GradientTool::busyCommitKeepsTheGradient()
{
    EditorSession session;
    open(session);
    drag(session, QPointF(10, 10), QPointF(90, 10));
    // Set by hand to stand for other work in progress, so it also has to be cleared by hand below.
    session.setIsProjectBusy(true);
    int runs = 0;
    session.commitGradient([&] { ++runs; });
    QCOMPARE(runs, 0); // posted, not run inside the call
    // A commit refused because the session is busy keeps the gradient, so the user's drag is not
    // lost.
    QVERIFY(session.gradientEdit);
    QTRY_COMPARE(runs, 1);
    // The extra turns of the event loop would expose a continuation that runs twice.
    QTest::qWait(20);
    QCOMPARE(runs, 1);
    QVERIFY(session.gradientEdit);
    session.setIsProjectBusy(false);

    // Nothing pending: the continuation runs on a later turn too.
    session.cancelGradient();
    session.commitGradient([&] { ++runs; });
    QCOMPARE(runs, 1);
    QTRY_COMPARE(runs, 2);
}

void tst_GradientTool::undoCancelsThePendingGradient()
{
    EditorSession session;
    open(session);
    drag(session, QPointF(10, 10), QPointF(90, 10));
    session.commitGradient({});
    QTRY_VERIFY(!session.isProjectBusy);
    drag(session, QPointF(10, 10), QPointF(90, 10));
    // With a gradient pending, the first undo takes back only that gradient. The committed step
    // stays until the second undo.
    session.undo();
    QVERIFY(!session.gradientEdit);
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
    session.undo();
    QCOMPARE(session.history.undoEntries().size(), size_t(0));
}

void tst_GradientTool::opacityIsClamped_data()
{
    QTest::addColumn<double>("opacity");
    QTest::addColumn<int>("value");
    // Black over white leaves 255 x (1 - opacity). So 1.7 counts as 1 and gives 0, -0.2 counts as
    // 0 and gives 255, and 0.5 gives 127.5, checked as 128 within one level.
    QTest::newRow("1.7 as 1") << 1.7 << 0;
    QTest::newRow("-0.2 as 0") << -0.2 << 255;
    QTest::newRow("0.5") << 0.5 << 128;
}

void tst_GradientTool::opacityIsClamped()
{
    QFETCH(double, opacity);
    QFETCH(int, value);
    EditorSession session;
    open(session);
    auto stroke = session.makeRasterEdit(session.document->layers.back(), BrushSettings{}, true);
    // Calls the stroke directly, past the session's settings, so the clamping tested is the
    // stroke's own. Both ends are black, so the level does not depend on where the pixel lies.
    stroke->fillGradient(GradientShape::linear, QPointF(0, 0), QPointF(1, 0),
                         {QColor(0, 0, 0), QColor(0, 0, 0)}, opacity);
    const std::vector<BrushPatch> patches = stroke->patches();
    // An opacity of zero must still give patches, as the next check reads the first one.
    QVERIFY(!patches.empty());
    COMPARE_PIXEL(patches.front().image.convertToFormat(QImage::Format_RGBA8888_Premultiplied), 5, 5,
                  (Pixel{value, value, value, 255}), 1);
}

void tst_GradientTool::settingsAndDigits()
{
    EditorSession session;
    open(session);
    int signals = 0;
    connect(&session, &EditorSession::changed, [&] { ++signals; });
    session.setGradientSettings(GradientSettings{});
    QCOMPARE(signals, 1);
    // Digits and the mode key reach the gradient's settings because open() made the gradient the
    // current tool. A single 5 means an opacity of 0.5.
    session.typeOpacityDigit(5, 10.0);
    QCOMPARE(session.gradientSettings.opacity, 0.5);
    session.cycleToolMode();
    QCOMPARE(session.gradientSettings.shape, GradientShape::radial);
    // With two shapes, the second step comes back round to linear.
    session.cycleToolMode();
    QCOMPARE(session.gradientSettings.shape, GradientShape::linear);
}

// On a large shape layer the preview is filled on the pool: the press and the drag return
// without touching the stroke's tiles, a change during a fill is filled once it has landed, and a
// commit asked for meanwhile takes the last change. The layer ends as the fill on the window's
// thread made it: the gradient over the shape's pixels, an ordinary pixel layer from then on.
void tst_GradientTool::largeLayerFillsInTheBackground()
{
    EditorSession session;
    const ImageLayer layer = openLargeShape(session);
    // The layer must start as a live shape, or the checks at the end would hold without the
    // gradient doing anything.
    QVERIFY(layer.liveShape());
    drag(session, QPointF(100, 600), QPointF(900, 600));
    // No event loop turns between the drag and these checks, so a fill that has already finished
    // on its worker cannot have landed yet.
    QVERIFY(session.gradientEdit && session.gradientEdit->filling);
    QVERIFY(session.gradientEdit->stroke->tiles.empty());
    // This change comes while the first fill is under way, so it is only noted. The fill still
    // running was made for the old end at (900, 600).
    session.moveGradient(std::nullopt, QPointF(1500, 500));
    QVERIFY(session.gradientEdit->refillWanted);
    session.commitGradient({});
    QVERIFY(session.gradientEdit); // waits for the fill
    // The commit has to outlast the first fill and the refill, hence the generous timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!session.gradientEdit && !session.isProjectBusy, 20000);
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
    QCOMPARE(session.history.undoEntries()[0].title, QStringLiteral("Gradient"));

    BrushSettings settings;
    settings.size = 40;
    settings.hardness = 1;
    settings.opacity = 1;
    // The twin fills a copy of the original layer on this thread, once, with the final points. If
    // the commit had taken the first fill instead, its pixels would differ.
    BrushStroke twin(layer, false, settings, QSizeF(largeWidth, largeHeight), true);
    twin.fillGradient(session.gradientSettings.shape, QPointF(100, 600), QPointF(1500, 500),
                      session.gradientColors(false), session.gradientSettings.opacity);
    const QImage expected = BrushCommit::render(twin.commitInput())
                                .image.image()
                                .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const ImageLayer &result = session.document->layers.back();
    // The whole images are compared without tolerance, so the background fill must match the
    // direct one byte for byte.
    QCOMPARE(top(session), expected);
    QVERIFY(!result.liveShape());
    QVERIFY(!result.shape);
}

void tst_GradientTool::cancelOrUndoWhileTheFillRuns_data()
{
    QTest::addColumn<int>("action");
    QTest::newRow("cancel") << 0;
    QTest::newRow("undo") << 1;
    QTest::newRow("commit, then cancel") << 2;
}

// Dropping the gradient while its fill runs leaves the layer, its live shape and the history as
// they were; the fill that lands later installs nothing, and a commit that waited for it still
// runs its continuation once.
void tst_GradientTool::cancelOrUndoWhileTheFillRuns()
{
    QFETCH(int, action);
    EditorSession session;
    const ImageLayer layer = openLargeShape(session);
    drag(session, QPointF(100, 600), QPointF(900, 600));
    QVERIFY(session.gradientEdit && session.gradientEdit->filling);
    // Sharing ownership keeps the stroke alive after the session lets go of it, so its tiles can
    // still be examined once the late fill has ended.
    const std::shared_ptr<BrushStroke> stroke = session.gradientEdit->stroke;
    int continued = 0;
    // Action 2 commits first and then also takes the cancel branch below.
    if (action == 2)
        session.commitGradient([&] { ++continued; });
    if (action == 1)
        session.undo();
    else
        session.cancelGradient();
    // The gradient goes at once, without waiting for the worker. The same check after settleJobs()
    // shows that the late fill does not bring it back.
    QVERIFY(!session.gradientEdit);
    settleJobs();
    QVERIFY(!session.gradientEdit);
    QVERIFY(!session.isProjectBusy);
    // Tiles here would mean that the abandoned fill had still written its result into the stroke.
    QVERIFY(stroke->tiles.empty());
    // A caller such as a save may be waiting on this continuation, so it must run even though its
    // gradient was dropped.
    QCOMPARE(continued, action == 2 ? 1 : 0);
    QVERIFY(session.history.undoEntries().empty());
    QVERIFY(session.document->layers.back() == layer);
    QVERIFY(session.document->layers.back().liveShape());
}

// Save and close settle through the one path: it lands the gradient whose fill is under way
// before it goes on.
void tst_GradientTool::settlingWaitsForTheFill()
{
    EditorSession session;
    openLargeShape(session);
    drag(session, QPointF(100, 600), QPointF(900, 600));
    QVERIFY(session.gradientEdit && session.gradientEdit->filling);
    // Stays empty until the continuation runs, and then holds the number of undo entries it found
    // at that moment.
    std::optional<size_t> stepsWhenRun;
    bool refused = false;
    session.settlePendingEdits([&] { stepsWhenRun = session.history.undoEntries().size(); },
                               EditorSession::Settling::writing, [&] { refused = true; });
    // The fill is still running, so the continuation must not be called from inside
    // settlePendingEdits().
    QVERIFY(!stepsWhenRun);
    // Waiting for either callback lets a refusal fail the test at once instead of after the full
    // timeout.
    QTRY_VERIFY_WITH_TIMEOUT(stepsWhenRun || refused, 20000);
    QVERIFY(!refused);
    // One entry shows that the gradient was committed before the continuation ran; had it run too
    // early, it would have seen none.
    QCOMPARE(*stepsWhenRun, size_t(1));
    QVERIFY(!session.gradientEdit);
    QVERIFY(!session.document->layers.back().liveShape());
}

// The pool, the event loop and drawing into images need only a core application, so the test runs
// without a display.
QTEST_GUILESS_MAIN(tst_GradientTool)
#include "tst_GradientTool.moc"
