#include "session/EditorSession.h"
#include "raster/ImportedImage.h"
#include "panels/widgets/EffectsSheet.h"
#include "panels/widgets/LayersPanel.h"
#include "panels/widgets/NativeLayerList.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QSlider>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The layers panel on long layer lists, each action beside the same action without a panel (the
// session call and its events alone): the panel's share of the action. Groups per size N:
// - LayersPanelSelect<N>, LayersPanelRename<N>, LayersPanelHide<N>, LayersPanelMove<N> (the
//   second layer from the top placed above the top one), LayersPanelDelete<N> (100 layers):
//   baseline_without_panel, then with_panel. Goals: move and delete with the panel ≤ 2× without;
//   the with_panel row's label says whether it meets its goal.
// - LayersPanel<N>/open: a new panel shown for the first time, events processed (goal: ≤ 50 ms,
//   in its label); repaint: the shown panel painted again; scroll: to the end and back.
// - LayersPanelRowsRead<N>/rows_and_copy: reading the session's rows and copying the layers, what
//   any whole-list view would pay (it was this file's baseline; it answers that question only).
// LayersPanelEffects10000/...: open, select, scroll to the end and repaint with two effects on
// every layer, beside the same runs of LayersPanel10000 (scroll included there).
// LayersPanelAppearance1000/...: one opacity step and one blend preview with the panel shown,
// beside the same session calls without it.
// LayersPanelMenu10000/context_menu: building the layer context menu (no ratio).
// EffectsSheet/slider_step: one step of the blur slider, beside the changeEffects it makes.
namespace {

std::vector<ImageLayer> stackOf(int count, int effectsPerLayer = 0)
{
    QImage image(64, 64, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(200, 80, 40, 255));
    const ImportedImage pixels(image, image, QStringLiteral("Layer"));
    LayerEffects effects;
    if (effectsPerLayer > 0)
        effects.shadow = ShadowEffect{std::nullopt, 90, 20, 20, PaletteColor{0, 0, 0}, 0.5};
    if (effectsPerLayer > 1)
        effects.stroke = StrokeEffect{std::nullopt, 4, PaletteColor{1, 1, 1}, 1, false};
    std::vector<ImageLayer> layers;
    layers.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        ImageLayer layer(pixels, QPointF(i % 900, (i * 7) % 900));
        layer.name = QStringLiteral("Layer %1").arg(i + 1);
        if (effectsPerLayer > 0)
            layer.effects = effects;
        layers.push_back(std::move(layer));
    }
    return layers;
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Seconds per iteration of the timed parts of a run, measured beside Google Benchmark's own
// clock so a run can compare itself with an earlier one.
class Stopwatch
{
public:
    void start() { begun = std::chrono::steady_clock::now(); }
    void stop() { total += std::chrono::steady_clock::now() - begun; }
    double perIteration(const benchmark::State &state) const
    {
        return state.iterations() > 0 ? std::chrono::duration<double>(total).count() / double(state.iterations()) : 0;
    }

private:
    std::chrono::steady_clock::time_point begun;
    std::chrono::steady_clock::duration total{};
};

// The time per iteration of each group's run without the panel, for the with-panel run's goal.
std::map<std::string, double> &withoutPanel()
{
    static std::map<std::string, double> times;
    return times;
}

// Records the run without the panel, or labels the run with the panel with its ratio to it and
// whether that meets `goal` (at most that many times the run without the panel).
void reportPanelShare(benchmark::State &state, const char *action, bool shown, double seconds, double goal)
{
    const std::string group = std::string(action) + std::to_string(state.range(0));
    if (!shown) {
        withoutPanel()[group] = seconds;
        return;
    }
    const auto found = withoutPanel().find(group);
    if (found == withoutPanel().end() || found->second <= 0)
        return;
    const double ratio = seconds / found->second;
    state.counters["x_without_panel"] = ratio;
    if (goal > 0) {
        char label[96];
        std::snprintf(label, sizeof label, "goal <= %.1fx without the panel: %s", goal,
                      ratio <= goal ? "met" : "MISSED");
        state.SetLabel(label);
    }
}

struct Bench
{
    EditorSession session;
    std::unique_ptr<LayersPanel> panel;

