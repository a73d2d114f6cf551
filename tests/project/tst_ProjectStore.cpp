#include "ProjectFixtures.h"
#include "project/ProjectError.h"
#include "project/ProjectStore.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImageWriter>
#include <QMutex>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace ProjectFixtures;

using SnapshotChange = std::function<void(ProjectSnapshot &)>;
using ManifestChange = std::function<void(ProjectManifest &)>;
using FolderChange = std::function<void(const QString &, const QString &)>;
Q_DECLARE_METATYPE(SnapshotChange)
Q_DECLARE_METATYPE(ManifestChange)
Q_DECLARE_METATYPE(FolderChange)

namespace {

struct LogLine
{
    QtMsgType type;
    QString category;
    QString message;
};

QMutex logMutex;
QList<LogLine> logLines;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QMutexLocker locker(&logMutex);
    logLines.append({type, QString::fromUtf8(context.category), message});
}

QList<LogLine> takeLog()
{
    const QMutexLocker locker(&logMutex);
    return std::exchange(logLines, {});
}

bool logged(const QList<LogLine> &lines, const QString &category, const std::function<bool(const QString &)> &match)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const LogLine &line) { return line.category == category && match(line.message); });
}

// The kind of the ProjectError the call throws, or -1 when it returns.
int refusalKind(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ProjectError &error) {
        return int(error.kind);
    }
    return -1;
}

// Every path below the folder, relative to it, sorted; folders end in "/".
QStringList contentsOf(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(folder).relativeFilePath(it.filePath());
        entries.append(it.fileInfo().isDir() ? relative + QLatin1Char('/') : relative);
    }
    entries.sort();
    return entries;
}

QString rasterDifferences(const std::map<QUuid, ImportedImage> &expected, const std::map<QUuid, ImportedImage> &actual)
{
    if (expected.size() != actual.size())
        return QStringLiteral("raster counts differ");
    for (const auto &[id, raster] : expected) {
        const auto found = actual.find(id);
        if (found == actual.end())
            return QStringLiteral("no raster for ") + id.toString();
        const QString difference = TestSupport::firstDifference(raster.image(), found->second.image());
        if (!difference.isEmpty())
            return difference;
    }
    return {};
}

// Empty when the two snapshots hold the same manifest and the same pixels.
QString differences(const ProjectSnapshot &expected, const ProjectSnapshot &actual)
{
    if (!(expected.manifest == actual.manifest))
        return QStringLiteral("manifests differ:\n") + QString::fromUtf8(actual.manifest.encoded());
    const QString images = rasterDifferences(expected.images, actual.images);
    return images.isEmpty() ? rasterDifferences(expected.masks, actual.masks) : images;
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// One layer of pixels (and a mask when asked) at the given side, saved as a project.
ProjectSnapshot oneLayerSnapshot(bool withMask)
{
    ProjectManifest manifest = emptyManifest();
    ProjectLayerRecord record = layer(1, QStringLiteral("Layer"));
    givePixels(record);
    if (withMask)
        giveMask(record);
    manifest.layers = {record};
    return snapshotOf(manifest, 4, 3);
}

ProjectSnapshot smallSnapshot(int layers, int seed)
{
    ProjectManifest manifest = emptyManifest();
    for (int i = 0; i < layers; ++i) {
        ProjectLayerRecord record = layer(i + 1, QStringLiteral("Layer %1").arg(i));
        givePixels(record);
        if (i % 2 == 0)
            giveMask(record);
        manifest.layers.push_back(record);
    }
    return snapshotOf(manifest, 24 + seed, 12);
}

int failExchange(int error)
{
    errno = error;
    return -1;
}

std::atomic<int> exchangeCalls{0};

} // namespace

class tst_ProjectStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void roundTripsEveryLayerKind();
    void folderHoldsOnlyProjectFiles();
    void logsSavesAndLoads();
    void replacesThroughExchange();
    void replacesInTwoStepsWithoutExchange();
    void replacesARegularFile();
    void failedExchangeKeepsThePrevious();
    void savesThroughSymbolicLink();
    void failedSavesLeaveNothing_data();
    void failedSavesLeaveNothing();
    void missingParentFolder();
    void manifestSizeLimitOnSave();
    void validation_data();
    void validation();
    void loadRefusals_data();
    void loadRefusals();
    void manifestSizeLimitOnLoad();
    void newerVersionIsNamed();
    void oversizedImageRefusedBeforeDecoding();
    void imageFormatsOnLoad();
    void thumbnails();
    void killedSaveLeavesACompleteProject();

private:
    QTemporaryDir m_dir;
    QtMessageHandler m_previousHandler = nullptr;

    QString pathFor(const QString &name) const { return m_dir.filePath(name); }
};

void tst_ProjectStore::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_previousHandler = qInstallMessageHandler(recordMessage);
}

void tst_ProjectStore::init()
{
    takeLog();
    exchangeCalls = 0;
}

