#include "document/LayerTransform.h"
#include "render/AdjustmentSurface.h"
#include "render/LayerRenderer.h"
#include "render/LiveMaskRenderer.h"
#include "raster/RasterScratch.h"
#include "support/AddressLimit.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QPixmap>
#include <QFile>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

using TestSupport::solidImage;

namespace {

using TestSupport::Pixel;
using TestSupport::pixelAt;


// A premultiplied row of the listed pixels.
QImage row(const std::vector<Pixel> &list)
{
    QImage image(int(list.size()), 1, QImage::Format_RGBA8888_Premultiplied);
    for (size_t i = 0; i < list.size(); ++i)
        for (int c = 0; c < 4; ++c)
            image.scanLine(0)[4 * i + size_t(c)] = uchar(list[i][c]);
    return image;
}

// Caps this process's address space a few MiB above what it uses now, so that the next large
// allocation fails; the old limit comes back at the end of the scope.
const Pixel red{255, 0, 0, 255};
const Pixel green{0, 255, 0, 255};
const Pixel blue{0, 0, 255, 255};
const Pixel white{255, 255, 255, 255};
const Pixel clear{0, 0, 0, 0};

// Layers that each cover the whole device, answered for by id as a document's callbacks would.
struct Scene
{
    struct Layer
    {
        Layer() = default;
        Layer(QImage image, double opacity = 1, LayerBlendMode mode = LayerBlendMode::normal,
              std::optional<QUuid> source = {}, std::optional<QUuid> parent = {},
              std::optional<LayerAdjustment> adjustment = {})
            : image(std::move(image))
            , opacity(opacity)
            , mode(mode)
            , source(source)
            , parent(parent)
            , adjustment(std::move(adjustment))
        {
        }
        QImage image;
        double opacity = 1;
        LayerBlendMode mode = LayerBlendMode::normal;
        std::optional<QUuid> source;
        std::optional<QUuid> parent;
        std::optional<LayerAdjustment> adjustment;
    };
    std::map<QUuid, Layer> layers;
    std::vector<QUuid> order;
    int draws = 0;

    QUuid add(Layer layer)
    {
        const QUuid id = QUuid::createUuid();
        layers[id] = std::move(layer);
        order.push_back(id);
        return id;
    }

    std::unique_ptr<LiveMaskRenderer> renderer(long long budget = 200'000'000)
    {
        auto made = std::make_unique<LiveMaskRenderer>(
            [this](QUuid id) {
                const auto found = layers.find(id);
                return found == layers.end() ? std::nullopt : found->second.source;
            },
            [this](QUuid id, QPainter &painter, const QImage &clip) {
                ++draws;
                const Layer &layer = layers.at(id);
                LayerTransform t;
                t.width = layer.image.width();
                t.height = layer.image.height();
                t.sampling = LayerSampling::nearest;
                LayerRenderer::Options o;
                o.opacity = layer.opacity;
                o.blendMode = layer.mode;
                o.folderClip = clip;
                LayerRenderer::draw(layer.image, t, t.center(), painter, o);
            },
            budget);
        made->adjustment = [this](QUuid id) { return layers.at(id).adjustment; };
        made->adjustmentOpacity = [this](QUuid id) { return layers.at(id).opacity; };
        return made;
    }

    void frame(QImage &device, LiveMaskRenderer &renderer, double opacity = 1)
    {
        QPainter painter(&device);
        painter.setOpacity(opacity);
        renderer.prepareStacks(
            order, [this](QUuid id) { return layers.at(id).parent; },
            [this](QUuid id) { return layers.at(id).mode; });
        for (const QUuid &id : order)
            renderer.drawComposite(id, painter, QImage());
    }

    void frame(QImage &device, double opacity = 1) { frame(device, *renderer(), opacity); }
};

// An adjustment that inverts colour and keeps alpha.
QImage inverted(const LayerAdjustment &, const QImage &image, std::optional<QRectF>, double)
{
    QImage out = image.copy();
    for (int y = 0; y < out.height(); ++y) {
        uchar *p = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x)
            for (int c = 0; c < 3; ++c)
                p[4 * x + c] = uchar(p[4 * x + 3] - p[4 * x + c]);
    }
    return out;
}

} // namespace

