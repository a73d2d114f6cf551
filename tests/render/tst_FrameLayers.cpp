/*
 * Checks how a document is resolved into a frame, and that drawing this frame gives the right
 * pixels. FrameLayers::of yields the ids to draw, their opacities and a lookup of the layers, or
 * nothing when two layers share an id. drawFrame passes that to the group-mask clip, which calls
 * the live-mask renderer for each composite, which in turn calls the layer renderer for the
 * pixels. The test images are one pixel high, so each column can be worked out by hand.
 */
#include "document/CanvasDocument.h"
#include "document/FolderMaskClip.h"
#include "render/FrameLayers.h"
#include "render/LayerRenderer.h"
#include "render/LiveMaskRenderer.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QtTest>

using TestSupport::solidImage;

namespace {

using Pixel = std::array<int, 4>;

// Reads the bytes in memory order, which is red, green, blue, alpha for the images used here. The
// image must have four bytes per pixel, and x and y must lie inside it.
Pixel pixelAt(const QImage &image, int x, int y)
{
    const uchar *p = image.constScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// Allows one step per channel, since blending at half opacity rounds 127.5 either way.
bool near(const Pixel &got, const Pixel &expected)
{
    for (int c = 0; c < 4; ++c) {
        if (std::abs(got[c] - expected[c]) > 1)
            return false;
    }
    return true;
}

ImportedImage raster(const QImage &image)
{
    return ImportedImage(image, image, QStringLiteral("r"));
}

// Builds an enabled mask one row high with a column for each value: 255 keeps the pixel and 0 cuts
// it. Without a placement of its own it follows its layer. Values must lie in 0 to 255, as the
// cast to a byte wraps others.
LayerMask maskOf(const std::vector<int> &values)
{
    QImage grey(int(values.size()), 1, QImage::Format_Grayscale8);
    for (size_t i = 0; i < values.size(); ++i)
        grey.scanLine(0)[i] = uchar(values[i]);
    return LayerMask(raster(grey), true, std::nullopt, true);
}

ImageLayer pixelLayer(const QImage &image, QPointF at, std::optional<QUuid> parent = {})
{
    ImageLayer layer(raster(image), at);
    // Nearest sampling keeps neighbouring columns from mixing, so each expected pixel depends on
    // its own column alone.
    layer.transform.sampling = LayerSampling::nearest;
    layer.parentID = parent;
    return layer;
}

// One frame of the document the way the render paths draw it: resolved first, then group
// masks through FolderMaskClip, live masks and stacks through LiveMaskRenderer, pixels through
// LayerRenderer. False when the frame was refused.
bool drawFrame(const CanvasDocument &document, QPainter &painter)
{
    const std::optional<FrameLayers> frame = FrameLayers::of(document);
    if (!frame)
        return false;
    // Returns null for an unknown id, which the callbacks below check. The pointers belong to the
    // frame, so they hold only while it lives, that is, until this function returns.
    const auto find = [&](QUuid id) -> const ImageLayer * {
        const auto found = frame->layersById.find(id);
        return found == frame->layersById.end() ? nullptr : found->second.get();
    };
    const auto parentOf = [&](QUuid id) {
        const ImageLayer *layer = find(id);
        return layer ? layer->parentID : std::nullopt;
    };
    // The first callback tells which layer masks another, the second draws the pixels of one
    // layer. Groups and layers without an image draw nothing there.
    LiveMaskRenderer renderer(
        [&](QUuid id) {
            const ImageLayer *layer = find(id);
            return layer ? layer->maskSourceID : std::nullopt;
        },
        [&](QUuid id, QPainter &p, const QImage &clip) {
            const ImageLayer *layer = find(id);
            if (!layer || !layer->image)
                return;
            const QImage image = layer->image->image();
            LayerRenderer::Options o;
            // Uses the opacity resolved for the frame, which already includes that of the parent
            // groups; the layer's own value would leave them out.
            o.opacity = frame->opacities.value(id, 1.0);
            o.blendMode = layer->blendMode;
            o.folderClip = clip;
            // The layer's own mask is brought onto the pixel grid of its image, using the mask's
            // placement if it has one. A null image stands for no mask.
            if (layer->mask)
                o.mask = layer->mask->clipImage(layer->mask->placement, layer->transform, image.width(),
                                                image.height(), std::nullopt)
                             .value_or(QImage());
            LayerRenderer::draw(image, layer->transform, layer->transform.center(), p, o);
        },
        200'000'000);
    // Has to come before the draw below, because drawComposite relies on the stacks found here to
    // handle layers that are clipped to one another.
    renderer.prepareStacks(frame->ids, parentOf, [&](QUuid id) {
        const ImageLayer *layer = find(id);
        return layer ? layer->blendMode : LayerBlendMode::normal;
    });
    FolderMaskClip::draw(
        frame->ids, parentOf,
        [&](QUuid id) -> std::optional<FolderMaskClip::Clip> {
            const ImageLayer *layer = find(id);
            // A group with no mask, or with its mask disabled, returns no clip and so cuts
            // nothing.
            if (!layer || !layer->mask || !layer->mask->enabledImage())
                return std::nullopt;
            const FolderMaskClip clip{*layer->mask->enabledImage(), layer->transform};
            const QPointF centre = layer->transform.center();
            // Captures the clip and the centre by value, because the returned function is called
            // after these locals are gone.
            return [clip, centre](const QPainter &p, QImage &image) { clip.apply(centre, p, image, 1.0); };
        },
        painter, [&](QUuid id, const QImage &clip) { renderer.drawComposite(id, painter, clip); });
    return true;
}

} // namespace

class tst_FrameLayers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void resolvesOrderAndOpacities();
    void repeatedIdDrawsNothing();
    void documentFrame();
};

