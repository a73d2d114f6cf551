// The gradient preview refill of a whole layer and the shape rendering, each beside one QPainter
// fill of an image of the same size with the same gradient or path.
#include "document/ImageLayer.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "session/EditorSession.h"
#include "tools/BrushStroke.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

ImageLayer benchLayer(int side)
{
    QImage image = BrushRaster::context(side, side, false);
    std::memset(image.bits(), 0x40, size_t(image.sizeInBytes()));
    return ImageLayer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Layer")), QPointF(0, 0));
}

// Both kinds cover the same span: with side 10000 the axis runs from (2500, 5000) to (7500, 5000),
// and the radial radius of 5000 ends at that same point. Returning the base class loses nothing,
// as QGradient itself holds the data of either kind.
QGradient gradientOf(bool radial, int side)
{
    const QPointF start(side * 0.25, side * 0.5);
    const QPointF end(side * 0.75, side * 0.5);
    QGradient gradient = radial ? QGradient(QRadialGradient(start, side * 0.5, start))
                                : QGradient(QLinearGradient(start, end));
    gradient.setStops({{0.0, QColor(0, 0, 0)}, {1.0, QColor(255, 255, 255, 0)}});
    return gradient;
}

// refreshGradient's fill: every tile of a layer of side x side, tiles already allocated.
void gradientRefresh(benchmark::State &state)
{
    // The first argument is the side in pixels, the second chooses linear (0) or radial (1).
    const int side = int(state.range(0));
    const bool radial = state.range(1) != 0;
    BrushStroke stroke(benchLayer(side), false, BrushSettings{}, QSizeF(side, side), true);
    // Colours and end points repeat those of gradientOf and must change together with them, or the
    // two rows would fill different gradients.
    const std::array<QColor, 2> colors{QColor(0, 0, 0), QColor(255, 255, 255, 0)};
    const QPointF start(side * 0.25, side * 0.5);
    const QPointF end(side * 0.75, side * 0.5);
    const GradientShape shape = radial ? GradientShape::radial : GradientShape::linear;
    // This untimed fill is what gets the tiles allocated before the loop.
    stroke.fillGradient(shape, start, end, colors, 1);
    for (auto _ : state)
        stroke.fillGradient(shape, start, end, colors, 1);
}

// The yardstick: one painter filling one image of that size.
void gradientPainter(benchmark::State &state)
{
    const int side = int(state.range(0));
    // Allocated once outside the loop, to match the tiles that are reused by the refill.
    QImage image = BrushRaster::context(side, side, false);
    const QGradient gradient = gradientOf(state.range(1) != 0, side);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), QBrush(gradient));
    }
}

void shapeRender(benchmark::State &state)
{
    const int side = int(state.range(0));
    // The argument is cast straight to the enum, so the registered values must be ones that
    // ShapeKind defines.
    const ShapeKind kind = ShapeKind(state.range(1));
    for (auto _ : state) {
        // The 40 and 400 are repeated in shapePainter as the path's last argument and the line's
        // width; both places must agree.
        const QImage image = EditorSession::shapeImage(kind, QSizeF(side, side), PaletteColor{1, 0, 0}, 40, 400,
                                                       std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void shapePainter(benchmark::State &state)
{
    const int side = int(state.range(0));
    const ShapeKind kind = ShapeKind(state.range(1));
    // The line's ends are inset by 200, half its width of 400. The path is built once, so the loop
    // times only the image, the painter and the fill.
    const QPainterPath shape = kind == ShapeKind::line
        ? strokedLine(QPointF(200, 200), QPointF(side - 200, side - 200), 400)
        : path(kind, QRectF(0, 0, side, side), 40);
    for (auto _ : state) {
        // A new image per iteration, as shapeRender also gets one each time. It is declared before
        // the painter so that the painter is destroyed first.
        QImage image = BrushRaster::context(side, side, false);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape, QColor(255, 0, 0));
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

// Each row runs for every pairing of side and kind, four in all; 4899 squared is about 24
// megapixels and 10000 squared is 100. The painter row below must keep the same lists to stay
// comparable.
BENCHMARK(gradientRefresh)->ArgsProduct({{4899, 10000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(gradientPainter)->ArgsProduct({{4899, 10000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(shapeRender)->ArgsProduct({{4899, 10000}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(shapePainter)->ArgsProduct({{4899, 10000}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
