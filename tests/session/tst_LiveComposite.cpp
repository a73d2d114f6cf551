/*
 * Holds the pictures a session draws of a document against one another: the canvas composition,
 * the live composite, the navigator picture, merged layers and the export. Each test builds layers
 * in memory and draws onto transparent images; most of them load a session through open first. The
 * merge has to match the canvas exactly, while the other pixel comparisons allow one level for
 * rounding. The last test checks instead that a document with a repeated layer id is refused
 * before any drawing.
 */
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"
#include "io/ImageExporter.h"
#include "render/FrameComposer.h"

#include "support/TestSupport.h"

#include <QPainter>
#include <QtTest>

#include <stdexcept>

using TestSupport::Pixel;

namespace {

ImageLayer pixels(QImage image, QPointF at, const QString &name = QStringLiteral("L"))
{
    // Made before the image is moved into the asset on the next line; afterwards there would be no
    // pixels left to shrink.
    QImage thumbnail = PixelAdjust::thumbnail(image);
    ImageLayer layer(ImportedImage(std::move(image), std::move(thumbnail), name), at);
    layer.name = name;
    return layer;
}

// A grey mask of the given size: 255 left of column `edge`, 0 from it on.
LayerMask halfMask(int width, int height, int edge, std::optional<LayerTransform> placement)
{
    QImage grey = TestSupport::solidGrey(width, height, 0);
    // The rows are written directly, so edge must not exceed width, or the fill would run past the
    // end of a row.
    for (int y = 0; y < height; ++y)
        std::fill_n(grey.scanLine(y), edge, uchar(255));
    return LayerMask(LayerMask::assetFrom(grey), true, placement, true);
}

// Replaces the session's document directly, not as an undoable step, and clears the history.
// Without an explicit active id the last, topmost layer becomes active, so layers must not be
// empty then.
void open(EditorSession &session, int width, int height, const std::vector<ImageLayer> &layers,
          std::optional<QUuid> active = std::nullopt)
{
    CanvasDocument document(width, height);
    document.layers = LayerList(layers);
    session.document = document;
    session.history.reset();
    session.setActiveLayerID(active ? active : std::optional<QUuid>(layers.back().id));
}

QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    // A new QImage has undefined contents. Zero in a premultiplied format is full transparency, so
    // nothing shines through what is painted next.
    image.fill(0);
    return image;
}

QImage liveComposite(const EditorSession &session)
{
    QImage image = blank(session.document->width, session.document->height);
    QPainter painter(&image);
    session.drawLiveComposite(*session.document, painter, false);
    return image;
}

// The document as the canvas draws it at 100 %: every layer described from the session's
// displayed placement, mask placement and blend mode, composed with the canvas's options.
QImage canvasPicture(const EditorSession &session)
{
    const CanvasDocument &document = *session.document;
    // effectiveOpacity takes the layers by id, so the map has to be complete before the first
    // layer is described.
    std::map<QUuid, LayerHandle> byId;
    for (const LayerHandle &layer : document.layers.handles())
        byId.emplace(layer->id, layer);
    std::vector<FrameComposer::Layer> layers;
    for (const ImageLayer &layer : document.layers) {
        FrameComposer::Layer entry;
        entry.id = layer.id;
        entry.parentID = layer.parentID;
        entry.maskSourceID = layer.maskSourceID;
        entry.image = layer.image;
        // The session holds the placement of a running transform, and likewise a previewed blend
        // mode, apart from the document. Reading layer.transform here would give the stored place
        // instead.
        entry.transform = session.displayedTransform(layer);
        entry.mask = layer.mask;
        entry.maskPlacement = session.displayedMaskPlacement(layer);
        entry.opacity = layer.effectiveOpacity(byId);
        entry.blendMode = session.displayedBlendMode(layer);
        layers.push_back(std::move(entry));
    }
    // The drawing order is passed separately from the descriptions, which cover every layer, so
    // parentID and maskSourceID can name any layer of the document.
    std::vector<QUuid> order;
    for (const ImageLayer &layer : document.renderLayers())
        order.push_back(layer.id);
    FrameComposer::Options options;
    options.boundMasks = true;
    options.tiledSnapshots = true;
    QImage image = blank(document.width, document.height);
    QPainter painter(&image);
    FrameComposer::draw(layers, order, painter, options);
    return image;
}

