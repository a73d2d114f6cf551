/*
 * Builds two synthetic documents and times ImageExporter::render on them against hand-written
 * QPainter loops that fill a canvas of the same size. Each benchmark fetches its document before
 * its timing loop, so the cost of generating pixels falls outside the measured time, and
 * function-local statics keep the document for the benchmarks that follow. Rendered and baseline
 * rows read the same layer records, which keeps placements and opacities equal on both sides.
 * Goals are tied to rows by name strings, so a renamed row has to be renamed in its goal as well.
 */
#include "io/ImageExporter.h"
#include "raster/ImportedImage.h"
#include "document/ProjectSnapshot.h"
#include "render/LayerRenderer.h"
#include "render/RenderTrace.h"
#include "raster/RasterMemory.h"

#include "BenchGoals.h"

#include <benchmark/benchmark.h>

#include <QPainter>

#include <array>
#include <map>
#include <string>
#include <vector>
#include <cstring>
#include <random>

// Flattening an 8000 x 6000 document of 20 layers with mixed blend modes, layer masks, a masked
// group and a clipping stack, beside QPainter drawing the same 20 layers source-over at the same
// placements into a canvas of the same memory, and beside a bare copy of the canvas bytes.
namespace {

constexpr int kWidth = 8000;
constexpr int kHeight = 6000;
constexpr int kLayers = 20;

// Ids are a pure function of n, so a record can refer to another by number before or after it is
// built. Layers use 0 to 19, the group 100 and the turned document 200 and 201; raising kLayers
// above 100 would make a layer share the group's id.
QUuid layerId(int n)
{
    return QUuid(0x5eed0000u + uint(n), 0x1, 0x2, 3, 4, 5, 6, 7, 8, 9, 10);
}

// Smooth gradients with seeded noise; partly transparent so that every blend reads both sides.
QImage photo(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    // A fixed seed gives the same pixels on every run with the same standard library, so timings
    // of separate runs compare like with like.
    std::mt19937 random{uint(seed)};
    std::uniform_int_distribution<int> noise(-8, 8);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // The sum runs from 152 to 263 before the clamp, so alpha is never near zero and some
            // pixels are fully opaque.
            const int alpha = std::clamp(160 + (x + y * seed) % 96 + noise(random), 0, 255);
            // The seed shifts the red ramp, which wraps at 256: with seed 1 and width 4000 it
            // starts at 40 and falls back to 0 at x = 3389, before noise.
            const int r = std::clamp((x * 255 / width + seed * 40) % 256 + noise(random), 0, 255);
            const int g = std::clamp(y * 255 / height + noise(random), 0, 255);
            const int b = std::clamp(255 - r / 2 + noise(random), 0, 255);
            // The format is premultiplied, so no colour may exceed alpha. Scaling by alpha / 255
            // ensures it: r 200 at alpha 160 is stored as 125.
            row[4 * x + 0] = uchar(r * alpha / 255);
            row[4 * x + 1] = uchar(g * alpha / 255);
            row[4 * x + 2] = uchar(b * alpha / 255);
            row[4 * x + 3] = uchar(alpha);
        }
    }
    return image;
}

QImage radialMask(int width, int height)
{
    QImage mask(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar *row = mask.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const double dx = (x - width / 2.0) / width, dy = (y - height / 2.0) / height;
            // Distances are fractions of each side, so the falloff is an ellipse fitted to the
            // mask. It is 255 out to a distance of 0.275, about 120 at the middle of an edge
            // (0.5), and 0 only close to the corners (0.707), where the negative value is clamped.
            row[x] = uchar(std::clamp(int((0.7 - std::sqrt(dx * dx + dy * dy)) * 600), 0, 255));
        }
    }
    return mask;
}

LayerTransform box(double x, double y, double width, double height, double angle = 0)
{
    LayerTransform transform;
    transform.x = x;
    transform.y = y;
    transform.width = width;
    transform.height = height;
    transform.angle = angle;
    return transform;
}

