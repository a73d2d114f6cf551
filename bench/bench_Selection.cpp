// The selection tools' heavy steps on a 6000 x 4000 picture, each beside a yardstick: the wand's
// mask beside OpenCV's flood fill and inRange, its tracer beside findContours, the resize of a
// large outline beside tracing its mask, and an ants step beside drawing the view.
#include "tools/MagicWand.h"
#include "tools/SelectionGrowth.h"
#include "tools/WandKernels.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <cmath>
#include <cstdlib>
#include <vector>

#ifdef VELLANOR_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// The picture has 24 million pixels. Masks hold one byte per pixel in rows of exactly kWidth
// bytes, with no padding.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A photo-like picture: large soft regions of a few colours with a little noise, so that a click
// with the default tolerance finds a region of several megapixels with ragged edges. Seed (100,
// 100) lies in the largest region.
const QImage &photo()
{
    // Built once and shared by the benchmarks that need it. The fixed random seed gives the same
    // noise, and so the same regions, on each run.
    static const QImage image = [] {
        QImage picture(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
        QRandomGenerator random(7);
        for (int y = 0; y < kHeight; ++y) {
            uchar *row = picture.scanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                // Slow waves cut the picture into three colour bands. At the seed (100, 100) the
                // sum is about 0.14 + 0.98 + 0.15 = 1.28, above 0.6, so the click lands in band 0
                // with base colour (70, 110, 160).
                const double wave = std::sin(x / 700.0) + std::cos(y / 500.0) + std::sin((x + y) / 1300.0);
                const int band = wave > 0.6 ? 0 : wave > -0.6 ? 1 : 2;
                const int base[3][3] = {{70, 110, 160}, {150, 140, 90}, {40, 70, 40}};
                // Noise is -10 to 10 per channel, so two pixels of one band differ by at most 20,
                // inside the tolerance of 32. Red in band 1 is at least 60 away from band 0, and
                // blue in band 2 at least 100, so neither matches the seed.
                for (int k = 0; k < 3; ++k)
                    row[4 * x + k] = uchar(std::clamp(base[band][k] + int(random.bounded(21)) - 10, 0, 255));
                // Full alpha means the premultiplied format stores the colours unchanged.
                row[4 * x + 3] = 255;
            }
        }
        return picture;
    }();
    return image;
}

// The wand and the OpenCV baselines use the same seed and tolerance, so they answer the same
// click.
constexpr int kSeedX = 100;
constexpr int kSeedY = 100;
constexpr int kTolerance = 32;

// Prepares the input for both tracing benchmarks outside their timed loops, so a tracer's result
// doesn't include the cost of the wand.
std::vector<unsigned char> wandMask(bool contiguous)
{
    const QImage &image = photo();
    std::vector<unsigned char> mask(size_t(kWidth) * kHeight);
    wand_mask(image.constBits(), kWidth, kHeight, size_t(image.bytesPerLine()), kSeedX, kSeedY, 0, kTolerance,
              contiguous, mask.data());
    return mask;
}

// Reports throughput in pixels. Call it after the loop, when iterations() holds the full count.
// The product is kept in 64 bits, as 100 iterations already make 2.4 billion pixels, more than a
// 32-bit int can hold.
void setPixels(benchmark::State &state)
{
    state.SetItemsProcessed(state.iterations() * qint64(kWidth) * kHeight);
}

void WandMask(benchmark::State &state, bool contiguous)
{
    const QImage &image = photo();
    std::vector<unsigned char> mask(size_t(kWidth) * kHeight);
    ssize_t count = 0;
    for (auto _ : state) {
        count = wand_mask(image.constBits(), kWidth, kHeight, size_t(image.bytesPerLine()), kSeedX, kSeedY, 0,
                          kTolerance, contiguous, mask.data());
        benchmark::DoNotOptimize(mask.data());
    }
    // Shows the region's size beside the time, so a change in what gets selected is not mistaken
    // for a change in speed.
    state.counters["selected"] = double(count);
    setPixels(state);
}

void WandTrace(benchmark::State &state)
{
    const std::vector<unsigned char> mask = wandMask(true);
    for (auto _ : state) {
        // wand_trace hands over two arrays through these pointers, and the caller releases them
        // with std::free. That happens inside the loop, so memory doesn't pile up over the
        // iterations; the time for it is counted, as it is for the vectors in the findContours
        // baseline.
        int32_t *points = nullptr;
        int32_t *lengths = nullptr;
        size_t pointCount = 0;
        size_t contourCount = 0;
        wand_trace(mask.data(), kWidth, kHeight, &points, &pointCount, &lengths, &contourCount);
        benchmark::DoNotOptimize(points);
        std::free(points);
        std::free(lengths);
    }
    setPixels(state);
}

