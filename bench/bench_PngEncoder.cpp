#include "document/ProjectSnapshot.h"
#include "document/UuidString.h"
#include "io/ImageExporter.h"
#include "io/PngEncoder.h"
#include "project/ProjectStore.h"
#include "raster/ImportedImage.h"

#include "BenchGoals.h"
#include "BenchRounds.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <sched.h>

#include <atomic>
#include <cmath>
#include <thread>

// The program's PNG encoder beside its anchors on one 6000 x 4000 photograph (smooth waves, seeded
// noise, a soft left edge), each group's baseline in the same run:
//   PngEncode24MP        all cores beside one QImageWriter "png" encode, as the medians of five
//                        interleaved rounds of the two (BenchRounds.h) (goal: at most 0.12 x),
//                        file sizes as counters (goal: within 3 % of QImageWriter's);
//   PngEncodeMagick24MP  all cores beside ImageMagick's level-6 encode of the raw RGBA, spawned
//                        (goal: at most 0.5 x; file at most 1.1 x); skipped without ImageMagick;
//   PngEncodeOneCore24MP both pinned to one CPU (goal: at most 0.35 x);
//   PngSave8x24MP        a project of 8 such layers saved to a fresh folder beside the sum of 8
//                        one-core encodes divided by the core count (goal: at most 1.2 x);
//   PngResave8x24MP      the same project saved after a one-layer edit beside one encode of that
//                        layer (goal: at most 1.2 x);
//   PngExport100MP       exportPNG of 10000 x 10000: the peak of resident memory above the raster
//                        as a counter (goal: at most 64 MiB).
namespace {

constexpr int photoWidth = 6000;
constexpr int photoHeight = 4000;
constexpr int projectLayers = 8;

QImage photo(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    std::vector<double> across(static_cast<size_t>(width));
    std::vector<double> down(static_cast<size_t>(height));
    for (int x = 0; x < width; ++x)
        across[size_t(x)] = 0.5 + 0.5 * std::sin((x + seed * 97) * 0.0015);
    for (int y = 0; y < height; ++y)
        down[size_t(y)] = 0.5 + 0.5 * std::cos((y + seed * 31) * 0.002);
    quint32 state = 0x9E3779B9u * quint32(seed + 1);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int noise = int(state % 9) - 4;
            const int alpha = x < width / 8 ? 128 + (x * 127) / (width / 8) : 255;
            const auto channel = [&](double wave) { return uchar(std::clamp(int(wave * alpha) + noise, 0, alpha)); };
            row[4 * x + 0] = channel(across[size_t(x)]);
            row[4 * x + 1] = channel(down[size_t(y)]);
            row[4 * x + 2] = channel(double(x + y) / (width + height));
            row[4 * x + 3] = uchar(alpha);
        }
    }
    return image;
}

const QImage &benchPhoto()
{
    static const QImage image = photo(photoWidth, photoHeight, 1);
    return image;
}

QByteArray qtWriterPng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// File sizes of the baselines, for the candidates' size counters.
std::atomic<qint64> qtWriterBytes{0};
std::atomic<qint64> magickBytes{0};

void setPhotoCounters(benchmark::State &state, qint64 fileBytes)
{
    state.SetBytesProcessed(state.iterations() * benchPhoto().sizeInBytes());
    state.counters["file_MB"] = double(fileBytes) / 1e6;
    if (qtWriterBytes > 0)
        state.counters["size_x_qimagewriter"] = double(fileBytes) / double(qtWriterBytes);
    if (magickBytes > 0)
        state.counters["size_x_magick"] = double(fileBytes) / double(magickBytes);
}

// Every thread of the process pinned to one CPU while it lives (threads made meanwhile inherit
// it); the earlier affinity afterwards.
class OneCore
{
public:
    OneCore()
    {
        // The global pool takes its thread count from the affinity it is made with: made while
        // pinned, it would keep one thread for the all-cores rows that follow.
        QThreadPool::globalInstance();
        sched_getaffinity(0, sizeof m_saved, &m_saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        setAll(one);
    }
    ~OneCore() { setAll(m_saved); }

private:
    static void setAll(const cpu_set_t &set)
    {
        const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &task : tasks)
            sched_setaffinity(pid_t(task.toInt()), sizeof set, &set);
    }
    cpu_set_t m_saved;
};

// --- All cores beside QImageWriter --------------------------------------------------------------

