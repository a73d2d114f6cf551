#include "BenchPixels.h"

#include "session/EditorSession.h"
#include "project/ImageTrim.h"
#include "io/ImageExporter.h"
#include "raster/RasterMemory.h"

#include <benchmark/benchmark.h>

#include <cstring>

// Merging twenty layers of an 8000 x 6000 document beside flattening the same layers, the trim
// rectangle search on an 8000 x 6000 canvas beside copying its bytes, and the navigator's
// 300-pixel picture beside the full-size flattening it must avoid.
namespace {

constexpr int kWidth = 8000;
constexpr int kHeight = 6000;
constexpr int kLayers = 20;

LayerTransform box(double x, double y, double width, double height, double angle = 0)
{
    LayerTransform transform;
    transform.x = x;
    transform.y = y;
    transform.width = width;
    transform.height = height;
    transform.angle = angle;
    return transform;
}

// Twenty layers sharing four 4000 x 3000 rasters: full-canvas, one-to-one, turned and reduced
// placements, with opacities and a few blend modes.
const CanvasDocument &benchDocument()
{
    static const CanvasDocument document = [] {
        CanvasDocument result(kWidth, kHeight);
        std::vector<ImportedImage> rasters;
        for (quint32 seed = 1; seed <= 4; ++seed) {
            const QImage image = benchPixels(4000, 3000, seed);
            rasters.emplace_back(image, image.scaled(96, 72), QStringLiteral("photo"));
        }
        const LayerBlendMode modes[] = {LayerBlendMode::normal, LayerBlendMode::multiply, LayerBlendMode::screen,
                                        LayerBlendMode::normal, LayerBlendMode::overlay};
        for (int n = 0; n < kLayers; ++n) {
            ImageLayer layer(rasters[size_t(n) % rasters.size()], QPointF());
            switch (n % 4) {
            case 0: layer.transform = box(0, 0, kWidth, kHeight); break;
            case 1: layer.transform = box(500 + 100 * n, 300 + 50 * n, 4000, 3000); break;
            case 2: layer.transform = box(1000, 800, 6000, 4500, 7.5 * n); break;
            default: layer.transform = box(200 * n, 100 * n, 2000, 1500); break;
            }
            layer.opacity = 0.6 + 0.02 * n;
            layer.blendMode = modes[n % 5];
            result.layers.push_back(std::move(layer));
        }
        return result;
    }();
    return document;
}

void selectAll(EditorSession &session)
{
    session.document = benchDocument();
    session.history.reset();
    session.setActiveLayerID(session.document->layers.back().id);
    for (const ImageLayer &layer : session.document->layers)
        session.selectedLayerIDs.insert(layer.id);
}

// An 8000 x 6000 canvas of varied pixels inside a 400-pixel transparent border.
const QImage &trimCanvas()
{
    static const QImage canvas = [] {
        QImage image = RasterMemory::allocate(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
        const QImage inner = benchPixels(kWidth - 800, kHeight - 800, 9);
        for (int y = 0; y < inner.height(); ++y) {
            uchar *row = image.scanLine(y + 400) + 4 * 400;
            std::memcpy(row, inner.constScanLine(y), size_t(inner.width()) * 4);
            for (int x = 0; x < inner.width(); ++x)
                row[4 * x + 3] = std::max<uchar>(row[4 * x + 3], 1); // every inner pixel is content
        }
        return image;
    }();
    return canvas;
}

void setCanvasBytes(benchmark::State &state)
{
    state.SetBytesProcessed(state.iterations() * qint64(kWidth) * kHeight * 4);
}

} // namespace

static void Merge_baseline_render(benchmark::State &state)
{
    const ProjectSnapshot snapshot = EditorSession::snapshotOf(benchDocument(), std::nullopt);
    ImageExporter::render(snapshot);
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageExporter::render(snapshot).image.constBits());
    setCanvasBytes(state);
}
BENCHMARK(Merge_baseline_render)->Name("Merge/baseline_render")->Unit(benchmark::kMillisecond)->Iterations(2);

static void Merge_mergeLayers(benchmark::State &state)
{
    EditorSession session;
    selectAll(session);
    session.mergeLayers(); // warm the caches the flattening fills
    for (auto _ : state) {
        state.PauseTiming();
        selectAll(session);
        state.ResumeTiming();
        session.mergeLayers();
        benchmark::DoNotOptimize(session.document->layers.size());
    }
    if (session.document->layers.size() != 1)
        state.SkipWithError("the layers were not merged");
    setCanvasBytes(state);
}
BENCHMARK(Merge_mergeLayers)->Name("Merge/mergeLayers")->Unit(benchmark::kMillisecond)->Iterations(2);

static void TrimRect_baseline_memcpy(benchmark::State &state)
{
    const QImage &from = trimCanvas();
    QImage to = RasterMemory::allocate(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
    std::memcpy(to.bits(), from.constBits(), size_t(from.sizeInBytes()));
    for (auto _ : state) {
        std::memcpy(to.bits(), from.constBits(), size_t(from.sizeInBytes()));
        benchmark::DoNotOptimize(to.constBits());
    }
    setCanvasBytes(state);
}
BENCHMARK(TrimRect_baseline_memcpy)->Name("TrimRect/baseline_memcpy")->Unit(benchmark::kMillisecond);

static void TrimRect_calculate(benchmark::State &state)
{
    const QImage &canvas = trimCanvas();
    TrimOptions options;
    options.basedOn = TrimBasedOn(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageTrim::calculateTrimRect(canvas, options));
    if (ImageTrim::calculateTrimRect(canvas, options) != QRect(400, 400, kWidth - 800, kHeight - 800))
        state.SkipWithError("wrong rectangle");
    setCanvasBytes(state);
}
BENCHMARK(TrimRect_calculate)->Name("TrimRect/transparent")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(TrimRect_calculate)->Name("TrimRect/topLeftColor")->Arg(1)->Unit(benchmark::kMillisecond);

static void Navigator_baseline_render(benchmark::State &state)
{
    const ProjectSnapshot snapshot = EditorSession::snapshotOf(benchDocument(), std::nullopt);
    ImageExporter::render(snapshot);
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageExporter::render(snapshot).image.constBits());
}
BENCHMARK(Navigator_baseline_render)->Name("Navigator/baseline_render")->Unit(benchmark::kMillisecond)->Iterations(2);

static void Navigator_picture(benchmark::State &state)
{
    EditorSession session;
    session.document = benchDocument();
    session.navigatorImage(300);
    for (auto _ : state)
        benchmark::DoNotOptimize(session.navigatorImage(300));
}
BENCHMARK(Navigator_picture)->Name("Navigator/picture300")->Unit(benchmark::kMillisecond);
