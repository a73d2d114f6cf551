/*
 * Tests the step around the effects kernel that pads a layer, applies its mask, places the result
 * in the document and caches it. The expected margins are worked out from the effects' sizes, and
 * the rendering tests then use those margins to find the layer's pixels inside the padded image.
 * One test goes through FrameComposer to see the effects land in a whole frame. The cache tests
 * tell a stored result from a new one by QImage::cacheKey; the cache outlives a single test, so
 * they use images of their own.
 */
#include "document/ProjectError.h"
#include "render/FrameComposer.h"
#include "render/LayerEffectsRenderer.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QtTest>

#include <cmath>

using namespace TestSupport;
using Margins = LayerEffectsRenderer::Margins;

// Lets the type travel through Qt Test's data columns, which hold QVariants. The macro has to
// stand outside any namespace and before the columns that use the type.
Q_DECLARE_METATYPE(LayerEffects)
Q_DECLARE_METATYPE(LayerEffectsRenderer::Margins)

namespace {

PaletteColor colour(double r, double g, double b)
{
    PaletteColor c;
    c.red = r;
    c.green = g;
    c.blue = b;
    return c;
}

// Builds a shadow at full opacity with its enabled flag unset, which counts as on. The angle is in
// degrees, and 90 points down the document.
ShadowEffect shadow(double angle, double distance, double blur, PaletteColor c = colour(1, 0, 0))
{
    return ShadowEffect{std::nullopt, angle, distance, blur, c, 1};
}

// Two calls with the same red give equal effects in separate objects, so the cache tests depend on
// effects being compared by value.
LayerEffects overlay(double red)
{
    LayerEffects effects;
    effects.colorOverlay = ColorOverlayEffect{std::nullopt, colour(red, 0, 0), 1};
    return effects;
}

} // namespace