// Each 2 x 2 block averaged, rounding to nearest.
QImage halved(const QImage &image)
{
    QImage result = blank(image.width() / 2, image.height() / 2);
    for (int y = 0; y < result.height(); ++y) {
        const uchar *top = image.constScanLine(2 * y);
        const uchar *bottom = image.constScanLine(2 * y + 1);
        uchar *out = result.scanLine(y);
        for (int x = 0; x < 4 * result.width(); ++x) {
            // x counts bytes, and one output pixel spans eight source bytes. For x = 6, channel 2
            // of output pixel 1, c is 2 + 8 = 10, and c + 4 = 14 is the same channel one pixel to
            // the right.
            const int c = x % 4 + 8 * (x / 4);
            // Adding 2 before dividing by 4 rounds to nearest: 10, 10, 11 and 11 sum to 42, and 44
            // / 4 gives 11.
            out[x] = uchar((top[c] + top[c + 4] + bottom[c] + bottom[c + 4] + 2) / 4);
        }
    }
    return result;
}

} // namespace

class tst_LiveComposite : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mergeShowsTheCanvas_data();
    void mergeShowsTheCanvas();
    void samplesTheDisplayedState_data();
    void samplesTheDisplayedState();
    void navigatorIsTheReducedExport_data();
    void navigatorIsTheReducedExport();
    void repeatedIdIsRefused_data();
    void repeatedIdIsRefused();
};

void tst_LiveComposite::mergeShowsTheCanvas_data()
{
    QTest::addColumn<bool>("maskPlaced");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<LayerBlendMode>("mode");
    QTest::addColumn<bool>("blendPreview");

    const LayerBlendMode normal = LayerBlendMode::normal;
    QTest::newRow("mask with a placement of its own") << true << 1.0 << normal << false;
    QTest::newRow("opacity") << false << 0.55 << normal << false;
    QTest::newRow("blend mode") << false << 1.0 << LayerBlendMode::overlay << false;
    // A merge settles a hover preview first: the merged pixels are what the canvas then shows.
    QTest::newRow("blend-mode preview") << false << 1.0 << normal << true;
    // Here overlay is stored while multiply is previewed, so the preview has a mode other than
    // normal to replace.
    QTest::newRow("all") << true << 0.55 << LayerBlendMode::overlay << true;
}

void tst_LiveComposite::mergeShowsTheCanvas()
{
    QFETCH(bool, maskPlaced);
    QFETCH(double, opacity);
    QFETCH(LayerBlendMode, mode);
    QFETCH(bool, blendPreview);

    // A noisy opaque background and a noisy half-transparent layer above it, the active one.
    ImageLayer below = pixels(TestSupport::noiseImage(48, 32, 1, 255), QPointF(0, 0), QStringLiteral("Below"));
    ImageLayer above = pixels(TestSupport::noiseImage(24, 16, 2), QPointF(9, 7), QStringLiteral("Above"));
    above.opacity = opacity;
    above.blendMode = mode;
    // The mask's box differs from the layer's own. Its cut falls at 13 + 10 × 20 / 24, about x =
    // 21.3; a mask wrongly laid over the layer's box would cut at 9 + 10 = 19.
    if (maskPlaced)
        above.mask = halfMask(24, 16, 10, TestSupport::box(13, 5, 20, 18));
    EditorSession session;
    open(session, 48, 32, {below, above});
    if (blendPreview) {
        session.previewBlendMode(LayerBlendMode::multiply, above.id);
        // Makes sure the preview has taken hold, since the comparisons below would otherwise prove
        // nothing for this row.
        QCOMPARE(session.displayedBlendMode(*session.activeLayer()), LayerBlendMode::multiply);
    }
    const QImage previewed = canvasPicture(session);
    session.commitTransform(); // the merge's first step
    const QImage canvas = canvasPicture(session);
    // Settling must change the picture when there was a preview and leave it exactly alone when
    // there was none. Only whether a difference exists is compared, not its size.
    QCOMPARE(TestSupport::largestDifference(previewed, canvas) > 0, blendPreview);

    QVERIFY(session.canMergeLayers());
    session.mergeLayers();
    QCOMPARE(session.document->layers.size(), size_t(1));
    const ImageLayer &merged = session.document->layers[0];
    // The upper layer spans (9, 7) to (33, 23), inside the background, so the merged layer covers
    // exactly the canvas. That lets its pixels be compared with the canvas one to one.
    QCOMPARE(QRectF(merged.transform.x, merged.transform.y, merged.transform.width, merged.transform.height),
             QRectF(0, 0, 48, 32));
    const QImage mergedPixels = merged.image->image();
    QVERIFY2(TestSupport::largestDifference(mergedPixels, canvas) == 0,
             qPrintable(TestSupport::firstDifference(mergedPixels, canvas)));
}

