#include "raster/BrushRaster.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// A 24-megapixel colour raster (6000 x 4000 RGBA) of seeded noise and a destination of its size.
struct CopyBuffers
{
    static constexpr long long pixels = 6000LL * 4000;
    std::vector<uchar> source;
    std::vector<uchar> target;

    CopyBuffers()
        : source(size_t(pixels) * 4)
        , target(size_t(pixels) * 4)
    {
        std::mt19937 random(7);
        for (uchar &byte : source)
            byte = uchar(random());
    }
};

} // namespace

// One memcpy of the 96 MB on the calling thread.
static void BandDispatch_baseline_memcpy(benchmark::State &state)
{
    CopyBuffers buffers;
    for (auto _ : state) {
        std::memcpy(buffers.target.data(), buffers.source.data(), buffers.source.size());
        benchmark::DoNotOptimize(buffers.target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * CopyBuffers::pixels * 4);
}
BENCHMARK(BandDispatch_baseline_memcpy)->Name("BandDispatch/baseline_memcpy")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes copied band by band through BrushRaster::inBands over the pixel count.
static void BandDispatch_inBands(benchmark::State &state)
{
    CopyBuffers buffers;
    for (auto _ : state) {
        BrushRaster::inBands(CopyBuffers::pixels, [&](long long first, long long length) {
            std::memcpy(buffers.target.data() + first * 4, buffers.source.data() + first * 4, size_t(length) * 4);
        });
        benchmark::DoNotOptimize(buffers.target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * CopyBuffers::pixels * 4);
}
BENCHMARK(BandDispatch_inBands)->Name("BandDispatch/in_bands")->Unit(benchmark::kMillisecond)->UseRealTime();
