/*
 * Times layer-stack work on 1,000 to 10,000 layers, namely render order, list rows, transform
 * commits and stack edits, and mask work on images 8000 pixels wide, each group beside a baseline.
 * Most inputs come from groupedStack, whose fixed spacing of ten layers per group the later index
 * choices build on. Deleting, grouping and adding a mask start each iteration from a saved
 * document put back with the clock paused; placing, moving and reordering carry on from the
 * previous result. The stack edits and the mask edit run inside one history bracket opened before
 * the loop.
 */
#include "document/CanvasDocument.h"
#include "session/EditorSession.h"
#include "document/ImageLayer.h"
#include "document/LayerGroups.h"
#include "document/LayerMask.h"
#include "document/LayerOrder.h"

#include <QPainterPath>

#include <benchmark/benchmark.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

// 10,000 layers: 1,000 groups of 9 layers each, every fifth layer hidden.
std::vector<ImageLayer> groupedStack(int groups)
{
    // Group g sits at index 10 * g and its children follow at 10 * g + 1 to 10 * g + 9. With 1,000
    // groups that makes 10,000 entries.
    std::vector<ImageLayer> layers;
    layers.reserve(size_t(groups) * 10);
    for (int g = 0; g < groups; ++g) {
        ImageLayer group(QStringLiteral("Group"), QSizeF(100, 100));
        group.isGroup = true;
        // The vector takes a copy, so the local group is still there to give its children their
        // parent ID.
        layers.push_back(group);
        for (int i = 0; i < 9; ++i) {
            ImageLayer layer(QStringLiteral("Layer"), QSizeF(100, 100));
            layer.parentID = group.id;
            // Hides children 0 and 5 of the nine, so 1,000 groups hold 2,000 hidden layers.
            layer.isVisible = i % 5 != 0;
            layers.push_back(layer);
        }
    }
    return layers;
}

LayerTransform box(double x, double y, double width, double height)
{
    LayerTransform t;
    t.x = x;
    t.y = y;
    t.width = width;
    t.height = height;
    return t;
}

// An 8000 x 4000 mask with a placement of its own, shifted from its layer.
LayerMask wideMask()
{
    // This constructor leaves the pixels uninitialised, so the loops write every one. For example
    // x = 300, y = 5 gives 297 & 255 = 41.
    QImage image(8000, 4000, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            row[x] = uchar((x ^ y) & 0xff);
    }
    const QImage thumbnail = image.scaled(96, 48);
    return LayerMask(ImportedImage(image, thumbnail, QStringLiteral("Layer Mask")), true,
                     box(200, 100, 8000, 4000), false);
}

} // namespace

// Resolving a 10,000-layer stack from scratch: two stacks resolved in turn, so every call misses.
static void RenderOrder_baseline_miss(benchmark::State &state)
{
    // The misses depend on a memo that remembers only the latest stack. If it kept two, both would
    // be answered from the third call on and this would no longer measure a full resolve.
    const LayerList first(groupedStack(1000));
    const LayerList second(groupedStack(1000));
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(LayerOrder::resolve(flip ? first : second));
    }
}
BENCHMARK(RenderOrder_baseline_miss)->Name("RenderOrder/baseline_miss")->Unit(benchmark::kMicrosecond);

// The same stack resolved again: the memo answers.
static void RenderOrder_memoHit(benchmark::State &state)
{
    const LayerList layers(groupedStack(1000));
    // Fills the memo outside the timing; the loop then passes the very same list.
    LayerOrder::resolve(layers);
    for (auto _ : state)
        benchmark::DoNotOptimize(LayerOrder::resolve(layers));
}
BENCHMARK(RenderOrder_memoHit)->Name("RenderOrder/memo_hit")->Unit(benchmark::kMicrosecond);

// Re-placing an 8000 x 4000 mask for a 2048-pixel preview: a new placement every time (miss),
// beside the cached answer for one placement (hit).
static void MaskClip_baseline_miss(benchmark::State &state)
{
    const LayerMask mask = wideMask();
    const LayerTransform layer = box(0, 0, 8000, 4000);
    mask.clipImage(mask.placement, layer, 8000, 4000, 2048.0); // the reduced levels, made once
    double shift = 0;
    for (auto _ : state) {
        // Iteration n asks for x = 200 + 0.25 * n. Quarters are exact in a double, so no placement
        // comes twice.
        shift += 0.25;
        LayerTransform placement = *mask.placement;
        placement.x += shift;
        benchmark::DoNotOptimize(mask.clipImage(placement, layer, 8000, 4000, 2048.0));
    }
}
BENCHMARK(MaskClip_baseline_miss)->Name("MaskClip/baseline_miss")->Unit(benchmark::kMillisecond);

