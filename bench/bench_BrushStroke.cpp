// A brush stroke point by point beside QPainter drawing the same dabs, on a 100-megapixel layer
// and on a 1-megapixel one (the cost must follow the brush, not the layer), and the snapshot
// commit of a long stroke beside copying the layer.
#include "document/ImageLayer.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "tools/BrushStroke.h"

#include <QPainter>
#include <QRadialGradient>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// This is a diameter: the QPainter baseline draws its discs with a radius of brushSize / 2, which
// is 20 pixels.
constexpr double brushSize = 40;
constexpr double step = 2; // a 1,000 Hz tablet at 2,000 px/s

ImageLayer benchLayer(int side)
{
    QImage image = BrushRaster::context(side, side, false);
    // A layer of real pixels: every page is touched before anything is measured.
    std::memset(image.bits(), 0x40, size_t(image.sizeInBytes()));
    return ImageLayer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Layer")), QPointF(0, 0));
}

// The pointer path: left to right across the layer's middle with a gentle wave.
QPointF pathPoint(int i)
{
    // x starts at 100 and y stays between 470 and 530 whatever the layer's side, so the same
    // points fall inside both layer sizes.
    const double x = 100 + step * i;
    return QPointF(x, 500 + 30 * std::sin(x / 60));
}

// Capping the side at 1,000 gives both layers (1000 - 200) / 2 = 400 points, with x running from
// 100 to 898, so their times compare point for point. A side below 202 leaves no point to append.
int pathLength(int side)
{
    return int((std::min(side, 1000) - 200) / step);
}

// Each timed iteration is a single append. After pathLength(side) points the stroke is replaced by
// a fresh one, so its length stays bounded however many iterations the library runs.
void strokeAppend(benchmark::State &state, int side, double hardness)
{
    const ImageLayer layer = benchLayer(side);
    BrushSettings settings;
    settings.size = brushSize;
    settings.hardness = hardness;
    const int points = pathLength(side);
    std::unique_ptr<BrushStroke> stroke;
    // Starting at the end of the path makes the first iteration build the stroke.
    int i = points;
    for (auto _ : state) {
        if (i == points) {
            state.PauseTiming();
            // The assignment also destroys the finished stroke, so its teardown and the new one's
            // construction both fall while the clock is paused.
            stroke = std::make_unique<BrushStroke>(layer, false, settings, QSizeF(side, side), false);
            i = 0;
            state.ResumeTiming();
        }
        stroke->append(pathPoint(i++));
        benchmark::DoNotOptimize(stroke->changedArea);
    }
}

} // namespace

