#include "canvas/widgets/CanvasView.h"
#include "raster/ImportedImage.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include <QPaintEvent>
#include <QtTest>

#include <cstdlib>

// After a change of one or a few layers the canvas repaints only the area it asks for: what it
// shows after painting just that area is what a repaint of the whole view shows, whatever lies
// under, over or around the changed layers.
namespace {

ImportedImage solid(int width, int height, uchar r, uchar g, uchar b, uchar a)
{
    return ImportedImage(TestSupport::solidImage(width, height, r, g, b, a), QImage(), QStringLiteral("fill"));
}

// Records the region of each paint event of a widget.
class RegionRecorder : public QObject
{
public:
    explicit RegionRecorder(QWidget *widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// A black shadow 40 pixels to the right.
LayerEffects shadowed()
{
    LayerEffects effects;
    effects.shadow = ShadowEffect{std::nullopt, 0, 40, 4, PaletteColor{0, 0, 0}, 1.0};
    return effects;
}

// The largest difference of one channel between two images of the same size.
int worstDifference(const QImage &a, const QImage &b, QPoint &at)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = a.constScanLine(y);
        const auto *q = b.constScanLine(y);
        for (int x = 0; x < a.width() * 4; ++x) {
            if (std::abs(p[x] - q[x]) > worst) {
                worst = std::abs(p[x] - q[x]);
                at = QPoint(x / 4, y);
            }
        }
    }
    return worst;
}

// A 600 x 400 document with two overlapping layers, an opaque one under a translucent one.
std::pair<QUuid, QUuid> overlappingPair(EditorSession &session)
{
    session.createDocument(600, 400, false, 72, std::nullopt);
    session.insert(solid(160, 120, 220, 40, 30, 255), QPointF(220, 200));
    const QUuid lower = *session.activeLayerID;
    session.insert(solid(160, 120, 30, 180, 60, 160), QPointF(300, 220));
    return {lower, *session.activeLayerID};
}

} // namespace

class tst_CanvasRepaintArea : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void repaintedAreaCoversTheChange_data();
    void repaintedAreaCoversTheChange();
    void manyChangedLayersRepaintEverything();
    void keptCanvasShowsEachChange_data();
    void keptCanvasShowsEachChange();
};

void tst_CanvasRepaintArea::repaintedAreaCoversTheChange_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("change");
    QTest::newRow("lower layer nudged under an upper one") << "plain" << "nudge lower";
    QTest::newRow("upper layer nudged") << "plain" << "nudge upper";
    QTest::newRow("under a multiply layer") << "multiply above" << "nudge lower";
    QTest::newRow("a multiply layer nudged") << "multiply above" << "nudge upper";
    QTest::newRow("opacity of the lower layer") << "plain" << "opacity lower";
    QTest::newRow("blend mode of the upper layer") << "plain" << "screen upper";
    QTest::newRow("masked layer nudged") << "masked lower" << "nudge lower";
    QTest::newRow("layer with a far shadow nudged") << "shadow lower" << "nudge lower";
    QTest::newRow("under a layer with a shadow") << "shadow upper" << "nudge lower";
    QTest::newRow("inside a folder with a shadow") << "folder shadow" << "nudge lower";
    QTest::newRow("base of a clipped layer nudged") << "clipped upper" << "nudge lower";
    QTest::newRow("under a hidden layer") << "hidden upper" << "nudge lower";
    QTest::newRow("hidden layer nudged") << "hidden upper" << "nudge upper";
    QTest::newRow("lower layer hidden") << "plain" << "hide lower";
}