    Bench(int count, bool shown, int effectsPerLayer = 0)
    {
        CanvasDocument document(1000, 1000);
        document.layers = LayerList(stackOf(count, effectsPerLayer));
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

void rowsAndCopy(benchmark::State &state)
{
    Bench bench(int(state.range(0)), false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.session.layerRows());
        const auto &layers = bench.session.document->layers;
        std::vector<ImageLayer> copy(layers.begin(), layers.end());
        benchmark::DoNotOptimize(copy);
    }
}

// range(1): 1 with the panel shown. Each action below runs with and without the panel.
void select(benchmark::State &state)
{
    const bool shown = state.range(1) != 0;
    Bench bench(int(state.range(0)), shown);
    bool second = false;
    Stopwatch clock;
    clock.start();
    for (auto _ : state) {
        const QUuid id = bench.idAt(second ? 1 : 0);
        bench.session.selectLayers({id}, id);
        settle();
        second = !second;
    }
    clock.stop();
    reportPanelShare(state, "select", shown, clock.perIteration(state), 0);
}

void rename(benchmark::State &state)
{
    const bool shown = state.range(1) != 0;
    Bench bench(int(state.range(0)), shown);
    const QUuid top = bench.idAt(0);
    bool other = false;
    Stopwatch clock;
    clock.start();
    for (auto _ : state) {
        bench.session.renameLayer(top, other ? QStringLiteral("Sky") : QStringLiteral("Ground"));
        settle();
        other = !other;
    }
    clock.stop();
    reportPanelShare(state, "rename", shown, clock.perIteration(state), 0);
}

void hide(benchmark::State &state)
{
    const bool shown = state.range(1) != 0;
    Bench bench(int(state.range(0)), shown);
    const QUuid top = bench.idAt(0);
    Stopwatch clock;
    clock.start();
    for (auto _ : state) {
        bench.session.toggleLayerVisibility(top);
        settle();
    }
    clock.stop();
    reportPanelShare(state, "hide", shown, clock.perIteration(state), 0);
}

void move(benchmark::State &state)
{
    const bool shown = state.range(1) != 0;
    Bench bench(int(state.range(0)), shown);
    Stopwatch clock;
    clock.start();
    for (auto _ : state) {
        // The second layer from the top goes directly above the top one: the two swap.
        bench.session.placeLayer(bench.idAt(1), std::nullopt, bench.idAt(0), false);
        settle();
    }
    clock.stop();
    reportPanelShare(state, "move", shown, clock.perIteration(state), 2);
}

void open(benchmark::State &state)
{
    Bench bench(int(state.range(0)), false);
    Stopwatch clock;
    for (auto _ : state) {
        clock.start();
        bench.show();
        clock.stop();
        state.PauseTiming();
        bench.panel.reset();
        settle();
        state.ResumeTiming();
    }
    const double ms = clock.perIteration(state) * 1000;
    char label[64];
    std::snprintf(label, sizeof label, "goal <= 50 ms: %s", ms <= 50 ? "met" : "MISSED");
    state.SetLabel(label);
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
    Stopwatch clock;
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
        clock.start();
        bench.session.deleteSelectedLayers();
        settle();
        clock.stop();
    }
    reportPanelShare(state, "delete", shown, clock.perIteration(state), 2);
}

void deleteWithoutPanel(benchmark::State &state)
{
    deleteHundred(state, false);
}

void deleteWithPanel(benchmark::State &state)
{
    deleteHundred(state, true);
}

// range(1): effects per layer, for the effects group.
int effectsOf(const benchmark::State &state)
{
    return state.range(1);
}

void selectWith(benchmark::State &state)
{
    Bench bench(int(state.range(0)), true, effectsOf(state));
    bool second = false;
    for (auto _ : state) {
        const QUuid id = bench.idAt(second ? 1 : 0);
        bench.session.selectLayers({id}, id);
        settle();
        second = !second;
    }
}

void openWith(benchmark::State &state)
{
    Bench bench(int(state.range(0)), false, effectsOf(state));
    for (auto _ : state) {
        bench.show();
        state.PauseTiming();
        bench.panel.reset();
        settle();
        state.ResumeTiming();
    }
}

void repaintWith(benchmark::State &state)
{
    Bench bench(int(state.range(0)), true, effectsOf(state));
    for (auto _ : state)
        bench.panel->repaint();
    state.counters["cells"] = bench.panel->layerList()->cellCount();
}

// From the top to the end of the list and back, each with its events processed.
void scrollWith(benchmark::State &state)
{
    Bench bench(int(state.range(0)), true, effectsOf(state));
    QScrollBar *bar = bench.panel->layerList()->verticalScrollBar();
    bool atEnd = false;
    for (auto _ : state) {
        bar->setValue(atEnd ? 0 : bar->maximum());
        settle();
        bench.panel->repaint();
        atEnd = !atEnd;
    }
    state.counters["cells"] = bench.panel->layerList()->cellCount();
}

// range(1): 1 with the panel shown.
void opacityStep(benchmark::State &state)
{
    Bench bench(int(state.range(0)), state.range(1) != 0);
    bool low = false;
    for (auto _ : state) {
        bench.session.setLayerOpacity(low ? 0.4 : 0.6);
        settle();
        low = !low;
    }
}

void blendPreview(benchmark::State &state)
{
    Bench bench(int(state.range(0)), state.range(1) != 0);
    const QUuid active = *bench.session.activeLayerID;
    bool multiply = false;
    for (auto _ : state) {
        bench.session.previewBlendMode(multiply ? LayerBlendMode::multiply : LayerBlendMode::screen, active);
        settle();
        multiply = !multiply;
    }
}

void contextMenu(benchmark::State &state)
{
    Bench bench(int(state.range(0)), true);
    NativeLayerList *list = bench.panel->layerList();
    const QUuid active = *bench.session.activeLayerID;
    for (auto _ : state) {
        std::unique_ptr<QMenu> menu = list->contextMenu(active);
        benchmark::DoNotOptimize(menu.get());
    }
}

// range(0): 1 through the sheet's slider, 0 the changeEffects alone. The history is reset
// outside the timing so that neither side pays for trimming it.
void effectSliderStep(benchmark::State &state)
{
    Bench bench(1, false, 1);
    const QUuid layer = bench.idAt(0);
    bench.session.selectEffect(LayerEffectKind::dropShadow, layer, true);
    EffectsSheet sheet(bench.session, LayerEffectKind::dropShadow);
    QSlider *blur = nullptr;
    for (const EffectsSheet::Slider &record : sheet.sliderRows()) {
        if (record.slider->objectName() == QStringLiteral("blurSlider"))
            blur = record.slider;
    }
    const bool throughSheet = state.range(0) != 0;
    int position = 0;
    for (auto _ : state) {
        position = position == 900 ? 100 : position + 1;
        if (throughSheet) {
            blur->setValue(position);
        } else {
            const double value = position / 10.0;
            bench.session.changeEffects([value](LayerEffects &effects) { effects.shadow->blur = value; });
        }
        if (position % 50 == 0) {
            state.PauseTiming();
            bench.session.history.reset();
            state.ResumeTiming();
        }
    }
}

} // namespace

