#include "filters/pixels/AdjustPixels.h"
#include "filters/pixels/InvertPixels.h"
#include "filters/pixels/KernelBands.h"
#include "filters/pixels/KernelMath.h"
#include "filters/pixels/LensPixels.h"
#include "filters/pixels/LevelsPixels.h"
#include "filters/pixels/NoisePixels.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/PixelMath.h"
#include "raster/RasterMemory.h"

#include "BenchGoals.h"
#include "BenchOneCore.h"
#include "BenchPixels.h"

#include <benchmark/benchmark.h>

#include <QThread>
#include <QThreadPool>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#ifdef VELLANOR_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

// The colour, noise, lens and invert kernels on one 6000 × 4000 raster, opaque (argument 1 = 0)
// and with varied alpha (1), spread over row bands with the pool at argument 0 threads (one, and
// all cores); the one-thread rows hold every thread of the process to one CPU (BenchOneCore.h),
// so that the caller and the pool's thread that share the bands run as one. Each kernel is a group of its own: the kernel beside its baseline, the same formula
// with the same alpha handling written with OpenCV or as a plain loop, at the same thread count,
// both writing into rasters made once. Goals pair each row with the baseline row of the same
// arguments.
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
    QImage spare = [] {
        QImage image = RasterMemory::allocate(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
        image.fill(0); // every page touched before any run writes it
        return image;
    }();
};

Rasters &rasters()
{
    static Rasters shared;
    return shared;
}

// The one-thread rows' hold on one CPU, from prepare to finish.
std::optional<BenchOneCore> &oneCore()
{
    static std::optional<BenchOneCore> held;
    return held;
}

// The work raster filled from the chosen source, the pool and OpenCV set to the thread count
// (one thread: every thread on one CPU).
QImage &prepare(benchmark::State &state)
{
    const int threads = int(state.range(0));
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
#ifdef VELLANOR_BENCH_OPENCV
    cv::setNumThreads(threads);
#endif
    if (threads == 1)
        oneCore().emplace();
    Rasters &r = rasters();
    const QImage &from = state.range(1) ? r.varied : r.opaque;
    std::memcpy(r.work.bits(), from.constBits(), size_t(from.sizeInBytes()));
    return r.work;
}

void finish(benchmark::State &state)
{
    oneCore().reset();
    QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
#ifdef VELLANOR_BENCH_OPENCV
    cv::setNumThreads(-1);
#endif
    state.SetBytesProcessed(state.iterations() * qint64(kWidth) * kHeight * 4);
}

void oneThread(benchmark::internal::Benchmark *b)
{
    b->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
}

const std::array<int, 2> &threadCounts()
{
    static const std::array<int, 2> counts = {1, QThread::idealThreadCount()};
    return counts;
}