// A mask of 3,000 separate discs and its traced outline: the outline resized beside tracing the mask.
struct ManyContours
{
    std::vector<unsigned char> mask;
    QPainterPath outline;
    ManyContours()
        : mask(size_t(kWidth) * kHeight)
    {
        QImage grey(kWidth, kHeight, QImage::Format_Grayscale8);
        grey.fill(0);
        QPainter painter(&grey);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        QRandomGenerator random(3);
        // The ellipses have radii 12 and 9. Centres run from 20 to 5979 across and 20 to 3979
        // down, so the shapes stay at least 8 pixels from the picture's edges.
        for (int i = 0; i < 3000; ++i)
            painter.drawEllipse(QPointF(20 + random.bounded(kWidth - 40), 20 + random.bounded(kHeight - 40)), 12, 9);
        // Drawing has to be finished before the pixels are read below.
        painter.end();
        // Goes through constScanLine because image rows may be padded, whereas the mask's rows are
        // packed.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                mask[size_t(y) * kWidth + size_t(x)] = grey.constScanLine(y)[x] ? 255 : 0;
        // The outline comes from this very mask, so the resize and its tracing baseline work on
        // the same shapes.
        outline = *MagicWand::outline(mask, kWidth, kHeight);
    }
};

// Built on first use. Both callers fetch it before their loops, so drawing and tracing the discs
// is never timed.
const ManyContours &manyContours()
{
    static const ManyContours contours;
    return contours;
}

} // namespace

static void WandMask_contiguous(benchmark::State &state)
{
    WandMask(state, true);
}
// UseRealTime goes by wall-clock time; the default, CPU time of the main thread, would miss work
// that a routine hands to other threads.
BENCHMARK(WandMask_contiguous)->Name("WandMaskContiguous/wand_mask")->Unit(benchmark::kMillisecond)->UseRealTime();

static void WandMask_all(benchmark::State &state)
{
    WandMask(state, false);
}
BENCHMARK(WandMask_all)->Name("WandMaskAll/wand_mask")->Unit(benchmark::kMillisecond)->UseRealTime();

static void WandTrace_trace(benchmark::State &state)
{
    WandTrace(state);
}
BENCHMARK(WandTrace_trace)->Name("WandTrace/wand_trace")->Unit(benchmark::kMillisecond)->UseRealTime();

static void Resize_baseline_trace(benchmark::State &state)
{
    const ManyContours &contours = manyContours();
    for (auto _ : state)
        benchmark::DoNotOptimize(MagicWand::outline(contours.mask, kWidth, kHeight));
    setPixels(state);
}
BENCHMARK(Resize_baseline_trace)->Name("ResizeOutline/baseline_wand_trace")->Unit(benchmark::kMillisecond)->UseRealTime();

