// Importing photographs: ImageImporter::decode beside the bare decoder it wraps, on the same file
// in the same run. A 24-megapixel JPEG is imported beside libjpeg-turbo's own command-line
// decoder (djpeg, writing the pixels to /dev/null: the decode and no file), once on one core
// (every thread of the process and its children pinned to one CPU, the pool held to one thread)
// and once on all cores: the import decodes straight into the layer raster, so it should cost no
// more than the bare decode (goal: at most 1.1 × djpeg on one core and on all cores). Qt's reader
// is timed beside them as well. A turned photograph goes through a band buffer placed on the
// pool; a Display P3 one is decoded into place and converted there to sRGB in bands on the pool
// while decoding goes on (goal: at most 1.3 × djpeg on all cores). Both are timed against the
// same baseline.
#include "io/ImageImporter.h"

#include "BenchGoals.h"
#include "BenchOneCore.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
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

// The JPEG with an EXIF orientation entry (6, turned 90 degrees clockwise) after its first segment.
QByteArray turnedJPEG(const QByteArray &jpeg)
{
    QByteArray tiff("MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xFF);
    segment += payload;
    const int first = (quint8(jpeg[4]) << 8) | quint8(jpeg[5]);
    QByteArray out = jpeg;
    out.insert(4 + first, segment);
    return out;
}

QByteArray jpegOf(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return buffer.data();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// The fixture files, written once per run.
struct Fixtures
{
    QTemporaryDir dir;
    QString jpeg;        // 6000 x 4000, 24 megapixels
    QString turnedJpeg;  // the same, turned by its EXIF orientation
    QString profiledJpeg; // the same pixels in Display P3, with its ICC profile
    QString heic;        // 4000 x 3000, 12 megapixels
    QString djpeg;       // libjpeg-turbo's decoder, when installed

    Fixtures()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("vellanor.io.info=false")); // one line per import
        const QImage photo = photoLike(6000, 4000);
        const QByteArray plain = jpegOf(photo);
        jpeg = dir.filePath(QStringLiteral("photo.jpg"));
        writeFile(jpeg, plain);
        turnedJpeg = dir.filePath(QStringLiteral("turned.jpg"));
        writeFile(turnedJpeg, turnedJPEG(plain));
        QImage displayP3 = photo;
        displayP3.setColorSpace(QColorSpace::DisplayP3);
        profiledJpeg = dir.filePath(QStringLiteral("profiled.jpg"));
        writeFile(profiledJpeg, jpegOf(displayP3));
        heic = dir.filePath(QStringLiteral("photo.heic"));
        writeFile(heic, heicOf(photoLike(4000, 3000)));
        djpeg = QStandardPaths::findExecutable(QStringLiteral("djpeg"));
        // Warm up: plugins loaded, files in the page cache.
        QImageReader(jpeg).read();
        ImageImporter::decode(jpeg, kBudget, false);
        ImageImporter::decode(heic, kBudget, false);
    }

    static const Fixtures &get()
    {
        static const Fixtures fixtures;
        return fixtures;
    }
};

// One core (every thread, and djpeg, on one CPU; see BenchOneCore.h), or no change.
using OneCore = BenchOneCore;

// djpeg decoding the photograph, its pixels written to /dev/null: the bare library's decode.
void ImportJPEG_baseline_djpeg(benchmark::State &state, bool oneCore)
{
    const Fixtures &fixtures = Fixtures::get();
    if (fixtures.djpeg.isEmpty()) {
        state.SkipWithError("djpeg is not installed (scripts/setup installs libjpeg-turbo-progs)");
        return;
    }
    const OneCore core(oneCore);
    const QStringList arguments{QStringLiteral("-outfile"), QStringLiteral("/dev/null"), fixtures.jpeg};
    for (auto _ : state) {
        if (QProcess::execute(fixtures.djpeg, arguments) != 0) {
            state.SkipWithError("djpeg failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * 6000LL * 4000);
}

void ImportJPEG_import(benchmark::State &state, bool oneCore, const QString Fixtures::*file)
{
    const QString &path = Fixtures::get().*file;
    const OneCore core(oneCore);
    for (auto _ : state) {
        const ImportedImage imported = ImageImporter::decode(path, kBudget, false);
        benchmark::DoNotOptimize(imported.fullImage.constBits());
    }
    state.SetItemsProcessed(state.iterations() * 6000LL * 4000);
}

// Qt's reader, for comparison: what the import drove before it drove libjpeg itself.
void ImportJPEG_qtReader(benchmark::State &state, bool oneCore)
{
    const QString &file = Fixtures::get().jpeg;
    const OneCore core(oneCore);
    for (auto _ : state) {
        QImageReader reader(file);
        QImage image = reader.read();
        benchmark::DoNotOptimize(image.constBits());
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

BENCHMARK_CAPTURE(ImportJPEG_baseline_djpeg, one_core, true)->Name("ImportJPEG_1core/baseline_djpeg_to_dev_null")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(ImportJPEG_import, one_core, true, &Fixtures::jpeg)->Name("ImportJPEG_1core/import")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(ImportJPEG_qtReader, one_core, true)->Name("ImportJPEG_1core/qt_reader")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(ImportJPEG_baseline_djpeg, all_cores, false)->Name("ImportJPEG/baseline_djpeg_to_dev_null")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(ImportJPEG_import, all_cores, false, &Fixtures::jpeg)->Name("ImportJPEG/import")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(ImportJPEG_import, turned, false, &Fixtures::turnedJpeg)->Name("ImportJPEG/import_turned")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(ImportJPEG_import, display_p3, false, &Fixtures::profiledJpeg)->Name("ImportJPEG/import_display_p3")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(ImportJPEG_qtReader, all_cores, false)->Name("ImportJPEG/qt_reader")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
const bool importGoals = [] {
    benchGoal("ImportJPEG_1core/import", "ImportJPEG_1core/baseline_djpeg_to_dev_null", 1.1);
    benchGoal("ImportJPEG/import", "ImportJPEG/baseline_djpeg_to_dev_null", 1.1);
    benchGoal("ImportJPEG/import_display_p3", "ImportJPEG/baseline_djpeg_to_dev_null", 1.3);
    return true;
}();
BENCHMARK(ImportHEIC_baseline_libheif)->Name("ImportHEIC/baseline_libheif")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportHEIC_import)->Name("ImportHEIC/import")->Unit(benchmark::kMillisecond)->UseRealTime();
