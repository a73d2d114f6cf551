// Application-wide event filters see every event of the program; the tool rail paints its glyphs
// as vectors on every repaint.
#include "app/ToolIcons.h"
#include "widgets/HeldModifiers.h"
#include "app/widgets/SliderSnap.h"
#include "app/widgets/ProjectWorkspace.h"
#include "project/widgets/ProjectTab.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointingDevice>
#include <QWidget>

#include <cstring>
#include <vector>

namespace {

// Mouse moves sent in one timed iteration; sendMoves multiplies by it again when it reports items,
// so the printed rate is per event, not per batch.
constexpr int moves = 200000;

void sendMoves(benchmark::State &state)
{
    QWidget target;
    target.resize(400, 300);
    // One event is built before timing and sent over and over. sendEvent delivers synchronously
    // and takes no ownership, so a stack event can be reused and the loop holds no allocation of
    // events.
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
    // Both calls come before the timed loop, so setup is not measured. The benchmark library may
    // enter this function several times while it settles the iteration count, so they can run more
    // than once in a process.
    SliderSnap::install();
    HeldModifiers::shared();
    sendMoves(state);
}

void ToolGlyphs(benchmark::State &state, bool cached)
{
    const double ratio = 2;
    // Sizes here are device pixels: at ratio 2 a 36-pixel glyph is 18 logical units, and the 540 x
    // 36 image is 270 x 18. The last glyph, tool 14, starts at x = 252 and ends exactly at 270.
    QImage target(36 * 15, 36, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    std::vector<QPixmap> pixmaps;
    // The pixmaps are made for both variants, but outside the timed loop. Tool numbers are cast
    // straight to NavigationTool, so the 15 here, in the image width, in the drawing loop and in
    // the item count must change together.
    for (int tool = 0; tool < 15; ++tool) {
        QPixmap pixmap(36, 36);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        ToolIcons::paint(painter, NavigationTool(tool), QPointF(0, 0), 18, Qt::white);
        // Ended before the push_back: copying a pixmap that still has an active painter makes a
        // deep copy instead of sharing its data.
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


// Copying 20 layers that share one 6000 × 4000 raster into another project, from the call to
// the placed layers: no pixel may be copied on the way, against one memcpy of that raster.
const QImage &sharedRaster()
{
    // Built on the first call and kept until the process exits. At 4 bytes a pixel it holds 6000 x
    // 4000 x 4 = 96,000,000 bytes, the 96MB in the baseline's name.
    static const QImage raster = [] {
        QImage image(6000, 4000, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::darkCyan);
        return image;
    }();
    return raster;
}

void CopyLayers_baseline_memcpy(benchmark::State &state)
{
    const QImage &raster = sharedRaster();
    // Allocated and zero-filled before timing, so the loop measures the copy alone and not the
    // first touch of new memory.
    std::vector<uchar> target(size_t(raster.sizeInBytes()));
    for (auto _ : state) {
        std::memcpy(target.data(), raster.constBits(), target.size());
        benchmark::DoNotOptimize(target.data());
    }
}

void CopyLayers_twentyLayers(benchmark::State &state)
{
    ProjectWorkspace workspace;
    ProjectTab &source = workspace.current();
    source.session.createDocument(6000, 4000, false, 72, std::nullopt);
    const ImportedImage image(sharedRaster(), QImage(), QStringLiteral("shared"));
    std::vector<QUuid> ids;
    for (int i = 0; i < 20; ++i) {
        ImageLayer layer(image, QPointF(0, 0));
        // The id is read before the layer is moved into the document, as a moved-from layer should
        // not be relied on.
        ids.push_back(layer.id);
        source.session.document->layers.push_back(std::move(layer));
    }
    ProjectTab &target = workspace.addTab(false);
    target.session.createDocument(6000, 4000, false, 72, std::nullopt);
    for (auto _ : state) {
        // copyLayers is given the ids and the target but no source tab, so the source is made
        // current before each copy.
        workspace.select(source.id);
        // The callback holds this flag by reference, so the flag must outlive it; the wait below
        // ensures that. If the callback runs before copyLayers returns, the wait is skipped;
        // otherwise events are processed, sleeping while none are pending, until it runs.
        bool done = false;
        workspace.copyLayers(ids, target.id, std::nullopt, [&] { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.PauseTiming();
        // Undone with the clock stopped, so that the target does not gain twenty more layers with
        // each iteration. This counts on one undo step covering the whole copy.
        target.session.undo();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(EventFilters_baseline_none)->Name("EventFilters/baseline_none")->Unit(benchmark::kMillisecond);
BENCHMARK(EventFilters_snapAndModifiers)->Name("EventFilters/snap_and_modifiers")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ToolGlyphs, baseline_cached_pixmaps, true)->Name("ToolGlyphs/baseline_cached_pixmaps")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ToolGlyphs, painted, false)->Name("ToolGlyphs/painted")->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyLayers_baseline_memcpy)->Name("CopyLayers/baseline_memcpy_96MB")->Unit(benchmark::kMillisecond);
BENCHMARK(CopyLayers_twentyLayers)->Name("CopyLayers/twenty_shared_layers")->Unit(benchmark::kMillisecond);
