// The main window on the path of every session change.
// - TabChange: 1,000 changes of the front session with twelve tabs and nothing shown changing
//   (the window, its content view, the twelve tab buttons and the strip all react), beside
//   measuring the twelve tab titles 1,000 times, which a button does when its title changes.
// - ViewSync: the content view's whole synchronisation after a viewport-only change, beside the
//   canvas's own display synchronisation after the same change.
#include "app/widgets/ContentView.h"
#include "project/widgets/ProjectTab.h"
#include "app/widgets/ProjectWorkspace.h"
#include "app/widgets/ProjectWorkspaceView.h"
#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QFontMetricsF>

#include <memory>

namespace {

constexpr int changes = 1000;

// A window over a workspace of twelve tabs, the last one current.
struct TwelveTabs
{
    ProjectWorkspace workspace;
    std::unique_ptr<ProjectWorkspaceView> window;

    TwelveTabs()
    {
        for (int i = 1; i < 12; ++i)
            workspace.addTab(false);
        window = std::make_unique<ProjectWorkspaceView>(workspace);
        window->resize(1180, 780);
        window->show();
    }
};

void TabChange_baseline_measure12Titles(benchmark::State &state)
{
    TwelveTabs tabs;
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    for (auto _ : state) {
        for (int i = 0; i < changes; ++i) {
            const QFontMetricsF metrics(font);
            double total = 0;
            for (const auto &tab : tabs.workspace.tabs)
                total += metrics.horizontalAdvance(tab->title());
            benchmark::DoNotOptimize(total);
        }
    }
    state.SetItemsProcessed(state.iterations() * changes);
}

void TabChange_frontSessionChanged(benchmark::State &state)
{
    TwelveTabs tabs;
    EditorSession &front = tabs.workspace.current().session;
    for (auto _ : state) {
        for (int i = 0; i < changes; ++i)
            Q_EMIT front.changed();
    }
    state.SetItemsProcessed(state.iterations() * changes);
}

// A shown content view on a 2000 x 1500 picture, panned by a pixel each time.
struct PannedView
{
    EditorSession session;
    std::unique_ptr<ContentView> view;
    double step = 1;

    PannedView()
    {
        session.createDocument(2000, 1500, true, 72, QColor(40, 120, 200));
        view = std::make_unique<ContentView>(session, nullptr, nullptr);
        view->resize(1180, 740);
        view->show();
        view->canvasWidget()->synchronizeDisplay();
    }

    void pan()
    {
        session.viewport.panX += step;
        step = -step;
    }
};

void ViewSync_baseline_canvasOnly(benchmark::State &state)
{
    PannedView panned;
    for (auto _ : state) {
        panned.pan();
        benchmark::DoNotOptimize(panned.view->canvasWidget()->synchronizeDisplay());
    }
}

void ViewSync_contentView(benchmark::State &state)
{
    PannedView panned;
    for (auto _ : state) {
        panned.pan();
        panned.view->synchronize();
    }
}

} // namespace

BENCHMARK(TabChange_baseline_measure12Titles)->Name("TabChange/baseline_measure_12_titles_x1000")->Unit(benchmark::kMicrosecond);
BENCHMARK(TabChange_frontSessionChanged)->Name("TabChange/front_session_changed_12_tabs_x1000")->Unit(benchmark::kMicrosecond);
BENCHMARK(ViewSync_baseline_canvasOnly)->Name("ViewSync/canvas_synchronizeDisplay_baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(ViewSync_contentView)->Name("ViewSync/content_view_synchronize")->Unit(benchmark::kMicrosecond);
