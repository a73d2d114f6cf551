// How long a new filter preview waits behind an older one whose settings moved on, on a
// 48-megapixel layer: the older render runs on the pool, 15 ms after it began its stop is raised
// (as a reduced preview of newer settings does), and the time from the raise to the pool thread
// being free again is measured. The baseline runs the render outside any RenderStop guard, as
// every filter preview did before, so it runs to the end; the candidate runs under the guard and
// ends at its next look. Held to a tenth of the baseline.
#include "filters/FilterJob.h"
#include "filters/PixelFilter.h"
#include "raster/CancellationError.h"
#include "raster/RenderStop.h"

#include "BenchGoals.h"
#include "BenchPixels.h"

#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

const QImage &layer48()
{
    static const QImage image = benchPixels(8000, 6000, 11);
    return image;
}

// 0: Gaussian Blur radius 20 (the float strips), 1: radius 5 (the small-radius rows), 2: Lens
// Correction -40, 3: Motion Blur 60 px.
FilterJob jobOf(int kind)
{
    FilterJob job;
    job.source = layer48();
    switch (kind) {
    case 0:
        job.kind = FilterKind::gaussianBlur;
        job.settings.blurRadius = 20;
        break;
    case 1:
        job.kind = FilterKind::gaussianBlur;
        job.settings.blurRadius = 5;
        break;
    case 2:
        job.kind = FilterKind::lensCorrection;
        job.settings.lensDistortion = -40;
        break;
    default:
        job.kind = FilterKind::motionBlur;
        job.settings.motionDistance = 60;
        job.settings.motionAngle = 30;
        break;
    }
    return job;
}

void overtaken(benchmark::State &state, bool guarded)
{
    const FilterJob job = jobOf(int(state.range(0)));
    int stopped = 0;
    for (auto _ : state) {
        std::atomic<bool> stop = false;
        std::atomic<bool> begun = false;
        std::promise<bool> ended; // whether the render stopped part-way
        QThreadPool::globalInstance()->start([&] {
            const RenderStop guard(guarded ? &stop : nullptr);
            begun = true;
            try {
                benchmark::DoNotOptimize(PixelFilter::run(job));
                ended.set_value(false);
            } catch (const CancellationError &) {
                ended.set_value(true);
            }
        });
        while (!begun)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        const auto raised = std::chrono::steady_clock::now();
        stop = true;
        stopped += ended.get_future().get() ? 1 : 0;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - raised).count());
    }
    state.counters["stopped"] = double(stopped) / double(state.iterations());
}

void BM_RunsToTheEnd(benchmark::State &state)
{
    overtaken(state, false);
}
BENCHMARK(BM_RunsToTheEnd)
    ->Name("OvertakenFilterRender/baseline_runs_to_the_end")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_Stops(benchmark::State &state)
{
    overtaken(state, true);
}
BENCHMARK(BM_Stops)
    ->Name("OvertakenFilterRender/stops")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

const bool goals = [] {
    for (const char *kind : {"0", "1", "2", "3"})
        benchGoal(std::string("OvertakenFilterRender/stops/") + kind,
                  std::string("OvertakenFilterRender/baseline_runs_to_the_end/") + kind, 0.1);
    return true;
}();

} // namespace
