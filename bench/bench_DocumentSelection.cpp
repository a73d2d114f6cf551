#include "document/DocumentSelection.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// An 8000 x 8000 ellipse feathered by 50 on a canvas large enough to hold its whole clip.
DocumentSelection featheredEllipse()
{
    QPainterPath path;
    path.addEllipse(QRectF(200, 200, 8000, 8000));
    return DocumentSelection{path, true, 50};
}

const QSizeF canvas(8400, 8400);

// 8000 + 2 x (ceil(2 x 50) + 1) pixels a side, one byte each.
constexpr long long clipBytes = 8202LL * 8202LL;

} // namespace

// Copying as many bytes as the clip's coverage holds.
static void SelectionClip_baseline_memcpy(benchmark::State &state)
{
    const size_t bytes = size_t(clipBytes);
    std::vector<uchar> source(bytes, 7), target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * qint64(bytes));
}
BENCHMARK(SelectionClip_baseline_memcpy)->Name("SelectionClip/baseline_memcpy")->Unit(benchmark::kMillisecond)->UseRealTime();

static void SelectionClip_featheredEllipse(benchmark::State &state)
{
    const DocumentSelection selection = featheredEllipse();
    for (auto _ : state) {
        const SelectionClip clip = selection.clip(canvas);
        benchmark::DoNotOptimize(clip.coverage->constBits());
    }
    state.SetBytesProcessed(state.iterations() * clipBytes);
}
BENCHMARK(SelectionClip_featheredEllipse)
    ->Name("SelectionClip/ellipse_8000_feather_50")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The same ellipse without feather: the cost of rendering the outline alone.
static void SelectionClip_smoothEllipse(benchmark::State &state)
{
    DocumentSelection selection = featheredEllipse();
    selection.feather = 0;
    for (auto _ : state) {
        const SelectionClip clip = selection.clip(canvas);
        benchmark::DoNotOptimize(clip.coverage->constBits());
    }
    state.SetBytesProcessed(state.iterations() * 8002LL * 8002LL);
}
BENCHMARK(SelectionClip_smoothEllipse)
    ->Name("SelectionClip/ellipse_8000_antialiased")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
