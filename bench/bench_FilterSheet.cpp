// The filter sheet on the GUI thread, each beside its yardstick in the same run:
// - synchronize() of the largest sheet (Color Balance, nine painted sliders), which runs on every
//   changed(), beside one QWidget::grab() of that sheet: at most 0.5 x;
// - building and first showing the Color Balance sheet beside one grab(): at most 3 x, so a
//   filter opens within a frame or two.
#include "document/ImageLayer.h"
#include "filters/FilterEdit.h"
#include "filters/pixels/PixelAdjust.h"
#include "filters/widgets/FilterSheet.h"
#include "raster/BrushRaster.h"
#include "session/EditorSession.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

// A session with a Color Balance edit open on one 256 × 256 layer.
std::unique_ptr<EditorSession> colorBalanceSession()
{
    auto session = std::make_unique<EditorSession>();
    QImage image = BrushRaster::context(256, 256, false);
    std::memset(image.bits(), 0x80, size_t(image.sizeInBytes()));
    ImageLayer layer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Layer")), QPointF(0, 0));
    CanvasDocument document(256, 256);
    document.layers = LayerList({layer});
    session->document = document;
    session->setActiveLayerID(layer.id);
    session->beginFilter(FilterKind::colorBalance, false);
    return session;
}

void settle(EditorSession &session)
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    Q_UNUSED(session);
}

} // namespace

static void FilterSheet_grab(benchmark::State &state)
{
    auto session = colorBalanceSession();
    FilterSheet sheet(*session, nullptr);
    sheet.show();
    settle(*session);
    for (auto _ : state) {
        const QPixmap shot = sheet.grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
    session->cancelFilter();
    settle(*session);
}
BENCHMARK(FilterSheet_grab)->Name("FilterSheet/baseline_grab_color_balance")->Unit(benchmark::kMicrosecond);

static void FilterSheet_synchronize(benchmark::State &state)
{
    auto session = colorBalanceSession();
    FilterSheet sheet(*session, nullptr);
    sheet.show();
    settle(*session);
    for (auto _ : state)
        sheet.synchronize();
    session->cancelFilter();
    settle(*session);
}
BENCHMARK(FilterSheet_synchronize)->Name("FilterSheet/synchronize_color_balance")->Unit(benchmark::kMicrosecond);

static void FilterSheet_open(benchmark::State &state)
{
    auto session = colorBalanceSession();
    settle(*session);
    for (auto _ : state) {
        auto sheet = std::make_unique<FilterSheet>(*session, nullptr);
        sheet->show();
        const QPixmap shot = sheet->grab(); // the first paint
        benchmark::DoNotOptimize(shot.cacheKey());
    }
    session->cancelFilter();
    settle(*session);
}
BENCHMARK(FilterSheet_open)->Name("FilterSheet/build_and_first_show_color_balance")->Unit(benchmark::kMicrosecond);