void threadArgs(benchmark::internal::Benchmark *b)
{
    for (const int threads : threadCounts())
        for (const int alpha : {0, 1})
            b->Args({threads, alpha});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Goals for every argument pair: group/candidate/threads/alpha at most bound × group/baseline/…
void goalsForArgs(const std::string &group, const std::string &candidate, const std::string &baseline, double bound)
{
    for (const int threads : threadCounts())
        for (const int alpha : {0, 1}) {
            const std::string args = '/' + std::to_string(threads) + '/' + std::to_string(alpha);
            benchGoal(group + '/' + candidate + args, group + '/' + baseline + args, bound);
        }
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

// Levels' gamma 1 / 1.1 on red, green and blue: the curve tables the Levels filter builds.
std::array<float, 768> gammaCurves()
{
    std::array<float, 768> curves{};
    for (int i = 0; i < 768; ++i)
        curves[size_t(i)] = std::pow(float(i % 256) / 255.0f, 1.0f / 1.1f);
    return curves;
}

// A 33³ cube that rotates the colours (red from green, green from blue, blue from red), as a
// Hue/Saturation cube does something to every colour.
constexpr int kCubeSide = 33;
std::vector<float> rotatingCube()
{
    std::vector<float> cube(4 * kCubeSide * kCubeSide * kCubeSide);
    for (int i = 0; i < kCubeSide * kCubeSide * kCubeSide; ++i) {
        cube[size_t(4 * i)] = float(i / kCubeSide % kCubeSide) / 32.0f;
        cube[size_t(4 * i + 1)] = float(i / (kCubeSide * kCubeSide)) / 32.0f;
        cube[size_t(4 * i + 2)] = float(i % kCubeSide) / 32.0f;
        cube[size_t(4 * i + 3)] = 1.0f;
    }
    return cube;
}

// The vignette's settings, as the filter sheet's defaults with a stronger amount.
struct Vignette
{
    double amount = 60, midpoint = 40, roundness = 50, feather = 50, highlights = 30;
    double red = 0.1, green = 0.05, blue = 0.0;
};

// noise_add_at's settings: amount 20 % of half the byte range.
constexpr float kNoiseAmount = 20;
constexpr float kNoiseSpread = kNoiseAmount / 100.0f * 127.5f;
constexpr double kLensK = -0.2;

void Memcpy_floor(benchmark::State &state)
{
    QImage &image = prepare(state);
    Rasters &r = rasters();
    const uint64_t line = uint64_t(image.bytesPerLine());
    for (auto _ : state) {
        kernelBands(uint64_t(kHeight), [&](uint64_t top, uint64_t rows) {
            std::memcpy(r.spare.bits() + top * line, image.constBits() + top * line, rows * line);
        });
        benchmark::ClobberMemory();
    }
    finish(state);
}

// As the Levels filter and the Curves adjustment run it: the byte table built from the curves
// (in every run, since it changes with every slider step), then applied over the bands.
void Levels_apply(benchmark::State &state)
{
    const auto curves = gammaCurves();
    std::vector<uint8_t> table(levelsTableSize);
    QImage &image = prepare(state);
    for (auto _ : state) {
        levels_table_build(curves.data(), table.data());
        kernelBands(image, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
            for (uint64_t y = 0; y < h; ++y)
                levels_apply_table(p + y * l, w, table.data());
        });
        benchmark::ClobberMemory();
    }
    finish(state);
}

void Cube_apply(benchmark::State &state)
{
    const std::vector<float> cube = rotatingCube();
    banded(state, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
        for (uint64_t y = 0; y < h; ++y)
            cube_apply(p + y * l, w, cube.data(), kCubeSide);
    });
}

void Vignette_apply(benchmark::State &state)
{
    QImage &image = prepare(state);
    const uint64_t line = uint64_t(image.bytesPerLine());
    const Vignette v;
    for (auto _ : state) {
        kernelBands(image, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
            const double top = double(uint64_t(p - image.bits()) / line);
            adjust_colored_vignette(p, w, h, l, 0, 0, -top, kWidth, kHeight, v.amount, v.midpoint, v.roundness,
                                    v.feather, v.highlights, v.red, v.green, v.blue);
        });
        benchmark::ClobberMemory();
    }
    finish(state);
}

template<int Gaussian>
void Noise_add(benchmark::State &state)
{
    QImage &image = prepare(state);
    const uint64_t line = uint64_t(image.bytesPerLine());
    for (auto _ : state) {
        kernelBands(image, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
            noise_add_at(p, w, h, l, Gaussian, 0, kNoiseAmount, 99, 0, int(uint64_t(p - image.bits()) / line));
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
            lens_distort_rows(image.constBits(), r.spare.bits(), kWidth, kHeight, line, kLensK, top, rows);
        });
        benchmark::ClobberMemory();
    }
    finish(state);
}

void Invert_colours(benchmark::State &state)
{
    QImage &image = prepare(state);
    Rasters &r = rasters();
    const uint64_t line = uint64_t(image.bytesPerLine());
    for (auto _ : state) {
        kernelBands(uint64_t(kHeight), [&](uint64_t top, uint64_t rows) {
            for (uint64_t y = top; y < top + rows; ++y)
                invert_colours(image.constBits() + y * line, r.spare.bits() + y * line, kWidth);
        });
        benchmark::ClobberMemory();
    }
    finish(state);
}

// Kernels whose baseline is OpenCV work of the same kind but not the same formula: their ratios
// place them, no goal holds them.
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

