#include "document/LayerTransform.h"
#include "render/DownsampleCache.h"
#include "render/LayerRenderer.h"
#include "raster/RasterMemory.h"
#include "raster/RasterSnapshot.h"
#include "render/TiledLayerRenderer.h"
#include "render/TiledPieceCache.h"

#include "BenchPixels.h"

#include <benchmark/benchmark.h>

#include <QPainter>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

// Drawing painted layers without flattening them.
//
// TiledDab: one dab of a stroke in progress on a snapshot with 50 committed 256-pixel tiles
// around the dab, through drawStroke with 1 and with 200 live 64-pixel tiles (side by side on the
// tile grid), the painter clipped to the last dab's 72 x 72 view rectangle, at zoom 1 (level 0) and fitted into a 4K view (level 2), on
// a 4 MP and a 100 MP raster; before each draw the dab writes the newest tile. Baseline: the same
// clipped pixel count, drawImage of a 512 x 512 image (the cells a dab touches) with the painter
// clipped to a 72 x 72 rectangle.
//
// TiledView: the fitted 100 MP snapshot drawn whole through drawRaster, beside LayerRenderer::draw
// of its flattened image (levels cached).
//
// TiledCommit: the first paint after the 50th equal commit, beside the first paint after the
// first: pieces whose area no new tile meets are carried over.
//
// TiledMaskedView: the fitted 100 MP snapshot cut by a 100 MP mask snapshot with 50 committed
// tiles, drawn without flattening the mask, beside the same draw cut by the flattened mask
// (levels cached).
namespace {

using Snapshot = std::shared_ptr<const RasterSnapshot>;

QImage solidTile(int side, quint32 seed)
{
    return benchPixels(side, side, seed);
}

// A side x side snapshot over a generated base with `commits` committed 256-pixel tiles along a
// diagonal band.
Snapshot committed(int side, int commits)
{
    const QImage base = benchPixels(side, side, 1);
    Snapshot snapshot = RasterSnapshot::replacing(ImportedImage(base, QImage(), QString()), QRectF(0, 0, side, side),
                                                  {}, QRectF(0, 0, side, side), false, 0.0);
    const QImage tile = solidTile(256, 2);
    for (int i = 0; i < commits; ++i) {
        const double at = 100 + (side - 500) * double(i) / std::max(1, commits);
        snapshot = RasterSnapshot::replacing(ImportedImage(snapshot, QImage(), QString()), QRectF(0, 0, side, side),
                                             {BrushPatch{QRectF(at, at * 0.7, 256, 256), tile}},
                                             QRectF(0, 0, side, side), false, 0.0);
    }
    return snapshot;
}

// Where the dab lands on a side x side raster: near its middle, at the same place in the
// 1024-pixel cells of committed pieces (and so in the 256-pixel cells of live ones) whatever the
// raster's size, so that only the size differs.
QPointF paintedCentre(int side)
{
    const double c = std::floor(side / 2.0 / 1024) * 1024 + 896;
    return QPointF(c, c);
}

// A side x side snapshot whose 50 committed 256-pixel tiles lie side by side around the painted
// centre, as strokes over one area leave them on the tile grid: 7 x 7 tiles, the centre one
// painted twice. The same work lies under a dab there whatever the raster's size.
Snapshot paintedAround(int side)
{
    const QImage base = benchPixels(side, side, 1);
    Snapshot snapshot = RasterSnapshot::replacing(ImportedImage(base, QImage(), QString()), QRectF(0, 0, side, side),
                                                  {}, QRectF(0, 0, side, side), false, 0.0);
    const QImage tile = solidTile(256, 2);
    const QPointF first = paintedCentre(side) - QPointF(3.5 * 256, 3.5 * 256);
    for (int i = 0; i < 50; ++i) {
        const int cell = i < 49 ? i : 24;
        const QRectF at(first.x() + (cell % 7) * 256, first.y() + (cell / 7) * 256, 256, 256);
        snapshot = RasterSnapshot::replacing(ImportedImage(snapshot, QImage(), QString()), QRectF(0, 0, side, side),
                                             {BrushPatch{at, tile}}, QRectF(0, 0, side, side), false, 0.0);
    }
    return snapshot;
}

Snapshot &paintedSnapshotOf(int side)
{
    static std::map<int, Snapshot> snapshots;
    Snapshot &snapshot = snapshots[side];
    if (!snapshot)
        snapshot = paintedAround(side);
    return snapshot;
}

Snapshot &snapshotOf(int side)
{
    static std::map<int, Snapshot> snapshots;
    Snapshot &snapshot = snapshots[side];
    if (!snapshot)
        snapshot = committed(side, 50);
    return snapshot;
}

// The live tiles of a stroke that ends at `last`: 64-pixel tiles side by side on the tile grid, as
// a stroke's tiles lie, along a path running up and to the left (two tiles across for each one
// up), the newest at `last`.
std::vector<BrushPatch> liveTiles(int count, QPointF last)
{
    std::vector<BrushPatch> tiles;
    const QImage tile = solidTile(64, 3);
    for (int i = count - 1; i >= 0; --i)
        tiles.push_back({QRectF(last.x() - i * 64, last.y() - (i / 2) * 64, 64, 64), tile});
    return tiles;
}

LayerTransform placed(int side)
{
    LayerTransform t;
    t.width = side;
    t.height = side;
    t.sampling = LayerSampling::highQuality;
    return t;
}

QImage &view()
{
    static QImage image = RasterMemory::allocate(3840, 2160, QImage::Format_RGBA8888_Premultiplied);
    return image;
}

// range(0): raster side; range(1): live tiles; range(2): 0 for zoom 1, 1 fitted into 4K.
void TiledDab(benchmark::State &state)
{
    const int side = int(state.range(0));
    const bool fitted = state.range(2) != 0;
    const Snapshot &snapshot = paintedSnapshotOf(side);
    const double scale = fitted ? 2160.0 / side : 1.0;
    const QPointF dab = paintedCentre(side) - QPointF(64, 64); // on the tile grid
    std::vector<BrushPatch> tiles = liveTiles(int(state.range(1)), dab);
    // The layer's centre lands on the view's centre; the dab's 72 x 72 view rectangle around it.
    const QPointF centre(1920, 1080);
    const QPointF dabOnView = centre + (dab + QPointF(32, 32) - QPointF(side / 2.0, side / 2.0)) * scale;
    const QRectF clip(dabOnView - QPointF(36, 36), QSizeF(72, 72));
    LayerRenderer::Options options;
    options.scale = scale;
    const auto draw = [&] {
        QPainter painter(&view());
        painter.setClipRect(clip);
        TiledLayerRenderer::drawStroke(side, side, QRectF(0, 0, side, side), tiles, QImage(), snapshot, placed(side),
                                       centre, painter, options);
    };
    // Each draw follows a dab: the newest tile's pixels are written first, as the stroke writes
    // them (through QImage, which gives the tile a new cache key).
    quint32 dabs = 0;
    const auto paintDab = [&] {
        QImage &newest = tiles.back().image;
        const quint8 value = quint8(++dabs);
        uchar *bits = newest.bits();
        for (int y = 16; y < 48; ++y)
            std::memset(bits + y * newest.bytesPerLine() + 16 * 4, value, 32 * 4);
    };
    paintDab();
    draw(); // levels and committed pieces are cached before timing
    for (auto _ : state) {
        paintDab();
        draw();
    }
}

void TiledDabBaseline(benchmark::State &state)
{
    const QImage cells = benchPixels(512, 512, 4);
    for (auto _ : state) {
        QPainter painter(&view());
        painter.setClipRect(QRectF(320, 320, 72, 72));
        painter.drawImage(QPointF(100, 100), cells);
    }
}

void TiledView(benchmark::State &state)
{
    const int side = 10000;
    const Snapshot &snapshot = snapshotOf(side);
    LayerRenderer::Options options;
    options.scale = 2160.0 / side;
    const auto draw = [&] {
        QPainter painter(&view());
        TiledLayerRenderer::drawRaster(snapshot, placed(side), QPointF(1920, 1080), painter, options);
    };
    draw(); // levels and pieces cached, as the baseline's levels are
    for (auto _ : state)
        draw();
}

void TiledViewBaseline(benchmark::State &state)
{
    const int side = 10000;
    const QImage flat = snapshotOf(side)->makeImage();
    LayerRenderer::Options options;
    options.scale = 2160.0 / side;
    const auto draw = [&] {
        QPainter painter(&view());
        LayerRenderer::draw(flat, placed(side), QPointF(1920, 1080), painter, options);
    };
    draw(); // levels cached before timing
    for (auto _ : state)
        draw();
}

// range(0): the number of the commit whose first paint is timed.
void TiledCommit(benchmark::State &state)
{
    const int side = 4000;
    const int commits = int(state.range(0));
    Snapshot before = committed(side, commits - 1);
    const QImage tile = solidTile(256, 5);
    LayerRenderer::Options options;
    options.scale = 1;
    {
        QPainter painter(&view());
        TiledLayerRenderer::drawRaster(before, placed(side), QPointF(1920, 1080), painter, options);
    }
    for (auto _ : state) {
        state.PauseTiming();
        TiledPieceCache::shared().pieces(before, 0); // painted before the commit
        const Snapshot after = RasterSnapshot::replacing(ImportedImage(before, QImage(), QString()),
                                                         QRectF(0, 0, side, side),
                                                         {BrushPatch{QRectF(side - 400, 120, 256, 256), tile}},
                                                         QRectF(0, 0, side, side), false, 0.0);
        state.ResumeTiming();
        QPainter painter(&view());
        TiledLayerRenderer::drawRaster(after, placed(side), QPointF(1920, 1080), painter, options);
    }
}

// A side x side grey mask snapshot over a banded base with `commits` committed 256-pixel tiles.
Snapshot &maskOf(int side)
{
    static std::map<int, Snapshot> masks;
    Snapshot &mask = masks[side];
    if (mask)
        return mask;
    QImage base = RasterMemory::allocate(side, side, QImage::Format_Grayscale8);
    for (int y = 0; y < side; ++y) {
        uchar *row = base.scanLine(y);
        for (int x = 0; x < side; ++x)
            row[x] = uchar((x / 7 + y / 5) * 3);
    }
    QImage tile = RasterMemory::allocate(256, 256, QImage::Format_Grayscale8);
    tile.fill(40);
    const QRectF whole(0, 0, side, side);
    mask = RasterSnapshot::replacing(ImportedImage(base, QImage(), QString()), whole, {}, whole, true, 1.0);
    for (int i = 0; i < 50; ++i) {
        const double at = 300 + (side - 700) * double(i) / 50;
        mask = RasterSnapshot::replacing(ImportedImage(mask, QImage(), QString()), whole,
                                         {BrushPatch{QRectF(at * 0.8, at, 256, 256), tile}}, whole, true, 1.0);
    }
    return mask;
}

// range(0): 0 draws the mask snapshot tiled, 1 the flattened mask.
void TiledMaskedView(benchmark::State &state)
{
    const int side = 10000;
    const ImportedImage pixels(snapshotOf(side), QImage(), QString());
    const Snapshot &mask = maskOf(side);
    const bool flattened = state.range(0) != 0;
    LayerRenderer::Options options;
    options.scale = 2160.0 / side;
    if (flattened)
        options.mask = mask->makeImage();
    const auto draw = [&] {
        QPainter painter(&view());
        TiledLayerRenderer::drawRaster(pixels, flattened ? nullptr : mask, placed(side), QPointF(1920, 1080), painter,
                                       options);
    };
    draw(); // levels and pieces cached before timing
    for (auto _ : state)
        draw();
}

} // namespace

BENCHMARK(TiledDabBaseline)->Name("TiledDab/baseline_drawImage_512_clipped_72")->Unit(benchmark::kMicrosecond);
BENCHMARK(TiledDab)
    ->Name("TiledDab/drawStroke")
    ->ArgNames({"side", "live", "fitted"})
    ->Args({2000, 1, 0})
    ->Args({2000, 200, 0})
    ->Args({10000, 1, 0})
    ->Args({10000, 200, 0})
    ->Args({2000, 1, 1})
    ->Args({10000, 1, 1})
    ->Args({10000, 200, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(TiledViewBaseline)->Name("TiledView/baseline_LayerRenderer_flattened")->Unit(benchmark::kMillisecond);
BENCHMARK(TiledView)->Name("TiledView/drawRaster")->Unit(benchmark::kMillisecond);
BENCHMARK(TiledCommit)->Name("TiledCommit/baseline_first_commit")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TiledCommit)->Name("TiledCommit/fiftieth_commit")->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(TiledMaskedView)->Name("TiledMaskedView/baseline_flattened_mask")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TiledMaskedView)->Name("TiledMaskedView/mask_snapshot")->Arg(0)->Unit(benchmark::kMillisecond);