class tst_LiveMaskRenderer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layerMaskedBySourceContent();
    void stackCutToBaseShape();
    void stackOpacitiesAndModes_data();
    void stackOpacitiesAndModes();
    void foreignParentDrawnAlone();
    void interruptedStack();
    void mutualMasksInvisible();
    void deepChains_data();
    void deepChains();
    void chainInRenderOrderReusesCoverages();
    void chainWithSourcesAboveIsLinear_data();
    void chainWithSourcesAboveIsLinear();
    void chainRunInBands();
    void chainRunAboveInBands();
    void overBudget();
    void allocationFailures();
    void coverageFoldsFolderClip();
    void adjustmentHalfway();
    void adjustmentClipAndMode();
    void adjustmentThatAdjustsNothing_data();
    void adjustmentThatAdjustsNothing();
    void adjustmentRefusals();
    void adjustmentSurface();
    void adjustmentSurfaceOverBudget();
};

void tst_LiveMaskRenderer::layerMaskedBySourceContent()
{
    // Source: blue with alpha 255, 128, 0. The masked layer (red) is drawn alone (no stack: it
    // lies in another group) and cut by the source's alpha as drawn this frame.
    Scene scene;
    const QUuid source = scene.add({row({blue, Pixel{0, 0, 128, 128}, clear})});
    scene.add({row({red, red, red}), 1, LayerBlendMode::normal, source, QUuid::createUuid()});
    QImage device = row({white, white, white});
    scene.frame(device);
    COMPARE_PIXEL(device, 0, 0, red, 0);
    // Blue at 128 over white gives (127, 127, 255); red at 128 over that.
    COMPARE_PIXEL(device, 1, 0, (Pixel{191, 63, 127, 255}), 2);
    COMPARE_PIXEL(device, 2, 0, white, 0);
}

void tst_LiveMaskRenderer::stackCutToBaseShape()
{
    // Base: blue with alpha 255, 128, 0; three members over it: red, then green at half opacity,
    // then nothing visible (a transparent layer).
    Scene scene;
    const QUuid base = scene.add({row({blue, Pixel{0, 0, 128, 128}, clear})});
    scene.add({row({red, red, red}), 1, LayerBlendMode::normal, base});
    scene.add({row({green, green, green}), 0.5, LayerBlendMode::normal, base});
    scene.add({row({clear, clear, clear}), 1, LayerBlendMode::normal, base});
    QImage device = row({white, white, white});
    scene.frame(device);
    // Inside the stack: red, then green at 0.5 → (128, 127, 0); cut to the base's alpha.
    COMPARE_PIXEL(device, 0, 0, (Pixel{128, 127, 0, 255}), 1);
    // (128, 127, 0) × 128/255 over white.
    COMPARE_PIXEL(device, 1, 0, (Pixel{191, 190, 127, 255}), 2);
    COMPARE_PIXEL(device, 2, 0, white, 0);
}

void tst_LiveMaskRenderer::stackOpacitiesAndModes_data()
{
    QTest::addColumn<LayerBlendMode>("baseMode");
    QTest::addColumn<double>("painterOpacity");
    QTest::addColumn<Pixel>("expected");
    // The stack (red, cut to an opaque base) over grey 200.
    QTest::newRow("normal") << LayerBlendMode::normal << 1.0 << Pixel{255, 0, 0, 255};
    QTest::newRow("painter at half") << LayerBlendMode::normal << 0.5 << Pixel{228, 100, 100, 255};
    QTest::newRow("base multiplies") << LayerBlendMode::multiply << 1.0 << Pixel{200, 0, 0, 255};
    // Hand-blended group: Subtract, Cb − Cs = (200 − 255, 200, 200) → (0, 200, 200).
    QTest::newRow("base subtracts") << LayerBlendMode::subtract << 1.0 << Pixel{0, 200, 200, 255};
}

void tst_LiveMaskRenderer::stackOpacitiesAndModes()
{
    QFETCH(LayerBlendMode, baseMode);
    QFETCH(double, painterOpacity);
    QFETCH(Pixel, expected);
    Scene scene;
    const QUuid base = scene.add({row({blue}), 1, baseMode});
    scene.add({row({red}), 1, LayerBlendMode::normal, base});
    QImage device = row({Pixel{200, 200, 200, 255}});
    scene.frame(device, painterOpacity);
    COMPARE_PIXEL(device, 0, 0, expected, 1);
}

