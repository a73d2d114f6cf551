#include "raster/ImportedImage.h"
#include "document/ProjectSnapshot.h"
#include "project/ProjectStore.h"
#include "document/UuidString.h"
#include "io/PngEncoder.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QElapsedTimer>

#include <chrono>
#include <stdexcept>
#include <cmath>

// Saving and loading a project of 8 colour layers and 4 masks. Every save is a full one: rasters
// the store has never written (fresh copies) into a folder that does not exist yet, so nothing is
// copied from an earlier save. Its baseline does the same work by hand: each image encoded with
// the program's PNG encoder, one after another, and written to its own file in a new folder; the
// old yardstick, QImageWriter encoding the same PNGs one after another, stays beside them. The
// layers are 6 megapixels (3000 x 2000) rather than 24 to keep a run short. Loading is timed
// beside decoding the same PNGs one after another.
//
// Then a project of 8 layers of 24 megapixels (6000 x 4000): its full save beside the same
// equal-work baseline, and beside the slowest encoding of one of its layers alone with the same
// encoder (a save should cost about the sum of its images on all cores, not more); and a save
// after one layer was edited (the other seven files copied from the project saved over) beside a
// full save of the same project.
namespace {

constexpr int layerCount = 8;
constexpr int maskCount = 4;
constexpr int width = 3000;
constexpr int height = 2000;

// Photo-like content: smooth gradients with a little seeded noise, premultiplied, mostly opaque.
QImage photoLike(int seed)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    QRandomGenerator random{quint32(seed)};
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(9)) - 4;
            const int alpha = x < width / 8 ? 128 + (x * 127) / (width / 8) : 255;
            const auto channel = [&](double wave) {
                return uchar(std::clamp(int(wave * alpha) + noise, 0, alpha));
            };
            row[4 * x + 0] = channel(0.5 + 0.5 * std::sin((x + seed * 97) * 0.003));
            row[4 * x + 1] = channel(0.5 + 0.5 * std::cos((y + seed * 31) * 0.004));
            row[4 * x + 2] = channel(double(x + y) / (width + height));
            row[4 * x + 3] = uchar(alpha);
        }
    }
    return image;
}

QImage maskLike(int seed)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            row[x] = uchar(std::hypot(x - width / 2 - seed * 100, y - height / 2) < height / 3 ? 255 : x % 256);
    }
    return image;
}

QUuid idOf(int n)
{
    return QUuid(uint(0x51000000 + n), 0x1234, 0x4567, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67);
}

ProjectLayerRecord recordOf(int n)
{
    ProjectLayerRecord record;
    record.id = idOf(n);
    record.name = QStringLiteral("Layer %1").arg(n);
    record.transform.x = n;
    record.transform.y = 2 * n;
    record.transform.width = width;
    record.transform.height = height;
    record.isGroup = false;
    record.opacity = 1.0;
    record.blendMode = LayerBlendMode::normal;
    return record;
}

ProjectManifest manifestOf(int layers)
{
    ProjectManifest manifest;
    manifest.format = QStringLiteral("com.tavrisk.project");
    manifest.version = 11;
    manifest.colorSpace = QStringLiteral("sRGB");
    manifest.resolution = 72;
    manifest.documentID = QUuid::createUuid();
    manifest.width = width;
    manifest.height = height;
    for (int i = 0; i < layers; ++i)
        manifest.layers.push_back(recordOf(i));
    return manifest;
}

const ProjectSnapshot &benchProject()
{
    static const ProjectSnapshot snapshot = [] {
        ProjectSnapshot result{manifestOf(layerCount), {}, {}};
        for (int i = 0; i < layerCount; ++i) {
            ProjectLayerRecord &record = result.manifest.layers[size_t(i)];
            record.imageFile = uuidString(record.id) + QStringLiteral(".png");
            result.images.emplace(record.id, ImportedImage(photoLike(i), QImage(), record.name));
            if (i < maskCount) {
                record.maskFile = uuidString(record.id) + QStringLiteral(".mask.png");
                record.maskEnabled = true;
                record.maskLinked = true;
                result.masks.emplace(record.id, ImportedImage(maskLike(i), QImage(), record.name));
            }
        }
        return result;
    }();
    return snapshot;
}