// The same subtraction from alpha as a plain byte loop.
void Invert_baseline_loop(benchmark::State &state)
{
    QImage &image = prepare(state);
    Rasters &r = rasters();
    const uint64_t line = uint64_t(image.bytesPerLine());
    for (auto _ : state) {
        kernelBands(uint64_t(kHeight), [&](uint64_t top, uint64_t rows) {
            for (uint64_t y = top; y < top + rows; ++y) {
                const uint8_t *in = image.constBits() + y * line;
                uint8_t *out = r.spare.bits() + y * line;
                for (int x = 0; x < kWidth; ++x, in += 4, out += 4) {
                    const uint8_t a = in[3];
                    out[0] = uint8_t(a - in[0]);
                    out[1] = uint8_t(a - in[1]);
                    out[2] = uint8_t(a - in[2]);
                    out[3] = a;
                }
            }
        });
        benchmark::ClobberMemory();
    }
    finish(state);
}

// Cube trilinear interpolation as a plain loop: colours unpremultiplied through the byte table,
// eight corners per channel in single precision, premultiplied by rounding.
void Cube_baseline_loop(benchmark::State &state)
{
    const std::vector<float> cube = rotatingCube();
    banded(state, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
        for (uint64_t y = 0; y < h; ++y)
            benchCubePixels(p + y * l, w, cube.data(), kCubeSide);
    });
}

#ifdef VELLANOR_BENCH_OPENCV
cv::Mat wrap(QImage &image)
{
    return cv::Mat(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
}

// Opaque: OpenCV's four-channel table (alpha mapped to itself). Varied alpha: a plain loop that
// unpremultiplies through the byte table, maps through the byte curve and premultiplies.
void Levels_baseline(benchmark::State &state)
{
    QImage &image = prepare(state);
    cv::Mat work = wrap(image);
    const auto curves = gammaCurves();
    std::array<uint8_t, 768> bytes{};
    for (int i = 0; i < 768; ++i)
        bytes[size_t(i)] = uint8_t(std::lround(std::clamp(curves[size_t(i)], 0.0f, 1.0f) * 255.0f));
    cv::Mat lut(1, 256, CV_8UC4);
    for (int i = 0; i < 256; ++i)
        lut.at<cv::Vec4b>(0, i) = cv::Vec4b(bytes[size_t(i)], bytes[size_t(256 + i)], bytes[size_t(512 + i)], uchar(i));
    const bool opaque = state.range(1) == 0;
    for (auto _ : state) {
        if (opaque) {
            cv::LUT(work, lut, work);
        } else {
            kernelBands(image, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
                for (uint64_t y = 0; y < h; ++y)
                    benchCurvePixels(p + y * l, w, bytes.data());
            });
        }
        benchmark::ClobberMemory();
    }
    finish(state);
}

// The vignette's weight of every pixel computed in the same run (single precision, one square
// root a pixel), then OpenCV's blend towards the colour.
void Vignette_baseline_blendLinear(benchmark::State &state)
{
    QImage &image = prepare(state);
    cv::Mat work = wrap(image);
    const Vignette v;
    cv::Mat colour(work.size(), CV_8UC4,
                   cv::Scalar(v.red * 255, v.green * 255, v.blue * 255, 255));
    cv::Mat w1(work.size(), CV_32FC1, cv::Scalar(0)), w2(work.size(), CV_32FC1, cv::Scalar(0));
    cv::Mat out(work.size(), CV_8UC4, cv::Scalar::all(0));
    const float strength = float(v.amount / 100), mid = float(v.midpoint / 100 * 0.85);
    const float feather = float(std::max(0.05, v.feather / 100)), round = float(v.roundness / 100);
    for (auto _ : state) {
        kernelBands(uint64_t(kHeight), [&](uint64_t top, uint64_t rows) {
            for (uint64_t y = top; y < top + rows; ++y) {
                float *a = w1.ptr<float>(int(y)), *b = w2.ptr<float>(int(y));
                const float ny = (float(y) + 0.5f) / float(kHeight) * 2 - 1;
                for (int x = 0; x < kWidth; ++x) {
                    const float nx = (float(x) + 0.5f) / float(kWidth) * 2 - 1;
                    const float box = std::max(std::abs(nx), std::abs(ny));
                    const float ellipse = std::sqrt(nx * nx + ny * ny) * 0.70710678f;
                    const float d = (1 - round) * 0.5f * (box - ellipse) + ellipse;
                    const float t = std::clamp((d - mid) / feather, 0.0f, 1.0f);
                    const float weight = t * t * (3 - 2 * t) * strength;
                    b[x] = weight;
                    a[x] = 1 - weight;
                }
            }
        });
        cv::blendLinear(work, colour, w1, w2, out);
        benchmark::DoNotOptimize(out.data);
    }
    finish(state);
}