void tst_LiveMaskRenderer::foreignParentDrawnAlone()
{
    // Same scene with the member in another group: no stack, and the member, drawn alone over
    // the base, is cut by the base's coverage.
    Scene scene;
    const QUuid group = QUuid::createUuid();
    const QUuid base = scene.add({row({blue, clear})});
    scene.add({row({red, red}), 1, LayerBlendMode::normal, base, group});
    QImage device = row({white, white});
    auto renderer = scene.renderer();
    scene.frame(device, *renderer);
    COMPARE_PIXEL(device, 0, 0, red, 0);
    COMPARE_PIXEL(device, 1, 0, white, 0);
    QCOMPARE(scene.draws, 3); // base, base again for its coverage, member
}

void tst_LiveMaskRenderer::interruptedStack()
{
    // B, C1 → B, X, C2 → B: X ends the stack, and C2 is drawn alone over X, cut by B's coverage.
    Scene scene;
    const QUuid base = scene.add({row({blue, clear})});
    scene.add({row({red, red}), 1, LayerBlendMode::normal, base});
    scene.add({row({white, white})});
    scene.add({row({green, green}), 1, LayerBlendMode::normal, base});
    QImage device = row({clear, clear});
    scene.frame(device);
    COMPARE_PIXEL(device, 0, 0, green, 0);
    COMPARE_PIXEL(device, 1, 0, white, 0);
}

void tst_LiveMaskRenderer::mutualMasksInvisible()
{
    Scene scene;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    scene.layers[a] = {row({red, red}), 1, LayerBlendMode::normal, b};
    scene.layers[b] = {row({green, green}), 1, LayerBlendMode::normal, a};
    scene.order = {a, b};
    QImage device = row({white, white});
    scene.frame(device);
    COMPARE_PIXEL(device, 0, 0, white, 0);
    COMPARE_PIXEL(device, 1, 0, white, 0);
    QVERIFY(scene.draws <= 2);
}

void tst_LiveMaskRenderer::deepChains_data()
{
    QTest::addColumn<int>("layers");
    QTest::addColumn<bool>("shown");
    // Layer k takes layer k − 1 as its mask source; the top one is drawn. Its source's chain
    // holds layers − 1 coverages, nested at most 256 deep.
    QTest::newRow("2") << 2 << true;
    QTest::newRow("256") << 256 << true;
    QTest::newRow("257") << 257 << true;
    QTest::newRow("258") << 258 << false;
    QTest::newRow("400") << 400 << false;
}

void tst_LiveMaskRenderer::deepChains()
{
    QFETCH(int, layers);
    QFETCH(bool, shown);
    constexpr int side = 32;
    // The bottom layer covers the left half; every other layer covers everything.
    QImage bottom = solidImage(side, side, 0, 0, 0, 0);
    {
        QPainter p(&bottom);
        p.fillRect(QRect(0, 0, side / 2, side), Qt::blue);
    }
    Scene scene;
    QUuid previous = scene.add({bottom});
    for (int k = 1; k < layers; ++k)
        previous = scene.add({solidImage(side, side, 255, 0, 0, 255), 1, LayerBlendMode::normal, previous});
    auto renderer = scene.renderer();
    QImage device = solidImage(side, side, 255, 255, 255, 255);
    {
        QPainter painter(&device);
        renderer->draw(previous, painter, QImage());
    }
    COMPARE_PIXEL(device, 2, 2, shown ? red : white, 0);
    COMPARE_PIXEL(device, side - 2, 2, white, 0);
    // Made one level at a time: never more than a colour surface and a few coverages at once,
    // however deep the chain (nested, 256 levels would hold 256 × 5 bytes a pixel).
    QVERIFY2(renderer->peakBytes() <= 8LL * side * side, qPrintable(QString::number(renderer->peakBytes())));
    QVERIFY(renderer->peakBytes() <= LiveMaskRenderer::frameBytesPerPixel * side * side);
    QVERIFY(scene.draws <= layers + 1);
}

