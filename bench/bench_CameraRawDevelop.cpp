#include "filters/CameraRawSettings.h"

#include "BenchGoals.h"
#include "BenchPixels.h"

#include <benchmark/benchmark.h>


// The develop of a preview raster (2048 × 1365) on the fold path: exposure, contrast, white
// balance and a point curve, all folded into the one 33-grid LUT, so each pixel is looked up once.
// The yardstick is a four-channel cv::LUT over the same bytes: the least any per-pixel colour
// map costs.
namespace {

constexpr int previewWidth = 2048;
constexpr int previewHeight = 1365;

const QImage &previewPixels()
{
    static const QImage image = benchPixels(previewWidth, previewHeight, 79);
    return image;
}

void CameraRawDevelopPreview(benchmark::State &state)
{
    const QImage &image = previewPixels();
    CameraRawSettings settings;
    settings.exposure = 0.7;
    settings.contrast = 35;
    settings.temperature = 20;
    settings.curve.rgbPoints = CameraRawCurveSettings::mediumContrast();
    // Measured once per edit, as the filter edit does.
    const CameraRawTables::Brightness brightness = CameraRawTables::brightness(image);
    settings.apply(image, std::nullopt, 1, 0, -1, false, brightness); // the tables load once per process
    for (auto _ : state) {
        const QImage out = settings.apply(image, std::nullopt, 1, 0, -1, false, brightness);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetBytesProcessed(state.iterations() * image.sizeInBytes());
}

#ifdef VELLANOR_BENCH_OPENCV
void CameraRawDevelopBaseline(benchmark::State &state)
{
    const QImage &image = previewPixels();
    QImage out(image.size(), image.format());
    for (auto _ : state) {
        benchColourLut(image, out);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetBytesProcessed(state.iterations() * image.sizeInBytes());
}
BENCHMARK(CameraRawDevelopBaseline)->Name("CameraRawDevelop/baseline_cvLUT")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

BENCHMARK(CameraRawDevelopPreview)->Name("CameraRawDevelop/preview")->Unit(benchmark::kMillisecond)->UseRealTime();
const bool cameraRawDevelopGoals = [] {
    benchGoal("CameraRawDevelop/preview", "CameraRawDevelop/baseline_cvLUT", 20);
    return true;
}();
