/*
 * Tests the live effects surface, which keeps a layer's rendered effects up to date while it is
 * being painted. A test makes a surface for one layer, size and set of effects, then feeds update
 * the layer, the brush patches so far, the mask and an unfinished mask stroke. After each update
 * the fields redone and worked tell how much area was recomputed, and shown holds the picture. The
 * main rule under test is that many partial updates end within one level of a single full render
 * of the finished layer.
 */
#include "render/LayerEffectsKernel.h"
#include "render/LayerEffectsRenderer.h"
#include "render/LayerEffectsSurface.h"
#include "raster/BrushRaster.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

using namespace TestSupport;

Q_DECLARE_METATYPE(LayerEffects)

namespace {

// A glow inside the layer needs no padding, so surface coordinates equal layer coordinates in the
// tests that use it.
LayerEffects innerGlow(double size)
{
    LayerEffects effects;
    effects.innerGlow = InnerGlowEffect{std::nullopt, size, PaletteColor{1, 1, 0}, 1};
    return effects;
}

ImportedImage pixelsOf(const QImage &image)
{
    return ImportedImage(image, QImage(), QString());
}

// The layer with the patches drawn in, as a stroke would leave it.
QImage paintedWith(const QImage &base, const std::vector<BrushPatch> &patches)
{
    // Painting into a copy keeps the base as it was, since the surface is given that same base.
    QImage result = BrushRaster::copy(base);
    QPainter painter(&result);
    // Later patches land over earlier ones, so the order of the list matters where they overlap.
    for (const BrushPatch &patch : patches)
        BrushRaster::draw(patch.image, patch.rect, painter);
    return result;
}

} // namespace

