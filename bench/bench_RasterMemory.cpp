/*
 * Times two ways of getting a zeroed 4096 x 4096 image, with the same size, format and byte count,
 * so the two rows compare directly.
 */
#include "raster/RasterMemory.h"

#include <benchmark/benchmark.h>

#include <cstring>

// Allocating and first touching a 64 MiB raster: huge-page allocation beside QImage's own.
static void RasterAllocate_baseline_qimage(benchmark::State &state)
{
    for (auto _ : state) {
        QImage image(4096, 4096, QImage::Format_RGBA8888_Premultiplied);
        // The constructor leaves the pixels uninitialised, so without this write the loop would
        // time little beyond the allocation.
        image.fill(0);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetBytesProcessed(state.iterations() * 4096LL * 4096 * 4);
}
BENCHMARK(RasterAllocate_baseline_qimage)->Name("RasterAllocate/baseline_qimage")->Unit(benchmark::kMillisecond);

static void RasterAllocate_hugePages(benchmark::State &state)
{
    for (auto _ : state) {
        // Scoped to the iteration, so letting the image go is timed too, as in the baseline.
        QImage image = RasterMemory::allocate(4096, 4096, QImage::Format_RGBA8888_Premultiplied);
        std::memset(image.bits(), 0, size_t(image.sizeInBytes())); // first touch, as a fill would
        benchmark::DoNotOptimize(image.constBits());
    }
    // 4096 x 4096 pixels of 4 bytes: 67,108,864 bytes an iteration.
    state.SetBytesProcessed(state.iterations() * 4096LL * 4096 * 4);
}
BENCHMARK(RasterAllocate_hugePages)->Name("RasterAllocate/huge_pages")->Unit(benchmark::kMillisecond);
