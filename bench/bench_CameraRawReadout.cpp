// The Camera Raw Filter's readout, run on every pointer move over the canvas, beside reading the
// same pixel with QImage::pixel on the same raster (the latest preview): at most 10 x. The points
// walk the raster so that consecutive calls read different pixels and the readout changes.
#include "filters/pixels/PixelAdjust.h"
#include "session/EditorSession.h"

#include "BenchGoals.h"
#include "BenchPixels.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int side = 2048;

// A session with a Camera Raw edit on one noise layer, its first preview taken in.
std::unique_ptr<EditorSession> readoutSession()
{
    auto session = std::make_unique<EditorSession>();
    const QImage image = benchPixels(side, side, 11);
    ImageLayer layer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Layer")), QPointF(0, 0));
    CanvasDocument document(side, side);
    document.layers = LayerList({layer});
    session->document = document;
    session->setActiveLayerID(layer.id);
    session->beginFilter(FilterKind::cameraRaw, false);
    while (session->filterEdit && session->filterEdit->isRendering) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    return session;
}

// The i-th point of the walk: a stride prime to the side, so rows and columns both change.
QPointF walk(int i)
{
    return QPointF((i * 3) % side + 0.5, (i * 3 / side) % side + 0.5);
}

void CameraRawReadout_update(benchmark::State &state)
{
    const std::unique_ptr<EditorSession> session = readoutSession();
    int i = 0;
    for (auto _ : state) {
        session->updateCameraRawReadout(walk(i++));
        benchmark::DoNotOptimize(session->filterEdit->cameraRawPanel.readout);
    }
    if (!session->filterEdit || !session->filterEdit->preview)
        state.SkipWithError("no preview was taken in");
}

void CameraRawReadout_baseline(benchmark::State &state)
{
    const std::unique_ptr<EditorSession> session = readoutSession();
    const QImage raster = session->filterEdit->preview.value_or(session->filterEdit->previewSource);
    int i = 0;
    for (auto _ : state) {
        const QPointF p = walk(i++);
        benchmark::DoNotOptimize(raster.pixel(int(p.x()), int(p.y())));
    }
}

} // namespace

BENCHMARK(CameraRawReadout_update)->Name("CameraRawReadout/update");
BENCHMARK(CameraRawReadout_baseline)->Name("CameraRawReadout/baseline_QImage_pixel");

const bool cameraRawReadoutGoals = [] {
    benchGoal("CameraRawReadout/update", "CameraRawReadout/baseline_QImage_pixel", 10);
    return true;
}();
