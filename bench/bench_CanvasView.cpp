#include "BenchPixels.h"

#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"
#include "raster/ImportedImage.h"
#include "render/DownsampleCache.h"
#include "raster/RasterMemory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QPainter>

#include <memory>

// The canvas's paint work beside plain QPainter work on the same pixels, in one run. Every view
// paints through its paint event into its window's backing store (RGB32 on the offscreen
// platform), as on screen.
// - CanvasFull: a full repaint of a fitted 3840 x 2160 view of one 100-megapixel layer, its
//   levels cached, beside drawImage of a translucent 3840 x 2160 image onto another (ARGB32
//   premultiplied both).
// - CanvasZoomOutFirst: the first paint of that view after opening, a placeholder drawn while the
//   levels are made off the GUI thread, beside the least a paint of that view does: a smooth
//   drawImage of the raster's 2500 x 2500 level (already made) into the document's rectangle of a
//   backing-store image.
// - CanvasZoomOutSteady: the same paint with the levels cached, beside the same equal-work
//   baseline.
// - CanvasDab: a 72 x 72 repaint at zoom 1, as while painting, on 4- and 100-megapixel documents,
//   beside drawImage clipped to the same rectangle. The two sizes should cost about the same.
// - CanvasSync: synchronizeDisplay with nothing changed on 200 layers, beside renderLayers.
namespace {

constexpr int kLargeSide = 10000; // 100 megapixels
constexpr int kSmallSide = 2000;  // 4 megapixels
const QSize kViewSize(3840, 2160);
const QRect kDab(1884, 1044, 72, 72);

// One raster per size for the whole run (the large one is 400 MB).
const QImage &pixels(int side)
{
    static QImage large;
    static QImage small;
    QImage &image = side == kLargeSide ? large : small;
    if (image.isNull())
        image = benchPixels(side, side, quint32(side));
    return image;
}

// A shown view of a session holding one layer.
struct Canvas
{
    EditorSession session;
    std::unique_ptr<CanvasView> view;

    explicit Canvas(int side)
    {
        session.viewport.resize(QSizeF(kViewSize), 1, std::nullopt);
        session.insert(ImportedImage(pixels(side), QImage(), QStringLiteral("bench")), std::nullopt);
        view = std::make_unique<CanvasView>(session, nullptr);
        view->resize(kViewSize);
        view->show();
        QCoreApplication::processEvents();
        view->synchronizeDisplay();
        view->repaint(); // the levels of the fitted view are made here
    }
};

QImage backingStoreImage()
{
    QImage image(kViewSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    return image;
}

// A translucent image in the backing store's format under X.
QImage translucentArgb(QSize size)
{
    return benchPixels(size.width(), size.height(), 7).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void CanvasFull_baseline(benchmark::State &state)
{
    const QImage source = translucentArgb(kViewSize);
    QImage target = backingStoreImage();
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, source);
    }
}

void CanvasFull_view(benchmark::State &state)
{
    Canvas canvas(kLargeSide);
    for (auto _ : state)
        canvas.view->repaint();
}

// The level a fitted view of the large raster draws from: halved twice, 2500 x 2500.
const QImage &fittedLevel()
{
    static const QImage level = [] {
        const std::optional<QImage> half = DownsampleCache::halve(pixels(kLargeSide), true);
        const std::optional<QImage> quarter = half ? DownsampleCache::halve(*half, true) : std::nullopt;
        return quarter ? *quarter : QImage();
    }();
    return level;
}

// The least a fitted paint does: its level drawn smoothly into the document's rectangle.
void CanvasZoomOut_baseline(benchmark::State &state)
{
    Canvas canvas(kLargeSide); // for the document's rectangle only
    const QRectF rect = canvas.session.viewport.documentRect(QSizeF(kLargeSide, kLargeSide));
    QImage target = backingStoreImage();
    const QImage &level = fittedLevel();
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(rect, level);
    }
}

void CanvasZoomOutFirst_view(benchmark::State &state)
{
    Canvas canvas(kLargeSide);
    for (auto _ : state) {
        state.PauseTiming();
        DownsampleCache::shared().clear();
        state.ResumeTiming();
        canvas.view->repaint();
    }
}

void CanvasZoomOutSteady_view(benchmark::State &state)
{
    Canvas canvas(kLargeSide);
    for (auto _ : state)
        canvas.view->repaint();
}

void CanvasDab_baseline(benchmark::State &state)
{
    const QImage &source = pixels(kSmallSide);
    QImage target = backingStoreImage();
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setClipRect(kDab);
        painter.drawImage(0, 0, source);
    }
}

void CanvasDab_view(benchmark::State &state)
{
    Canvas canvas(int(state.range(0)));
    canvas.session.zoom(1, std::nullopt);
    canvas.view->synchronizeDisplay();
    canvas.view->repaint();
    for (auto _ : state)
        canvas.view->repaint(kDab);
}

struct Layered
{
    EditorSession session;
    std::unique_ptr<CanvasView> view;

    Layered()
    {
        session.viewport.resize(QSizeF(1920, 1080), 1, std::nullopt);
        session.createDocument(1000, 1000, false, 72, std::nullopt);
        const ImportedImage layer(benchPixels(64, 64, 3), QImage(), QStringLiteral("layer"));
        for (int i = 0; i < 200; ++i)
            session.insert(layer, QPointF(5 * i, 5 * i));
        view = std::make_unique<CanvasView>(session, nullptr);
        view->resize(1920, 1080);
        view->synchronizeDisplay();
    }
};

void CanvasSync_baseline(benchmark::State &state)
{
    Layered layered;
    for (auto _ : state)
        benchmark::DoNotOptimize(layered.session.document->renderLayers());
}

void CanvasSync_unchanged(benchmark::State &state)
{
    Layered layered;
    for (auto _ : state)
        benchmark::DoNotOptimize(layered.view->synchronizeDisplay());
}

} // namespace

BENCHMARK(CanvasFull_baseline)->Name("CanvasFull/drawImage_baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(CanvasFull_view)->Name("CanvasFull/view_100MP_3840x2160")->Unit(benchmark::kMillisecond);
BENCHMARK(CanvasZoomOut_baseline)
    ->Name("CanvasZoomOutFirst/drawImage_smooth_level_2500_baseline")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CanvasZoomOutFirst_view)->Name("CanvasZoomOutFirst/view_100MP")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CanvasZoomOut_baseline)
    ->Name("CanvasZoomOutSteady/drawImage_smooth_level_2500_baseline")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CanvasZoomOutSteady_view)->Name("CanvasZoomOutSteady/view_100MP")->Unit(benchmark::kMillisecond);
BENCHMARK(CanvasDab_baseline)->Name("CanvasDab/drawImage_clipped_baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(CanvasDab_view)->Name("CanvasDab/view")->Arg(kSmallSide)->Arg(kLargeSide)->Unit(benchmark::kMicrosecond);
BENCHMARK(CanvasSync_baseline)->Name("CanvasSync/renderLayers_baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(CanvasSync_unchanged)->Name("CanvasSync/unchanged")->Unit(benchmark::kMicrosecond);