void tst_LiveComposite::samplesTheDisplayedState_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QPoint>("probe");
    QTest::addColumn<Pixel>("expected");

    // Grey (100, 100, 100) below, red (200, 40, 0) above at (4, 4) to (14, 14).
    const Pixel grey{100, 100, 100, 255};
    const Pixel red{200, 40, 0, 255};
    // The preview puts the layer at (25, 15) to (35, 25). (30, 20) lies only there, and (8, 8)
    // only in the stored place.
    QTest::newRow("moved: at the displayed place") << QStringLiteral("move") << QPoint(30, 20) << red;
    QTest::newRow("moved: not at the stored place") << QStringLiteral("move") << QPoint(8, 8) << grey;
    // The mask's left half reveals; carried along with the layer, it still cuts at its middle.
    QTest::newRow("masked and moved: revealed half") << QStringLiteral("moveMasked") << QPoint(27, 20) << red;
    // The moved mask cuts at 25 + 5 = 30, so x = 27 still shows red and x = 33 lets the grey below
    // through.
    QTest::newRow("masked and moved: hidden half") << QStringLiteral("moveMasked") << QPoint(33, 20) << grey;
    // Multiply: 200 × 100 / 255 = 78.4, 40 × 100 / 255 = 15.7.
    QTest::newRow("blend-mode preview") << QStringLiteral("blendPreview") << QPoint(8, 8) << Pixel{78, 16, 0, 255};
}

void tst_LiveComposite::samplesTheDisplayedState()
{
    QFETCH(QString, state);
    QFETCH(QPoint, probe);
    QFETCH(Pixel, expected);

    ImageLayer below = pixels(TestSupport::solidImage(48, 32, 100, 100, 100, 255), QPointF(0, 0));
    ImageLayer above = pixels(TestSupport::solidImage(10, 10, 200, 40, 0, 255), QPointF(4, 4));
    // The mask's box starts out equal to the layer's. Only the preview box is given below, so the
    // mask has to follow it by itself.
    if (state == QLatin1String("moveMasked"))
        above.mask = halfMask(10, 10, 5, TestSupport::box(4, 4, 10, 10)); // linked, placed on its own
    EditorSession session;
    open(session, 48, 32, {below, above});
    if (state == QLatin1String("blendPreview")) {
        session.previewBlendMode(LayerBlendMode::multiply, above.id);
    } else {
        session.beginTransform(true, false);
        QVERIFY(session.transformEdit);
        // The size stays 10 x 10, so this is a pure shift by (21, 11).
        session.previewTransform(TestSupport::box(25, 15, 10, 10));
    }
    // Copied once the preview is under way, so the comparison at the end is about the drawing
    // alone.
    const CanvasDocument stored = *session.document;

    const QImage picture = liveComposite(session);
    COMPARE_PIXEL(picture, probe.x(), probe.y(), expected, 1);
    // Only drawn so: the document keeps its stored state.
    QVERIFY(*session.document == stored);
}

void tst_LiveComposite::navigatorIsTheReducedExport_data()
{
    QTest::addColumn<QString>("kind");

    // This kind has no branch in the test: it is just the two opaque layers.
    QTest::newRow("plain") << QStringLiteral("plain");
    QTest::newRow("opacity and blend mode") << QStringLiteral("blend");
    QTest::newRow("mask with a placement of its own") << QStringLiteral("mask");
    QTest::newRow("group mask") << QStringLiteral("group");
    QTest::newRow("clipping") << QStringLiteral("clipping");
}

