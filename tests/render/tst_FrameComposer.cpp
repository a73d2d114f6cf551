#include "document/LayerMask.h"
#include "raster/ImportedImage.h"
#include "render/FrameComposer.h"
#include "raster/RasterSnapshot.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

using namespace TestSupport;

namespace {

QImage noise(int width, int height, quint32 seed, bool grey)
{
    return grey ? noiseGrey(width, height, seed) : noiseImage(width, height, seed);
}

using Snapshot = std::shared_ptr<const RasterSnapshot>;

// A 240 x 160 raster of committed work: a noisy base and tiles, one at the raster's corner.
Snapshot committed(bool grey, quint32 seed)
{
    std::vector<BrushPatch> patches{
        {QRectF(20, 30, 64, 48), noise(64, 48, seed + 1, grey)},
        {QRectF(190, 120, 50, 40), noise(50, 40, seed + 2, grey)},
    };
    return std::make_shared<const RasterSnapshot>(240, 160, noise(240, 160, seed, grey), QRectF(0, 0, 240, 160),
                                                  std::move(patches), grey, std::nullopt, 1.0);
}

QImage composed(const FrameComposer::Layer &layer, double scale, QPointF origin, bool tiled)
{
    QImage image(400, 300, QImage::Format_RGBA8888_Premultiplied);
    image.fill(0);
    QPainter painter(&image);
    FrameComposer::Options options;
    options.scale = scale;
    options.origin = origin;
    options.tiledSnapshots = tiled;
    FrameComposer::draw({layer}, {layer.id}, painter, options);
    painter.end();
    return image;
}

} // namespace

class tst_FrameComposer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void maskSnapshotDrawnTiled_data();
    void maskSnapshotDrawnTiled();
    void liveMaskChainsAsLayerByLayer_data();
    void liveMaskChainsAsLayerByLayer();
};

void tst_FrameComposer::maskSnapshotDrawnTiled_data()
{
    QTest::addColumn<bool>("plainPixels");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("origin");
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("ownPlacement");
    QTest::addColumn<bool>("flattens");
    QTest::addColumn<int>("tolerance");
    // Byte for byte where nothing is resampled; the turned draw rasterises the layer's outer edge
    // through another surface.
    QTest::newRow("snapshot pixels, 1:1") << false << 1.0 << QPointF(40, 30) << 0.0 << true << false << false << 0;
    QTest::newRow("plain pixels, 1:1") << true << 1.0 << QPointF(40, 30) << 0.0 << true << false << false << 0;
    QTest::newRow("snapshot pixels, 0.37")
        << false << 0.37 << QPointF(40.3, 30.6) << 0.0 << true << false << false << 1;
    QTest::newRow("plain pixels, turned 30, 0.9")
        << true << 0.9 << QPointF(60.4, 10.7) << 30.0 << true << false << false << 3;
    // A disabled mask cuts nothing and is never flattened.
    QTest::newRow("disabled") << false << 1.0 << QPointF(40, 30) << 0.0 << false << false << false << 0;
    // A mask placed on its own is re-placed into the layer's frame from its flattened pixels.
    QTest::newRow("own placement") << false << 1.0 << QPointF(40, 30) << 0.0 << true << true << true << 0;
}

void tst_FrameComposer::maskSnapshotDrawnTiled()
{
    // A layer whose mask is a snapshot, drawn tiled on the canvas, never flattens the mask (nor
    // the pixels), and shows what the plain draw of both flattened shows.
    QFETCH(bool, plainPixels);
    QFETCH(double, scale);
    QFETCH(QPointF, origin);
    QFETCH(double, angle);
    QFETCH(bool, enabled);
    QFETCH(bool, ownPlacement);
    QFETCH(bool, flattens);
    QFETCH(int, tolerance);
    const Snapshot colour = committed(false, 10);
    const Snapshot mask = committed(true, 20);
    FrameComposer::Layer layer;
    layer.id = QUuid::createUuid();
    layer.image = plainPixels ? ImportedImage(noise(240, 160, 30, false), QImage(), QString())
                              : ImportedImage(colour, QImage(), QString());
    layer.transform = box(20, 10, 240, 160, angle);
    std::optional<LayerTransform> placement;
    if (ownPlacement)
        placement = box(50, 20, 240, 160, 10);
    layer.mask = LayerMask(ImportedImage(mask, QImage(), QString()), enabled, placement, false);
    layer.maskPlacement = placement;

    const QImage tiled = composed(layer, scale, origin, true);
    QCOMPARE(mask->hasMaterializedPixels(), flattens);
    QVERIFY(!colour->hasMaterializedPixels());

    const QImage plain = composed(layer, scale, origin, false);
    QVERIFY(mask->hasMaterializedPixels() || !enabled);
    QVERIFY2(largestDifference(tiled, plain) <= tolerance,
             qPrintable(QString::number(largestDifference(tiled, plain))));
    // The mask cuts when enabled.
    FrameComposer::Layer bare = layer;
    bare.mask.reset();
    bare.maskPlacement.reset();
    QCOMPARE(largestDifference(tiled, composed(bare, scale, origin, true)) > 100, enabled);
}

