/*
 * Times six operations on one project, in three pairs whose shared name prefix puts a baseline
 * next to the call it is compared with. The first benchmark to run builds a shared fixture: a
 * session filled with layers, the snapshot taken from it and a temporary folder holding that
 * snapshot saved. Later benchmarks reuse it, so the load and digest rows read the folder that the
 * fixture and the save row write.
 */
#include "session/EditorSession.h"
#include "raster/ImportedImage.h"
#include "project/ProjectDigest.h"
#include "document/ProjectSnapshot.h"
#include "project/ProjectStore.h"

#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <memory>

// The GUI-thread share of saving and opening a project with 1,000 layers beside the store's own
// work on the same project in the same run: taking the snapshot before a save and installing
// the loaded snapshot must stay a small fraction of writing and reading the folder. And the
// folder digest the outside-change check takes beside hashing the manifest and listing "images"
// once, the least any such fingerprint reads.
namespace {

constexpr int layerCount = 1000;
// A layer of 32 x 32 RGBA pixels is 4,096 bytes, so 1,000 of them hold only about 4 MB and the
// layer count weighs more than the pixels.
constexpr int side = 32;

struct Fixture
{
    Fixture()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("vellanor.*.info=false"));
        session.createDocument(side * 4, side * 4, true, 72, QColor(Qt::white));
        // Starts at 1 and so inserts 999 layers; the total reaches layerCount with one layer
        // counted for the new document.
        for (int i = 1; i < layerCount; ++i) {
            QImage image(side, side, QImage::Format_RGBA8888_Premultiplied);
            // The remainder keeps the hue within 0 to 359, so layer 360 starts again at hue 0.
            image.fill(QColor::fromHsv(i % 360, 200, 200));
            session.insert(ImportedImage(image, image, QStringLiteral("Layer")), std::nullopt);
        }
        snapshot = *session.projectSnapshot();
        path = folder.filePath(QStringLiteral("Bench.tavr"));
        ProjectStore::save(snapshot, path, std::nullopt);
    }

    EditorSession session;
    ProjectSnapshot snapshot;
    QTemporaryDir folder;
    QString path;
};

// Built on the first call and kept for the process. Callers fetch it before their timing loop,
// which keeps the setup out of the measured time.
Fixture &fixture()
{
    static Fixture shared;
    return shared;
}

void storeSave(benchmark::State &state)
{
    // Each pass saves the unchanged snapshot over the existing folder, so this measures a repeated
    // save, not a first one.
    Fixture &f = fixture();
    for (auto _ : state)
        ProjectStore::save(f.snapshot, f.path, std::nullopt);
}

void takeSnapshot(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        std::optional<ProjectSnapshot> snapshot = f.session.projectSnapshot();
        benchmark::DoNotOptimize(snapshot);
    }
}

void storeLoad(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        ProjectSnapshot loaded = ProjectStore::load(f.path);
        benchmark::DoNotOptimize(loaded);
    }
}

void installLoaded(benchmark::State &state)
{
    Fixture &f = fixture();
    // Loaded once, ahead of the loop, so that only the install is timed. The separate session
    // leaves the fixture's own document alone, and from the second pass on each install replaces
    // the previous one.
    const ProjectSnapshot loaded = ProjectStore::load(f.path);
    EditorSession session;
    for (auto _ : state)
        session.installProject(loaded, f.path);
}

void manifestAndListing(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        QFile manifest(f.path + QStringLiteral("/manifest.json"));
        manifest.open(QIODevice::ReadOnly);
        QByteArray hash = QCryptographicHash::hash(manifest.readAll(), QCryptographicHash::Sha256);
        // A new QDir on each pass makes the listing come from the disk again.
        const QStringList names = QDir(f.path + QStringLiteral("/images")).entryList(QDir::Files);
        benchmark::DoNotOptimize(hash);
        benchmark::DoNotOptimize(names);
    }
}

void folderDigest(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        QByteArray digest = ProjectDigest::compute(f.path);
        benchmark::DoNotOptimize(digest);
    }
}

// The initializer runs during static initialization, which registers the benchmarks; the value
// itself carries nothing.
const bool registered = [] {
    benchmark::RegisterBenchmark("ProjectSaveGuiShare/baseline_store_save", storeSave)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ProjectSaveGuiShare/projectSnapshot", takeSnapshot)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ProjectOpenGuiShare/baseline_store_load", storeLoad)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ProjectOpenGuiShare/installProject", installLoaded)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ProjectDigest/baseline_manifest_hash_and_listing", manifestAndListing)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ProjectDigest/compute", folderDigest)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
