/*
 * Compares the Export As sheet's encoding and preview painting with direct calls that do the main
 * work. The encoding cases feed one static raster to ExportAsSheet::make or to ImageExporter and
 * report throughput in unencoded input bytes. The preview cases give a JPEGPreview a static
 * picture, or copies of it, and render its viewport into an image without showing a window, while
 * their baselines use QImage and QPainter alone. The shared pictures are built on first use and
 * kept until the process ends.
 */
#include "io/ImageExporter.h"
#include "io/widgets/ExportAsSheet.h"
#include "io/widgets/JPEGPreview.h"

#include "BenchPixels.h"

#include <benchmark/benchmark.h>

#include <QPainter>
#include <QScrollBar>

// The Export As sheet against the bare calls it wraps: its encoding job beside pngData, jpeg and
// pdfData on the same raster, and the preview's painting beside the QImage operations it is built
// on. The encoding raster's side is VELLANOR_BENCH_SHEET_SIDE (default 2000).
namespace {

// An unset, non-numeric, zero or negative value falls back to 2000.
int sheetSide()
{
    bool ok = false;
    const int side = qEnvironmentVariableIntValue("VELLANOR_BENCH_SHEET_SIDE", &ok);
    return ok && side > 0 ? side : 2000;
}

const ExportRaster &sheetRaster()
{
    // The height is two thirds of the side in integer arithmetic: 2000 gives 2000 × 1333. The
    // environment is read only while this static is initialised, so changing the variable later
    // has no effect.
    static const ExportRaster raster{benchPixels(sheetSide(), sheetSide() * 2 / 3, 11), 300.0};
    return raster;
}

ExportAsSheet::Made sheetJob(ExportFormat format)
{
    const ExportRaster &raster = sheetRaster();
    // The size asked for is the raster's own, so no change of size is requested and the job stays
    // comparable with the bare encoder calls. The callback answers false every time, as in the
    // JPEG baseline.
    return ExportAsSheet::make(raster, format, 0.85, PaletteColor{1, 1, 1}, raster.image.size(), [] { return false; });
}

void sheetProcessed(benchmark::State &state)
{
    // Has to run after the timed loop, when the iteration count is final. The bytes are those of
    // the raster, not of the encoded file, so the rates of the three formats share one scale.
    state.SetBytesProcessed(state.iterations() * sheetRaster().image.sizeInBytes());
}

// The preview's picture: 8192 x 5461, the size a decoded JPEG preview is capped at, opaque as a
// decoded JPEG is.
const QImage &previewImage()
{
    static const QImage image = benchPixels(8192, 5461, 5).convertToFormat(QImage::Format_RGB32);
    return image;
}

QImage viewCanvas()
{
    QImage canvas(JPEGPreview::viewWidth, JPEGPreview::viewHeight, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::black);
    return canvas;
}

// The largest size of the picture's proportions that fits the view. Since the proportions are
// settled here, the baselines can scale to it with IgnoreAspectRatio.
QSize fittedSize()
{
    return previewImage().size().scaled(JPEGPreview::viewWidth, JPEGPreview::viewHeight, Qt::KeepAspectRatio);
}

} // namespace

static void SheetPNG_baseline_pngData(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageExporter::pngData(sheetRaster()));
    sheetProcessed(state);
}
BENCHMARK(SheetPNG_baseline_pngData)->Name("SheetPNG/baseline_pngData")->Unit(benchmark::kMillisecond);

static void SheetPNG_job(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(sheetJob(ExportFormat::PNG));
    sheetProcessed(state);
}
BENCHMARK(SheetPNG_job)->Name("SheetPNG/job")->Unit(benchmark::kMillisecond);

static void SheetJPEG_baseline_jpeg(benchmark::State &state)
{
    // This call uses default JPEGOptions while sheetJob passes 0.85, so the two times compare
    // fairly only as long as both lead to the same encoder settings.
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageExporter::jpeg(sheetRaster(), JPEGOptions{}, [] { return false; }));
    sheetProcessed(state);
}
BENCHMARK(SheetJPEG_baseline_jpeg)->Name("SheetJPEG/baseline_jpeg")->Unit(benchmark::kMillisecond);

static void SheetJPEG_job(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(sheetJob(ExportFormat::JPEG));
    sheetProcessed(state);
}
BENCHMARK(SheetJPEG_job)->Name("SheetJPEG/job")->Unit(benchmark::kMillisecond);

static void SheetPDF_baseline_pdfData(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageExporter::pdfData(sheetRaster(), QColor(Qt::white)));
    sheetProcessed(state);
}
BENCHMARK(SheetPDF_baseline_pdfData)->Name("SheetPDF/baseline_pdfData")->Unit(benchmark::kMillisecond);

// The job also flattens the preview picture, which the bare call does not.
static void SheetPDF_job(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(sheetJob(ExportFormat::PDF));
    sheetProcessed(state);
}
BENCHMARK(SheetPDF_job)->Name("SheetPDF/job")->Unit(benchmark::kMillisecond);

