/*
 * Checks a cache that renders a layer's effects for on-screen preview, at a size limited by how
 * many layers carry effects. A call to preview returns an image when one can be shown at once, and
 * schedules a delayed render when the state is new; the callback then tells that the render has
 * ended. Each render has a token and a cancel flag, so a result whose request has been replaced or
 * dropped is ignored. The tests run the event loop with qWait or QTRY, since nothing lands without
 * it, and no cache is shared between tests.
 */
#include "render/EffectsPreviewCache.h"
#include "render/LayerEffectsRenderer.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <memory>

using namespace TestSupport;
using Result = EffectsPreviewCache::Result;
using Margins = LayerEffectsRenderer::Margins;

Q_DECLARE_METATYPE(LayerEffects)
Q_DECLARE_METATYPE(LayerTransform)

namespace {

// The angle of 90 casts the shadow straight down, so the distance adds to the bottom margin only.
// The enabled flag stays at nullopt, which counts as on: layers built from this are rendered and
// counted.
LayerEffects shadowed(double distance = 20, double blur = 4)
{
    LayerEffects effects;
    effects.shadow = ShadowEffect{std::nullopt, 90, distance, blur, PaletteColor{1, 0, 0}, 1};
    return effects;
}

// Passing false keeps the glow present but switched off, which differs from a layer that has no
// glow set. Taken by value, so the caller's effects stay as they were.
LayerEffects withGlow(LayerEffects effects, bool on)
{
    effects.outerGlow = OuterGlowEffect{on, 6, PaletteColor{0, 0, 1}, 1};
    return effects;
}

// The layer sits at the origin, but the tests hand preview a placement of its own, so moving or
// turning a layer there needs no change to this one.
ImageLayer layerOf(const QImage &image, const LayerEffects &effects)
{
    ImageLayer layer(ImportedImage(image, QImage(), QStringLiteral("L")), QPointF(0, 0));
    layer.effects = effects;
    return layer;
}

// Counts the callbacks of the renders that land.
struct Calls
{
    std::shared_ptr<int> count = std::make_shared<int>(0);
    // The callback holds its own share of the counter, so it may run after this object is gone.
    // The counter is a plain int, which needs callbacks that run on the test's thread.
    std::function<void()> callback() const
    {
        return [count = count] { ++*count; };
    }
    int operator*() const { return *count; }
};


} // namespace