// Five interleaved rounds of one QImageWriter encode and one encoder encode (BenchRounds.h), in
// wall time; the file sizes of the last round.
std::atomic<qint64> encoderBytes{0};
const BenchRoundMedians &encodeRounds()
{
    const auto timed = [](const std::function<QByteArray()> &encode, std::atomic<qint64> &size) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray bytes = encode();
        const double seconds = double(timer.nsecsElapsed()) * 1e-9;
        benchmark::DoNotOptimize(bytes.constData());
        size = bytes.size();
        return seconds;
    };
    return benchRounds(
        "PngEncode24MP", 5, [&] { return timed([] { return qtWriterPng(benchPhoto()); }, qtWriterBytes); },
        [&] { return timed([] { return PngEncoder::encode(benchPhoto()); }, encoderBytes); });
}

void PngEncode_baseline_qimagewriter(benchmark::State &state)
{
    reportRoundSide(state, encodeRounds(), false);
    setPhotoCounters(state, qtWriterBytes);
}
BENCHMARK(PngEncode_baseline_qimagewriter)
    ->Name("PngEncode24MP/baseline_qimagewriter")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void PngEncode_encoderRounds(benchmark::State &state)
{
    reportRoundSide(state, encodeRounds(), true);
    setPhotoCounters(state, encoderBytes);
    state.counters["threads"] = QThread::idealThreadCount();
}
BENCHMARK(PngEncode_encoderRounds)->Name("PngEncode24MP/PngEncoder")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void PngEncode_allCores(benchmark::State &state)
{
    qint64 size = 0;
    for (auto _ : state) {
        const QByteArray bytes = PngEncoder::encode(benchPhoto());
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    setPhotoCounters(state, size);
    state.counters["threads"] = QThread::idealThreadCount();
}

// --- All cores beside ImageMagick --------------------------------------------------------------

// ImageMagick's convert when it is really installed (a stand-in that only prints does not count).
QString magick()
{
    static const QString program = [] {
        for (const QString &candidate : {QStringLiteral("/usr/bin/convert"), QStringLiteral("convert")}) {
            QProcess probe;
            probe.start(candidate, {QStringLiteral("-version")});
            if (probe.waitForFinished(10000) && probe.exitCode() == 0
                && probe.readAllStandardOutput().contains("Version: ImageMagick"))
                return candidate;
        }
        return QString();
    }();
    return program;
}

void PngEncodeMagick_baseline(benchmark::State &state)
{
    if (magick().isEmpty()) {
        state.SkipWithError("ImageMagick is not installed");
        return;
    }
    QTemporaryDir folder;
    const QString raw = folder.filePath(QStringLiteral("photo.rgba"));
    const QString out = folder.filePath(QStringLiteral("photo.png"));
    {
        const QImage straight = benchPhoto().convertToFormat(QImage::Format_RGBA8888);
        QFile file(raw);
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char *>(straight.constBits()), straight.sizeInBytes());
    }
    const QStringList arguments{QStringLiteral("-size"), QStringLiteral("%1x%2").arg(photoWidth).arg(photoHeight),
                                QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgba:") + raw,
                                QStringLiteral("-define"), QStringLiteral("png:compression-level=6"), out};
    for (auto _ : state) {
        QProcess process;
        process.start(magick(), arguments);
        process.waitForFinished(-1);
    }
    magickBytes = QFileInfo(out).size();
    setPhotoCounters(state, magickBytes);
}
BENCHMARK(PngEncodeMagick_baseline)
    ->Name("PngEncodeMagick24MP/baseline_imagemagick_level6")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK(PngEncode_allCores)->Name("PngEncodeMagick24MP/PngEncoder")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// --- One core ------------------------------------------------------------------------------------

