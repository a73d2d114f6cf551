// Subject and object selection at 6000 x 4000, each beside a yardstick: the guided filter beside
// six OpenCV box filters on float planes, the edge adjustment beside OpenCV's erosion, and the
// model matte of a large picture beside the model's run alone (with the model installed as
// vellanor/u2net.onnx in a data folder; skipped without it).
#include "tools/GuidedMatte.h"
#include "tools/ObjectSelection.h"
#include "tools/SegmentationModel.h"
#include "tools/SubjectRemoval.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QRandomGenerator>

#include <cmath>
#include <vector>

#ifdef VELLANOR_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const std::vector<float> &plane(int seed)
{
    static std::vector<float> planes[2];
    std::vector<float> &p = planes[seed % 2];
    if (p.empty()) {
        p.resize(size_t(kWidth) * kHeight);
        QRandomGenerator random{quint32(seed)};
        for (float &v : p)
            v = float(random.generateDouble());
    }
    return p;
}

// A round subject in the middle of the grid.
const std::vector<uchar> &blob()
{
    static const std::vector<uchar> grid = [] {
        std::vector<uchar> g(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                g[size_t(y) * kWidth + size_t(x)] = std::hypot(x - kWidth / 2, y - kHeight / 2) < 1500 ? 255 : 0;
        return g;
    }();
    return grid;
}

void BM_GuidedFilter(benchmark::State &state)
{
    const std::vector<float> &p = plane(1);
    const std::vector<float> &guide = plane(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(GuidedMatte::filter(p, guide, kWidth, kHeight, 5, 0.0001f));
}
BENCHMARK(BM_GuidedFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EdgeAdjusted(benchmark::State &state)
{
    blob();
    for (auto _ : state)
        benchmark::DoNotOptimize(ObjectSelection::adjusted(blob(), kWidth, kHeight, 10));
}
BENCHMARK(BM_EdgeAdjusted)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VELLANOR_BENCH_OPENCV
void BM_OpenCvSixBoxFilters(benchmark::State &state)
{
    cv::Mat p(kHeight, kWidth, CV_32F, const_cast<float *>(plane(1).data()));
    cv::Mat out;
    for (auto _ : state)
        for (int i = 0; i < 6; ++i) {
            cv::boxFilter(p, out, CV_32F, cv::Size(11, 11), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
            benchmark::DoNotOptimize(out.data);
        }
}
BENCHMARK(BM_OpenCvSixBoxFilters)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvErodeTenTimes(benchmark::State &state)
{
    cv::Mat grid(kHeight, kWidth, CV_8U, const_cast<uchar *>(blob().data())); // made before the loop
    cv::Mat out;
    for (auto _ : state) {
        cv::erode(grid, out, cv::Mat(), cv::Point(-1, -1), 10, cv::BORDER_CONSTANT, cv::Scalar(255));
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_OpenCvErodeTenTimes)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

const QImage &picture()
{
    static const QImage image = [] {
        QImage p(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
        p.fill(QColor(90, 120, 60));
        return p;
    }();
    return image;
}

void BM_ModelForward(benchmark::State &state)
{
    const std::vector<float> input = SubjectRemoval::modelInput(picture());
    try {
        SegmentationModel::run(input);
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(SegmentationModel::run(input));
}
BENCHMARK(BM_ModelForward)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Foreground(benchmark::State &state)
{
    try {
        SubjectRemoval::foreground(picture().copy(0, 0, 8, 8));
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const QImage fresh = picture().copy(); // a new cache key: the model runs every time
        state.ResumeTiming();
        benchmark::DoNotOptimize(SubjectRemoval::foreground(fresh));
    }
}
BENCHMARK(BM_Foreground)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