// First fit paint: a new image each time, so the smooth copy is made afresh.
static void PreviewFit_baseline_scaled(benchmark::State &state)
{
    // Builds the static picture before timing starts; otherwise the first iteration would include
    // generating and converting it.
    previewImage();
    for (auto _ : state)
        benchmark::DoNotOptimize(previewImage().scaled(fittedSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
BENCHMARK(PreviewFit_baseline_scaled)->Name("PreviewFit/baseline_scaled")->Unit(benchmark::kMillisecond);

static void PreviewFit_firstPaint(benchmark::State &state)
{
    JPEGPreview preview({}, nullptr);
    // Set before show(), the attribute lets the widget count as visible and be laid out without a
    // window appearing.
    preview.setAttribute(Qt::WA_DontShowOnScreen);
    preview.show();
    // Two handles on the same pixels with different identities: each install drops the copy.
    const QImage images[2] = {previewImage().copy(), previewImage().copy()};
    QImage canvas = viewCanvas();
    int turn = 0;
    for (auto _ : state) {
        // The index runs 0, 1, 0, 1, so the image installed is never the one already in place. The
        // timing covers both the install and the paint, whereas the baseline covers the scaling
        // alone.
        preview.setImage(images[turn++ % 2], previewImage().size(), false);
        preview.viewport()->render(&canvas);
    }
}
BENCHMARK(PreviewFit_firstPaint)->Name("PreviewFit/firstPaint")->Unit(benchmark::kMillisecond);

static void PreviewRepaint_baseline_drawImage(benchmark::State &state)
{
    const QImage copy = previewImage().scaled(fittedSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage canvas = viewCanvas();
    // The target has the copy's own size, so drawing it does not rescale. Dividing by 2.0 keeps
    // the half pixel when the space left over is odd.
    const QRectF target(QPointF((JPEGPreview::viewWidth - copy.width()) / 2.0, (JPEGPreview::viewHeight - copy.height()) / 2.0),
                        QSizeF(copy.size()));
    for (auto _ : state) {
        // The painter ends with each pass of the loop, as it must before the next one starts: an
        // image can be painted by only one painter at a time.
        QPainter painter(&canvas);
        painter.drawImage(target, copy);
    }
}
BENCHMARK(PreviewRepaint_baseline_drawImage)->Name("PreviewRepaint/baseline_drawImage")->Unit(benchmark::kMicrosecond);

static void PreviewRepaint_cached(benchmark::State &state)
{
    JPEGPreview preview({}, nullptr);
    preview.setAttribute(Qt::WA_DontShowOnScreen);
    preview.show();
    preview.setImage(previewImage(), previewImage().size(), false);
    QImage canvas = viewCanvas();
    preview.viewport()->render(&canvas); // makes the smooth copy
    // Image, zoom and view size stay the same between passes, so no pass gives a reason to scale
    // the picture again.
    for (auto _ : state)
        preview.viewport()->render(&canvas);
}
BENCHMARK(PreviewRepaint_cached)->Name("PreviewRepaint/cached")->Unit(benchmark::kMicrosecond);

static void PreviewZoom800_baseline_clippedDrawImage(benchmark::State &state)
{
    QImage canvas = viewCanvas();
    // 8192 × 5461 times 8 is 65536 × 43688. Drawn from (-32768, -21844), the picture has its
    // centre at the canvas's top left corner, and the canvas shows what lies right of and below
    // it.
    const QSizeF shown = QSizeF(previewImage().size()) * 8;
    previewImage();
    for (auto _ : state) {
        QPainter painter(&canvas);
        // Limits drawing to the canvas, a small part of the enlarged picture: 800 canvas pixels,
        // for example, span 100 picture pixels.
        painter.setClipRect(canvas.rect());
        painter.drawImage(QRectF(QPointF(-shown.width() / 2, -shown.height() / 2), shown), previewImage());
    }
}
BENCHMARK(PreviewZoom800_baseline_clippedDrawImage)
    ->Name("PreviewZoom800/baseline_clippedDrawImage")
    ->Unit(benchmark::kMicrosecond);

static void PreviewZoom800_paint(benchmark::State &state)
{
    JPEGPreview preview({}, nullptr);
    preview.setAttribute(Qt::WA_DontShowOnScreen);
    preview.show();
    preview.setImage(previewImage(), previewImage().size(), false);
    // The same factor of 8 as in the baseline. No paint precedes the loop, so any work done just
    // for the first one is part of the timing.
    preview.setZoom(8.0);
    QImage canvas = viewCanvas();
    for (auto _ : state)
        preview.viewport()->render(&canvas);
}
BENCHMARK(PreviewZoom800_paint)->Name("PreviewZoom800/paint")->Unit(benchmark::kMicrosecond);
