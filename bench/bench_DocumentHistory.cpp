// Undo snapshots cost layer records, not pixels: each benchmark runs beside copying the layer
// vector alone, the least any whole-document snapshot can cost.
#include "document/DocumentHistory.h"
#include "session/EditorSession.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>

#include <unistd.h>

namespace {

// A layer raster whose pixels are never touched: the allocation stays virtual, so a document
// of a hundred 4000 × 3000 layers fits on any machine, and copies never read the pixels.
ImportedImage untouchedRaster(int width, int height)
{
    return ImportedImage(QImage(width, height, QImage::Format_RGBA8888_Premultiplied),
                         QImage(96, 72, QImage::Format_RGBA8888_Premultiplied),
                         QStringLiteral("Layer"));
}

CanvasDocument documentOf(int layers, int width, int height)
{
    CanvasDocument document(width, height);
    document.layers.reserve(size_t(layers));
    for (int i = 0; i < layers; ++i)
        document.layers.push_back(ImageLayer(untouchedRaster(width, height), QPointF()));
    return document;
}

const CanvasDocument &largeRasters()
{
    static const CanvasDocument document = documentOf(100, 4000, 3000);
    return document;
}

const CanvasDocument &manyLayers()
{
    static const CanvasDocument document = documentOf(1000, 64, 64);
    return document;
}

// 100 steps on the 1,000-layer document, each replacing one layer's raster so that every step
// holds rasters of its own.
DocumentHistory historyOf100Steps(CanvasDocument &current)
{
    DocumentHistory history(100, 0x10000000);
    for (int step = 0; step < 100; ++step) {
        history.begin(QStringLiteral("Paint"), current, std::nullopt);
        current.layers.edit(size_t(step * 7 % 1000)).image = untouchedRaster(64, 64);
        history.end(current, std::nullopt);
    }
    return history;
}

} // namespace

