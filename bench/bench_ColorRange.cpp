// Colour range on a 6000 x 4000 picture: the mask of three picked colours and one removed colour
// in row bands beside OpenCV's inRange with one colour; a sweep of 50 fuzziness changes beside one
// change, each until its result is installed; and the selection bar's synchronize beside showing
// and hiding its widgets.
#include "raster/ParallelBands.h"
#include "session/EditorSession.h"
#include "tools/WandKernels.h"
#include "tools/widgets/LassoControls.h"

#include "BenchPixels.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

#ifdef VELLANOR_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Large soft regions of the three picked colours and grey with a little noise, so that the mask
// has long ragged edges but stays traceable.
const QImage &picture()
{
    static const QImage image = [] {
        QImage result = benchPixels(kWidth, kHeight, 11);
        const int base[4][3] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {120, 120, 120}};
        for (int y = 0; y < kHeight; ++y) {
            uchar *row = result.scanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                const double wave = std::sin(x / 700.0) + std::cos(y / 500.0) + std::sin((x + y) / 1300.0);
                const int band = wave > 1 ? 0 : wave > 0 ? 1 : wave > -1 ? 2 : 3;
                for (int k = 0; k < 3; ++k)
                    row[4 * x + k] = uchar(std::clamp(base[band][k] + (row[4 * x + k] & 15) - 8, 0, 255));
                row[4 * x + 3] = 255;
            }
        }
        return result;
    }();
    return image;
}

const std::vector<unsigned char> kPicked{200, 40, 40, 40, 200, 40, 40, 40, 200};
const std::vector<unsigned char> kRemoved{120, 120, 120};
constexpr int kThreshold = 40;

void setPixels(benchmark::State &state)
{
    state.SetItemsProcessed(state.iterations() * qint64(kWidth) * kHeight);
}

void ColorRangeMask_banded(benchmark::State &state)
{
    const QImage &image = picture();
    std::vector<unsigned char> mask(size_t(kWidth) * kHeight);
    const qsizetype bytesPerLine = image.bytesPerLine();
    for (auto _ : state) {
        parallelBands(kHeight, qint64(kWidth) * 5, [&](int top, int count) {
            color_range_mask(image.constBits() + top * bytesPerLine, kWidth, size_t(count), size_t(bytesPerLine),
                             kPicked.data(), 3, kRemoved.data(), 1, kThreshold, 0,
                             mask.data() + size_t(top) * kWidth);
        });
        benchmark::DoNotOptimize(mask.data());
    }
    setPixels(state);
}

// A session on the picture in colour range mode with the three colours picked and one removed.
struct RangeSession
{
    EditorSession session;

    RangeSession()
    {
        CanvasDocument document(kWidth, kHeight);
        ImageLayer layer(ImportedImage(picture(), QImage(), QStringLiteral("Layer")), QPointF(0, 0));
        document.layers.push_back(layer);
        session.document = document;
        session.setActiveLayerID(layer.id);
        session.beginColorRange();
        session.colorRange->pickedColors = kPicked;
        session.colorRange->removedColors = kRemoved;
    }

    void waitInstalled()
    {
        while (session.colorRange->installedRevision != session.colorRange->revision)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};

// One change, until its result is installed.
void Sweep_baseline_one(benchmark::State &state)
{
    RangeSession range;
    int fuzziness = 0;
    for (auto _ : state) {
        range.session.setColorRangeFuzziness(++fuzziness % 200);
        range.waitInstalled();
    }
}

// Fifty changes in a row, until the newest result is installed.
void Sweep_fifty(benchmark::State &state)
{
    RangeSession range;
    int fuzziness = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i)
            range.session.setColorRangeFuzziness(++fuzziness % 200);
        range.waitInstalled();
    }
}

// The bar's 33 widgets made visible and hidden once each.
void BarSync_baseline_setVisible(benchmark::State &state)
{
    EditorSession session;
    session.tool = NavigationTool::magic;
    LassoControls bar(session, nullptr);
    // The 31 controls of the scrolling strip, "Empty selection" and Deselect.
    const QScrollArea *strip = bar.findChild<QScrollArea *>(QStringLiteral("selectionScroll"));
    QList<QWidget *> controls = strip->widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    controls << bar.findChild<QWidget *>(QStringLiteral("emptySelection"))
             << bar.findChild<QWidget *>(QStringLiteral("deselect"));
    bool shown = false;
    for (auto _ : state) {
        shown = !shown;
        for (QWidget *widget : controls)
            widget->setVisible(shown);
    }
}

void BarSync_synchronize(benchmark::State &state)
{
    EditorSession session;
    session.tool = NavigationTool::magic;
    LassoControls bar(session, nullptr);
    bool object = false;
    for (auto _ : state) {
        object = !object;
        session.wandMode = object ? WandMode::Object : WandMode::Wand;
        bar.synchronize();
    }
}

} // namespace

BENCHMARK(ColorRangeMask_banded)->Name("ColorRangeMask/color_range_mask_3_1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sweep_baseline_one)->Name("ColorRangeSweep/baseline_one_change")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sweep_fifty)->Name("ColorRangeSweep/fifty_changes")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BarSync_baseline_setVisible)->Name("LassoControlsSync/baseline_setVisible_33")->Unit(benchmark::kMicrosecond);
BENCHMARK(BarSync_synchronize)->Name("LassoControlsSync/synchronize")->Unit(benchmark::kMicrosecond);

#ifdef VELLANOR_BENCH_OPENCV
static void ColorRangeMask_baseline_inRange(benchmark::State &state)
{
    const QImage &image = picture();
    const cv::Mat rgba(kHeight, kWidth, CV_8UC4, const_cast<uchar *>(image.constBits()), size_t(image.bytesPerLine()));
    const cv::Scalar low(200 - kThreshold, 40 - kThreshold, 40 - kThreshold, 0);
    const cv::Scalar high(200 + kThreshold, 40 + kThreshold, 40 + kThreshold, 255);
    cv::Mat mask;
    for (auto _ : state) {
        cv::inRange(rgba, low, high, mask);
        benchmark::DoNotOptimize(mask.data);
    }
    setPixels(state);
}
BENCHMARK(ColorRangeMask_baseline_inRange)
    ->Name("ColorRangeMask/baseline_opencv_inRange")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif
