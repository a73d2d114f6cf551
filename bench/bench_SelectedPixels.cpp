/*
 * Times rendering, copying, moving and merging of selected pixels, each beside a plainer operation
 * on rasters of like size. Rendering and copying share one lazily built session, while the move
 * and merge benchmarks build their own layers. Pictures, layers and lifts are prepared before the
 * loops, so the loops hold the operation itself, plus the target's allocation where that belongs
 * to the comparison.
 */
#include "filters/pixels/PixelAdjust.h"
#include "session/EditorSession.h"
#include "raster/BrushRaster.h"
#include "render/LayerRenderer.h"
#include "tools/BrushStroke.h"
#include "tools/FloatingMerge.h"

#include "BenchPixels.h"

#include <benchmark/benchmark.h>

#include <QPainter>

#include <cmath>
#include <cstring>

// The selected pixels: rendering and copying a 4000 × 3000 region beside a plain copy of its
// bytes; one step of a pixel move (a 1000 × 1000 lift on an 8000 × 6000 layer) beside drawing
// the lift with QPainter.
namespace {

// The session is built on the first call and kept until the process ends, so the repeated calls
// the benchmark library makes to find an iteration count don't rebuild it. The layer has to be
// made active here, because render dereferences activeLayer() directly.
EditorSession &photoSession()
{
    static EditorSession *session = [] {
        auto *made = new EditorSession;
        const QImage image = benchPixels(4000, 3000, 21);
        CanvasDocument document(4000, 3000);
        document.layers = LayerList({ImageLayer(ImportedImage(image, PixelAdjust::thumbnail(image),
                                                              QStringLiteral("Photo")),
                                                QPointF(0, 0))});
        made->document = document;
        made->setActiveLayerID(document.layers.back().id);
        return made;
    }();
    return *session;
}

void render(benchmark::State &state)
{
    EditorSession &session = photoSession();
    // The layer is copied out once, so looking it up is not part of the timing.
    const ImageLayer layer = *session.activeLayer();
    for (auto _ : state)
        benchmark::DoNotOptimize(session.renderSelectedPixels(layer, false));
}
BENCHMARK(render)->Name("SelectedPixels.render/renderSelectedPixels")->Unit(benchmark::kMillisecond);

void copy(benchmark::State &state)
{
    EditorSession &session = photoSession();
    for (auto _ : state)
        benchmark::DoNotOptimize(session.copySelection());
}
BENCHMARK(copy)->Name("SelectedPixels.render/copySelection")->Unit(benchmark::kMillisecond);

void copyBaseline(benchmark::State &state)
{
    const QImage source = benchPixels(4000, 3000, 22);
    // The target exists before the loop, so this measures the bare copy with no allocation. It
    // must match the source in size and format, since the byte count is taken from the source
    // alone.
    QImage target = benchPixels(4000, 3000, 26);
    for (auto _ : state) {
        std::memcpy(target.bits(), source.constBits(), size_t(source.sizeInBytes()));
        // Makes the compiler treat the written bytes as observed, so it can't drop the copies as
        // unused.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(copyBaseline)->Name("SelectedPixels.render/memcpy baseline")->Unit(benchmark::kMillisecond);

// The same copy into a new raster from the program's allocator each time, as a render must make
// one: the fair yardstick for renderSelectedPixels and copySelection.
void freshCopyBaseline(benchmark::State &state)
{
    const QImage source = benchPixels(4000, 3000, 22);
    for (auto _ : state) {
        // Creating the raster inside the loop puts its allocation and release into the measured
        // time. Its rows must be laid out like the source's, because the whole block is copied in
        // one go.
        QImage target = BrushRaster::context(4000, 3000, false);
        std::memcpy(target.bits(), source.constBits(), size_t(source.sizeInBytes()));
        benchmark::DoNotOptimize(target);
    }
}
BENCHMARK(freshCopyBaseline)
    ->Name("SelectedPixels.render/memcpy into a new raster baseline")
    ->Unit(benchmark::kMillisecond);

void moveStep(benchmark::State &state)
{
    const QImage image = benchPixels(8000, 6000, 23);
    const ImageLayer layer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Big")), QPointF(0, 0));
    BrushStroke stroke(layer, false, BrushSettings(), QSizeF(8000, 6000), false);
    QPainterPath path;
    path.addRect(QRectF(3000, 2000, 1000, 1000));
    // The clip is set first and the lift taken once, ahead of the loop, so that only moveLifted is
    // timed.
    stroke.selectionClip = DocumentSelection(path, false, 0).clip(QSizeF(8000, 6000));
    stroke.liftSelection();
    int step = 0;
    // The horizontal offset runs 1, 2, ... 49, 0 and round again, so no two successive steps ask
    // for the same place. moveBaseline follows the same cycle from x = 3000, with 2007 being 2000
    // plus the offset 7.
    for (auto _ : state)
        stroke.moveLifted(QSizeF(++step % 50, 7), false);
}
BENCHMARK(moveStep)->Name("SelectedPixels.move/moveLifted")->Unit(benchmark::kMillisecond);

void moveBaseline(benchmark::State &state)
{
    const QImage lift = benchPixels(1002, 1002, 24);
    QImage target = benchPixels(8000, 6000, 25);
    int step = 0;
    for (auto _ : state) {
        // The painter lives for one iteration, so its setup and the end of its drawing are counted
        // as well.
        QPainter painter(&target);
        painter.drawImage(QPointF(3000 + (++step % 50), 2007), lift);
    }
}
BENCHMARK(moveBaseline)->Name("SelectedPixels.move/drawImage baseline")->Unit(benchmark::kMillisecond);

} // namespace

// The merge of a floating selection: a 2000 x 2000 lift moved and turned by 10 degrees, merged
// into its 2000 x 2000 layer (which grows), beside drawing the lift through that placement into a
// reused raster of the grown size.
namespace {

// Both merge benchmarks take their placement from here, so a change to it keeps them comparable.
LayerTransform mergePlacement()
{
    LayerTransform placement;
    placement.x = 100;
    placement.y = 50;
    placement.width = 2000;
    placement.height = 2000;
    placement.angle = 10;
    return placement;
}

void floatingMerge(benchmark::State &state)
{
    const QImage image = benchPixels(2000, 2000, 27);
    const QImage lift = benchPixels(2000, 2000, 28);
    const ImageLayer layer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Layer")),
                           QPointF(0, 0));
    const LayerTransform placement = mergePlacement();
    // The inputs are const and the merged result is discarded, so each pass merges into the same
    // original layer rather than one that has already grown.
    for (auto _ : state)
        benchmark::DoNotOptimize(FloatingMerge::merge(lift, placement, layer));
}
BENCHMARK(floatingMerge)->Name("SelectedPixels.merge/FloatingMerge::merge")->Unit(benchmark::kMillisecond);

void floatingMergeBaseline(benchmark::State &state)
{
    const QImage lift = benchPixels(2000, 2000, 28);
    const LayerTransform placement = mergePlacement();
    // Turning a 2000 square by 10 degrees widens its bounds to 2000 × (cos 10° + sin 10°), about
    // 2317, so uniting them with the layer's own rectangle gives a larger raster than the layer.
    const QRectF bounds = BrushRaster::pixelToDocument(placement, 2000, 2000).mapRect(QRectF(0, 0, 2000, 2000));
    const QRectF grown = bounds.united(QRectF(0, 0, 2000, 2000));
    // The edges are rounded outwards so that partly covered border pixels fit: edges at -58.5 and
    // 2258.5 would give 2259 + 59 = 2318 pixels.
    QImage target = BrushRaster::context(int(std::ceil(grown.right()) - std::floor(grown.left())),
                                         int(std::ceil(grown.bottom()) - std::floor(grown.top())), false);
    for (auto _ : state) {
        QPainter painter(&target);
        // Shifts by the same floors that sized the raster, so its pixel (0, 0) is the grown area's
        // top left corner. Using unrounded edges here would move the drawing off the pixel grid
        // assumed above.
        painter.translate(-std::floor(grown.left()), -std::floor(grown.top()));
        LayerRenderer::draw(lift, placement, placement.center(), painter, {});
    }
}
BENCHMARK(floatingMergeBaseline)
    ->Name("SelectedPixels.merge/LayerRenderer::draw baseline")
    ->Unit(benchmark::kMillisecond);

} // namespace