// Built on the first call and kept until exit. The baseline and the render share this one
// snapshot, so a change to the scene reaches both.
const ProjectSnapshot &benchProject()
{
    static const ProjectSnapshot snapshot = [] {
        ProjectSnapshot result;
        result.manifest.width = kWidth;
        result.manifest.height = kHeight;
        result.manifest.resolution = 300;

        // Four 4000 x 3000 photographs shared by the twenty layers, two masks.
        std::vector<ImportedImage> photos;
        // Seeds start at 1 because a seed of 0 would remove y from the alpha ramp.
        for (int i = 0; i < 4; ++i) {
            const QImage image = photo(4000, 3000, i + 1);
            photos.emplace_back(image, image.scaled(96, 72), QStringLiteral("photo"));
        }
        const QImage maskImage = radialMask(4000, 3000);
        const ImportedImage mask(maskImage, maskImage.scaled(96, 72), QStringLiteral("mask"));
        const QImage groupMaskImage = radialMask(800, 600);
        const ImportedImage groupMask(groupMaskImage, groupMaskImage.scaled(96, 72), QStringLiteral("mask"));

        const std::array<LayerBlendMode, 10> modes{
            LayerBlendMode::normal,   LayerBlendMode::multiply,   LayerBlendMode::screen,
            LayerBlendMode::overlay,  LayerBlendMode::softLight,  LayerBlendMode::normal,
            LayerBlendMode::darken,   LayerBlendMode::linearDodge, LayerBlendMode::difference,
            LayerBlendMode::luminosity};

        // The group is prepared here but enters the layer list only when its first member is
        // reached. Its mask is stored under the group's own id, as layer masks are under theirs.
        ProjectLayerRecord group;
        group.id = layerId(100);
        group.isGroup = true;
        group.transform = box(1000, 1000, 6000, 4000);
        group.maskFile = QStringLiteral("group.mask.png");
        result.masks.emplace(group.id, groupMask);

        for (int n = 0; n < kLayers; ++n) {
            ProjectLayerRecord record;
            record.id = layerId(n);
            record.imageFile = QStringLiteral("%1.png").arg(n);
            record.blendMode = modes[size_t(n) % modes.size()];
            // Opacity climbs from 0.6 to 0.98, so no layer is drawn at full opacity.
            record.opacity = 0.6 + 0.02 * n;
            // The photographs are 4000 x 3000, so the cases scale by 2, 1, 1.5 and 0.5. The
            // one-to-one boxes start at whole pixels, and the turned ones run from 15° at layer 2
            // to 135° at layer 18.
            switch (n % 4) {
            case 0: record.transform = box(0, 0, kWidth, kHeight); break;            // scaled up
            case 1: record.transform = box(500 + 100 * n, 300 + 50 * n, 4000, 3000); break; // one to one
            case 2: record.transform = box(1000, 800, 6000, 4500, 7.5 * n); break;   // turned
            default: record.transform = box(200 * n, 100 * n, 2000, 1500); break;    // reduced
            }
            // Seven layers get a mask: 1, 4, 7, 10, 13, 16 and 19. As 3 and 4 share no factor, the
            // masks meet all four placements.
            if (n % 3 == 1) {
                record.maskFile = QStringLiteral("%1.mask.png").arg(n);
                result.masks.emplace(record.id, mask);
            }
            // Layers 8 to 11 cover each placement once inside the group, and layer 10 has its own
            // mask under the group's.
            if (n >= 8 && n < 12)
                record.parentID = group.id;
            if (n == 15 || n == 16)
                record.maskSourceID = layerId(14); // a clipping stack on layer 14
            // The photograph index repeats every four layers, as the placement does, so each kind
            // of placement always draws the same photograph.
            result.images.emplace(record.id, photos[size_t(n) % photos.size()]);
            // The group record goes directly before its first member, giving the order 7, group,
            // 8. The list therefore holds 21 records for 20 images.
            if (n == 8)
                result.manifest.layers.push_back(group);
            result.manifest.layers.push_back(record);
        }
        return result;
    }();
    return snapshot;
}

void setProcessed(benchmark::State &state)
{
    // Counts the canvas once per iteration, 192,000,000 bytes, and not the layer pixels read, so
    // the throughput of all three rows is on one scale.
    state.SetBytesProcessed(state.iterations() * qint64(kWidth) * kHeight * 4);
    state.counters["layers"] = kLayers;
}

} // namespace

