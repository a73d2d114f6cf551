/*
 * Times four pixel kernels on synthetic rasters and, when OpenCV is built in, the matching OpenCV
 * calls on the same data. The inputs sit in function-local statics, built on first use and shared
 * by a kernel and its baseline, so their setup stays outside the timed loops. The preview raster
 * and its plane are only read, but the full-size rasters are developed in place, so each pass, and
 * each later benchmark on the same raster, starts from what the last one left. The goals at the
 * end tie kernels to baselines by their registered names, so a renamed benchmark needs its goal
 * changed too.
 */
#include "filters/pixels/CameraRawKernels.h"

#include "BenchGoals.h"
#include "BenchPixels.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

#ifdef VELLANOR_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

// The camera-raw develop kernels beside the OpenCV calls that do comparable work on the same
// bytes: the develop lookup against a per-channel LUT at full size, the box blur of the clarity
// radius against OpenCV's box filter, and the scope against three histograms. Every pool and
// OpenCV run with all cores.
namespace {

constexpr int kFullWidth = 6000;
constexpr int kFullHeight = 4000;
constexpr int kPreviewWidth = 2048;
constexpr int kPreviewHeight = 1365;

// A smooth colour LUT of grid 33: a little contrast and a warm shift, like a develop's.
const std::vector<float> &developLut()
{
    static const std::vector<float> lut = [] {
        std::vector<float> out(33 * 33 * 33 * 3);
        for (int i = 0; i < 33; ++i)
            for (int j = 0; j < 33; ++j)
                for (int k = 0; k < 33; ++k) {
                    // The first channel varies slowest and the third fastest, with three floats an
                    // entry: entry (1, 2, 3) starts at ((1 x 33 + 2) x 33 + 3) x 3 = 3474.
                    float *e = out.data() + ((i * 33 + j) * 33 + k) * 3;
                    // 33 grid points span 32 steps, so dividing by 32 puts the last point exactly
                    // at 1.
                    const double c[3] = {i / 32.0, j / 32.0, k / 32.0};
                    for (int m = 0; m < 3; ++m) {
                        const double s = c[m] * c[m] * (3 - 2 * c[m]);
                        // Blends 30% of a smoothstep into the identity, then raises the first
                        // channel and lowers the third. An input of 0.25 has s = 0.156 and blends
                        // to 0.222, giving 0.252 in the first channel and 0.192 in the third. The
                        // clamp is needed at the ends, where the shift would give 1.03 or -0.03.
                        e[m] = float(std::clamp(0.7 * c[m] + 0.3 * s + (m == 0 ? 0.03 : m == 2 ? -0.03 : 0), 0.0, 1.0));
                    }
                }
        return out;
    }();
    return lut;
}

// An opaque photograph-sized layer (what a develop of a photo sees), and one of varied alpha,
// which takes the division path of every pixel.
QImage &fullRaster()
{
    static QImage image = [] {
        QImage out = benchPixels(kFullWidth, kFullHeight, 31);
        for (int y = 0; y < kFullHeight; ++y) {
            uchar *p = out.scanLine(y);
            for (int x = 0; x < kFullWidth; ++x, p += 4)
                p[3] = 255;
        }
        return out;
    }();
    return image;
}

QImage &variedRaster()
{
    static QImage image = benchPixels(kFullWidth, kFullHeight, 33);
    return image;
}

// The developed preview of a photograph: opaque.
QImage &previewRaster()
{
    static QImage image = [] {
        QImage out = benchPixels(kPreviewWidth, kPreviewHeight, 32);
        for (int y = 0; y < kPreviewHeight; ++y) {
            uchar *p = out.scanLine(y);
            for (int x = 0; x < kPreviewWidth; ++x, p += 4)
                p[3] = 255;
        }
        return out;
    }();
    return image;
}

// One luminance float a pixel, from 0 to 1 since the weights add up to 1. Rows are packed without
// padding, row y starting at y x 2048, which the OpenCV baseline relies on when it wraps the plane
// without a row stride.
const std::vector<float> &previewPlane()
{
    static const std::vector<float> plane = [] {
        std::vector<float> out(size_t(kPreviewWidth) * kPreviewHeight);
        const QImage &image = previewRaster();
        for (int y = 0; y < kPreviewHeight; ++y) {
            const uchar *p = image.constScanLine(y);
            for (int x = 0; x < kPreviewWidth; ++x, p += 4)
                out[size_t(y) * kPreviewWidth + size_t(x)] = float(0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255;
        }
        return out;
    }();
    return plane;
}

// The kernel writes back into the shared static raster, so from the second iteration on it
// develops its own output.
void CameraRaw_adjust(benchmark::State &state, bool varied)
{
    QImage &image = varied ? variedRaster() : fullRaster();
    for (auto _ : state) {
        adjust_camera_raw(image.bits(), uint64_t(image.width()), uint64_t(image.height()),
                          uint64_t(image.bytesPerLine()), developLut().data(), 33, 0);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetBytesProcessed(state.iterations() * image.sizeInBytes());
}

void CameraRaw_boxBlur(benchmark::State &state)
{
    const std::vector<float> &plane = previewPlane();
    std::vector<float> out(plane.size());
    for (auto _ : state) {
        // The radius of 45 must stay in step with the 91-wide window of the OpenCV baseline, as 2
        // x 45 + 1 = 91.
        box_blur_plane(plane.data(), out.data(), kPreviewWidth, kPreviewHeight, 45);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * qint64(plane.size() * sizeof(float)));
}

void CameraRaw_scope(benchmark::State &state)
{
    const QImage &image = previewRaster();
    std::vector<double> histogram(768), vectorscope(64 * 64);
    for (auto _ : state) {
        // Both buffers are cleared on every pass so that counts from earlier iterations cannot
        // pile up; the clearing is part of the measured time.
        std::fill(histogram.begin(), histogram.end(), 0.0);
        std::fill(vectorscope.begin(), vectorscope.end(), 0.0);
        camera_raw_scope(image.constBits(), uint64_t(image.width()), uint64_t(image.height()),
                         uint64_t(image.bytesPerLine()), 2, histogram.data(), vectorscope.data(), 64);
        benchmark::DoNotOptimize(histogram.data());
    }
    state.SetBytesProcessed(state.iterations() * image.sizeInBytes());
}

// Composing five stages of four 17-grid tables each into the 33-grid LUT, as a develop with
// exposure, white balance, contrast and two curve regions does.
void CameraRaw_compose(benchmark::State &state)
{
    // Eight tables lie end to end, each 17 x 17 x 17 x 3 = 14,739 bytes. They are static, so the
    // pointers held by the stages stay valid.
    static const std::vector<uint8_t> tables = [] {
        std::vector<uint8_t> out(8 * 17 * 17 * 17 * 3);
        quint32 x = 7;
        // A linear congruential generator with a fixed start gives the same tables on every run.
        // The unsigned product wraps modulo 2^32, and the top byte is taken because the low bits
        // of such a generator repeat soonest.
        for (uint8_t &v : out)
            v = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
        return out;
    }();
    std::vector<CameraRawStage> stages(5);
    for (size_t s = 0; s < stages.size(); ++s)
        for (int slot = 0; slot < 4; ++slot) {
            // Stage s takes tables s to s + 3, so stage 0 uses 0 to 3 and stage 4 uses 4 to 7. The
            // remainder only matters beyond five stages, where it keeps the index inside the eight
            // tables.
            stages[s].tables[slot] = tables.data() + ((s + size_t(slot)) % 8) * 17 * 17 * 17 * 3;
            // Four equal weights add up to 1.
            stages[s].weights[slot] = 0.25f;
        }
    std::vector<float> lut(33 * 33 * 33 * 3);
    for (auto _ : state) {
        camera_raw_compose(lut.data(), 33, stages.data(), int(stages.size()), 17);
        benchmark::DoNotOptimize(lut.data());
    }
}

#ifdef VELLANOR_BENCH_OPENCV
void CameraRaw_baseline_lut(benchmark::State &state)
{
    QImage &image = fullRaster();
    // The Mat wraps the raster's own memory, so cv::LUT below writes straight into fullRaster(),
    // the raster the opaque develop also uses.
    cv::Mat work(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
    cv::Mat lut(1, 256, CV_8UC4);
    // The fourth channel maps to itself, which keeps the shared raster opaque however often this
    // runs. The other channels do change: the third halves on each pass, 200 to 100 to 50.
    for (int i = 0; i < 256; ++i)
        lut.at<cv::Vec4b>(0, i) = cv::Vec4b(uchar(255 - i), uchar(i), uchar(i / 2), uchar(i));
    for (auto _ : state) {
        cv::LUT(work, lut, work);
        benchmark::DoNotOptimize(work.data);
    }
    state.SetBytesProcessed(state.iterations() * image.sizeInBytes());
}

void CameraRaw_baseline_boxFilter(benchmark::State &state)
{
    const std::vector<float> &plane = previewPlane();
    // The Mat constructor takes a non-const pointer, hence the cast; the plane is only read as the
    // filter's source.
    const cv::Mat source(kPreviewHeight, kPreviewWidth, CV_32F, const_cast<float *>(plane.data()));
    cv::Mat out;
    for (auto _ : state) {
        // The anchor (-1, -1) centres the window, true divides by its area to give a mean, and the
        // border mode repeats the edge values.
        cv::boxFilter(source, out, CV_32F, cv::Size(91, 91), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(state.iterations() * qint64(plane.size() * sizeof(float)));
}

void CameraRaw_baseline_calcHist(benchmark::State &state)
{
    QImage &image = previewRaster();
    const cv::Mat work(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
    const int size[] = {256};
    // The upper bound is exclusive, so 256 bins over 0 to 256 give each byte value its own bin,
    // 255 included.
    const float range[] = {0, 256};
    const float *ranges[] = {range};
    cv::Mat hist[3];
    for (auto _ : state) {
        for (int c = 0; c < 3; ++c) {
            const int channel[] = {c};
            // The empty mask counts every pixel, and the final false resets the histogram on each
            // call, so nothing has to be cleared by hand.
            cv::calcHist(&work, 1, channel, cv::Mat(), hist[c], 1, size, ranges, true, false);
        }
        benchmark::DoNotOptimize(hist[2].data);
    }
    state.SetBytesProcessed(state.iterations() * image.sizeInBytes());
}
#endif

} // namespace

// Process CPU time adds up the work of all threads, while real time is what the iteration count
// and byte rate are based on, so a kernel spread over cores is judged by how long the caller
// waits.
BENCHMARK_CAPTURE(CameraRaw_adjust, opaque, false)->Name("CameraRawKernels/adjust_camera_raw")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(CameraRaw_adjust, varied, true)->Name("CameraRawKernels/adjust_camera_raw_varied_alpha")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(CameraRaw_boxBlur)->Name("CameraRawKernels/box_blur_plane_r45")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(CameraRaw_compose)->Name("CameraRawKernels/camera_raw_compose_5x4")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(CameraRaw_scope)->Name("CameraRawKernels/camera_raw_scope")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
#ifdef VELLANOR_BENCH_OPENCV
BENCHMARK(CameraRaw_baseline_lut)->Name("CameraRawKernels/baseline_cvLUT")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(CameraRaw_baseline_boxFilter)->Name("CameraRawKernels/baseline_cvBoxFilter_r45")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(CameraRaw_baseline_calcHist)->Name("CameraRawKernels/baseline_cvCalcHist3")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
// The bool exists only so that its initialiser runs before main and registers the goals. They sit
// inside the OpenCV guard because their baselines exist only there. The last argument is the
// largest allowed multiple of the baseline's time.
const bool cameraRawKernelGoals = [] {
    benchGoal("CameraRawKernels/adjust_camera_raw", "CameraRawKernels/baseline_cvLUT", 10);
    benchGoal("CameraRawKernels/box_blur_plane_r45", "CameraRawKernels/baseline_cvBoxFilter_r45", 1.5);
    benchGoal("CameraRawKernels/camera_raw_scope", "CameraRawKernels/baseline_cvCalcHist3", 1);
    return true;
}();
#endif
