// The session's end of a brush stroke, each beside its yardstick in the same run:
// - finishing a 1,000-point stroke on a 100 MP layer (flush, snapshot, edit bracket, history
//   trim) beside copying the layer's bytes once;
// - closing the edit bracket of a stroke on a layer whose raster holds 2,000 patches, with 100
//   such steps in the history, beside the same bracket on plain-image layers. The history counts
//   a tiled raster's patches by what each step changed, so a step does not walk them all.
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/RasterSnapshot.h"
#include "raster/BrushRaster.h"

#include <benchmark/benchmark.h>

#include <QLoggingCategory>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int side = 10'000;

// A session showing a 100 MP document whose one layer holds real pixels, brush current.
void openLargeLayer(EditorSession &session)
{
    QImage image = BrushRaster::context(side, side, false);
    std::memset(image.bits(), 0x40, size_t(image.sizeInBytes())); // every page touched up front
    CanvasDocument document(side, side);
    const ImageLayer layer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Layer")), QPointF(0, 0));
    document.layers.push_back(layer);
    session.document = std::move(document);
    session.activeLayerID = layer.id;
    session.selectedLayerIDs = {layer.id};
    session.tool = NavigationTool::brush;
    session.brushSettings.hardness = 0.5;
}

} // namespace

static void BrushFinish_baseline_memcpy(benchmark::State &state)
{
    QImage source = BrushRaster::context(side, side, false);
    std::memset(source.bits(), 1, size_t(source.sizeInBytes()));
    QImage target = BrushRaster::context(side, side, false);
    std::memset(target.bits(), 0, size_t(target.sizeInBytes()));
    for (auto _ : state) {
        std::memcpy(target.bits(), source.constBits(), size_t(source.sizeInBytes()));
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
}
BENCHMARK(BrushFinish_baseline_memcpy)
    ->Name("BrushFinish/baseline_memcpy_layer_100MP")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Each iteration paints a fresh 1,000-point stroke untimed, then times finishBrushImmediately
// alone. The strokes walk across the layer so that the history fills up and is trimmed.
static void BrushFinish_session(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("vellanor.app.info=false"));
    EditorSession session;
    openLargeLayer(session);
    int stroke = 0;
    for (auto _ : state) {
        const double top = 500 + (stroke++ % 40) * 230;
        session.beginBrush(QPointF(3000, top));
        for (int i = 1; i < 1000; ++i)
            session.continueBrush(QPointF(3000 + 2 * i, top + 100 * std::sin(i / 80.0)));
        const auto start = std::chrono::steady_clock::now();
        const bool finished = session.finishBrushImmediately();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!finished || session.brushError)
            state.SkipWithError("the stroke was not committed");
    }
    state.counters["steps"] = double(session.history.undoEntries().size());
    state.counters["retained_MiB"] = double(session.history.retainedBytes(session.document)) / (1 << 20);
}
BENCHMARK(BrushFinish_session)
    ->Name("BrushFinish/finish_1000_point_stroke_100MP")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);

namespace {

constexpr int patchCount = 2'000;
constexpr int patchSide = 32;
constexpr int steps = 100;

QImage patchImage(uchar value)
{
    QImage image = BrushRaster::context(patchSide, patchSide, false);
    std::memset(image.bits(), value, size_t(image.sizeInBytes()));
    return image;
}

// A plain raster of 1 MiB: 100 of them stay within the history's byte budget. Its pixels are
// written, as a commit writes them, so both kinds reach the bracket after making their raster.
ImportedImage plainRaster()
{
    QImage pixels(512, 512, QImage::Format_RGBA8888_Premultiplied);
    pixels.fill(Qt::transparent);
    return ImportedImage(pixels, QImage(96, 72, QImage::Format_RGBA8888_Premultiplied), QStringLiteral("Layer"));
}

// A 4,000 x 3,000 tiled raster: a 1 x 1 base and the patches laid over it.
ImportedImage tiledRaster(std::vector<BrushPatch> patches)
{
    const auto snapshot = std::make_shared<const RasterSnapshot>(4000, 3000, patchImage(0).copy(0, 0, 1, 1),
                                                                 QRectF(0, 0, 4000, 3000), std::move(patches), false,
                                                                 std::nullopt, 0.0);
    return ImportedImage(snapshot, QImage(96, 72, QImage::Format_RGBA8888_Premultiplied), QStringLiteral("Layer"));
}

// The raster of one step: the plain kind is a new image; the tiled kind is made from the one
// before as a stroke makes it, sharing every patch but the one the step repainted.
struct Rasters
{
    bool tiled = false;
    std::optional<ImportedImage> last;
    int step = 0;

    explicit Rasters(bool tiled) : tiled(tiled)
    {
        if (!tiled)
            return;
        std::vector<BrushPatch> patches;
        patches.reserve(patchCount);
        for (int i = 0; i < patchCount; ++i)
            patches.push_back(BrushPatch{cell(i), patchImage(uchar(i))});
        last = tiledRaster(std::move(patches));
    }

    static QRectF cell(int i) { return QRectF((i % 100) * 40, (i / 100) * 40, patchSide, patchSide); }

    ImportedImage next()
    {
        const int painted = step++ % patchCount;
        if (!tiled)
            return plainRaster();
        const QRectF frame(0, 0, 4000, 3000);
        last = ImportedImage(RasterSnapshot::replacing(last, frame, {BrushPatch{cell(painted), patchImage(uchar(step))}},
                                                       frame, false, 0.0),
                             QImage(96, 72, QImage::Format_RGBA8888_Premultiplied), QStringLiteral("Layer"));
        return *last;
    }
};

// A session whose document holds 10 layers; the first one gets the step rasters. The history
// is filled with 100 steps first, so every timed step also trims the oldest.
void endEditOfAStroke(benchmark::State &state, bool tiled)
{
    QLoggingCategory::setFilterRules(QStringLiteral("vellanor.app.info=false"));
    Rasters rasters(tiled);
    EditorSession session;
    CanvasDocument document(4000, 3000);
    for (int i = 0; i < 10; ++i)
        document.layers.push_back(ImageLayer(rasters.next(), QPointF(0, 0)));
    session.document = std::move(document);
    for (int i = 0; i < steps; ++i) {
        session.beginEdit(QStringLiteral("Brush Stroke"));
        session.document->layers.edit(0).image = rasters.next();
        session.endEdit();
    }
    for (auto _ : state) {
        session.beginEdit(QStringLiteral("Brush Stroke"));
        session.document->layers.edit(0).image = rasters.next();
        const auto start = std::chrono::steady_clock::now();
        session.endEdit();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (session.history.undoEntries().size() != size_t(steps))
        state.SkipWithError("the history did not stay at 100 steps");
    state.counters["retained_MiB"] = double(session.history.retainedBytes(session.document)) / (1 << 20);
}

} // namespace

static void StrokeEndEdit_baseline_plain(benchmark::State &state)
{
    endEditOfAStroke(state, false);
}
BENCHMARK(StrokeEndEdit_baseline_plain)
    ->Name("StrokeEndEdit/baseline_plain_images_100_steps")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

static void StrokeEndEdit_tiled(benchmark::State &state)
{
    endEditOfAStroke(state, true);
}
BENCHMARK(StrokeEndEdit_tiled)
    ->Name("StrokeEndEdit/tiled_2000_patches_100_steps")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