// A group's opacity multiplies into its children: 0.5 x 0.5 = 0.25. The group itself and the
// hidden layer are not among the ids to draw, but the lookup keeps all three, as parents must
// still be found through it.
void tst_FrameLayers::resolvesOrderAndOpacities()
{
    CanvasDocument document(4, 1);
    ImageLayer g(QStringLiteral("G"), QSizeF(4, 1));
    g.isGroup = true;
    g.opacity = 0.5;
    document.layers.push_back(g);
    ImageLayer inside = pixelLayer(solidImage(1, 1, 1, 1, 1, 255), QPointF(), g.id);
    inside.opacity = 0.5;
    document.layers.push_back(inside);
    ImageLayer hidden = pixelLayer(solidImage(1, 1, 1, 1, 1, 255), QPointF());
    hidden.isVisible = false;
    document.layers.push_back(hidden);
    const std::optional<FrameLayers> frame = FrameLayers::of(document);
    QVERIFY(frame);
    QCOMPARE(frame->ids, std::vector<QUuid>{inside.id});
    QCOMPARE(frame->opacities.value(inside.id), 0.25);
    QCOMPARE(frame->layersById.size(), size_t(3));
}

// Covers the refusal both through drawFrame, where the device must keep its blue, and directly
// through FrameLayers::of.
void tst_FrameLayers::repeatedIdDrawsNothing()
{
    // Two layers sharing an id make the document's resolvers throw std::logic_error; the frame
    // is refused with a warning and nothing is drawn, instead of the error leaving the paint pass.
    CanvasDocument document(2, 1);
    // Copying a layer copies its id too, which is what makes the two clash.
    ImageLayer layer = pixelLayer(solidImage(2, 1, 255, 0, 0, 255), QPointF());
    document.layers = {layer, layer};
    QImage device = solidImage(2, 1, 0, 0, 255, 255);
    QTest::ignoreMessage(QtWarningMsg, "a frame could not be drawn: two layers share an id");
    // Starts as true so that the check below passes only if drawFrame really returned false.
    bool drawn = true;
    {
        // The inner scope ends the painter before the device's pixels are read.
        QPainter painter(&device);
        drawn = drawFrame(document, painter);
    }
    QVERIFY(!drawn);
    QCOMPARE(pixelAt(device, 0, 0), (Pixel{0, 0, 255, 255}));

    // Also when nothing would be drawn (every layer hidden): opacities check ids regardless.
    document.layers.edit(0).isVisible = false;
    // Each refusal warns once, so the message has to be announced again for the second call.
    document.layers.edit(1).isVisible = false;
    QTest::ignoreMessage(QtWarningMsg, "a frame could not be drawn: two layers share an id");
    QVERIFY(!FrameLayers::of(document));
}

// Puts a group mask, a layer's own mask, a live mask and a plain layer into one frame, where a
// wrong order of the steps would change at least one column.
void tst_FrameLayers::documentFrame()
{
    // Over white, bottom to top: group G (mask 255, 0, 255, 255) holding B (blue, own mask
    // 255, 255, 0, 255) and C (red at half opacity, clipped to B); then T (green, 1 × 1 at x 1).
    CanvasDocument document(4, 1);
    ImageLayer g(QStringLiteral("G"), QSizeF(4, 1));
    g.isGroup = true;
    g.mask = maskOf({255, 0, 255, 255});
    document.layers.push_back(g);
    ImageLayer b = pixelLayer(solidImage(4, 1, 0, 0, 255, 255), QPointF(), g.id);
    b.mask = maskOf({255, 255, 0, 255});
    document.layers.push_back(b);
    ImageLayer c = pixelLayer(solidImage(4, 1, 255, 0, 0, 255), QPointF(), g.id);
    c.opacity = 0.5;
    // C takes its shape from B, including B's own mask, so it vanishes at x 2 although its own
    // pixels are opaque there.
    c.maskSourceID = b.id;
    document.layers.push_back(c);
    document.layers.push_back(pixelLayer(solidImage(1, 1, 0, 255, 0, 255), QPointF(1, 0)));

    QImage device = solidImage(4, 1, 255, 255, 255, 255);
    {
        QPainter painter(&device);
        QVERIFY(drawFrame(document, painter));
    }
    // Red at 0.5 over blue inside the stack, cut to B's shape, then by the group's mask.
    const Pixel mixed{128, 0, 127, 255};
    // At x 0 and 3 all masks are 255, so red and blue mix. At x 1 the group's mask removes the
    // stack, and T, which is outside the group, paints green uncut. At x 2 B's mask is 0 and takes
    // C with it, leaving the white backdrop.
    const Pixel expected[4] = {mixed, {0, 255, 0, 255}, {255, 255, 255, 255}, mixed};
    for (int x = 0; x < 4; ++x) {
        const Pixel got = pixelAt(device, x, 0);
        QVERIFY2(near(got, expected[x]),
                 qPrintable(QStringLiteral("pixel %1: %2 %3 %4 %5").arg(x).arg(got[0]).arg(got[1]).arg(got[2]).arg(got[3])));
    }
}

QTEST_MAIN(tst_FrameLayers)
#include "tst_FrameLayers.moc"
