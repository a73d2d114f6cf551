#include "BenchMemory.h"
#include "BenchPixels.h"

#include "canvas/widgets/CanvasView.h"
#include "io/ImageImporter.h"
#include "raster/ImportedImage.h"
#include "render/DownsampleCache.h"
#include "session/EditorSession.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// Large documents, each beside the same action on a small one (or the old way) in one run.
// - LayerClick: a row click (select a layer, the canvas synchronised and repainted) in a project
//   of 10,000 layers on a 2000 x 2000 canvas fitted at about 27 %, beside 100 layers. Goal: at
//   most 2 x the 100-layer time and under 100 ms.
// - LayerNudge: an arrow-key nudge with the Move tool (the layer moved one pixel, the clipping
//   menu's question asked, the canvas synchronised and repainted), 10,000 beside 100 layers.
//   Both repaint what the canvas asked for, through the event loop as the window does; the
//   ...FullRepaint groups repaint the whole view instead (what any change of every layer costs).
// - FirstPaintPing: the first paint of a fitted view of large layers with no reduced copies
//   made, and the event loop pinged every 5 ms until the copies are in: the longest gap between
//   pings (goal: 100 ms), beside the same with the copies already cached; one layer of 12,000²
//   and of 28,000², and eight of 6,000² (a Photoshop file of eight full-canvas layers).
// - PngImportPeak: ImageImporter::decode of a large RGBA PNG: the peak of resident memory over
//   the final raster (goal: 1.1 x), beside QImage's own load and a converted copy (the old way);
//   8,000² and 28,000² (about 3 GB of final raster, 6 GB at the old way's peak).
namespace {

constexpr int kCanvasSide = 2000;
constexpr int kLayerSide = 48;

// A session of `count` small pixel layers spread over a 2000 x 2000 canvas, in a shown view
// fitted at about 27 %, every level of the fitted view made.
struct LayeredCanvas
{
    EditorSession session;
    std::unique_ptr<CanvasView> view;
    std::vector<QUuid> ids;

    explicit LayeredCanvas(int count)
    {
        const QSize viewSize(560, 560);
        session.viewport.resize(QSizeF(viewSize), 1, std::nullopt);
        CanvasDocument document(kCanvasSide, kCanvasSide);
        document.layers.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const QImage pixels = benchPixels(kLayerSide, kLayerSide, quint32(i + 1));
            const QPointF centre((i * 131) % kCanvasSide, (i * 197) % kCanvasSide);
            document.layers.push_back(ImageLayer(ImportedImage(pixels, pixels, QStringLiteral("Layer %1").arg(i)), centre));
            ids.push_back(document.layers.back().id);
        }
        session.document = std::move(document);
        session.fit();
        // The levels the fitted view draws, made here: a paint would leave most of them to the
        // background and draw stand-ins meanwhile.
        const double scale = session.viewport.viewScale() * session.viewport.devicePixelRatio;
        for (const ImageLayer &layer : session.document->layers)
            DownsampleCache::shared().imageDrawnAt(layer.image->image(), scale);
        view = std::make_unique<CanvasView>(session, nullptr);
        view->resize(viewSize);
        view->show();
        QCoreApplication::processEvents();
        view->synchronizeDisplay();
        view->repaint();
    }
};

// After the action: the canvas synchronised, then either the repaint it asked for (range(1) 0:
// the events processed, as the window does) or a repaint of the whole view (range(1) 1).
int changes = 0;
void finishAction(LayeredCanvas &canvas, bool fullRepaint)
{
    changes += canvas.view->synchronizeDisplay();
    if (fullRepaint)
        canvas.view->repaint();
    else {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::processEvents();
    }
}

void LayerClick(benchmark::State &state)
{
    LayeredCanvas canvas(int(state.range(0)));
    size_t next = 0;
    int paints = 0;
    QObject::connect(canvas.view.get(), &CanvasView::painted, [&paints] { ++paints; });
    for (auto _ : state) {
        canvas.session.selectLayer(canvas.ids[next++ * 7919 % canvas.ids.size()]);
        finishAction(canvas, state.range(1) != 0);
    }
    state.counters["paints"] = benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
    state.counters["changes"] = benchmark::Counter(changes, benchmark::Counter::kAvgIterations);
    changes = 0;
}

void LayerNudge(benchmark::State &state)
{
    LayeredCanvas canvas(int(state.range(0)));
    canvas.session.selectLayer(canvas.ids[canvas.ids.size() / 2]);
    QCoreApplication::processEvents();
    int paints = 0;
    QObject::connect(canvas.view.get(), &CanvasView::painted, [&paints] { ++paints; });
    bool back = false;
    for (auto _ : state) {
        // Right and back, so the layer stays in view however many iterations run.
        canvas.session.nudgeLayer(back ? -1 : 1, 0);
        back = !back;
        benchmark::DoNotOptimize(canvas.session.canLinkMask(canvas.ids.front(), canvas.ids[canvas.ids.size() / 2]));
        finishAction(canvas, state.range(1) != 0);
    }
    state.counters["paints"] = benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
    state.counters["changes"] = benchmark::Counter(changes, benchmark::Counter::kAvgIterations);
    changes = 0;
}

