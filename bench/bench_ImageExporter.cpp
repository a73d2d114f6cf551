#include "io/ImageExporter.h"
#include "io/JpegEncoder.h"
#include "io/widgets/ExportAsSheet.h"

#include "BenchGoals.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImageWriter>

#include <random>

#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

// Encoding a large flattened image: each exporter path beside Qt's bare writer on the same pixels.
// The side is set by VELLANOR_BENCH_EXPORT_SIDE (default 4899, 24 megapixels; 10000 gives the
// 100-megapixel case, which takes minutes per iteration for PDF).
namespace {

int benchSide()
{
    bool ok = false;
    const int side = qEnvironmentVariableIntValue("VELLANOR_BENCH_EXPORT_SIDE", &ok);
    return ok && side > 0 ? side : 4899;
}

// A photograph-like raster: smooth gradients with seeded noise, opaque but for a soft-edged hole.
const ExportRaster &benchRaster()
{
    static const ExportRaster raster = [] {
        const int side = benchSide();
        QImage image(side, side, QImage::Format_RGBA8888_Premultiplied);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> noise(-6, 6);
        for (int y = 0; y < side; ++y) {
            uchar *row = image.scanLine(y);
            for (int x = 0; x < side; ++x) {
                const double dx = x - side / 2.0, dy = y - side / 2.0;
                const double distance = std::sqrt(dx * dx + dy * dy) / side;
                const int alpha = std::clamp(int((distance - 0.1) * 2550), 0, 255);
                const int r = std::clamp(x * 255 / side + noise(random), 0, 255);
                const int g = std::clamp(y * 255 / side + noise(random), 0, 255);
                const int b = std::clamp(128 + noise(random), 0, 255);
                row[4 * x + 0] = uchar(r * alpha / 255);
                row[4 * x + 1] = uchar(g * alpha / 255);
                row[4 * x + 2] = uchar(b * alpha / 255);
                row[4 * x + 3] = uchar(alpha);
            }
        }
        ExportRaster result;
        result.image = image;
        result.resolution = 300.0;
        return result;
    }();
    return raster;
}

QByteArray bareWrite(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

void setProcessed(benchmark::State &state)
{
    state.SetBytesProcessed(state.iterations() * benchRaster().image.sizeInBytes());
    state.counters["megapixels"] = double(benchRaster().image.width()) * benchRaster().image.height() / 1e6;
}

} // namespace

static void ExportPNG_baseline_qimagewriter(benchmark::State &state)
{
    const ExportRaster &raster = benchRaster();
    for (auto _ : state)
        benchmark::DoNotOptimize(bareWrite(raster.image, "png", -1));
    setProcessed(state);
}
BENCHMARK(ExportPNG_baseline_qimagewriter)->Name("ExportPNG/baseline_qimagewriter")->Unit(benchmark::kMillisecond)->Iterations(1);

static void ExportPNG_pngData(benchmark::State &state)
{
    const ExportRaster &raster = benchRaster();
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageExporter::pngData(raster));
    setProcessed(state);
}
BENCHMARK(ExportPNG_pngData)->Name("ExportPNG/pngData")->Unit(benchmark::kMillisecond)->Iterations(1);

// The bare JPEG writer gets the raster already composed over white, as the exporter must compose.
static void ExportJPEG_baseline_qimagewriter(benchmark::State &state)
{
    const ExportRaster &raster = benchRaster();
    const QImage composed = ImageExporter::flattened(raster, Qt::white);
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = bareWrite(composed, "jpeg", 85);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    setProcessed(state);
    state.counters["file_megabytes"] = double(size) / 1e6;
}
BENCHMARK(ExportJPEG_baseline_qimagewriter)->Name("ExportJPEG/baseline_qimagewriter")->Unit(benchmark::kMillisecond)->Iterations(1);

