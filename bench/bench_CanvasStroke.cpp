/*
 * Times interactive painting work on a canvas by driving a real session and a shown view, with
 * setup and a first full paint done before the timed loop. In the stroke benchmark a session call
 * emits changed, the view synchronizes in response, and processEvents then delivers the paint, so
 * one iteration covers the whole path. The baselines skip session and view and hand the same
 * raster straight to LayerRenderer. Rasters are kept for the whole run and shared between
 * benchmarks, while session and view are built anew by the benchmark that needs them.
 */
#include "BenchPixels.h"

#include "canvas/widgets/CanvasView.h"
#include "raster/BrushRaster.h"
#include "raster/ImportedImage.h"
#include "render/LayerRenderer.h"
#include "session/EditorSession.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include <map>
#include <memory>

// The canvas while painting, to be run beside CanvasDab/view (bench_CanvasView.cpp: a 72 x 72
// repaint at zoom 1) in one run, e.g. --benchmark_filter='CanvasDab/view|CanvasStroke'.
// - CanvasStroke/move: one pointer move of a 40-pixel brush stroke, 2 document pixels on
//   (continueBrush, synchronizeDisplay, the paint it asks for), on 4- and 100-megapixel layers
//   in a 3840 x 2160 view at zoom 1 and fitted.
// - CanvasStroke/outline: a pointer move without a button: the brush outline follows it.
// - CanvasStroke/sample: sampleCompositeColor on a 24-megapixel layer, beside
//   LayerRenderer::draw of that layer into a 1 x 1 raster.
// - CanvasStroke/clonePreview: a 1024 x 1024 clone preview of a 100-megapixel layer, beside
//   LayerRenderer::draw of the same square.
namespace {

constexpr int kLargeSide = 10000; // 100 megapixels
constexpr int kSmallSide = 2000;  // 4 megapixels
const QSize kViewSize(3840, 2160);

const QImage &pixels(int width, int height)
{
    // A std::map never moves its entries when others are added, so references handed out earlier
    // stay valid as new sizes arrive.
    static std::map<std::pair<int, int>, QImage> kept;
    QImage &image = kept[{width, height}];
    if (image.isNull())
        image = benchPixels(width, height, quint32(width));
    return image;
}

// The view holds a reference to the session, so it is declared after it and destroyed first. The
// changed handler captures this, so a Canvas must stay at the address where it was built.
struct Canvas
{
    EditorSession session;
    std::unique_ptr<CanvasView> view;