void tst_ProjectStore::cleanup()
{
    ProjectStore::setExchangeFunctionForTesting(nullptr);
    for (const QString &entry : QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QFileInfo info(m_dir.filePath(entry));
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

void tst_ProjectStore::roundTripsEveryLayerKind()
{
    const ProjectSnapshot snapshot = snapshotOf(everyKindManifest());
    const QString path = pathFor(QStringLiteral("Every.tavr"));
    ProjectStore::save(snapshot, path, QuickLookImages{QByteArray("\xFF\xD8 preview")});
    const ProjectSnapshot loaded = ProjectStore::load(path);
    QCOMPARE(differences(snapshot, loaded), QString());
    QCOMPARE(loaded.images.at(fixedId(1)).name, QStringLiteral("Painted"));
    QCOMPARE(loaded.masks.at(fixedId(2)).image().format(), QImage::Format_Grayscale8);
    QCOMPARE(loaded.images.at(fixedId(1)).image().format(), QImage::Format_RGBA8888_Premultiplied);

    // Saving the loaded project again writes the same manifest.
    ProjectStore::save(loaded, path, std::nullopt);
    QFile manifest(path + QStringLiteral("/manifest.json"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    const QByteArray text = manifest.readAll();
    QCOMPARE(text, snapshot.manifest.encoded());
    QVERIFY(text.startsWith("{\n  \""));
    QVERIFY(text.endsWith("\n}\n"));
    QVERIFY(text.contains("\n  \"version\": 11,\n"));
    QVERIFY(text.contains("\n  \"format\": \"com.tavrisk.project\",\n"));
}

void tst_ProjectStore::folderHoldsOnlyProjectFiles()
{
    const ProjectSnapshot snapshot = snapshotOf(everyKindManifest());
    const QString path = pathFor(QStringLiteral("Files.tavr"));
    ProjectStore::save(snapshot, path, QuickLookImages{QByteArray("jpeg bytes")});

    QStringList expected{QStringLiteral("QuickLook/"), QStringLiteral("QuickLook/Preview.jpg"), QStringLiteral("images/"),
                         QStringLiteral("manifest.json")};
    for (const ProjectLayerRecord &record : snapshot.manifest.layers) {
        if (record.imageFile)
            expected.append(QStringLiteral("images/") + uuidString(record.id) + QStringLiteral(".png"));
        if (record.maskFile)
            expected.append(QStringLiteral("images/") + uuidString(record.id) + QStringLiteral(".mask.png"));
    }
    expected.sort();
    QCOMPARE(contentsOf(path), expected);
    QCOMPARE(contentsOf(m_dir.path()).filter(QRegularExpression(QStringLiteral("^[^/]+/?$"))),
             QStringList{QStringLiteral("Files.tavr/")});

    QFile preview(path + QStringLiteral("/QuickLook/Preview.jpg"));
    QVERIFY(preview.open(QIODevice::ReadOnly));
    QCOMPARE(preview.readAll(), QByteArray("jpeg bytes"));

    // Masks are 8-bit grey PNGs: colour type 0 and bit depth 8 in the header.
    QFile mask(path + QStringLiteral("/images/") + uuidString(fixedId(1)) + QStringLiteral(".mask.png"));
    QVERIFY(mask.open(QIODevice::ReadOnly));
    const QByteArray header = mask.read(26);
    QVERIFY(header.startsWith("\x89PNG"));
    QCOMPARE(int(uchar(header.at(24))), 8);
    QCOMPARE(int(uchar(header.at(25))), 0);

    // Without a preview there is no QuickLook folder at all.
    ProjectStore::save(snapshot, path, std::nullopt);
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("/QuickLook")));
}

void tst_ProjectStore::logsSavesAndLoads()
{
    const QString path = pathFor(QStringLiteral("Logged.tavr"));
    ProjectStore::save(snapshotOf(everyKindManifest()), path, std::nullopt);
    ProjectStore::load(path);
    const QList<LogLine> lines = takeLog();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QVERIFY(logged(lines, QStringLiteral("vellanor.io"), [&](const QString &message) {
        return message == QStringLiteral("saved \"%1\" with 7 layers and 7 images").arg(absolute);
    }));
    QVERIFY(logged(lines, QStringLiteral("vellanor.io"), [&](const QString &message) {
        return message == QStringLiteral("loaded \"%1\" with 7 layers and 7 images").arg(path);
    }));
}

void tst_ProjectStore::replacesThroughExchange()
{
    const QString path = pathFor(QStringLiteral("Swap.tavr"));
    const ProjectSnapshot first = smallSnapshot(3, 1);
    const ProjectSnapshot second = smallSnapshot(1, 2);
    ProjectStore::save(first, path, std::nullopt);
    ProjectStore::setExchangeFunctionForTesting([](const char *from, const char *to) {
        ++exchangeCalls;
        return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
    });
    ProjectStore::save(second, path, std::nullopt);
    QCOMPARE(exchangeCalls.load(), 1);
    QCOMPARE(differences(second, ProjectStore::load(path)), QString());
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Swap.tavr")});
    // The previous project's files went with it.
    QCOMPARE(QDir(path + QStringLiteral("/images")).count(), uint(2 + 2));
}

void tst_ProjectStore::replacesInTwoStepsWithoutExchange()
{
    const QString path = pathFor(QStringLiteral("Steps.tavr"));
    const ProjectSnapshot second = smallSnapshot(2, 2);
    ProjectStore::save(smallSnapshot(3, 1), path, std::nullopt);
    for (const int error : {EINVAL, ENOSYS, EOPNOTSUPP}) {
        takeLog();
        static int answer;
        answer = error;
        ProjectStore::setExchangeFunctionForTesting([](const char *, const char *) { return failExchange(answer); });
        ProjectStore::save(second, path, std::nullopt);
        QCOMPARE(differences(second, ProjectStore::load(path)), QString());
        QVERIFY(logged(takeLog(), QStringLiteral("vellanor.io"), [&](const QString &message) {
            return message == QStringLiteral("this file system cannot exchange paths; replacing \"%1\" in two steps")
                                  .arg(QFileInfo(path).absoluteFilePath());
        }));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Steps.tavr")});
    }
}

void tst_ProjectStore::replacesARegularFile()
{
    const QString path = pathFor(QStringLiteral("File.tavr"));
    writeBytes(path, "not a project");
    const ProjectSnapshot snapshot = smallSnapshot(1, 1);
    ProjectStore::save(snapshot, path, std::nullopt);
    QCOMPARE(differences(snapshot, ProjectStore::load(path)), QString());
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("File.tavr")});
}

void tst_ProjectStore::failedExchangeKeepsThePrevious()
{
    const QString path = pathFor(QStringLiteral("Kept.tavr"));
    const ProjectSnapshot first = smallSnapshot(3, 1);
    ProjectStore::save(first, path, std::nullopt);
    ProjectStore::setExchangeFunctionForTesting([](const char *, const char *) { return failExchange(EACCES); });
    try {
        ProjectStore::save(smallSnapshot(1, 2), path, std::nullopt);
        QFAIL("the save went through");
    } catch (const ProjectError &) {
        QFAIL("a file-system failure reported as a project error");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("could not replace %1: %2")
                                                      .arg(QFileInfo(path).absoluteFilePath(),
                                                           QString::fromLocal8Bit(std::strerror(EACCES))));
    }
    QCOMPARE(differences(first, ProjectStore::load(path)), QString());
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Kept.tavr")});
}

