#include "BenchPixels.h"

#include "canvas/widgets/CanvasRulerView.h"
#include "canvas/widgets/CanvasView.h"
#include "raster/ImportedImage.h"
#include "session/EditorSession.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QPainter>

#include <memory>

// The canvas aids beside plain QPainter work, in one run:
// - CanvasAids/drawImage_baseline: drawImage of a translucent 3840 x 2160 image onto another
//   (ARGB32 premultiplied both), the CanvasFull baseline.
// - CanvasAids/pixelGrid: the pixel grid over a whole 3840 x 2160 view at zoom 8 and 16; it
//   should cost at most 1.5 times the baseline. (Drawn literally, as one antialiased path, it
//   takes seconds: QPainter writes one-pixel vertical spans a row at a time.)
// - CanvasAids/ruler: a repaint of a ruler 3840 pixels long; at most 0.2 times the baseline.
// - CanvasAids/dab: a 72 x 72 repaint of the canvas at zoom 8 without (0) and with (1) the
//   pixel grid, beside
//   drawImage clipped to the same rectangle (the CanvasDab baseline); at most 1 times it.
namespace {

const QSize kViewSize(3840, 2160);
const QRect kDab(1884, 1044, 72, 72);

QImage translucentArgb(QSize size)
{
    return benchPixels(size.width(), size.height(), 7).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void baseline(benchmark::State &state)
{
    const QImage source = translucentArgb(kViewSize);
    QImage target(kViewSize, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::black);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, source);
    }
}

void pixelGrid(benchmark::State &state)
{
    EditorSession session;
    session.createDocument(2000, 2000, false, 72, std::nullopt);
    session.viewport.resize(QSizeF(kViewSize), 1, QSizeF(2000, 2000));
    session.viewport.setZoom(double(state.range(0)), QPointF(1920.3, 1080.7), QSizeF(2000, 2000));
    CanvasView view(session, nullptr);
    QImage target = translucentArgb(kViewSize);
    for (auto _ : state) {
        QPainter painter(&target);
        view.drawPixelGrid(QRectF(QPointF(0, 0), QSizeF(kViewSize)), *session.document, painter);
    }
}

void ruler(benchmark::State &state)
{
    EditorSession session;
    session.createDocument(4000, 3000, false, 72, std::nullopt);
    QWidget host;
    auto *grid = new QGridLayout(&host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto *canvas = new CanvasView(session, &host);
    auto *top = new CanvasRulerView(session, CanvasGuide::horizontal, *canvas, &host);
    grid->addWidget(top, 0, 0);
    grid->addWidget(canvas, 1, 0);
    host.resize(kViewSize.width(), 400);
    host.show();
    QCoreApplication::processEvents();
    session.zoom(1, std::nullopt);
    for (auto _ : state)
        top->repaint();
}

void dabBaseline(benchmark::State &state)
{
    const QImage source = benchPixels(2000, 2000, 2000);
    QImage target(kViewSize, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::black);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setClipRect(kDab);
        painter.drawImage(0, 0, source);
    }
}

void dab(benchmark::State &state)
{
    EditorSession session;
    session.viewport.resize(QSizeF(kViewSize), 1, std::nullopt);
    session.insert(ImportedImage(benchPixels(2000, 2000, 2000), QImage(), QStringLiteral("bench")), std::nullopt);
    CanvasView view(session, nullptr);
    view.resize(kViewSize);
    view.show();
    QCoreApplication::processEvents();
    session.zoom(8, QPointF(1920, 1080));
    session.setShowsPixelGrid(state.range(0) != 0);
    view.synchronizeDisplay();
    view.repaint();
    for (auto _ : state)
        view.repaint(kDab);
}

} // namespace

BENCHMARK(baseline)->Name("CanvasAids/drawImage_baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(pixelGrid)->Name("CanvasAids/pixelGrid")->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(ruler)->Name("CanvasAids/ruler_3840")->Unit(benchmark::kMillisecond);
BENCHMARK(dabBaseline)->Name("CanvasAids/dab_drawImage_clipped_baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(dab)->Name("CanvasAids/dab_zoom8_pixelGrid")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
