#include "session/EditorSession.h"
#include "raster/ImportedImage.h"
#include "panels/widgets/LayersPanel.h"
#include "panels/widgets/NativeLayerList.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>

#include <memory>
#include <vector>

// The layers panel on long layer lists, beside what any view of the list must pay: reading the
// session's rows and copying the layers (baseline_rows). Each group holds one size:
// LayersPanel1000/... and LayersPanel10000/...
// - select, rename, hide: one session call with the panel shown and the events processed.
// - move: one placeLayer (the top two layers swap) with the panel shown.
// - rename, hide and move also run without a panel (..._session_only): what the edit itself
//   costs (its history step), so the panel's share is the difference.
// - open: a new panel shown for the first time, events processed.
// - repaint: the shown panel painted again.
// LayersPanelDelete<N>/...: deleting 100 layers with the panel shown, beside the same without it.
namespace {

std::vector<ImageLayer> stackOf(int count)
{
    QImage image(64, 64, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(200, 80, 40, 255));
    const ImportedImage pixels(image, image, QStringLiteral("Layer"));
    std::vector<ImageLayer> layers;
    layers.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        ImageLayer layer(pixels, QPointF(i % 900, (i * 7) % 900));
        layer.name = QStringLiteral("Layer %1").arg(i + 1);
        layers.push_back(std::move(layer));
    }
    return layers;
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

struct Bench
{
    EditorSession session;
    std::unique_ptr<LayersPanel> panel;

    Bench(int count, bool shown)
    {
        CanvasDocument document(1000, 1000);
        document.layers = LayerList(stackOf(count));
        session.document = document;
        session.setActiveLayerID(session.document->layers.back().id);
        if (shown)
            show();
    }

    void show()
    {
        panel = std::make_unique<LayersPanel>(session);
        panel->resize(252, 600);
        panel->show();
        settle();
    }

    QUuid idAt(size_t fromTop) const
    {
        const auto &layers = session.document->layers;
        return layers[layers.size() - 1 - fromTop].id;
    }
};

void baseline_rows(benchmark::State &state)
{
    Bench bench(int(state.range(0)), false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.session.layerRows());
        const auto &layers = bench.session.document->layers;
        std::vector<ImageLayer> copy(layers.begin(), layers.end());
        benchmark::DoNotOptimize(copy);
    }
}

void select(benchmark::State &state)
{
    Bench bench(int(state.range(0)), true);
    bool second = false;
    for (auto _ : state) {
        const QUuid id = bench.idAt(second ? 1 : 0);
        bench.session.selectLayers({id}, id);
        settle();
        second = !second;
    }
}

void rename(benchmark::State &state)
{
    Bench bench(int(state.range(0)), state.range(1) != 0);
    const QUuid top = bench.idAt(0);
    bool other = false;
    for (auto _ : state) {
        bench.session.renameLayer(top, other ? QStringLiteral("Sky") : QStringLiteral("Ground"));
        settle();
        other = !other;
    }
}

void hide(benchmark::State &state)
{
    Bench bench(int(state.range(0)), state.range(1) != 0);
    const QUuid top = bench.idAt(0);
    for (auto _ : state) {
        bench.session.toggleLayerVisibility(top);
        settle();
    }
}

void move(benchmark::State &state)
{
    Bench bench(int(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        // The second layer from the top goes directly above the top one: the two swap.
        bench.session.placeLayer(bench.idAt(1), std::nullopt, bench.idAt(0), false);
        settle();
    }
}

void open(benchmark::State &state)
{
    Bench bench(int(state.range(0)), false);
    for (auto _ : state) {
        bench.show();
        state.PauseTiming();
        bench.panel.reset();
        settle();
        state.ResumeTiming();
    }
}

void repaint(benchmark::State &state)
{
    Bench bench(int(state.range(0)), true);
    for (auto _ : state)
        bench.panel->repaint();
}

void deleteHundred(benchmark::State &state, bool shown)
{
    Bench bench(int(state.range(0)), shown);
    const CanvasDocument original = *bench.session.document;
    for (auto _ : state) {
        state.PauseTiming();
        bench.session.document = original;
        bench.session.history.reset();
        QSet<QUuid> hundred;
        for (size_t i = 0; i < 100; ++i)
            hundred.insert(bench.idAt(i * 7));
        bench.session.selectLayers(hundred, bench.idAt(0));
        settle();
        state.ResumeTiming();
        bench.session.deleteSelectedLayers();
        settle();
    }
}

void deleteWithoutPanel(benchmark::State &state)
{
    deleteHundred(state, false);
}

void deleteWithPanel(benchmark::State &state)
{
    deleteHundred(state, true);
}

} // namespace

#define LAYERS_PANEL_GROUP(count)                                                                        \
    BENCHMARK(baseline_rows)->Name("LayersPanel" #count "/baseline_rows")->Arg(count)->Unit(benchmark::kMillisecond); \
    BENCHMARK(select)->Name("LayersPanel" #count "/select")->Arg(count)->Unit(benchmark::kMillisecond);              \
    BENCHMARK(rename)->Name("LayersPanel" #count "/rename")->Args({count, 1})->Unit(benchmark::kMillisecond);        \
    BENCHMARK(rename)->Name("LayersPanel" #count "/rename_session_only")->Args({count, 0})->Unit(benchmark::kMillisecond); \
    BENCHMARK(hide)->Name("LayersPanel" #count "/hide")->Args({count, 1})->Unit(benchmark::kMillisecond);            \
    BENCHMARK(hide)->Name("LayersPanel" #count "/hide_session_only")->Args({count, 0})->Unit(benchmark::kMillisecond); \
    BENCHMARK(move)->Name("LayersPanel" #count "/move")->Args({count, 1})->Unit(benchmark::kMillisecond);            \
    BENCHMARK(move)->Name("LayersPanel" #count "/move_session_only")->Args({count, 0})->Unit(benchmark::kMillisecond); \
    BENCHMARK(open)->Name("LayersPanel" #count "/open")->Arg(count)->Unit(benchmark::kMillisecond);                  \
    BENCHMARK(repaint)->Name("LayersPanel" #count "/repaint")->Arg(count)->Unit(benchmark::kMillisecond);            \
    BENCHMARK(deleteWithoutPanel)->Name("LayersPanelDelete" #count "/baseline_without_panel")->Arg(count)->Unit(benchmark::kMillisecond); \
    BENCHMARK(deleteWithPanel)->Name("LayersPanelDelete" #count "/with_panel")->Arg(count)->Unit(benchmark::kMillisecond);

LAYERS_PANEL_GROUP(1000)
LAYERS_PANEL_GROUP(10000)
