#include "filters/PixelInvert.h"
#include "filters/pixels/AdjustPixels.h"
#include "filters/pixels/KernelBands.h"
#include "filters/pixels/LensPixels.h"
#include "filters/pixels/LevelsPixels.h"
#include "filters/pixels/NoisePixels.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/RasterMemory.h"

#include "BenchPixels.h"

#include <benchmark/benchmark.h>

#include <QThread>
#include <QThreadPool>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef VELLANOR_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

// The colour, noise, lens and invert kernels on one 6000 × 4000 raster, opaque (argument 1 = 0)
// and with varied alpha (1), spread over row bands with the pool at argument 0 threads, each
// beside the OpenCV call that does comparable work with OpenCV at the same thread count, and
// beside a plain copy of the raster's bytes.
namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct Rasters
{
    QImage varied = benchPixels(kWidth, kHeight, 21);
    QImage opaque = [] {
        QImage image = benchPixels(kWidth, kHeight, 22);
        for (int y = 0; y < kHeight; ++y) {
            uchar *p = image.scanLine(y);
            for (int x = 0; x < kWidth; ++x, p += 4)
                p[3] = 255;
        }
        return image;
    }();
    QImage work = RasterMemory::allocate(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
    QImage spare = RasterMemory::allocate(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
};

Rasters &rasters()
{
    static Rasters shared;
    return shared;
}

// The work raster filled from the chosen source, the pool and OpenCV set to the thread count.
QImage &prepare(benchmark::State &state)
{
    const int threads = int(state.range(0));
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
#ifdef VELLANOR_BENCH_OPENCV
    cv::setNumThreads(threads);
#endif
    Rasters &r = rasters();
    const QImage &from = state.range(1) ? r.varied : r.opaque;
    std::memcpy(r.work.bits(), from.constBits(), size_t(from.sizeInBytes()));
    return r.work;
}

void finish(benchmark::State &state)
{
    QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
#ifdef VELLANOR_BENCH_OPENCV
    cv::setNumThreads(-1);
#endif
    state.SetBytesProcessed(state.iterations() * qint64(kWidth) * kHeight * 4);
}

void threadArgs(benchmark::internal::Benchmark *b)
{
    for (const int threads : {2, QThread::idealThreadCount()})
        for (const int alpha : {0, 1})
            b->Args({threads, alpha});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Runs kernel(rows, width, height, bytesPerLine) over the bands of the work raster.
template<class Kernel>
void banded(benchmark::State &state, Kernel kernel)
{
    QImage &image = prepare(state);
    for (auto _ : state) {
        kernelBands(image, kernel);
        benchmark::ClobberMemory();
    }
    finish(state);
}

std::array<float, 768> gammaCurves()
{
    std::array<float, 768> curves{};
    for (int i = 0; i < 768; ++i)
        curves[size_t(i)] = std::pow(float(i % 256) / 255.0f, 1.0f / 1.1f);
    return curves;
}

std::vector<float> identityCube()
{
    std::vector<float> cube(4 * 33 * 33 * 33);
    for (int i = 0; i < 33 * 33 * 33; ++i) {
        cube[size_t(4 * i)] = float(i % 33) / 32.0f;
        cube[size_t(4 * i + 1)] = float(i / 33 % 33) / 32.0f;
        cube[size_t(4 * i + 2)] = float(i / 1089) / 32.0f;
    }
    return cube;
}

void Kernels_memcpy(benchmark::State &state)
{
    QImage &image = prepare(state);
    Rasters &r = rasters();
    for (auto _ : state) {
        kernelBands(uint64_t(kHeight), [&](uint64_t top, uint64_t rows) {
            std::memcpy(r.spare.bits() + top * uint64_t(image.bytesPerLine()), image.constBits() + top * uint64_t(image.bytesPerLine()),
                        rows * uint64_t(image.bytesPerLine()));
        });
        benchmark::ClobberMemory();
    }
    finish(state);
}

void Levels_apply(benchmark::State &state)
{
    const auto curves = gammaCurves();
    banded(state, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
        for (uint64_t y = 0; y < h; ++y)
            levels_apply(p + y * l, w, curves.data());
    });
}

void Levels_cube(benchmark::State &state)
{
    const std::vector<float> cube = identityCube();
    banded(state, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
        for (uint64_t y = 0; y < h; ++y)
            cube_apply(p + y * l, w, cube.data(), 33);
    });
}

void Levels_histogram(benchmark::State &state)
{
    QImage &image = prepare(state);
    for (auto _ : state) {
        std::vector<double> histograms(1024, 0.0);
        for (int y = 0; y < kHeight; ++y)
            levels_histogram(image.constScanLine(y), nullptr, kWidth, histograms.data());
        benchmark::DoNotOptimize(histograms.data());
    }
    finish(state);
}

void Adjust_gradientMap(benchmark::State &state)
{
    std::array<uint8_t, 768> table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(3 * i)] = uint8_t(i), table[size_t(3 * i + 1)] = uint8_t(255 - i), table[size_t(3 * i + 2)] = uint8_t(i / 2);
    banded(state, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) { adjust_gradient_map(p, w, h, l, table.data()); });
}

