// The camera-raw Curve graph on the GUI thread: one paint of a 16-point curve (its 256 samples, the
// frame, the diagonal and the points) beside one antialiased QPainter::drawPolyline of the same
// 256 samples on the same kind of surface: at most 5 x.
#include "document/ImageLayer.h"
#include "filters/FilterEdit.h"
#include "filters/pixels/PixelAdjust.h"
#include "filters/widgets/CameraRawCurveControls.h"
#include "filters/widgets/CameraRawCurveGraph.h"
#include "raster/BrushRaster.h"
#include "session/EditorSession.h"

#include "BenchGoals.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// A Camera Raw edit on the Point page whose RGB curve holds 16 points, with the Curve page shown
// at the panel's width.
struct CurveBench
{
    // Declared before the page, which is built on a reference to the session, so the session is
    // destroyed after it.
    std::unique_ptr<EditorSession> session = std::make_unique<EditorSession>();
    std::unique_ptr<CameraRawCurveControls> page;
    // Not owned: it belongs to the page and dangles once the page is reset.
    CameraRawCurveGraph *graph = nullptr;

    CurveBench()
    {
        QImage image = BrushRaster::context(256, 256, false);
        std::memset(image.bits(), 0x80, size_t(image.sizeInBytes()));
        ImageLayer layer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Layer")), QPointF(0, 0));
        CanvasDocument document(256, 256);
        document.layers = LayerList({layer});
        session->document = document;
        session->setActiveLayerID(layer.id);
        // The document and its active layer are set first, since the edit starts on them; the
        // lines below use filterEdit without a check and so need this call to have created it.
        session->beginFilter(FilterKind::cameraRaw, false);

        CameraRawPanel panel = session->filterEdit->cameraRawPanel;
        panel.curveMode = 1;
        session->setCameraRawPanel(panel);
        FilterSettings settings = session->filterEdit->settings;
        std::vector<CurvePoint> &points = settings.cameraRaw.curve.rgbPoints;
        points.clear();
        for (int i = 0; i < 16; ++i) {
            const double x = i / 15.0;
            // x runs from 0 to 1 in steps of 1/15 with a wave of up to 0.08 on y. The clamp
            // matters near the top: at x = 1 the wave would give 1.03.
            points.push_back({x, std::clamp(x + 0.08 * std::sin(x * 9), 0.0, 1.0)});
        }
        session->updateFilter(settings, true);

        page = std::make_unique<CameraRawCurveControls>(*session, nullptr);
        // The size must be set and the page shown before the graph is measured, so that the layout
        // has given the graph its real size.
        page->resize(356, 600);
        page->show();
        graph = page->curveGraph();
        // Workers finish first, then the events they queued are delivered here, so that neither
        // lands inside a timed loop.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    ~CurveBench()
    {
        // The page goes while the session it refers to is still alive; then the edit is cancelled
        // and leftover work is drained before the session is destroyed.
        page.reset();
        session->cancelFilter();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
};

} // namespace

static void CameraRawCurveGraph_baselinePolyline(benchmark::State &state)
{
    CurveBench bench;
    const QSize size = bench.graph->size();
    const std::array<float, 256> samples =
        bench.page->raw().curve.channelTable(bench.page->currentPoints());
    QPolygonF line;
    // Sample 0 lands on the left edge and sample 255 on the right. y is flipped because the
    // surface grows downwards: a value of 0.25 sits three quarters of the way down.
    for (size_t i = 0; i < samples.size(); ++i)
        line << QPointF(double(i) / 255 * size.width(), (1 - double(samples[i])) * size.height());
    QImage surface(size, QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::black);
    for (auto _ : state) {
        // Opening and closing the painter is part of each iteration.
        QPainter painter(&surface);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawPolyline(line);
    }
}
BENCHMARK(CameraRawCurveGraph_baselinePolyline)
    ->Name("CameraRawCurveGraph/baseline_drawPolyline")
    ->Unit(benchmark::kMicrosecond);

static void CameraRawCurveGraph_paint(benchmark::State &state)
{
    CurveBench bench;
    QImage surface(bench.graph->size(), QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::black);
    // DrawChildren alone leaves out the window background, so the time goes to the graph's own
    // painting. The surface is filled once and each pass paints over the last.
    for (auto _ : state)
        bench.graph->render(&surface, QPoint(), QRegion(), QWidget::DrawChildren);
}
BENCHMARK(CameraRawCurveGraph_paint)->Name("CameraRawCurveGraph/paint")->Unit(benchmark::kMicrosecond);

// Evaluated before main to register the limit of 5 times the polyline.
const bool cameraRawCurveGoals = [] {
    benchGoal("CameraRawCurveGraph/paint", "CameraRawCurveGraph/baseline_drawPolyline", 5);
    return true;
}();
