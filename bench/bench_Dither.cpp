/*
 * Times dithering, scanlines and a 16-to-8-bit conversion on one shared raster, next to OpenCV
 * chains of similar stages and a plain memcpy. Each benchmark is registered for two thread counts;
 * its body calls setThreads, runs its loop and calls finish, which restores the global thread
 * settings and reports throughput. The two calls must stay paired, or one benchmark's thread count
 * would carry over into the next.
 */
#include "filters/Dither.h"
#include "filters/Scanlines.h"
#include "filters/pixels/DitherPixels.h"
#include "raster/RasterMemory.h"

#include "BenchPixels.h"

#include <benchmark/benchmark.h>

#include <QThread>
#include <QThreadPool>

#include <cmath>
#include <cstring>
#include <vector>

#ifdef VELLANOR_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

// The Dither and Scanlines filters on one opaque 6000 × 4000 raster at 2 threads and at all
// cores (argument 0), the pool and OpenCV alike, each beside the OpenCV chain it is held to and
// beside a plain copy of the raster's bytes.
namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Shared inputs and a scratch output, about 384 MB together. Members initialise in declaration
// order and wide reads opaque, so opaque must stay above it.
struct Rasters
{
    QImage opaque = [] {
        QImage image = benchPixels(kWidth, kHeight, 31);
        for (int y = 0; y < kHeight; ++y) {
            uchar *p = image.scanLine(y);
            // Raising alpha to 255 keeps the pixels valid as premultiplied colour, since no
            // channel can exceed it.
            for (int x = 0; x < kWidth; ++x, p += 4)
                p[3] = 255;
        }
        return image;
    }();
    // Scratch target for the memcpy and the 16-bit conversion; nothing here relies on its earlier
    // content.
    QImage spare = RasterMemory::allocate(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
    std::vector<uint16_t> wide = [this] {
        std::vector<uint16_t> out(size_t(kWidth) * kHeight * 4);
        const uchar *bits = opaque.constBits();
        // Multiplying by 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535 and 128
        // becomes 32896. The flat index needs rows without padding.
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = uint16_t(bits[i] * 257);
        return out;
    }();
};

Rasters &rasters()
{
    static Rasters shared;
    return shared;
}

// Applies the benchmark's argument to Qt's global pool and to OpenCV, so both sides compete with
// the same number of threads.
void setThreads(benchmark::State &state)
{
    const int threads = int(state.range(0));
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
#ifdef VELLANOR_BENCH_OPENCV
    cv::setNumThreads(threads);
#endif
}

void finish(benchmark::State &state)
{
    QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
#ifdef VELLANOR_BENCH_OPENCV
    cv::setNumThreads(-1);
#endif
    // Counts the 96,000,000 bytes of the 8-bit raster, even where the input is the 16-bit copy, so
    // the rates compare directly.
    state.SetBytesProcessed(state.iterations() * qint64(kWidth) * kHeight * 4);
}

// Registers 2 threads and the machine's ideal count. Wall time is used because work on pool
// threads does not show in the calling thread's CPU time.
void threadArgs(benchmark::internal::Benchmark *b)
{
    for (const int threads : {2, QThread::idealThreadCount()})
        b->Arg(threads);
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

void Dither_memcpy(benchmark::State &state)
{
    setThreads(state);
    Rasters &r = rasters();
    for (auto _ : state) {
        std::memcpy(r.spare.bits(), r.opaque.constBits(), size_t(r.opaque.sizeInBytes()));
        // Treats all memory as read, so the compiler cannot drop a copy whose result is never
        // used.
        benchmark::ClobberMemory();
    }
    finish(state);
}

// Only style and pixel size vary; the other settings keep their defaults.
void ditherWith(benchmark::State &state, DitherStyle style, double pixelSize)
{
    setThreads(state);
    DitherSettings s;
    s.style = style;
    s.pixelSize = pixelSize;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.apply(rasters().opaque));
    finish(state);
}

void Dither_bayer(benchmark::State &state) { ditherWith(state, DitherStyle::bayer8, 1); }
void Dither_halftone(benchmark::State &state) { ditherWith(state, DitherStyle::halftoneDots, 1); }
void Dither_patterns(benchmark::State &state) { ditherWith(state, DitherStyle::macPatterns, 1); }
void Dither_atkinson(benchmark::State &state) { ditherWith(state, DitherStyle::atkinson, 1); }
void Dither_floyd(benchmark::State &state) { ditherWith(state, DitherStyle::floydSteinberg, 1); }
void Dither_atkinson8(benchmark::State &state) { ditherWith(state, DitherStyle::atkinson, 8); }
void Dither_ascii(benchmark::State &state) { ditherWith(state, DitherStyle::ascii, 1); }

void Scanlines_default(benchmark::State &state)
{
    setThreads(state);
    const ScanlinesSettings s;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.apply(rasters().opaque));
    finish(state);
}

// Calls glowing instead of apply; Baseline_glow is its counterpart.
void Scanlines_glowing(benchmark::State &state)
{
    setThreads(state);
    ScanlinesSettings s;
    s.glow = 50;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.glowing(rasters().opaque));
    finish(state);
}

void Dither_quantize16(benchmark::State &state)
{
    setThreads(state);
    Rasters &r = rasters();
    for (auto _ : state) {
        // The source is passed without a stride, so its rows must be packed, as those of wide are.
        dither_quantize16(r.wide.data(), r.spare.bits(), kWidth, kHeight, r.spare.bytesPerLine());
        benchmark::ClobberMemory();
    }
    finish(state);
}

