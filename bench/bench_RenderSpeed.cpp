#include "document/LayerBlendMode.h"
#include "document/LayerTransform.h"
#include "filters/pixels/PixelAdjust.h"
#include "io/ImageExporter.h"
#include "raster/ImportedImage.h"
#include "document/ProjectSnapshot.h"
#include "render/DownsampleCache.h"
#include "render/HslBlend.h"
#include "render/LayerRenderer.h"
#include "raster/BlurKernels.h"
#include "raster/GaussianBlur.h"
#include "raster/RasterMemory.h"

#include "BenchGoals.h"
#include "BenchMachine.h"
#include "BenchOneCore.h"
#include "BenchPixels.h"

#include <benchmark/benchmark.h>

#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <string>
#include <numeric>
#include <vector>

#if defined(VELLANOR_BENCH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

// The render kernels beside the yardsticks users know, in the same process on the same data and
// the same threads (the global pool's count; OpenCV is given as many). Both sides write into one
// result they reuse, of huge pages from the raster allocator, so neither pays for first touches
// the other does not:
// - Halve / HalveOneThread: DownsampleCache::halve of 8000 × 6000 premultiplied RGBA (a 12-tap
//   Lanczos filter; its result comes from the raster scratch, reused) beside OpenCV resize
//   INTER_AREA to half size (a 2 × 2 box, less work) into a kept result, and the memory floor: the
//   same bytes read and written with the least arithmetic (the largest of each 2 × 2 byte group).
//   Goal on one thread: at most 1.5 × OpenCV, or at most 3 × the floor.
// - Gauss10 / Gauss10OneThread: the Gaussian blur of 6000 × 4000 (24 MP) into a kept result
//   beside OpenCV GaussianBlur with the same sigma and zero borders into a kept result, and the
//   memory floor (a copy of the same bytes in bands); likewise σ 1, 3 and 5 (the small-radius
//   path) and σ 25, 50 and 100, each on all cores and on one. Goal for every σ: at most 1.0 × OpenCV.
// - Motion50: PixelAdjust::motionBlur of 2000 × 2000 at sigma 50 beside the Gaussian blur of the same
//   sigma.
// - HandBlend: every mode QPainter lacks, drawn by LayerRenderer::draw as in Normal (opacity 0.8,
//   unmasked and masked), beside QPainter's Multiply in row bands in ARGB32 premultiplied (its
//   fastest format, pages alike) and the in-place floor; HandBlendOneThread: the same with the
//   pool held to one thread (goals: every mode at most 1/3 of QPainter's Multiply and at most 4 ×
//   the floor), beside QPainter's Multiply in the documents' own RGBA8888 premultiplied format.
// - Normal: LayerRenderer::draw of a 4096² Normal layer with partial alpha into premultiplied RGBA
//   beside the in-place floor, a premultiplied source-over loop over the same pixels in row bands.
// - Flatten10: ImageExporter::render of 10 Normal layers of 4000 × 3000 with partial alpha beside
//   QPainter drawing the same layers in row bands on the same threads into a canvas it reuses.
// Each side of the halving and blur groups runs once untimed first, and their rows show the page
// faults per iteration (none when the result is reused).
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true: the ratios are
// then taken between medians of interleaved runs. Each blur row's label gives the load when it
// ended, and the candidate's the build each blur kernel ran (VELLANOR_SIMD_WIDEST=avx2 measures
// the AVX2 builds on a processor with AVX-512); the header and the end give the processor.
namespace {

// A smooth picture (gradients and a few shapes) of premultiplied RGBA: what photographs and
// paintings look like to a filter, unlike noise.
QImage picture(int width, int height)
{
    QImage image = RasterMemory::allocate(width, height, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(200, 40, 90, 255));
    gradient.setColorAt(0.5, QColor(30, 160, 220, 200));
    gradient.setColorAt(1, QColor(250, 230, 40, 255));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(10, 200, 60, 180));
    painter.drawEllipse(QRectF(width * 0.2, height * 0.2, width * 0.5, height * 0.4));
    return image;
}

