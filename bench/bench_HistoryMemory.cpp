#include "BenchMemory.h"
#include "BenchPixels.h"

#include "canvas/widgets/CanvasView.h"
#include "raster/ImportedImage.h"
#include "render/DownsampleCache.h"
#include "session/EditorSession.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <malloc.h>

// Resident memory over many edits of a large layer, as the window makes them: Image > Invert run
// 60 times on a 12-megapixel layer (4000 x 3000) of a document shown fitted in a 1280 x 800 view,
// each result painted (with its reduced copies) before the next. Counters: the growth of resident
// memory from the first paint to the end, and what it may be: (the document's raster + the history's
// byte budget of 256 MiB) x 1.25 (goal: growth_mib <= allowed_mib). The baseline row runs 60
// edits that change no pixels (a layer renamed), which keep no raster alive.
namespace {

void settle(CanvasView &view)
{
    for (int i = 0; i < 4; ++i) {
        view.synchronizeDisplay();
        view.repaint();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void HistoryMemory(benchmark::State &state)
{
    const bool inverts = state.range(0) != 0;
    double growth = 0;
    double allowed = 0;
    for (auto _ : state) {
        DownsampleCache::shared().clear();
        ::malloc_trim(0);
        EditorSession session;
        session.viewport.resize(QSizeF(1280, 800), 1, std::nullopt);
        // Held by the document alone, as a decoded photo is.
        session.insert(ImportedImage(benchPixels(4000, 3000, 5), QImage(), QStringLiteral("photo")), std::nullopt);
        const double documentBytes = double(session.document->layers.front().image->byteCount());
        CanvasView view(session, nullptr);
        view.resize(1280, 800);
        view.show();
        settle(view);
        const double before = residentBytes();
        for (int edit = 0; edit < 60; ++edit) {
            if (inverts) {
                bool done = false;
                session.invertPixels([&done] { done = true; });
                QElapsedTimer waited;
                waited.start();
                while (!done && waited.elapsed() < 30000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            } else {
                session.renameLayer(session.document->layers.front().id, QStringLiteral("photo %1").arg(edit));
            }
            settle(view);
        }
        growth = std::max(growth, residentBytes() - before);
        allowed = (documentBytes + double(session.history.byteLimit())) * 1.25;
        state.counters["steps"] = double(session.history.undoEntries().size());
        state.counters["history_mib"] = double(session.history.retainedBytes(session.document)) / (1 << 20);
        state.counters["reduced_mpx"] = double(DownsampleCache::shared().cachedPixels()) / 1e6;
    }
    state.counters["growth_mib"] = growth / (1 << 20);
    state.counters["allowed_mib"] = allowed / (1 << 20);
}

} // namespace

BENCHMARK(HistoryMemory)
    ->Name("HistoryMemory/inverts")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
