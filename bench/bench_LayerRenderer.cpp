/*
 * Times LayerRenderer::draw on full-size, oversized and turned layers, beside plain copies and
 * direct QPainter calls. The initialiser of a namespace-level constant registers the benchmarks at
 * program start and builds their names from blend mode, path, threads and size. The full-size and
 * oversized groups share one set of 4096 x 4096 images, built on first use. Several benchmarks
 * write its device image, so one that needs the backdrop there must restore it first. RenderTrace
 * objects live across a loop, and their counts divided by the iterations show what the renderer
 * did.
 */
#include "document/LayerBlendMode.h"
#include "document/LayerTransform.h"
#include "render/HslBlend.h"
#include "render/LayerRenderer.h"
#include "raster/RasterMemory.h"
#include "render/RenderTrace.h"

#include "BenchGoals.h"
#include "BenchPixels.h"

#include <benchmark/benchmark.h>

#include <QPainter>
#include <QThreadPool>

#include <cmath>
#include <cstring>
#include <string>

// Drawing a 4096 × 4096 layer with partial alpha into a 4096 × 4096 premultiplied RGBA8888 image
// through LayerRenderer::draw, for every blend mode: unmasked (the QPainter fast path for the
// modes QPainter has, the hand blend for the others) and masked (the offscreen surface path), on
// one pool thread and on all of them. Beside them in the same run: a memcpy of the same bytes and
// QPainter SourceOver on Format_ARGB32_Premultiplied (the group's baseline).
//
// Then a 30,000-pixel square layer of which only 100 × 100 pixels are visible: the surfaces must
// cover those pixels, not the layer (the "surface_pixels" counter). Its raster is a 300 × 300
// image stretched by its placement, so the benchmark itself allocates little.
namespace {

constexpr int kSide = 4096;

struct Images
{
    // Members are initialised in the order of declaration, and device copies backdrop, so backdrop
    // must stay above it.
    QImage backdrop = benchPixels(kSide, kSide, 7);
    QImage layer = benchPixels(kSide, kSide, 8);
    QImage mask = [] {
        QImage grey = RasterMemory::allocate(kSide, kSide, QImage::Format_Grayscale8);
        for (int y = 0; y < kSide; ++y) {
            // Each row runs through all values from 0 to 255, so a masked draw meets clear,
            // partial and full coverage. For example x = 10, y = 100 gives 310 & 255 = 54.
            uchar *p = grey.scanLine(y);
            for (int x = 0; x < kSide; ++x)
                p[x] = uchar((x + 3 * y) & 0xff);
        }
        return grey;
    }();
    QImage device = [this] {
        // Touched once here, so that no benchmark times the first touch of its pages.
        QImage image = RasterMemory::allocate(kSide, kSide, QImage::Format_RGBA8888_Premultiplied);
        std::memcpy(image.bits(), backdrop.constBits(), size_t(backdrop.sizeInBytes()));
        return image;
    }();
};

// Built on the first call, not during registration, so a run filtered to TurnedDraw never
// allocates these images. The reference is not const because benchmarks paint into device.
Images &images()
{
    static Images shared;
    return shared;
}

void setBytes(benchmark::State &state)
{
    // One pass counts as 4096 * 4096 * 4 = 67,108,864 bytes; 32 passes reach 2,147,483,648, one
    // more than a 32-bit int holds, hence the 64-bit product.
    state.SetBytesProcessed(state.iterations() * qint64(kSide) * kSide * 4);
}

// Limits the global pool to one thread for the benchmark's duration (the caller may help it).
class PoolLimit
{
public:
    // The initialiser list reads the old limit before the body changes it. With a pool of 8,
    // single gives 1 for the object's lifetime and the destructor puts 8 back; otherwise the
    // destructor just sets the unchanged value again. The pool is shared by the whole process, so
    // the object must not outlive its benchmark.
    explicit PoolLimit(bool single)
        : saved(QThreadPool::globalInstance()->maxThreadCount())
    {
        if (single)
            QThreadPool::globalInstance()->setMaxThreadCount(1);
    }
    ~PoolLimit() { QThreadPool::globalInstance()->setMaxThreadCount(saved); }

private:
    int saved;
};

// Overwrites the pixels in place and checks nothing: both images must have the same size and pixel
// layout.
void restore(QImage &device, const QImage &from)
{
    std::memcpy(device.bits(), from.constBits(), size_t(from.sizeInBytes()));
}

void LayerRenderer_baseline(benchmark::State &state)
{
    // Both conversions happen before the loop, so only drawing is timed. The target is not
    // refilled, so each pass draws over the result of the one before.
    QImage target = images().backdrop.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage source = images().layer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        // A new painter composes with SourceOver by default, so no mode is set.
        painter.drawImage(0, 0, source);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    setBytes(state);
}

// Leaves the layer's pixels in the shared device, so a later benchmark cannot expect the backdrop
// there.
void LayerRenderer_memcpy(benchmark::State &state)
{
    Images &b = images();
    for (auto _ : state) {
        std::memcpy(b.device.bits(), b.layer.constBits(), size_t(b.layer.sizeInBytes()));
        benchmark::DoNotOptimize(b.device.constBits());
    }
    setBytes(state);
}

void LayerRenderer_draw(benchmark::State &state, LayerBlendMode mode, bool masked, bool single)
{
    Images &b = images();
    const PoolLimit limit(single);
    LayerTransform t;
    t.width = kSide;
    t.height = kSide;
    t.sampling = LayerSampling::smooth;
    LayerRenderer::Options options;
    options.opacity = 0.8;
    options.blendMode = mode;
    // QImage is implicitly shared, so this passes the mask on without copying its pixels.
    if (masked)
        options.mask = b.mask;
    const RenderTrace trace;
    for (auto _ : state) {
        state.PauseTiming();
        // Blending again over the last result would make the input depend on the iteration count;
        // Multiply, for one, would keep darkening it. The clock is paused so that this copy of 67
        // million bytes is not timed.
        restore(b.device, b.backdrop);
        state.ResumeTiming();
        QPainter painter(&b.device);
        LayerRenderer::draw(b.layer, t, t.center(), painter, options);
        painter.end();
        benchmark::DoNotOptimize(b.device.constBits());
    }
    // Draws per iteration: 20 counted in 20 iterations gives 1, and 0 means the path was not
    // taken.
    state.counters["fast"] = double(trace.fastDraws) / double(state.iterations());
    state.counters["hand"] = double(trace.handBlends) / double(state.iterations());
    setBytes(state);
}

// Draws just the 100 x 100 pixels that HugeLayer_draw leaves visible, at 3996, 3996, from a source
// already cut to that size.
void HugeLayer_baseline(benchmark::State &state)
{
    QImage target(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    const QImage source = images().layer.copy(0, 0, 100, 100).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(kSide - 100, kSide - 100, source);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

// The layer starts at 3996 in both directions and is 30,000 wide and high, so only 100 columns and
// 100 rows fall on the device. The 300-pixel raster is stretched a hundredfold. The device is not
// restored between iterations.
void HugeLayer_draw(benchmark::State &state, LayerBlendMode mode, bool masked)
{
    Images &b = images();
    const QImage small = b.layer.copy(0, 0, 300, 300);
    LayerTransform t;
    t.x = kSide - 100;
    t.y = kSide - 100;
    t.width = 30000;
    t.height = 30000;
    t.sampling = LayerSampling::smooth;
    LayerRenderer::Options options;
    options.blendMode = mode;
    if (masked)
        options.mask = b.mask.copy(0, 0, 300, 300);
    const RenderTrace trace;
    for (auto _ : state) {
        QPainter painter(&b.device);
        LayerRenderer::draw(small, t, t.center(), painter, options);
        painter.end();
        benchmark::DoNotOptimize(b.device.constBits());
    }
    // A surface over the visible part needs about 100 * 100 = 10,000 pixels; one over the whole
    // layer would need 900,000,000.
    state.counters["surface_pixels"] = double(trace.surfacePixels) / double(state.iterations());
}

// A layer of side × side × 3/4 device pixels turned by 30°, Normal or Multiply at 80 %, smoothed,
// drawn onto a device just holding it: through LayerRenderer::draw, which fills row bands on the
// pool once the draw is large enough, and by one QPainter call.
struct TurnedDraw
{
    QImage layer;
    QImage device;
    LayerTransform transform;
    explicit TurnedDraw(int side)
        : layer(benchPixels(side, side * 3 / 4, 9))
    {
        // Size and angle must be set before placement is asked for the reach. The registered sides
        // are multiples of 4, so side * 3 / 4 is exact.
        transform.width = side;
        transform.height = side * 3 / 4;
        transform.angle = 30;
        transform.sampling = LayerSampling::smooth;
        // The bounds of the turned box around the origin. For side 128, a 128 x 96 box at 30°
        // reaches about 158.9 x 147.1, and rounding up plus 2 spare pixels makes the device 161 x
        // 150.
        const QRectF reach = LayerRenderer::placement(transform, QPointF())
                                 .mapRect(QRectF(-side / 2.0, -side * 3 / 8.0, side, side * 3 / 4.0));
        device = benchPixels(int(std::ceil(reach.width())) + 2, int(std::ceil(reach.height())) + 2, 10);
        // Centres the layer, which is possible only once the device size is known: for side 128, x
        // = 80.5 - 64 = 16.5 and y = 75 - 48 = 27.
        transform.x = device.width() / 2.0 - side / 2.0;
        transform.y = device.height() / 2.0 - side * 3 / 8.0;
    }
};

// Both variants run here, so they share layer, device size, opacity and smoothing. With banded
// set, LayerRenderer::draw still decides for itself whether to use bands, and the counter tells
// what it did.
void TurnedDraw_run(benchmark::State &state, LayerBlendMode mode, bool banded, int side)
{
    TurnedDraw d(side);
    // The placement carries the centre and the turn, so the rectangle itself is centred on the
    // origin.
    const QRectF rect(-d.transform.width / 2, -d.transform.height / 2, d.transform.width, d.transform.height);
    LayerRenderer::Options options;
    options.opacity = 0.8;
    options.blendMode = mode;
    const RenderTrace trace;
    for (auto _ : state) {
        QPainter painter(&d.device);
        if (banded) {
            LayerRenderer::draw(d.layer, d.transform, d.transform.center(), painter, options);
        } else {
            painter.setOpacity(0.8);
            // Every mode other than normal is drawn as Multiply here, so this baseline holds only
            // for the two modes registered below.
            painter.setCompositionMode(mode == LayerBlendMode::normal ? QPainter::CompositionMode_SourceOver
                                                                      : QPainter::CompositionMode_Multiply);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setTransform(LayerRenderer::placement(d.transform, d.transform.center()));
            painter.drawImage(rect, d.layer);
        }
        painter.end();
        benchmark::DoNotOptimize(d.device.constBits());
    }
    state.counters["banded"] = double(trace.bandedDraws) / double(state.iterations());
    // Counts the layer's pixels, not the device's: side 128 gives 128 * 96 * 4 = 49,152 bytes a
    // pass.
    state.SetBytesProcessed(state.iterations() * qint64(d.layer.width()) * d.layer.height() * 4);
}

// Makes a name part from a mode's text: letters are kept in lower case, and each run of other
// characters, digits included, becomes one underscore, with none at either end. "Soft Light" would
// give soft_light.
std::string slug(LayerBlendMode mode)
{
    std::string name = rawValue(mode).toLower().toStdString();
    std::string out;
    for (char c : name) {
        if (c >= 'a' && c <= 'z')
            out += c;
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    return out;
}

// The value is never the point: initialising it runs the registrations.
const bool registered = [] {
    benchmark::RegisterBenchmark("LayerRenderer/baseline_qpainter_source_over_argb32pm", LayerRenderer_baseline)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("LayerRenderer/memcpy", LayerRenderer_memcpy)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    for (const LayerBlendMode mode : allLayerBlendModes) {
        // This label is a forecast from HslBlend::handles; the fast and hand counters report the
        // path really taken.
        const std::string unmasked = HslBlend::handles(mode) ? "hand_blend" : "qpainter";
        for (const bool single : {true, false}) {
            const std::string threads = single ? "1_thread" : "all_threads";
            // The values after the function reach LayerRenderer_draw behind the state, as mode,
            // masked and single.
            benchmark::RegisterBenchmark(("LayerRenderer/" + slug(mode) + "/" + unmasked + "/" + threads).c_str(),
                                         LayerRenderer_draw, mode, false, single)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark(("LayerRenderer/" + slug(mode) + "/masked_surface/" + threads).c_str(),
                                         LayerRenderer_draw, mode, true, single)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    }
    // Two modes, seven sizes and two variants make 28 benchmarks, with one goal for each of the 14
    // pairs.
    for (const auto &[name, mode] : {std::pair{"normal", LayerBlendMode::normal},
                                     std::pair{"multiply", LayerBlendMode::multiply}})
        for (const int side : {128, 192, 256, 384, 512, 1024, 4096}) {
            const std::string group = "TurnedDraw/" + std::string(name) + "/" + std::to_string(side);
            benchmark::RegisterBenchmark((group + "/baseline_one_call").c_str(), TurnedDraw_run, mode, false, side)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark((group + "/draw").c_str(), TurnedDraw_run, mode, true, side)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
            // Bands are worth their start-up wherever the draw takes them.
            benchGoal(group + "/draw", group + "/baseline_one_call", 1.0);
        }
    benchmark::RegisterBenchmark("HugeLayer/baseline_qpainter_100x100", HugeLayer_baseline)
        ->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("HugeLayer/normal/qpainter", HugeLayer_draw, LayerBlendMode::normal, false)
        ->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("HugeLayer/normal/masked_surface", HugeLayer_draw, LayerBlendMode::normal, true)
        ->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("HugeLayer/soft_light/hand_blend", HugeLayer_draw, LayerBlendMode::softLight, false)
        ->Unit(benchmark::kMicrosecond)->UseRealTime();
    return true;
}();

} // namespace
