/*
 * Times pixel healing and brush warping against OpenCV routines doing comparable work on synthetic
 * pictures. The healing pair shares one mask helper and one picture seed, and both warp modes run
 * through one body, so a comparison differs in the routine rather than its input. Setup stays
 * before the timed loop or under a paused clock.
 */
#include "filters/pixels/HealPixels.h"
#include "tools/WarpStroke.h"

#include "BenchPixels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#ifdef VELLANOR_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef VELLANOR_BENCH_OPENCV_PHOTO
#include <opencv2/photo.hpp>
#endif

// Spot healing of a round hole of 40 and 200 pixels in a 1000² picture, beside OpenCV's TELEA
// inpainting of the same region where its photo module is installed; one liquify and one smudge
// dab of sizes 40, 100 and 300 beside cv::remap of the dab's (2r + 1)² window.
namespace {

// The mask is centred on half this side, but the warp benchmarks use the literal centre 500, so
// changing the side means changing those too.
constexpr int kSide = 1000;

// Tests pixel centres against the circle, hence the 0.5: for diameter 40, row 500 selects x = 480
// to 519, whose outer centres lie 19.5 from the middle.
std::vector<unsigned char> hole(int diameter)
{
    std::vector<unsigned char> mask(size_t(kSide) * kSide, 0);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (std::hypot(x + 0.5 - kSide / 2.0, y + 0.5 - kSide / 2.0) <= diameter / 2.0)
                mask[size_t(y) * kSide + size_t(x)] = 255;
    return mask;
}

void SpotHeal(benchmark::State &state)
{
    const QImage picture = benchPixels(kSide, kSide, 5);
    const std::vector<unsigned char> mask = hole(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // spot_heal gets writable pixels, so each pass starts from an unhealed copy, made while
        // the clock is paused.
        QImage work = picture.copy();
        state.ResumeTiming();
        benchmark::DoNotOptimize(spot_heal(work.bits(), mask.data(), kSide, kSide, work.bytesPerLine(), 0, 1, 7));
    }
}

#ifdef VELLANOR_BENCH_OPENCV_PHOTO
void SpotHeal_baseline_telea(benchmark::State &state)
{
    const QImage picture = benchPixels(kSide, kSide, 5);
    std::vector<unsigned char> mask = hole(int(state.range(0)));
    const cv::Mat rgba(kSide, kSide, CV_8UC4, const_cast<uchar *>(picture.constBits()), size_t(picture.bytesPerLine()));
    cv::Mat rgb;
    // cv::inpaint takes one or three channels here, so alpha is dropped once, before timing.
    cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
    const cv::Mat holeMask(kSide, kSide, CV_8UC1, mask.data());
    cv::Mat out;
    for (auto _ : state)
        cv::inpaint(rgb, holeMask, out, 3, cv::INPAINT_TELEA);
}
BENCHMARK(SpotHeal_baseline_telea)->Name("SpotHeal/baseline_telea")->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);
#endif

void WarpDab(benchmark::State &state, BlurToolMode mode)
{
    const QImage picture = benchPixels(kSide, kSide, 6);
    ImageLayer layer(ImportedImage(picture, QImage(), QStringLiteral("Bench")), QPointF(0, 0));
    BrushSettings settings;
    settings.size = double(state.range(0));
    settings.hardness = 0.5;
    WarpStroke warp(layer, picture, layer.transform, QSizeF(kSide, kSide), mode, settings);
    warp.append(QPointF(500, 500));
    double x = 500;
    for (auto _ : state) {
        const double next = x + 2;
        if (mode == BlurToolMode::Smudge)
            warp.smudge(QPointF(next, 500));
        else
            warp.push(QPointF(x, 500), QPointF(next, 500));
        // Wrapping moves the start, not the length of a push: after 600 to 602 comes 400 to 402,
        // still 2 pixels.
        x = next > 600 ? 400 : next;
    }
}

#ifdef VELLANOR_BENCH_OPENCV
void WarpDab_baseline_remap(benchmark::State &state)
{
    // An odd side gives the window a middle pixel: size 40 makes 41, covering 480 to 520 around
    // 500.
    const int side = 2 * int(std::ceil(state.range(0) / 2.0)) + 1;
    const QImage picture = benchPixels(kSide, kSide, 6);
    const cv::Mat rgba(kSide, kSide, CV_8UC4, const_cast<uchar *>(picture.constBits()), size_t(picture.bytesPerLine()));
    cv::Mat mapX(side, side, CV_32FC1), mapY(side, side, CV_32FC1), out;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // The half-pixel shifts make bilinear sampling blend four pixels each time: for size
            // 40 the first sample is at (478.5, 480.5).
            mapX.at<float>(y, x) = float(500 - side / 2 + x) - 1.5f;
            mapY.at<float>(y, x) = float(500 - side / 2 + y) + 0.5f;
        }
    for (auto _ : state)
        cv::remap(rgba, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
}
BENCHMARK(WarpDab_baseline_remap)->Name("WarpDab/baseline_remap")->Arg(40)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

BENCHMARK(SpotHeal)->Name("SpotHeal/kernel")->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WarpDab, liquify, BlurToolMode::Liquify)->Arg(40)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WarpDab, smudge, BlurToolMode::Smudge)->Arg(40)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