void tst_LiveComposite::navigatorIsTheReducedExport()
{
    QFETCH(QString, kind);

    // Blocks of one colour on even document pixels, so that halving the export commutes with
    // composing the halved layers, up to rounding.
    ImageLayer below = pixels(TestSupport::solidImage(64, 48, 180, 60, 30, 255), QPointF(0, 0));
    ImageLayer above = pixels(TestSupport::solidImage(16, 16, 20, 120, 220, 255), QPointF(8, 8));
    // The list runs from bottom to top. A group goes in between the two layers, a clipped layer on
    // top.
    std::vector<ImageLayer> layers{below};
    if (kind == QLatin1String("blend")) {
        above.opacity = 0.6;
        above.blendMode = LayerBlendMode::screen;
    } else if (kind == QLatin1String("mask")) {
        // The cut falls at 12 + 8 = 20, an even column, which becomes column 10 in the halved
        // picture.
        above.mask = halfMask(16, 16, 8, TestSupport::box(12, 8, 16, 16));
    } else if (kind == QLatin1String("group")) {
        ImageLayer group(QStringLiteral("G"), QSizeF(64, 48));
        group.isGroup = true;
        // This mask spans the canvas and cuts at column 14, so the upper layer, from x = 8 on,
        // keeps a strip that the last check can still find.
        group.mask = halfMask(64, 48, 14, std::nullopt);
        above.parentID = group.id;
        layers.push_back(group);
    }
    layers.push_back(above);
    if (kind == QLatin1String("clipping")) {
        // Spans (14, 2) to (34, 42), reaching past the layer it is clipped to, so a missing clip
        // would show outside (8, 8) to (24, 24).
        ImageLayer clipped = pixels(TestSupport::solidImage(20, 40, 0, 200, 40, 255), QPointF(14, 2));
        clipped.maskSourceID = above.id;
        layers.push_back(clipped);
    }
    EditorSession session;
    open(session, 64, 48, layers);

    const std::optional<QImage> picture = session.navigatorImage(32);
    QVERIFY(picture);
    const QImage exported = ImageExporter::render(EditorSession::snapshotOf(*session.document, std::nullopt)).image;
    const QImage reduced = halved(exported);
    QCOMPARE(picture->size(), reduced.size());
    // One side blends and then averages, the other blends at the reduced size. They round at
    // different points, hence the one level.
    QVERIFY2(TestSupport::largestDifference(*picture, reduced) <= 1,
             qPrintable(TestSupport::firstDifference(*picture, reduced)));
    // The rows draw what they set up: the upper layer shows in the picture.
    QVERIFY(TestSupport::pixelAt(*picture, 6, 6) != TestSupport::pixelAt(*picture, 1, 1));
}

void tst_LiveComposite::repeatedIdIsRefused_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("adjustment");

    QTest::newRow("two pixel layers") << false << false;
    QTest::newRow("the repeat hidden") << true << false;
    QTest::newRow("inside the adjustment pass") << false << true;
}

void tst_LiveComposite::repeatedIdIsRefused()
{
    QFETCH(bool, hidden);
    QFETCH(bool, adjustment);

    ImageLayer first = pixels(TestSupport::solidImage(8, 8, 0, 0, 255, 255), QPointF(0, 0));
    // The copy keeps the id. Moved to x = 10 it does not overlap the first layer, so the id is all
    // that clashes.
    ImageLayer repeat = first;
    repeat.transform.x = 10;
    repeat.isVisible = !hidden;
    std::vector<ImageLayer> layers{first, repeat};
    if (adjustment) {
        ImageLayer adjusting(QStringLiteral("Adjust"), QSizeF(32, 32));
        adjusting.adjustment = LayerAdjustment();
        layers.push_back(adjusting);
    }
    CanvasDocument document(32, 32);
    document.layers = LayerList(layers);
    // Has no document of its own: the call draws the one it is given.
    const EditorSession session;
    QImage image = blank(32, 32);
    QPainter painter(&image);
    QString message;
    // If nothing is thrown, message stays empty and the comparison after the block fails.
    try {
        session.drawLiveComposite(document, painter, false);
    } catch (const std::logic_error &error) {
        message = QString::fromUtf8(error.what());
    }
    QCOMPARE(message, QStringLiteral("a document repeats a layer id"));
    // Refused before anything is drawn.
    painter.end();
    // (2, 2) lies inside the first layer and would be blue if that layer had been drawn before the
    // repeat was noticed.
    QCOMPARE(TestSupport::pixelAt(image, 2, 2), (Pixel{0, 0, 0, 0}));
}

// A QCoreApplication is enough here, as the painting goes to QImages. The moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_LiveComposite)
#include "tst_LiveComposite.moc"