static void DocumentCopy_baseline_layers(benchmark::State &state)
{
    const CanvasDocument &document = largeRasters();
    for (auto _ : state) {
        std::vector<ImageLayer> copy = document.layers.toVector();
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(DocumentCopy_baseline_layers)->Name("DocumentCopy/baseline_layer_vector_100x4000x3000");

static void DocumentCopy_document(benchmark::State &state)
{
    const CanvasDocument &document = largeRasters();
    for (auto _ : state) {
        std::optional<CanvasDocument> copy = document;
        benchmark::DoNotOptimize(&copy);
    }
}
BENCHMARK(DocumentCopy_document)->Name("DocumentCopy/document_100x4000x3000");

static void EndEdit_baseline_layers(benchmark::State &state)
{
    const CanvasDocument &document = manyLayers();
    for (auto _ : state) {
        std::vector<ImageLayer> copy = document.layers.toVector();
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(EndEdit_baseline_layers)->Name("EndEdit/baseline_layer_vector_1000")->Unit(benchmark::kMicrosecond);

// One recorded step on a full history: compare, snapshot, drop the redo steps, trim the oldest.
// Timed by hand around endEdit alone; the bracket is opened and the layer renamed untimed.
static void EndEdit_session(benchmark::State &state)
{
    EditorSession session;
    CanvasDocument current = manyLayers();
    session.history = historyOf100Steps(current);
    session.document = std::move(current);
    int step = 0;
    for (auto _ : state) {
        session.beginEdit(QStringLiteral("Rename"));
        session.document->layers.edit(size_t(step % 1000)).name = QString::number(step);
        ++step;
        const auto start = std::chrono::steady_clock::now();
        session.endEdit();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (session.history.undoEntries().size() != 100)
        state.SkipWithError("the history did not stay at 100 steps");
}
BENCHMARK(EndEdit_session)->Name("EndEdit/session_1000_layers_100_steps")->Unit(benchmark::kMicrosecond)->UseManualTime();

static void HistoryTrim_baseline_layers(benchmark::State &state)
{
    const CanvasDocument &document = manyLayers();
    for (auto _ : state) {
        std::vector<ImageLayer> copy = document.layers.toVector();
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(HistoryTrim_baseline_layers)->Name("HistoryTrim/baseline_layer_vector_1000")->Unit(benchmark::kMicrosecond);

// A history of 100 steps adopted by one that keeps 50: the trim drops the oldest 50, which
// includes destroying their 100 document copies. Timed by hand around the trim alone.
static void HistoryTrim_fifty(benchmark::State &state)
{
    CanvasDocument current = manyLayers();
    const DocumentHistory full = historyOf100Steps(current);
    for (auto _ : state) {
        DocumentHistory half(50, 0x10000000);
        half.adopt(DocumentHistory(full));
        const auto start = std::chrono::steady_clock::now();
        half.trim(current);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (half.undoEntries().size() != 50)
            state.SkipWithError("the trim did not keep 50 steps");
    }
}
BENCHMARK(HistoryTrim_fifty)->Name("HistoryTrim/trim_50_of_100_steps_1000_layers")->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(20);

namespace {

// Resident memory of the process in bytes, from /proc (0 where it cannot be read).
double residentBytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

// The session document of the store's largest layer count: 10,000 pixel layers of 8 × 8, each
// raster its own thumbnail.
const CanvasDocument &tenThousandLayers()
{
    static const CanvasDocument document = [] {
        CanvasDocument made(8, 8);
        made.layers.reserve(10000);
        for (int i = 0; i < 10000; ++i) {
            QImage pixels(8, 8, QImage::Format_RGBA8888_Premultiplied);
            pixels.fill(Qt::transparent);
            made.layers.push_back(ImageLayer(ImportedImage(pixels, pixels, QStringLiteral("Layer %1").arg(i)), QPointF()));
        }
        return made;
    }();
    return document;
}

} // namespace

// The baseline: one copy of the 10,000 layer records, what every state cost when each history
// entry held deep copies of the layer vector.
static void History_baseline_copy(benchmark::State &state)
{
    const CanvasDocument &document = tenThousandLayers();
    for (auto _ : state) {
        std::vector<ImageLayer> copy = document.layers.toVector();
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(History_baseline_copy)->Name("History/baseline_one_layer_vector_copy_10000")->Unit(benchmark::kMillisecond);

// 100 renames through the session, then 100 undos, on 10,000 layers. The time is that of the
// renames. Counters (the largest of the runs): the resident memory the renames added (run this
// benchmark alone for a figure undisturbed by memory others freed), the record and raster bytes
// the history retains after them, and the time of the 100 undos.
static void History_renames(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("vellanor.app.info=false")); // one line per undo
    double grown = 0, records = 0, rasters = 0, undos = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            EditorSession session;
            session.document = tenThousandLayers();
            const double before = residentBytes();
            state.ResumeTiming();
            for (int step = 0; step < 100; ++step) {
                session.beginEdit(QStringLiteral("Rename Layer"));
                session.document->layers.edit(size_t(step * 97 % 10000)).name = QString::number(step);
                session.endEdit();
            }
            state.PauseTiming();
            grown = std::max(grown, residentBytes() - before);
            records = std::max(records, double(session.history.retainedRecordBytes(session.document)));
            rasters = std::max(rasters, double(session.history.retainedBytes(session.document)));
            const auto start = std::chrono::steady_clock::now();
            for (int step = 0; step < 100; ++step)
                session.undo();
            undos = std::max(undos, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (session.history.undoEntries().size() != 0 || session.history.redoEntries().size() != 100)
                state.SkipWithError("the history did not keep the 100 renames");
        }
        state.ResumeTiming();
    }
    QLoggingCategory::setFilterRules(QString());
    state.counters["rss_growth_MB"] = grown / 1e6;
    state.counters["retainedRecordBytes_MB"] = records / 1e6;
    state.counters["retainedBytes"] = rasters;
    state.counters["undo_100_s"] = undos;
}
BENCHMARK(History_renames)->Name("History/100_renames_10000_layers")->Unit(benchmark::kMillisecond)->Iterations(3);

// The raster-only case: 100 steps each replacing one 64 × 64 raster of a 1,000-layer document;
// retainedBytes is what the raster budget sees.
static void History_rasters(benchmark::State &state)
{
    double rasters = 0;
    for (auto _ : state) {
        CanvasDocument current = manyLayers();
        const DocumentHistory history = historyOf100Steps(current);
        rasters = double(history.retainedBytes(current));
        benchmark::DoNotOptimize(&history);
    }
    state.counters["retainedBytes"] = rasters;
}
BENCHMARK(History_rasters)->Name("History/100_raster_replacements_1000_layers")->Unit(benchmark::kMillisecond)->Iterations(3);