// The same layers drawn source-over through QPainter alone: no masks, modes, groups or stacks.
static void Flatten_baseline_sourceover(benchmark::State &state)
{
    const ProjectSnapshot &snapshot = benchProject();
    for (auto _ : state) {
        QImage canvas = RasterMemory::allocate(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
        {
            QPainter painter(&canvas);
            for (const ProjectLayerRecord &record : snapshot.manifest.layers) {
                // The group record has no image and is skipped here, which leaves the twenty
                // layers.
                const auto image = snapshot.images.find(record.id);
                if (image == snapshot.images.end())
                    continue;
                painter.save();
                painter.setOpacity(record.opacity.value_or(1.0));
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.setTransform(LayerRenderer::placement(record.transform, record.transform.center()));
                // The rectangle is centred on the origin because the transform is built around the
                // layer's centre: an 8000 x 6000 box is drawn from (-4000, -3000).
                const double w = record.transform.width, h = record.transform.height;
                painter.drawImage(QRectF(-w / 2, -h / 2, w, h), image->second.image());
                painter.restore();
            }
        }
        benchmark::DoNotOptimize(canvas.constBits());
    }
    setProcessed(state);
}
BENCHMARK(Flatten_baseline_sourceover)->Name("Flatten/baseline_sourceover")->Unit(benchmark::kMillisecond)->Iterations(2);

// Copying the finished canvas once: the floor of any pass that writes the whole output.
static void Flatten_memcpy(benchmark::State &state)
{
    const QImage from = RasterMemory::allocate(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
    QImage to = RasterMemory::allocate(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
    // Writing the target before the loop keeps the page faults of its first use out of the timed
    // copies.
    std::memset(to.bits(), 1, size_t(to.sizeInBytes()));
    std::memcpy(to.bits(), from.constBits(), size_t(from.sizeInBytes())); // touch both
    for (auto _ : state) {
        std::memcpy(to.bits(), from.constBits(), size_t(from.sizeInBytes()));
        benchmark::DoNotOptimize(to.constBits());
    }
    setProcessed(state);
}
BENCHMARK(Flatten_memcpy)->Name("Flatten/memcpy_output")->Unit(benchmark::kMillisecond);

static void Flatten_render(benchmark::State &state)
{
    const ProjectSnapshot &snapshot = benchProject();
    ImageExporter::render(snapshot); // warm the reduced levels and mask placements
    // The returned image is a temporary, so making and releasing the output is part of each
    // iteration, as it is for the baseline's canvas.
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageExporter::render(snapshot).image.constBits());
    setProcessed(state);
}
BENCHMARK(Flatten_render)->Name("Flatten/render")->Unit(benchmark::kMillisecond)->Iterations(2);

// The variable exists only so that its initializer runs at program start.
static const bool flattenGoals = [] {
    benchGoal("Flatten/render", "Flatten/baseline_sourceover", 1.5);
    return true;
}();

// Flattening a 6000 x 4000 document of an opaque backdrop under one 5000 x 3500 layer turned by
// 30°, Normal or Multiply at 80 %, whose draw fills row bands on the pool, a painter per band,
// beside the same flatten with the turned layer drawn by one QPainter call on one thread.
namespace {

constexpr int kTurnedWidth = 6000;
constexpr int kTurnedHeight = 4000;

// Keeps the two source images beside the snapshot made from them, so the one-call baseline draws
// the very pixels the render gets.
struct TurnedProject
{
    ProjectSnapshot snapshot;
    QImage backdrop;
    QImage layer;
};

// One entry is built per blend mode, and a non-null layer marks it as built. References handed out
// stay valid when another mode is added, since std::map does not move its elements.
const TurnedProject &turnedProject(LayerBlendMode mode)
{
    static std::map<LayerBlendMode, TurnedProject> projects;
    TurnedProject &project = projects[mode];
    if (!project.layer.isNull())
        return project;
    project.backdrop = photo(kTurnedWidth, kTurnedHeight, 7);
    // Raising alpha alone keeps the pixels valid as premultiplied, since no colour was above the
    // old alpha; the picture only loses its transparency.
    for (int y = 0; y < kTurnedHeight; ++y) { // opaque
        uchar *row = project.backdrop.scanLine(y);
        for (int x = 0; x < kTurnedWidth; ++x)
            row[4 * x + 3] = 255;
    }
    project.layer = photo(5000, 3500, 8);
    ProjectSnapshot &result = project.snapshot;
    result.manifest.width = kTurnedWidth;
    result.manifest.height = kTurnedHeight;
    result.manifest.resolution = 300;
    // The images are implicitly shared, so this array copies no pixels. The turned box is centred
    // on the canvas at (3000, 2000); at 30° it spans about 6080 x 5531, so its corners are cut off
    // by the canvas edges.
    const std::array<std::pair<QImage, LayerTransform>, 2> layers{
        std::pair{project.backdrop, box(0, 0, kTurnedWidth, kTurnedHeight)},
        std::pair{project.layer, box(500, 250, 5000, 3500, 30)}};
    for (int n = 0; n < 2; ++n) {
        ProjectLayerRecord record;
        record.id = layerId(200 + n);
        record.imageFile = QStringLiteral("%1.png").arg(n);
        record.transform = layers[size_t(n)].second;
        record.transform.sampling = LayerSampling::smooth;
        // The backdrop keeps the default mode and opacity. The 0.8 has to match the opacity set in
        // FlattenTurned_oneCall.
        if (n == 1) {
            record.blendMode = mode;
            record.opacity = 0.8;
        }
        const QImage &image = layers[size_t(n)].first;
        result.images.emplace(record.id, ImportedImage(image, image.scaled(96, 64), QStringLiteral("photo")));
        result.manifest.layers.push_back(record);
    }
    return project;
}

void FlattenTurned_render(benchmark::State &state, LayerBlendMode mode)
{
    const ProjectSnapshot &snapshot = turnedProject(mode).snapshot;
    // Created before the warm-up render, so the average below divides by one more than the
    // iterations.
    const RenderTrace trace;
    ImageExporter::render(snapshot); // warm the reduced levels
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageExporter::render(snapshot).image.constBits());
    state.counters["banded_draws"] = double(trace.bandedDraws) / double(state.iterations() + 1);
    state.SetBytesProcessed(state.iterations() * qint64(kTurnedWidth) * kTurnedHeight * 4);
}

// The backdrop drawn as the flatten draws it, then the turned layer by one QPainter call.
void FlattenTurned_oneCall(benchmark::State &state, LayerBlendMode mode)
{
    const TurnedProject &project = turnedProject(mode);
    const LayerTransform turned = project.snapshot.manifest.layers[1].transform;
    for (auto _ : state) {
        QImage canvas = RasterMemory::allocate(kTurnedWidth, kTurnedHeight, QImage::Format_RGBA8888_Premultiplied);
        {
            QPainter painter(&canvas);
            const LayerTransform whole = project.snapshot.manifest.layers[0].transform;
            LayerRenderer::draw(project.backdrop, whole, whole.center(), painter, {});
            // Set after the backdrop is drawn, so opacity and mode affect the turned layer alone.
            painter.setOpacity(0.8);
            // Every mode but normal is drawn as Multiply, so registering a third mode needs its
            // own case here.
            painter.setCompositionMode(mode == LayerBlendMode::normal ? QPainter::CompositionMode_SourceOver
                                                                      : QPainter::CompositionMode_Multiply);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setTransform(LayerRenderer::placement(turned, turned.center()));
            painter.drawImage(QRectF(-turned.width / 2, -turned.height / 2, turned.width, turned.height), project.layer);
        }
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.SetBytesProcessed(state.iterations() * qint64(kTurnedWidth) * kTurnedHeight * 4);
}

// Registers a baseline and a render row per mode at program start, such as
// FlattenTurned/normal/render. They report real time because the calling thread's CPU time would
// leave out work done on the pool.
const bool turnedRegistered = [] {
    for (const auto &[name, mode] : {std::pair{"normal", LayerBlendMode::normal},
                                     std::pair{"multiply", LayerBlendMode::multiply}}) {
        const std::string group = std::string("FlattenTurned/") + name + "/";
        benchmark::RegisterBenchmark((group + "baseline_one_call").c_str(), FlattenTurned_oneCall, mode)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((group + "render").c_str(), FlattenTurned_render, mode)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchGoal(group + "render", group + "baseline_one_call", 1.0);
    }
    return true;
}();

} // namespace