QTemporaryDir &benchFolder()
{
    static QTemporaryDir folder;
    return folder;
}

QString savedProject()
{
    static const QString path = [] {
        const QString project = benchFolder().filePath(QStringLiteral("Loaded.tavr"));
        ProjectStore::save(benchProject(), project, std::nullopt);
        return project;
    }();
    return path;
}

void quietIO()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vellanor.io.info=false"));
}

qint64 rasterBytes()
{
    return qint64(layerCount) * width * height * 4 + qint64(maskCount) * width * height;
}

// The same pixels under new identities: to the store, rasters (and masks) it has never written.
ProjectSnapshot freshCopy(const ProjectSnapshot &snapshot)
{
    ProjectSnapshot copy = snapshot;
    for (auto *rasters : {&copy.images, &copy.masks})
        for (auto &[id, raster] : *rasters)
            raster = ImportedImage(raster.image().copy(), QImage(), raster.name);
    return copy;
}

// A folder path not used before in this run.
QString newFolder(const char *stem)
{
    static int serial = 0;
    return benchFolder().filePath(QStringLiteral("%1-%2").arg(QLatin1String(stem)).arg(++serial));
}

// What a full save does by hand: every raster encoded by the program's encoder, one after another
// (each encode uses every core), and written to its own file in a new folder.
void encodeAndWriteAll(const ProjectSnapshot &project, const QString &folder)
{
    QDir().mkpath(folder);
    int n = 0;
    for (const auto *rasters : {&project.images, &project.masks}) {
        for (const auto &[id, raster] : *rasters) {
            QFile file(QDir(folder).filePath(QStringLiteral("%1.png").arg(++n)));
            if (!file.open(QIODevice::WriteOnly))
                throw std::runtime_error("cannot write the baseline's file");
            file.write(PngEncoder::encode(raster.image()));
        }
    }
}