static void MaskClip_hit(benchmark::State &state)
{
    const LayerMask mask = wideMask();
    const LayerTransform layer = box(0, 0, 8000, 4000);
    // Gives the cache its answer; the loop must repeat exactly these arguments to hit it.
    mask.clipImage(mask.placement, layer, 8000, 4000, 2048.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(mask.clipImage(mask.placement, layer, 8000, 4000, 2048.0));
}
BENCHMARK(MaskClip_hit)->Name("MaskClip/hit")->Unit(benchmark::kMillisecond);

namespace {

// A session holding the 10,000-layer stack, every layer with a small raster so that it can be
// transformed.
void openStack(EditorSession &session, int groups)
{
    const QImage pixels(8, 8, QImage::Format_RGBA8888_Premultiplied);
    const ImportedImage raster(pixels, pixels, QStringLiteral("r"));
    CanvasDocument document(4000, 4000);
    document.layers = LayerList(groupedStack(groups));
    for (size_t i = 0; i < document.layers.size(); ++i) {
        // Groups stay without a raster, so 9,000 of 10,000 entries get one, all from the same
        // image. Elements are read by index but changed through edit.
        if (!document.layers[i].isGroup)
            document.layers.edit(i).image = raster;
    }
    session.document = document;
}

} // namespace

// The layer list's rows of 10,000 layers, beside copying the stored records alone.
static void LayerRows_baseline_records(benchmark::State &state)
{
    EditorSession session;
    openStack(session, 1000);
    for (auto _ : state) {
        // The vector is built and freed inside the iteration, so both are timed; reserving first
        // keeps regrowth out of the figure.
        std::vector<ProjectLayerRecord> records;
        records.reserve(session.document->layers.size());
        for (const ImageLayer &layer : session.document->layers)
            records.push_back(layer.hierarchyRecord());
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(LayerRows_baseline_records)->Name("LayerRows/baseline_records")->Unit(benchmark::kMicrosecond);

static void LayerRows_rows(benchmark::State &state)
{
    EditorSession session;
    openStack(session, 1000);
    for (auto _ : state)
        benchmark::DoNotOptimize(session.layerRows());
}
BENCHMARK(LayerRows_rows)->Name("LayerRows/rows")->Unit(benchmark::kMicrosecond);

// Moving and committing in a document of 1,000 pixel layers: one layer (baseline), beside all
// 1,000 selected and moved as one box. Both record one history step per commit, whose whole-
// document snapshots cost the same in both.
static void commitMoves(benchmark::State &state, int selected)
{
    // Sets up 1,000 layers, selects the first so many of them, then times whole transform edits:
    // begin, preview, commit. Only the selection size differs between the two callers, so the
    // difference in time comes from moving more layers.
    EditorSession session;
    const QImage pixels(8, 8, QImage::Format_RGBA8888_Premultiplied);
    const ImportedImage raster(pixels, pixels, QStringLiteral("r"));
    CanvasDocument document(4000, 4000);
    // Lays the layers out 100 to a row, 30 pixels apart: layer 257 lands at x = 57 * 30 = 1710, y
    // = 2 * 30 = 60.
    for (int i = 0; i < 1000; ++i)
        document.layers.push_back(ImageLayer(raster, QPointF(i % 100 * 30, i / 100 * 30)));
    session.document = document;
    QSet<QUuid> ids;
    std::optional<QUuid> active;
    for (const ImageLayer &layer : session.document->layers) {
        // Takes layers in stack order until enough are chosen. The last one taken becomes the
        // active layer, so with one selected it is both.
        if (!layer.isGroup && layer.isVisible && int(ids.size()) < selected) {
            ids.insert(layer.id);
            active = layer.id;
        }
    }
    session.selectLayers(ids, active);
    double step = 1;
    for (auto _ : state) {
        session.beginTransform(false, false);
        // The box can be read only after beginTransform, which opens the edit that holds it.
        LayerTransform box = session.transformEdit->box;
        box.x += step;
        // Alternating +1 and -1 makes every commit a real move, yet the layers stay within one
        // pixel of where they started.
        step = -step;
        session.previewTransform(box);
        session.commitTransform();
    }
}

static void TransformCommit_baseline_oneLayer(benchmark::State &state)
{
    commitMoves(state, 1);
}
BENCHMARK(TransformCommit_baseline_oneLayer)->Name("TransformCommit/baseline_one_layer")->Unit(benchmark::kMillisecond);

static void TransformCommit_thousandLayers(benchmark::State &state)
{
    commitMoves(state, 1000);
}
BENCHMARK(TransformCommit_thousandLayers)->Name("TransformCommit/thousand_layers")->Unit(benchmark::kMillisecond);

// --- Layer stack edits on the 10,000-layer stack, inside an open outer bracket (the history's
// own cost is measured with the history). Each candidate is set against the plain vector work
// the edit cannot avoid.

namespace {

// A session on the grouped stack with an outer bracket open for the whole run.
struct BracketedStack
{
    // The document is in the session before the bracket opens, so the bracket starts from the full
    // stack. The copy in original is never edited, which lets the benchmarks take IDs from it that
    // still hold after a reset.
    explicit BracketedStack(int groups)
    {
        CanvasDocument document(4000, 4000);
        document.layers = LayerList(groupedStack(groups));
        original = document;
        session.document = document;
        session.beginEdit(QStringLiteral("Benchmark"));
    }
    // Puts the document back while the clock is stopped.
    void reset(benchmark::State &state)
    {
        state.PauseTiming();
        // Replaces the document directly, inside the bracket that is still open.
        session.document = original;
        state.ResumeTiming();
    }
    EditorSession session;
    // The 1 x 1 size only gives the member a value until the constructor assigns the real
    // document.
    CanvasDocument original{1, 1};
};

// Every tenth layer: 1,000 layers spread over the stack, some of them groups.
QSet<QUuid> everyTenth(const CanvasDocument &document)
{
    QSet<QUuid> ids;
    // Starting at 5 picks the fifth child of each ten-layer group: 5, 15 and so on up to 9,995,
    // which is 1,000 IDs.
    for (size_t i = 5; i < document.layers.size(); i += 10)
        ids.insert(document.layers[i].id);
    return ids;
}

} // namespace

static void LayerDelete_baseline_copyErase(benchmark::State &state)
{
    BracketedStack stack(1000);
    const QSet<QUuid> ids = everyTenth(stack.original);
    for (auto _ : state) {
        std::vector<ImageLayer> layers = stack.original.layers.toVector();
        // Looking one parent up is enough, because groupedStack puts no group inside another.
        std::erase_if(layers, [&](const ImageLayer &layer) {
            return ids.contains(layer.id) || (layer.parentID && ids.contains(*layer.parentID));
        });
        benchmark::DoNotOptimize(layers.data());
    }
}
BENCHMARK(LayerDelete_baseline_copyErase)->Name("LayerDelete/baseline_copy_erase")->Unit(benchmark::kMillisecond);

static void LayerDelete_selected(benchmark::State &state)
{
    BracketedStack stack(1000);
    const QSet<QUuid> ids = everyTenth(stack.original);
    for (auto _ : state) {
        stack.reset(state);
        // The selection is set again each time, after the reset, because the deletion before it
        // removed the selected layers. QSet is implicitly shared, so this assignment inside the
        // timing copies no elements.
        stack.session.selectedLayerIDs = ids;
        stack.session.deleteSelectedLayers();
    }
}
BENCHMARK(LayerDelete_selected)->Name("LayerDelete/thousand_selected")->Unit(benchmark::kMillisecond);

// The least an edit of the stack has to do: copy the layers, make a list of them and check its
// hierarchy. The group count is a parameter so that each baseline matches the stack size of the
// edit it stands beside.
static void copyAndValidate(benchmark::State &state, int groups)
{
    BracketedStack stack(groups);
    for (auto _ : state) {
        const LayerList layers(stack.original.layers.toVector());
        benchmark::DoNotOptimize(isValidHierarchy(layers));
    }
}

static void PlaceLayer_baseline_copyValidate(benchmark::State &state)
{
    copyAndValidate(state, 1000);
}
BENCHMARK(PlaceLayer_baseline_copyValidate)->Name("PlaceLayer/baseline_copy_validate")->Unit(benchmark::kMillisecond);

static void PlaceLayer_one(benchmark::State &state)
{
    BracketedStack stack(1000);
    // Index 5 is a child of the first group; 0 and 9990 are the first and the last group
    // themselves.
    const QUuid moved = stack.original.layers[5].id;
    const QUuid first = stack.original.layers[0].id;
    const QUuid last = stack.original.layers[9990].id;
    bool flip = false;
    for (auto _ : state) {
        // The target alternates, last group first, so no call asks for the place the layer was
        // just given. That is why no reset is needed.
        flip = !flip;
        stack.session.placeLayer(moved, flip ? last : first, std::nullopt, false);
    }
}
BENCHMARK(PlaceLayer_one)->Name("PlaceLayer/one_layer")->Unit(benchmark::kMillisecond);

// Grouping needs room under the layer limit: 999 groups of 9.
static void GroupLayers_baseline_copyValidate(benchmark::State &state)
{
    copyAndValidate(state, 999);
}
BENCHMARK(GroupLayers_baseline_copyValidate)->Name("GroupLayers/baseline_copy_validate")->Unit(benchmark::kMillisecond);

static void GroupLayers_half(benchmark::State &state)
{
    BracketedStack stack(999);
    QSet<QUuid> ids;
    // Even indexes hold each group and four of its children. In 9,990 layers that makes 4,995 IDs,
    // so the loop ends at the end of the stack, before the cap of 5,000.
    for (size_t i = 0; i < stack.original.layers.size() && ids.size() < 5000; i += 2)
        ids.insert(stack.original.layers[i].id);
    for (auto _ : state) {
        // Grouping changes the hierarchy and adds to the stack, so each iteration must start from
        // the saved document to stay under the limit.
        stack.reset(state);
        stack.session.selectedLayerIDs = ids;
        stack.session.groupSelectedLayers();
    }
}
BENCHMARK(GroupLayers_half)->Name("GroupLayers/five_thousand")->Unit(benchmark::kMillisecond);

static void MoveLayers_baseline_copy(benchmark::State &state)
{
    BracketedStack stack(1000);
    for (auto _ : state) {
        std::vector<ImageLayer> layers = stack.original.layers.toVector();
        benchmark::DoNotOptimize(layers.data());
    }
}
BENCHMARK(MoveLayers_baseline_copy)->Name("MoveLayers/baseline_copy")->Unit(benchmark::kMillisecond);

static void MoveLayers_moveActive(benchmark::State &state)
{
    BracketedStack stack(1000);
    stack.session.setActiveLayerID(stack.original.layers[5].id);
    int step = 1;
    for (auto _ : state) {
        // Steps of +1 and -1 take turns, so the layer keeps to its starting area and the loop
        // needs no reset.
        stack.session.moveActiveLayer(step);
        step = -step;
    }
}
BENCHMARK(MoveLayers_moveActive)->Name("MoveLayers/move_active")->Unit(benchmark::kMillisecond);

static void MoveLayers_reorder(benchmark::State &state)
{
    BracketedStack stack(1000);
    // These are positions, not IDs. With no reset, each pass reorders the stack the last pass
    // left, so the same four rows can hold other layers.
    const std::set<int> rows{10, 500, 4000, 9000};
    for (auto _ : state)
        stack.session.reorderLayers(rows, 2000);
}
BENCHMARK(MoveLayers_reorder)->Name("MoveLayers/reorder")->Unit(benchmark::kMillisecond);

// A mask from a selection on an 8000 x 6000 layer, beside setting its 48 MB alone.
static void AddMask_baseline_memset(benchmark::State &state)
{
    // The vector zeroes its 48,000,000 bytes on construction, so their pages are already touched
    // when the timing starts.
    std::vector<uchar> bytes(size_t(8000) * 6000);
    for (auto _ : state) {
        std::memset(bytes.data(), 255, bytes.size());
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(AddMask_baseline_memset)->Name("AddMask/baseline_memset")->Unit(benchmark::kMillisecond);

static void AddMask_selection(benchmark::State &state)
{
    EditorSession session;
    const QImage pixels(8000, 6000, QImage::Format_RGBA8888_Premultiplied);
    CanvasDocument document(8000, 6000);
    document.layers.push_back(ImageLayer(ImportedImage(pixels, pixels.scaled(96, 72), QStringLiteral("r")),
                                         QPointF(0, 0)));
    QPainterPath path;
    // Selects 4000 x 3000 of the 8000 x 6000 pixels, a quarter of the layer, so the mask has to
    // hold both selected and unselected areas.
    path.addRect(1000, 1000, 4000, 3000);
    document.selection = DocumentSelection(path, false, 0);
    session.document = document;
    // The layer can be made active only after the session has the document that contains it.
    session.setActiveLayerID(document.layers[0].id);
    session.beginEdit(QStringLiteral("Benchmark"));
    for (auto _ : state) {
        state.PauseTiming();
        // Brings back the layer without its mask; otherwise every pass after the first would meet
        // a layer that already has one. The mask selection is cleared as well, so that each pass
        // starts from the same state.
        session.document = document;
        session.setIsMaskSelected(false);
        state.ResumeTiming();
        session.addMask(false);
    }
}
BENCHMARK(AddMask_selection)->Name("AddMask/from_selection")->Unit(benchmark::kMillisecond);