void Adjust_blackWhite(benchmark::State &state)
{
    const float weights[6] = {0.4f, 0.6f, 0.4f, 0.6f, 0.2f, 0.8f};
    banded(state, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) { adjust_black_white(p, w, h, l, weights, 0, 0, 0); });
}

void Adjust_colorBalance(benchmark::State &state)
{
    const float shadows[3] = {0.1f, 0, -0.1f}, midtones[3] = {0, 0.2f, 0}, highlights[3] = {0.3f, 0, 0};
    banded(state, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
        adjust_color_balance(p, w, h, l, shadows, midtones, highlights, 1);
    });
}

void Adjust_grain(benchmark::State &state)
{
    QImage &image = prepare(state);
    const uint64_t line = uint64_t(image.bytesPerLine());
    for (auto _ : state) {
        kernelBands(image, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
            adjust_grain(p, w, h, l, 7, 40, 2.0, 30, 0, double(uint64_t(p - image.bits()) / line), 1.0);
        });
        benchmark::ClobberMemory();
    }
    finish(state);
}

void Noise_addAt(benchmark::State &state)
{
    QImage &image = prepare(state);
    const uint64_t line = uint64_t(image.bytesPerLine());
    for (auto _ : state) {
        kernelBands(image, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
            noise_add_at(p, w, h, l, 1, 0, 20, 99, 0, int(uint64_t(p - image.bits()) / line));
        });
        benchmark::ClobberMemory();
    }
    finish(state);
}

void Adjust_vignette(benchmark::State &state)
{
    QImage &image = prepare(state);
    const uint64_t line = uint64_t(image.bytesPerLine());
    for (auto _ : state) {
        kernelBands(image, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
            const double top = double(uint64_t(p - image.bits()) / line);
            adjust_colored_vignette(p, w, h, l, 0, 0, -top, kWidth, kHeight, 60, 40, 50, 50, 30, 0.1, 0.05, 0.0);
        });
        benchmark::ClobberMemory();
    }
    finish(state);
}

void Adjust_tonalContrast(benchmark::State &state)
{
    QImage &image = prepare(state);
    for (auto _ : state) {
        const QImage blurred = PixelAdjust::gaussianBlur(image, 16, true);
        const uint64_t blurLine = uint64_t(blurred.bytesPerLine());
        const uint8_t *blurBits = blurred.constBits();
        const uint64_t line = uint64_t(image.bytesPerLine());
        kernelBands(image, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
            const uint64_t top = uint64_t(p - image.bits()) / line;
            adjust_tonal_contrast(p, blurBits + top * blurLine, w, h, l, blurLine, 60, 40, 60, 40);
        });
        benchmark::ClobberMemory();
    }
    finish(state);
}

void Lens_distort(benchmark::State &state)
{
    QImage &image = prepare(state);
    Rasters &r = rasters();
    const uint64_t line = uint64_t(image.bytesPerLine());
    for (auto _ : state) {
        kernelBands(uint64_t(kHeight), [&](uint64_t top, uint64_t rows) {
            lens_distort_rows(image.constBits(), r.spare.bits(), kWidth, kHeight, line, -0.2, top, rows);
        });
        benchmark::ClobberMemory();
    }
    finish(state);
}