void tst_FrameComposer::liveMaskChainsAsLayerByLayer_data()
{
    QTest::addColumn<bool>("sourcesAbove");
    QTest::addColumn<int>("odd"); // the layer that is drawn otherwise, -1 for none
    QTest::addColumn<QString>("how");
    QTest::newRow("sources above") << true << -1 << QString();
    QTest::newRow("sources below") << false << -1 << QString();
    QTest::newRow("above, a level at half opacity") << true << 3 << QStringLiteral("opacity");
    QTest::newRow("above, a layer with its own mask") << true << 2 << QStringLiteral("mask");
    QTest::newRow("above, a layer one pixel off") << true << 4 << QStringLiteral("offset");
    QTest::newRow("below, a layer with its own mask") << false << 2 << QStringLiteral("mask");
}

void tst_FrameComposer::liveMaskChainsAsLayerByLayer()
{
    // Seven layers of 1024 × 1024 on a canvas of that size, each masked by the live content of the
    // next one up (or down): drawn as one chain in row bands where they can be, they show the
    // bytes that drawing every layer on its own gives (a hook called after each layer keeps every
    // draw on its own). A layer drawn differently (its level at half opacity, its own mask, an
    // offset) breaks the chain into parts and still shows the same.
    QFETCH(bool, sourcesAbove);
    QFETCH(int, odd);
    QFETCH(QString, how);
    constexpr int side = 1024;
    constexpr int count = 7;
    std::vector<FrameComposer::Layer> layers(count);
    std::vector<QUuid> order;
    for (int n = 0; n < count; ++n) {
        layers[size_t(n)].id = QUuid::createUuid();
        order.push_back(layers[size_t(n)].id);
    }
    for (int n = 0; n < count; ++n) {
        FrameComposer::Layer &layer = layers[size_t(n)];
        layer.image = ImportedImage(noiseImage(side, side, quint32(60 + n)), QImage(), QString());
        layer.transform = box(0, 0, side, side);
        const int source = sourcesAbove ? n + 1 : n - 1;
        if (source >= 0 && source < count)
            layer.maskSourceID = order[size_t(source)];
        if (n != odd)
            continue;
        if (how == QLatin1String("opacity"))
            layer.opacity = 0.5;
        else if (how == QLatin1String("offset"))
            layer.transform = box(1, 0, side, side);
        else
            layer.mask = LayerMask(ImportedImage(noiseGrey(side, side, 70), QImage(), QString()), true,
                                   std::nullopt, false);
    }
    const auto frame = [&](bool alone) {
        QImage canvas(side, side, QImage::Format_RGBA8888_Premultiplied);
        canvas.fill(qRgba(20, 40, 60, 255));
        std::function<void(QUuid, QPainter &, const QImage &)> after;
        if (alone)
            after = [](QUuid, QPainter &, const QImage &) {};
        QPainter painter(&canvas);
        FrameComposer::draw(layers, order, painter, FrameComposer::Options(), after);
        painter.end();
        return canvas;
    };
    const QImage chained = frame(false);
    const QImage alone = frame(true);
    QCOMPARE(largestDifference(chained, alone), 0);
    QImage backdrop(side, side, QImage::Format_RGBA8888_Premultiplied);
    backdrop.fill(qRgba(20, 40, 60, 255));
    QVERIFY(largestDifference(chained, backdrop) > 100); // the chain shows
}

QTEST_GUILESS_MAIN(tst_FrameComposer)
#include "tst_FrameComposer.moc"
