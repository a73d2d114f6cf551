#include "filters/pixels/ContentFill.h"
#include "raster/RasterMemory.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <vector>

#ifdef VELLANOR_BENCH_OPENCV_PHOTO
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#endif

// Content-aware fill of square holes of 100, 316 and 1000 pixels a side in the middle of an
// opaque 6000 × 4000 layer (a gradient with noise), one thread, beside OpenCV's Telea inpainting
// (radius 3) of the same image and mask where its photo module is installed, and Navier-Stokes
// inpainting for reference. The setup alone (a 1-pixel hole) runs beside a memcpy of the layer.
namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const QImage &layer()
{
    static const QImage image = [] {
        QImage out = RasterMemory::allocate(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
        QRandomGenerator random(29);
        for (int y = 0; y < kHeight; ++y) {
            uchar *p = out.scanLine(y);
            for (int x = 0; x < kWidth; ++x, p += 4) {
                const quint32 bits = random.generate();
                const int noise = int(bits & 31) - 16;
                p[0] = uchar(std::clamp(40 + x * 160 / kWidth + noise, 0, 255));
                p[1] = uchar(std::clamp(60 + y * 150 / kHeight + noise, 0, 255));
                p[2] = uchar(std::clamp(200 - (x + y) * 120 / (kWidth + kHeight) + int((bits >> 8) & 31) - 16, 0, 255));
                p[3] = 255;
            }
        }
        return out;
    }();
    return image;
}

std::vector<uchar> squareHole(int side)
{
    std::vector<uchar> mask(size_t(kWidth) * kHeight, 0);
    const int left = (kWidth - side) / 2;
    const int top = (kHeight - side) / 2;
    for (int y = top; y < top + side; ++y)
        std::memset(mask.data() + size_t(y) * kWidth + left, 255, size_t(side));
    return mask;
}

void fill(benchmark::State &state, int side)
{
    const QImage &picture = layer();
    const std::vector<uchar> mask = squareHole(side);
    QImage work = RasterMemory::allocate(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.bits(), picture.constBits(), size_t(picture.sizeInBytes()));
        state.ResumeTiming();
        benchmark::DoNotOptimize(content_fill(work.bits(), work.bytesPerLine(), mask.data(), kWidth, kWidth, kHeight));
    }
}

void layerCopy(benchmark::State &state)
{
    const QImage &picture = layer();
    QImage work = RasterMemory::allocate(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
    for (auto _ : state) {
        std::memcpy(work.bits(), picture.constBits(), size_t(picture.sizeInBytes()));
        benchmark::DoNotOptimize(work.bits());
    }
}

#ifdef VELLANOR_BENCH_OPENCV_PHOTO
void inpaint(benchmark::State &state, int side, int method)
{
    const QImage &picture = layer();
    std::vector<uchar> mask = squareHole(side);
    const cv::Mat rgba(kHeight, kWidth, CV_8UC4, const_cast<uchar *>(picture.constBits()),
                       size_t(picture.bytesPerLine()));
    cv::Mat rgb;
    cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
    const cv::Mat holeMask(kHeight, kWidth, CV_8UC1, mask.data());
    cv::Mat out;
    cv::setNumThreads(1);
    for (auto _ : state)
        cv::inpaint(rgb, holeMask, out, 3, method);
}
#endif

#define FILL_GROUP(side)                                                                                             \
    BENCHMARK_CAPTURE(inpaint, telea, side, cv::INPAINT_TELEA)                                                       \
        ->Name("ContentFill" #side "/baseline_telea")                                                                \
        ->Unit(benchmark::kMillisecond)                                                                              \
        ->Iterations(1);                                                                                             \
    BENCHMARK_CAPTURE(inpaint, ns, side, cv::INPAINT_NS)                                                             \
        ->Name("ContentFill" #side "/ns")                                                                            \
        ->Unit(benchmark::kMillisecond)                                                                              \
        ->Iterations(1);

#ifdef VELLANOR_BENCH_OPENCV_PHOTO
FILL_GROUP(100)
FILL_GROUP(316)
FILL_GROUP(1000)
BENCHMARK_CAPTURE(inpaint, telea1, 1, cv::INPAINT_TELEA)
    ->Name("ContentFillSetupTelea/baseline_telea")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(fill, setup, 1)->Name("ContentFillSetupTelea/fill_1px")->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

BENCHMARK_CAPTURE(fill, h100, 100)->Name("ContentFill100/fill")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(fill, h316, 316)->Name("ContentFill316/fill")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(fill, h1000, 1000)->Name("ContentFill1000/fill")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(layerCopy)->Name("ContentFillSetup/baseline_memcpy")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fill, setup, 1)->Name("ContentFillSetup/fill_1px")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