void Invert_run(benchmark::State &state)
{
    QImage &image = prepare(state);
    for (auto _ : state) {
        QImage out = PixelInvert::run({image, false, QTransform(), std::nullopt});
        benchmark::DoNotOptimize(out.constBits());
    }
    finish(state);
}

#ifdef VELLANOR_BENCH_OPENCV
cv::Mat wrap(QImage &image)
{
    return cv::Mat(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
}

void Levels_baseline_lut(benchmark::State &state)
{
    cv::Mat work = wrap(prepare(state));
    cv::Mat lut(1, 256, CV_8UC4);
    for (int i = 0; i < 256; ++i)
        lut.at<cv::Vec4b>(0, i) = cv::Vec4b(uchar(255 - i), uchar(i), uchar(i / 2), uchar(i));
    for (auto _ : state)
        cv::LUT(work, lut, work);
    finish(state);
}

void Levels_baseline_calcHist(benchmark::State &state)
{
    cv::Mat work = wrap(prepare(state));
    for (auto _ : state) {
        cv::Mat hist;
        const int channels[] = {0};
        const int size[] = {256};
        const float range[] = {0, 256};
        const float *ranges[] = {range};
        for (int c = 0; c < 3; ++c) {
            const int channel[] = {c};
            cv::calcHist(&work, 1, channel, cv::Mat(), hist, 1, size, ranges, true, c > 0);
        }
        benchmark::DoNotOptimize(hist.data);
        (void)channels;
    }
    finish(state);
}

void Adjust_baseline_colorMap(benchmark::State &state)
{
    cv::Mat work = wrap(prepare(state));
    cv::Mat lut(256, 1, CV_8UC3);
    for (int i = 0; i < 256; ++i)
        lut.at<cv::Vec3b>(i, 0) = cv::Vec3b(uchar(i), uchar(255 - i), uchar(i / 2));
    cv::Mat grey, out;
    for (auto _ : state) {
        cv::cvtColor(work, grey, cv::COLOR_RGBA2GRAY);
        cv::applyColorMap(grey, out, lut);
        benchmark::DoNotOptimize(out.data);
    }
    finish(state);
}

void Adjust_baseline_transform(benchmark::State &state)
{
    cv::Mat work = wrap(prepare(state));
    const cv::Matx44f m(0.3f, 0.59f, 0.11f, 0, 0.3f, 0.59f, 0.11f, 0, 0.3f, 0.59f, 0.11f, 0, 0, 0, 0, 1);
    for (auto _ : state)
        cv::transform(work, work, m);
    finish(state);
}

void Noise_baseline_randuAdd(benchmark::State &state)
{
    cv::Mat work = wrap(prepare(state));
    cv::Mat noise(work.size(), CV_8UC4);
    for (auto _ : state) {
        cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(20));
        cv::add(work, noise, work);
    }
    finish(state);
}

