// Importing photographs: ImageImporter::decode beside the bare decoder it wraps, on the same file
// in the same run. The import adds the conversion to premultiplied sRGB (one banded pass into
// huge-page memory), the orientation and the thumbnail; it holds at most two full rasters.
#include "io/ImageImporter.h"
#include "render/RasterMemory.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <libheif/heif.h>

#include <cstring>
#include <random>

namespace {

// A photograph-like raster: smooth gradients with fine noise, so the encoders work as on a photo.
QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(random() % 9) - 4;
            row[x] = qRgb(std::clamp(x * 255 / width + noise, 0, 255), std::clamp(y * 255 / height + noise, 0, 255),
                          std::clamp(((x + y) / 16) % 256 + noise, 0, 255));
        }
    }
    return image;
}

heif_error appendTo(heif_context *, const void *data, size_t size, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

QByteArray heicOf(const QImage &source)
{
    heif_init(nullptr);
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 85);
    heif_encoder_set_parameter_string(encoder, "preset", "ultrafast");
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    heif_image *image = nullptr;
    heif_image_create(rgba.width(), rgba.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgba.width(), rgba.height(), 8);
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar *in = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x)
            std::memcpy(plane + y * stride + 3 * x, in + 4 * x, 3);
    }
    heif_image_handle *handle = nullptr;
    heif_context_encode_image(context, image, encoder, nullptr, &handle);
    QByteArray out;
    heif_writer writer{1, appendTo};
    heif_context_write(context, &writer, &out);
    heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    heif_deinit();
    return out;
}

constexpr qint64 kBudget = 800'000'000;

// The fixture files, written once per run.
struct Fixtures
{
    QTemporaryDir dir;
    QString jpeg; // 6000 x 4000, 24 megapixels
    QString heic; // 4000 x 3000, 12 megapixels

    Fixtures()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("vellanor.io.info=false")); // one line per import
        jpeg = dir.filePath(QStringLiteral("photo.jpg"));
        QImageWriter writer(jpeg, "jpeg");
        writer.setQuality(90);
        writer.write(photoLike(6000, 4000));
        heic = dir.filePath(QStringLiteral("photo.heic"));
        QFile file(heic);
        file.open(QIODevice::WriteOnly);
        file.write(heicOf(photoLike(4000, 3000)));
        file.close();
        // Warm up: plugins loaded, files in the page cache.
        QImageReader(jpeg).read();
        ImageImporter::decode(heic, kBudget, false);
    }

    static const Fixtures &get()
    {
        static const Fixtures fixtures;
        return fixtures;
    }
};

void ImportJPEG_baseline_reader(benchmark::State &state)
{
    const QString &file = Fixtures::get().jpeg;
    for (auto _ : state) {
        QImageReader reader(file);
        QImage image = reader.read();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * 6000LL * 4000);
}

// The reader alone again, decoding into huge-page memory as the import has it do: the import's
// own cost (conversion, orientation, thumbnail) is its time minus this one's. Fresh 4 KiB pages
// cost much to first touch, so the plain reader above pays more for its allocation than this.
void ImportJPEG_reader_into_huge_pages(benchmark::State &state)
{
    const QString &file = Fixtures::get().jpeg;
    for (auto _ : state) {
        QImageReader reader(file);
        const QSize size = reader.size();
        QImage image = RasterMemory::allocate(size.width(), size.height(), reader.imageFormat());
        reader.read(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * 6000LL * 4000);
}

void ImportJPEG_import(benchmark::State &state)
{
    const QString &file = Fixtures::get().jpeg;
    for (auto _ : state) {
        const ImportedImage imported = ImageImporter::decode(file, kBudget, false);
        benchmark::DoNotOptimize(imported.fullImage.constBits());
    }
    state.SetItemsProcessed(state.iterations() * 6000LL * 4000);
}

void ImportHEIC_baseline_libheif(benchmark::State &state)
{
    const QByteArray file = QFile::encodeName(Fixtures::get().heic);
    for (auto _ : state) {
        heif_init(nullptr);
        heif_context *context = heif_context_alloc();
        heif_context_read_from_file(context, file.constData(), nullptr);
        heif_image_handle *handle = nullptr;
        heif_context_get_primary_image_handle(context, &handle);
        heif_image *image = nullptr;
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
        int stride = 0;
        benchmark::DoNotOptimize(heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride));
        heif_image_release(image);
        heif_image_handle_release(handle);
        heif_context_free(context);
        heif_deinit();
    }
    state.SetItemsProcessed(state.iterations() * 4000LL * 3000);
}

void ImportHEIC_import(benchmark::State &state)
{
    const QString &file = Fixtures::get().heic;
    for (auto _ : state) {
        const ImportedImage imported = ImageImporter::decode(file, kBudget, false);
        benchmark::DoNotOptimize(imported.fullImage.constBits());
    }
    state.SetItemsProcessed(state.iterations() * 4000LL * 3000);
}

} // namespace

BENCHMARK(ImportJPEG_baseline_reader)->Name("ImportJPEG/baseline_reader")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportJPEG_reader_into_huge_pages)->Name("ImportJPEG/reader_into_huge_pages")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportJPEG_import)->Name("ImportJPEG/import")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportHEIC_baseline_libheif)->Name("ImportHEIC/baseline_libheif")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportHEIC_import)->Name("ImportHEIC/import")->Unit(benchmark::kMillisecond)->UseRealTime();