class tst_EffectsPreviewCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The limits fit 4096 / sqrt(layers), rounded down and capped at 1536, so that all previews
    // together stay within 4096 x 4096 pixels. For 8 layers that is 1448.15, giving 1448; for 7 it
    // is 1548, so the cap applies.
    void limitForLayers_data()
    {
        QTest::addColumn<int>("layers");
        QTest::addColumn<int>("limit");
        QTest::newRow("none") << 0 << 1536;
        QTest::newRow("7") << 7 << 1536;
        QTest::newRow("8") << 8 << 1448;
        QTest::newRow("10") << 10 << 1295;
        QTest::newRow("100") << 100 << 409;
        QTest::newRow("1000") << 1000 << 129;
        QTest::newRow("16384") << 16384 << 32;
    }
    // The limit is read after prepare, which takes the whole list of layers and counts those with
    // an effect that is on.
    void limitForLayers()
    {
        QFETCH(int, layers);
        QFETCH(int, limit);
        EffectsPreviewCache cache;
        std::vector<ImageLayer> all;
        for (int i = 0; i < layers; ++i) {
            // These layers have a size but no pixels, and still count: the limit depends on the
            // effects alone.
            ImageLayer layer(QStringLiteral("L"), QSizeF(10, 10));
            layer.effects = shadowed();
            all.push_back(layer);
        }
        // A layer whose effects are all off does not count.
        ImageLayer off(QStringLiteral("off"), QSizeF(10, 10));
        // Without this layer's exclusion the row for 7 would count 8 and give 1448 instead of
        // 1536.
        off.effects = withGlow(LayerEffects(), false);
        all.push_back(off);
        cache.prepare(all);
        QCOMPARE(cache.limit(), limit);
    }

    void scaledReduces()
    {
        // A shadow down and a glow: margins (25, 25, 25, 37).
        LayerEffects effects = shadowed(20, 10);
        effects.outerGlow = OuterGlowEffect{std::nullopt, 15, PaletteColor{1, 1, 1}, 1};
        const LayerTransform placement = box(0, 0, 4000, 3000);
        // The glow sets 25 on three sides. Below, the shadow reaches further: 17 for its blur plus
        // the 20 it is moved down makes 37.
        QCOMPARE(LayerEffectsRenderer::margins(LayerEffectsRenderer::mapped(effects, placement, 4000, 3000)),
                 (Margins{25, 25, 25, 37}));
        // The longest side with its margins is 4000 + 25 + 25 = 4050, and it has to fit in 1536
        // less 8, so the factor is about 0.377.
        const double s = 1528.0 / 4050.0;
        QCOMPARE(EffectsPreviewCache::reduction(QSize(4000, 3000), Margins{25, 25, 25, 37}, 1536), s);

        const QImage image = solidImage(4000, 3000, 0, 255, 0, 255);
        const Result result = EffectsPreviewCache::scaled(image, std::nullopt, effects, placement, 1536);
        // Rendered from 1509 x 1132 with every size times s.
        LayerEffects reduced = effects;
        reduced.shadow->distance *= s;
        reduced.shadow->blur *= s;
        reduced.outerGlow->size *= s;
        // The margins are worked out again from the reduced effects, not multiplied by s, because
        // they are whole pixels and would round differently.
        const Margins m = LayerEffectsRenderer::margins(reduced);
        QCOMPARE(result.margins, m);
        QCOMPARE(result.image.size(), QSize(1509 + m.left + m.right, 1132 + m.top + m.bottom));
        QVERIFY(!result.transform);
        // A solid opaque image stays the same colour when it is shrunk, so one built directly at
        // 1509 x 1132 (4000 and 3000 times s, rounded) can stand for the reduced source. One step
        // per channel is allowed for rounding.
        const LayerEffectsRenderer::Rendered expected = LayerEffectsRenderer::render(
            solidImage(1509, 1132, 0, 255, 0, 255), std::nullopt, reduced, box(0, 0, 1509, 1132));
        QVERIFY2(largestDifference(result.image, expected.image) <= 1, qPrintable(firstDifference(result.image, expected.image)));
    }

    void scaledFullSize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("full");
        QTest::newRow("1524 fits") << 1524 << true;
        QTest::newRow("1525 is reduced") << 1525 << false;
    }
    // The two rows sit on either side of the edge: 1524 + 2 + 2 is exactly 1528 and stays at full
    // size, while 1525 gives 1529 and is reduced. The height of 20 never decides.
    void scaledFullSize()
    {
        QFETCH(int, width);
        QFETCH(bool, full);
        // A colour overlay reaches nothing: margins 2.
        LayerEffects effects;
        effects.colorOverlay = ColorOverlayEffect{std::nullopt, PaletteColor{1, 0, 0}, 1};
        const Result result = EffectsPreviewCache::scaled(solidImage(width, 20, 0, 0, 255, 255), std::nullopt,
                                                          effects, box(0, 0, width, 20), 1536);
        QCOMPARE(result.image.width() == width + 4, full);
        QVERIFY(result.image.width() <= 1528);
    }

    // Each row names a second placement, to be compared with a first render at 200 x 100 on the
    // origin. A plain move can reuse the image because it is made in the layer's own frame;
    // turning, scaling or flipping changes how the effects map into that frame.
    void matches_data()
    {
        QTest::addColumn<LayerTransform>("placement");
        QTest::addColumn<bool>("ownMask"); // the layer's enabled mask has a placement of its own
        QTest::addColumn<bool>("maskPreview"); // a mask distort shows another raster
        QTest::addColumn<bool>("rerenders");
        QTest::newRow("moved") << box(30, 40, 200, 100) << false << false << false;
        QTest::newRow("turned") << box(0, 0, 200, 100, 90) << false << false << true;
        QTest::newRow("scaled") << box(0, 0, 100, 50) << false << false << true;
        LayerTransform flipped = box(0, 0, 200, 100);
        flipped.flipY = true;
        QTest::newRow("flipped") << flipped << false << false << true;
        QTest::newRow("moved with a mask of its own") << box(30, 40, 200, 100) << true << false << true;
        QTest::newRow("a mask being distorted") << box(0, 0, 200, 100) << false << true << true;
    }
    // Reuse is read from the request's token: a state that matches keeps the token, and one that
    // needs a new render replaces it at once, so the second render need not be awaited.
    void matches()
    {
        QFETCH(LayerTransform, placement);
        QFETCH(bool, ownMask);
        QFETCH(bool, maskPreview);
        QFETCH(bool, rerenders);
        EffectsPreviewCache cache;
        ImageLayer layer = layerOf(solidImage(200, 100, 0, 0, 255, 255), shadowed());
        std::optional<LayerTransform> maskPlacement;
        if (ownMask) {
            // The mask's placement stays put while the layer moves by (30, 40), so the mask cuts
            // another part of the layer and the old image no longer fits.
            maskPlacement = box(0, 0, 200, 100);
            layer.mask = LayerMask(ImportedImage(solidGrey(200, 100, 255), QImage(), QString()), true, maskPlacement,
                                   false);
        }
        // The number identifies the mask raster being shown. Going from 1 to 2 forces a render
        // even though placement, pixels and effects are all equal.
        const std::optional<qint64> firstMask = maskPreview ? std::optional<qint64>(1) : std::nullopt;
        Calls calls;
        cache.preview(layer, std::nullopt, box(0, 0, 200, 100), maskPlacement, calls.callback(), 0, firstMask);
        // Waits for the first render to land, so that the second call is compared with a finished
        // entry and not a pending one.
        QTRY_COMPARE_WITH_TIMEOUT(*calls, 1, 10000);
        const QUuid first = cache.entryOf(layer.id)->request.token;
        const std::optional<qint64> nextMask = maskPreview ? std::optional<qint64>(2) : std::nullopt;
        cache.preview(layer, std::nullopt, placement, maskPlacement, calls.callback(), 0, nextMask);
        QCOMPARE(cache.entryOf(layer.id)->request.token != first, rerenders);
    }

    // Follows one request from the delay to its landing. The first calls return nothing, as there
    // is no earlier image to show in the meantime.
    void debounceAndLanding()
    {
        EffectsPreviewCache cache;
        const ImageLayer layer = layerOf(solidImage(200, 100, 0, 0, 255, 255), shadowed());
        Calls calls;
        QVERIFY(!cache.preview(layer, std::nullopt, box(0, 0, 200, 100), std::nullopt, calls.callback()));
        // The same state again schedules nothing more.
        QVERIFY(!cache.preview(layer, std::nullopt, box(0, 0, 200, 100), std::nullopt, calls.callback()));
        // 30 ms is shorter than the delay before a render starts, so neither a callback nor a
        // result may be there yet.
        QTest::qWait(30);
        QCOMPARE(*calls, 0);
        QVERIFY(!cache.rendered(layer.id));
        QTRY_COMPARE_WITH_TIMEOUT(*calls, 1, 10000);
        // Leaves time for a second render to show itself, had the repeated call scheduled one.
        QTest::qWait(150);
        QCOMPARE(*calls, 1);
        const std::optional<Result> result =
            cache.preview(layer, std::nullopt, box(0, 0, 200, 100), std::nullopt, calls.callback());
        QVERIFY(result);
        // At 200 x 100 the layer is far below the limit, so the effects are not reduced and their
        // plain margins apply.
        const Margins m = LayerEffectsRenderer::margins(shadowed());
        QCOMPARE(result->margins, m);
        QCOMPARE(result->image.size(), QSize(200 + m.left + m.right, 100 + m.top + m.bottom));
    }

    // Shows which image preview hands out while a render is pending. Equal cache keys mean the
    // very same image data, so they tell a reused result from a new render that merely looks
    // alike.
    void interimImages()
    {
        EffectsPreviewCache cache;
        ImageLayer layer = layerOf(solidImage(200, 100, 0, 0, 255, 255), withGlow(shadowed(), true));
        Calls calls;
        const LayerTransform at = box(0, 0, 200, 100);
        cache.preview(layer, std::nullopt, at, std::nullopt, calls.callback());
        QTRY_COMPARE_WITH_TIMEOUT(*calls, 1, 10000);
        const QImage withBoth = cache.rendered(layer.id)->image;

        // Changed effects keep the old image until the new one lands.
        layer.effects = withGlow(shadowed(), false);
        std::optional<Result> shown = cache.preview(layer, std::nullopt, at, std::nullopt, calls.callback());
        QVERIFY(shown);
        QCOMPARE(shown->image.cacheKey(), withBoth.cacheKey());
        QTRY_COMPARE_WITH_TIMEOUT(*calls, 2, 10000);
        // Keeping the two results apart by key here is what gives the next step its meaning: the
        // image returned there must be the first one, not the latest.
        const QImage shadowOnly = cache.rendered(layer.id)->image;
        QVERIFY(shadowOnly.cacheKey() != withBoth.cacheKey());

        // On again: the earlier result, without a render.
        layer.effects = withGlow(shadowed(), true);
        shown = cache.preview(layer, std::nullopt, at, std::nullopt, calls.callback());
        QVERIFY(shown);
        QCOMPARE(shown->image.cacheKey(), withBoth.cacheKey());
        // The count must stay at 2 after this wait, which shows that the earlier result was taken
        // as final and not as a stopgap with a render behind it.
        QTest::qWait(200);
        QCOMPARE(*calls, 2);

        // Changed pixels take no interim image.
        layer.image = ImportedImage(solidImage(200, 100, 0, 255, 0, 255), QImage(), QString());
        QVERIFY(!cache.preview(layer, std::nullopt, at, std::nullopt, calls.callback()));
        QTRY_COMPARE_WITH_TIMEOUT(*calls, 3, 10000);
    }

    // The second request replaces the first before the delay has run out, so only the second
    // callback may fire and the margins must be those of distance 30.
    void supersededNeverLands()
    {
        EffectsPreviewCache cache;
        ImageLayer layer = layerOf(solidImage(200, 100, 0, 0, 255, 255), shadowed(10));
        Calls first;
        Calls second;
        cache.preview(layer, std::nullopt, box(0, 0, 200, 100), std::nullopt, first.callback());
        layer.effects = shadowed(30);
        cache.preview(layer, std::nullopt, box(0, 0, 200, 100), std::nullopt, second.callback());
        QTRY_COMPARE_WITH_TIMEOUT(*second, 1, 10000);
        // The first render could still land late, so its count is checked only after a further
        // wait.
        QTest::qWait(150);
        QCOMPARE(*first, 0);
        QCOMPARE(cache.rendered(layer.id)->margins, LayerEffectsRenderer::margins(shadowed(30)));
    }

    // A failure calls back once, like a success, but leaves no result. The entry remembers it, so
    // asking again with the same state neither renders nor warns a second time.
    void failedRenderIsNotRetried()
    {
        EffectsPreviewCache cache;
        const ImageLayer layer = layerOf(solidImage(200, 100, 0, 0, 255, 255), shadowed());
        // A mask that is not grey cannot cut the layer.
        const std::optional<QImage> mask = solidImage(200, 100, 255, 255, 255, 255);
        // The expected warning must be registered before the render can emit it, and the test
        // fails if it never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^an effects preview could not be made: .*8-bit gray"));
        Calls calls;
        cache.preview(layer, mask, box(0, 0, 200, 100), std::nullopt, calls.callback());
        QTRY_COMPARE_WITH_TIMEOUT(*calls, 1, 10000);
        QVERIFY(!cache.preview(layer, mask, box(0, 0, 200, 100), std::nullopt, calls.callback()));
        QTest::qWait(200);
        QCOMPARE(*calls, 1);
        QVERIFY(!cache.rendered(layer.id));
    }

    // Three layers that must be turned away at once: one without pixels, one with all effects off,
    // and one with an opacity of 2, which is out of range. No entry is made for them, so nothing
    // is left to schedule.
    void nothingToPreview()
    {
        EffectsPreviewCache cache;
        Calls calls;
        ImageLayer blank(QStringLiteral("blank"), QSizeF(50, 50));
        blank.effects = shadowed();
        QVERIFY(!cache.preview(blank, std::nullopt, box(0, 0, 50, 50), std::nullopt, calls.callback()));
        ImageLayer off = layerOf(solidImage(50, 50, 0, 0, 255, 255), withGlow(LayerEffects(), false));
        QVERIFY(!cache.preview(off, std::nullopt, box(0, 0, 50, 50), std::nullopt, calls.callback()));
        LayerEffects invalid = shadowed();
        invalid.shadow->opacity = 2;
        ImageLayer bad = layerOf(solidImage(50, 50, 0, 0, 255, 255), invalid);
        QVERIFY(!cache.preview(bad, std::nullopt, box(0, 0, 50, 50), std::nullopt, calls.callback()));
        QTest::qWait(150);
        QCOMPARE(*calls, 0);
        QVERIFY(!cache.entryOf(blank.id) && !cache.entryOf(off.id) && !cache.entryOf(bad.id));
    }

    void staleLandingsAreIgnored_data()
    {
        QTest::addColumn<int>("how"); // 0 cancel, 1 seed, 2 prepare without the layer
        QTest::newRow("cancel") << 0;
        QTest::newRow("seed") << 1;
        QTest::newRow("prepare") << 2;
    }
    // Calls land by hand with the old token, as a render finishing too late would, after the
    // request was dropped in one of three ways. Neither the result nor the callback may get
    // through.
    void staleLandingsAreIgnored()
    {
        QFETCH(int, how);
        EffectsPreviewCache cache;
        const ImageLayer layer = layerOf(solidImage(200, 100, 0, 0, 255, 255), shadowed());
        Calls calls;
        cache.preview(layer, std::nullopt, box(0, 0, 200, 100), std::nullopt, calls.callback());
        // The request is copied because the entry may be gone after the next step. The copy shares
        // the cancel flag with the cache, so the flag can still be read through it.
        const EffectsPreviewCache::Request request = cache.entryOf(layer.id)->request;
        const QImage seededImage = solidImage(10, 10, 9, 9, 9, 255);
        if (how == 0)
            cache.cancel(layer.id);
        else if (how == 1)
            cache.seed(layer.id, seededImage, box(5, 5, 10, 10));
        else
            cache.prepare({});
        QVERIFY(request.cancelled->load());
        cache.land(layer.id, request.token, Result{solidImage(4, 4, 1, 1, 1, 255), Margins{}, std::nullopt},
                   calls.callback());
        QTest::qWait(200);
        QCOMPARE(*calls, 0);
        if (how == 1) {
            // The seeded image with its own placement until a render lands.
            const std::optional<Result> seeded = cache.rendered(layer.id);
            // A seeded image carries a transform because it was not made for the layer's frame;
            // rendered results have none, which is how the two are told apart below.
            QVERIFY(seeded && seeded->transform);
            QCOMPARE(seeded->image.cacheKey(), seededImage.cacheKey());
            const std::optional<Result> shown =
                cache.preview(layer, std::nullopt, box(0, 0, 200, 100), std::nullopt, calls.callback());
            // Preview shows the seeded image as a stopgap but still schedules a render, which then
            // replaces it.
            QVERIFY(shown && shown->transform);
            QTRY_COMPARE_WITH_TIMEOUT(*calls, 1, 10000);
            QVERIFY(!cache.rendered(layer.id)->transform);
        } else {
            QVERIFY(!cache.rendered(layer.id));
        }
    }

    // The cache must be able to go away while a render is at work, without its callback firing
    // later.
    void destroyedMidRender()
    {
        auto cache = std::make_unique<EffectsPreviewCache>();
        // Large noisy pixels and a wide blur make the render long enough to be still running when
        // the cache is destroyed.
        const ImageLayer layer = layerOf(noiseImage(1500, 1500, 3, 255), shadowed(40, 30));
        Calls calls;
        cache->preview(layer, std::nullopt, box(0, 0, 1500, 1500), std::nullopt, calls.callback());
        QTest::qWait(70); // the timer fired: the render runs
        cache.reset();    // waits for it
        QTest::qWait(150);
        QCOMPARE(*calls, 0);
    }

    void fullResolutionFollows_data()
    {
        QTest::addColumn<double>("density");
        QTest::addColumn<bool>("full");
        QTest::newRow("100 %") << 1.0 << true;
        QTest::newRow("fitted") << 0.25 << false;
    }
    // A large layer is first rendered reduced. At density 1.0 a second render at full size follows
    // by itself, hence two callbacks; at 0.25 the reduced image, at about 1528 / 4004 = 0.38,
    // already has enough pixels.
    void fullResolutionFollows()
    {
        QFETCH(double, density);
        QFETCH(bool, full);
        EffectsPreviewCache cache;
        const ImageLayer layer = layerOf(solidImage(4000, 3000, 0, 0, 255, 255), shadowed(40, 0));
        Calls calls;
        const LayerTransform at = box(0, 0, 4000, 3000);
        cache.preview(layer, std::nullopt, at, std::nullopt, calls.callback(), density);
        QTRY_COMPARE_WITH_TIMEOUT(*calls, full ? 2 : 1, 10000);
        QCOMPARE(cache.entryOf(layer.id)->fullAsked, full);
        const std::optional<Result> shown = cache.preview(layer, std::nullopt, at, std::nullopt, calls.callback(), density);
        QVERIFY(shown);
        // The shadow has no blur and falls straight down, so the sides keep only 2 pixels each and
        // a full-size image is 4004 wide.
        QCOMPARE(shown->image.width() == 4000 + 2 + 2, full);
        // Zooming in later asks for it then.
        if (!full) {
            // The same state with a higher density does not start over: one more callback brings
            // the full-size image.
            cache.preview(layer, std::nullopt, at, std::nullopt, calls.callback(), 1.0);
            QTRY_COMPARE_WITH_TIMEOUT(*calls, 2, 10000);
            QCOMPARE(cache.rendered(layer.id)->image.width(), 4000 + 2 + 2);
        }
    }

    // renderNow returns its result directly, with no delay or callback. Invalid effects give a
    // warning and no result instead of an exception.
    void renderNowRendersAtTheLimit()
    {
        EffectsPreviewCache cache;
        const std::optional<Result> result =
            cache.renderNow(solidImage(100, 50, 0, 0, 255, 255), std::nullopt, shadowed(), box(0, 0, 100, 50));
        QVERIFY(result);
        // The shadow adds 8 on each side, 2 above and 28 below (8 for the blur plus the distance
        // of 20): 100 + 16 by 50 + 30.
        QCOMPARE(result->image.size(), QSize(116, 80));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^typed text's effects could not be made: "));
        LayerEffects invalid = shadowed();
        invalid.shadow->opacity = 2;
        QVERIFY(!cache.renderNow(solidImage(100, 50, 0, 0, 255, 255), std::nullopt, invalid, box(0, 0, 100, 50)));
    }
};

// Supplies the application object whose event loop the timers and landings above depend on.
QTEST_MAIN(tst_EffectsPreviewCache)
#include "tst_EffectsPreviewCache.moc"