void tst_LiveMaskRenderer::chainInRenderOrderReusesCoverages()
{
    // A chain of 200 layers all in the render order, separated by unmasked layers so that no
    // stack forms: each draw finds the coverage it needs from the one before, so the work stays
    // linear and the coverages kept stay within the frame budget.
    constexpr int side = 16;
    Scene scene;
    QUuid previous = scene.add({solidImage(side, side, 0, 0, 255, 255)});
    for (int k = 1; k < 200; ++k) {
        scene.add({solidImage(side, side, 0, 0, 0, 0)});
        previous = scene.add({solidImage(side, side, 255, 0, 0, 255), 1, LayerBlendMode::normal, previous});
    }
    auto renderer = scene.renderer();
    QImage device = solidImage(side, side, 255, 255, 255, 255);
    scene.frame(device, *renderer);
    COMPARE_PIXEL(device, 3, 3, red, 0);
    QVERIFY2(scene.draws <= 3 * int(scene.order.size()), qPrintable(QString::number(scene.draws)));
    QVERIFY(renderer->peakBytes() <= LiveMaskRenderer::frameBytesPerPixel * side * side);
    QVERIFY(renderer->heldBytes() <= LiveMaskRenderer::frameBytesPerPixel * side * side);
}

void tst_LiveMaskRenderer::chainWithSourcesAboveIsLinear_data()
{
    QTest::addColumn<int>("layers");
    QTest::newRow("64") << 64;
    QTest::newRow("256") << 256;
}

void tst_LiveMaskRenderer::chainWithSourcesAboveIsLinear()
{
    // Layer k takes layer k + 1, above it, as its mask source; the top layer covers the left half,
    // so every layer shows only there. Drawing layer 0 needs the whole chain above it, layer 1 all
    // of it but one level, and so on: made afresh each time that is layers² / 2 draws. The levels
    // made for layer 0 are kept for the layers that ask later, within the frame budget.
    QFETCH(int, layers);
    constexpr int side = 16;
    QImage top = solidImage(side, side, 0, 0, 0, 0);
    {
        QPainter p(&top);
        p.fillRect(QRect(0, 0, side / 2, side), Qt::red);
    }
    Scene scene;
    std::vector<QUuid> ids;
    for (int k = 0; k < layers; ++k)
        ids.push_back(QUuid::createUuid());
    for (int k = 0; k < layers; ++k) {
        Scene::Layer layer(k + 1 < layers ? solidImage(side, side, 255, 0, 0, 255) : top);
        if (k + 1 < layers)
            layer.source = ids[size_t(k + 1)];
        scene.layers[ids[size_t(k)]] = layer;
        scene.order.push_back(ids[size_t(k)]);
    }
    auto renderer = scene.renderer();
    QImage device = solidImage(side, side, 255, 255, 255, 255);
    scene.frame(device, *renderer);
    COMPARE_PIXEL(device, 2, 2, red, 0);
    COMPARE_PIXEL(device, side - 2, 2, white, 0);
    QVERIFY2(scene.draws <= 4 * layers, qPrintable(QString::number(scene.draws)));
    QVERIFY(renderer->peakBytes() <= LiveMaskRenderer::frameBytesPerPixel * side * side);
}

namespace {

// Layers of varied, mostly opaque pixels placed on a 1200 × 1100 device, drawn by the live-mask
// renderer either one by one or with the renderer's row work (in bands), each layer's row work
// recorded with the render-order position of the layer being drawn when it was planned.
struct PlacedChain
{
    struct Placed
    {
        QImage image;
        LayerTransform t;
        std::optional<QUuid> source;
        std::optional<QUuid> parent;
    };
    const QSize side{1200, 1100};
    std::map<QUuid, Placed> layers;
    std::vector<QUuid> order;
    const QUuid group = QUuid::createUuid(); // keeps chains out of clipping stacks

    QUuid add(QRect at, std::optional<QUuid> source, double angle = 0)
    {
        QRandomGenerator random(quint32(order.size() + 1));
        QImage image(at.size(), QImage::Format_RGBA8888_Premultiplied);
        for (int y = 0; y < image.height(); ++y) {
            uchar *p = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                const int a = 200 + int(random.bounded(56));
                for (int c = 0; c < 3; ++c)
                    p[4 * x + c] = uchar(random.bounded(a + 1));
                p[4 * x + 3] = uchar(a);
            }
        }
        LayerTransform t;
        t.x = at.x();
        t.y = at.y();
        t.width = at.width();
        t.height = at.height();
        t.angle = angle;
        t.sampling = LayerSampling::smooth;
        const QUuid id = QUuid::createUuid();
        layers[id] = Placed{image, t, source, source ? std::optional(group) : std::nullopt};
        order.push_back(id);
        return id;
    }
    LayerRenderer::Options options(QUuid id, const QImage &clip) const
    {
        Q_UNUSED(id);
        LayerRenderer::Options o;
        o.folderClip = clip;
        return o;
    }

