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
// LayersPanelEffects10000/...: open, select, scroll to the end and repaint with two effects on
// every layer, beside the same runs of LayersPanel10000 (scroll included there).
// LayersPanelAppearance1000/...: one opacity step and one blend preview with the panel shown,
// beside the same session calls without it.
// LayersPanelMenu10000/context_menu: building the layer context menu, beside baseline_rows.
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
    BENCHMARK(scrollWith)->Name("LayersPanel" #count "/scroll")->Args({count, 0})->Unit(benchmark::kMillisecond);    \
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
