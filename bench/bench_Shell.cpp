// Application-wide event filters see every event of the program; the tool rail paints its glyphs
// as vectors on every repaint.
#include "app/ToolIcons.h"
#include "widgets/HeldModifiers.h"
#include "app/widgets/SliderSnap.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointingDevice>
#include <QWidget>

#include <vector>

namespace {

constexpr int moves = 200000;

void sendMoves(benchmark::State &state)
{
    QWidget target;
    target.resize(400, 300);
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    for (auto _ : state) {
        for (int i = 0; i < moves; ++i)
            QApplication::sendEvent(&target, &move);
    }
    state.SetItemsProcessed(state.iterations() * moves);
}

// Registered first: it must run before the filters below are installed for the process.
void EventFilters_baseline_none(benchmark::State &state)
{
    sendMoves(state);
}

void EventFilters_snapAndModifiers(benchmark::State &state)
{
    SliderSnap::install();
    HeldModifiers::shared();
    sendMoves(state);
}

void ToolGlyphs(benchmark::State &state, bool cached)
{
    const double ratio = 2;
    QImage target(36 * 15, 36, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    std::vector<QPixmap> pixmaps;
    for (int tool = 0; tool < 15; ++tool) {
        QPixmap pixmap(36, 36);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        ToolIcons::paint(painter, NavigationTool(tool), QPointF(0, 0), 18, Qt::white);
        painter.end();
        pixmaps.push_back(pixmap);
    }
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter painter(&target);
        for (int tool = 0; tool < 15; ++tool) {
            if (cached)
                painter.drawPixmap(QPointF(18 * tool, 0), pixmaps[tool]);
            else
                ToolIcons::paint(painter, NavigationTool(tool), QPointF(18 * tool, 0), 18, Qt::white);
        }
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations() * 15);
}

} // namespace

BENCHMARK(EventFilters_baseline_none)->Name("EventFilters/baseline_none")->Unit(benchmark::kMillisecond);
BENCHMARK(EventFilters_snapAndModifiers)->Name("EventFilters/snap_and_modifiers")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ToolGlyphs, baseline_cached_pixmaps, true)->Name("ToolGlyphs/baseline_cached_pixmaps")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ToolGlyphs, painted, false)->Name("ToolGlyphs/painted")->Unit(benchmark::kMicrosecond);