    // The frame; with `inBands`, the renderer may draw runs of layers in one pass. `planned` gets
    // for each layer whose row work was planned the position of the layer then being drawn.
    QImage frame(bool inBands, std::map<QUuid, int> &planned) const
    {
        QImage device = TestSupport::noiseImage(side.width(), side.height(), 41, 255);
        QUuid drawing;
        const auto note = [&](QUuid id, bool made) {
            if (made)
                planned[id] = int(std::find(order.begin(), order.end(), drawing) - order.begin());
        };
        LiveMaskRenderer renderer(
            [&](QUuid id) { return layers.at(id).source; },
            [&](QUuid id, QPainter &painter, const QImage &clip) {
                const Placed &layer = layers.at(id);
                LayerRenderer::draw(layer.image, layer.t, layer.t.center(), painter, options(id, clip));
            },
            200'000'000);
        renderer.straightCoverage = [&](QUuid id, const QPainter &painter, const QImage &below, QImage &level) {
            const Placed &layer = layers.at(id);
            return LayerRenderer::coverStraight(layer.image, layer.t, layer.t.center(), painter, options(id, below),
                                                level);
        };
        renderer.coveringRows = [&](QUuid id, QPainter &painter, const QImage &clip, QImage &level) {
            const Placed &layer = layers.at(id);
            auto rows = LayerRenderer::coveringRows(layer.image, layer.t, layer.t.center(), painter,
                                                    options(id, clip), level);
            note(id, bool(rows));
            return rows;
        };
        renderer.drawnRows = [&](QUuid id, QPainter &painter, const QImage &clip) {
            const Placed &layer = layers.at(id);
            auto rows = LayerRenderer::drawnRows(layer.image, layer.t, layer.t.center(), painter, options(id, clip));
            note(id, bool(rows));
            return rows;
        };
        renderer.coveredHeldRows = [&](QUuid id, const QPainter &painter) {
            const Placed &layer = layers.at(id);
            return LayerRenderer::coverHeldRows(layer.image, layer.t, layer.t.center(), painter, options(id, QImage()));
        };
        renderer.drawnHeldRows = [&](QUuid id, QPainter &painter) {
            const Placed &layer = layers.at(id);
            auto rows =
                LayerRenderer::drawnHeldRows(layer.image, layer.t, layer.t.center(), painter, options(id, QImage()));
            note(id, bool(rows));
            return rows;
        };
        if (inBands)
            renderer.drawnInOrder = [](QUuid) { return true; };
        QPainter painter(&device);
        renderer.prepareStacks(
            order, [&](QUuid id) { return layers.at(id).parent; }, [](QUuid) { return LayerBlendMode::normal; });
        for (const QUuid &id : order) {
            drawing = id;
            renderer.drawComposite(id, painter, QImage());
        }
        painter.end();
        return device;
    }

    // Whether the frame drawn with row work in bands shows the bytes of the frame drawn one by
    // one, and shows the layers at all.
    bool sameInBands(std::map<QUuid, int> &alone, std::map<QUuid, int> &together) const
    {
        const QImage oneByOne = frame(false, alone);
        const QImage banded = frame(true, together);
        return TestSupport::largestDifference(banded, oneByOne) == 0
            && banded != TestSupport::noiseImage(side.width(), side.height(), 41, 255);
    }
};

} // namespace

