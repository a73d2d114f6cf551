#include "document/CanvasDocument.h"
#include "document/ImageLayer.h"
#include "document/LayerMask.h"
#include "document/LayerOrder.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// 10,000 layers: 1,000 groups of 9 layers each, every fifth layer hidden.
std::vector<ImageLayer> groupedStack(int groups)
{
    std::vector<ImageLayer> layers;
    layers.reserve(size_t(groups) * 10);
    for (int g = 0; g < groups; ++g) {
        ImageLayer group(QStringLiteral("Group"), QSizeF(100, 100));
        group.isGroup = true;
        layers.push_back(group);
        for (int i = 0; i < 9; ++i) {
            ImageLayer layer(QStringLiteral("Layer"), QSizeF(100, 100));
            layer.parentID = group.id;
            layer.isVisible = i % 5 != 0;
            layers.push_back(layer);
        }
    }
    return layers;
}

LayerTransform box(double x, double y, double width, double height)
{
    LayerTransform t;
    t.x = x;
    t.y = y;
    t.width = width;
    t.height = height;
    return t;
}

// An 8000 x 4000 mask with a placement of its own, shifted from its layer.
LayerMask wideMask()
{
    QImage image(8000, 4000, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            row[x] = uchar((x ^ y) & 0xff);
    }
    const QImage thumbnail = image.scaled(96, 48);
    return LayerMask(ImportedImage(image, thumbnail, QStringLiteral("Layer Mask")), true,
                     box(200, 100, 8000, 4000), false);
}

} // namespace

// Resolving a 10,000-layer stack from scratch: two stacks resolved in turn, so every call misses.
static void RenderOrder_baseline_miss(benchmark::State &state)
{
    const std::vector<ImageLayer> first = groupedStack(1000);
    const std::vector<ImageLayer> second = groupedStack(1000);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(LayerOrder::resolve(flip ? first : second));
    }
}
BENCHMARK(RenderOrder_baseline_miss)->Name("RenderOrder/baseline_miss")->Unit(benchmark::kMicrosecond);

// The same stack resolved again: the memo answers.
static void RenderOrder_memoHit(benchmark::State &state)
{
    const std::vector<ImageLayer> layers = groupedStack(1000);
    LayerOrder::resolve(layers);
    for (auto _ : state)
        benchmark::DoNotOptimize(LayerOrder::resolve(layers));
}
BENCHMARK(RenderOrder_memoHit)->Name("RenderOrder/memo_hit")->Unit(benchmark::kMicrosecond);

// Re-placing an 8000 x 4000 mask for a 2048-pixel preview: a new placement every time (miss),
// beside the cached answer for one placement (hit).
static void MaskClip_baseline_miss(benchmark::State &state)
{
    const LayerMask mask = wideMask();
    const LayerTransform layer = box(0, 0, 8000, 4000);
    mask.clipImage(mask.placement, layer, 8000, 4000, 2048.0); // the reduced levels, made once
    double shift = 0;
    for (auto _ : state) {
        shift += 0.25;
        LayerTransform placement = *mask.placement;
        placement.x += shift;
        benchmark::DoNotOptimize(mask.clipImage(placement, layer, 8000, 4000, 2048.0));
    }
}
BENCHMARK(MaskClip_baseline_miss)->Name("MaskClip/baseline_miss")->Unit(benchmark::kMillisecond);

static void MaskClip_hit(benchmark::State &state)
{
    const LayerMask mask = wideMask();
    const LayerTransform layer = box(0, 0, 8000, 4000);
    mask.clipImage(mask.placement, layer, 8000, 4000, 2048.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(mask.clipImage(mask.placement, layer, 8000, 4000, 2048.0));
}
BENCHMARK(MaskClip_hit)->Name("MaskClip/hit")->Unit(benchmark::kMillisecond);