class tst_LayerEffectsSurface : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void overBudget()
    {
        LayerEffects effects;
        effects.stroke = StrokeEffect{std::nullopt, 4, PaletteColor{1, 0, 0}, 1, false};
        // Has to be set up before the call. The stroke of 4 pads 6 on each side, so 9000 becomes
        // 9012; the test also fails if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, "an effects surface passes its pixel budget: 9012 x 9012");
        QVERIFY(!LayerEffectsSurface::make(QUuid::createUuid(), effects, QSizeF(9000, 9000),
                                           QRectF(0, 0, 9000, 9000)));
    }

    void reach_data()
    {
        QTest::addColumn<LayerEffects>("effects");
        QTest::addColumn<double>("reach");
        // The expected values come out as three times the blur, plus any distance, plus 2: here 3
        // × 20 + 2 = 62, and for the shadow 30 + 3 × 10 + 2 = 62. A stroke counts its size once, 8
        // + 2 = 10, and with no effects at all 1 is left.
        QTest::newRow("inner glow 20") << innerGlow(20) << 62.0;
        LayerEffects shadow;
        shadow.shadow = ShadowEffect{false, 90, 30, 10, PaletteColor{0, 0, 0}, 1}; // off still counts
        QTest::newRow("shadow 30/10") << shadow << 62.0;
        LayerEffects stroke;
        stroke.stroke = StrokeEffect{std::nullopt, 8, PaletteColor{1, 0, 0}, 1, true};
        QTest::newRow("inside stroke 8") << stroke << 10.0;
        QTest::newRow("nothing") << LayerEffects() << 1.0;
    }
    void reach()
    {
        QFETCH(LayerEffects, effects);
        QFETCH(double, reach);
        QCOMPARE(LayerEffectsSurface::reachOf(effects), reach);
    }

    void patchRedoesItsReach()
    {
        const QImage base = solidImage(400, 400, 0, 0, 255, 255);
        auto surface = LayerEffectsSurface::make(QUuid::createUuid(), innerGlow(20), QSizeF(400, 400),
                                                 QRectF(0, 0, 400, 400));
        QVERIFY(surface);
        QCOMPARE(surface->reach(), 62.0);
        surface->update(pixelsOf(base), {}, std::nullopt, std::nullopt);
        QVERIFY(surface->shown);
        // The first update has nothing to build on and redoes the whole surface.
        QCOMPARE(surface->redone, surface->bounds());

        // The patch is fully clear, as an eraser would leave it, so the glow has to follow a new
        // edge.
        const std::vector<BrushPatch> patches{{QRectF(160, 160, 64, 64), solidImage(64, 64, 0, 0, 0, 0)}};
        const qint64 before = surface->shown->cacheKey();
        surface->update(pixelsOf(base), patches, std::nullopt, std::nullopt);
        // A changed pixel can alter others up to 62 away, so 64 + 2 × 62 = 188 is redone. Each of
        // those needs input from 62 further out, so the work covers 188 + 2 × 62 = 312.
        QCOMPARE(surface->redone.size(), QSizeF(188, 188));
        QCOMPARE(surface->worked.size(), QSizeF(312, 312));
        QVERIFY(surface->shown->cacheKey() != before);

        // The same patches again do nothing.
        const qint64 after = surface->shown->cacheKey();
        // Emptied by hand so that the next check can tell that update left it alone.
        surface->redone = QRectF();
        surface->update(pixelsOf(base), patches, std::nullopt, std::nullopt);
        QCOMPARE(surface->shown->cacheKey(), after);
        QVERIFY(surface->redone.isNull());
    }

    void randomPatchesMatchARender_data()
    {
        QTest::addColumn<LayerEffects>("effects");
        QTest::addColumn<bool>("masked");
        QTest::newRow("inner glow") << innerGlow(6) << false;
        LayerEffects outer;
        outer.shadow = ShadowEffect{std::nullopt, 45, 9, 3, PaletteColor{0, 0, 0}, 0.8};
        outer.stroke = StrokeEffect{std::nullopt, 3, PaletteColor{1, 0, 0}, 1, false};
        QTest::newRow("shadow and stroke, masked") << outer << true;
    }
    void randomPatchesMatchARender()
    {
        QFETCH(LayerEffects, effects);
        QFETCH(bool, masked);
        const QImage base = noiseImage(160, 120, 7, 255);
        const std::optional<QImage> mask = masked ? std::optional<QImage>(noiseGrey(160, 120, 8)) : std::nullopt;
        auto surface = LayerEffectsSurface::make(QUuid::createUuid(), effects, QSizeF(160, 120),
                                                 QRectF(0, 0, 160, 120));
        QVERIFY(surface);
        // A fixed seed, so a failure can be repeated.
        QRandomGenerator random(11);
        std::vector<BrushPatch> patches;
        for (int round = 0; round < 6; ++round) {
            // Whole-number division snaps to a 16-pixel grid: x is at most 139 / 16 × 16 = 128 and
            // y at most 96, so a tile stays inside the 160 × 120 layer.
            const int x = random.bounded(0, 140) / 16 * 16;
            const int y = random.bounded(0, 100) / 16 * 16;
            const QImage tile = random.bounded(2) ? solidImage(16, 16, 0, 0, 0, 0)
                                                  : noiseImage(16, 16, quint32(round + 20), 255);
            // Keeps one patch per tile, the newest. Without this a repainted tile would be in the
            // list twice, and a clear patch could have old paint beneath it.
            std::erase_if(patches, [&](const BrushPatch &p) { return p.rect.topLeft() == QPointF(x, y); });
            patches.push_back(BrushPatch{QRectF(x, y, 16, 16), tile});
            // The whole list goes in every round, and the surface has to find out what changed
            // since the last one.
            surface->update(pixelsOf(base), patches, mask, std::nullopt);
        }
        const LayerEffectsRenderer::Rendered expected =
            LayerEffectsRenderer::render(paintedWith(base, patches), mask, effects, TestSupport::box(0, 0, 160, 120));
        // Margins are compared first because the pixel comparison needs two images of the same
        // size.
        QCOMPARE(expected.margins, surface->margins);
        QVERIFY2(largestDifference(*surface->shown, expected.image) <= 1,
                 qPrintable(firstDifference(*surface->shown, expected.image)));
    }

    void maskStrokeRedoesItsArea()
    {
        const QImage base = solidImage(100, 100, 0, 0, 255, 255);
        QImage grey = solidGrey(100, 100, 255);
        auto surface = LayerEffectsSurface::make(QUuid::createUuid(), innerGlow(3), QSizeF(100, 100),
                                                 QRectF(0, 0, 100, 100));
        QVERIFY(surface);
        surface->update(pixelsOf(base), {}, grey, std::nullopt);
        // A stroke clears a part of the mask.
        QImage painted = grey.copy();
        // The mask as it will be after the stroke: white with a black square 16 wide at (40, 40),
        // the same area as the stroke's patch.
        painted.fill(255);
        for (int y = 40; y < 56; ++y)
            std::fill_n(painted.scanLine(y) + 40, 16, 0);
        LayerEffectsSurface::MaskStroke stroke;
        stroke.patches = {BrushPatch{QRectF(40, 40, 16, 16), solidGrey(16, 16, 0)}};
        // Hands out the finished mask for any area asked for. The image is captured by value, so
        // the callback stays valid on its own.
        stroke.mask = [painted](const QRectF &rect) { return painted.copy(rect.toAlignedRect()); };
        surface->update(pixelsOf(base), {}, grey, stroke);
        QVERIFY(surface->maskStroke);
        // The 16-pixel patch grows by 1 on each side to 18 at 39, then by the glow's reach of 3 ×
        // 3 + 2 = 11, giving a 40-pixel square at 28.
        QCOMPARE(surface->redone, QRectF(39 - 11, 39 - 11, 18 + 22, 18 + 22));
        const LayerEffectsRenderer::Rendered expected =
            LayerEffectsRenderer::render(base, painted, innerGlow(3), TestSupport::box(0, 0, 100, 100));
        QVERIFY2(largestDifference(*surface->shown, expected.image) <= 1,
                 qPrintable(firstDifference(*surface->shown, expected.image)));
        // The mask stroke ends: the layer patches are scanned again.
        surface->update(pixelsOf(base), {}, painted, std::nullopt);
        QVERIFY(!surface->maskStroke);
    }

    void greyMasksOnly()
    {
        auto surface = LayerEffectsSurface::make(QUuid::createUuid(), innerGlow(3), QSizeF(20, 20),
                                                 QRectF(0, 0, 20, 20));
        QVERIFY(surface);
        QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                 surface->update(pixelsOf(solidImage(20, 20, 0, 0, 255, 255)), {},
                                                 solidImage(20, 20, 1, 1, 1, 255), std::nullopt));
        // The refusal has to come before anything is drawn, so no picture is left behind.
        QVERIFY(!surface->shown);
    }

    void matches()
    {
        const QUuid id = QUuid::createUuid();
        auto surface = LayerEffectsSurface::make(id, innerGlow(3), QSizeF(20, 20), QRectF(0, 0, 20, 20));
        // The size may differ by rounding error and still match. The next three checks change one
        // thing each, the glow, the frame's origin and the layer's id, and any one of them must
        // end the match.
        QVERIFY(surface->matches(id, innerGlow(3), QSizeF(20, 20 + 1e-14), QRectF(0, 0, 20, 20)));
        QVERIFY(!surface->matches(id, innerGlow(4), QSizeF(20, 20), QRectF(0, 0, 20, 20)));
        QVERIFY(!surface->matches(id, innerGlow(3), QSizeF(20, 20), QRectF(1, 0, 20, 20)));
        QVERIFY(!surface->matches(QUuid::createUuid(), innerGlow(3), QSizeF(20, 20), QRectF(0, 0, 20, 20)));
    }
};

QTEST_MAIN(tst_LayerEffectsSurface)
#include "tst_LayerEffectsSurface.moc"
