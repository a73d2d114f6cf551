/*
 * Measures layer blending on 4096-pixel-square images and reports throughput and time per pixel.
 * Two constants at namespace scope are initialised by lambdas that register the runs, so
 * registration happens during static initialisation, before main. The hand kernels and the plain
 * copy write to one shared output image, while the QPainter runs paint on a target obtained by
 * converting the shared backdrop.
 */
#include "document/LayerBlendMode.h"
#include "render/BlendKernels.h"
#include "raster/RasterMemory.h"

#include "BenchPixels.h"

#include <benchmark/benchmark.h>

#include <QPainter>

#include <cstring>

// Hand blending of a 4096 × 4096 layer with partial alpha into a 4096 × 4096 premultiplied
// RGBA8888 backdrop, per mode, on one thread and on the whole pool, beside QPainter's own
// blending on the same pixels and a plain copy of the same bytes.
namespace {

constexpr int kSide = 4096;

struct BenchImages
{
    QImage backdrop = benchPixels(kSide, kSide, 7);
    QImage source = benchPixels(kSide, kSide, 8);
    QImage out = RasterMemory::allocate(kSide, kSide, QImage::Format_RGBA8888_Premultiplied);
};

BenchImages &images()
{
    // Built on the first call rather than during registration. The benchmarks call this before
    // their loops, so creating the images is not timed.
    static BenchImages shared;
    return shared;
}

void setBytes(benchmark::State &state)
{
    // Counts one image per iteration, 4096 * 4096 * 4 = 67,108,864 bytes, whatever a run reads
    // besides, so the rates compare directly.
    state.SetBytesProcessed(state.iterations() * qint64(kSide) * kSide * 4);
    // The rate is pixels per second and the inversion makes it seconds per pixel: 16,777,216
    // pixels in 16.78 ms give about 1e-9, one nanosecond.
    state.counters["ns/pixel"] = benchmark::Counter(double(state.iterations()) * kSide * kSide,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void qpainterBlend(benchmark::State &state, QImage::Format format, QPainter::CompositionMode mode)
{
    // Converted outside the loop to keep format conversion untimed. If the format already matches,
    // QImage may share the pixels, and painting then detaches the target, leaving the shared
    // backdrop intact. The target carries over between iterations, so each one blends onto the
    // previous result.
    QImage target = images().backdrop.convertToFormat(format);
    const QImage source = images().source.convertToFormat(format);
    for (auto _ : state) {
        // Opening and ending the painter are part of the measured time.
        QPainter painter(&target);
        painter.setCompositionMode(mode);
        painter.drawImage(0, 0, source);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    setBytes(state);
}

void Blend_baseline_sourceOver(benchmark::State &state)
{
    qpainterBlend(state, QImage::Format_ARGB32_Premultiplied, QPainter::CompositionMode_SourceOver);
}

void Blend_memcpy(benchmark::State &state)
{
    BenchImages &b = images();
    for (auto _ : state) {
        // The length comes from the source, so the output must hold at least as many bytes.
        std::memcpy(b.out.bits(), b.source.constBits(), size_t(b.source.sizeInBytes()));
        benchmark::DoNotOptimize(b.out.constBits());
    }
    setBytes(state);
}

void Blend_qpainter(benchmark::State &state, QImage::Format format, QPainter::CompositionMode mode)
{
    qpainterBlend(state, format, mode);
}

void Blend_hand(benchmark::State &state, LayerBlendMode mode, bool threaded)
{
    BenchImages &b = images();
    // Both kernels need the same signature for this choice to compile. Choosing before the loop
    // keeps the branch out of the timing.
    const auto run = threaded ? blend_rows_parallel : blend_rows;
    for (auto _ : state) {
        run(b.out.bits(), b.out.bytesPerLine(), b.backdrop.constBits(), b.backdrop.bytesPerLine(),
            b.source.constBits(), b.source.bytesPerLine(), kSide, kSide, mode, 0.8f);
        benchmark::DoNotOptimize(b.out.constBits());
    }
    setBytes(state);
}

// Each row yields two runs: "hue" becomes Blend/hue/1_thread and Blend/hue/all_threads.
const struct
{
    const char *name;
    LayerBlendMode mode;
} kModes[] = {
    {"linear_burn", LayerBlendMode::linearBurn}, {"linear_dodge", LayerBlendMode::linearDodge},
    {"soft_light", LayerBlendMode::softLight},   {"vivid_light", LayerBlendMode::vividLight},
    {"linear_light", LayerBlendMode::linearLight}, {"pin_light", LayerBlendMode::pinLight},
    {"hard_mix", LayerBlendMode::hardMix},       {"subtract", LayerBlendMode::subtract},
    {"divide", LayerBlendMode::divide},          {"hue", LayerBlendMode::hue},
    {"saturation", LayerBlendMode::saturation},  {"color", LayerBlendMode::color},
    {"luminosity", LayerBlendMode::luminosity},
};

const bool registered = [] {
    // The group's baseline comes first: the reporter divides every Blend/ run by it.
    benchmark::RegisterBenchmark("Blend/baseline_qpainter_source_over_argb32pm", Blend_baseline_sourceOver)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Blend/memcpy", Blend_memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Blend/qpainter_multiply_rgba8888pm", Blend_qpainter,
                                 QImage::Format_RGBA8888_Premultiplied, QPainter::CompositionMode_Multiply)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Blend/qpainter_soft_light_rgba8888pm", Blend_qpainter,
                                 QImage::Format_RGBA8888_Premultiplied, QPainter::CompositionMode_SoftLight)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    for (const auto &m : kModes) {
        benchmark::RegisterBenchmark((std::string("Blend/") + m.name + "/1_thread").c_str(), Blend_hand,
                                     m.mode, false)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        // Real time matters here, since the calling thread's CPU time would leave out work done on
        // other threads.
        benchmark::RegisterBenchmark((std::string("Blend/") + m.name + "/all_threads").c_str(), Blend_hand,
                                     m.mode, true)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    return true;
}();

} // namespace

namespace {

// QPainter's own blending of a mode it has, on its native format: shows how much of the cost of
// QPainter modes on RGBA8888 surfaces is the format and how much the mode itself.
const bool registeredNative = [] {
    // Initialisers in one translation unit run from top to bottom, so this registers after the
    // group's baseline.
    benchmark::RegisterBenchmark("Blend/qpainter_multiply_argb32pm", Blend_qpainter,
                                 QImage::Format_ARGB32_Premultiplied, QPainter::CompositionMode_Multiply)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    return true;
}();

} // namespace
