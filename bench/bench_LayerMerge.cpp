/*
 * Times work on whole documents: merging layers, drawing the live composite, finding a trim
 * rectangle and making the navigator's picture, with baselines on the same pixels. The test
 * documents and the trim canvas are built on first use as function-local statics and handed out by
 * const reference, so sessions work on their own copies. Except for the trim search, each
 * benchmark makes one untimed call before its loop. A merge uses up its input, so the merge loops
 * refill the session with the clock paused. The merge and trim benchmarks check the outcome after
 * the loop and report an error if it is wrong.
 */
#include "BenchPixels.h"

#include "session/EditorSession.h"
#include "project/ImageTrim.h"
#include "io/ImageExporter.h"
#include "raster/BrushRaster.h"
#include "raster/RasterMemory.h"

#include <benchmark/benchmark.h>

#include <QPainter>

#include <cstring>

// Merging twenty layers of an 8000 x 6000 document beside flattening the same layers, ten layers of
// a 4000 x 3000 document drawn by the live composite (and merged) beside their export render, the
// trim rectangle search on an 8000 x 6000 canvas beside copying its bytes, and the navigator's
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
            // The raster and the placement both follow n % 4, so each raster keeps one kind of
            // placement. Blend modes cycle by five, and since 4 and 5 share no factor, the twenty
            // layers meet every pairing of placement and mode slot exactly once.
            ImageLayer layer(rasters[size_t(n) % rasters.size()], QPointF());
            switch (n % 4) {
            // From a 4000 x 3000 raster the four cases give scales of 2, 1, 1.5 and 0.5. Layer 17
            // takes the second case at x 2200, y 1150; layer 18 takes the third with an angle of
            // 7.5 * 18 = 135.
            case 0: layer.transform = box(0, 0, kWidth, kHeight); break;
            case 1: layer.transform = box(500 + 100 * n, 300 + 50 * n, 4000, 3000); break;
            case 2: layer.transform = box(1000, 800, 6000, 4500, 7.5 * n); break;
            default: layer.transform = box(200 * n, 100 * n, 2000, 1500); break;
            }
            // Runs from 0.6 for layer 0 to 0.98 for layer 19, so no layer is fully opaque.
            layer.opacity = 0.6 + 0.02 * n;
            layer.blendMode = modes[n % 5];
            result.layers.push_back(std::move(layer));
        }
        return result;
    }();
    return document;
}

constexpr int kLiveWidth = 4000;
constexpr int kLiveHeight = 3000;
constexpr int kLiveLayers = 10;

// Ten layers of a 4000 x 3000 document sharing three 4000 x 3000 rasters: full-canvas, shifted,
// turned and reduced placements, opacities, blend modes and a mask with a placement of its own.
const CanvasDocument &liveDocument()
{
    static const CanvasDocument document = [] {
        CanvasDocument result(kLiveWidth, kLiveHeight);
        std::vector<ImportedImage> rasters;
        for (quint32 seed = 11; seed <= 13; ++seed) {
            const QImage image = benchPixels(kLiveWidth, kLiveHeight, seed);
            rasters.emplace_back(image, image.scaled(96, 72), QStringLiteral("photo"));
        }
        QImage grey = RasterMemory::allocate(1000, 750, QImage::Format_Grayscale8);
        for (int y = 0; y < grey.height(); ++y) {
            // The diagonal ramp wraps at 256: x = 200, y = 100 gives 300 & 255 = 44.
            uchar *row = grey.scanLine(y);
            for (int x = 0; x < grey.width(); ++x)
                row[x] = uchar((x + y) & 0xff);
        }
        const ImportedImage maskRaster = LayerMask::assetFrom(grey);
        const LayerBlendMode modes[] = {LayerBlendMode::normal, LayerBlendMode::multiply, LayerBlendMode::screen,
                                        LayerBlendMode::normal, LayerBlendMode::overlay};
        for (int n = 0; n < kLiveLayers; ++n) {
            // Three rasters against four placements, so unlike in benchDocument one raster meets
            // several placements: layers 0, 3, 6 and 9 use the first raster full-canvas, halved,
            // turned and shifted.
            ImageLayer layer(rasters[size_t(n) % rasters.size()], QPointF());
            switch (n % 4) {
            case 0: layer.transform = box(0, 0, kLiveWidth, kLiveHeight); break;
            case 1: layer.transform = box(100 * n, 50 * n, kLiveWidth, kLiveHeight); break;
            case 2: layer.transform = box(500, 400, 3000, 2250, 7.5 * n); break;
            default: layer.transform = box(100 * n, 50 * n, 2000, 1500); break;
            }
            layer.opacity = 0.6 + 0.04 * n;
            layer.blendMode = modes[n % 5];
            // Layer 5 is a shifted one at x 500, y 250, so it runs past the right and bottom
            // canvas edges. Its 1000 x 750 mask is placed at three times its size, apart from the
            // layer's own box.
            if (n == 5)
                layer.mask = LayerMask(maskRaster, true, box(300, 200, 3000, 2250), true);
            result.layers.push_back(std::move(layer));
        }
        return result;
    }();
    return document;
}