#ifdef VELLANOR_BENCH_OPENCV
// Wraps the shared raster without owning it; the view stays valid because rasters() keeps it until
// the process exits.
cv::Mat rgba()
{
    Rasters &r = rasters();
    return cv::Mat(kHeight, kWidth, CV_8UC4, r.opaque.bits(), size_t(r.opaque.bytesPerLine()));
}

// Grey, the tone curve's pow on a float plane, and a threshold: the ordered styles' yardstick.
void Baseline_greyPowThreshold(benchmark::State &state)
{
    setThreads(state);
    const cv::Mat source = rgba();
    // Declared outside the loop so that OpenCV reuses the buffers and only the first iteration
    // allocates them.
    cv::Mat grey, plane, curved, out;
    for (auto _ : state) {
        cv::cvtColor(source, grey, cv::COLOR_RGBA2GRAY);
        // Scaled to 0 to 1, where pow keeps both ends in place. With exponent 1.1 the threshold
        // falls between grey 135 (0.497, giving 0) and 136 (0.501, giving 1).
        grey.convertTo(plane, CV_32F, 1 / 255.0);
        cv::pow(plane, 1.1, curved);
        cv::threshold(curved, out, 0.5, 1, cv::THRESH_BINARY);
        benchmark::DoNotOptimize(out.data);
    }
    finish(state);
}

// Grey, pow, an area resize to the lines and back: the scanlines' yardstick.
void Baseline_greyPowResize(benchmark::State &state)
{
    setThreads(state);
    const cv::Mat source = rgba();
    cv::Mat grey, plane, curved, lines, back;
    for (auto _ : state) {
        cv::cvtColor(source, grey, cv::COLOR_RGBA2GRAY);
        grey.convertTo(plane, CV_32F, 1 / 255.0);
        cv::pow(plane, 1.1, curved);
        // Averages each four rows into one of 1000 lines, which the next step interpolates back to
        // 4000.
        cv::resize(curved, lines, cv::Size(kWidth, kHeight / 4), 0, 0, cv::INTER_AREA);
        cv::resize(lines, back, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(back.data);
    }
    finish(state);
}

// The glow's yardstick: down by d, a Gaussian of σ / d, up again (σ = 15, d = 3 at spacing 4).
void Baseline_glow(benchmark::State &state)
{
    setThreads(state);
    const cv::Mat source = rgba();
    cv::Mat small, blurred, large;
    for (auto _ : state) {
        // Integer division gives 2000 × 1333. The way back names the full size instead of a
        // factor, so the result is 6000 × 4000 again.
        cv::resize(source, small, cv::Size(kWidth / 3, kHeight / 3), 0, 0, cv::INTER_AREA);
        // An empty size lets OpenCV derive the kernel from the sigma.
        cv::GaussianBlur(small, blurred, cv::Size(), 5.0);
        cv::resize(blurred, large, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(large.data);
    }
    finish(state);
}

void Baseline_convert16(benchmark::State &state)
{
    setThreads(state);
    Rasters &r = rasters();
    const cv::Mat wide(kHeight, kWidth, CV_16UC4, r.wide.data());
    cv::Mat out;
    for (auto _ : state) {
        // Undoes the factor of 257, so 32896 returns to 128, by plain rounding without any dither.
        wide.convertTo(out, CV_8U, 1 / 257.0);
        benchmark::DoNotOptimize(out.data);
    }
    finish(state);
}
#endif

} // namespace

BENCHMARK(Dither_memcpy)->Name("Dither/memcpy")->Apply(threadArgs);
BENCHMARK(Dither_bayer)->Name("Dither/bayer8_px1")->Apply(threadArgs);
BENCHMARK(Dither_halftone)->Name("Dither/halftone_dots_px1")->Apply(threadArgs);
BENCHMARK(Dither_patterns)->Name("Dither/mac_patterns_px1")->Apply(threadArgs);
BENCHMARK(Dither_atkinson)->Name("Dither/atkinson_px1")->Apply(threadArgs);
BENCHMARK(Dither_floyd)->Name("Dither/floyd_steinberg_px1")->Apply(threadArgs);
BENCHMARK(Dither_atkinson8)->Name("Dither/atkinson_px8")->Apply(threadArgs);
BENCHMARK(Dither_ascii)->Name("Dither/ascii")->Apply(threadArgs);
BENCHMARK(Scanlines_default)->Name("Dither/scanlines_default")->Apply(threadArgs);
BENCHMARK(Scanlines_glowing)->Name("Dither/scanlines_glowing")->Apply(threadArgs);
BENCHMARK(Dither_quantize16)->Name("Dither/dither_quantize16")->Apply(threadArgs);
#ifdef VELLANOR_BENCH_OPENCV
BENCHMARK(Baseline_greyPowThreshold)->Name("Dither/baseline_cvtColor_pow_threshold")->Apply(threadArgs);
BENCHMARK(Baseline_greyPowResize)->Name("Dither/baseline_cvtColor_pow_resize")->Apply(threadArgs);
BENCHMARK(Baseline_glow)->Name("Dither/baseline_resize_GaussianBlur_resize")->Apply(threadArgs);
BENCHMARK(Baseline_convert16)->Name("Dither/baseline_convertTo_16_to_8")->Apply(threadArgs);
#endif
