#include "canvas/widgets/CanvasView.h"
#include "document/EditorSession.h"
#include "io/ImportedImage.h"
#include "render/RasterMemory.h"

#include <benchmark/benchmark.h>

#include <QPainter>

#include <memory>

// The canvas's paint work beside plain QPainter work on the same pixels, in one run:
// - CanvasFull: a full repaint of a fitted 1920 x 1080 view of one 25-megapixel layer (levels
//   cached after the first iteration), beside drawImage of a translucent 1920 x 1080 image.
// - CanvasDab: a 72 x 72 repaint at zoom 1, as while painting, on 4- and 25-megapixel documents,
//   beside drawImage clipped to the same rectangle. The two sizes should cost about the same.
// - CanvasSync: synchronizeDisplay with nothing changed on 200 layers, beside renderLayers.
namespace {

QImage translucent(int width, int height)
{
    QImage image = RasterMemory::allocate(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar *p = image.scanLine(y);
        for (int x = 0; x < width; ++x, p += 4) {
            const int a = 128 + ((x ^ y) & 127);
            p[0] = uchar((x & 255) * a / 255);
            p[1] = uchar((y & 255) * a / 255);
            p[2] = uchar(((x + y) & 255) * a / 255);
            p[3] = uchar(a);
        }
    }
    return image;
}

struct Canvas
{
    EditorSession session;
    std::unique_ptr<CanvasView> view;

    Canvas(int side, QSize viewSize)
    {
        session.viewport.resize(QSizeF(viewSize), 1, std::nullopt);
        session.insert(ImportedImage(translucent(side, side), QImage(), QStringLiteral("bench")), std::nullopt);
        view = std::make_unique<CanvasView>(session, nullptr);
        view->resize(viewSize);
    }
};

void CanvasFull_baseline(benchmark::State &state)
{
    const QImage source = translucent(1920, 1080);
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, source);
    }
}

void CanvasFull_view(benchmark::State &state)
{
    Canvas canvas(5000, QSize(1920, 1080));
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        canvas.view->draw(painter, QRectF(0, 0, 1920, 1080));
    }
}

void CanvasDab_baseline(benchmark::State &state)
{
    const QImage source = translucent(2000, 2000);
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setClipRect(QRect(900, 500, 72, 72));
        painter.drawImage(0, 0, source);
    }
}

void CanvasDab_view(benchmark::State &state)
{
    const int side = int(state.range(0));
    Canvas canvas(side, QSize(1920, 1080));
    canvas.session.zoom(1, std::nullopt);
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    const QRectF dab(900, 500, 72, 72);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setClipRect(dab);
        canvas.view->draw(painter, dab);
    }
}

struct Layered
{
    EditorSession session;
    std::unique_ptr<CanvasView> view;

    Layered()
    {
        session.viewport.resize(QSizeF(1920, 1080), 1, std::nullopt);
        session.createDocument(1000, 1000, false, 72, std::nullopt);
        const ImportedImage pixels(translucent(64, 64), QImage(), QStringLiteral("layer"));
        for (int i = 0; i < 200; ++i)
            session.insert(pixels, QPointF(5 * i, 5 * i));
        view = std::make_unique<CanvasView>(session, nullptr);
        view->resize(1920, 1080);
        view->synchronizeDisplay();
    }
};

void CanvasSync_baseline(benchmark::State &state)
{
    Layered layered;
    for (auto _ : state)
        benchmark::DoNotOptimize(layered.session.document->renderLayers());
}

void CanvasSync_unchanged(benchmark::State &state)
{
    Layered layered;
    for (auto _ : state)
        benchmark::DoNotOptimize(layered.view->synchronizeDisplay());
}

} // namespace

BENCHMARK(CanvasFull_baseline)->Name("CanvasFull/drawImage_baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(CanvasFull_view)->Name("CanvasFull/view_25MP")->Unit(benchmark::kMillisecond);
BENCHMARK(CanvasDab_baseline)->Name("CanvasDab/drawImage_clipped_baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(CanvasDab_view)->Name("CanvasDab/view")->Arg(2000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(CanvasSync_baseline)->Name("CanvasSync/renderLayers_baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(CanvasSync_unchanged)->Name("CanvasSync/unchanged")->Unit(benchmark::kMicrosecond);