void tst_CanvasRepaintArea::repaintedAreaCoversTheChange()
{
    QFETCH(QString, setup);
    QFETCH(QString, change);

    EditorSession session;
    const auto [lower, upper] = overlappingPair(session);
    session.insert(solid(60, 60, 20, 40, 220, 255), QPointF(500, 80)); // far from both
    const auto indexOfLayer = [&session](QUuid id) { return size_t(indexOf(session.document->layers, id)); };

    if (setup == "multiply above") {
        session.selectLayer(upper);
        session.setLayerBlendMode(LayerBlendMode::multiply);
    } else if (setup == "masked lower") {
        session.selectLayer(lower);
        session.addMask(false);
    } else if (setup == "shadow lower") {
        session.document->layers.edit(indexOfLayer(lower)).effects = shadowed();
    } else if (setup == "shadow upper") {
        session.document->layers.edit(indexOfLayer(upper)).effects = shadowed();
    } else if (setup == "folder shadow") {
        session.selectLayer(lower);
        session.groupSelectedLayers();
        const QUuid folder = *session.document->layers[indexOfLayer(lower)].parentID;
        session.document->layers.edit(indexOfLayer(folder)).effects = shadowed();
    } else if (setup == "clipped upper") {
        session.toggleClippingMask(upper);
    } else if (setup == "hidden upper") {
        session.toggleLayerVisibility(upper);
    }

    CanvasView view(session, nullptr);
    view.resize(700, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QUuid target = change.endsWith(QStringLiteral("lower")) ? lower : upper;
    session.selectLayer(target);
    view.synchronizeDisplay();
    QCoreApplication::processEvents();
    QImage shown(view.size(), QImage::Format_RGB32);
    view.render(&shown);
    RegionRecorder recorder(&view);
    if (change.startsWith(QStringLiteral("nudge"))) {
        session.nudgeLayer(37, 11);
    } else if (change.startsWith(QStringLiteral("opacity"))) {
        session.setLayerOpacity(0.4);
    } else if (change.startsWith(QStringLiteral("screen"))) {
        session.setLayerBlendMode(LayerBlendMode::screen);
    } else if (change.startsWith(QStringLiteral("hide"))) {
        session.toggleLayerVisibility(target);
    }
    view.synchronizeDisplay();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
    QTRY_VERIFY(!recorder.painted.isEmpty() || setup == "hidden upper");

    if (setup == "plain" && change.startsWith(QStringLiteral("nudge")))
        QVERIFY(recorder.painted.boundingRect() != view.rect()); // a part, not the whole view

    // What was on screen, with only the asked-for area painted again, against a whole repaint.
    view.render(&shown, recorder.painted.boundingRect().topLeft(), recorder.painted);
    QImage whole(view.size(), QImage::Format_RGB32);
    view.render(&whole);
    int worst = 0;
    QPoint worstAt;
    for (int y = 0; y < whole.height(); ++y) {
        const auto *a = reinterpret_cast<const uchar *>(shown.constScanLine(y));
        const auto *b = reinterpret_cast<const uchar *>(whole.constScanLine(y));
        for (int x = 0; x < whole.width() * 4; ++x) {
            if (std::abs(a[x] - b[x]) > worst) {
                worst = std::abs(a[x] - b[x]);
                worstAt = QPoint(x / 4, y);
            }
        }
    }
    // A blend mode the plain pass does not draw moves the picture to the general pass, which
    // rounds some pixels one step the other way: untouched pixels may differ by one.
    QVERIFY2(worst <= 1, qPrintable(QStringLiteral("differs by %1 at %2, %3").arg(worst).arg(worstAt.x()).arg(worstAt.y())));
}

// A change of many layers at once (a folder's opacity) repaints the whole view.
void tst_CanvasRepaintArea::manyChangedLayersRepaintEverything()
{
    EditorSession session;
    session.createDocument(600, 400, false, 72, std::nullopt);
    QSet<QUuid> all;
    for (int i = 0; i < 20; ++i) {
        session.insert(solid(20, 20, uchar(10 * i), 80, 40, 255), QPointF(30 + 25 * i, 200));
        all.insert(*session.activeLayerID);
    }
    session.selectLayers(all, *session.activeLayerID);
    session.groupSelectedLayers();
    CanvasView view(session, nullptr);
    view.resize(700, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.synchronizeDisplay();
    QCoreApplication::processEvents();
    RegionRecorder recorder(&view);
    session.setLayerOpacity(0.5); // the folder is active
    view.synchronizeDisplay();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QTRY_VERIFY(!recorder.painted.isEmpty());
    QCOMPARE(recorder.painted.boundingRect(), view.rect());
}

// The canvas keeps what it showed between changes (the picture's snapshot and the layers the
// direct pass blends) and brings it up to date from the layers that changed. After a nudge (a
// change it applies on its own) and then each other kind of change, a canvas that kept its state
// and painted only the area it asked for shows what a canvas made afresh shows.
void tst_CanvasRepaintArea::keptCanvasShowsEachChange_data()
{
    QTest::addColumn<QString>("change");
    for (const char *change : {"nudge again", "add", "delete", "reorder", "hide", "show hidden", "folder opacity",
                               "folder hidden", "opacity", "blend mode", "mask link", "clipping", "undo", "redo",
                               "select", "zoom"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

void tst_CanvasRepaintArea::keptCanvasShowsEachChange()
{
    QFETCH(QString, change);

    EditorSession session;
    const auto [lower, upper] = overlappingPair(session);
    session.insert(solid(90, 70, 20, 40, 220, 200), QPointF(120, 90));
    const QUuid inside = *session.activeLayerID;
    session.groupSelectedLayers();
    const QUuid folder = *session.document->layers[size_t(indexOf(session.document->layers, inside))].parentID;
    session.insert(solid(60, 60, 240, 220, 20, 255), QPointF(480, 80));
    const QUuid hidden = *session.activeLayerID;
    session.toggleLayerVisibility(hidden);

    CanvasView view(session, nullptr);
    view.resize(700, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    session.selectLayer(lower);
    view.synchronizeDisplay();
    QCoreApplication::processEvents();

    // A nudge the canvas applies from the changed layer alone, painted, then the change.
    const auto settle = [&view](QImage &shown) {
        RegionRecorder recorder(&view);
        view.synchronizeDisplay();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::processEvents();
        if (!recorder.painted.isEmpty())
            view.render(&shown, recorder.painted.boundingRect().topLeft(), recorder.painted);
    };
    QImage shown(view.size(), QImage::Format_RGB32);
    view.render(&shown);
    session.nudgeLayer(23, 9);
    settle(shown);

    if (change == "nudge again") {
        session.nudgeLayer(-41, 17);
    } else if (change == "add") {
        session.insert(solid(50, 40, 10, 200, 200, 255), QPointF(260, 240));
    } else if (change == "delete") {
        session.deleteLayer(upper);
    } else if (change == "reorder") {
        session.selectLayer(upper);
        session.moveActiveLayer(-1);
    } else if (change == "hide") {
        session.toggleLayerVisibility(upper);
    } else if (change == "show hidden") {
        session.toggleLayerVisibility(hidden);
    } else if (change == "folder opacity") {
        session.selectLayer(folder);
        session.setLayerOpacity(0.3);
    } else if (change == "folder hidden") {
        session.toggleLayerVisibility(folder);
    } else if (change == "opacity") {
        session.setLayerOpacity(0.5);
    } else if (change == "blend mode") {
        session.setLayerBlendMode(LayerBlendMode::multiply);
    } else if (change == "mask link") {
        QVERIFY(session.linkMask(lower, upper));
    } else if (change == "clipping") {
        session.toggleClippingMask(upper);
    } else if (change == "undo") {
        session.undo();
    } else if (change == "redo") {
        session.undo();
        settle(shown);
        session.redo();
    } else if (change == "select") {
        session.selectLayer(upper);
    } else if (change == "zoom") {
        session.viewport.zoom *= 0.5;
    }
    settle(shown);
    // Once more with nothing changed: the kept state stays as it is.
    settle(shown);

    CanvasView fresh(session, nullptr);
    fresh.resize(view.size());
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    fresh.synchronizeDisplay();
    QCoreApplication::processEvents();
    QImage whole(view.size(), QImage::Format_RGB32);
    fresh.render(&whole);
    QPoint at;
    const int worst = worstDifference(shown, whole, at);
    // The general pass rounds some pixels one step the other way from the direct one.
    QVERIFY2(worst <= 1, qPrintable(QStringLiteral("differs by %1 at %2, %3").arg(worst).arg(at.x()).arg(at.y())));
}

QTEST_MAIN(tst_CanvasRepaintArea)
#include "tst_CanvasRepaintArea.moc"