class tst_LayerEffectsRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void margins_data()
    {
        QTest::addColumn<LayerEffects>("effects");
        QTest::addColumn<Margins>("expected");
        LayerEffects e;
        e.shadow = shadow(90, 20, 10);
        e.outerGlow = OuterGlowEffect{std::nullopt, 15, colour(1, 1, 1), 1};
        // Figures are left, top, right, bottom. They come out as reach plus 2, with a blur
        // reaching 1.5 times its size. The glow needs 22.5, rounded up to 23, so 25 all round;
        // below, the shadow needs 20 + 15 + 2 = 37 and wins. Above, the shadow has moved away and
        // the glow decides.
        QTest::newRow("shadow down and glow") << e << Margins{25, 25, 25, 37};
        e = LayerEffects();
        e.stroke = StrokeEffect{std::nullopt, 9, colour(1, 0, 0), 1, true};
        e.colorOverlay = ColorOverlayEffect{std::nullopt, colour(1, 0, 0), 1};
        e.innerShadow = InnerShadowEffect{std::nullopt, 30, 40, 50, colour(1, 0, 0), 1};
        e.innerGlow = InnerGlowEffect{std::nullopt, 60, colour(1, 0, 0), 1};
        // These four draw within the layer's own alpha, so there is no padding at all, not even
        // the 2 spare pixels.
        QTest::newRow("inside effects only") << e << Margins{};
        e = LayerEffects();
        e.stroke = StrokeEffect{std::nullopt, 4, colour(1, 0, 0), 1, false};
        QTest::newRow("outside stroke 4") << e << Margins{6, 6, 6, 6};
        // An outside stroke of size 0 must also drop the 2 spare pixels, not keep them as padding.
        e.stroke->size = 0;
        QTest::newRow("outside stroke 0") << e << Margins{};
        e = LayerEffects();
        e.shadow = shadow(90, 20, 10);
        e.shadow->enabled = false;
        QTest::newRow("disabled shadow") << e << Margins{};
    }

    void margins()
    {
        QFETCH(LayerEffects, effects);
        QFETCH(Margins, expected);
        const Margins got = LayerEffectsRenderer::margins(effects);
        // Compared as lists so that a failure names the position of the side that differs.
        QCOMPARE(QList<int>({got.left, got.top, got.right, got.bottom}),
                 QList<int>({expected.left, expected.top, expected.right, expected.bottom}));
    }

    void everyEffectAtItsLargestPadsToItsReach()
    {
        LayerEffects e;
        e.stroke = StrokeEffect{std::nullopt, 500, colour(1, 0, 0), 1, false};
        e.shadow = shadow(45, 5000, 500);
        e.innerShadow = InnerShadowEffect{std::nullopt, 45, 5000, 500, colour(1, 0, 0), 1};
        e.outerGlow = OuterGlowEffect{std::nullopt, 500, colour(1, 1, 1), 1};
        e.innerGlow = InnerGlowEffect{std::nullopt, 500, colour(1, 1, 1), 1};
        e.colorOverlay = ColorOverlayEffect{std::nullopt, colour(1, 0, 0), 1};
        const Margins m = LayerEffectsRenderer::margins(e);
        // At 45 degrees the shadow moves 5000 × 0.7071 ≈ 3535.5 on each axis and blurs 750
        // further, so right and bottom need 4286 + 2 = 4288. Left and top need the glow's 750 + 2
        // = 752. Together 100 + 752 + 4288 = 5140.
        QCOMPARE(100 + m.left + m.right, 5140);
        QCOMPARE(100 + m.top + m.bottom, 5140);
    }

    void renderedSizeAndPlacement()
    {
        LayerEffects e;
        e.stroke = StrokeEffect{std::nullopt, 4, colour(1, 0, 0), 1, false};
        const LayerEffectsRenderer::Rendered rendered =
            LayerEffectsRenderer::render(solidImage(100, 50, 0, 0, 255, 255), std::nullopt, e, box(0, 0, 100, 50));
        // The stroke of 4 pads 6 on each side: 100 + 12 by 50 + 12.
        QCOMPARE(rendered.image.size(), QSize(112, 62));
        const LayerTransform placed = LayerEffectsRenderer::placed(box(0, 0, 100, 50), rendered.image, rendered.margins);
        QCOMPARE(QRectF(placed.x, placed.y, placed.width, placed.height), QRectF(-6, -6, 112, 62));

        // Left unfilled: the placement is expected from the image's size and the margins alone.
        // The size is 25 + 100 + 25 by 25 + 50 + 37.
        const QImage padded(150, 112, QImage::Format_RGBA8888_Premultiplied);
        const LayerTransform turned =
            LayerEffectsRenderer::placed(box(0, 0, 100, 50, 180), padded, Margins{25, 25, 25, 37});
        // The deeper bottom margin puts the padded image's centre 6 below the layer's. After a
        // half turn that offset points up, so the centre goes from (50, 25) to (50, 19) and the
        // top from −25 to −37.
        QCOMPARE(QRectF(turned.x, turned.y, turned.width, turned.height), QRectF(-25, -37, 150, 112));
        QCOMPARE(turned.angle, 180.0);
    }

    // The shadow falls down the document whatever the layer's turn, flips and scale.
    void shadowFollowsTheDocumentsDirection()
    {
        // The distance of 40 is in document units. The raster is 200 pixels wide but drawn 100
        // wide, so inside the raster the shadow has to be twice as far and point the other way.
        LayerEffects e;
        e.shadow = shadow(90, 40, 0);
        FrameComposer::Layer layer;
        layer.id = QUuid::createUuid();
        layer.image = ImportedImage(solidImage(200, 200, 0, 0, 255, 255), QImage(), QStringLiteral("blue"));
        layer.transform = box(100, 100, 100, 100, 180);
        layer.transform.flipX = true;
        layer.effects = e;
        QImage canvas(400, 400, QImage::Format_RGBA8888_Premultiplied);
        canvas.fill(0);
        {
            QPainter painter(&canvas);
            FrameComposer::Options options;
            options.effects = FrameComposer::cachedEffects(true);
            // The painter has to close before the canvas is read, hence the block around it.
            FrameComposer::draw({layer}, {layer.id}, painter, options);
        }
        for (int y = 0; y < 400; y += 1)
            for (int x = 0; x < 400; x += 3) {
                // The shadow lies fully behind the layer apart from the 40 rows below it, 200 to
                // 239.
                const bool inLayer = x >= 100 && x < 200 && y >= 100 && y < 200;
                const bool inShadow = x >= 100 && x < 200 && y >= 200 && y < 240;
                const Pixel expected = inLayer    ? Pixel{0, 0, 255, 255}
                                       : inShadow ? Pixel{255, 0, 0, 255}
                                                  : Pixel{0, 0, 0, 0};
                COMPARE_PIXEL(canvas, x, y, expected, 0);
            }
    }

    // A mask hiding the right half hides its shadow too.
    void theMaskCutsTheEffects()
    {
        LayerEffects e;
        e.shadow = shadow(90, 20, 0);
        // Hidden everywhere, then the left 100 columns are revealed.
        QImage mask = solidGrey(200, 200, 0);
        for (int y = 0; y < 200; ++y)
            std::fill(mask.scanLine(y), mask.scanLine(y) + 100, uchar(255));
        const LayerEffectsRenderer::Rendered rendered =
            LayerEffectsRenderer::render(solidImage(200, 200, 0, 0, 255, 255), mask, e, box(0, 0, 200, 200));
        const Margins &m = rendered.margins;
        // A hard shadow 20 down needs 20 + 2 below and the 2 spare pixels elsewhere. The mask does
        // not shrink the margins.
        QCOMPARE(QList<int>({m.left, m.top, m.right, m.bottom}), QList<int>({2, 2, 2, 22}));
        // Layer pixel (x, y) sits at (2 + x, 2 + y) in the padded image. Row 210 is ten below the
        // layer, within the shadow; columns 50 and 150 are the revealed and the hidden half.
        COMPARE_PIXEL(rendered.image, 2 + 50, 2 + 210, (Pixel{255, 0, 0, 255}), 0);
        COMPARE_PIXEL(rendered.image, 2 + 150, 2 + 210, (Pixel{0, 0, 0, 0}), 0);
        COMPARE_PIXEL(rendered.image, 2 + 150, 2 + 100, (Pixel{0, 0, 0, 0}), 0);
        COMPARE_PIXEL(rendered.image, 2 + 50, 2 + 100, (Pixel{0, 0, 255, 255}), 0);
    }

    void badInput()
    {
        LayerEffects e = overlay(1);
        // Opacity has to lie within 0 to 1, and a value outside is reported as a fault in the
        // project.
        e.colorOverlay->opacity = -0.1;
        const QImage image = solidImage(10, 10, 0, 0, 255, 255);
        try {
            LayerEffectsRenderer::render(image, std::nullopt, e, box(0, 0, 10, 10));
            QFAIL("no error");
        } catch (const ProjectError &error) {
            QCOMPARE(error.kind, ProjectError::invalidProject);
        }
        // The same bad effects give an empty result through cached, whose last argument is not set
        // here, so a frame can still be drawn.
        QVERIFY(!LayerEffectsRenderer::cached(image, std::nullopt, e, box(0, 0, 10, 10)));
        // A mask in colour is a mistake by the caller, not in the project, and so it is a
        // different exception type.
        QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                 LayerEffectsRenderer::render(image, solidImage(10, 10, 1, 1, 1, 255), overlay(1),
                                                              box(0, 0, 10, 10)));

        // Over the padded limit: an error when strict, plain drawing otherwise.
        LayerEffects far;
        far.shadow = shadow(45, 5000, 500);
        // Padding is what breaks the limit: 5 million pixels grow to about 238 million.
        const QImage large = solidImage(50000, 100, 0, 0, 255, 255); // padded 54,290 × 4,390
        try {
            LayerEffectsRenderer::cached(large, std::nullopt, far, box(0, 0, 50000, 100), true);
            QFAIL("no error");
        } catch (const ProjectError &error) {
            QCOMPARE(error.kind, ProjectError::overLimits);
        }
        QVERIFY(!LayerEffectsRenderer::cached(large, std::nullopt, far, box(0, 0, 50000, 100)));
    }

    void cache()
    {
        const QImage image = noiseImage(64, 64, 7);
        const LayerTransform place = box(0, 0, 64, 64);
        const auto first = LayerEffectsRenderer::cached(image, std::nullopt, overlay(1), place);
        QVERIFY(first);
        const auto again = LayerEffectsRenderer::cached(image, std::nullopt, overlay(1), place);
        // Equal cache keys mean both results share one raster, so the second call rendered
        // nothing.
        QCOMPARE(again->image.cacheKey(), first->image.cacheKey());
        // Moving the layer keeps the entry; another mask, effects or turn is another one.
        QCOMPARE(LayerEffectsRenderer::cached(image, std::nullopt, overlay(1), box(30, 40, 64, 64))->image.cacheKey(),
                 first->image.cacheKey());
        // An all-white mask hides nothing and would look the same, yet it must get its own entry.
        const QImage mask = solidGrey(64, 64, 255);
        QVERIFY(LayerEffectsRenderer::cached(image, mask, overlay(1), place)->image.cacheKey()
                != first->image.cacheKey());
        QVERIFY(LayerEffectsRenderer::cached(image, std::nullopt, overlay(0.5), place)->image.cacheKey()
                != first->image.cacheKey());

        // All records disabled: nothing drawn, nothing stored.
        const long long bytes = LayerEffectsRenderer::cachedBytes();
        // Uses a fresh image, so no earlier entry could answer, and an unchanged byte count shows
        // that nothing was added.
        LayerEffects off = overlay(1);
        off.colorOverlay->enabled = false;
        QVERIFY(!LayerEffectsRenderer::cached(noiseImage(64, 64, 8), std::nullopt, off, place));
        QCOMPARE(LayerEffectsRenderer::cachedBytes(), bytes);
    }

    // Least recently used by bytes: 100 MiB results stay, the one touched least recently goes.
    void cacheEvictsTheLeastRecentlyUsed()
    {
        const int side = 5118; // padded 5122², 100 MiB of effects raster plus 100 MiB of layer
        const LayerTransform place = box(0, 0, side, side);
        // The images stay alive here because later calls must pass the very same rasters. Their
        // pixels are identical, so the test also depends on entries being told apart by raster and
        // not by content.
        std::vector<QImage> images;
        std::vector<qint64> keys;
        for (int i = 0; i < 3; ++i) {
            images.push_back(solidImage(side, side, 0, 0, 100, 255));
            keys.push_back(LayerEffectsRenderer::cached(images.back(), std::nullopt, overlay(1), place)->image.cacheKey());
        }
        QVERIFY(LayerEffectsRenderer::cachedBytes() <= LayerEffectsRenderer::cacheBudget);
        // Two entries fit: the third pushed out the first. Touch the second, add a fourth: the
        // third goes, not the second.
        QCOMPARE(LayerEffectsRenderer::cached(images[1], std::nullopt, overlay(1), place)->image.cacheKey(), keys[1]);
        images.push_back(solidImage(side, side, 0, 0, 100, 255));
        LayerEffectsRenderer::cached(images.back(), std::nullopt, overlay(1), place);
        QCOMPARE(LayerEffectsRenderer::cached(images[1], std::nullopt, overlay(1), place)->image.cacheKey(), keys[1]);
        // This check has to come last: asking for the first image renders it again and stores it,
        // which may push out another entry.
        QVERIFY(LayerEffectsRenderer::cached(images[0], std::nullopt, overlay(1), place)->image.cacheKey() != keys[0]);
    }
};

QTEST_GUILESS_MAIN(tst_LayerEffectsRenderer)
#include "tst_LayerEffectsRenderer.moc"