void tst_LiveMaskRenderer::chainRunInBands()
{
    // Layers of a live-mask chain that land one to one are drawn together, each row band of the
    // device going through the whole run: the same bytes as drawing them one by one. The layers
    // start and end inside bands and hang over the device's edges; a turned layer ends one run, a
    // level that two layers ask for ends another, and a layer that masks nothing ends a third.
    PlacedChain chain;
    const QUuid base = chain.add(QRect(0, 0, 1200, 1100), {});
    const QUuid first = chain.add(QRect(3, 37, 1100, 1000), base);
    const QUuid second = chain.add(QRect(-5, 61, 1210, 1050), first);
    const QUuid turned = chain.add(QRect(150, 150, 900, 800), second, 30);
    const QUuid fourth = chain.add(QRect(17, -9, 1150, 1000), turned);
    const QUuid fifth = chain.add(QRect(0, 0, 1200, 1100), fourth);
    const QUuid sixth = chain.add(QRect(2, 5, 1190, 1090), fifth);
    const QUuid last = chain.add(QRect(0, 3, 1200, 1097), sixth);
    chain.add(QRect(1, 1, 1150, 1050), fourth);

    std::map<QUuid, int> alone;
    std::map<QUuid, int> together;
    QVERIFY(chain.sameInBands(alone, together));
    // One by one, every layer leaving a level was drawn by rows when it was asked for; in bands
    // the layers of a run went with its first.
    const std::map<QUuid, int> expectedAlone{{first, 1}, {second, 2}, {fourth, 4}, {fifth, 5}, {sixth, 6}};
    QVERIFY(alone == expectedAlone);
    const std::map<QUuid, int> expectedTogether{{first, 1}, {second, 1}, {fourth, 4},
                                                {fifth, 5}, {sixth, 5},  {last, 5}};
    QVERIFY(together == expectedTogether);
}

void tst_LiveMaskRenderer::chainRunAboveInBands()
{
    // Layers each masked by the layer right above them are drawn with that run in one pass over
    // row bands, the levels made from the top down in the bands' own rows: the same bytes as
    // drawing them one by one, each from a coverage of the whole chain above it. One run ends
    // under a turned layer, whose coverage (cut by the base's) is drawn and cuts the run's top
    // level; one reaches the layer that masks nothing. No run forms under a level that two layers
    // ask for, nor where the source is not the next layer up.
    PlacedChain chain;
    const QUuid base = chain.add(QRect(0, 0, 1200, 1100), {});
    const auto below = [&](QUuid layer, QUuid source) {
        chain.layers.at(layer).source = source;
        chain.layers.at(layer).parent = chain.group;
    };
    const QUuid a = chain.add(QRect(3, 37, 1100, 1000), {});
    const QUuid b = chain.add(QRect(-5, 61, 1210, 1050), {});
    const QUuid c = chain.add(QRect(17, -9, 1150, 1000), {});
    const QUuid turned = chain.add(QRect(150, 150, 900, 800), base, 30);
    below(a, b);
    below(b, c);
    below(c, turned);
    const QUuid d = chain.add(QRect(0, 0, 1200, 1100), {});
    const QUuid e = chain.add(QRect(2, 5, 1190, 1090), {});
    chain.add(QRect(0, 3, 1200, 1097), e);
    below(d, e);
    const QUuid g = chain.add(QRect(1, 1, 1150, 1050), {});
    const QUuid h = chain.add(QRect(0, 0, 1200, 1100), {});
    const QUuid i = chain.add(QRect(5, 9, 1180, 1070), {});
    below(g, h);
    below(h, i);
    const QUuid k = chain.add(QRect(1, 2, 1150, 1050), {});
    chain.add(QRect(30, 20, 1100, 1000), base);
    const QUuid m = chain.add(QRect(4, 4, 1190, 1090), {});
    below(k, m);

    std::map<QUuid, int> alone;
    std::map<QUuid, int> together;
    QVERIFY(chain.sameInBands(alone, together));
    const auto at = [&](QUuid id) {
        return int(std::find(chain.order.begin(), chain.order.end(), id) - chain.order.begin());
    };
    // One by one no layer is drawn from held rows; in bands the runs' drawn layers go with their
    // first.
    QVERIFY(alone.empty());
    const std::map<QUuid, int> expectedTogether{{a, at(a)}, {b, at(a)}, {g, at(g)}, {h, at(g)}};
    QVERIFY(together == expectedTogether);
}

void tst_LiveMaskRenderer::overBudget()
{
    // A device over the budget: the stack shows only its base, since its members get no coverage.
    Scene scene;
    const QUuid base = scene.add({row({blue, blue, blue, blue})});
    scene.add({row({red, red, red, red}), 1, LayerBlendMode::normal, base});
    scene.add({row({green, green, green, green}), 1, LayerBlendMode::normal, base});
    QImage device = row({white, white, white, white});
    QTest::ignoreMessage(QtWarningMsg, "clip coverage passes its pixel budget: 4 x 1");
    QTest::ignoreMessage(QtWarningMsg, "clip coverage passes its pixel budget: 4 x 1");
    scene.frame(device, *scene.renderer(3));
    COMPARE_PIXEL(device, 0, 0, blue, 0);
    COMPARE_PIXEL(device, 3, 0, blue, 0);
}

