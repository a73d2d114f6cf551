#include "BenchPixels.h"

#include "canvas/widgets/TransformOverlay.h"
#include "raster/ImportedImage.h"
#include "session/EditorSession.h"

#include <benchmark/benchmark.h>

#include <QPainter>
#include <QPalette>

// The canvas overlay beside plain QPainter work on a 3840 x 2160 ARGB32 premultiplied view, in
// one run:
// - TransformOverlayFull: the whole overlay of a 3840 x 2160 document at zoom 1 with the grid
//   64 / 8, 20 guides and the crop frame, beside drawImage of a translucent image as large.
// - TransformOverlayDab: the same overlay repainted in a 72 x 72 clip, beside drawImage clipped
//   to the same rectangle.
// - SnapTargets: the transform snap targets of 10,000 layers.
namespace {

const QSize kViewSize(3840, 2160);
const QRect kDab(1884, 1044, 72, 72);

QImage viewImage()
{
    QImage image(kViewSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    return image;
}

// A session showing the grid, 20 guides and the crop frame over a document filling the view.
struct Overlaid
{
    EditorSession session;
    TransformOverlay overlay{session};

    Overlaid()
    {
        session.viewport.resize(QSizeF(kViewSize), 1, std::nullopt);
        session.createDocument(kViewSize.width(), kViewSize.height(), false, 72, std::nullopt);
        session.viewport.zoom = 1;
        session.showsGrid = true;
        session.layoutGrid = LayoutGrid(64, 8);
        session.showsGuides = true;
        for (int i = 0; i < 10; ++i) {
            session.document->guides.push_back(CanvasGuide{QUuid::createUuid(), CanvasGuide::vertical, 100.0 + 350 * i});
            session.document->guides.push_back(
                CanvasGuide{QUuid::createUuid(), CanvasGuide::horizontal, 100.0 + 200 * i});
        }
        session.selectTool(NavigationTool::crop);
        session.cropRect = QRectF(200, 150, 3000, 1700);
    }
};

void TransformOverlayFull_baseline(benchmark::State &state)
{
    const QImage source = benchPixels(kViewSize.width(), kViewSize.height(), 7)
                              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage target = viewImage();
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, source);
    }
}

void TransformOverlayFull_overlay(benchmark::State &state)
{
    Overlaid overlaid;
    QImage target = viewImage();
    const QPalette palette;
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setClipRect(QRect(QPoint(), kViewSize));
        overlaid.overlay.draw(painter, palette);
    }
}

void TransformOverlayDab_baseline(benchmark::State &state)
{
    const QImage source = benchPixels(2000, 2000, 3);
    QImage target = viewImage();
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setClipRect(kDab);
        painter.drawImage(0, 0, source);
    }
}

void TransformOverlayDab_overlay(benchmark::State &state)
{
    Overlaid overlaid;
    QImage target = viewImage();
    const QPalette palette;
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setClipRect(kDab);
        overlaid.overlay.draw(painter, palette);
    }
}

void SnapTargets_10000(benchmark::State &state)
{
    EditorSession session;
    session.createDocument(4000, 4000, false, 72, std::nullopt);
    const ImportedImage layer(benchPixels(16, 16, 5), QImage(), QStringLiteral("layer"));
    for (int i = 0; i < 10000; ++i)
        session.insert(layer, QPointF(i % 4000, (i * 7) % 4000));
    for (auto _ : state)
        benchmark::DoNotOptimize(session.transformSnapTargets({}));
}

} // namespace

BENCHMARK(TransformOverlayFull_baseline)->Name("TransformOverlayFull/drawImage_baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(TransformOverlayFull_overlay)->Name("TransformOverlayFull/overlay")->Unit(benchmark::kMillisecond);
BENCHMARK(TransformOverlayDab_baseline)
    ->Name("TransformOverlayDab/drawImage_clipped_baseline")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(TransformOverlayDab_overlay)->Name("TransformOverlayDab/overlay")->Unit(benchmark::kMicrosecond);
BENCHMARK(SnapTargets_10000)->Name("SnapTargets/transform_10000_layers")->Unit(benchmark::kMillisecond);
