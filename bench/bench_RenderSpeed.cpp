#include "document/LayerBlendMode.h"
#include "document/LayerTransform.h"
#include "filters/pixels/PixelAdjust.h"
#include "io/ImageExporter.h"
#include "raster/ImportedImage.h"
#include "document/ProjectSnapshot.h"
#include "render/DownsampleCache.h"
#include "render/HslBlend.h"
#include "render/LayerRenderer.h"
#include "raster/RasterMemory.h"

#include "BenchPixels.h"

#include <benchmark/benchmark.h>

#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <cstring>
#include <string>
#include <numeric>
#include <vector>

#if defined(VELLANOR_BENCH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

// The render kernels beside the yardsticks users know, in the same process on the same data and
// the same threads (the global pool's count; OpenCV is given as many):
// - Halve: DownsampleCache::halve of 8000 × 6000 premultiplied RGBA beside OpenCV resize INTER_AREA
//   to half size, on all threads and on one.
// - Gauss10 / Gauss50: PixelAdjust::gaussianBlur of 6000 × 4000 (24 MP) beside OpenCV GaussianBlur
//   with the same sigma and zero borders.
// - Motion50: PixelAdjust::motionBlur of 2000 × 2000 at sigma 50 beside the Gaussian blur of the same
//   sigma.
// - HandBlend: every mode QPainter lacks, drawn by LayerRenderer::draw as in Normal (opacity 0.8,
//   unmasked and masked), beside QPainter's Multiply in row bands and the in-place floor;
//   HandBlendOneThread: the same with the pool held to one thread.
// - Normal: LayerRenderer::draw of a 4096² Normal layer with partial alpha into premultiplied RGBA
//   beside the in-place floor, a premultiplied source-over loop over the same pixels in row bands.
// - Flatten10: ImageExporter::render of 10 Normal layers of 4000 × 3000 with partial alpha beside
//   QPainter drawing the same layers in row bands on the same threads into a canvas it reuses.
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true: the ratios are
// then taken between medians of interleaved runs.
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

// Limits the global pool to one thread for the benchmark's duration.
class PoolLimit
{
public:
    explicit PoolLimit(bool single)
        : saved(poolThreads())
    {
        if (single)
            QThreadPool::globalInstance()->setMaxThreadCount(1);
    }
    ~PoolLimit() { QThreadPool::globalInstance()->setMaxThreadCount(saved); }

private:
    int saved;
};

#if defined(VELLANOR_BENCH_OPENCV)
cv::Mat view(const QImage &image)
{
    return cv::Mat(image.height(), image.width(), image.depth() == 8 ? CV_8UC1 : CV_8UC4,
                   const_cast<uchar *>(image.constBits()), size_t(image.bytesPerLine()));
}
#endif

// --- Halving ---

const QImage &halveSource()
{
    static const QImage image = picture(8000, 6000);
    return image;
}

void Halve_opencv(benchmark::State &state, bool single, bool reuse)
{
#if defined(VELLANOR_BENCH_OPENCV)
    const QImage &source = halveSource();
    cv::setNumThreads(single ? 1 : poolThreads());
    cv::Mat kept;
    for (auto _ : state) {
        // A fresh result each time, as every halving makes one; or, to show what the first touch
        // of its pages costs, one result written over and over.
        cv::Mat fresh;
        cv::Mat &out = reuse ? kept : fresh;
        cv::resize(view(source), out, cv::Size((source.width() + 1) / 2, (source.height() + 1) / 2), 0, 0,
                   cv::INTER_AREA);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
#else
    (void)single;
    (void)reuse;
    state.SkipWithError("built without OpenCV");
#endif
}

void Halve_halve(benchmark::State &state, bool single)
{
    const QImage &source = halveSource();
    const PoolLimit limit(single);
    for (auto _ : state) {
        const std::optional<QImage> half = DownsampleCache::halve(source, !single);
        benchmark::DoNotOptimize(half->constBits());
    }
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
}

// --- Gaussian blur ---

const QImage &blurSource()
{
    static const QImage image = picture(6000, 4000);
    return image;
}

void Gauss_opencv(benchmark::State &state, double sigma)
{
#if defined(VELLANOR_BENCH_OPENCV)
    const QImage &source = blurSource();
    cv::setNumThreads(poolThreads());
    for (auto _ : state) {
        cv::Mat out; // a fresh result each time, as every blur makes one
        cv::GaussianBlur(view(source), out, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
#else
    (void)sigma;
    state.SkipWithError("built without OpenCV");
#endif
}

void Gauss_pixelAdjust(benchmark::State &state, double sigma)
{
    const QImage &source = blurSource();
    for (auto _ : state) {
        const QImage out = PixelAdjust::gaussianBlur(source, sigma, false);
        benchmark::DoNotOptimize(out.constBits());
    }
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
    const PoolLimit limit(single);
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

void Hand_qpainterMultiply(benchmark::State &state, bool single)
{
    const PoolLimit limit(single);
    Layers &l = layers();
    const int bands = 2 * poolThreads();
    const std::vector<int> list = bandList(bands);
    for (auto _ : state) {
        l.resetDevice(state);
        QtConcurrent::blockingMap(list, [&](int band) {
            const int top = kSide * band / bands;
            const int rows = kSide * (band + 1) / bands - top;
            QImage view(l.device.bits() + qsizetype(top) * l.device.bytesPerLine(), kSide, rows,
                        l.device.bytesPerLine(), l.device.format());
            QPainter painter(&view);
            painter.setCompositionMode(QPainter::CompositionMode_Multiply);
            painter.drawImage(QPointF(0, -top), l.layer);
        });
        benchmark::DoNotOptimize(l.device.constBits());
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
    const PoolLimit limit(single);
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
    ms(benchmark::RegisterBenchmark("Halve/baseline_opencv_inter_area/all_threads", Halve_opencv, false, false));
    ms(benchmark::RegisterBenchmark("Halve/halve/all_threads", Halve_halve, false));
    ms(benchmark::RegisterBenchmark("HalveOneThread/baseline_opencv_inter_area", Halve_opencv, true, false));
    ms(benchmark::RegisterBenchmark("HalveOneThread/halve", Halve_halve, true));
    ms(benchmark::RegisterBenchmark("HalveWarmOpenCV/baseline_opencv_inter_area_output_reused/all_threads",
                                    Halve_opencv, false, true));
    ms(benchmark::RegisterBenchmark("HalveWarmOpenCV/halve/all_threads", Halve_halve, false));
    ms(benchmark::RegisterBenchmark("Gauss10/baseline_opencv", Gauss_opencv, 10.0));
    ms(benchmark::RegisterBenchmark("Gauss10/gaussian_blur", Gauss_pixelAdjust, 10.0));
    ms(benchmark::RegisterBenchmark("Gauss50/baseline_opencv", Gauss_opencv, 50.0));
    ms(benchmark::RegisterBenchmark("Gauss50/gaussian_blur", Gauss_pixelAdjust, 50.0));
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
    ms(benchmark::RegisterBenchmark("HandBlend/baseline_qpainter_multiply_row_bands", Hand_qpainterMultiply, false));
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
    ms(benchmark::RegisterBenchmark("HandBlendOneThread/baseline_qpainter_multiply", Hand_qpainterMultiply, true));
    ms(benchmark::RegisterBenchmark("HandBlendOneThread/floor", Normal_floor, true));
    for (const LayerBlendMode mode : allLayerBlendModes) {
        if (!HslBlend::handles(mode))
            continue;
        const std::string name = rawValue(mode).toStdString();
        ms(benchmark::RegisterBenchmark(("HandBlendOneThread/" + name).c_str(), Hand_draw, mode, false, true));
    }
    ms(benchmark::RegisterBenchmark("Flatten10/baseline_qpainter_row_bands", Flatten_qpainterBands));
    ms(benchmark::RegisterBenchmark("Flatten10/render", Flatten_render));
    return true;
}();

} // namespace