// The longest gap, in milliseconds, between pings of the event loop every 5 ms from the first
// paint of a fitted view of `count` layers of `side` x `side` until the reduced copies are made.
double longestGapMs(int side, bool cached, int count)
{
    EditorSession session;
    session.viewport.resize(QSizeF(1280, 800), 1, std::nullopt);
    const QImage &pixels = [side]() -> const QImage & {
        static QImage made;
        if (made.width() != side)
            made = benchPixels(side, side, 11);
        return made;
    }();
    for (int i = 0; i < count; ++i) {
        // A copy of its own each: the cache keeps levels by raster.
        const QImage own = i == 0 ? pixels : pixels.copy();
        session.insert(ImportedImage(own, QImage(), QStringLiteral("large %1").arg(i)), std::nullopt);
    }
    CanvasView view(session, nullptr);
    view.resize(1280, 800);
    view.show();
    view.synchronizeDisplay();
    DownsampleCache::shared().clear();
    if (cached) {
        QElapsedTimer waited;
        waited.start();
        view.repaint();
        while (DownsampleCache::shared().entryCount() < size_t(count) && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ping;
    QObject::connect(&ping, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ping.start(5);
    view.update();
    // Until the copies are in (or two seconds at most), the view repainting as they arrive.
    while (clock.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (DownsampleCache::shared().entryCount() >= size_t(count) && clock.elapsed() > 300)
            break;
    }
    return double(longest);
}

void FirstPaintPing(benchmark::State &state)
{
    const bool cached = state.range(1) != 0;
    double longest = 0;
    for (auto _ : state)
        longest = std::max(longest, longestGapMs(int(state.range(0)), cached, int(state.range(2))));
    state.counters["longest_gap_ms"] = longest;
}

// A large PNG of smooth gradients (quick to write and read, small on disk).
const QString &largePng(int side)
{
    static QTemporaryDir folder;
    static QString path;
    static int made = 0;
    if (made != side) {
        QFile::remove(path);
        made = side;
        path = folder.filePath(QStringLiteral("large-%1.png").arg(side));
        QImage image(side, side, QImage::Format_RGBA8888);
        for (int y = 0; y < side; ++y) {
            uchar *row = image.scanLine(y);
            for (int x = 0; x < side; ++x) {
                row[4 * x] = uchar(x >> 4);
                row[4 * x + 1] = uchar(y >> 4);
                row[4 * x + 2] = 128;
                row[4 * x + 3] = uchar(255 - ((x + y) >> 6));
            }
        }
        QImageWriter writer(path, "png");
        writer.setCompression(1);
        writer.write(image);
    }
    return path;
}

template<typename Decode>
void measurePeak(benchmark::State &state, Decode decode)
{
    const int side = int(state.range(0));
    const QString &path = largePng(side);
    const double finalBytes = double(side) * side * 4;
    double ratio = 0;
    for (auto _ : state) {
        QImage result;
        const double growth = peakResidentGrowth([&] { result = decode(path); });
        benchmark::DoNotOptimize(result.constBits());
        ratio = std::max(ratio, growth / finalBytes);
    }
    state.counters["peak_over_final"] = ratio;
}

void PngImportPeak_baseline(benchmark::State &state)
{
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(0);
    // The decoded image kept while the converted copy is made: the import as it was.
    measurePeak(state, [](const QString &path) {
        const QImage decoded(path);
        return decoded.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    });
    QImageReader::setAllocationLimit(limit);
}

void PngImportPeak_decode(benchmark::State &state)
{
    measurePeak(state, [](const QString &path) {
        return ImageImporter::decode(path, 1'000'000'000, false).fullImage;
    });
}

} // namespace

BENCHMARK(LayerClick)->Name("LayerClick/layers")->Args({100, 0})->Args({10000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(LayerNudge)->Name("LayerNudge/layers")->Args({100, 0})->Args({10000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(LayerClick)
    ->Name("LayerClickFullRepaint/layers")
    ->Args({100, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LayerNudge)
    ->Name("LayerNudgeFullRepaint/layers")
    ->Args({100, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FirstPaintPing)
    ->Name("FirstPaintPing/side_cached_layers")
    ->Args({12000, 1, 1})
    ->Args({12000, 0, 1})
    ->Args({28000, 1, 1})
    ->Args({28000, 0, 1})
    ->Args({6000, 1, 8})
    ->Args({6000, 0, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(PngImportPeak_baseline)
    ->Name("PngImportPeak/qimage_load_convert_baseline")
    ->Arg(8000)
    ->Arg(28000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(PngImportPeak_decode)->Name("PngImportPeak/decode")->Arg(8000)->Arg(28000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
