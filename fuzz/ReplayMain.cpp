// Runs every file of the given folders (or the given files) through one fuzz target, without a
// fuzzing engine: the normal build replays the seeds and the saved reproducers this way, so a
// finding that was mended stays mended.
//
//   vellanor_fuzz_replay <target> <folder or file>...
//   vellanor_fuzz_replay --seed-projects <folder>   writes project seeds saved by the store
#include "FuzzTargets.h"
#include "project/ProjectFixtures.h"
#include "project/ProjectStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdio>

namespace {

// The input form of a project folder (see FuzzTargets::projectLoad): the manifest, then each
// asset in the order the manifest names them.
QByteArray projectInput(const QString &folder, const ProjectManifest &manifest)
{
    const auto read = [](const QString &path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    QByteArray input = read(folder + QStringLiteral("/manifest.json"));
    for (const ProjectLayerRecord &record : manifest.layers) {
        for (const std::optional<QString> &asset : {record.imageFile, record.maskFile}) {
            if (asset)
                input += "\n--next--\n" + read(folder + QStringLiteral("/images/") + *asset);
        }
    }
    return input;
}

int seedProjects(const QString &into)
{
    using namespace ProjectFixtures;
    ProjectManifest one = emptyManifest();
    ProjectLayerRecord record = layer(1, QStringLiteral("Layer"));
    givePixels(record);
    giveMask(record);
    one.layers = {record};
    const std::vector<std::pair<QString, ProjectSnapshot>> seeds{
        {QStringLiteral("every-kind"), snapshotOf(everyKindManifest())},
        {QStringLiteral("one-layer-with-mask"), snapshotOf(one, 4, 3)},
        {QStringLiteral("empty"), snapshotOf(emptyManifest())},
    };
    QDir().mkpath(into);
    for (const auto &[name, snapshot] : seeds) {
        const QString folder = QDir(into).filePath(name + QStringLiteral(".tavr"));
        ProjectStore::save(snapshot, folder, std::nullopt);
        QFile file(QDir(into).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(projectInput(folder, snapshot.manifest)) < 0)
            return 1;
        QDir(folder).removeRecursively();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    FuzzTargets::initialize(&argc, &argv);
    if (argc == 3 && qstrcmp(argv[1], "--seed-projects") == 0)
        return seedProjects(QString::fromLocal8Bit(argv[2]));
    if (argc < 3 || !FuzzTargets::names().contains(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "usage: %s <%s> <folder or file>...\n", argv[0],
                     qPrintable(FuzzTargets::names().join(QLatin1Char('|'))));
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    int replayed = 0;
    for (int i = 2; i < argc; ++i) {
        QStringList files;
        const QString root = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(root).isDir()) {
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                files.append(it.next());
            files.sort();
        } else {
            files.append(root);
        }
        for (const QString &path : files) {
            if (path.endsWith(QLatin1String(".txt")))
                continue; // the notes beside reproducers
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            const QByteArray bytes = file.readAll();
            std::fprintf(stderr, "%s: %s\n", qPrintable(target), qPrintable(path));
            FuzzTargets::run(target, reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
            ++replayed;
        }
    }
    std::fprintf(stderr, "%s: %d inputs replayed\n", qPrintable(target), replayed);
    return 0;
}
