#include "app/ProjectWorkspace.h"
#include "app/widgets/ProjectWorkspaceView.h"
#include "document/EditorSession.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QFontMetricsF>

#include <memory>

namespace {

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
    }
};

} // namespace

// Measuring the twelve tab titles once, as a tab button does when its title changes.
static void TabChange_baseline_measure12Titles(benchmark::State &state)
{
    TwelveTabs tabs;
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    for (auto _ : state) {
        QFontMetricsF metrics(font); // a fresh measure, as a changed title needs
        double total = 0;
        for (const auto &tab : tabs.workspace.tabs)
            total += metrics.horizontalAdvance(tab->title() + QString::number(total, 'f', 0).left(0));
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(TabChange_baseline_measure12Titles)->Name("TabChange/baseline_measure_12_titles")->Unit(benchmark::kMicrosecond);

// One change of the front session that changes nothing the window shows.
static void TabChange_frontSessionChanged(benchmark::State &state)
{
    TwelveTabs tabs;
    EditorSession &front = tabs.workspace.current().session;
    for (auto _ : state)
        Q_EMIT front.changed();
}
BENCHMARK(TabChange_frontSessionChanged)->Name("TabChange/front_session_changed_12_tabs")->Unit(benchmark::kMicrosecond);
