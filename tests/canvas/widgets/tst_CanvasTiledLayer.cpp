/*
 * Renders one painted 400 x 300 picture twice in a real canvas window, first from a snapshot of a
 * base with tiles over it, then from the flat image made of that snapshot, and compares the two
 * grabs byte by byte. Each render has a session and view of its own, so nothing cached by the
 * first can help the second. The data rows repeat this for several zooms, each with its own
 * tolerance.
 */
#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"
#include "raster/ImportedImage.h"
#include "raster/RasterSnapshot.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QtTest>

namespace {

using Snapshot = std::shared_ptr<const RasterSnapshot>;

// Brush work committed onto a 400 x 300 image: the base with tiles over it.
Snapshot painted()
{
    // The first two patches overlap at x 70 to 94 and y 60 to 104, so their order shows in the
    // picture. The third ends at 336 + 64 = 400 and 236 + 64 = 300, flush with the far corner.
    const QRectF whole(0, 0, 400, 300);
    return RasterSnapshot::replacing(ImportedImage(TestSupport::noiseImage(400, 300, 1), QImage(), QString()), whole,
                                     {BrushPatch{QRectF(30, 40, 64, 64), TestSupport::noiseImage(64, 64, 2)},
                                      BrushPatch{QRectF(70, 60, 64, 64), TestSupport::noiseImage(64, 64, 3)},
                                      BrushPatch{QRectF(336, 236, 64, 64), TestSupport::noiseImage(64, 64, 4)}},
                                     whole, false, 0.0);
}

// The picture a canvas shows of a 400 x 300 document holding the one raster, at the zoom
// (none: fitted).
QImage shown(const ImportedImage &raster, std::optional<double> zoom)
{
    EditorSession session;
    CanvasView view(session, nullptr);
    session.createDocument(400, 300, false, 72, std::nullopt);
    session.insert(raster, QPointF(200, 150));
    QObject::connect(&session, &EditorSession::changed, &view, [&view] { view.synchronizeDisplay(); });
    view.resize(700, 500);
    view.show();
    // On a timeout the null image makes the caller's checks fail.
    if (!QTest::qWaitForWindowExposed(&view))
        return {};
    QCoreApplication::processEvents();
    if (zoom)
        session.zoom(*zoom, std::nullopt);
    view.synchronizeDisplay();
    // The test's loop counts on four bytes per pixel.
    return view.grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

} // namespace

class tst_CanvasTiledLayer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void snapshotLayerDrawsUnflattened_data();
    void snapshotLayerDrawsUnflattened();
};

void tst_CanvasTiledLayer::snapshotLayerDrawsUnflattened_data()
{
    QTest::addColumn<std::optional<double>>("zoom");
    // The largest difference allowed in a single channel byte.
    QTest::addColumn<int>("tolerance");
    QTest::newRow("zoom 1") << std::optional<double>(1.0) << 0;
    QTest::newRow("fitted") << std::optional<double>() << 3;
    QTest::newRow("zoom 0.45") << std::optional<double>(0.45) << 3;
    QTest::newRow("zoom 3, crisp") << std::optional<double>(3.0) << 0;
}

void tst_CanvasTiledLayer::snapshotLayerDrawsUnflattened()
{
    // The canvas draws a painted layer from its base and tiles, never flattening it, and shows
    // what its flattened image would show.
    QFETCH(std::optional<double>, zoom);
    QFETCH(int, tolerance);
    const Snapshot snapshot = painted();
    const QImage tiled = shown(ImportedImage(snapshot, snapshot->thumbnail(), QStringLiteral("painted")), zoom);
    QVERIFY(!tiled.isNull());
    // Asked before makeImage is called below, so the answer concerns the tiled render alone.
    QVERIFY(!snapshot->hasMaterializedPixels());
    const QImage flat = shown(ImportedImage(snapshot->makeImage(), snapshot->thumbnail(), QStringLiteral("flat")), zoom);
    QCOMPARE(tiled.size(), flat.size());
    // The strict comparison keeps the first place, in row order, where the largest difference
    // occurs. x counts bytes, so byte 1203 belongs to pixel 300.
    int largest = 0;
    QPoint at;
    for (int y = 0; y < flat.height(); ++y) {
        for (int x = 0; x < flat.width() * 4; ++x) {
            const int difference = std::abs(int(tiled.constScanLine(y)[x]) - int(flat.constScanLine(y)[x]));
            if (difference > largest) {
                largest = difference;
                at = QPoint(x / 4, y);
            }
        }
    }
    QVERIFY2(largest <= tolerance,
             qPrintable(QStringLiteral("%1 at (%2, %3)").arg(largest).arg(at.x()).arg(at.y())));
}

QTEST_MAIN(tst_CanvasTiledLayer)
#include "tst_CanvasTiledLayer.moc"