void Lens_baseline_remap(benchmark::State &state)
{
    cv::Mat work = wrap(prepare(state));
    cv::Mat out;
    cv::Mat mapX(work.size(), CV_32FC1), mapY(work.size(), CV_32FC1);
    const double cx = kWidth * 0.5, cy = kHeight * 0.5, k = -0.2 / (cx * cx + cy * cy);
    for (auto _ : state) {
        cv::parallel_for_(cv::Range(0, kHeight), [&](const cv::Range &range) {
            for (int y = range.start; y < range.end; ++y) {
                float *mx = mapX.ptr<float>(y), *my = mapY.ptr<float>(y);
                const double dy = y + 0.5 - cy;
                for (int x = 0; x < kWidth; ++x) {
                    const double dx = x + 0.5 - cx, f = 1 - (dx * dx + dy * dy) * k;
                    mx[x] = float(dx * f + cx - 0.5);
                    my[x] = float(dy * f + cy - 0.5);
                }
            }
        });
        cv::remap(work, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        benchmark::DoNotOptimize(out.data);
    }
    finish(state);
}

void Adjust_baseline_blendLinear(benchmark::State &state)
{
    cv::Mat work = wrap(prepare(state));
    cv::Mat colour(work.size(), CV_8UC4, cv::Scalar(25, 12, 0, 255));
    cv::Mat w1(work.size(), CV_32FC1), w2(work.size(), CV_32FC1);
    cv::randu(w1, 0.0f, 1.0f);
    w2 = 1.0f - w1;
    cv::Mat out;
    for (auto _ : state) {
        cv::blendLinear(work, colour, w1, w2, out);
        benchmark::DoNotOptimize(out.data);
    }
    finish(state);
}

void Adjust_baseline_blurAddWeighted(benchmark::State &state)
{
    cv::Mat work = wrap(prepare(state));
    cv::Mat blurred, out;
    for (auto _ : state) {
        cv::GaussianBlur(work, blurred, cv::Size(0, 0), 16);
        cv::addWeighted(work, 1.5, blurred, -0.5, 0, out);
        benchmark::DoNotOptimize(out.data);
    }
    finish(state);
}

void Invert_baseline_bitwiseNot(benchmark::State &state)
{
    cv::Mat work = wrap(prepare(state));
    cv::Mat out;
    for (auto _ : state) {
        cv::bitwise_not(work, out);
        benchmark::DoNotOptimize(out.data);
    }
    finish(state);
}
#endif

void oneThread(benchmark::internal::Benchmark *b)
{
    b->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(Kernels_memcpy)->Name("FilterKernels/memcpy")->Apply(threadArgs);
BENCHMARK(Levels_apply)->Name("FilterKernels/levels_apply")->Apply(threadArgs);
BENCHMARK(Levels_cube)->Name("FilterKernels/cube_apply")->Apply(threadArgs);
BENCHMARK(Levels_histogram)->Name("FilterKernels/levels_histogram")->Apply(oneThread);
BENCHMARK(Adjust_gradientMap)->Name("FilterKernels/adjust_gradient_map")->Apply(threadArgs);
BENCHMARK(Adjust_blackWhite)->Name("FilterKernels/adjust_black_white")->Apply(threadArgs);
BENCHMARK(Adjust_colorBalance)->Name("FilterKernels/adjust_color_balance")->Apply(threadArgs);
BENCHMARK(Adjust_grain)->Name("FilterKernels/adjust_grain")->Apply(threadArgs);
BENCHMARK(Noise_addAt)->Name("FilterKernels/noise_add_at")->Apply(threadArgs);
BENCHMARK(Adjust_vignette)->Name("FilterKernels/adjust_colored_vignette")->Apply(threadArgs);
BENCHMARK(Adjust_tonalContrast)->Name("FilterKernels/tonal_contrast")->Apply(threadArgs);
BENCHMARK(Lens_distort)->Name("FilterKernels/lens_distort")->Apply(threadArgs);
BENCHMARK(Invert_run)->Name("FilterKernels/PixelInvert_run")->Apply(oneThread);
#ifdef VELLANOR_BENCH_OPENCV
BENCHMARK(Levels_baseline_lut)->Name("FilterKernels/baseline_LUT")->Apply(threadArgs);
BENCHMARK(Levels_baseline_calcHist)->Name("FilterKernels/baseline_calcHist")->Apply(oneThread);
BENCHMARK(Adjust_baseline_colorMap)->Name("FilterKernels/baseline_cvtColor_applyColorMap")->Apply(threadArgs);
BENCHMARK(Adjust_baseline_transform)->Name("FilterKernels/baseline_transform4x4")->Apply(threadArgs);
BENCHMARK(Noise_baseline_randuAdd)->Name("FilterKernels/baseline_randu_add")->Apply(threadArgs);
BENCHMARK(Lens_baseline_remap)->Name("FilterKernels/baseline_map_remap")->Apply(threadArgs);
BENCHMARK(Adjust_baseline_blendLinear)->Name("FilterKernels/baseline_blendLinear")->Apply(threadArgs);
BENCHMARK(Adjust_baseline_blurAddWeighted)->Name("FilterKernels/baseline_GaussianBlur_addWeighted")->Apply(threadArgs);
BENCHMARK(Invert_baseline_bitwiseNot)->Name("FilterKernels/baseline_bitwise_not")->Apply(oneThread);
#endif
