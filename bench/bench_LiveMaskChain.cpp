#include "BenchGoals.h"
#include "BenchOneCore.h"
#include "BenchPixels.h"

#include "document/CanvasDocument.h"
#include "document/ProjectSnapshot.h"
#include "io/ImageExporter.h"
#include "render/FrameComposer.h"
#include "raster/RasterMemory.h"

#include <benchmark/benchmark.h>

#include <QPainter>

#include <cstring>

// A frame of 64 layers of 1024 × 1024 varied pixels, one to one on a 1024 × 1024 canvas, drawn by
// the frame composer: each layer but the first masked by the live content of the one below it (a
// live-mask chain), beside the same 64 layers without masks (the group's baseline). Both sides draw
// the same rasters at the same placements into the same reused canvas. Once on one core (BenchOneCore),
// once on all of them.
namespace {

constexpr int kSide = 1024;
constexpr int kLayers = 64;

CanvasDocument chainDocument(bool masked)
{
    CanvasDocument document(kSide, kSide);
    for (int n = 0; n < kLayers; ++n) {
        // Four rasters shared by the layers; mostly opaque so that the chain keeps coverage.
        QImage pixels = benchPixels(kSide, kSide, quint32(100 + n % 4));
        ImageLayer layer(ImportedImage(pixels, pixels.scaled(64, 64), QStringLiteral("layer")), QPointF());
        if (masked && n > 0)
            layer.maskSourceID = document.layers.handles().back()->id;
        document.layers.push_back(std::move(layer));
    }
    return document;
}

const CanvasDocument &chain(bool masked)
{
    static const CanvasDocument plain = chainDocument(false);
    static const CanvasDocument live = chainDocument(true);
    return masked ? live : plain;
}

void LiveMaskChain(benchmark::State &state, bool masked, bool oneThread)
{
    const CanvasDocument &document = chain(masked);
    QImage canvas = RasterMemory::allocate(kSide, kSide, QImage::Format_RGBA8888_Premultiplied);
    FrameComposer::Options options;
    // Every thread on one CPU and the pool to one thread (the calling thread takes bands too).
    const BenchOneCore core(oneThread);
    {
        // One frame first, so that neither side times the first touch of its surfaces.
        QPainter painter(&canvas);
        FrameComposer::draw(document, painter, options);
    }
    for (auto _ : state) {
        std::memset(canvas.bits(), 0, size_t(canvas.sizeInBytes()));
        QPainter painter(&canvas);
        FrameComposer::draw(document, painter, options);
        painter.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kLayers);
}

} // namespace

BENCHMARK_CAPTURE(LiveMaskChain, baseline_unmasked, false, true)
    ->Name("LiveMaskChain64/baseline_unmasked")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LiveMaskChain, live_masked, true, true)
    ->Name("LiveMaskChain64/live_masked")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LiveMaskChain, baseline_unmasked, false, false)
    ->Name("LiveMaskChain64AllCores/baseline_unmasked")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LiveMaskChain, live_masked, true, false)
    ->Name("LiveMaskChain64AllCores/live_masked")->Unit(benchmark::kMillisecond)->UseRealTime();
const bool liveMaskChainGoals = [] {
    benchGoal("LiveMaskChain64/live_masked", "LiveMaskChain64/baseline_unmasked", 1.5);
    benchGoal("LiveMaskChain64AllCores/live_masked", "LiveMaskChain64AllCores/baseline_unmasked", 1.5);
    // The chain on every core against the same chain on one.
    benchGoal("LiveMaskChain64AllCores/live_masked", "LiveMaskChain64/live_masked", 0.4);
    return true;
}();

// An export of 64 layers of 1000 × 1000 on a canvas of that size, each masked by the live content
// of its neighbour: with the mask sources below the masked layers (every coverage is the level the
// layer below just left) and with them above (each coverage is a chain reaching to the top, made
// from the far end). Both export the same rasters through ImageExporter::render on every core;
// the order of the chain should cost little.
namespace {

constexpr int kExportSide = 1000;

const ProjectSnapshot &exportChain(bool sourcesAbove)
{
    const auto make = [](bool above) {
        ProjectSnapshot result;
        result.manifest.width = kExportSide;
        result.manifest.height = kExportSide;
        std::vector<ImportedImage> rasters;
        for (int n = 0; n < 4; ++n) {
            const QImage pixels = benchPixels(kExportSide, kExportSide, quint32(300 + n));
            rasters.emplace_back(pixels, pixels.scaled(64, 64), QStringLiteral("layer"));
        }
        const auto id = [](int n) { return QUuid(0xc4a10000u + uint(n), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10); };
        for (int n = 0; n < kLayers; ++n) {
            ProjectLayerRecord record;
            record.id = id(n);
            record.imageFile = QStringLiteral("%1.png").arg(n);
            record.transform.x = 0;
            record.transform.y = 0;
            record.transform.width = kExportSide;
            record.transform.height = kExportSide;
            if (above && n + 1 < kLayers)
                record.maskSourceID = id(n + 1);
            if (!above && n > 0)
                record.maskSourceID = id(n - 1);
            result.images.emplace(record.id, rasters[size_t(n) % rasters.size()]);
            result.manifest.layers.push_back(record);
        }
        return result;
    };
    static const ProjectSnapshot below = make(false);
    static const ProjectSnapshot above = make(true);
    return sourcesAbove ? above : below;
}

void LiveMaskChainExport(benchmark::State &state, bool sourcesAbove)
{
    const ProjectSnapshot &snapshot = exportChain(sourcesAbove);
    benchmark::DoNotOptimize(ImageExporter::render(snapshot).image.constBits()); // first touch of the scratch
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageExporter::render(snapshot).image.constBits());
    state.SetItemsProcessed(state.iterations() * kLayers);
}

} // namespace

BENCHMARK_CAPTURE(LiveMaskChainExport, baseline_sources_below, false)
    ->Name("LiveMaskChainExport64/baseline_sources_below")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LiveMaskChainExport, sources_above, true)
    ->Name("LiveMaskChainExport64/sources_above")->Unit(benchmark::kMillisecond)->UseRealTime();
const bool liveMaskChainExportGoals = [] {
    benchGoal("LiveMaskChainExport64/sources_above", "LiveMaskChainExport64/baseline_sources_below", 2.0);
    return true;
}();