void PngEncodeOneCore_baseline_qimagewriter(benchmark::State &state)
{
    const OneCore pinned;
    qint64 size = 0;
    for (auto _ : state) {
        const QByteArray bytes = qtWriterPng(benchPhoto());
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    setPhotoCounters(state, size);
}
BENCHMARK(PngEncodeOneCore_baseline_qimagewriter)
    ->Name("PngEncodeOneCore24MP/baseline_qimagewriter")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void PngEncodeOneCore_encoder(benchmark::State &state)
{
    const OneCore pinned;
    qint64 size = 0;
    for (auto _ : state) {
        const QByteArray bytes = PngEncoder::encode(benchPhoto());
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    setPhotoCounters(state, size);
}
BENCHMARK(PngEncodeOneCore_encoder)
    ->Name("PngEncodeOneCore24MP/PngEncoder")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// --- Project saves -------------------------------------------------------------------------------

void quietIO()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vellanor.io.info=false"));
}

ProjectSnapshot photoProject()
{
    ProjectManifest manifest;
    manifest.format = QStringLiteral("com.tavrisk.project");
    manifest.version = 11;
    manifest.colorSpace = QStringLiteral("sRGB");
    manifest.resolution = 72;
    manifest.documentID = QUuid::createUuid();
    manifest.width = photoWidth;
    manifest.height = photoHeight;
    ProjectSnapshot snapshot{manifest, {}, {}};
    for (int i = 0; i < projectLayers; ++i) {
        ProjectLayerRecord record;
        record.id = QUuid(uint(0x52000000 + i), 0x1234, 0x4567, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67);
        record.name = QStringLiteral("Layer %1").arg(i);
        record.transform.width = photoWidth;
        record.transform.height = photoHeight;
        record.isGroup = false;
        record.opacity = 1.0;
        record.blendMode = LayerBlendMode::normal;
        record.imageFile = uuidString(record.id) + QStringLiteral(".png");
        snapshot.images.emplace(record.id, ImportedImage(photo(photoWidth, photoHeight, i + 2), QImage(), record.name));
        snapshot.manifest.layers.push_back(record);
    }
    return snapshot;
}

const ProjectSnapshot &benchProject()
{
    static const ProjectSnapshot snapshot = photoProject();
    return snapshot;
}

QTemporaryDir &benchFolder()
{
    static QTemporaryDir folder;
    return folder;
}

// The 8 layers encoded one after another on one core, the time divided by the core count: a
// save that spread the same work perfectly over every core.
void PngSave_baseline(benchmark::State &state)
{
    const ProjectSnapshot &project = benchProject();
    const int cores = QThread::idealThreadCount();
    for (auto _ : state) {
        const OneCore pinned;
        QElapsedTimer timer;
        timer.start();
        for (const auto &[id, raster] : project.images)
            benchmark::DoNotOptimize(PngEncoder::encode(raster.image()).constData());
        state.SetIterationTime(timer.nsecsElapsed() / 1e9 / cores);
    }
    state.counters["cores"] = cores;
}
BENCHMARK(PngSave_baseline)
    ->Name("PngSave8x24MP/baseline_one_core_encodes_over_cores")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void PngSave_fresh(benchmark::State &state)
{
    quietIO();
    const ProjectSnapshot &project = benchProject();
    const QString path = benchFolder().filePath(QStringLiteral("Fresh.tavr"));
    for (auto _ : state) {
        ProjectStore::save(project, path, std::nullopt);
        state.PauseTiming();
        QDir(path).removeRecursively();
        state.ResumeTiming();
    }
}
BENCHMARK(PngSave_fresh)->Name("PngSave8x24MP/save_fresh_folder")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void PngResave_baseline(benchmark::State &state)
{
    const QImage layer = benchProject().images.begin()->second.image();
    for (auto _ : state)
        benchmark::DoNotOptimize(PngEncoder::encode(layer).constData());
}
BENCHMARK(PngResave_baseline)
    ->Name("PngResave8x24MP/baseline_one_layer_encode")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void PngResave_afterOneEdit(benchmark::State &state)
{
    quietIO();
    ProjectSnapshot project = benchProject();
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
    QDir(path).removeRecursively();
}
BENCHMARK(PngResave_afterOneEdit)
    ->Name("PngResave8x24MP/save_after_one_edit")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// --- Memory of a 100-megapixel export ------------------------------------------------------------

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

void PngExport100MP_memory(benchmark::State &state)
{
    quietIO();
    ExportRaster raster;
    raster.image = photo(10000, 10000, 5);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("big.png"));
    double peakOverMiB = 0;
    for (auto _ : state) {
        const qint64 before = residentBytes();
        std::atomic<bool> done{false};
        std::atomic<qint64> peak{before};
        std::thread sampler([&] {
            while (!done) {
                peak = std::max(peak.load(), residentBytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        ImageExporter::exportPNG(raster, path, {});
        done = true;
        sampler.join();
        peakOverMiB = std::max(peakOverMiB, double(peak - before) / (1 << 20));
    }
    state.counters["peak_over_raster_MiB"] = peakOverMiB;
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(PngExport100MP_memory)->Name("PngExport100MP/exportPNG")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

const bool pngEncoderGoals = [] {
    benchGoal("PngEncode24MP/PngEncoder", "PngEncode24MP/baseline_qimagewriter", 0.12);
    benchGoal("PngEncodeOneCore24MP/PngEncoder", "PngEncodeOneCore24MP/baseline_qimagewriter", 0.35);
    return true;
}();

} // namespace
