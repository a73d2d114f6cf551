// The filter sheet on the GUI thread, each beside its yardstick in the same run:
// - synchronize() of the largest sheet (Color Balance, nine painted sliders), which runs on every
//   changed(), beside one QWidget::grab() of that sheet: at most 0.5 x;
// - building and first showing the Color Balance sheet beside one grab(): at most 3 x, so a
//   filter opens within a frame or two;
// - the camera-raw panel's answer to one changed() (the readout moving under the pointer, every
//   page synchronising) beside one update() of the panel with the repaint it schedules: at most
//   20 x, with no widget rebuilt (counted in tst_CameraRawControls);
// - one paint of the scope graph (histogram) beside one QPainter::fillRect of the same area of the
//   same kind of surface: at most 5 x;
// - the colour mixer's synchronize() beside the same update: at most 10 x;
// - one paint of the curve graph with a 16-point curve (its 256 samples, frame, diagonal and
//   points) beside one antialiased QPainter::drawPolyline of the same 256 samples: at most 5 x.
#include "document/ImageLayer.h"
#include "filters/FilterEdit.h"
#include "filters/pixels/PixelAdjust.h"
#include "filters/widgets/CameraRawControls.h"
#include "filters/widgets/CameraRawCurveControls.h"
#include "filters/widgets/CameraRawCurveGraph.h"
#include "filters/widgets/CameraRawMixerControls.h"
#include "filters/widgets/FilterSheet.h"
#include "filters/widgets/ScopeGraph.h"
#include "raster/BrushRaster.h"
#include "session/EditorSession.h"

#include "BenchGoals.h"

#include <QPainter>

#include <QCoreApplication>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// A session with an edit of the kind open on one 256 × 256 layer.
std::unique_ptr<EditorSession> filterSession(FilterKind kind)
{
    auto session = std::make_unique<EditorSession>();
    QImage image = BrushRaster::context(256, 256, false);
    std::memset(image.bits(), 0x80, size_t(image.sizeInBytes()));
    ImageLayer layer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Layer")), QPointF(0, 0));
    CanvasDocument document(256, 256);
    document.layers = LayerList({layer});
    session->document = document;
    session->setActiveLayerID(layer.id);
    session->beginFilter(kind, false);
    return session;
}

std::unique_ptr<EditorSession> colorBalanceSession()
{
    return filterSession(FilterKind::colorBalance);
}

// A Camera Raw edit whose latest preview left a scope, with its panel shown at the docked width.
struct CameraRawBench
{
    std::unique_ptr<EditorSession> session = filterSession(FilterKind::cameraRaw);
    CameraRawControls controls{*session, nullptr};

    CameraRawBench()
    {
        controls.resize(392, 900);
        controls.show();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        CameraRawPanel panel = session->filterEdit->cameraRawPanel;
        if (!panel.scope)
            panel.scope = CameraRawScope::make(session->filterEdit->previewSource);
        session->setCameraRawPanel(panel);
        QCoreApplication::processEvents();
    }
    ~CameraRawBench()
    {
        session->cancelFilter();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    // Moves the readout, as a pointer over the canvas does: one changed().
    void moveReadout(int i)
    {
        CameraRawPanel panel = session->filterEdit->cameraRawPanel;
        panel.readout = std::array<int32_t, 3>{i & 255, (i * 7) & 255, (i * 13) & 255};
        session->setCameraRawPanel(panel);
    }
};

void settle(EditorSession &session)
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    Q_UNUSED(session);
}

// A Camera Raw edit on the Point page whose RGB curve holds 16 points, with the Curve page shown
// at the panel's width.
struct CurveBench
{
    std::unique_ptr<EditorSession> session = filterSession(FilterKind::cameraRaw);
    std::unique_ptr<CameraRawCurveControls> page;
    CameraRawCurveGraph *graph = nullptr;

    CurveBench()
    {
        CameraRawPanel panel = session->filterEdit->cameraRawPanel;
        panel.curveMode = 1;
        session->setCameraRawPanel(panel);
        FilterSettings settings = session->filterEdit->settings;
        std::vector<CurvePoint> &points = settings.cameraRaw.curve.rgbPoints;
        points.clear();
        for (int i = 0; i < 16; ++i) {
            const double x = i / 15.0;
            points.push_back({x, std::clamp(x + 0.08 * std::sin(x * 9), 0.0, 1.0)});
        }
        session->updateFilter(settings, true);
        page = std::make_unique<CameraRawCurveControls>(*session, nullptr);
        page->resize(356, 600);
        page->show();
        graph = page->curveGraph();
        settle(*session);
    }
    ~CurveBench()
    {
        page.reset();
        session->cancelFilter();
        settle(*session);
    }
};

} // namespace