// The equal-work baseline of a full save, each time into a new folder.
void encodeAndWriteBaseline(benchmark::State &state, const ProjectSnapshot &project, qint64 bytes)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = newFolder("Baseline");
        state.ResumeTiming();
        encodeAndWriteAll(project, folder);
        state.PauseTiming();
        QDir(folder).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void ProjectSave_baseline_encodeAndWrite(benchmark::State &state)
{
    encodeAndWriteBaseline(state, benchProject(), rasterBytes());
}
BENCHMARK(ProjectSave_baseline_encodeAndWrite)
    ->Name("ProjectSave/baseline_png_encoder_one_image_after_another")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void ProjectSave_sequentialPng(benchmark::State &state)
{
    const ProjectSnapshot &project = benchProject();
    for (auto _ : state) {
        qint64 total = 0;
        for (const auto *rasters : {&project.images, &project.masks}) {
            for (const auto &[id, raster] : *rasters) {
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                QImageWriter(&buffer, "png").write(raster.image());
                total += bytes.size();
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * rasterBytes());
}
BENCHMARK(ProjectSave_sequentialPng)
    ->Name("ProjectSave/qimagewriter_one_image_after_another")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void ProjectSave_save(benchmark::State &state)
{
    quietIO();
    for (auto _ : state) {
        state.PauseTiming();
        const ProjectSnapshot project = freshCopy(benchProject());
        const QString path = newFolder("Saved") + QStringLiteral(".tavr");
        state.ResumeTiming();
        ProjectStore::save(project, path, std::nullopt);
        state.PauseTiming();
        QDir(path).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * rasterBytes());
}
BENCHMARK(ProjectSave_save)->Name("ProjectSave/save")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void ProjectLoad_baseline_sequentialDecode(benchmark::State &state)
{
    const QString images = savedProject() + QStringLiteral("/images/");
    const QStringList files = QDir(images).entryList(QDir::Files, QDir::Name);
    for (auto _ : state) {
        for (const QString &file : files) {
            QImage image = QImageReader(images + file).read();
            if (image.format() != QImage::Format_Grayscale8)
                image.convertTo(QImage::Format_RGBA8888_Premultiplied);
            benchmark::DoNotOptimize(image.constBits());
        }
    }
    state.SetBytesProcessed(state.iterations() * rasterBytes());
}
BENCHMARK(ProjectLoad_baseline_sequentialDecode)
    ->Name("ProjectLoad/baseline_sequential_decode")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void ProjectLoad_load(benchmark::State &state)
{
    quietIO();
    const QString path = savedProject();
    for (auto _ : state) {
        const ProjectSnapshot loaded = ProjectStore::load(path);
        benchmark::DoNotOptimize(loaded.images.size());
    }
    state.SetBytesProcessed(state.iterations() * rasterBytes());
}
BENCHMARK(ProjectLoad_load)->Name("ProjectLoad/load")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// --- 8 layers of 24 megapixels ----------------------------------------------------------------

constexpr int photoLayers = 8;
constexpr int photoWidth = 6000;
constexpr int photoHeight = 4000;

// Photo-like content as above (smooth waves, seeded noise, a soft left edge), made quickly: the
// waves are tabled per row and column.
QImage photoLayer(int seed)
{
    QImage image(photoWidth, photoHeight, QImage::Format_RGBA8888_Premultiplied);
    std::vector<double> across(photoWidth);
    std::vector<double> down(photoHeight);
    for (int x = 0; x < photoWidth; ++x)
        across[size_t(x)] = 0.5 + 0.5 * std::sin((x + seed * 97) * 0.0015);
    for (int y = 0; y < photoHeight; ++y)
        down[size_t(y)] = 0.5 + 0.5 * std::cos((y + seed * 31) * 0.002);
    quint32 state = 0x9E3779B9u * quint32(seed + 1);
    for (int y = 0; y < photoHeight; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < photoWidth; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int noise = int(state % 9) - 4;
            const int alpha = x < photoWidth / 8 ? 128 + (x * 127) / (photoWidth / 8) : 255;
            const auto channel = [&](double wave) { return uchar(std::clamp(int(wave * alpha) + noise, 0, alpha)); };
            row[4 * x + 0] = channel(across[size_t(x)]);
            row[4 * x + 1] = channel(down[size_t(y)]);
            row[4 * x + 2] = channel(double(x + y) / (photoWidth + photoHeight));
            row[4 * x + 3] = uchar(alpha);
        }
    }
    return image;
}

ProjectSnapshot &photoProject()
{
    static ProjectSnapshot snapshot = [] {
        ProjectManifest manifest = manifestOf(photoLayers);
        manifest.width = photoWidth;
        manifest.height = photoHeight;
        ProjectSnapshot result{manifest, {}, {}};
        for (int i = 0; i < photoLayers; ++i) {
            ProjectLayerRecord &record = result.manifest.layers[size_t(i)];
            record.transform.width = photoWidth;
            record.transform.height = photoHeight;
            record.imageFile = uuidString(record.id) + QStringLiteral(".png");
            result.images.emplace(record.id, ImportedImage(photoLayer(i), QImage(), record.name));
        }
        return result;
    }();
    return snapshot;
}

qint64 photoBytes()
{
    return qint64(photoLayers) * photoWidth * photoHeight * 4;
}


void ProjectSave24MP_baseline_encodeAndWrite(benchmark::State &state)
{
    encodeAndWriteBaseline(state, photoProject(), photoBytes());
}
BENCHMARK(ProjectSave24MP_baseline_encodeAndWrite)
    ->Name("ProjectSave24MP/baseline_png_encoder_one_layer_after_another")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Each layer encoded alone by the program's encoder, one after another; the time reported is the
// slowest one's (a full save of eight layers costs about eight of these).
void ProjectSave24MP_slowestEncode(benchmark::State &state)
{
    const ProjectSnapshot &project = photoProject();
    for (auto _ : state) {
        double slowest = 0;
        for (const auto &[id, raster] : project.images) {
            QElapsedTimer timer;
            timer.start();
            const QByteArray bytes = PngEncoder::encode(raster.image());
            benchmark::DoNotOptimize(bytes.constData());
            slowest = std::max(slowest, timer.nsecsElapsed() / 1e9);
        }
        state.SetIterationTime(slowest);
    }
    state.SetBytesProcessed(state.iterations() * photoBytes() / photoLayers);
}
BENCHMARK(ProjectSave24MP_slowestEncode)
    ->Name("ProjectSave24MP/slowest_single_layer_encode")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// A whole new project: every layer encoded (in parallel), every file written.
void ProjectSave24MP_fullSave(benchmark::State &state, const char *folder)
{
    quietIO();
    for (auto _ : state) {
        // Rasters the store has never written, into a new folder: nothing to copy.
        state.PauseTiming();
        const ProjectSnapshot project = freshCopy(photoProject());
        const QString path = newFolder(folder) + QStringLiteral(".tavr");
        state.ResumeTiming();
        ProjectStore::save(project, path, std::nullopt);
        state.PauseTiming();
        QDir(path).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * photoBytes());
}
BENCHMARK_CAPTURE(ProjectSave24MP_fullSave, full, "Full")
    ->Name("ProjectSave24MP/full_save")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Saved once; then each time one layer gets new pixels (a new raster) and the project is saved
// over itself: one layer encoded, seven files copied.
void ProjectSaveAfterOneEdit(benchmark::State &state)
{
    quietIO();
    ProjectSnapshot project = freshCopy(photoProject());
    const QString path = benchFolder().filePath(QStringLiteral("Edited.tavr"));
    ProjectStore::save(project, path, std::nullopt);
    const QUuid edited = project.manifest.layers[3].id;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QImage pixels = project.images.at(edited).image().copy();
        pixels.setPixel(round % photoWidth, 7, qRgba(round % 256, 1, 2, 255));
        ++round;
        project.images.insert_or_assign(edited, ImportedImage(pixels, QImage(), QStringLiteral("Edited")));
        state.ResumeTiming();
        ProjectStore::save(project, path, std::nullopt);
    }
    state.SetBytesProcessed(state.iterations() * photoBytes());
}
BENCHMARK(ProjectSaveAfterOneEdit)->Name("ProjectSaveOneEdit24MP/save_after_one_edit")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(ProjectSave24MP_fullSave, full_baseline, "FullBaseline")
    ->Name("ProjectSaveOneEdit24MP/baseline_full_save")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The manifest of the largest project the format allows: 10,000 layers, each with a mask.
