#include "BenchGoals.h"
#include "BenchPixels.h"

#include "app/widgets/ProjectWorkspace.h"
#include "app/widgets/ProjectWorkspaceView.h"
#include "canvas/widgets/CanvasView.h"
#include "project/widgets/ProjectTab.h"
#include "raster/ImportedImage.h"
#include "session/EditorSession.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <memory>

// The whole window on a project of many layers, with the event loop pinged every 5 ms: the
// longest gap between pings is how long the window stood still (goal: 100 ms at 10,000 layers).
// - nudge: the first arrow-key nudge with the Move tool, then the longest of the ten after it.
// - save: Save of the project (written in the background) until it has ended and the folder's
//   fingerprint is known.
// Each beside the same with 100 layers. A run's time is its longest gap, held to the bound row's
// 100 ms.
namespace {

constexpr double kLongestStall = 0.1; // seconds

constexpr int kCanvasSide = 2000;
constexpr int kLayerSide = 48;

struct LargeProject
{
    ProjectWorkspace workspace;
    std::unique_ptr<ProjectWorkspaceView> window;
    CanvasView *canvas = nullptr;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ping;

    explicit LargeProject(int count)
    {
        EditorSession &session = workspace.current().session;
        CanvasDocument document(kCanvasSide, kCanvasSide);
        document.layers.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const QImage pixels = benchPixels(kLayerSide, kLayerSide, quint32(i + 1));
            const QPointF centre((i * 131) % kCanvasSide, (i * 197) % kCanvasSide);
            document.layers.push_back(ImageLayer(ImportedImage(pixels, pixels, QStringLiteral("Layer %1").arg(i)), centre));
        }
        const QUuid middle = document.layers[size_t(count / 2)].id;
        session.document = std::move(document);
        window = std::make_unique<ProjectWorkspaceView>(workspace);
        window->resize(1280, 800);
        window->show();
        session.selectTool(NavigationTool(0));
        session.selectLayer(middle);
        session.fit();
        canvas = window->findChild<CanvasView *>();
        settle(1000);
        // The first picture's reduced copies are made in the background and repainted when
        // ready; on a loaded machine that can take longer than the second above. Measuring starts
        // once they are in, so the gaps are those of the nudges and of the save.
        QElapsedTimer waited;
        waited.start();
        while (QThreadPool::globalInstance()->activeThreadCount() > 0 && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        settle(300);
        QObject::connect(&ping, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        ping.start(5);
    }

    EditorSession &session() { return workspace.current().session; }

    void settle(int ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // Starts a measurement: the gap is counted from now.
    void startGap()
    {
        clock.restart();
        last = 0;
        longest = 0;
    }

    void nudge()
    {
        canvas->setFocus();
        QCoreApplication::postEvent(canvas, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
        QCoreApplication::postEvent(canvas, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier));
    }
};

void LargeProjectNudge(benchmark::State &state)
{
    double first = 0;
    double later = 0;
    for (auto _ : state) {
        LargeProject project(int(state.range(0)));
        project.startGap();
        project.nudge();
        project.settle(300);
        first = std::max(first, double(project.longest));
        project.startGap();
        for (int i = 0; i < 10; ++i) {
            project.nudge();
            project.settle(100);
        }
        later = std::max(later, double(project.longest));
        state.SetIterationTime(std::max(first, later) / 1000);
    }
    state.counters["first_gap_ms"] = first;
    state.counters["later_gap_ms"] = later;
}

void LargeProjectSave(benchmark::State &state)
{
    double longest = 0;
    for (auto _ : state) {
        LargeProject project(int(state.range(0)));
        QTemporaryDir folder;
        project.session().setProjectPath(folder.filePath(QStringLiteral("Large.tavr")));
        bool done = false;
        project.startGap();
        project.workspace.current().controller.save(false, [&done](bool) { done = true; });
        QElapsedTimer waited;
        waited.start();
        while (!done && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        project.settle(600); // the folder watcher's delivery after the swap
        longest = std::max(longest, double(project.longest));
        state.SetIterationTime(longest / 1000);
    }
    state.counters["longest_gap_ms"] = longest;
}

// The bound itself, as a row the goals divide by.
void LargeProjectStallBound(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(kLongestStall);
}

} // namespace

BENCHMARK(LargeProjectStallBound)->Name("LargeProjectPing/bound_100ms_baseline")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(LargeProjectNudge)->Name("LargeProjectPing/nudge_layers")->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(LargeProjectSave)->Name("LargeProjectPing/save_layers")->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
const bool largeProjectPingGoals = [] {
    benchGoal("LargeProjectPing/nudge_layers/10000", "LargeProjectPing/bound_100ms_baseline", 1);
    benchGoal("LargeProjectPing/save_layers/10000", "LargeProjectPing/bound_100ms_baseline", 1);
    return true;
}();