void tst_ProjectStore::savesThroughSymbolicLink()
{
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("real")));
    const QString real = pathFor(QStringLiteral("real/Project.tavr"));
    const QString link = pathFor(QStringLiteral("Link.tavr"));
    ProjectStore::save(smallSnapshot(3, 1), real, std::nullopt);
    QVERIFY(QFile::link(real, link));

    const ProjectSnapshot second = smallSnapshot(1, 2);
    ProjectStore::save(second, link, std::nullopt);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), real);
    QCOMPARE(differences(second, ProjectStore::load(real)), QString());
    QCOMPARE(differences(second, ProjectStore::load(link)), QString());
    QCOMPARE(QDir(pathFor(QStringLiteral("real"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Project.tavr")});

    // A link whose folder is gone gets the project where it points.
    QDir(real).removeRecursively();
    ProjectStore::save(second, link, std::nullopt);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(differences(second, ProjectStore::load(real)), QString());
}

void tst_ProjectStore::failedSavesLeaveNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<SnapshotChange>("spoil");

    using Spoil = SnapshotChange;
    QTest::newRow("mask in colour") << 0 << Spoil([](ProjectSnapshot &s) {
        s.masks.insert_or_assign(fixedId(1), raster(colourRaster(4, 3, 1)));
    });
    QTest::newRow("raster missing") << 2 << Spoil([](ProjectSnapshot &s) { s.images.clear(); });
    QTest::newRow("mask missing") << 2 << Spoil([](ProjectSnapshot &s) { s.masks.clear(); });
    QTest::newRow("raster over the side limit") << 3 << Spoil([](ProjectSnapshot &s) {
        s.images.insert_or_assign(fixedId(1), raster(QImage(30'001, 1, QImage::Format_RGBA8888_Premultiplied)));
    });
    QTest::newRow("effect not a number") << 0 << Spoil([](ProjectSnapshot &s) {
        LayerEffects effects;
        effects.outerGlow = OuterGlowEffect{std::nullopt, std::nan(""), PaletteColor{1, 1, 1}, 1};
        s.manifest.layers[0].effects = effects;
    });
    QTest::newRow("effect infinite") << 0 << Spoil([](ProjectSnapshot &s) {
        LayerEffects effects;
        effects.shadow = ShadowEffect{std::nullopt, 0, INFINITY, 0, PaletteColor{}, 1};
        s.manifest.layers[0].effects = effects;
    });
    QTest::newRow("shape corner not a number") << 0 << Spoil([](ProjectSnapshot &s) {
        LayerShapeStyle shape;
        shape.cornerRadius = std::nan("");
        s.manifest.layers[0].shape = shape;
    });
    QTest::newRow("invalid manifest") << 3 << Spoil([](ProjectSnapshot &s) { s.manifest.width = 0; });
}

void tst_ProjectStore::failedSavesLeaveNothing()
{
    QFETCH(int, kind);
    QFETCH(SnapshotChange, spoil);
    const QString path = pathFor(QStringLiteral("Spoilt.tavr"));
    ProjectSnapshot first = oneLayerSnapshot(true);
    ProjectStore::save(first, path, std::nullopt);
    ProjectSnapshot spoilt = first;
    spoil(spoilt);
    QCOMPARE(refusalKind([&] { ProjectStore::save(spoilt, path, std::nullopt); }), kind);
    QCOMPARE(differences(first, ProjectStore::load(path)), QString());
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Spoilt.tavr")});
}

void tst_ProjectStore::missingParentFolder()
{
    const QString parent = pathFor(QStringLiteral("absent"));
    try {
        ProjectStore::save(oneLayerSnapshot(false), parent + QStringLiteral("/New.tavr"), std::nullopt);
        QFAIL("saved into a missing folder");
    } catch (const std::runtime_error &error) {
        const QString text = QString::fromUtf8(error.what());
        QVERIFY2(text.startsWith(QStringLiteral("could not create %1/.New.tavr.").arg(parent)), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral(".tmp: the folder cannot be made")), qPrintable(text));
        QVERIFY(logged(takeLog(), QStringLiteral("vellanor.io"), [&](const QString &message) { return message == text; }));
    }
    QVERIFY(!QFileInfo::exists(parent));
}

void tst_ProjectStore::manifestSizeLimitOnSave()
{
    // Layers without pixels whose names fill the manifest to the byte.
    ProjectManifest manifest = emptyManifest();
    const QString name(16'000, QLatin1Char('n'));
    manifest.layers = {layer(0, name)};
    const qsizetype one = manifest.encoded().size();
    manifest.layers.push_back(layer(1, name));
    const qsizetype perLayer = manifest.encoded().size() - one;
    const int count = int((ProjectStore::maxManifestBytes - one) / perLayer) + 1;
    for (int i = 2; i < count; ++i)
        manifest.layers.push_back(layer(i, name));
    const qsizetype needed = ProjectStore::maxManifestBytes - manifest.encoded().size();
    QVERIFY(needed >= 0 && needed < count * 384);
    for (qsizetype i = 0; i < needed; ++i)
        manifest.layers[size_t(i % count)].name.append(QLatin1Char('n'));
    QCOMPARE(manifest.encoded().size(), ProjectStore::maxManifestBytes);

    const QString path = pathFor(QStringLiteral("Large.tavr"));
    ProjectStore::save(ProjectSnapshot{manifest, {}, {}}, path, std::nullopt);
    QCOMPARE(QFileInfo(path + QStringLiteral("/manifest.json")).size(), ProjectStore::maxManifestBytes);
    manifest.layers[0].name.append(QLatin1Char('n'));
    QCOMPARE(refusalKind([&] { ProjectStore::save(ProjectSnapshot{manifest, {}, {}}, path, std::nullopt); }),
             int(ProjectError::overLimits));
}

void tst_ProjectStore::validation_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<ManifestChange>("change");
    using Change = ManifestChange;
    auto row = [](const char *name, int kind, Change change) { QTest::newRow(name) << kind << change; };
    auto many = [](int count) {
        return [count](ProjectManifest &m) {
            m.layers.clear();
            m.activeLayerID.reset();
            m.guides.reset();
            m.layers.reserve(size_t(count));
            const ProjectLayerRecord base = layer(0, QStringLiteral("L"));
            for (int i = 0; i < count; ++i) {
                ProjectLayerRecord record = base;
                record.id = QUuid(uint(i + 1), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
                m.layers.push_back(record);
            }
        };
    };
    auto guides = [](int count, qint64 version) {
        return [count, version](ProjectManifest &m) {
            m = ProjectFixtures::emptyManifest();
            m.version = version;
            std::vector<CanvasGuide> list;
            for (int i = 0; i < count; ++i)
                list.push_back(CanvasGuide{QUuid(uint(i + 1), 1, 0, 0, 0, 0, 0, 0, 0, 0, 0), CanvasGuide::vertical, double(i)});
            m.guides = list;
        };
    };
    auto onLayer = [](int index, std::function<void(ProjectLayerRecord &)> change) {
        return [index, change](ProjectManifest &m) { change(m.layers[size_t(index)]); };
    };
    // Layer indices of the fixture: 0 painted, 1 group, 2 child, 3 adjustment, 4 text, 5 shape, 6 hidden.
    row("every kind", -1, [](ProjectManifest &) {});
    row("foreign format", 0, [](ProjectManifest &m) { m.format = QStringLiteral("com.tavrisk.Project"); });
    row("version 12", 1, [](ProjectManifest &m) { m.version = 12; });
    row("version 0", 1, [](ProjectManifest &m) { m.version = 0; });
    row("colour space", 0, [](ProjectManifest &m) { m.colorSpace = QStringLiteral("Display P3"); });
    row("resolution absent", -1, [](ProjectManifest &m) { m.resolution.reset(); });
    row("resolution 1", -1, [](ProjectManifest &m) { m.resolution = 1; });
    row("resolution 9600", -1, [](ProjectManifest &m) { m.resolution = 9600; });
    row("resolution 0.5", 0, [](ProjectManifest &m) { m.resolution = 0.5; });
    row("resolution 9600.5", 0, [](ProjectManifest &m) { m.resolution = 9600.5; });
    row("resolution NaN", 0, [](ProjectManifest &m) { m.resolution = std::nan(""); });
    row("width 30000 height 1", -1, [](ProjectManifest &m) { m.width = 30'000; m.height = 1; });
    row("width 30001", 3, [](ProjectManifest &m) { m.width = 30'001; });
    row("height 0", 3, [](ProjectManifest &m) { m.height = 0; });
    row("10000 layers", -1, many(10'000));
    row("10001 layers", 3, many(10'001));
    row("1000 guides", -1, guides(1'000, 8));
    row("1001 guides", 3, guides(1'001, 11));
    row("one guide in version 7", 0, [&](ProjectManifest &m) {
        m = ProjectFixtures::emptyManifest();
        m.version = 7;
        m.guides = std::vector<CanvasGuide>{{fixedId(100), CanvasGuide::horizontal, 1}};
    });
    row("no guides in version 1", -1, [&](ProjectManifest &m) {
        m = ProjectFixtures::emptyManifest();
        m.version = 1;
        m.guides = std::vector<CanvasGuide>{};
    });
    row("guide ids repeat", 0, [](ProjectManifest &m) { m.guides->push_back(m.guides->front()); });
    row("guide id of a layer", -1, [](ProjectManifest &m) { m.guides->front().id = fixedId(1); });
    row("guide too far", 0, [](ProjectManifest &m) { m.guides->front().position = -1'000'000.5; });
    row("guide NaN", 0, [](ProjectManifest &m) { m.guides->front().position = std::nan(""); });
    row("image name lower case", 0, onLayer(0, [](ProjectLayerRecord &r) { r.imageFile = uuidString(r.id).toLower() + ".png"; }));
    row("image name up a folder", 0, onLayer(0, [](ProjectLayerRecord &r) { r.imageFile = "../" + uuidString(r.id) + ".png"; }));
    row("mask name of another layer", 0, onLayer(0, [](ProjectLayerRecord &r) { r.maskFile = uuidString(fixedId(2)) + ".mask.png"; }));
    row("name of spaces", 0, onLayer(0, [](ProjectLayerRecord &r) { r.name = QStringLiteral("   "); }));
    row("name of 16384 bytes", -1, onLayer(0, [](ProjectLayerRecord &r) { r.name = QString(16'384, QLatin1Char('a')); }));
    row("name of 16386 bytes", 0, onLayer(0, [](ProjectLayerRecord &r) { r.name = QString(5'462, QChar(0x20AC)); }));
    row("opacity 0", -1, onLayer(0, [](ProjectLayerRecord &r) { r.opacity = 0.0; }));
    row("opacity -0.01", 0, onLayer(0, [](ProjectLayerRecord &r) { r.opacity = -0.01; }));
    row("opacity 1.01", 0, onLayer(0, [](ProjectLayerRecord &r) { r.opacity = 1.01; }));
    row("opacity NaN", 0, onLayer(0, [](ProjectLayerRecord &r) { r.opacity = std::nan(""); }));
    row("transform too wide", 0, onLayer(6, [](ProjectLayerRecord &r) { r.transform.width = 300'001; }));
    row("mask placement invalid", 0, onLayer(0, [](ProjectLayerRecord &r) { r.maskPlacement->x = INFINITY; }));
    row("mask enabled without mask", 0, onLayer(2, [](ProjectLayerRecord &r) { r.maskEnabled = true; }));
    row("mask placement without mask", 0, onLayer(2, [](ProjectLayerRecord &r) { r.maskPlacement = placement(0, 0, 1, 1); }));
    auto onlyLayer = [](qint64 version, std::function<void(ProjectLayerRecord &)> change) {
        return [version, change](ProjectManifest &m) {
            m = ProjectFixtures::emptyManifest();
            m.version = version;
            ProjectLayerRecord record = layer(1, QStringLiteral("Only"));
            record.opacity.reset();
            record.blendMode.reset();
            record.isGroup.reset();
            change(record);
            m.layers = {record};
        };
    };
    row("opacity in version 2", 0, onlyLayer(2, [](ProjectLayerRecord &r) { r.opacity = 0.5; }));
    row("opacity in version 3", -1, onlyLayer(3, [](ProjectLayerRecord &r) { r.opacity = 0.5; }));
    row("blend mode in version 2", 0, onlyLayer(2, [](ProjectLayerRecord &r) { r.blendMode = LayerBlendMode::screen; }));
    row("group in version 1", 0, onlyLayer(1, [](ProjectLayerRecord &r) { r.isGroup = true; }));
    row("group in version 2", -1, onlyLayer(2, [](ProjectLayerRecord &r) { r.isGroup = true; }));
    row("group opacity in version 7", 0, onlyLayer(7, [](ProjectLayerRecord &r) { r.isGroup = true; r.opacity = 0.5; }));
    row("group opacity in version 8", -1, onlyLayer(8, [](ProjectLayerRecord &r) { r.isGroup = true; r.opacity = 0.5; }));
    row("group blend mode", 0, onlyLayer(11, [](ProjectLayerRecord &r) { r.isGroup = true; r.blendMode = LayerBlendMode::multiply; }));
    row("group with pixels", 0, onlyLayer(11, [](ProjectLayerRecord &r) { r.isGroup = true; givePixels(r); }));
    row("group mask in version 5", 0, onlyLayer(5, [](ProjectLayerRecord &r) { r.isGroup = true; r.maskFile = uuidString(r.id) + ".mask.png"; }));
    row("group mask in version 6", -1, onlyLayer(6, [](ProjectLayerRecord &r) { r.isGroup = true; r.maskFile = uuidString(r.id) + ".mask.png"; }));
    row("mask in version 3", 0, onlyLayer(3, [](ProjectLayerRecord &r) { r.maskFile = uuidString(r.id) + ".mask.png"; }));
    row("mask in version 4", -1, onlyLayer(4, [](ProjectLayerRecord &r) { r.maskFile = uuidString(r.id) + ".mask.png"; }));
    row("live mask in version 4", 0, onlyLayer(4, [](ProjectLayerRecord &r) { r.maskSourceID = r.id; }));
    row("live mask in version 5", -1, [onlyLayer](ProjectManifest &m) {
        onlyLayer(5, [](ProjectLayerRecord &) {})(m);
        ProjectLayerRecord source = layer(2, QStringLiteral("Source"));
        source.opacity.reset();
        source.blendMode.reset();
        source.isGroup.reset();
        m.layers.front().maskSourceID = source.id;
        m.layers.insert(m.layers.begin(), source);
    });
    row("live mask of itself", 0, onlyLayer(5, [](ProjectLayerRecord &r) { r.maskSourceID = r.id; }));
    row("live mask of nothing", 0, onLayer(2, [](ProjectLayerRecord &r) { r.maskSourceID = fixedId(99); }));
    auto adjustmentOf = [](AdjustmentKind kind) {
        LayerAdjustment adjustment;
        adjustment.kind = kind;
        return adjustment;
    };
    row("invert in version 7", -1, onlyLayer(7, [&](ProjectLayerRecord &r) { r.adjustment = adjustmentOf(AdjustmentKind::invert); }));
    row("invert in version 6", 0, onlyLayer(6, [&](ProjectLayerRecord &r) { r.adjustment = adjustmentOf(AdjustmentKind::invert); }));
    row("blur in version 8", 0, onlyLayer(8, [&](ProjectLayerRecord &r) { r.adjustment = adjustmentOf(AdjustmentKind::gaussianBlur); }));
    row("blur in version 9", -1, onlyLayer(9, [&](ProjectLayerRecord &r) { r.adjustment = adjustmentOf(AdjustmentKind::gaussianBlur); }));
    row("adjustment with pixels", 0, onLayer(3, [](ProjectLayerRecord &r) { givePixels(r); }));
    row("adjustment out of range", 0, onLayer(3, [](ProjectLayerRecord &r) { r.adjustment->blurRadius = 251; }));
    row("adjustment curves missing", 0, onLayer(3, [](ProjectLayerRecord &r) { r.adjustment->curves.channels.clear(); }));
    row("adjustment levels unnormalised", 0, onLayer(3, [](ProjectLayerRecord &r) { r.adjustment->levels.ranges[1].white = 256; }));
    row("adjustment hue shift too large", 0, onLayer(3, [](ProjectLayerRecord &r) {
        r.adjustment->hsvSettings->adjustments[ColorRange::blues] = RangeAdjustment{361, 0, 0};
    }));
    row("text without pixels", 0, onLayer(4, [](ProjectLayerRecord &r) { r.imageFile.reset(); }));
    row("text font runs in version 10", 0, [](ProjectManifest &m) { m.version = 10; });
    row("text colour runs in version 10", -1, [](ProjectManifest &m) { m.version = 10; m.layers[4].text->fontRuns.reset(); });
    row("text colour runs in version 9", 0, [](ProjectManifest &m) { m.version = 9; m.layers[4].text->fontRuns.reset(); });
    row("text run list empty", 0, onLayer(4, [](ProjectLayerRecord &r) { r.text->colorRuns->clear(); }));
    row("text runs overlap", 0, onLayer(4, [](ProjectLayerRecord &r) { (*r.text->colorRuns)[1].location = 3; }));
    row("text run past the end", 0, onLayer(4, [](ProjectLayerRecord &r) { (*r.text->colorRuns)[1].length = 6; }));
    row("text run overflowing", 0, onLayer(4, [](ProjectLayerRecord &r) {
        (*r.text->colorRuns)[1].length = std::numeric_limits<qint64>::max();
    }));
    row("text font name empty", 0, onLayer(4, [](ProjectLayerRecord &r) { (*r.text->fontRuns)[0].fontName.clear(); }));
    row("text font name with a line feed", 0, onLayer(4, [](ProjectLayerRecord &r) { (*r.text->fontRuns)[0].fontName = "A\nB"; }));
    row("text font size 0", 0, onLayer(4, [](ProjectLayerRecord &r) { r.text->fontSize = 0; }));
    row("text box too small", 0, onLayer(4, [](ProjectLayerRecord &r) { r.text->boxSize = QSizeF(15, 100); }));
    row("text on an adjustment", 0, onLayer(3, [](ProjectLayerRecord &r) {
        r.text = LayerTextStyle{QStringLiteral("x"), QStringLiteral("Sans"), 12, {}, TextAlignment::left, 0, 0, {}, {}, {}};
    }));
    row("effect opacity 2", 0, onLayer(0, [](ProjectLayerRecord &r) { r.effects->colorOverlay->opacity = 2; }));
    row("effect NaN", 0, onLayer(0, [](ProjectLayerRecord &r) { r.effects->stroke->size = std::nan(""); }));
    row("shape colour 1.5", 0, onLayer(5, [](ProjectLayerRecord &r) { r.shape->green = 1.5; }));
    row("shape line width infinite", 0, onLayer(5, [](ProjectLayerRecord &r) { r.shape->lineWidth = INFINITY; }));
    row("shape end NaN", 0, onLayer(5, [](ProjectLayerRecord &r) { r.shape->end = QPointF(std::nan(""), 0); }));
    row("ids repeat", 0, onLayer(6, [](ProjectLayerRecord &r) { r.id = fixedId(1); r.imageFile = uuidString(r.id) + ".png"; }));
    row("parent not a group", 0, onLayer(2, [](ProjectLayerRecord &r) { r.parentID = fixedId(1); }));
    row("parent unknown", 0, onLayer(2, [](ProjectLayerRecord &r) { r.parentID = fixedId(98); }));
    row("groups loop", 0, [](ProjectManifest &m) {
        ProjectLayerRecord other = layer(8, QStringLiteral("Other group"));
        other.isGroup = true;
        other.parentID = fixedId(2);
        m.layers[1].parentID = other.id;
        m.layers.push_back(other);
    });
    row("active layer with no layers", 0, [](ProjectManifest &m) {
        m.layers.clear();
        m.guides.reset();
    });
    row("active layer unknown", 0, [](ProjectManifest &m) { m.activeLayerID = fixedId(97); });
}

void tst_ProjectStore::validation()
{
    QFETCH(int, kind);
    QFETCH(ManifestChange, change);
    ProjectManifest manifest = everyKindManifest();
    change(manifest);
    try {
        ProjectStore::validate(manifest);
        QCOMPARE(-1, kind);
    } catch (const ProjectError &error) {
        QCOMPARE(int(error.kind), kind);
        if (kind == ProjectError::unsupportedFormatVersion)
            QCOMPARE(error.version, std::optional<long long>(manifest.version));
    }
}

void tst_ProjectStore::loadRefusals_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<FolderChange>("spoil");
    using Spoil = FolderChange;
    const QString image = QStringLiteral("/images/") + uuidString(fixedId(1)) + QStringLiteral(".png");
    const QString mask = QStringLiteral("/images/") + uuidString(fixedId(1)) + QStringLiteral(".mask.png");
    auto replaceWith = [](const QString &file, const QByteArray &bytes) {
        return Spoil([=](const QString &project, const QString &) { writeBytes(project + file, bytes); });
    };

    QTest::newRow("as saved") << -1 << Spoil([](const QString &, const QString &) {});
    QTest::newRow("no manifest") << 0 << Spoil([](const QString &project, const QString &) {
        QFile::remove(project + "/manifest.json");
    });
    QTest::newRow("no folder") << 0 << Spoil([](const QString &project, const QString &) { QDir(project).removeRecursively(); });
    QTest::newRow("manifest not JSON") << 0 << replaceWith("/manifest.json", "{\"format\": ");
    QTest::newRow("foreign format") << 0 << replaceWith("/manifest.json", R"({"format": "com.example", "version": 11})");
    QTest::newRow("manifest a folder") << 3 << Spoil([](const QString &project, const QString &) {
        QFile::remove(project + "/manifest.json");
        QDir(project).mkdir("manifest.json");
    });
    QTest::newRow("manifest linked inside") << 3 << Spoil([](const QString &project, const QString &) {
        QFile::rename(project + "/manifest.json", project + "/images/manifest.json");
        QFile::link(project + "/images/manifest.json", project + "/manifest.json");
    });
    QTest::newRow("manifest linked outside") << 0 << Spoil([](const QString &project, const QString &outside) {
        QFile::rename(project + "/manifest.json", outside + "/manifest.json");
        QFile::link(outside + "/manifest.json", project + "/manifest.json");
    });
    QTest::newRow("image missing") << 2 << Spoil([=](const QString &project, const QString &) { QFile::remove(project + image); });
    QTest::newRow("image linked outside") << 0 << Spoil([=](const QString &project, const QString &outside) {
        QFile::rename(project + image, outside + "/layer.png");
        QFile::link(outside + "/layer.png", project + image);
    });
    QTest::newRow("image linked inside") << 3 << Spoil([=](const QString &project, const QString &) {
        QFile::rename(project + image, project + "/layer.png");
        QFile::link(project + "/layer.png", project + image);
    });
    QTest::newRow("image link dangling") << 0 << Spoil([=](const QString &project, const QString &) {
        QFile::remove(project + image);
        QFile::link(project + "/gone.png", project + image);
    });
    QTest::newRow("images folder linked outside") << 0 << Spoil([=](const QString &project, const QString &outside) {
        QDir().rename(project + "/images", outside + "/images");
        QFile::link(outside + "/images", project + "/images");
    });
    QTest::newRow("image a folder") << 3 << Spoil([=](const QString &project, const QString &) {
        QFile::remove(project + image);
        QDir().mkdir(project + image);
    });
    QTest::newRow("JPEG named png") << 2 << Spoil([=](const QString &project, const QString &) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "jpeg").write(TestSupport::solidImage(4, 3, 10, 20, 30, 255).convertToFormat(QImage::Format_RGB32));
        writeBytes(project + image, bytes);
    });
    QTest::newRow("not an image") << 2 << replaceWith(image, "plain text, not pixels");
    QTest::newRow("truncated PNG") << 2 << Spoil([=](const QString &project, const QString &) {
        writeBytes(project + image, pngOf(colourRaster(64, 64, 3)).left(120));
    });
    QTest::newRow("16-bit PNG") << 2 << replaceWith(image, pngOf(colourRaster(4, 3, 1).convertToFormat(QImage::Format_RGBA64)));
    QTest::newRow("16-bit grey mask") << 2 << replaceWith(mask, pngOf(greyRaster(4, 3, 1).convertToFormat(QImage::Format_Grayscale16)));
    QTest::newRow("RGB mask") << 0 << replaceWith(mask, pngOf(greyRaster(4, 3, 1).convertToFormat(QImage::Format_RGB32)));
    QTest::newRow("mask with alpha") << 0 << replaceWith(mask, pngOf(greyRaster(4, 3, 1).convertToFormat(QImage::Format_ARGB32)));
    QTest::newRow("mask of another size") << -1 << replaceWith(mask, pngOf(greyRaster(7, 9, 1)));
    QTest::newRow("paletted layer") << -1 << replaceWith(image, pngOf(colourRaster(4, 3, 1).convertToFormat(QImage::Format_Indexed8)));
    QTest::newRow("RGB layer") << -1 << replaceWith(image, pngOf(colourRaster(4, 3, 1).convertToFormat(QImage::Format_RGB888)));
    QTest::newRow("grey layer") << -1 << replaceWith(image, pngOf(greyRaster(4, 3, 1)));
    QTest::newRow("30001 x 1 layer") << 3 << replaceWith(image, pngOf(QImage(30'001, 1, QImage::Format_ARGB32)));
    QTest::newRow("1 x 30001 mask") << 3 << replaceWith(mask, pngOf(QImage(1, 30'001, QImage::Format_Grayscale8)));
    QTest::newRow("30000 x 1 layer") << -1 << replaceWith(image, pngOf(QImage(30'000, 1, QImage::Format_ARGB32)));
    ProjectManifest badEffects = oneLayerSnapshot(true).manifest;
    badEffects.layers[0].effects = LayerEffects{};
    badEffects.layers[0].effects->colorOverlay = ColorOverlayEffect{std::nullopt, PaletteColor{1, 0, 0}, 2};
    QTest::newRow("effect out of range") << 0 << replaceWith("/manifest.json", badEffects.encoded());
    ProjectManifest badShape = oneLayerSnapshot(true).manifest;
    badShape.layers[0].shape = LayerShapeStyle{};
    badShape.layers[0].shape->lineWidth = -1;
    QTest::newRow("shape line width negative") << 0 << replaceWith("/manifest.json", badShape.encoded());
    QTest::newRow("image over 512 MiB") << 3 << Spoil([=](const QString &project, const QString &) {
        QFile file(project + image);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(ProjectStore::maxImageFileBytes + 1)); // sparse
    });
}

void tst_ProjectStore::loadRefusals()
{
    QFETCH(int, kind);
    QFETCH(FolderChange, spoil);
    const QString path = pathFor(QStringLiteral("Spoilt.tavr"));
    const QString outside = pathFor(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    ProjectStore::save(oneLayerSnapshot(true), path, std::nullopt);
    spoil(path, outside);
    QCOMPARE(refusalKind([&] { ProjectStore::load(path); }), kind);
}

void tst_ProjectStore::manifestSizeLimitOnLoad()
{
    const QString path = pathFor(QStringLiteral("Padded.tavr"));
    ProjectStore::save(oneLayerSnapshot(true), path, std::nullopt);
    QByteArray text = oneLayerSnapshot(true).manifest.encoded();
    text.append(QByteArray(ProjectStore::maxManifestBytes - text.size(), ' '));
    writeBytes(path + QStringLiteral("/manifest.json"), text);
    QCOMPARE(refusalKind([&] { ProjectStore::load(path); }), -1);
    writeBytes(path + QStringLiteral("/manifest.json"), text + ' ');
    QCOMPARE(refusalKind([&] { ProjectStore::load(path); }), int(ProjectError::overLimits));
}

void tst_ProjectStore::newerVersionIsNamed()
{
    const QString path = pathFor(QStringLiteral("Newer.tavr"));
    ProjectStore::save(oneLayerSnapshot(false), path, std::nullopt);
    writeBytes(path + QStringLiteral("/manifest.json"),
               R"({"format": "com.tavrisk.project", "version": 12, "layers": "not yet known", "width": 1e3})");
    try {
        ProjectStore::load(path);
        QFAIL("a newer project loaded");
    } catch (const ProjectError &error) {
        QCOMPARE(error.kind, ProjectError::unsupportedFormatVersion);
        QCOMPARE(error.version, std::optional<long long>(12));
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("This project uses format version 12. This app supports versions 1\u201311."));
    }
    writeBytes(path + QStringLiteral("/manifest.json"), R"({"format": "com.tavrisk.project", "version": 11.0, "layers": []})");
    QCOMPARE(refusalKind([&] { ProjectStore::load(path); }), int(ProjectError::invalidProject));
}

void tst_ProjectStore::oversizedImageRefusedBeforeDecoding()
{
    // The header claims 30,001 pixels but the pixel data is cut off: decoding it would fail with
    // a damaged image, so the over-limits answer shows the header was judged first.
    const QString path = pathFor(QStringLiteral("Wide.tavr"));
    ProjectStore::save(oneLayerSnapshot(false), path, std::nullopt);
    const auto cutPng = [](int width) {
        QImage noise(width, 1, QImage::Format_ARGB32);
        QRandomGenerator random(7);
        for (int x = 0; x < width; ++x)
            reinterpret_cast<QRgb *>(noise.scanLine(0))[x] = random.generate();
        const QByteArray png = pngOf(noise);
        return png.left(png.size() / 2);
    };
    const QString file = path + QStringLiteral("/images/") + uuidString(fixedId(1)) + QStringLiteral(".png");
    writeBytes(file, cutPng(30'001));
    QCOMPARE(refusalKind([&] { ProjectStore::load(path); }), int(ProjectError::overLimits));
    writeBytes(file, cutPng(3'000));
    QCOMPARE(refusalKind([&] { ProjectStore::load(path); }), int(ProjectError::damagedImage));
}

void tst_ProjectStore::imageFormatsOnLoad()
{
    const QString path = pathFor(QStringLiteral("Formats.tavr"));
    const ProjectSnapshot snapshot = oneLayerSnapshot(true);
    ProjectStore::save(snapshot, path, std::nullopt);
    const QImage paletted = colourRaster(4, 3, 1).convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_Indexed8);
    writeBytes(path + QStringLiteral("/images/") + uuidString(fixedId(1)) + QStringLiteral(".png"), pngOf(paletted));
    const ProjectSnapshot loaded = ProjectStore::load(path);
    const QImage image = loaded.images.at(fixedId(1)).image();
    QCOMPARE(image.format(), QImage::Format_RGBA8888_Premultiplied);
    QCOMPARE(TestSupport::firstDifference(image, paletted.convertToFormat(QImage::Format_RGBA8888_Premultiplied)), QString());
    QCOMPARE(TestSupport::firstDifference(loaded.masks.at(fixedId(1)).image(), snapshot.masks.at(fixedId(1)).image()), QString());
}

void tst_ProjectStore::thumbnails()
{
    const QString path = pathFor(QStringLiteral("Thumbs.tavr"));
    ProjectManifest manifest = emptyManifest();
    const QList<QSize> sizes{QSize(100, 50), QSize(40, 40), QSize(10'000, 1)};
    const QList<QSize> expected{QSize(96, 48), QSize(40, 40), QSize(96, 1)};
    ProjectSnapshot snapshot{manifest, {}, {}};
    for (int i = 0; i < sizes.size(); ++i) {
        ProjectLayerRecord record = layer(i + 1, QStringLiteral("L"));
        givePixels(record);
        giveMask(record);
        snapshot.manifest.layers.push_back(record);
        snapshot.images.emplace(record.id, raster(colourRaster(sizes[i].width(), sizes[i].height(), i)));
        snapshot.masks.emplace(record.id, raster(greyRaster(sizes[i].width(), sizes[i].height(), i)));
    }
    ProjectStore::save(snapshot, path, std::nullopt);
    const ProjectSnapshot loaded = ProjectStore::load(path);
    for (int i = 0; i < sizes.size(); ++i) {
        QCOMPARE(loaded.images.at(fixedId(i + 1)).thumbnail.size(), expected[i]);
        QCOMPARE(loaded.masks.at(fixedId(i + 1)).thumbnail.size(), expected[i]);
        QCOMPARE(loaded.masks.at(fixedId(i + 1)).thumbnail.format(), QImage::Format_Grayscale8);
    }
    const ImportedImage small = loaded.images.at(fixedId(2));
    QCOMPARE(small.thumbnail.cacheKey(), small.image().cacheKey());
}

void tst_ProjectStore::killedSaveLeavesACompleteProject()
{
    // A child process saves two projects in turn over one folder until it is killed at a varying
    // moment; the folder must then hold one of the two, complete, every time.
    const QString path = pathFor(QStringLiteral("Crash.tavr"));
    const ProjectSnapshot projects[2] = {smallSnapshot(2, 1), smallSnapshot(1, 9)};
    // The kills are spread over a few save durations of this machine, so that they land before,
    // inside and after the swap.
    QElapsedTimer timer;
    timer.start();
    ProjectStore::save(projects[1], path, std::nullopt);
    ProjectStore::save(projects[0], path, std::nullopt);
    const qint64 saveMicroseconds = std::clamp<qint64>(timer.nsecsElapsed() / 2'000, 500, 60'000);
    QRandomGenerator random(20'240'611);
    int sawOld = 0;
    int sawNew = 0;
    for (int round = 0; round < 20; ++round) {
        // A forked child has only the thread that forked: the pool must hold no threads then.
        QThreadPool::globalInstance()->waitForDone();
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
            for (int i = 1;; ++i) {
                try {
                    ProjectStore::save(projects[i % 2], path, std::nullopt);
                } catch (...) {
                    _exit(3);
                }
            }
        }
        ::usleep(useconds_t(random.bounded(saveMicroseconds / 4, saveMicroseconds * 3)));
        ::kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status), "the saving child ended by itself");

        const ProjectSnapshot loaded = ProjectStore::load(path);
        const bool isOld = differences(projects[0], loaded).isEmpty();
        const bool isNew = differences(projects[1], loaded).isEmpty();
        QVERIFY2(isOld || isNew, qPrintable(QStringLiteral("round %1: neither project").arg(round)));
        (isOld ? sawOld : sawNew)++;

        // Only hidden staging folders may be left beside the project.
        for (const QString &entry : QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (entry == QStringLiteral("Crash.tavr"))
                continue;
            QVERIFY2(entry.startsWith(QStringLiteral(".Crash.tavr.")) && entry.contains(QStringLiteral(".tmp")), qPrintable(entry));
            QDir(m_dir.filePath(entry)).removeRecursively();
        }
    }
    std::fprintf(stderr, "killed saves (one save %lld us): old project %d times, new project %d times\n",
                 saveMicroseconds, sawOld, sawNew);
}

QTEST_GUILESS_MAIN(tst_ProjectStore)
#include "tst_ProjectStore.moc"