const ProjectManifest &largeManifest()
{
    static const ProjectManifest manifest = [] {
        ProjectManifest result = manifestOf(10'000);
        for (ProjectLayerRecord &record : result.layers) {
            record.imageFile = uuidString(record.id) + QStringLiteral(".png");
            record.maskFile = uuidString(record.id) + QStringLiteral(".mask.png");
            record.maskEnabled = true;
            record.maskLinked = true;
        }
        return result;
    }();
    return manifest;
}

void Manifest_baseline_encode(benchmark::State &state)
{
    const ProjectManifest &manifest = largeManifest();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray text = manifest.encoded();
        bytes = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(Manifest_baseline_encode)->Name("Manifest10000/baseline_encode")->Unit(benchmark::kMillisecond);

void Manifest_decode(benchmark::State &state)
{
    const QByteArray text = largeManifest().encoded();
    for (auto _ : state) {
        const ProjectManifest manifest = ProjectManifest::decoded(text);
        benchmark::DoNotOptimize(manifest.layers.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(Manifest_decode)->Name("Manifest10000/decode")->Unit(benchmark::kMillisecond);

void Manifest_validate(benchmark::State &state)
{
    const ProjectManifest &manifest = largeManifest();
    for (auto _ : state)
        ProjectStore::validate(manifest);
}
BENCHMARK(Manifest_validate)->Name("Manifest10000/validate")->Unit(benchmark::kMillisecond);

} // namespace