void tst_LiveMaskRenderer::allocationFailures()
{
    // Surfaces that cannot be allocated: the stack falls back to its base, the members get no
    // coverage and are not drawn; each failure is a warning, never an exception.
    constexpr int side = 1500;
    Scene scene;
    const QUuid base = scene.add({solidImage(side, side, 0, 0, 255, 255)});
    scene.add({solidImage(side, side, 255, 0, 0, 255), 1, LayerBlendMode::normal, base});
    scene.add({solidImage(side, side, 0, 255, 0, 255), 1, LayerBlendMode::normal, base});
    QImage device = solidImage(side, side, 255, 255, 255, 255);
    RasterScratch::clear();
    auto renderer = scene.renderer();
    QTest::ignoreMessage(QtWarningMsg, "a clipping stack could not be allocated: QSize(1500, 1500)");
    QTest::ignoreMessage(QtWarningMsg, "clip coverage could not be allocated: QSize(1500, 1500)");
    QTest::ignoreMessage(QtWarningMsg, "clip coverage could not be allocated: QSize(1500, 1500)");
    {
        QPainter painter(&device);
        const AddressLimit limit(4 << 20);
        QVERIFY(limit.active);
        renderer->prepareStacks(
            scene.order, [](QUuid) { return std::optional<QUuid>(); },
            [](QUuid) { return LayerBlendMode::normal; });
        for (const QUuid &id : scene.order)
            renderer->drawComposite(id, painter, QImage());
    }
    COMPARE_PIXEL(device, 10, 10, blue, 0);
    QCOMPARE(renderer->heldBytes(), 0LL);
}

void tst_LiveMaskRenderer::coverageFoldsFolderClip()
{
    // A masked layer drawn with a folder clip is cut by both: coverage × clip.
    Scene scene;
    const QUuid source = scene.add({row({blue, blue, clear})});
    const QUuid layer = scene.add({row({red, red, red}), 1, LayerBlendMode::normal, source});
    auto renderer = scene.renderer();
    QImage device = row({white, white, white});
    QImage clip(3, 1, QImage::Format_Alpha8);
    clip.scanLine(0)[0] = 255;
    clip.scanLine(0)[1] = 0;
    clip.scanLine(0)[2] = 255;
    {
        QPainter painter(&device);
        renderer->draw(layer, painter, clip);
    }
    COMPARE_PIXEL(device, 0, 0, red, 0);
    COMPARE_PIXEL(device, 1, 0, white, 0);
    COMPARE_PIXEL(device, 2, 0, white, 0);
}

void tst_LiveMaskRenderer::adjustmentHalfway()
{
    // An inverting adjustment at opacity 0.5 over white moves each byte halfway: 255 → 128.
    Scene scene;
    scene.add({row({white, white})});
    scene.add({row({clear, clear}), 0.5, LayerBlendMode::normal, std::nullopt, std::nullopt, LayerAdjustment{}});
    auto renderer = scene.renderer();
    renderer->applyAdjustment = inverted;
    QImage device = row({clear, clear});
    scene.frame(device, *renderer);
    COMPARE_PIXEL(device, 0, 0, (Pixel{128, 128, 128, 255}), 0);
    COMPARE_PIXEL(device, 1, 0, (Pixel{128, 128, 128, 255}), 0);
}

void tst_LiveMaskRenderer::adjustmentClipAndMode()
{
    // An inverting Multiply adjustment over grey 200, clipped to the left pixel:
    // inverse 55, multiplied with 200 → 43; the right pixel keeps 200.
    Scene scene;
    scene.add({row({Pixel{200, 200, 200, 255}, Pixel{200, 200, 200, 255}})});
    const QUuid adjustment = scene.add(
        {row({clear, clear}), 1, LayerBlendMode::multiply, std::nullopt, std::nullopt, LayerAdjustment{}});
    auto renderer = scene.renderer();
    renderer->applyAdjustment = inverted;
    renderer->adjustmentClip = [&](QUuid id, const QPainter &, QImage &cover) {
        QCOMPARE(id, adjustment);
        cover.scanLine(0)[1] = 0;
    };
    QImage device = row({clear, clear});
    scene.frame(device, *renderer);
    COMPARE_PIXEL(device, 0, 0, (Pixel{43, 43, 43, 255}), 1);
    COMPARE_PIXEL(device, 1, 0, (Pixel{200, 200, 200, 255}), 0);
}

