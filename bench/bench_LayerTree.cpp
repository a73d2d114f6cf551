#include "document/CanvasDocument.h"
#include "document/EditorSession.h"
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

namespace {

// A session holding the 10,000-layer stack, every layer with a small raster so that it can be
// transformed.
void openStack(EditorSession &session, int groups)
{
    const QImage pixels(8, 8, QImage::Format_RGBA8888_Premultiplied);
    const ImportedImage raster(pixels, pixels, QStringLiteral("r"));
    CanvasDocument document(4000, 4000);
    document.layers = groupedStack(groups);
    for (ImageLayer &layer : document.layers) {
        if (!layer.isGroup)
            layer.image = raster;
    }
    session.document = document;
}

} // namespace

// The layer list's rows of 10,000 layers, beside copying the stored records alone.
static void LayerRows_baseline_records(benchmark::State &state)
{
    EditorSession session;
    openStack(session, 1000);
    for (auto _ : state) {
        std::vector<ProjectLayerRecord> records;
        records.reserve(session.document->layers.size());
        for (const ImageLayer &layer : session.document->layers)
            records.push_back(layer.hierarchyRecord());
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(LayerRows_baseline_records)->Name("LayerRows/baseline_records")->Unit(benchmark::kMicrosecond);

static void LayerRows_rows(benchmark::State &state)
{
    EditorSession session;
    openStack(session, 1000);
    for (auto _ : state)
        benchmark::DoNotOptimize(session.layerRows());
}
BENCHMARK(LayerRows_rows)->Name("LayerRows/rows")->Unit(benchmark::kMicrosecond);

// Moving and committing in a document of 1,000 pixel layers: one layer (baseline), beside all
// 1,000 selected and moved as one box. Both record one history step per commit, whose whole-
// document snapshots cost the same in both.
static void commitMoves(benchmark::State &state, int selected)
{
    EditorSession session;
    const QImage pixels(8, 8, QImage::Format_RGBA8888_Premultiplied);
    const ImportedImage raster(pixels, pixels, QStringLiteral("r"));
    CanvasDocument document(4000, 4000);
    for (int i = 0; i < 1000; ++i)
        document.layers.push_back(ImageLayer(raster, QPointF(i % 100 * 30, i / 100 * 30)));
    session.document = document;
    QSet<QUuid> ids;
    std::optional<QUuid> active;
    for (const ImageLayer &layer : session.document->layers) {
        if (!layer.isGroup && layer.isVisible && int(ids.size()) < selected) {
            ids.insert(layer.id);
            active = layer.id;
        }
    }
    session.selectLayers(ids, active);
    double step = 1;
    for (auto _ : state) {
        session.beginTransform(false, false);
        LayerTransform box = session.transformEdit->box;
        box.x += step;
        step = -step;
        session.previewTransform(box);
        session.commitTransform();
    }
}

static void TransformCommit_baseline_oneLayer(benchmark::State &state)
{
    commitMoves(state, 1);
}
BENCHMARK(TransformCommit_baseline_oneLayer)->Name("TransformCommit/baseline_one_layer")->Unit(benchmark::kMillisecond);

static void TransformCommit_thousandLayers(benchmark::State &state)
{
    commitMoves(state, 1000);
}
BENCHMARK(TransformCommit_thousandLayers)->Name("TransformCommit/thousand_layers")->Unit(benchmark::kMillisecond);