int poolThreads()
{
    return QThreadPool::globalInstance()->maxThreadCount();
}


#if defined(VELLANOR_BENCH_OPENCV)
cv::Mat view(const QImage &image)
{
    return cv::Mat(image.height(), image.width(), image.depth() == 8 ? CV_8UC1 : CV_8UC4,
                   const_cast<uchar *>(image.constBits()), size_t(image.bytesPerLine()));
}
#endif

// Page faults of the whole process so far.
long pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Counts the page faults of a benchmark's loop, shown per iteration: a side that wrote into fresh
// memory each time would fault its result's pages in every time, one that reuses its result not
// at all, so the column shows that both sides of a group handle their output alike.
class FaultCount
{
public:
    explicit FaultCount(benchmark::State &state)
        : m_state(state)
        , m_start(pageFaults())
    {
    }
    ~FaultCount()
    {
        m_state.counters["faults_per_iteration"] =
            benchmark::Counter(double(pageFaults() - m_start), benchmark::Counter::kAvgIterations);
    }
    FaultCount(const FaultCount &) = delete;
    FaultCount &operator=(const FaultCount &) = delete;

private:
    benchmark::State &m_state;
    long m_start;
};

// --- Halving ---

const QImage &halveSource()
{
    static const QImage image = picture(8000, 6000);
    return image;
}

// The half-size result both sides write into, over and over: huge pages, touched once.
QImage &halveOutput()
{
    static QImage image = RasterMemory::allocate((halveSource().width() + 1) / 2, (halveSource().height() + 1) / 2,
                                                 QImage::Format_RGBA8888_Premultiplied);
    return image;
}

void Halve_opencv(benchmark::State &state, bool single)
{
#if defined(VELLANOR_BENCH_OPENCV)
    const QImage &source = halveSource();
    const BenchOneCore limit(single);
    cv::setNumThreads(single ? 1 : poolThreads());
    cv::Mat out = view(halveOutput()); // of the right size and type, so resize keeps its memory
    const auto run = [&] {
        cv::resize(view(source), out, cv::Size(halveOutput().width(), halveOutput().height()), 0, 0,
                   cv::INTER_AREA);
    };
    run(); // untimed, as on the other side: first-call set-up stays out of a short run
    const FaultCount faults(state);
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
    state.SetLabel(benchLoad());
#else
    (void)single;
    state.SkipWithError("built without OpenCV");
#endif
}

void Halve_halve(benchmark::State &state, bool single)
{
    const QImage &source = halveSource();
    const BenchOneCore limit(single); // one CPU for every thread that takes a band
    DownsampleCache::halve(source, !single); // untimed, as on the other side
    const FaultCount faults(state);
    for (auto _ : state) {
        const std::optional<QImage> half = DownsampleCache::halve(source, !single);
        benchmark::DoNotOptimize(half->constBits());
    }
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
}

} // namespace

// The halving's memory floor over rows: each output byte is the largest of its 2 × 2 source bytes
// (an even width and height), which reads every source byte and writes every output byte once.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
[[gnu::target_clones("avx2", "default"), gnu::optimize("O3")]]
#endif
void halve_floor_rows(const uchar *src, qsizetype srcBytesPerLine, uchar *dst, qsizetype dstBytesPerLine,
                      int outWidth, int outRows)
{
    for (int y = 0; y < outRows; ++y) {
        const uchar *__restrict a = src + 2 * y * srcBytesPerLine;
        const uchar *__restrict b = a + srcBytesPerLine;
        uchar *__restrict d = dst + y * dstBytesPerLine;
        for (int x = 0; x < outWidth; ++x)
            for (int c = 0; c < 4; ++c) {
                const uchar top = a[8 * x + c] > a[8 * x + 4 + c] ? a[8 * x + c] : a[8 * x + 4 + c];
                const uchar bottom = b[8 * x + c] > b[8 * x + 4 + c] ? b[8 * x + c] : b[8 * x + 4 + c];
                d[4 * x + c] = top > bottom ? top : bottom;
            }
    }
}