void tst_LiveMaskRenderer::adjustmentThatAdjustsNothing_data()
{
    QTest::addColumn<LayerBlendMode>("mode");
    QTest::addColumn<bool>("inStack");
    QTest::newRow("multiply") << LayerBlendMode::multiply << false;
    QTest::newRow("linear burn, blended by hand") << LayerBlendMode::linearBurn << false;
    QTest::newRow("screen, in a clipping stack") << LayerBlendMode::screen << true;
}

void tst_LiveMaskRenderer::adjustmentThatAdjustsNothing()
{
    // The stand-in adjustment hands its input back unchanged: the layer draws nothing, whatever
    // its blend mode (a Multiply layer would otherwise turn grey 200 into 157).
    QFETCH(LayerBlendMode, mode);
    QFETCH(bool, inStack);
    const Pixel grey{200, 200, 200, 255};
    const Pixel half{100, 50, 25, 128};
    Scene scene;
    const QUuid base = scene.add({row({grey, half})});
    scene.add({row({clear, clear}), 1, mode, inStack ? std::optional<QUuid>(base) : std::nullopt, std::nullopt,
               LayerAdjustment{}});
    QImage device = row({clear, clear});
    scene.frame(device);
    COMPARE_PIXEL(device, 0, 0, grey, 0);
    COMPARE_PIXEL(device, 1, 0, half, 0);
}

void tst_LiveMaskRenderer::adjustmentRefusals()
{
    Scene scene;
    const QUuid backdrop = scene.add({row({white})});
    // An adjustment with a mask source outside any stack is not drawn.
    const QUuid masked = scene.add({row({clear}), 1, LayerBlendMode::normal, backdrop, QUuid::createUuid(),
                                    LayerAdjustment{}});
    {
        auto renderer = scene.renderer();
        renderer->applyAdjustment = inverted;
        QImage device = row({clear});
        scene.frame(device, *renderer);
        COMPARE_PIXEL(device, 0, 0, white, 0);
    }
    // Adjustments read the pixels below: a painter on anything but an image is refused.
    auto renderer = scene.renderer();
    QPixmap pixmap(1, 1);
    QPainter painter(&pixmap);
    try {
        renderer->adjust(masked, painter, QImage());
        QFAIL("no refusal");
    } catch (const std::logic_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("an adjustment reads a painter on an image"));
    }
}

void tst_LiveMaskRenderer::adjustmentSurface()
{
    // A painter at device scale 4 on an 8 × 8 image: the pass runs at device resolution when it
    // fits, else at painter resolution (2 × 2), drawn back smoothly.
    for (const long long budget : {200'000'000LL, 10LL}) {
        QImage device = solidImage(8, 8, 0, 0, 0, 0);
        QSize seen;
        {
            QPainter painter(&device);
            painter.scale(4, 4);
            AdjustmentSurface::draw(
                painter,
                [&](QPainter &p) {
                    seen = QSize(p.device()->width(), p.device()->height());
                    p.fillRect(QRectF(0, 0, 2, 2), Qt::red);
                },
                0, budget);
        }
        QCOMPARE(seen, budget > 64 ? QSize(8, 8) : QSize(2, 2));
        COMPARE_PIXEL(device, 0, 0, red, 0);
        COMPARE_PIXEL(device, 7, 7, red, 0);
    }
}

void tst_LiveMaskRenderer::adjustmentSurfaceOverBudget()
{
    QImage device = solidImage(8, 8, 0, 0, 0, 0);
    bool ran = false;
    QTest::ignoreMessage(QtWarningMsg, "an adjustment surface passes its pixel budget: QSize(8, 8)");
    {
        QPainter painter(&device);
        painter.scale(4, 4);
        AdjustmentSurface::draw(painter, [&](QPainter &) { ran = true; }, 0, 3);
    }
    QVERIFY(!ran);
    COMPARE_PIXEL(device, 0, 0, clear, 0);
}

QTEST_MAIN(tst_LiveMaskRenderer)
#include "tst_LiveMaskRenderer.moc"