// Puts the session in the state a merge starts from: the full document, the last layer active and
// every layer selected. The document must be assigned first, because the IDs are read back from
// the session's copy. It has to run before every merge, since a merge leaves a single layer.
void selectAll(EditorSession &session)
{
    session.document = benchDocument();
    // Without this, whatever earlier merges recorded would still be in the history when the next
    // one is timed.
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
        // Only the inner 7200 x 5200 pixels are written. The border keeps what the allocation gave
        // it, and both trim cases count on that being transparent.
        for (int y = 0; y < inner.height(); ++y) {
            // Steps over 400 pixels of 4 bytes, 1600 bytes, in a row 400 lines further down. The
            // copy below moves raw bytes, so benchPixels must deliver the canvas's own pixel
            // layout.
            uchar *row = image.scanLine(y + 400) + 4 * 400;
            std::memcpy(row, inner.constScanLine(y), size_t(inner.width()) * 4);
            for (int x = 0; x < inner.width(); ++x)
                row[4 * x + 3] = std::max<uchar>(row[4 * x + 3], 1); // every inner pixel is content
        }
        return image;
    }();
    return canvas;
}

// One iteration counts as 8000 * 6000 * 4 = 192,000,000 bytes, the canvas alone, however many
// layers went into it. Call it after the loop, when iterations() holds the final count.
void setCanvasBytes(benchmark::State &state)
{
    // The product is kept in 64 bits: twelve iterations already come to 2,304,000,000, more than a
    // 32-bit int holds.
    state.SetBytesProcessed(state.iterations() * qint64(kWidth) * kHeight * 4);
}

} // namespace

static void Merge_baseline_render(benchmark::State &state)
{
    const ProjectSnapshot snapshot = EditorSession::snapshotOf(benchDocument(), std::nullopt);
    // With only two timed iterations, a slower first call would make up half of the result, so it
    // is made here.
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
    // A merge that did nothing would finish quickly and look like a gain, so a run that does not
    // end with one layer is reported as an error. Only the last iteration's outcome is looked at.
    if (session.document->layers.size() != 1)
        state.SkipWithError("the layers were not merged");
    setCanvasBytes(state);
}
BENCHMARK(Merge_mergeLayers)->Name("Merge/mergeLayers")->Unit(benchmark::kMillisecond)->Iterations(2);

static void LiveComposite_baseline_render(benchmark::State &state)
{
    const ProjectSnapshot snapshot = EditorSession::snapshotOf(liveDocument(), std::nullopt);
    ImageExporter::render(snapshot);
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageExporter::render(snapshot).image.constBits());
}
// Real time is the wall clock; the benchmark thread's CPU time would leave out anything done on
// other threads.
BENCHMARK(LiveComposite_baseline_render)->Name("LiveComposite10/baseline_export_render")->Unit(benchmark::kMillisecond)->UseRealTime();

// What a merge draws: a fresh canvas-sized raster and the live composite of the document in it.
static void LiveComposite_draw(benchmark::State &state)
{
    // The session stays empty, as the document to draw is passed in as an argument.
    const EditorSession session;
    const CanvasDocument &document = liveDocument();
    const auto draw = [&] {
        QImage canvas = BrushRaster::context(document.width, document.height, false);
        QPainter painter(&canvas);
        session.drawLiveComposite(document, painter, false);
        // The painter has to let go of the image before the image is returned.
        painter.end();
        return canvas;
    };
    draw();
    for (auto _ : state)
        benchmark::DoNotOptimize(draw().constBits());
}
BENCHMARK(LiveComposite_draw)->Name("LiveComposite10/live_composite")->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole merge of the ten layers: the composite, the crop, the thumbnail and the edit.
static void LiveComposite_merge(benchmark::State &state)
{
    EditorSession session;
    // Takes the same steps in the same order as selectAll, on the ten-layer document.
    const auto selectAllLive = [&session] {
        session.document = liveDocument();
        session.history.reset();
        session.setActiveLayerID(session.document->layers.back().id);
        for (const ImageLayer &layer : session.document->layers)
            session.selectedLayerIDs.insert(layer.id);
    };
    selectAllLive();
    session.mergeLayers();
    for (auto _ : state) {
        state.PauseTiming();
        selectAllLive();
        state.ResumeTiming();
        session.mergeLayers();
        benchmark::DoNotOptimize(session.document->layers.size());
    }
    if (session.document->layers.size() != 1)
        state.SkipWithError("the layers were not merged");
}
BENCHMARK(LiveComposite_merge)->Name("LiveComposite10/merge_layers")->Unit(benchmark::kMillisecond)->UseRealTime();

static void TrimRect_baseline_memcpy(benchmark::State &state)
{
    const QImage &from = trimCanvas();
    QImage to = RasterMemory::allocate(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
    // Touches the target's pages once, so that the loop does not pay for their first access.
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
    // Registered with 0 and 1. Both must find the same rectangle: the top-left pixel lies in the
    // transparent border, so going by its colour also stops at the inner pixels.
    options.basedOn = TrimBasedOn(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageTrim::calculateTrimRect(canvas, options));
    if (ImageTrim::calculateTrimRect(canvas, options) != QRect(400, 400, kWidth - 800, kHeight - 800))
        state.SkipWithError("wrong rectangle");
    setCanvasBytes(state);
}
BENCHMARK(TrimRect_calculate)->Name("TrimRect/transparent")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(TrimRect_calculate)->Name("TrimRect/topLeftColor")->Arg(1)->Unit(benchmark::kMillisecond);

// Does the same work as Merge_baseline_render under a second name, which gives the navigator group
// a baseline of its own.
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
    // The document does not change during the loop, so what is timed is asking again for the
    // picture of an unchanged document, not the first request.
    session.navigatorImage(300);
    for (auto _ : state)
        benchmark::DoNotOptimize(session.navigatorImage(300));
}
BENCHMARK(Navigator_picture)->Name("Navigator/picture300")->Unit(benchmark::kMillisecond);