static void Resize_expand(benchmark::State &state)
{
    const ManyContours &contours = manyContours();
    const QRectF canvas(0, 0, kWidth, kHeight);
    for (auto _ : state)
        benchmark::DoNotOptimize(SelectionGrowth::resized(contours.outline, double(state.range(0)), canvas));
    setPixels(state);
}
// The two arguments give a light and a heavy case. With 3,000 discs on 24 million pixels there is
// one per 8,000, roughly 89 pixels apart, so growing by 500 makes neighbours run into each other.
BENCHMARK(Resize_expand)->Name("ResizeOutline/expand")->Arg(10)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// One ants step: the 20,000-element outline stroked twice beside drawing a 1600 x 1000 view.
static void Ants_baseline_drawImage(benchmark::State &state)
{
    QImage view(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    // The part of the photo is cut out before timing. It keeps the photo's RGBA format while the
    // view is ARGB32, so each draw includes a pixel format conversion.
    const QImage picture = photo().copy(0, 0, 1600, 1000);
    for (auto _ : state) {
        QPainter painter(&view);
        painter.drawImage(0, 0, picture);
    }
}
BENCHMARK(Ants_baseline_drawImage)->Name("AntsStep/baseline_drawImage")->Unit(benchmark::kMillisecond)->UseRealTime();

static void Ants_stroke(benchmark::State &state)
{
    const bool antialiased = state.range(0) != 0;
    QImage view(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and antialiased strokes blend with what is already
    // there.
    view.fill(0);
    // A traced-looking outline: a ragged ring of 20,000 corners across the view.
    QPainterPath outline;
    QRandomGenerator random(5);
    for (int i = 0; i < 20000; ++i) {
        const double angle = 2 * M_PI * i / 20000;
        // The radius jumps between 380 and 399 from corner to corner, which makes the ring ragged.
        // Stretched by 1.9 it reaches 758.1 either side of x = 800 and 399 either side of y = 500,
        // so it stays inside the 1600 x 1000 view and no part is clipped away.
        const double radius = 380 + random.bounded(20);
        const QPointF corner(800 + 1.9 * radius * std::cos(angle), 500 + radius * std::sin(angle));
        if (i == 0)
            outline.moveTo(corner);
        else
            outline.lineTo(corner);
    }
    outline.closeSubpath();
    // Dash lengths count in pen widths, so at width 1 this draws 4 pixels and skips 4. Flat caps
    // keep that rhythm; square caps would add half a pixel at both ends, making 5 drawn and 3
    // skipped.
    QPen over(QBrush(Qt::black), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::BevelJoin);
    over.setDashPattern({4, 4});
    for (auto _ : state) {
        QPainter painter(&view);
        painter.setRenderHint(QPainter::Antialiasing, antialiased);
        // The solid white line goes down first and shows through the gaps of the black dashes; in
        // the other order it would cover them.
        painter.setPen(QPen(QBrush(Qt::white), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawPath(outline);
        painter.setPen(over);
        painter.drawPath(outline);
    }
}
// The argument turns antialiasing off (0) or on (1).
BENCHMARK(Ants_stroke)->Name("AntsStep/outline_20000")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VELLANOR_BENCH_OPENCV
static void WandMask_baseline_floodFill(benchmark::State &state)
{
    const QImage &image = photo();
    const cv::Mat rgba(kHeight, kWidth, CV_8UC4, const_cast<uchar *>(image.constBits()), size_t(image.bytesPerLine()));
    cv::Mat rgb;
    cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
    // cv::floodFill wants a mask one pixel larger on each side than the picture.
    cv::Mat mask(kHeight + 2, kWidth + 2, CV_8UC1);
    for (auto _ : state) {
        // Nonzero mask pixels stop the fill, so without clearing, the second iteration would find
        // its region already blocked. The picture itself needs no reset, as only the mask is
        // written.
        mask.setTo(0);
        // The flags ask for 4-connected filling, comparison with the seed colour rather than with
        // the neighbouring pixel, and the value 255 in the mask, carried in bits 8 to 15.
        cv::floodFill(rgb, mask, cv::Point(kSeedX, kSeedY), cv::Scalar(), nullptr,
                      cv::Scalar::all(kTolerance), cv::Scalar::all(kTolerance),
                      4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
        benchmark::DoNotOptimize(mask.data);
    }
    setPixels(state);
}
BENCHMARK(WandMask_baseline_floodFill)
    ->Name("WandMaskContiguous/baseline_opencv_floodFill")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

static void WandMask_baseline_inRange(benchmark::State &state)
{
    const QImage &image = photo();
    const cv::Mat rgba(kHeight, kWidth, CV_8UC4, const_cast<uchar *>(image.constBits()), size_t(image.bytesPerLine()));
    const uchar *seed = image.constScanLine(kSeedY) + 4 * kSeedX;
    // Both bounds are inclusive. The sums are made in int, so they can't wrap like a byte: a red
    // seed value of 70 gives 38 to 102. Alpha is 255 throughout and always passes, which leaves
    // the colours to decide. Matches count anywhere in the picture, as in the wand's
    // non-contiguous mode.
    const cv::Scalar low(seed[0] - kTolerance, seed[1] - kTolerance, seed[2] - kTolerance, seed[3] - kTolerance);
    const cv::Scalar high(seed[0] + kTolerance, seed[1] + kTolerance, seed[2] + kTolerance, seed[3] + kTolerance);
    cv::Mat mask;
    for (auto _ : state) {
        cv::inRange(rgba, low, high, mask);
        benchmark::DoNotOptimize(mask.data);
    }
    setPixels(state);
}
BENCHMARK(WandMask_baseline_inRange)->Name("WandMaskAll/baseline_opencv_inRange")->Unit(benchmark::kMillisecond)->UseRealTime();

static void WandTrace_baseline_findContours(benchmark::State &state)
{
    const std::vector<unsigned char> mask = wandMask(true);
    // Wraps the vector's bytes without copying them, so mask has to outlive source.
    const cv::Mat source(kHeight, kWidth, CV_8UC1, const_cast<unsigned char *>(mask.data()));
    for (auto _ : state) {
        std::vector<std::vector<cv::Point>> contours;
        // RETR_LIST returns outer and hole contours without nesting, and CHAIN_APPROX_SIMPLE keeps
        // only the ends of straight runs, so an upright rectangle yields 4 points.
        cv::findContours(source, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
        benchmark::DoNotOptimize(contours.data());
    }
    setPixels(state);
}
BENCHMARK(WandTrace_baseline_findContours)
    ->Name("WandTrace/baseline_opencv_findContours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif
