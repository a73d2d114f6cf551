/*
 * Times warping one large layer onto four moved corners against QPainter and OpenCV, then times
 * repeated preview requests and an inspector refresh in an editing session. warpWith, painterWarp
 * and openCvWarp hold the warp loops, and thin wrappers choose the corners and size limit. The
 * cache timings open a distort and request the preview once before the loop, so the loop measures
 * repeats. The inspector and its copying baseline share one session of many layers.
 */
#include "document/DistortWarp.h"
#include "session/EditorSession.h"
#include "document/widgets/TransformInspector.h"

#include "BenchPixels.h"

#include <benchmark/benchmark.h>

#include <QPainter>
#include <QPolygonF>
#include <QThreadPool>

#include <map>
#include <vector>

#ifdef VELLANOR_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

// The four-corner warp of a 4000 × 3000 layer onto a perspective quadrilateral, full size and as
// a 2048-pixel preview, beside OpenCV's bilinear warpPerspective of the same bytes on one thread;
// a bow-tie beside the same; the cached previews beside a std::map lookup; and the transform
// bar's synchronize on 10,000 selected layers beside one copy of the layer vector.
namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Corners run clockwise from the top left, and both baselines pair them by index with the source
// corners. Their bounds start at (100, 100) and measure 3800 × 2800; painterWarp has these numbers
// written in, so they must change together.
const DistortWarp::Corners perspective{QPointF(200, 100), QPointF(3900, 400), QPointF(3700, 2900),
                                       QPointF(100, 2700)};
// The two right-hand corners are swapped, so the top and bottom edges cross at (2000, 1500) and
// leave two triangles.
const DistortWarp::Corners bowTie{QPointF(100, 100), QPointF(3900, 2900), QPointF(3900, 100),
                                  QPointF(100, 2900)};

const QImage &layerPixels()
{
    static const QImage pixels = benchPixels(kWidth, kHeight, 11);
    return pixels;
}

LayerTransform layerBox()
{
    LayerTransform box;
    box.width = kWidth;
    box.height = kHeight;
    return box;
}

// Counts the source layer's 48,000,000 bytes per iteration, for previews too, so the rate compares
// time per layer, not per output pixel.
void setPixels(benchmark::State &state)
{
    state.SetBytesProcessed(state.iterations() * qint64(kWidth) * kHeight * 4);
}

// An empty maxSide asks for full size. The result lives inside the loop, so creating and releasing
// it is part of the time, as in both baselines.
void warpWith(benchmark::State &state, const DistortWarp::Corners &corners, std::optional<double> maxSide)
{
    const QImage &image = layerPixels();
    for (auto _ : state) {
        const WarpedImage warped = DistortWarp::warp(image, layerBox(), corners, false, maxSide);
        benchmark::DoNotOptimize(warped.image.constBits());
    }
    setPixels(state);
}

void DistortWarp_convex(benchmark::State &state)
{
    warpWith(state, perspective, std::nullopt);
}

void DistortWarp_bowTie(benchmark::State &state)
{
    warpWith(state, bowTie, std::nullopt);
}

void DistortPreview_warp2048(benchmark::State &state)
{
    warpWith(state, perspective, 2048.0);
}

// QPainter drawing the same quad-to-quad map into one raster, on one thread.
void painterWarp(benchmark::State &state, std::optional<double> maxSide)
{
    const QImage &image = layerPixels();
    // A limit of 2048 gives a scale of about 0.539 and a raster 1510 rows high; min keeps a large
    // limit from enlarging.
    const double scale = maxSide ? std::min(1.0, *maxSide / 3800.0) : 1.0;
    QPolygonF to;
    for (const QPointF &p : perspective)
        to << (p - QPointF(100, 100)) * scale;
    QTransform map;
    // A QPolygonF made from a rectangle repeats its first point at the end, while quadToQuad needs
    // exactly four points.
    QTransform::quadToQuad(QPolygonF(QRectF(0, 0, kWidth, kHeight)).mid(0, 4), to, map);
    for (auto _ : state) {
        QImage out(int(std::ceil(3800 * scale)), int(std::ceil(2800 * scale)), QImage::Format_RGBA8888_Premultiplied);
        // A new QImage is uninitialised, and the area outside the quadrilateral is not painted.
        out.fill(0);
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setTransform(map);
        painter.drawImage(QPointF(0, 0), image);
        painter.end();
        benchmark::DoNotOptimize(out.constBits());
    }
    setPixels(state);
}

void DistortWarp_painter1(benchmark::State &state)
{
    painterWarp(state, std::nullopt);
}

void DistortPreview_painter1(benchmark::State &state)
{
    painterWarp(state, 2048.0);
}

#ifdef VELLANOR_BENCH_OPENCV
// OpenCV's bilinear perspective warp of the same bytes into the bounds of the quadrilateral,
// scaled to fit maxSide when given; one thread.
void openCvWarp(benchmark::State &state, std::optional<double> maxSide)
{
    const QImage &image = layerPixels();
    const cv::Mat source(image.height(), image.width(), CV_8UC4, const_cast<uchar *>(image.constBits()),
                         size_t(image.bytesPerLine()));
    // Starts the bounds at the first corner and widens them by each one. Rounded outwards to whole
    // pixels, they come to 3800 × 2800 here.
    double left = perspective[0].x(), top = perspective[0].y(), right = left, bottom = top;
    for (const QPointF &p : perspective) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    left = std::floor(left);
    top = std::floor(top);
    const double width = std::ceil(right) - left, height = std::ceil(bottom) - top;
    const double scale = maxSide ? std::min(1.0, *maxSide / std::max(width, height)) : 1.0;
    std::vector<cv::Point2f> from{{0, 0}, {float(kWidth), 0}, {float(kWidth), float(kHeight)}, {0, float(kHeight)}};
    std::vector<cv::Point2f> to;
    // Shifts the bounds to the origin and scales. The order must match from, because
    // getPerspectiveTransform pairs points by index.
    for (const QPointF &p : perspective)
        to.emplace_back(float((p.x() - left) * scale), float((p.y() - top) * scale));
    const cv::Mat map = cv::getPerspectiveTransform(from, to);
    const cv::Size size(int(std::ceil(width * scale)), int(std::ceil(height * scale)));
    cv::setNumThreads(1);
    for (auto _ : state) {
        cv::Mat out;
        cv::warpPerspective(source, out, map, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        benchmark::DoNotOptimize(out.data);
    }
    // The thread count is process-wide, so the default is restored for later benchmarks.
    cv::setNumThreads(-1);
    setPixels(state);
}

void DistortWarp_baseline_opencv1(benchmark::State &state)
{
    openCvWarp(state, std::nullopt);
}

void DistortPreview_baseline_opencv1(benchmark::State &state)
{
    openCvWarp(state, 2048.0);
}
#endif

// A session with one 4000 × 3000 layer under an open distort, with a linked mask.
struct DistortSession
{
    EditorSession session;
    // maskTarget opens the distort on the mask instead of the layer's pixels: it selects the mask
    // and turns off LayerMask's last flag.
    DistortSession(bool maskTarget)
    {
        CanvasDocument document(kWidth, kHeight);
        ImageLayer layer(ImportedImage(layerPixels(), QImage(), QStringLiteral("bench")), QPointF(0, 0));
        QImage grey(kWidth, kHeight, QImage::Format_Grayscale8);
        grey.fill(200);
        layer.mask = LayerMask(ImportedImage(grey, grey.scaled(96, 72), QStringLiteral("Layer Mask")), true,
                               std::nullopt, !maskTarget);
        document.layers = {layer};
        session.document = document;
        // Order matters from here: beginTransform is given no layer, so the document, selection
        // and mask flag must already be in the session, and the corners can move only once the
        // distort is open.
        session.setActiveLayerID(layer.id);
        session.selectedLayerIDs = {layer.id};
        session.isMaskSelected = maskTarget;
        session.beginTransform(false, false);
        session.beginDistort();
        session.previewCorners(perspective);
    }
};

// A lookup among 16 random ids, as a yardstick for a cached preview. The key comes from the map
// itself, so every find succeeds.
void DistortCache_baseline_map(benchmark::State &state)
{
    std::map<QUuid, DistortPreviewCache> map;
    for (int i = 0; i < 16; ++i)
        map[QUuid::createUuid()] = DistortPreviewCache{};
    const QUuid key = map.begin()->first;
    for (auto _ : state)
        benchmark::DoNotOptimize(map.find(key));
}

void DistortCache_distortPreview(benchmark::State &state)
{
    DistortSession bench(false);
    const ImageLayer &layer = bench.session.document->layers[0];
    bench.session.distortPreview(layer); // the one warp
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.session.distortPreview(layer));
}

