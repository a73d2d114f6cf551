#include "canvas/widgets/CanvasView.h"
#include "raster/ImportedImage.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include <QPaintEvent>
#include <QtTest>

#include <cstdlib>

// The canvas keeps what it showed between changes (the picture's snapshot and the layers the
// direct pass blends) and brings it up to date from the layers that changed. After a nudge (a
// change it applies on its own) and then each other kind of change, a canvas that kept its state
// and painted only the area it asked for shows what a canvas made afresh shows.
namespace {

ImportedImage solid(int width, int height, uchar r, uchar g, uchar b, uchar a)
{
    return ImportedImage(TestSupport::solidImage(width, height, r, g, b, a), QImage(), QStringLiteral("fill"));
}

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

} // namespace

class tst_CanvasKeptSnapshot : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keptCanvasShowsEachChange_data();
    void keptCanvasShowsEachChange();
};

void tst_CanvasKeptSnapshot::keptCanvasShowsEachChange_data()
{
    QTest::addColumn<QString>("change");
    for (const char *change : {"nudge again", "add", "delete", "reorder", "hide", "show hidden", "folder opacity",
                               "folder hidden", "opacity", "blend mode", "mask link", "clipping", "undo", "redo",
                               "select", "zoom"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

void tst_CanvasKeptSnapshot::keptCanvasShowsEachChange()
{
    QFETCH(QString, change);

    EditorSession session;
    session.createDocument(600, 400, false, 72, std::nullopt);
    session.insert(solid(160, 120, 220, 40, 30, 255), QPointF(220, 200));
    const QUuid lower = *session.activeLayerID;
    session.insert(solid(160, 120, 30, 180, 60, 160), QPointF(300, 220));
    const QUuid upper = *session.activeLayerID;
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

QTEST_MAIN(tst_CanvasKeptSnapshot)
#include "tst_CanvasKeptSnapshot.moc"