static void CameraRawCurveGraph_baselinePolyline(benchmark::State &state)
{
    CurveBench bench;
    const QSize size = bench.graph->size();
    const std::array<float, 256> samples = bench.page->raw().curve.channelTable(bench.page->currentPoints());
    QPolygonF line;
    for (size_t i = 0; i < samples.size(); ++i)
        line << QPointF(double(i) / 255 * size.width(), (1 - double(samples[i])) * size.height());
    QImage surface(size, QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::black);
    for (auto _ : state) {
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
    for (auto _ : state)
        bench.graph->render(&surface, QPoint(), QRegion(), QWidget::DrawChildren);
}
BENCHMARK(CameraRawCurveGraph_paint)->Name("CameraRawCurveGraph/paint")->Unit(benchmark::kMicrosecond);

static void FilterSheet_grab(benchmark::State &state)
{
    auto session = colorBalanceSession();
    FilterSheet sheet(*session, nullptr);
    sheet.show();
    settle(*session);
    for (auto _ : state) {
        const QPixmap shot = sheet.grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
    session->cancelFilter();
    settle(*session);
}
BENCHMARK(FilterSheet_grab)->Name("FilterSheet/baseline_grab_color_balance")->Unit(benchmark::kMicrosecond);

static void FilterSheet_synchronize(benchmark::State &state)
{
    auto session = colorBalanceSession();
    FilterSheet sheet(*session, nullptr);
    sheet.show();
    settle(*session);
    for (auto _ : state)
        sheet.synchronize();
    session->cancelFilter();
    settle(*session);
}
BENCHMARK(FilterSheet_synchronize)->Name("FilterSheet/synchronize_color_balance")->Unit(benchmark::kMicrosecond);

static void FilterSheet_open(benchmark::State &state)
{
    auto session = colorBalanceSession();
    settle(*session);
    for (auto _ : state) {
        auto sheet = std::make_unique<FilterSheet>(*session, nullptr);
        sheet->show();
        const QPixmap shot = sheet->grab(); // the first paint
        benchmark::DoNotOptimize(shot.cacheKey());
    }
    session->cancelFilter();
    settle(*session);
}
BENCHMARK(FilterSheet_open)->Name("FilterSheet/build_and_first_show_color_balance")->Unit(benchmark::kMicrosecond);

static void CameraRaw_baselineUpdate(benchmark::State &state)
{
    CameraRawBench bench;
    for (auto _ : state) {
        bench.controls.QWidget::update();
        QCoreApplication::processEvents(); // the repaint the update schedules
    }
}
BENCHMARK(CameraRaw_baselineUpdate)->Name("CameraRawControls/baseline_update")->Unit(benchmark::kMicrosecond);

static void CameraRaw_synchronize(benchmark::State &state)
{
    CameraRawBench bench;
    int i = 0;
    for (auto _ : state)
        bench.moveReadout(++i);
}
BENCHMARK(CameraRaw_synchronize)->Name("CameraRawControls/synchronize")->Unit(benchmark::kMicrosecond);

static void CameraRaw_mixerSynchronize(benchmark::State &state)
{
    CameraRawBench bench;
    auto *mixer = bench.controls.findChild<CameraRawMixerControls *>();
    for (auto _ : state)
        mixer->synchronize();
}
BENCHMARK(CameraRaw_mixerSynchronize)->Name("CameraRawMixerControls/synchronize")->Unit(benchmark::kMicrosecond);

static void CameraRaw_scopeBaseline(benchmark::State &state)
{
    CameraRawBench bench;
    auto *graph = bench.controls.findChild<ScopeGraph *>();
    QImage surface(graph->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&surface);
        painter.fillRect(graph->rect(), QColor(0, 0, 0, 89));
    }
}
BENCHMARK(CameraRaw_scopeBaseline)->Name("ScopeGraph/baseline_fillRect")->Unit(benchmark::kMicrosecond);

static void CameraRaw_scopePaint(benchmark::State &state)
{
    CameraRawBench bench;
    auto *graph = bench.controls.findChild<ScopeGraph *>();
    QImage surface(graph->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        graph->render(&surface, QPoint(), QRegion(), QWidget::DrawChildren);
}
BENCHMARK(CameraRaw_scopePaint)->Name("ScopeGraph/paint")->Unit(benchmark::kMicrosecond);

// A new scope each time (two alternating): the drawing itself, held to no goal; every other
// repaint reuses the last drawing.
static void CameraRaw_scopeRedraw(benchmark::State &state)
{
    CameraRawBench bench;
    auto *graph = bench.controls.findChild<ScopeGraph *>();
    QImage surface(graph->size(), QImage::Format_ARGB32_Premultiplied);
    CameraRawPanel panel = bench.session->filterEdit->cameraRawPanel;
    CameraRawScope other = panel.scope.value_or(CameraRawScope());
    other.red[10] += 1;
    const std::array<std::optional<CameraRawScope>, 2> scopes{panel.scope, other};
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        panel.scope = scopes[size_t(++i & 1)];
        bench.session->filterEdit->cameraRawPanel = panel;
        state.ResumeTiming();
        graph->render(&surface, QPoint(), QRegion(), QWidget::DrawChildren);
    }
}
BENCHMARK(CameraRaw_scopeRedraw)->Name("ScopeGraph/paint_new_scope")->Unit(benchmark::kMicrosecond);

const bool cameraRawPanelGoals = [] {
    benchGoal("CameraRawControls/synchronize", "CameraRawControls/baseline_update", 20);
    benchGoal("ScopeGraph/paint", "ScopeGraph/baseline_fillRect", 5);
    benchGoal("CameraRawMixerControls/synchronize", "CameraRawControls/baseline_update", 10);
    benchGoal("CameraRawCurveGraph/paint", "CameraRawCurveGraph/baseline_drawPolyline", 5);
    return true;
}();