// noise_add_at's formula with its alpha handling, written with OpenCV in the same row bands on
// the same pool threads as the kernel, a row at a time: the colours unpremultiplied (divided by
// alpha, at least 1), OpenCV's noise (uniform over the spread, or normal at two thirds of it)
// drawn for the three colours alone and added, the sums clamped to 0 .. 255 and premultiplied
// again, alpha kept, rounded back to bytes. Each band draws from a generator of its own, seeded
// by its first row, into buffers of its own.
template<int Distribution>
void Noise_baseline_rngAdd(benchmark::State &state)
{
    QImage &image = prepare(state);
    cv::Mat work = wrap(image);
    const cv::Scalar low = Distribution == cv::RNG::UNIFORM ? cv::Scalar::all(-kNoiseSpread) : cv::Scalar::all(0);
    const cv::Scalar high =
        Distribution == cv::RNG::UNIFORM ? cv::Scalar::all(kNoiseSpread) : cv::Scalar::all(kNoiseSpread * 2 / 3);
    const int toColoursAndAlpha[] = {0, 0, 1, 1, 2, 2, 3, 3, 3, 4, 3, 5};
    const int coloursBack[] = {0, 0, 1, 1, 2, 2};
    for (auto _ : state) {
        kernelBands(uint64_t(kHeight), [&](uint64_t top, uint64_t rows) {
            cv::RNG random(99 + top);
            cv::Mat pixels, colours(1, kWidth, CV_32FC3), alpha(1, kWidth, CV_32FC3), divisor, noise(1, kWidth, CV_32FC3);
            for (uint64_t y = top; y < top + rows; ++y) {
                cv::Mat row = work.row(int(y));
                row.convertTo(pixels, CV_32F);
                cv::Mat split[] = {colours, alpha};
                cv::mixChannels(&pixels, 1, split, 2, toColoursAndAlpha, 6);
                cv::max(alpha, 1, divisor);
                cv::divide(colours, divisor, colours, 255);
                random.fill(noise, Distribution, low, high);
                cv::add(colours, noise, colours);
                cv::min(colours, 255, colours);
                cv::max(colours, 0, colours);
                cv::multiply(colours, alpha, colours, 1.0 / 255);
                cv::mixChannels(&colours, 1, &pixels, 1, coloursBack, 3);
                pixels.convertTo(row, CV_8U);
            }
        });
        benchmark::ClobberMemory();
    }
    finish(state);
}

