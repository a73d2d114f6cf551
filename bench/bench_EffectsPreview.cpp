#include "document/ImageLayer.h"
#include "document/LayerEffects.h"
#include "render/EffectsPreviewCache.h"
#include "render/FrameComposer.h"
#include "render/LayerEffectsKernel.h"
#include "render/LayerEffectsRenderer.h"
#include "render/LayerEffectsSurface.h"

#include "BenchPixels.h"

#include <benchmark/benchmark.h>

#include <QPainter>

#include <memory>

// Layer effects on the canvas, each beside its baseline in the same run:
// - EffectsPreviewCache::preview of a 4000 × 3000 layer whose state is unchanged (matching, no
//   render on the calling thread) beside one preview render of it at limit 1536 (goal ≤ 1 %);
// - that preview render with all six effects beside LayerEffectsRenderer::render at full size
//   (goal ≤ 0.2×);
// - a paint of a 1096 × 896 view at zoom 1 of a 12 MP layer with a shadow, its full-size effects
//   at hand, beside the same paint without effects (goal ≤ 1.5×);
// - LayerEffectsSurface::update for one new 64 × 64 patch on a 4000 × 3000 (and a 1000 × 1000)
//   layer with an inner glow of 20, beside the effects kernel on the 312 × 312 window alone
//   (goal ≤ 2×, and the two layer sizes within 1.2×).
namespace {

LayerEffects shadow()
{
    LayerEffects e;
    e.shadow = ShadowEffect{std::nullopt, 90, 20, 10, PaletteColor{0, 0, 0}, 0.5};
    return e;
}

LayerEffects allSix()
{
    LayerEffects e = shadow();
    e.stroke = StrokeEffect{std::nullopt, 4, PaletteColor{1, 0, 0}, 1, false};
    e.colorOverlay = ColorOverlayEffect{std::nullopt, PaletteColor{0, 1, 0}, 0.3};
    e.innerShadow = InnerShadowEffect{std::nullopt, 90, 10, 10, PaletteColor{0, 0, 0}, 0.5};
    e.outerGlow = OuterGlowEffect{std::nullopt, 20, PaletteColor{1, 1, 1}, 0.75};
    e.innerGlow = InnerGlowEffect{std::nullopt, 20, PaletteColor{1, 1, 1}, 0.75};
    return e;
}

LayerTransform boxOf(int width, int height)
{
    LayerTransform t;
    t.x = 0;
    t.y = 0;
    t.width = width;
    t.height = height;
    return t;
}

const QImage &layerPixels()
{
    static const QImage pixels = benchPixels(4000, 3000, 21);
    return pixels;
}

void BM_EffectsPreview_Matching(benchmark::State &state)
{
    EffectsPreviewCache cache;
    ImageLayer layer(ImportedImage(layerPixels(), QImage(), QStringLiteral("L")), QPointF(0, 0));
    layer.effects = shadow();
    const LayerTransform at = boxOf(4000, 3000);
    int landed = 0;
    const std::function<void()> callback = [&landed] { ++landed; };
    cache.preview(layer, std::nullopt, at, std::nullopt, callback);
    const EffectsPreviewCache::Request request = cache.entryOf(layer.id)->request;
    cache.land(layer.id, request.token, EffectsPreviewCache::render(request), callback);
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.preview(layer, std::nullopt, at, std::nullopt, callback));
}
BENCHMARK(BM_EffectsPreview_Matching)->Unit(benchmark::kMicrosecond);

void BM_EffectsPreview_PreviewRender(benchmark::State &state)
{
    const LayerEffects effects = state.range(0) ? allSix() : shadow();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            EffectsPreviewCache::scaled(layerPixels(), std::nullopt, effects, boxOf(4000, 3000), 1536));
}
BENCHMARK(BM_EffectsPreview_PreviewRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_EffectsPreview_FullRender(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            LayerEffectsRenderer::render(layerPixels(), std::nullopt, allSix(), boxOf(4000, 3000)));
}
BENCHMARK(BM_EffectsPreview_FullRender)->Unit(benchmark::kMillisecond);

// A zoom-1 paint of a 1096 × 896 view into the middle of the layer; with effects (range 1) the
// full-size effects raster is drawn in place of the layer.
void BM_EffectsPreview_Paint(benchmark::State &state)
{
    const bool withEffects = state.range(0) != 0;
    FrameComposer::Layer layer;
    layer.id = QUuid::createUuid();
    layer.image = ImportedImage(layerPixels(), QImage(), QStringLiteral("L"));
    layer.transform = boxOf(4000, 3000);
    layer.effects = shadow();
    FrameComposer::Options options;
    options.scale = 1;
    options.origin = QPointF(-1452, -1052);
    options.boundMasks = true;
    if (withEffects) {
        const LayerEffectsRenderer::Rendered full =
            *LayerEffectsRenderer::cached(layerPixels(), std::nullopt, shadow(), layer.transform);
        const FrameComposer::PlacedEffects placed{
            full.image, LayerEffectsRenderer::placed(layer.transform, full.image, full.margins)};
        options.placedEffects = [placed](const FrameComposer::Layer &, const std::optional<QImage> &) {
            return std::optional<FrameComposer::PlacedEffects>(placed);
        };
    }
    QImage device(1096, 896, QImage::Format_RGBA8888_Premultiplied);
    const std::vector<FrameComposer::Layer> layers{layer};
    for (auto _ : state) {
        device.fill(Qt::white);
        QPainter painter(&device);
        FrameComposer::draw(layers, {layer.id}, painter, options);
    }
}
BENCHMARK(BM_EffectsPreview_Paint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One new 64 × 64 patch per update, in the middle of a layer of range(0) × range(1) pixels.
void BM_EffectsSurface_Update(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    LayerEffects glow;
    glow.innerGlow = InnerGlowEffect{std::nullopt, 20, PaletteColor{1, 1, 1}, 0.75};
    const ImportedImage pixels(benchPixels(width, height, 5), QImage(), QString());
    auto surface = LayerEffectsSurface::make(QUuid::createUuid(), glow, QSizeF(width, height),
                                             QRectF(0, 0, width, height));
    surface->update(pixels, {}, std::nullopt, std::nullopt);
    const std::vector<QImage> tiles{benchPixels(64, 64, 1), benchPixels(64, 64, 2)};
    std::vector<BrushPatch> patches{{QRectF(width / 2, height / 2, 64, 64), tiles[0]}};
    size_t next = 1;
    for (auto _ : state) {
        patches[0].image = tiles[next++ % 2];
        surface->update(pixels, patches, std::nullopt, std::nullopt);
    }
}
BENCHMARK(BM_EffectsSurface_Update)->Args({4000, 3000})->Args({1000, 1000})->Unit(benchmark::kMillisecond);

void BM_EffectsSurface_KernelWindow(benchmark::State &state)
{
    LayerEffects glow;
    glow.innerGlow = InnerGlowEffect{std::nullopt, 20, PaletteColor{1, 1, 1}, 0.75};
    const QImage window = benchPixels(312, 312, 5);
    for (auto _ : state)
        benchmark::DoNotOptimize(LayerEffectsKernel::render(window, glow));
}
BENCHMARK(BM_EffectsSurface_KernelWindow)->Unit(benchmark::kMillisecond);

} // namespace