#define LAYERS_PANEL_PAIR(group, function, count)                                                         \
    BENCHMARK(function)->Name(group #count "/baseline_without_panel")->Args({count, 0})->Unit(benchmark::kMillisecond); \
    BENCHMARK(function)->Name(group #count "/with_panel")->Args({count, 1})->Unit(benchmark::kMillisecond);

#define LAYERS_PANEL_GROUP(count)                                                                        \
    LAYERS_PANEL_PAIR("LayersPanelSelect", select, count)                                                \
    LAYERS_PANEL_PAIR("LayersPanelRename", rename, count)                                                \
    LAYERS_PANEL_PAIR("LayersPanelHide", hide, count)                                                    \
    LAYERS_PANEL_PAIR("LayersPanelMove", move, count)                                                    \
    BENCHMARK(open)->Name("LayersPanel" #count "/open")->Arg(count)->Unit(benchmark::kMillisecond);                  \
    BENCHMARK(repaint)->Name("LayersPanel" #count "/repaint")->Arg(count)->Unit(benchmark::kMillisecond);            \
    BENCHMARK(scrollWith)->Name("LayersPanel" #count "/scroll")->Args({count, 0})->Unit(benchmark::kMillisecond);    \
    BENCHMARK(rowsAndCopy)->Name("LayersPanelRowsRead" #count "/rows_and_copy")->Arg(count)->Unit(benchmark::kMillisecond); \
    BENCHMARK(deleteWithoutPanel)->Name("LayersPanelDelete" #count "/baseline_without_panel")->Arg(count)->Unit(benchmark::kMillisecond); \
    BENCHMARK(deleteWithPanel)->Name("LayersPanelDelete" #count "/with_panel")->Arg(count)->Unit(benchmark::kMillisecond);

LAYERS_PANEL_GROUP(1000)
LAYERS_PANEL_GROUP(10000)

BENCHMARK(openWith)->Name("LayersPanelEffects10000/open")->Args({10000, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(selectWith)->Name("LayersPanelEffects10000/select")->Args({10000, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(scrollWith)->Name("LayersPanelEffects10000/scroll")->Args({10000, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(repaintWith)->Name("LayersPanelEffects10000/repaint")->Args({10000, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(opacityStep)->Name("LayersPanelAppearance1000/opacity_step_without_panel")->Args({1000, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(opacityStep)->Name("LayersPanelAppearance1000/opacity_step")->Args({1000, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(blendPreview)->Name("LayersPanelAppearance1000/blend_preview_without_panel")->Args({1000, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(blendPreview)->Name("LayersPanelAppearance1000/blend_preview")->Args({1000, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(contextMenu)->Name("LayersPanelMenu10000/context_menu")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(effectSliderStep)->Name("EffectsSheet/change_effects_alone")->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(effectSliderStep)->Name("EffectsSheet/slider_step")->Arg(1)->Unit(benchmark::kMicrosecond);