void DistortCache_maskDistortPreview(benchmark::State &state)
{
    DistortSession bench(true);
    const ImageLayer &layer = bench.session.document->layers[0];
    // Takes the first request out of the timing; neither the corners nor the layer change
    // afterwards.
    bench.session.maskDistortPreview(layer);
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.session.maskDistortPreview(layer));
}

// 10,000 small pixel layers, all selected.
struct ManyLayers
{
    EditorSession session;
    ManyLayers()
    {
        CanvasDocument document(2000, 2000);
        const QImage pixel = benchPixels(4, 4, 3);
        const ImportedImage raster(pixel, pixel, QStringLiteral("layer"));
        QSet<QUuid> all;
        for (int i = 0; i < 10'000; ++i) {
            // A grid of 100 columns, 10 pixels apart: layer 1234 lands at (340, 120) and the last
            // at (990, 990), inside the canvas.
            ImageLayer layer(raster, QPointF(i % 100 * 10, i / 100 * 10));
            all.insert(layer.id);
            document.layers.push_back(std::make_shared<const ImageLayer>(layer));
        }
        session.document = document;
        session.setActiveLayerID(document.layers.back().id);
        session.selectedLayerIDs = all;
    }
};

// Both timings ask for the session before their loops, so building 10,000 layers is not measured.
ManyLayers &manyLayers()
{
    static ManyLayers shared;
    return shared;
}

void TransformSync_baseline_copy(benchmark::State &state)
{
    const LayerList &layers = manyLayers().session.document->layers;
    for (auto _ : state) {
        // Copies the layers by value, not as shared pointers, and destroys them within the
        // iteration.
        std::vector<ImageLayer> copy(layers.begin(), layers.end());
        benchmark::DoNotOptimize(copy.data());
    }
}

void TransformSync_synchronize(benchmark::State &state)
{
    // Built once outside the loop, and the loop itself alters nothing in the session, so this is
    // the cost of refreshing an unchanged selection.
    TransformInspector bar(manyLayers().session, nullptr);
    for (auto _ : state)
        bar.synchronize();
}

} // namespace

#ifdef VELLANOR_BENCH_OPENCV
// Wall-clock time, because the default CPU time covers only the calling thread and would miss work
// on pool threads.
BENCHMARK(DistortWarp_baseline_opencv1)->Name("DistortWarp/baseline_opencv1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DistortPreview_baseline_opencv1)->Name("DistortPreview/baseline_opencv1")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
BENCHMARK(DistortWarp_painter1)->Name("DistortWarp/painter1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DistortPreview_painter1)->Name("DistortPreview/painter1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DistortWarp_convex)->Name("DistortWarp/convex")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DistortWarp_bowTie)->Name("DistortWarp/bowTie")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DistortPreview_warp2048)->Name("DistortPreview/warp2048")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DistortCache_baseline_map)->Name("DistortCache/baseline_map");
BENCHMARK(DistortCache_distortPreview)->Name("DistortCache/distortPreview");
BENCHMARK(DistortCache_maskDistortPreview)->Name("DistortCache/maskDistortPreview");
BENCHMARK(TransformSync_baseline_copy)->Name("TransformSync/baseline_copy")->Unit(benchmark::kMicrosecond);
BENCHMARK(TransformSync_synchronize)->Name("TransformSync/synchronize")->Unit(benchmark::kMicrosecond);