// Composes, encodes and decodes the preview again (capped at 8192 a side).
static void ExportJPEG_jpeg(benchmark::State &state)
{
    const ExportRaster &raster = benchRaster();
    const JPEGOptions options{0.85, PaletteColor{1, 1, 1}};
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageExporter::jpeg(raster, options, {}));
    setProcessed(state);
}
BENCHMARK(ExportJPEG_jpeg)->Name("ExportJPEG/jpeg")->Unit(benchmark::kMillisecond)->Iterations(1);

// PDF has no Qt writer of its own; its baseline is the bare PNG writer, the other deflate-based
// encoder of the same pixels.
static void ExportPDF_baseline_qimagewriter_png(benchmark::State &state)
{
    const ExportRaster &raster = benchRaster();
    for (auto _ : state)
        benchmark::DoNotOptimize(bareWrite(raster.image, "png", -1));
    setProcessed(state);
}
BENCHMARK(ExportPDF_baseline_qimagewriter_png)->Name("ExportPDF/baseline_qimagewriter_png")->Unit(benchmark::kMillisecond)->Iterations(1);

static void ExportPDF_pdfData(benchmark::State &state)
{
    const ExportRaster &raster = benchRaster();
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageExporter::pdfData(raster, QColor(Qt::white)));
    setProcessed(state);
}
BENCHMARK(ExportPDF_pdfData)->Name("ExportPDF/pdfData")->Unit(benchmark::kMillisecond)->Iterations(1);

// A JPEG export of the 24-megapixel document beside what cjpeg -quality 90 does with the flattened
// pixels, in this process: libjpeg's defaults at quality 90 over rows of 24-bit RGB already
// composed over white, into memory. The export composes, encodes and decodes the Export As
// sheet's preview; the file alone is the export without a preview (a project's preview image).
namespace {

const QImage &flattenedRaster()
{
    static const QImage flat = ImageExporter::flattened(benchRaster(), Qt::white);
    return flat;
}

QByteArray cjpegOf(const QImage &rgb, int quality)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uchar *>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    free(buffer);
    return bytes;
}

} // namespace

static void ExportJPEG24MP_baseline(benchmark::State &state)
{
    const QImage &flat = flattenedRaster();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = cjpegOf(flat, 90);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    setProcessed(state);
    state.counters["file_megabytes"] = double(size) / 1e6;
}
BENCHMARK(ExportJPEG24MP_baseline)->Name("ExportJPEG24MP/baseline_cjpeg_in_process")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The sheet decodes its picture as finely as it shows it: fitted to its view, here on a screen of
// device pixel ratio 2; zoomed to 100 % (or more) it decodes every pixel.
static void ExportJPEG24MP_export(benchmark::State &state, bool fitted)
{
    const JPEGOptions options{0.9, PaletteColor{1, 1, 1}};
    const double scale = fitted ? ExportAsSheet::previewScale(benchRaster().image.size(), std::nullopt, 2.0) : 1.0;
    qsizetype size = 0;
    for (auto _ : state) {
        const EncodedJPEG jpeg = ImageExporter::jpeg(benchRaster(), options, {}, scale);
        size = jpeg.bytes.size();
        benchmark::DoNotOptimize(jpeg.image.constBits());
    }
    setProcessed(state);
    state.counters["file_megabytes"] = double(size) / 1e6;
}
BENCHMARK_CAPTURE(ExportJPEG24MP_export, fitted, true)->Name("ExportJPEG24MP/export_with_sheet_preview")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(ExportJPEG24MP_export, whole, false)->Name("ExportJPEG24MP/export_with_whole_preview")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

static void ExportJPEG24MP_file(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(JpegEncoder::encode(benchRaster().image, 90, qRgb(255, 255, 255), 11811).constData());
    setProcessed(state);
}
BENCHMARK(ExportJPEG24MP_file)->Name("ExportJPEG24MP/file_alone")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

static const bool exportJpegGoals = [] {
    benchGoal("ExportJPEG24MP/export_with_sheet_preview", "ExportJPEG24MP/baseline_cjpeg_in_process", 1.5);
    return true;
}();