// The distortion map of this k built in the same run (it changes with every k), then OpenCV's
// bilinear remap with transparent black outside.
void Lens_baseline_mapRemap(benchmark::State &state)
{
    cv::Mat work = wrap(prepare(state));
    cv::Mat out = wrap(rasters().spare);
    cv::Mat mapX(work.size(), CV_32FC1, cv::Scalar(0)), mapY(work.size(), CV_32FC1, cv::Scalar(0));
    const float cx = kWidth * 0.5f, cy = kHeight * 0.5f, k = float(kLensK) / (cx * cx + cy * cy);
    for (auto _ : state) {
        cv::parallel_for_(cv::Range(0, kHeight), [&](const cv::Range &range) {
            for (int y = range.start; y < range.end; ++y) {
                float *mx = mapX.ptr<float>(y), *my = mapY.ptr<float>(y);
                const float dy = float(y) + 0.5f - cy;
                for (int x = 0; x < kWidth; ++x) {
                    const float dx = float(x) + 0.5f - cx, f = 1 - (dx * dx + dy * dy) * k;
                    mx[x] = dx * f + cx - 0.5f;
                    my[x] = dy * f + cy - 0.5f;
                }
            }
        });
        cv::remap(work, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        benchmark::DoNotOptimize(out.data);
    }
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
#endif

} // namespace

BENCHMARK(Memcpy_floor)->Name("FilterFloor/memcpy")->Apply(threadArgs);
BENCHMARK(Levels_apply)->Name("Levels/levels_apply")->Apply(threadArgs);
BENCHMARK(Cube_apply)->Name("HueSaturation/cube_apply")->Apply(threadArgs);
BENCHMARK(Cube_baseline_loop)->Name("HueSaturation/baseline_loop")->Apply(threadArgs);
BENCHMARK(Vignette_apply)->Name("Vignette/adjust_colored_vignette")->Apply(threadArgs);
BENCHMARK_TEMPLATE(Noise_add, 0)->Name("Noise/uniform")->Apply(threadArgs);
BENCHMARK_TEMPLATE(Noise_add, 1)->Name("Noise/gaussian")->Apply(threadArgs);
BENCHMARK(Lens_distort)->Name("Lens/lens_distort")->Apply(threadArgs);
BENCHMARK(Invert_colours)->Name("Invert/invert_colours")->Apply(threadArgs);
BENCHMARK(Invert_baseline_loop)->Name("Invert/baseline_loop")->Apply(threadArgs);
BENCHMARK(Levels_histogram)->Name("Histogram/levels_histogram")->Apply(oneThread);
BENCHMARK(Adjust_gradientMap)->Name("GradientMap/adjust_gradient_map")->Apply(threadArgs);
BENCHMARK(Adjust_blackWhite)->Name("BlackWhite/adjust_black_white")->Apply(threadArgs);
BENCHMARK(Adjust_colorBalance)->Name("ColorBalance/adjust_color_balance")->Apply(threadArgs);
BENCHMARK(Adjust_grain)->Name("Grain/adjust_grain")->Apply(threadArgs);
BENCHMARK(Adjust_tonalContrast)->Name("TonalContrast/tonal_contrast")->Apply(threadArgs);
const bool filterKernelLoopGoals = [] {
    goalsForArgs("HueSaturation", "cube_apply", "baseline_loop", 1.5);
    goalsForArgs("Invert", "invert_colours", "baseline_loop", 1.5);
    return true;
}();
#ifdef VELLANOR_BENCH_OPENCV
BENCHMARK(Levels_baseline)->Name("Levels/baseline_LUT")->Apply(threadArgs);
BENCHMARK(Vignette_baseline_blendLinear)->Name("Vignette/baseline_blendLinear")->Apply(threadArgs);
BENCHMARK_TEMPLATE(Noise_baseline_rngAdd, cv::RNG::UNIFORM)
    ->Name("Noise/baseline_cv_unpremultiply_rng_uniform_add_clamp_premultiply")->Apply(threadArgs);
BENCHMARK_TEMPLATE(Noise_baseline_rngAdd, cv::RNG::NORMAL)
    ->Name("Noise/baseline_cv_unpremultiply_rng_normal_add_clamp_premultiply")->Apply(threadArgs);
BENCHMARK(Lens_baseline_mapRemap)->Name("Lens/baseline_map_remap")->Apply(threadArgs);
BENCHMARK(Levels_baseline_calcHist)->Name("Histogram/baseline_calcHist")->Apply(oneThread);
BENCHMARK(Adjust_baseline_colorMap)->Name("GradientMap/baseline_cvtColor_applyColorMap")->Apply(threadArgs);
BENCHMARK(Adjust_baseline_transform)->Name("BlackWhite/baseline_transform4x4")->Apply(threadArgs);
BENCHMARK(Adjust_baseline_transform)->Name("ColorBalance/baseline_transform4x4")->Apply(threadArgs);
BENCHMARK(Adjust_baseline_blurAddWeighted)->Name("TonalContrast/baseline_GaussianBlur_addWeighted")->Apply(threadArgs);
const bool filterKernelOpenCVGoals = [] {
    goalsForArgs("Levels", "levels_apply", "baseline_LUT", 1.5);
    goalsForArgs("Vignette", "adjust_colored_vignette", "baseline_blendLinear", 1.5);
    goalsForArgs("Noise", "uniform", "baseline_cv_unpremultiply_rng_uniform_add_clamp_premultiply", 1.5);
    goalsForArgs("Noise", "gaussian", "baseline_cv_unpremultiply_rng_normal_add_clamp_premultiply", 1.5);
    goalsForArgs("Lens", "lens_distort", "baseline_map_remap", 1.5);
    return true;
}();
#endif
