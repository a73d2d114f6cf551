#include "document/LayerAdjustment.h"
#include "filters/FilterEdit.h"
#include "filters/HueSaturationFilter.h"
#include "filters/LevelsFilter.h"
#include "filters/PixelFilter.h"
#include "render/DownsampleCache.h"
#include "render/FrameComposer.h"
#include "canvas/widgets/CanvasView.h"
#include "filters/widgets/HueSaturationSheet.h"
#include "filters/widgets/LevelsSheet.h"
#include "io/ImageExporter.h"
#include "raster/BrushRaster.h"
#include "session/AdjustmentInputRender.h"
#include "session/EditorSession.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThreadPool>

#include "BenchGoals.h"
#include "BenchPixels.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>


// Adjustment layers as the renderer applies them, at 3840 × 2160 (the canvas adjusts on the GUI
// thread at every repaint) and 10000 × 10000, opaque (argument 1 = 0) and with varied alpha (1),
// beside equal-work baselines (below), a copy of the bytes and a copy through a four-channel
// OpenCV lookup table.
namespace {

QImage source(const benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = width == 3840 ? 2160 : width;
    QImage image = benchPixels(width, height, 51);
    if (state.range(1) == 0) {
        for (int y = 0; y < height; ++y) {
            uchar *p = image.scanLine(y);
            for (int x = 0; x < width; ++x, p += 4)
                p[3] = 255;
        }
    }
    return image;
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->ArgsProduct({{3840, 10000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void runAdjustment(benchmark::State &state, const LayerAdjustment &adjustment)
{
    const QImage image = source(state);
    for (auto _ : state) {
        QImage out = adjustment.apply(image, std::nullopt, 1);
        benchmark::DoNotOptimize(out.constBits());
    }
}

// The adjustments the groups apply.
LayerAdjustment levelsAdjustment()
{
    LayerAdjustment adjustment;
    adjustment.kind = AdjustmentKind::levels;
    adjustment.levels.ranges[0] = LevelRange{20, 1.8, 230, 10, 240};
    return adjustment;
}

LayerAdjustment curvesAdjustment()
{
    LayerAdjustment adjustment;
    adjustment.kind = AdjustmentKind::curves;
    adjustment.curves.channels[0] = {{0, 0}, {64, 90}, {255, 255}};
    return adjustment;
}

LayerAdjustment hueSaturationAdjustment()
{
    LayerAdjustment adjustment;
    adjustment.kind = AdjustmentKind::hueSaturation;
    adjustment.hue = 30;
    adjustment.saturation = -20;
    return adjustment;
}

void BM_ApplyLevels(benchmark::State &state)
{
    runAdjustment(state, levelsAdjustment());
}
BENCHMARK(BM_ApplyLevels)->Apply(sizes);

void BM_ApplyCurves(benchmark::State &state)
{
    runAdjustment(state, curvesAdjustment());
}
BENCHMARK(BM_ApplyCurves)->Apply(sizes);

void BM_ApplyHueSaturation(benchmark::State &state)
{
    runAdjustment(state, hueSaturationAdjustment());
}
BENCHMARK(BM_ApplyHueSaturation)->Apply(sizes);

// The equal-work baselines of the three groups above: the same formula, written plainly, after
// the same copy of the source into a new raster (BrushRaster::copy, as each adjustment returns a
// new raster), in the same bands on the same threads. The byte curves of Levels and Curves are
// the adjustment's own, read each run from its result on a 256-pixel opaque ramp; opaque pixels
// then go through a four-channel cv::LUT (alpha to itself), varied alpha through benchCurvePixels
// (un-premultiply by the exact byte table, map, premultiply). Hue/Saturation looks its pixels up
// trilinearly in the adjustment's own cube (benchCubePixels). Goal: each apply at most 1.5 × its
// baseline.
const QImage &ramp()
{
    static const QImage image = [] {
        QImage out(256, 1, QImage::Format_RGBA8888_Premultiplied);
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 4; ++c)
                out.scanLine(0)[4 * i + c] = uchar(c == 3 ? 255 : i);
        return out;
    }();
    return image;
}

void runCurveBaseline(benchmark::State &state, const LayerAdjustment &adjustment)
{
    const QImage image = source(state);
    const bool opaque = state.range(1) == 0;
#ifdef VELLANOR_BENCH_OPENCV
    cv::setNumThreads(QThreadPool::globalInstance()->maxThreadCount());
#else
    if (opaque) {
        state.SkipWithError("built without OpenCV");
        return;
    }
#endif
    for (auto _ : state) {
        const QImage mapped = adjustment.apply(ramp(), std::nullopt, 1);
        uint8_t curves[768];
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                curves[256 * c + i] = mapped.constScanLine(0)[4 * i + c];
        QImage out = BrushRaster::copy(image);
        if (opaque) {
#ifdef VELLANOR_BENCH_OPENCV
            cv::Mat table(1, 256, CV_8UC4);
            for (int i = 0; i < 256; ++i)
                table.at<cv::Vec4b>(0, i) = cv::Vec4b(curves[i], curves[256 + i], curves[512 + i], uchar(i));
            benchLut(out, table);
#endif
        } else {
            uchar *bits = out.bits();
            BrushRaster::inBands(qint64(out.width()) * out.height(), [&](long long first, long long count) {
                benchCurvePixels(bits + 4 * first, uint64_t(count), curves);
            });
        }
        benchmark::DoNotOptimize(out.constBits());
    }
}

void BM_ApplyLevelsBaseline(benchmark::State &state)
{
    runCurveBaseline(state, levelsAdjustment());
}
BENCHMARK(BM_ApplyLevelsBaseline)->Name("BM_ApplyLevels/baseline")->Apply(sizes);

void BM_ApplyCurvesBaseline(benchmark::State &state)
{
    runCurveBaseline(state, curvesAdjustment());
}
BENCHMARK(BM_ApplyCurvesBaseline)->Name("BM_ApplyCurves/baseline")->Apply(sizes);

void BM_ApplyHueSaturationBaseline(benchmark::State &state)
{
    const LayerAdjustment adjustment = hueSaturationAdjustment();
    const QImage image = source(state);
    for (auto _ : state) {
        const std::vector<float> cube = HueSaturationFilter::cube(adjustment.resolvedHSV());
        QImage out = BrushRaster::copy(image);
        uchar *bits = out.bits();
        BrushRaster::inBands(qint64(out.width()) * out.height(), [&](long long first, long long count) {
            benchCubePixels(bits + 4 * first, uint64_t(count), cube.data(), HueSaturationFilter::cubeSide);
        });
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_ApplyHueSaturationBaseline)->Name("BM_ApplyHueSaturation/baseline")->Apply(sizes);

const bool applyGoals = [] {
    for (const char *group : {"BM_ApplyLevels", "BM_ApplyCurves", "BM_ApplyHueSaturation"})
        for (const char *args : {"/3840/0", "/3840/1", "/10000/0", "/10000/1"})
            benchGoal(std::string(group) + args, std::string(group) + "/baseline" + args, 1.5);
    return true;
}();

// A cube built anew each time: settings that never repeat.
void BM_CubeMiss(benchmark::State &state)
{
    double hue = 0;
    for (auto _ : state) {
        hue += 1e-6;
        const std::vector<float> cube = HueSaturationFilter::cube(HueSaturationSettings(hue, 10, 0, false,
                                                                                        ColorRange::master));
        benchmark::DoNotOptimize(cube.data());
    }
}
BENCHMARK(BM_CubeMiss)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LevelsHistogram(benchmark::State &state)
{
    const QImage image = source(state);
    for (auto _ : state) {
        const LevelsHistograms h = LevelsFilter::histogram(LevelsJob{image, {}, std::nullopt, QTransform()});
        benchmark::DoNotOptimize(h[0][0]);
    }
}
BENCHMARK(BM_LevelsHistogram)->Apply(sizes);

void BM_GaussianBlurRadius(benchmark::State &state)
{
    LayerAdjustment adjustment;
    adjustment.kind = AdjustmentKind::gaussianBlur;
    adjustment.setGaussianRadius(double(state.range(0)));
    QImage image = benchPixels(3840, 2160, 52);
    for (auto _ : state) {
        QImage out = adjustment.apply(image, std::nullopt, 1);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_GaussianBlurRadius)->Arg(10)->Arg(250)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MotionBlurDistance(benchmark::State &state)
{
    LayerAdjustment adjustment;
    adjustment.kind = AdjustmentKind::motionBlur;
    adjustment.setResolvedMotionDistance(double(state.range(0)));
    adjustment.setResolvedMotionAngle(30);
    QImage image = benchPixels(3840, 2160, 53);
    for (auto _ : state) {
        QImage out = adjustment.apply(image, std::nullopt, 1);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_MotionBlurDistance)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 4K frame of a picture under a Levels layer at opacity 100 % or 50 % (argument, percent): the
// adjustment and the mix of its result into the frame, beside the frame with the layer hidden
// (argument 0).
void BM_FrameWithLevels(benchmark::State &state)
{
    const QImage picture = benchPixels(3840, 2160, 54);
    FrameComposer::Layer base;
    base.id = QUuid::createUuid();
    base.image = ImportedImage(picture, QImage(), QStringLiteral("picture"));
    base.transform = LayerTransform{0, 0, 3840, 2160};
    FrameComposer::Layer levels;
    levels.id = QUuid::createUuid();
    levels.transform = base.transform;
    levels.opacity = double(state.range(0)) / 100;
    levels.adjustment = LayerAdjustment{};
    levels.adjustment->kind = AdjustmentKind::levels;
    levels.adjustment->levels.ranges[0] = LevelRange{20, 1.8, 230, 10, 240};
    std::vector<QUuid> order{base.id};
    if (state.range(0) > 0)
        order.push_back(levels.id);
    QImage frame(3840, 2160, QImage::Format_RGBA8888_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        FrameComposer::draw({base, levels}, order, painter, FrameComposer::Options{});
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_FrameWithLevels)->Arg(0)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baselines.
void BM_AdjustmentsCopy(benchmark::State &state)
{
    const QImage image = source(state);
    QImage out(image.size(), image.format());
    for (auto _ : state) {
        std::memcpy(out.bits(), image.constBits(), size_t(image.sizeInBytes()));
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_AdjustmentsCopy)->Apply(sizes);

#ifdef VELLANOR_BENCH_OPENCV
void BM_AdjustmentsOpenCVLut(benchmark::State &state)
{
    const QImage image = source(state);
    QImage out(image.size(), image.format());
    for (auto _ : state) {
        QImage copy = image.copy();
        benchColourLut(copy, out);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_AdjustmentsOpenCVLut)->Apply(sizes);
#endif

} // namespace

// The Levels and Hue/Saturation edits of the session. Opening reduces the layer on the GUI
// thread (beside the plain reduction it makes), a preview step runs from the update to the
// installed preview (beside the render alone), and a drag step's GUI-thread share (the update,
// `changed` and the sheet's synchronize) is set beside one preview render.
namespace {

void openOn(EditorSession &session, QImage image)
{
    CanvasDocument document(image.width(), image.height());
    QImage thumbnail = image.scaled(96, 96, Qt::KeepAspectRatio);
    document.layers = LayerList({ImageLayer(ImportedImage(std::move(image), std::move(thumbnail), QStringLiteral("L")),
                                            QPointF(0, 0))});
    session.document = document;
    session.history.reset();
    session.setActiveLayerID(session.document->layers.back().id);
}

LevelsSettings brighter()
{
    LevelsSettings settings;
    LevelRange range;
    range.white = 200;
    settings.setCurrent(range);
    return settings;
}

const QImage &bigLayer()
{
    static const QImage image = benchPixels(20000, 10000, 7);
    return image;
}

const QImage &previewLayer()
{
    static const QImage image = benchPixels(8000, 6000, 8);
    return image;
}

void BM_OpenBaseline(benchmark::State &state)
{
    const QImage &image = bigLayer();
    for (auto _ : state)
        benchmark::DoNotOptimize(image.scaled(8000, 4000, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}
BENCHMARK(BM_OpenBaseline)->Name("OpenAdjustment/baseline QImage::scaled")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenEdit(benchmark::State &state)
{
    EditorSession session;
    openOn(session, bigLayer());
    const bool levels = state.range(0) == 0;
    for (auto _ : state) {
        if (levels)
            session.beginLevels();
        else
            session.beginHueSaturation();
        state.PauseTiming();
        session.cancelLevels();
        session.cancelHueSaturation();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenEdit)->Name("OpenAdjustment/begin")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The filter of state.range(0) (0 Levels, 1 Hue/Saturation) run alone on `image`, as a step's yardstick.
void runFilterOn(benchmark::State &state, const QImage &image)
{
    const LevelsJob job{image, brighter(), std::nullopt, QTransform()};
    const HueSaturationJob hue{image, HueSaturationSettings(30, 20, 0, false, ColorRange::master), std::nullopt,
                               QTransform(), false};
    for (auto _ : state) {
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(LevelsFilter::run(job));
        else
            benchmark::DoNotOptimize(HueSaturationFilter::run(hue));
    }
}

void BM_PreviewBaseline(benchmark::State &state)
{
    runFilterOn(state, previewLayer());
}
BENCHMARK(BM_PreviewBaseline)->Name("PreviewStep/baseline filter run")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The quarter-size level of the 48-megapixel layer, as the canvas makes it for a 25 % view.
const QImage &quarterLevel()
{
    static const QImage image = DownsampleCache::shared().imageAtLevel(previewLayer(), 2).image;
    return image;
}

// Steps the edit of state.range(0) (0 Levels, 1 Hue/Saturation) on the 48-megapixel layer shown at
// `zoom`, each from the update to the installed preview. With `view`, the layer is shown centred in
// a canvas of that size (logical pixels at ratio 1); without, the session has no view size.
void stepPreviews(benchmark::State &state, double zoom, QSizeF view = QSizeF())
{
    EditorSession session;
    session.viewport.viewWidth = view.width();
    session.viewport.viewHeight = view.height();
    session.viewport.fitted = false;
    session.viewport.zoom = zoom;
    openOn(session, previewLayer());
    if (zoom < 0.5)
        quarterLevel(); // the level the canvas has made by the time the layer is shown
    const bool levels = state.range(0) == 0;
    if (levels)
        session.beginLevels();
    else
        session.beginHueSaturation();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        const int before = session.previewRevision;
        ++step;
        if (levels) {
            LevelsSettings settings = brighter();
            LevelRange range = settings.current();
            range.white = 150 + step % 100;
            settings.setCurrent(range);
            session.updateLevels(settings, true);
        } else {
            session.updateHueSaturation(HueSaturationSettings(step % 90 + 1, 20, 0, false, ColorRange::master), true);
        }
        while (session.previewRevision == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    session.cancelLevels();
    session.cancelHueSaturation();
    QThreadPool::globalInstance()->waitForDone();
}

void BM_PreviewStep(benchmark::State &state)
{
    stepPreviews(state, 1);
}
BENCHMARK(BM_PreviewStep)->Name("PreviewStep/update to installed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 48-megapixel layer shown at 25 % in a 1600 × 1000 canvas (the 2000 × 1500 picture does
// not fit it): a step renders the part of the level the view draws the layer from (a quarter a
// side) that the view shows, beside the filter run alone on the whole level; held to 1.5 × that run,
// and to the 100 ms bound row.
void BM_ViewPreviewBaseline(benchmark::State &state)
{
    runFilterOn(state, quarterLevel());
}
BENCHMARK(BM_ViewPreviewBaseline)
    ->Name("ViewPreviewStep/baseline filter run on the quarter level")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ViewPreviewStep(benchmark::State &state)
{
    stepPreviews(state, 0.25, QSizeF(1600, 1000));
}

// The bound itself, as a row the goals divide by.
void BM_ViewPreviewBound(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(0.1);
}
BENCHMARK(BM_ViewPreviewBound)
    ->Name("ViewPreviewStep/bound_100ms_baseline")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_ViewPreviewStep)
    ->Name("ViewPreviewStep/update to installed at 25 %")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A Gaussian blur from the filter sheet on the same 48-megapixel layer at 25 % in the 1600 × 1000
// canvas, radius state.range(0) (10: the direct kernel at the level; 100: the wide one). A step,
// from the update to the installed reduced preview, renders only the part of the quarter level the
// view shows and the blur's reach; beside it the blur of the whole quarter level, as every step
// rendered it before. Held to the 100 ms bound row and to that whole-level render.
void openBlur(EditorSession &session, double radius)
{
    session.viewport.viewWidth = 1600;
    session.viewport.viewHeight = 1000;
    session.viewport.fitted = false;
    session.viewport.zoom = 0.25;
    openOn(session, previewLayer());
    quarterLevel();
    session.beginFilter(FilterKind::gaussianBlur, false);
    FilterSettings settings;
    settings.blurRadius = radius * 1.1; // grown once for every radius the steps use
    session.updateFilter(settings, true);
    // The first previews, the full one at rest included, are made before the steps.
    const PreviewSteps &steps = session.filterEdit->steps;
    while (session.filterPreviewRunning || steps.shownStep != steps.step || steps.shownReduced)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void BM_ViewBlurWholeLevel(benchmark::State &state)
{
    EditorSession session;
    openBlur(session, double(state.range(0)));
    FilterJob job = session.filterEdit->viewJob(0.25);
    job.settings.blurRadius = double(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(PixelFilter::run(FilterEdit::atLevel(job)));
    session.cancelFilter();
    QThreadPool::globalInstance()->waitForDone();
}
BENCHMARK(BM_ViewBlurWholeLevel)
    ->Name("ViewPreviewStep/blur of the whole quarter level")
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ViewBlurStep(benchmark::State &state)
{
    EditorSession session;
    const double radius = double(state.range(0));
    openBlur(session, radius);
    int step = 0;
    for (auto _ : state) {
        const int before = session.previewRevision;
        ++step;
        FilterSettings settings = session.filterEdit->settings;
        settings.blurRadius = radius * (1 + 0.01 * (step % 10));
        session.updateFilter(settings, true);
        while (session.previewRevision == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    session.cancelFilter();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ViewBlurStep)
    ->Name("ViewPreviewStep/blur update to installed at 25 %")
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

const bool viewBlurGoals = [] {
    for (const char *radius : {"10", "100"}) {
        const std::string step = std::string("ViewPreviewStep/blur update to installed at 25 %/") + radius;
        benchGoal(step, "ViewPreviewStep/bound_100ms_baseline", 1);
        benchGoal(step, std::string("ViewPreviewStep/blur of the whole quarter level/") + radius, 1);
    }
    return true;
}();

void BM_DragStep(benchmark::State &state)
{
    EditorSession session;
    openOn(session, previewLayer());
    const bool levels = state.range(0) == 0;
    QWidget *sheet = nullptr;
    if (levels) {
        session.beginLevels();
        sheet = new LevelsSheet(session, nullptr);
    } else {
        session.beginHueSaturation();
        sheet = new HueSaturationSheet(session, nullptr);
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        ++step;
        // The update emits changed, which the sheet follows; the render runs off this thread.
        if (levels) {
            LevelsSettings settings = session.levels->settings;
            LevelRange range = settings.current();
            range.white = 150 + step % 100;
            settings.setCurrent(range);
            session.updateLevels(settings, true);
        } else {
            session.updateHueSaturation(HueSaturationSettings(step % 90 + 1, 20, 0, false, ColorRange::master), true);
        }
    }
    delete sheet;
    session.cancelLevels();
    session.cancelHueSaturation();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_DragStep)->Name("PreviewStep/drag step on the GUI thread")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// --- Adjustment layers in the session: a settings step, and the start of an editor ---
//
// - AdjustmentLayerStep/update: one slider step on a Levels layer over a 100-megapixel picture
//   (updateAdjustment, its changed(), a repaint of the 3840 × 2160 view), beside /repaint_baseline,
//   the same repaint alone. Goal: at most 1.2 × the baseline.
// - AdjustmentEditingStart/gui: the GUI-thread part of beginAdjustmentEditing on 200 layers (the
//   snapshot and the visibility switches; the render runs untimed), beside
//   /projectSnapshot_baseline. Goal: at most 1.2 ×.
// - AdjustmentInput/render: the input render of a 100-megapixel document, beside
//   /exportRender_baseline, ImageExporter::render of the same snapshot. Goal: at most 1.05 ×.
namespace adjustmentLayers {

constexpr int kSide = 10000; // 100 megapixels
const QSize kView(3840, 2160);

ImageLayer pictureLayer(int width, int height, quint32 seed)
{
    return ImageLayer(ImportedImage(benchPixels(width, height, seed), QImage(), QStringLiteral("picture")),
                      QPointF(0, 0));
}

ImageLayer levelsLayer(int width, int height)
{
    ImageLayer layer(QStringLiteral("Levels"), QSizeF(width, height));
    layer.adjustment = LayerAdjustment{};
    layer.adjustment->kind = AdjustmentKind::levels;
    return layer;
}

void open(EditorSession &session, int width, int height, std::vector<ImageLayer> layers)
{
    CanvasDocument document(width, height);
    document.layers = LayerList(std::move(layers));
    session.document = document;
    session.setActiveLayerID(session.document->layers.back().id);
}

// A shown, fitted view of a picture under a Levels layer.
struct LevelsCanvas
{
    EditorSession session;
    std::unique_ptr<CanvasView> view;
    QUuid id;

    LevelsCanvas()
    {
        session.viewport.resize(QSizeF(kView), 1, std::nullopt);
        open(session, kSide, kSide, {pictureLayer(kSide, kSide, 61), levelsLayer(kSide, kSide)});
        id = session.document->layers.back().id;
        session.fit();
        view = std::make_unique<CanvasView>(session, nullptr);
        view->resize(kView);
        view->show();
        QCoreApplication::processEvents();
        view->synchronizeDisplay();
        view->repaint();
    }
};

void repaintBaseline(benchmark::State &state)
{
    LevelsCanvas canvas;
    for (auto _ : state)
        canvas.view->repaint();
}
BENCHMARK(repaintBaseline)->Name("AdjustmentLayerStep/repaint_baseline")->Unit(benchmark::kMillisecond)->UseRealTime();

void sliderStep(benchmark::State &state)
{
    LevelsCanvas canvas;
    LayerAdjustment adjustment = *canvas.session.document->layers.back().adjustment;
    int step = 0;
    for (auto _ : state) {
        adjustment.levels.ranges[0].black = double(step++ % 100);
        canvas.session.updateAdjustment(canvas.id, adjustment);
        canvas.view->repaint();
    }
}
BENCHMARK(sliderStep)->Name("AdjustmentLayerStep/update")->Unit(benchmark::kMillisecond)->UseRealTime();

const bool sliderStepGoal = [] {
    benchGoal("AdjustmentLayerStep/update", "AdjustmentLayerStep/repaint_baseline", 1.2);
    benchGoal("ViewPreviewStep/update to installed at 25 %/0", "ViewPreviewStep/baseline filter run on the quarter level/0", 1.5);
    benchGoal("ViewPreviewStep/update to installed at 25 %/1", "ViewPreviewStep/baseline filter run on the quarter level/1", 1.5);
    benchGoal("ViewPreviewStep/update to installed at 25 %/0", "ViewPreviewStep/bound_100ms_baseline", 1);
    benchGoal("ViewPreviewStep/update to installed at 25 %/1", "ViewPreviewStep/bound_100ms_baseline", 1);
    return true;
}();

// 200 small layers with a Levels layer in the middle.
void openTwoHundred(EditorSession &session)
{
    std::vector<ImageLayer> layers;
    for (int i = 0; i < 200; ++i)
        layers.push_back(i == 100 ? levelsLayer(64, 64) : pictureLayer(64, 64, quint32(i)));
    open(session, 64, 64, std::move(layers));
}

void snapshotBaseline(benchmark::State &state)
{
    EditorSession session;
    openTwoHundred(session);
    for (auto _ : state)
        benchmark::DoNotOptimize(session.projectSnapshot());
}
BENCHMARK(snapshotBaseline)->Name("AdjustmentEditingStart/projectSnapshot_baseline")->Unit(benchmark::kMicrosecond);

void editingStart(benchmark::State &state)
{
    EditorSession session;
    openTwoHundred(session);
    const QUuid id = session.document->layers[100].id;
    for (auto _ : state) {
        state.PauseTiming();
        session.setAdjustmentEditingID(id);
        state.ResumeTiming();
        session.beginAdjustmentEditing(id, {});
        state.PauseTiming();
        while (!session.adjustmentInputsRendering.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        session.finishAdjustmentEditing(false);
        state.ResumeTiming();
    }
}
BENCHMARK(editingStart)->Name("AdjustmentEditingStart/gui")->Unit(benchmark::kMicrosecond);

ProjectSnapshot largeBelow()
{
    EditorSession session;
    open(session, kSide, kSide, {pictureLayer(kSide, kSide, 62), levelsLayer(kSide, kSide)});
    ProjectSnapshot snapshot = *session.projectSnapshot();
    AdjustmentInputRender::hideFrom(snapshot, session.document->layers.back().id);
    return snapshot;
}

void exportRenderBaseline(benchmark::State &state)
{
    const ProjectSnapshot snapshot = largeBelow();
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageExporter::render(snapshot).image.constBits());
}
BENCHMARK(exportRenderBaseline)
    ->Name("AdjustmentInput/exportRender_baseline")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void inputRender(benchmark::State &state)
{
    const ProjectSnapshot snapshot = largeBelow();
    for (auto _ : state)
        benchmark::DoNotOptimize(AdjustmentInputRender::render(snapshot).image);
}
BENCHMARK(inputRender)->Name("AdjustmentInput/render")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace adjustmentLayers