namespace {

std::vector<int> bandList(int count);

// The benchmark loop, each pass running fn(top, rows) over `height` rows: in one band on one core,
// else in four bands per pool thread on the pool, waiting for all.
void floorInBands(benchmark::State &state, bool single, int height, const std::function<void(int, int)> &fn)
{
    const BenchOneCore limit(single); // one CPU for every thread that takes a band
    const int bands = single ? 1 : 4 * poolThreads();
    const std::vector<int> list = bandList(bands);
    for (auto _ : state) {
        QtConcurrent::blockingMap(list, [&](int band) {
            const int top = height * band / bands;
            fn(top, height * (band + 1) / bands - top);
        });
    }
}

void Halve_floor(benchmark::State &state, bool single)
{
    const QImage &source = halveSource();
    QImage &out = halveOutput();
    floorInBands(state, single, out.height(), [&](int top, int rows) {
        halve_floor_rows(source.constBits() + 2 * qsizetype(top) * source.bytesPerLine(), source.bytesPerLine(),
                         out.bits() + qsizetype(top) * out.bytesPerLine(), out.bytesPerLine(), out.width(), rows);
    });
    benchmark::DoNotOptimize(out.constBits());
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
}

// --- Gaussian blur ---

const QImage &blurSource()
{
    static const QImage image = picture(6000, 4000);
    return image;
}

// The blurred result both sides write into, over and over: huge pages, touched once.
QImage &blurOutput()
{
    static QImage image = RasterMemory::allocate(blurSource().width(), blurSource().height(),
                                                 QImage::Format_RGBA8888_Premultiplied);
    return image;
}

void Gauss_opencv(benchmark::State &state, double sigma, bool single)
{
#if defined(VELLANOR_BENCH_OPENCV)
    const QImage &source = blurSource();
    const BenchOneCore limit(single);
    cv::setNumThreads(single ? 1 : poolThreads());
    cv::Mat out = view(blurOutput()); // of the right size and type, so the blur keeps its memory
    const auto run = [&] { cv::GaussianBlur(view(source), out, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT); };
    run(); // untimed, as on the other side: first-call set-up stays out of a short run
    const FaultCount faults(state);
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
    state.SetLabel(benchLoad());
#else
    (void)sigma;
    (void)single;
    state.SkipWithError("built without OpenCV");
#endif
}

void Gauss_blur(benchmark::State &state, double sigma, bool single)
{
    const QImage &source = blurSource();
    QImage &out = blurOutput();
    const BenchOneCore limit(single); // one CPU for every thread that takes a band
    const auto run = [&] {
        gaussian_blur(source.constBits(), source.bytesPerLine(), out.bits(), out.bytesPerLine(), source.width(),
                      source.height(), 4, sigma, false);
    };
    run(); // untimed, as on the other side
    const FaultCount faults(state);
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
    // The builds the blur ran (the float passes from σ 10 up, the 16-bit rows below) and the load.
    state.SetLabel(blur_kernel_builds().toStdString() + "; " + benchLoad());
}

// The blur's memory floor: the same bytes copied into the same result, in bands.
void Gauss_floor(benchmark::State &state, bool single)
{
    const QImage &source = blurSource();
    QImage &out = blurOutput();
    floorInBands(state, single, source.height(), [&](int top, int rows) {
        std::memcpy(out.bits() + qsizetype(top) * out.bytesPerLine(),
                    source.constBits() + qsizetype(top) * source.bytesPerLine(),
                    size_t(qsizetype(rows) * source.bytesPerLine()));
    });
    benchmark::DoNotOptimize(out.constBits());
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
}

const QImage &motionSource()
{
    static const QImage image = picture(2000, 2000);
    return image;
}

void Motion_gaussian(benchmark::State &state, double sigma)
{
    const QImage &source = motionSource();
    for (auto _ : state) {
        const QImage out = PixelAdjust::gaussianBlur(source, sigma, false);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
}

void Motion_motion(benchmark::State &state, double sigma, double angle)
{
    const QImage &source = motionSource();
    for (auto _ : state) {
        const QImage out = PixelAdjust::motionBlur(source, sigma, angle);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
}

// --- Normal compositing ---

constexpr int kSide = 4096;

struct Layers
{
    QImage backdrop = benchPixels(kSide, kSide, 7);
    QImage layer = benchPixels(kSide, kSide, 8);
    QImage device = backdrop.copy();

    // Puts the backdrop back under the next draw, outside the timed part.
    void resetDevice(benchmark::State &state)
    {
        state.PauseTiming();
        std::memcpy(device.bits(), backdrop.constBits(), size_t(backdrop.sizeInBytes()));
        state.ResumeTiming();
    }
};

// The band numbers 0 … count - 1, for blockingMap.
std::vector<int> bandList(int count)
{
    std::vector<int> list(static_cast<size_t>(count));
    std::iota(list.begin(), list.end(), 0);
    return list;
}

Layers &layers()
{
    static Layers shared;
    return shared;
}

// The in-place floor: dst = f(src, dst) with the cheapest f there is, a saturating add of bytes,
// which the compiler vectorises. Every source-over of these pixels reads and writes at least as
// much; what it costs beyond this is arithmetic and overhead.
} // namespace

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
[[gnu::target_clones("avx2", "default"), gnu::optimize("O3")]]
#endif
void floor_rows(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine, int width,
                int height)
{
    for (int y = 0; y < height; ++y) {
        uchar *__restrict d = dst + y * dstBytesPerLine;
        const uchar *__restrict s = src + y * srcBytesPerLine;
        for (int i = 0; i < 4 * width; ++i) {
            const int sum = d[i] + s[i];
            d[i] = uchar(sum > 255 ? 255 : sum);
        }
    }
}

namespace {

void Normal_floor(benchmark::State &state, bool single)
{
    const BenchOneCore limit(single); // one CPU for every thread that takes a band
    Layers &l = layers();
    const int bands = 4 * poolThreads();
    const std::vector<int> list = bandList(bands);
    for (auto _ : state) {
        l.resetDevice(state);
        QtConcurrent::blockingMap(list, [&](int band) {
            const int top = kSide * band / bands;
            const int bottom = kSide * (band + 1) / bands;
            floor_rows(l.device.bits() + top * l.device.bytesPerLine(), l.device.bytesPerLine(),
                             l.layer.constBits() + top * l.layer.bytesPerLine(), l.layer.bytesPerLine(), kSide,
                             bottom - top);
        });
        benchmark::DoNotOptimize(l.device.constBits());
    }
    state.SetBytesProcessed(state.iterations() * qint64(kSide) * kSide * 4);
}

void Normal_qpainter(benchmark::State &state)
{
    Layers &l = layers();
    for (auto _ : state) {
        l.resetDevice(state);
        QPainter painter(&l.device);
        painter.drawImage(0, 0, l.layer);
        painter.end();
        benchmark::DoNotOptimize(l.device.constBits());
    }
    state.SetBytesProcessed(state.iterations() * qint64(kSide) * kSide * 4);
}

void Normal_draw(benchmark::State &state, double opacity)
{
    Layers &l = layers();
    LayerTransform t;
    t.width = kSide;
    t.height = kSide;
    t.sampling = LayerSampling::smooth;
    LayerRenderer::Options options;
    options.opacity = opacity;
    for (auto _ : state) {
        l.resetDevice(state);
        QPainter painter(&l.device);
        LayerRenderer::draw(l.layer, t, t.center(), painter, options);
        painter.end();
        benchmark::DoNotOptimize(l.device.constBits());
    }
    state.SetBytesProcessed(state.iterations() * qint64(kSide) * kSide * 4);
}

// --- Hand-blended modes ---

// The layers in another format, each in huge pages from the raster allocator as the documents' are.
struct FormatLayers
{
    QImage backdrop;
    QImage layer;
    QImage device;

    explicit FormatLayers(QImage::Format format)
        : backdrop(RasterMemory::allocate(kSide, kSide, format))
        , layer(RasterMemory::allocate(kSide, kSide, format))
        , device(RasterMemory::allocate(kSide, kSide, format))
    {
        QPainter(&backdrop).drawImage(0, 0, layers().backdrop);
        QPainter(&layer).drawImage(0, 0, layers().layer);
    }
};

FormatLayers &argbLayers()
{
    static FormatLayers shared(QImage::Format_ARGB32_Premultiplied);
    return shared;
}

// QPainter's Multiply of the layer over the backdrop, in row bands on the pool, in the images'
// format: ARGB32 premultiplied (QPainter's fastest) or the documents' RGBA8888 premultiplied.
void Hand_qpainterMultiply(benchmark::State &state, bool single, bool argb)
{
    const BenchOneCore limit(single); // one CPU for every thread that takes a band
    Layers &l = layers();
    QImage &device = argb ? argbLayers().device : l.device;
    const QImage &backdrop = argb ? argbLayers().backdrop : l.backdrop;
    const QImage &layer = argb ? argbLayers().layer : l.layer;
    const int bands = 2 * poolThreads();
    const std::vector<int> list = bandList(bands);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(device.bits(), backdrop.constBits(), size_t(backdrop.sizeInBytes()));
        state.ResumeTiming();
        QtConcurrent::blockingMap(list, [&](int band) {
            const int top = kSide * band / bands;
            const int rows = kSide * (band + 1) / bands - top;
            QImage view(device.bits() + qsizetype(top) * device.bytesPerLine(), kSide, rows, device.bytesPerLine(),
                        device.format());
            QPainter painter(&view);
            painter.setCompositionMode(QPainter::CompositionMode_Multiply);
            painter.drawImage(QPointF(0, -top), layer);
        });
        benchmark::DoNotOptimize(device.constBits());
    }
    state.SetBytesProcessed(state.iterations() * qint64(kSide) * kSide * 4);
}

const QImage &benchMask()
{
    static const QImage mask = [] {
        QImage grey = RasterMemory::allocate(kSide, kSide, QImage::Format_Grayscale8);
        for (int y = 0; y < kSide; ++y) {
            uchar *p = grey.scanLine(y);
            for (int x = 0; x < kSide; ++x)
                p[x] = uchar((x + 3 * y) & 0xff);
        }
        return grey;
    }();
    return mask;
}

void Hand_draw(benchmark::State &state, LayerBlendMode mode, bool masked, bool single)
{
    const BenchOneCore limit(single); // one CPU for every thread that takes a band
    Layers &l = layers();
    LayerTransform t;
    t.width = kSide;
    t.height = kSide;
    t.sampling = LayerSampling::smooth;
    LayerRenderer::Options options;
    options.opacity = 0.8;
    options.blendMode = mode;
    if (masked)
        options.mask = benchMask();
    for (auto _ : state) {
        l.resetDevice(state);
        QPainter painter(&l.device);
        LayerRenderer::draw(l.layer, t, t.center(), painter, options);
        painter.end();
        benchmark::DoNotOptimize(l.device.constBits());
    }
    state.SetBytesProcessed(state.iterations() * qint64(kSide) * kSide * 4);
}

// --- Flattening ---

constexpr int kFlatWidth = 4000;
constexpr int kFlatHeight = 3000;
constexpr int kFlatLayers = 10;

struct FlatProject
{
    std::vector<QImage> layers;
    ProjectSnapshot snapshot;
    FlatProject()
    {
        snapshot.manifest.width = kFlatWidth;
        snapshot.manifest.height = kFlatHeight;
        for (int n = 0; n < kFlatLayers; ++n) {
            layers.push_back(benchPixels(kFlatWidth, kFlatHeight, quint32(20 + n)));
            ProjectLayerRecord record;
            record.id = QUuid(0xf1a70000u + uint(n), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
            record.imageFile = QStringLiteral("%1.png").arg(n);
            record.transform.width = kFlatWidth;
            record.transform.height = kFlatHeight;
            record.transform.sampling = LayerSampling::smooth;
            snapshot.images.emplace(record.id, ImportedImage(layers.back(), QImage(), QStringLiteral("layer")));
            snapshot.manifest.layers.push_back(record);
        }
    }
};

FlatProject &flatProject()
{
    static FlatProject shared;
    return shared;
}

void Flatten_qpainterBands(benchmark::State &state)
{
    FlatProject &f = flatProject();
    QImage canvas = RasterMemory::allocate(kFlatWidth, kFlatHeight, QImage::Format_RGBA8888_Premultiplied);
    const int bands = 2 * poolThreads();
    const std::vector<int> list = bandList(bands);
    for (auto _ : state) {
        std::memset(canvas.bits(), 0, size_t(canvas.sizeInBytes()));
        for (const QImage &layer : f.layers) {
            QtConcurrent::blockingMap(list, [&](int band) {
                const int top = kFlatHeight * band / bands;
                const int rows = kFlatHeight * (band + 1) / bands - top;
                QImage view(canvas.bits() + qsizetype(top) * canvas.bytesPerLine(), kFlatWidth, rows,
                            canvas.bytesPerLine(), canvas.format());
                QPainter painter(&view);
                painter.drawImage(QPointF(0, -top), layer);
            });
        }
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.SetBytesProcessed(state.iterations() * qint64(kFlatWidth) * kFlatHeight * 4 * kFlatLayers);
}

void Flatten_render(benchmark::State &state)
{
    FlatProject &f = flatProject();
    for (auto _ : state) {
        const ExportRaster raster = ImageExporter::render(f.snapshot);
        benchmark::DoNotOptimize(raster.image.constBits());
    }
    state.SetBytesProcessed(state.iterations() * qint64(kFlatWidth) * kFlatHeight * 4 * kFlatLayers);
}

const bool registered = [] {
    const auto ms = [](benchmark::internal::Benchmark *b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); };
    ms(benchmark::RegisterBenchmark("Halve/baseline_opencv_inter_area_output_reused/all_threads", Halve_opencv,
                                    false));
    ms(benchmark::RegisterBenchmark("Halve/halve/all_threads", Halve_halve, false));
    ms(benchmark::RegisterBenchmark("Halve/floor/all_threads", Halve_floor, false));
    ms(benchmark::RegisterBenchmark("HalveOneThread/baseline_opencv_inter_area_output_reused", Halve_opencv, true));
    ms(benchmark::RegisterBenchmark("HalveOneThread/halve", Halve_halve, true));
    ms(benchmark::RegisterBenchmark("HalveOneThread/floor", Halve_floor, true));
    // Either goal will do: the filter does more than OpenCV's box.
    benchGoal("HalveOneThread/halve", "HalveOneThread/baseline_opencv_inter_area_output_reused", 1.5, "halve");
    benchGoal("HalveOneThread/halve", "HalveOneThread/floor", 3.0, "halve");
    // σ 1, 3 and 5 take the small-radius path, where OpenCV's fixed-point kernel is at its best; σ 10
    // and up the float strips, where both sides' work grows with σ. The rows name the work and the
    // threads of each side: OpenCV's GaussianBlur with zero borders beside gaussian_blur with zero
    // edges, the pool's threads (the caller among them) beside as many of OpenCV's, or one beside one.
    for (const int sigma : {1, 3, 5, 10, 25, 50, 100})
        for (const bool single : {false, true}) {
            const std::string group = "Gauss" + std::to_string(sigma) + (single ? "OneThread/" : "/");
            const std::string threads =
                single ? "_1_thread" : "_" + std::to_string(QThread::idealThreadCount()) + "_threads";
            const std::string baseline = group + "baseline_opencv_GaussianBlur_zero_border_output_reused" + threads;
            const std::string candidate = group + "gaussian_blur_zero_edges" + threads;
            ms(benchmark::RegisterBenchmark(baseline.c_str(), Gauss_opencv, double(sigma), single));
            ms(benchmark::RegisterBenchmark(candidate.c_str(), Gauss_blur, double(sigma), single));
            if (sigma == 10)
                ms(benchmark::RegisterBenchmark((group + "floor_copy" + threads).c_str(), Gauss_floor, single));
            benchGoal(candidate, baseline, 1.0);
        }
    ms(benchmark::RegisterBenchmark("Motion50/baseline_gaussian_blur_2000", Motion_gaussian, 50.0));
    ms(benchmark::RegisterBenchmark("Motion50/motion_blur_2000_angle_0", Motion_motion, 50.0, 0.0));
    ms(benchmark::RegisterBenchmark("Motion50/motion_blur_2000_angle_0.5", Motion_motion, 50.0, 0.5));
    ms(benchmark::RegisterBenchmark("Normal/baseline_floor", Normal_floor, false));
    ms(benchmark::RegisterBenchmark("Normal/qpainter_one_call", Normal_qpainter));
    ms(benchmark::RegisterBenchmark("Normal/draw", Normal_draw, 1.0));
    ms(benchmark::RegisterBenchmark("Normal/draw_opacity_0.8", Normal_draw, 0.8));
    ms(benchmark::RegisterBenchmark("NormalMasked/baseline_unmasked_draw_opacity_0.8", Hand_draw,
                                    LayerBlendMode::normal, false, false));
    ms(benchmark::RegisterBenchmark("NormalMasked/masked_draw_opacity_0.8", Hand_draw, LayerBlendMode::normal, true,
                                    false));
    ms(benchmark::RegisterBenchmark("HandBlend/baseline_qpainter_multiply_argb32pm_row_bands", Hand_qpainterMultiply,
                                    false, true));
    ms(benchmark::RegisterBenchmark("HandBlend/floor", Normal_floor, false));
    for (const LayerBlendMode mode : allLayerBlendModes) {
        if (!HslBlend::handles(mode))
            continue;
        const std::string name = rawValue(mode).toStdString();
        ms(benchmark::RegisterBenchmark(("HandBlend/" + name).c_str(), Hand_draw, mode, false, false));
        ms(benchmark::RegisterBenchmark(("HandBlend/" + name + " masked").c_str(), Hand_draw, mode, true, false));
    }
    // The same on one thread: the cost per pixel, which a machine shared with other work shows more
    // steadily than the all-thread ratios.
    ms(benchmark::RegisterBenchmark("HandBlendOneThread/baseline_qpainter_multiply_argb32pm", Hand_qpainterMultiply,
                                    true, true));
    ms(benchmark::RegisterBenchmark("HandBlendOneThread/floor", Normal_floor, true));
    // What QPainter costs in the documents' own format, which is not its fastest.
    ms(benchmark::RegisterBenchmark("HandBlendOneThread/qpainter_multiply_rgba8888pm_documents_format",
                                    Hand_qpainterMultiply, true, false));
    for (const LayerBlendMode mode : allLayerBlendModes) {
        if (!HslBlend::handles(mode))
            continue;
        const std::string name = "HandBlendOneThread/" + rawValue(mode).toStdString();
        ms(benchmark::RegisterBenchmark(name.c_str(), Hand_draw, mode, false, true));
        benchGoal(name, "HandBlendOneThread/baseline_qpainter_multiply_argb32pm", 1.0 / 3.0);
        benchGoal(name, "HandBlendOneThread/floor", 4.0);
    }
    ms(benchmark::RegisterBenchmark("Flatten10/baseline_qpainter_row_bands", Flatten_qpainterBands));
    ms(benchmark::RegisterBenchmark("Flatten10/render", Flatten_render));
    return true;
}();

} // namespace