// QPainter laying the same dabs (a radial-gradient disc every 0.025 x size) on the 100 MP layer,
// plus a memcpy of one dab's area: what one pointer point costs a plain dab painter.
static void BrushAppend_baseline_qpainter(benchmark::State &state)
{
    QImage layer = BrushRaster::context(10'000, 10'000, false);
    std::memset(layer.bits(), 0x40, size_t(layer.sizeInBytes()));
    QImage dab = BrushRaster::context(int(brushSize), int(brushSize), false);
    // A deep copy owns its pixels, so bits() in the loop has nothing to detach and the memcpy
    // times the bytes alone.
    QImage dabCopy = dab.copy();
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double spacing = 0.025 * brushSize;
    const int points = pathLength(10'000);
    int i = 0;
    for (auto _ : state) {
        const QPointF from = pathPoint(i);
        const QPointF to = pathPoint(i + 1);
        // Both ends are computed afresh from i, so wrapping to 0 starts the path again without a
        // long segment back across the layer.
        i = (i + 1) % points;
        const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
        // The spacing is 0.025 x 40 = 1 pixel and a segment is 2 to about 2.24 pixels long, so
        // each point lays two dabs, at s = 1 and s = 2. The 1e-9 keeps the second one when
        // rounding puts the length just under 2. The rest of the segment is not carried into the
        // next.
        for (double s = spacing; s <= length + 1e-9; s += spacing) {
            const QPointF centre = from + (to - from) * (s / length);
            QRadialGradient gradient(centre, brushSize / 2);
            gradient.setColorAt(0, QColor(0, 0, 0, 255));
            gradient.setColorAt(1, QColor(0, 0, 0, 0));
            painter.setBrush(gradient);
            painter.drawEllipse(centre, brushSize / 2, brushSize / 2);
        }
        std::memcpy(dabCopy.bits(), dab.constBits(), size_t(dab.sizeInBytes()));
        benchmark::DoNotOptimize(dabCopy.constBits());
    }
}
BENCHMARK(BrushAppend_baseline_qpainter)->Name("BrushAppend/baseline_qpainter_dabs_100MP")->Unit(benchmark::kMillisecond)->UseRealTime();

// The 100 MP and 1 MP runs of one hardness differ only in the layer's side, so comparing them
// shows whether the cost follows the layer.
static void BrushAppend_soft100(benchmark::State &state) { strokeAppend(state, 10'000, 0.5); }
static void BrushAppend_hard100(benchmark::State &state) { strokeAppend(state, 10'000, 1.0); }
static void BrushAppend_soft1(benchmark::State &state) { strokeAppend(state, 1'000, 0.5); }
static void BrushAppend_hard1(benchmark::State &state) { strokeAppend(state, 1'000, 1.0); }
BENCHMARK(BrushAppend_soft100)->Name("BrushAppend/soft_100MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BrushAppend_hard100)->Name("BrushAppend/hard_100MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BrushAppend_soft1)->Name("BrushAppend/soft_1MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BrushAppend_hard1)->Name("BrushAppend/hard_1MP")->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// A 1,000-point soft stroke on the 100 MP layer, flushed.
struct LongStroke
{
    // Declared before the stroke because the constructor body builds the stroke from it, and
    // members are destroyed in reverse order, so the layer also outlives the stroke.
    ImageLayer layer = benchLayer(10'000);
    std::unique_ptr<BrushStroke> stroke;

    LongStroke()
    {
        BrushSettings settings;
        settings.size = brushSize;
        settings.hardness = 0.5;
        stroke = std::make_unique<BrushStroke>(layer, false, settings, QSizeF(10'000, 10'000), false);
        // The points run from x = 3000 to 4998 with y between 4800 and 5200, well inside the
        // layer.
        for (int i = 0; i < 1000; ++i)
            stroke->append(QPointF(3000 + step * i, 5000 + 200 * std::sin(i / 80.0)));
        stroke->flush();
    }
};

} // namespace

static void BrushCommit_baseline_layer(benchmark::State &state)
{
    QImage source = BrushRaster::context(10'000, 10'000, false);
    std::memset(source.bits(), 1, size_t(source.sizeInBytes()));
    QImage target = BrushRaster::context(10'000, 10'000, false);
    // Writing the target once maps its pages in, so the first timed memcpy does not pay for page
    // faults.
    std::memset(target.bits(), 0, size_t(target.sizeInBytes()));
    for (auto _ : state) {
        std::memcpy(target.bits(), source.constBits(), size_t(source.sizeInBytes()));
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BrushCommit_baseline_layer)->Name("BrushCommit/baseline_memcpy_layer_100MP")->Unit(benchmark::kMillisecond)->UseRealTime();

// Times only the bytes of the stroke's patches, as a yardstick between copying the whole layer and
// taking the real snapshot.
static void BrushCommit_patchBytes(benchmark::State &state)
{
    const LongStroke fixture;
    const std::vector<BrushPatch> patches = fixture.stroke->patches();
    std::vector<QImage> copies;
    // Each copy has its own buffer of the patch's size, allocated before timing, so the loop
    // neither allocates nor detaches.
    for (const BrushPatch &patch : patches)
        copies.push_back(patch.image.copy());
    for (auto _ : state) {
        for (size_t i = 0; i < patches.size(); ++i)
            std::memcpy(copies[i].bits(), patches[i].image.constBits(), size_t(patches[i].image.sizeInBytes()));
        benchmark::DoNotOptimize(copies.data());
    }
    // Reported beside the time, since the cost depends on how many patches the stroke touched.
    state.counters["patches"] = double(patches.size());
}
BENCHMARK(BrushCommit_patchBytes)->Name("BrushCommit/memcpy_patches")->Unit(benchmark::kMillisecond)->UseRealTime();

static void BrushCommit_paintSnapshot(benchmark::State &state)
{
    const LongStroke fixture;
    for (auto _ : state) {
        // The result dies at the end of each iteration, so releasing the snapshot is timed along
        // with taking it.
        const BrushStroke::PaintedRaster painted = fixture.stroke->paintSnapshot();
        benchmark::DoNotOptimize(painted.image.snapshot.get());
    }
}
BENCHMARK(BrushCommit_paintSnapshot)->Name("BrushCommit/paint_snapshot_1000_points")->Unit(benchmark::kMillisecond)->UseRealTime();