    Canvas(int width, int height, bool fitted)
    {
        session.viewport.resize(QSizeF(kViewSize), 1, std::nullopt);
        session.insert(ImportedImage(pixels(width, height), QImage(), QStringLiteral("bench")), std::nullopt);
        session.selectTool(NavigationTool::brush);
        session.brushSettings.size = 40;
        view = std::make_unique<CanvasView>(session, nullptr);
        view->resize(kViewSize);
        view->show();
        // The view is the context object, so the connection ends with it. Both live on one thread,
        // so synchronizeDisplay runs inside the session call that emits the signal.
        QObject::connect(&session, &EditorSession::changed, view.get(), [this] { view->synchronizeDisplay(); });
        QCoreApplication::processEvents();
        if (!fitted)
            session.zoom(1, std::nullopt);
        view->synchronizeDisplay();
        // repaint paints at once, unlike update, so the costly first full paint is over before
        // timing begins.
        view->repaint();
    }
};

void CanvasStroke_move(benchmark::State &state)
{
    const int side = int(state.range(0));
    Canvas canvas(side, side, state.range(1) != 0);
    EditorSession &session = canvas.session;
    const double y = side / 2.0;
    double x = side / 2.0 - 400;
    session.beginBrush(QPointF(x, y));
    for (auto _ : state) {
        x += 2;
        // With side 2000 the stroke runs from x = 600 to 1400. The step to 1402 ends it and a new
        // one starts at 600, which bounds how long a stroke can grow.
        if (x > side / 2.0 + 400) {
            state.PauseTiming();
            session.cancelBrush();
            x = side / 2.0 - 400;
            session.beginBrush(QPointF(x, y));
            // Paints what the cancelled stroke leaves to redraw while the clock is stopped, so the
            // next timed move doesn't pay for it.
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
        session.continueBrush(QPointF(x, y));
        QCoreApplication::processEvents();
    }
    session.cancelBrush();
}

void CanvasStroke_outline(benchmark::State &state)
{
    Canvas canvas(kSmallSide, kSmallSide, false);
    double x = 1000;
    for (auto _ : state) {
        x = x > 2800 ? 1000 : x + 2;
        const QPointF at(x, 1080);
        QMouseEvent move(QEvent::MouseMove, at, canvas.view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // sendEvent runs the handler before returning, but a repaint requested with update waits
        // in the queue until processEvents.
        QCoreApplication::sendEvent(canvas.view.get(), &move);
        QCoreApplication::processEvents();
    }
}

void CanvasStroke_sample_baseline(benchmark::State &state)
{
    const QImage &image = pixels(6000, 4000);
    LayerTransform placement;
    placement.width = 6000;
    placement.height = 4000;
    for (auto _ : state) {
        QImage one = BrushRaster::context(1, 1, false);
        QPainter painter(&one);
        // Moves document pixel (3001, 2001) onto the raster's only pixel. The point passed to draw
        // is half the layer's width and height.
        painter.translate(-3001, -2001);
        LayerRenderer::draw(image, placement, QPointF(3000, 2000), painter, LayerRenderer::Options());
    }
}

void CanvasStroke_sample(benchmark::State &state)
{
    Canvas canvas(6000, 4000, true);
    double x = 10;
    for (auto _ : state) {
        // Steps one pixel along a row and returns to 10 after 5991, so consecutive samples never
        // ask for the same point.
        x = x > 5990 ? 10 : x + 1;
        benchmark::DoNotOptimize(canvas.session.sampleCompositeColor(QPointF(x, 2000.5)));
    }
}

void CanvasStroke_clonePreview_baseline(benchmark::State &state)
{
    const QImage &image = pixels(kLargeSide, kLargeSide);
    LayerTransform placement;
    placement.width = kLargeSide;
    placement.height = kLargeSide;
    double x = 5000;
    for (auto _ : state) {
        x += 1;
        QImage square = BrushRaster::context(1024, 1024, false);
        QPainter painter(&square);
        // Puts document point (x, 5000) at the middle of the square: for x = 5001 the shift is
        // (-4489, -4488), and columns 4489 to 5512 are drawn.
        painter.translate(512 - x, 512 - 5000);
        LayerRenderer::draw(image, placement, QPointF(5000, 5000), painter, LayerRenderer::Options());
    }
}

void CanvasStroke_clonePreview(benchmark::State &state)
{
    Canvas canvas(kLargeSide, kLargeSide, false);
    double x = 5000;
    for (auto _ : state) {
        x += 1; // a new centre each time: nothing is kept
        benchmark::DoNotOptimize(canvas.view->clonePreview(QPointF(x, 5000), 1024, *canvas.session.document));
    }
}

} // namespace

// The argument order must match state.range(0) for the side and state.range(1) for fitted; the
// names only label the report, as in side:2000/fitted:0.
BENCHMARK(CanvasStroke_move)
    ->Name("CanvasStroke/move")
    ->ArgNames({"side", "fitted"})
    ->Args({kSmallSide, 0})
    ->Args({kSmallSide, 1})
    ->Args({kLargeSide, 0})
    ->Args({kLargeSide, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(CanvasStroke_outline)->Name("CanvasStroke/outline")->Unit(benchmark::kMicrosecond);
BENCHMARK(CanvasStroke_sample_baseline)->Name("CanvasStroke/sample_drawInto1x1_baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(CanvasStroke_sample)->Name("CanvasStroke/sample_24MP")->Unit(benchmark::kMicrosecond);
BENCHMARK(CanvasStroke_clonePreview_baseline)
    ->Name("CanvasStroke/clonePreview_draw1024_baseline")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CanvasStroke_clonePreview)->Name("CanvasStroke/clonePreview_100MP")->Unit(benchmark::kMillisecond);
