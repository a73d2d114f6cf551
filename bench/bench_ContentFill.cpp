/*
 * Times a content-aware fill against OpenCV inpainting, then measures how close each comes to the
 * pixels it replaced. The timing half builds one synthetic layer and a centred square mask and
 * hands both to the function under test; the registrations fix the hole side. The quality half
 * masks out boxes of photographs whose true content is known, fills them by the competing methods
 * and turns the scores into counters. Inpainting and quality are compiled only with
 * VELLANOR_BENCH_OPENCV_PHOTO; the fill and copy timings do without OpenCV.
 */
#include "filters/pixels/ContentFill.h"
#include "raster/RasterMemory.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cmath>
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
// inpainting for reference, and the fill without its seam blend (patches_only). The setup alone
// (a 1-pixel hole) runs beside a memcpy of the layer.
namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// The one synthetic layer the timings share, built on the first call from a fixed seed, so each
// run sees the same pixels. Callers that write must copy it first.
const QImage &layer()
{
    static const QImage image = [] {
        QImage out = RasterMemory::allocate(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
        QRandomGenerator random(29);
        for (int y = 0; y < kHeight; ++y) {
            uchar *p = out.scanLine(y);
            for (int x = 0; x < kWidth; ++x, p += 4) {
                // One draw feeds the whole pixel: bits 0 to 4 give red and green a shared offset
                // of −16 to 15, bits 8 to 12 give blue its own.
                const quint32 bits = random.generate();
                const int noise = int(bits & 31) - 16;
                // At x = 3000 red is 40 + 80 = 120 before noise. Even with noise the three
                // channels stay between 24 and 224, so the clamp does not flatten the texture.
                p[0] = uchar(std::clamp(40 + x * 160 / kWidth + noise, 0, 255));
                p[1] = uchar(std::clamp(60 + y * 150 / kHeight + noise, 0, 255));
                p[2] = uchar(std::clamp(200 - (x + y) * 120 / (kWidth + kHeight) + int((bits >> 8) & 31) - 16, 0, 255));
                // Full opacity makes premultiplied and straight colour the same bytes, so inpaint
                // can drop alpha without dividing it out.
                p[3] = 255;
            }
        }
        return out;
    }();
    return image;
}

// Returns one byte a pixel in rows of exactly kWidth, 255 inside the hole. A side above kHeight
// would make top negative and write outside the buffer.
std::vector<uchar> squareHole(int side)
{
    std::vector<uchar> mask(size_t(kWidth) * kHeight, 0);
    // Integer division centres the hole: side 316 starts at column 2842 and row 1842, side 1 at
    // column 2999 and row 1999.
    const int left = (kWidth - side) / 2;
    const int top = (kHeight - side) / 2;
    for (int y = top; y < top + side; ++y)
        std::memset(mask.data() + size_t(y) * kWidth + left, 255, size_t(side));
    return mask;
}

void fill(benchmark::State &state, int side, bool blend = true)
{
    const QImage &picture = layer();
    const std::vector<uchar> mask = squareHole(side);
    QImage work = RasterMemory::allocate(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
    for (auto _ : state) {
        // The fill works in place, so the layer is restored before each run; otherwise a second
        // iteration would start from a filled hole. The copy is left out of the time here and
        // measured by layerCopy.
        state.PauseTiming();
        std::memcpy(work.bits(), picture.constBits(), size_t(picture.sizeInBytes()));
        state.ResumeTiming();
        const auto run = blend ? content_fill : content_fill_patches;
        benchmark::DoNotOptimize(run(work.bits(), work.bytesPerLine(), mask.data(), kWidth, kWidth, kHeight));
    }
}

// Copying the layer's 96,000,000 bytes once gives the 1-pixel fill a yardstick for its fixed cost
// over the whole raster.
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
// Times cv::inpaint alone: conversion and mask are prepared before the loop, and rgb is only read,
// so iterations need no reset.
void inpaint(benchmark::State &state, int side, int method)
{
    const QImage &picture = layer();
    std::vector<uchar> mask = squareHole(side);
    // A view without a copy. cv::Mat takes a non-const pointer, hence the cast; the shared layer
    // is only read through it.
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

// Registers both inpainting methods for one side. #side goes into the name, so FILL_GROUP(100)
// yields ContentFill100/baseline_telea beside ContentFill100/fill. The macro ends in a semicolon,
// so its uses carry none.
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
// The same run as ContentFillSetup/fill_1px, registered again to stand beside the Telea setup
// under a common prefix.
BENCHMARK_CAPTURE(fill, setup, 1)->Name("ContentFillSetupTelea/fill_1px")->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

BENCHMARK_CAPTURE(fill, h100, 100)->Name("ContentFill100/fill")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(fill, h316, 316)->Name("ContentFill316/fill")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(fill, h1000, 1000)->Name("ContentFill1000/fill")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(fill, p316, 316, false)->Name("ContentFill316/patches_only")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(fill, p1000, 1000, false)->Name("ContentFill1000/patches_only")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(layerCopy)->Name("ContentFillSetup/baseline_memcpy")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fill, setup, 1)->Name("ContentFillSetup/fill_1px")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// Quality on photographs: square holes of 16, 32 and 48 pixels (12 a photograph, placed by a
// fixed seed where the local texture is in the top 30 % of the photograph's), each filled alone
// by the content-aware fill, Telea and Navier-Stokes inpainting; reported over the hole pixels:
// PSNR, SSIM (the Gaussian 11 × 11, σ 1.5 SSIM map on luminance) and texture (the local 5 × 5
// standard deviation of the result over the original's). Goals: fill_minus_telea_dB at least −0.5
// and fill_texture at least 0.8.
#ifdef VELLANOR_BENCH_OPENCV_PHOTO
namespace {

// Holds either one hole's scores, with holes at 1, or running sums over many. mean belongs on the
// sums; feeding its result back into add would weight the holes wrongly.
struct Scores
{
    double psnr = 0;
    double ssim = 0;
    double texture = 0;
    int holes = 0;

    void add(const Scores &other)
    {
        psnr += other.psnr;
        ssim += other.ssim;
        texture += other.texture;
        holes += other.holes;
    }
    // Each hole weighs the same whatever its area: 30 and 34 dB give 32. An empty accumulator
    // returns zeros instead of dividing by zero.
    Scores mean() const
    {
        return holes ? Scores{psnr / holes, ssim / holes, texture / holes, holes} : Scores{};
    }
};

cv::Mat luminance(const cv::Mat &rgb)
{
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    // Float, because ssimMap and localDeviation square these values and 8-bit products would
    // saturate at 255.
    grey.convertTo(grey, CV_32F);
    return grey;
}

// Identical areas give 1. For flat areas of 100 and 110 the variances vanish and the result is
// 22006.5 / 22106.5, about 0.995.
cv::Mat ssimMap(const cv::Mat &a, const cv::Mat &b)
{
    const double c1 = 6.5025, c2 = 58.5225; // (0.01 · 255)², (0.03 · 255)²
    const auto blur = [](const cv::Mat &m) {
        cv::Mat out;
        cv::GaussianBlur(m, out, cv::Size(11, 11), 1.5);
        return out;
    };
    const cv::Mat muA = blur(a), muB = blur(b);
    const cv::Mat muAA = muA.mul(muA), muBB = muB.mul(muB), muAB = muA.mul(muB);
    // Variance is the mean of squares less the square of the mean, and covariance likewise, so one
    // blur per product is enough.
    const cv::Mat sAA = blur(a.mul(a)) - muAA, sBB = blur(b.mul(b)) - muBB, sAB = blur(a.mul(b)) - muAB;
    cv::Mat numerator = (2 * muAB + c1).mul(2 * sAB + c2);
    cv::Mat denominator = (muAA + muBB + c1).mul(sAA + sBB + c2);
    cv::Mat map;
    cv::divide(numerator, denominator, map);
    return map;
}

cv::Mat localDeviation(const cv::Mat &grey)
{
    cv::Mat mean, meanSquare;
    cv::blur(grey, mean, cv::Size(5, 5));
    cv::blur(grey.mul(grey), meanSquare, cv::Size(5, 5));
    // In flat areas rounding can leave a tiny negative value, whose square root would be NaN and
    // spoil the mean over the hole.
    cv::Mat variance = cv::max(meanSquare - mean.mul(mean), 0);
    cv::Mat deviation;
    cv::sqrt(variance, deviation);
    return deviation;
}

// Compares two 8-bit RGB images of equal size where hole is non-zero. The SSIM and deviation
// windows still read a few pixels past the hole's edge.
Scores score(const cv::Mat &original, const cv::Mat &result, const cv::Mat &hole)
{
    cv::Mat difference;
    cv::absdiff(original, result, difference);
    // Widened before squaring, since in 8 bits a difference of 16 or more would saturate.
    difference.convertTo(difference, CV_64F);
    difference = difference.mul(difference);
    const cv::Scalar channels = cv::mean(difference, hole);
    const double mse = (channels[0] + channels[1] + channels[2]) / 3;
    Scores s;
    // A mean squared error of 65.025 gives 30 dB. The floor holds a perfect result at about 148
    // dB, so it cannot make the average infinite.
    s.psnr = 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-10));
    const cv::Mat a = luminance(original), b = luminance(result);
    s.ssim = cv::mean(ssimMap(a, b), hole)[0];
    const double before = cv::mean(localDeviation(a), hole)[0];
    // Below 1 the result is smoother than the original, above 1 rougher. A perfectly flat original
    // leaves nothing to divide by and counts as 1.
    s.texture = before > 0 ? cv::mean(localDeviation(b), hole)[0] / before : 1;
    s.holes = 1;
    return s;
}

// The photograph of python3-skimage named file, as premultiplied RGBA (photo) and RGB (rgb); false
// when it is not installed.
bool photograph(const QString &file, QImage &photo, cv::Mat &rgb)
{
    photo = QImage(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/") + file);
    if (photo.isNull())
        return false;
    photo = photo.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // Borrows photo's memory, while cvtColor gives rgb its own, so rgb does not depend on photo
    // afterwards.
    const cv::Mat rgba(photo.height(), photo.width(), CV_8UC4, photo.bits(), size_t(photo.bytesPerLine()));
    cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
    return true;
}

// A copy of photo with the hole content-filled, as RGB.
cv::Mat filledRgb(const QImage &photo, const cv::Mat &hole)
{
    // The fill works in place, so a deep copy keeps the photograph intact for the next hole.
    QImage filled = photo.copy();
    content_fill(filled.bits(), filled.bytesPerLine(), hole.data, int64_t(hole.step), filled.width(),
                 filled.height());
    const cv::Mat filledRgba(filled.height(), filled.width(), CV_8UC4, filled.bits(), size_t(filled.bytesPerLine()));
    cv::Mat rgb;
    cv::cvtColor(filledRgba, rgb, cv::COLOR_RGBA2RGB);
    return rgb;
}

// Hole boxes in the top 30 % of local texture, by a fixed seed, apart from one another.
std::vector<cv::Rect> holesIn(const cv::Mat &grey)
{
    // Seeded anew on each call, so a photograph's holes do not depend on the photographs before
    // it.
    QRandomGenerator random(61);
    std::vector<cv::Rect> holes;
    for (int i = 0; i < 12; ++i) {
        const int side = 16 * (1 + i % 3);
        std::vector<std::pair<double, cv::Rect>> tries;
        for (int t = 0; t < 200; ++t) {
            // Leaves at least 8 pixels of picture around the box. Both dimensions must exceed side
            // + 16, which is 64 for the largest hole, or the bound is not positive.
            const int x = 8 + int(random.bounded(grey.cols - side - 16));
            const int y = 8 + int(random.bounded(grey.rows - side - 16));
            cv::Scalar mean, deviation;
            cv::meanStdDev(grey(cv::Rect(x, y, side, side)), mean, deviation);
            tries.push_back({deviation[0], cv::Rect(x, y, side, side)});
        }
        // The first try, in the seed's order, whose texture is in the top 30 %.
        std::vector<double> deviations;
        // nth_element reorders its input, so it gets a copy and tries keeps the seed's order.
        for (const auto &entry : tries)
            deviations.push_back(entry.first);
        // In sorted order, indices 140 to 199 are the 60 largest of 200, the top 30 %.
        std::nth_element(deviations.begin(), deviations.begin() + 140, deviations.end());
        const double threshold = deviations[140];
        for (const auto &[deviation, box] : tries) {
            if (deviation < threshold)
                continue;
            // Growing the box by 8 pixels keeps accepted holes at least that far apart along one
            // axis. When no textured try is clear of the earlier holes, the round adds none, so
            // the list can be shorter than 12.
            const cv::Rect around(box.x - 8, box.y - 8, box.width + 16, box.height + 16);
            const bool apart = std::none_of(holes.begin(), holes.end(),
                                            [&](const cv::Rect &other) { return (around & other).area() > 0; });
            if (apart) {
                holes.push_back(box);
                break;
            }
        }
    }
    return holes;
}

// Scores three methods on the same holes. The time includes loading, hole search and scoring, so
// the counters are the result here, not the milliseconds.
void quality(benchmark::State &state)
{
    const QStringList photos = {QStringLiteral("chelsea.png"), QStringLiteral("coffee.png"),
                                QStringLiteral("astronaut.png"), QStringLiteral("rocket.jpg"),
                                QStringLiteral("motorcycle_left.png"), QStringLiteral("grass.png"),
                                QStringLiteral("gravel.png"), QStringLiteral("brick.png")};
    Scores fillAll, teleaAll, nsAll, fillBrick, teleaBrick;
    for (auto _ : state) {
        for (const QString &name : photos) {
            QImage photo;
            cv::Mat rgb;
            // A missing photograph ends the run before the counters are set, so no average over a
            // partial set is reported.
            if (!photograph(name, photo, rgb)) {
                state.SkipWithError("the photographs of python3-skimage are not installed");
                return;
            }
            const std::vector<cv::Rect> holes = holesIn(luminance(rgb));
            for (const cv::Rect &box : holes) {
                // A new mask for each box, so every hole is filled with the other boxes' pixels
                // intact.
                cv::Mat hole = cv::Mat::zeros(rgb.size(), CV_8UC1);
                hole(box).setTo(255);
                cv::Mat telea, ns;
                cv::inpaint(rgb, hole, telea, 3, cv::INPAINT_TELEA);
                cv::inpaint(rgb, hole, ns, 3, cv::INPAINT_NS);
                const Scores f = score(rgb, filledRgb(photo, hole), hole), t = score(rgb, telea, hole);
                fillAll.add(f);
                teleaAll.add(t);
                nsAll.add(score(rgb, ns, hole));
                if (name == QStringLiteral("brick.png")) {
                    fillBrick.add(f);
                    teleaBrick.add(t);
                }
            }
        }
    }
    // The sums run over iterations as well, so holes equals the true number of holes only with the
    // single iteration registered below.
    const Scores f = fillAll.mean(), t = teleaAll.mean(), n = nsAll.mean();
    state.counters["holes"] = f.holes;
    state.counters["fill_dB"] = f.psnr;
    state.counters["telea_dB"] = t.psnr;
    state.counters["ns_dB"] = n.psnr;
    state.counters["fill_ssim"] = f.ssim;
    state.counters["telea_ssim"] = t.ssim;
    state.counters["ns_ssim"] = n.ssim;
    state.counters["fill_texture"] = f.texture;
    state.counters["telea_texture"] = t.texture;
    state.counters["ns_texture"] = n.texture;
    state.counters["fill_minus_telea_dB"] = f.psnr - t.psnr;
    state.counters["brick_fill_dB"] = fillBrick.mean().psnr;
    state.counters["brick_telea_dB"] = teleaBrick.mean().psnr;
}

BENCHMARK(quality)->Name("ContentFillQuality/photographs")->Unit(benchmark::kMillisecond)->Iterations(1);

// Object-sized holes: one object taken out of each of three photographs, a portrait (the mission
// patch on the astronaut's suit), a still life (the spoon's bowl beside the cup) and a machine (the
// motorcycle's headlight), each filled by the content-aware fill and by Telea inpainting, scored
// as above. The counters are each hole's fill and Telea PSNR and their difference (fill − Telea,
// goal: −1 dB or better, each).
void objects(benchmark::State &state)
{
    // name prefixes the counters, as in portrait_fill_dB, so a repeated name would overwrite
    // another object's numbers. box is in the photograph's pixels and must lie inside it.
    struct Object
    {
        const char *name;
        QString file;
        cv::Rect box;
    };
    const Object objects[] = {{"portrait", QStringLiteral("astronaut.png"), cv::Rect(128, 344, 84, 84)},
                              {"still_life", QStringLiteral("coffee.png"), cv::Rect(322, 235, 86, 92)},
                              {"machine", QStringLiteral("motorcycle_left.png"), cv::Rect(500, 118, 68, 72)}};
    for (auto _ : state) {
        for (const Object &object : objects) {
            QImage photo;
            cv::Mat rgb;
            if (!photograph(object.file, photo, rgb)) {
                state.SkipWithError("the photographs of python3-skimage are not installed");
                return;
            }
            cv::Mat hole = cv::Mat::zeros(rgb.size(), CV_8UC1);
            hole(object.box).setTo(255);
            cv::Mat telea;
            cv::inpaint(rgb, hole, telea, 3, cv::INPAINT_TELEA);
            const Scores f = score(rgb, filledRgb(photo, hole), hole), t = score(rgb, telea, hole);
            const std::string name = object.name;
            state.counters[name + "_fill_dB"] = f.psnr;
            state.counters[name + "_telea_dB"] = t.psnr;
            state.counters[name + "_fill_minus_telea_dB"] = f.psnr - t.psnr;
            state.counters[name + "_fill_texture"] = f.texture;
        }
    }
}

BENCHMARK(objects)->Name("ContentFillQuality/object_holes")->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
#endif
