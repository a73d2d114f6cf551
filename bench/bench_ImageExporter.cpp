#include "io/ImageExporter.h"
#include "io/JpegEncoder.h"
#include "io/widgets/ExportAsSheet.h"

#include "BenchGoals.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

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

// A JPEG export of the 24-megapixel document beside the same work written plainly with libjpeg
// in this process, on the same threads: the premultiplied RGBA rows composed over white (the plain
// formula, row by row into a reused buffer of 32-bit RGBX), encoded at quality 90 with libjpeg's
// defaults into memory, and, where the export decodes a preview, the same bytes decoded at the
// same scale on a pool thread while the encoder runs (as the export decodes its preview beside its
// encoder), into a reused buffer. The export composes, encodes and decodes the Export As sheet's
// preview; the file alone is the export without a preview (a project's preview image).
namespace {

// The plain compose over white: colour + (255 − alpha), rounded, never above 255; alpha padding.
void composeOverWhite(const uchar *in, uchar *out, int width)
{
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        for (int c = 0; c < 3; ++c)
            out[c] = uchar(std::min(255, in[c] + 255 - in[3]));
        out[3] = 255;
    }
}

QByteArray cjpegOf(const QImage &image, int quality, std::vector<uchar> &row)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    row.resize(size_t(image.width()) * 4);
    while (info.next_scanline < info.image_height) {
        composeOverWhite(image.constScanLine(int(info.next_scanline)), row.data(), image.width());
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    free(buffer);
    return bytes;
}

// The bytes decoded at n / 8 of each side, n the least that keeps both sides at least `scale` of
// the whole (every pixel at scale 1), into `pixels` (32-bit rows, resized as needed).
void djpegOf(const QByteArray &bytes, double scale, std::vector<uchar> &pixels)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()), (unsigned long)(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (scale < 1) {
        const auto eighths = [scale](JDIMENSION side) {
            const int wanted = std::max(1, int(std::ceil(side * scale - 1e-9)));
            return int((qint64(wanted) * 8 + side - 1) / side);
        };
        info.scale_num = unsigned(std::clamp(std::max(eighths(info.image_width), eighths(info.image_height)), 1, 8));
        info.scale_denom = 8;
    }
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    const size_t line = size_t(info.output_width) * 4;
    pixels.resize(line * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[16];
        const int count = std::min<int>(16, int(info.output_height - info.output_scanline));
        for (int i = 0; i < count; ++i)
            rows[i] = pixels.data() + line * (info.output_scanline + unsigned(i));
        jpeg_read_scanlines(&info, rows, JDIMENSION(count));
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

// The scale the sheet decodes its preview at (fitted to its view on a screen of device pixel
// ratio 2), or every pixel.
double previewScaleOf(bool fitted)
{
    return fitted ? ExportAsSheet::previewScale(benchRaster().image.size(), std::nullopt, 2.0) : 1.0;
}

enum class Preview { none, sheet, whole };

void ExportJPEG24MP_baseline(benchmark::State &state, Preview shown)
{
    const QImage &image = benchRaster().image;
    const double previewScale = shown == Preview::none ? 0.0 : previewScaleOf(shown == Preview::sheet);
    std::vector<uchar> row;
    std::vector<uchar> preview;
    // The bytes every run makes alike, for the decoder that runs beside the encoder.
    const QByteArray made = cjpegOf(image, 90, row);
    if (previewScale > 0)
        djpegOf(made, previewScale, preview); // its buffer made once, untimed
    qsizetype size = 0;
    for (auto _ : state) {
        QFuture<void> decoding;
        if (previewScale > 0)
            decoding = QtConcurrent::run([&] { djpegOf(made, previewScale, preview); });
        const QByteArray bytes = cjpegOf(image, 90, row);
        decoding.waitForFinished();
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
        benchmark::DoNotOptimize(preview.data());
    }
    setProcessed(state);
    state.counters["file_megabytes"] = double(size) / 1e6;
}

} // namespace

BENCHMARK_CAPTURE(ExportJPEG24MP_baseline, file, Preview::none)
    ->Name("ExportJPEG24MP/baseline_libjpeg_compose_encode")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(ExportJPEG24MP_baseline, sheet, Preview::sheet)
    ->Name("ExportJPEG24MP/baseline_libjpeg_compose_encode_decode_sheet_preview_alongside")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(ExportJPEG24MP_baseline, whole, Preview::whole)
    ->Name("ExportJPEG24MP/baseline_libjpeg_compose_encode_decode_whole_preview_alongside")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The sheet decodes its picture as finely as it shows it: fitted to its view, here on a screen of
// device pixel ratio 2; zoomed to 100 % (or more) it decodes every pixel.
static void ExportJPEG24MP_export(benchmark::State &state, bool fitted)
{
    const JPEGOptions options{0.9, PaletteColor{1, 1, 1}};
    const double scale = previewScaleOf(fitted);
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
    benchGoal("ExportJPEG24MP/export_with_sheet_preview",
              "ExportJPEG24MP/baseline_libjpeg_compose_encode_decode_sheet_preview_alongside", 1.5);
    // The whole preview is a fresh 24-megapixel image every time, which the baseline's reused
    // buffer is not: shown beside it, held to nothing.
    benchBaseline("ExportJPEG24MP/export_with_whole_preview",
                  "ExportJPEG24MP/baseline_libjpeg_compose_encode_decode_whole_preview_alongside");
    benchGoal("ExportJPEG24MP/file_alone", "ExportJPEG24MP/baseline_libjpeg_compose_encode", 1.5);
    return true;
}();
