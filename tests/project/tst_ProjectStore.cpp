/*
 * Exercises ProjectStore against a real file system: snapshots from the fixtures are saved into a
 * temporary folder, the result is read back or spoilt on disk, and a second save or load is judged
 * by the error it throws, the text it logs and what is left in the folder. Snapshot comparisons go
 * through differences(), folder listings through contentsOf(), refusals through refusalKind(). The
 * data slots carry functions as columns, so a row holds the change to make as well as the answer
 * to expect. State shared between tests is process-wide: the captured log, the exchange counter,
 * and the exchange and fault hooks installed in the store, which have to be reset before the next
 * row runs. The last tests record the file-system calls of one save and then repeat it with chosen
 * calls failing.
 */
#include "ProjectFixtures.h"
#include "document/ImageLayer.h"
#include "document/ProjectError.h"
#include "io/PngEncoder.h"
#include "project/ProjectStore.h"
#include "project/StoredRasters.h"
#include "raster/RasterSnapshot.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QImageWriter>
#include <QMutex>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <array>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

using namespace ProjectFixtures;

using SnapshotChange = std::function<void(ProjectSnapshot &)>;
using ManifestChange = std::function<void(ProjectManifest &)>;
using FolderChange = std::function<void(const QString &, const QString &)>;
// Test tables keep their columns as meta-type values, so a function type has to be declared here
// before addColumn and QFETCH can carry it. An alias is the same type as the std::function it
// names: a second alias with an already declared signature must not be declared again, as that
// would define one specialisation twice.
Q_DECLARE_METATYPE(SnapshotChange)
Q_DECLARE_METATYPE(ManifestChange)
Q_DECLARE_METATYPE(FolderChange)
using TargetSetup = std::function<QString(const QString &)>;
// Serves two tables with one signature: refusedTargets_data returns the path to save to, and
// refusalTexts_data returns the text shown after the failure. Both receive the temporary folder.
Q_DECLARE_METATYPE(TargetSetup)

namespace {

// One message copied out of Qt's handler. The category arrives as a plain character pointer in the
// context, so it is turned into a string of its own before the handler returns.
struct LogLine
{
    QtMsgType type;
    QString category;
    QString message;
};

// Guards logLines. Qt calls the message handler on whichever thread logs, and the store is also
// called from std::thread workers in this program.
QMutex logMutex;
QList<LogLine> logLines;

// Takes the place of the handler that was installed before and forwards nothing, so a message
// logged while it is active can be found in logLines but is not printed.
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QMutexLocker locker(&logMutex);
    logLines.append({type, QString::fromUtf8(context.category), message});
}

// Hands out what was logged since the previous call and leaves the list empty in the same locked
// step, so a message cannot fall between reading and clearing. Calling it just before an action
// narrows the next result to that action.
QList<LogLine> takeLog()
{
    const QMutexLocker locker(&logMutex);
    return std::exchange(logLines, {});
}

// Category and text have to match on the same line; a right text under another category does not
// count.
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
        // The tables write these kinds as plain numbers: 0 is invalidProject, 1
        // unsupportedFormatVersion, 2 damagedImage and 3 overLimits, with -1 for a call that
        // returns. An exception of another type is not caught here, so a file-system failure is
        // not mistaken for a refusal.
        return int(error.kind);
    }
    return -1;
}

// Every path below the folder, relative to it, sorted; folders end in "/".
QStringList contentsOf(const QString &folder)
{
    QStringList entries;
    // Hidden brings in dot-named staging folders, and System brings in pipes and links that lead
    // nowhere; without them leftovers of a save would go unseen. Links are not followed, so a link
    // loop cannot trap the walk.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(folder).relativeFilePath(it.filePath());
        // isDir() looks through links, so a link to a folder also ends in "/", although the walk
        // does not enter it.
        entries.append(it.fileInfo().isDir() ? relative + QLatin1Char('/') : relative);
    }
    // The iterator promises no order. Callers that build an expected list sort it as well before
    // comparing.
    entries.sort();
    return entries;
}

// Gives the first difference as text, or an empty string. Equal counts together with every
// expected id being found mean the two maps have the same keys, so no second pass over actual is
// needed. Only the pixels from image() are compared; names and thumbnails have checks of their own
// in the tests that care about them.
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
    // The manifests are compared first, and on a mismatch the actual one is returned in its
    // encoded form so that the failure output shows it. Masks are compared only once the layer
    // images agree.
    if (!(expected.manifest == actual.manifest))
        return QStringLiteral("manifests differ:\n") + QString::fromUtf8(actual.manifest.encoded());
    const QString images = rasterDifferences(expected.images, actual.images);
    return images.isEmpty() ? rasterDifferences(expected.masks, actual.masks) : images;
}

// Encodes with Qt's own writer rather than the store's encoder. The file's depth and channels
// follow the image's format: Grayscale16 becomes a 16-bit grey PNG and Indexed8 a paletted one.
// The load tables rely on this to build files of a chosen kind.
QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// The bytes the store writes for a raster.
QByteArray storedPngOf(const QImage &image)
{
    return PngEncoder::encode(image);
}

// The file is rewritten in place, and its folder has to exist already. QVERIFY and QCOMPARE return
// from this helper alone: a failure is recorded, but the calling test carries on to its next
// statement.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A PNG that states a size and colour type in its header and holds one empty data chunk: enough
// for every header check, while decoding it would fail (or first allocate the stated raster).
QByteArray pngHeaderOnly(quint32 width, quint32 height, uchar colourType, uchar bitDepth)
{
    // Builds one chunk: length, type and data, checksum. The length counts the data alone while
    // the checksum runs over type and data, so the two must not be taken from the same array.
    // Numbers go out high byte first; 30,000 is 0x7530 and becomes 00 00 75 30.
    const auto chunk = [](const QByteArray &type, const QByteArray &data) {
        QByteArray bytes;
        const quint32 length = quint32(data.size());
        for (int shift : {24, 16, 8, 0})
            bytes.append(char((length >> shift) & 0xFF));
        const QByteArray body = type + data;
        bytes.append(body);
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size())));
        for (int shift : {24, 16, 8, 0})
            bytes.append(char((crc >> shift) & 0xFF));
        return bytes;
    };
    QByteArray header;
    for (const quint32 value : {width, height})
        for (int shift : {24, 16, 8, 0})
            header.append(char((value >> shift) & 0xFF));
    // After width and height come depth, colour type and three zero bytes for compression, filter
    // and interlace. That makes the 13 bytes a PNG header holds; with fewer, a reader would reject
    // the header itself and not get as far as the size or colour type.
    header.append(char(bitDepth)).append(char(colourType)).append('\0').append('\0').append('\0');
    // qCompress puts four bytes of its own before the zlib stream, which mid(4) drops because a
    // PNG data chunk starts with the stream itself. It unpacks to 64 zero bytes, far too few for
    // the large sizes callers state. The signature is given with its length, 8.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", qCompress(QByteArray(64, '\0')).mid(4))
        + chunk("IEND", {});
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
    // The layer has fixedId(1), and the rasters are made with 4 and 3 as their sides, the size
    // that most replacement images in loadRefusals_data use too.
    return snapshotOf(manifest, 4, 3);
}

// Layers get the ids fixedId(1) onwards, and every second one, starting with the first, also gets
// a mask. So smallSnapshot(3, 1) has images for ids 1 to 3 and masks for 1 and 3, five files in
// all, while smallSnapshot(1, 2) has two files. The seed goes into the width, 24 + seed, so that
// snapshots with different seeds can be told apart after a load.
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

// A file that cannot be opened gives an empty array, just like an empty file. Comparisons
// therefore need a non-empty expected value to prove that the file is there.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The same pixels as pngOf gives, in other bytes: another program's encoding of the raster.
QByteArray otherPngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(100); // no compression
    writer.write(image);
    return bytes;
}

// The snapshot with new pixels (a new raster) for the layer's image.
ProjectSnapshot withNewPixels(ProjectSnapshot snapshot, const QUuid &layerId, int seed)
{
    // The snapshot is a copy, so the caller's stays as it was. The size is taken over from the
    // raster being replaced, which leaves the manifest fitting, and the other rasters are
    // untouched so that the store can still connect them with files it has read or written. The
    // layer must already have an image, or at() throws.
    const QSize size = snapshot.images.at(layerId).size();
    snapshot.images.insert_or_assign(layerId, raster(colourRaster(size.width(), size.height(), seed)));
    return snapshot;
}

// What a user may keep in a project folder besides the project: files at the top, in a folder of
// their own and among the layer files, a hidden file and a link. Relative path to bytes (a link's
// text for the link).
std::map<QString, QByteArray> placeOwnFiles(const QString &project)
{
    std::map<QString, QByteArray> files{
        {QStringLiteral("README.txt"), QByteArray("What this picture is for.\n")},
        {QStringLiteral("notes/todo.txt"), QByteArray("- warmer sky\n- crop\n")},
        {QStringLiteral("images/reference-photo.png"), pngOf(colourRaster(7, 5, 3))},
        {QStringLiteral(".hidden"), QByteArray(3000, 'h')},
    };
    // Only the notes folder is made here. The file among the layer images needs the images folder,
    // so the project must have been saved with at least one raster before.
    QDir().mkpath(project + QStringLiteral("/notes"));
    for (const auto &[name, bytes] : files)
        writeBytes(project + QLatin1Char('/') + name, bytes);
    // The link is relative, so it goes on pointing at the project's own notes after the folder has
    // been swapped. It joins the map only after the loop above; otherwise the loop would write an
    // ordinary file under its name.
    QFile::link(QStringLiteral("notes/todo.txt"), project + QStringLiteral("/latest"));
    files.emplace(QStringLiteral("latest"), QByteArray("notes/todo.txt"));
    return files;
}

// Empty when every file of placeOwnFiles is in the project, unchanged.
QString ownFilesDifferences(const QString &project, const std::map<QString, QByteArray> &files)
{
    for (const auto &[name, bytes] : files) {
        const QFileInfo info(project + QLatin1Char('/') + name);
        const QByteArray found = info.isSymLink() ? QFile::encodeName(info.symLinkTarget().mid(project.size() + 1))
                                                  : bytesOf(info.filePath());
        // exists() looks through the link, so a link that was kept while its target was lost
        // counts as gone.
        if (!info.exists() || found != bytes)
            return name + QStringLiteral(" is gone or changed");
    }
    return {};
}

// Behaves like a failing system call: the reason goes into errno and -1 comes back. The lambdas
// handed to the store's hooks capture nothing, so values they need are passed through static or
// global variables.
int failExchange(int error)
{
    errno = error;
    return -1;
}

// Counts the calls of the hook in replacesThroughExchange; init() sets it back to zero before each
// test row.
std::atomic<int> exchangeCalls{0};

} // namespace

// Qt Test runs the private slots in the order in which they are declared. A slot ending in _data
// fills the table for the slot of the same name, which then runs once per row with init() before
// it and cleanup() after it. Every row works inside m_dir and finds it empty, so rows may reuse
// file names and do not depend on one another.
class tst_ProjectStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void refusalTexts_data();
    void refusalTexts();

    void roundTripsEveryLayerKind();
    void folderHoldsOnlyProjectFiles();
    void keepsTheUsersOwnFiles_data();
    void keepsTheUsersOwnFiles();
    void logsSavesAndLoads();
    void replacesThroughExchange();
    void replacesInTwoStepsWithoutExchange();
    void refusedTargets_data();
    void refusedTargets();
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
    void killedSaveLeavesACompleteProject_data();
    void killedSaveLeavesACompleteProject();
    void unchangedFilesAreCopied();
    void filesChangedOnDiskAreEncodedAfresh_data();
    void filesChangedOnDiskAreEncodedAfresh();
    void freedSnapshotIsNotMistakenForANewOne();
    void failedCallsLeaveAWholeProject_data();
    void failedCallsLeaveAWholeProject();
    void loadsRacingSavesReadOneProject();
    void tenThousandLayersSaveAndLoad();
    void textStyleJudgedOnce_data();
    void textStyleJudgedOnce();
    void imageRewrittenWhileLoadedIsRefused();

private:
    // Removed from disk together with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
    QtMessageHandler m_previousHandler = nullptr;

    // Only joins the name to the temporary folder; nothing is created.
    QString pathFor(const QString &name) const { return m_dir.filePath(name); }
};

void tst_ProjectStore::initTestCase()
{
    // Without a temporary folder every path below would be meaningless, and a failure in
    // initTestCase() stops the test functions from running.
    QVERIFY(m_dir.isValid());
    m_previousHandler = qInstallMessageHandler(recordMessage);
}

void tst_ProjectStore::init()
{
    // Drops whatever the previous row logged, including messages from its cleanup, so that a match
    // in the log belongs to the current row.
    takeLog();
    exchangeCalls = 0;
}

// Also called in the middle of a test by failedCallsLeaveAWholeProject, which needs an empty
// folder for each case. It restores the exchange function but leaves the fault injector alone: a
// test that installs an injector has to remove it itself, and the tests here use a scope guard so
// that this also happens when a check returns early.
void tst_ProjectStore::cleanup()
{
    ProjectStore::setExchangeFunctionForTesting(nullptr);
    for (const QString &entry :
         QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QFileInfo info(m_dir.filePath(entry));
        // A link to a folder is removed as a link. Going into it with removeRecursively() would
        // empty the folder it points to, which may be another entry of this same listing.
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
    // The preview is stored as the bytes it is given, so a short text is enough here and no real
    // picture is needed.
    ProjectStore::save(snapshot, path, QuickLookImages{QByteArray("\xFF\xD8 preview")});
    const ProjectSnapshot loaded = ProjectStore::load(path);
    QCOMPARE(differences(snapshot, loaded), QString());
    // differences() does not look at names or at pixel formats, so both are checked here: layer
    // pixels come back as premultiplied RGBA and masks as 8-bit grey.
    QCOMPARE(loaded.images.at(fixedId(1)).name, QStringLiteral("Painted"));
    QCOMPARE(loaded.masks.at(fixedId(2)).image().format(), QImage::Format_Grayscale8);
    QCOMPARE(loaded.images.at(fixedId(1)).image().format(), QImage::Format_RGBA8888_Premultiplied);

    // Saving the loaded project again writes the same manifest.
    ProjectStore::save(loaded, path, std::nullopt);
    QFile manifest(path + QStringLiteral("/manifest.json"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    const QByteArray text = manifest.readAll();
    // Comparing bytes rather than parsed values proves that load and save add, drop and reorder
    // nothing. The checks after it pin down the layout of the text: two spaces of indent, one
    // field per line and a line feed at the end.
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

    // The expected list is built from the file names recorded in the manifest, so a file too many
    // fails the comparison as much as one too few.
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
    // The pattern keeps entries at the top level only: Files.tavr/ matches, Files.tavr/images/
    // does not. A staging folder left beside the project would show up here as a second entry.
    QCOMPARE(contentsOf(m_dir.path()).filter(QRegularExpression(QStringLiteral("^[^/]+/?$"))),
             QStringList{QStringLiteral("Files.tavr/")});

    QFile preview(path + QStringLiteral("/QuickLook/Preview.jpg"));
    QVERIFY(preview.open(QIODevice::ReadOnly));
    QCOMPARE(preview.readAll(), QByteArray("jpeg bytes"));

    // Masks are 8-bit grey PNGs: colour type 0 and bit depth 8 in the header.
    QFile mask(path + QStringLiteral("/images/") + uuidString(fixedId(1)) + QStringLiteral(".mask.png"));
    QVERIFY(mask.open(QIODevice::ReadOnly));
    // The first 26 bytes hold the 8-byte signature, 8 bytes of chunk length and type, then 4 each
    // for width and height, 24 in all. Bit depth is therefore at offset 24 and colour type at
    // offset 25.
    const QByteArray header = mask.read(26);
    QVERIFY(header.startsWith("\x89PNG"));
    QCOMPARE(int(uchar(header.at(24))), 8);
    QCOMPARE(int(uchar(header.at(25))), 0);

    // Without a preview there is no QuickLook folder at all.
    ProjectStore::save(snapshot, path, std::nullopt);
    // Saving without a preview takes the old one away; std::nullopt does not mean "keep what is
    // there".
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("/QuickLook")));
}

void tst_ProjectStore::keepsTheUsersOwnFiles_data()
{
    QTest::addColumn<int>("mode"); // 0: exchange, 1: two renames, 2: no hard links, 3: damaged old manifest
    QTest::newRow("exchange") << 0;
    QTest::newRow("two renames") << 1;
    QTest::newRow("copied where links are refused") << 2;
    QTest::newRow("old manifest unreadable") << 3;
}

void tst_ProjectStore::keepsTheUsersOwnFiles()
{
    // A save replaces the project's own files and keeps whatever else lies in its folder, byte
    // for byte; the files of deleted layers and an old preview go.
    QFETCH(int, mode);
    const QString path = pathFor(QStringLiteral("Kept.tavr"));
    // The project starts with layers 1 to 3 and a preview, and the save below leaves layer 1
    // alone. The files of layers 2 and 3 and the preview must therefore vanish while everything
    // placeOwnFiles adds stays.
    ProjectStore::save(smallSnapshot(3, 1), path, QuickLookImages{QByteArray("old preview")});
    const std::map<QString, QByteArray> own = placeOwnFiles(path);
    const QString readme = path + QStringLiteral("/README.txt");
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(readme).constData(), &before), 0);
    // EINVAL is one of the answers the store takes to mean that paths cannot be exchanged here, so
    // this mode sends it down the path with two renames.
    if (mode == 1)
        ProjectStore::setExchangeFunctionForTesting([](const char *, const char *) { return failExchange(EINVAL); });
    if (mode == 2)
        ProjectStore::setFaultInjectorForTesting([](ProjectStore::FileSystemCall call, const char *) {
            // Refusing hard links alone makes the store fall back to copying the user's files. The
            // other calls get 0, which lets them go ahead.
            return call == ProjectStore::FileSystemCall::link ? EPERM : 0;
        });
    // The injector outlives this function, so the guard removes it even when one of the checks
    // below returns early.
    const auto cleanInjector = qScopeGuard([] { ProjectStore::setFaultInjectorForTesting(nullptr); });
    // The folder must still pass as a project although its manifest can no longer be read;
    // otherwise the save would be refused as going to a foreign folder.
    if (mode == 3)
        writeBytes(path + QStringLiteral("/manifest.json"), QByteArray("{ damaged"));

    const ProjectSnapshot after = smallSnapshot(1, 2);
    ProjectStore::save(after, path, std::nullopt);
    ProjectStore::setFaultInjectorForTesting(nullptr);
    QCOMPARE(ownFilesDifferences(path, own), QString());
    QCOMPARE(differences(after, ProjectStore::load(path)), QString());
    QStringList expected{QStringLiteral(".hidden"), QStringLiteral("README.txt"), QStringLiteral("images/"),
                         QStringLiteral("images/") + uuidString(fixedId(1)) + QStringLiteral(".mask.png"),
                         QStringLiteral("images/") + uuidString(fixedId(1)) + QStringLiteral(".png"),
                         QStringLiteral("images/reference-photo.png"), QStringLiteral("latest"),
                         QStringLiteral("manifest.json"), QStringLiteral("notes/"), QStringLiteral("notes/todo.txt")};
    expected.sort();
    QCOMPARE(contentsOf(path), expected);
    QVERIFY(QFileInfo(path + QStringLiteral("/latest")).isSymLink());
    // Linked where the file system allows: the very same file.
    struct stat kept {};
    QCOMPARE(::stat(QFile::encodeName(readme).constData(), &kept), 0);
    // The same inode means that the file was linked into the new folder. In mode 2 it is a copy,
    // made while the original still existed, so the inode has to differ. The modification time is
    // expected to survive in both cases and is compared in whole seconds.
    QCOMPARE(kept.st_ino == before.st_ino, mode != 2);
    QCOMPARE(kept.st_mtim.tv_sec, before.st_mtim.tv_sec);

    // Nothing is left beside the project, and a second save keeps them again.
    QCOMPARE(contentsOf(m_dir.path()).filter(QRegularExpression(QStringLiteral("^[^/]+/?$"))),
             QStringList{QStringLiteral("Kept.tavr/")});
    // The first save may have carried the files over as links or copies. A second one shows that
    // what it left is recognised as the user's and kept again.
    ProjectStore::save(smallSnapshot(2, 3), path, std::nullopt);
    QCOMPARE(ownFilesDifferences(path, own), QString());
}

void tst_ProjectStore::logsSavesAndLoads()
{
    const QString path = pathFor(QStringLiteral("Logged.tavr"));
    ProjectStore::save(snapshotOf(everyKindManifest()), path, std::nullopt);
    ProjectStore::load(path);
    const QList<LogLine> lines = takeLog();
    // The save message is expected with the absolute path and the load message with the path as it
    // was passed in. pathFor() already gives an absolute one, so both name the same place here.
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
    // Installed after the first save, so the count of one belongs to the second. The hook performs
    // the real exchange as well as counting it; the test therefore needs a file system that
    // supports RENAME_EXCHANGE.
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
    // These three errors say that the exchange is not available here, and each must lead to the
    // replacement in two steps. Another error, such as the EACCES in
    // failedExchangeKeepsThePrevious, is a real failure and ends the save.
    for (const int error : {EINVAL, ENOSYS, EOPNOTSUPP}) {
        // Empties the log so that the message looked for below must come from this round. From the
        // second round on the project being replaced already equals the new one, so the message is
        // what shows that the two-step path was taken.
        takeLog();
        // Static because the hook captures nothing. The value is assigned on a line of its own
        // since an initialiser would run only in the first round.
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

void tst_ProjectStore::refusedTargets_data()
{
    // Builds what stands at the target inside the folder and returns the path a save is given.
    using Setup = TargetSetup;
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("problem");
    using P = ProjectError::TargetProblem;
    // Rows run after this function has returned, so setups that use these two helpers capture them
    // by value.
    const auto project = [](const QString &path) { ProjectStore::save(oneLayerSnapshot(false), path, std::nullopt); };
    const auto folder = [](const QString &path) {
        QDir().mkpath(path);
        writeBytes(path + QStringLiteral("/notes.txt"), "mine");
    };

    QTest::newRow("file") << Setup([](const QString &dir) -> QString {
        writeBytes(dir + QStringLiteral("/T.tavr"), "not a project");
        return dir + QStringLiteral("/T.tavr");
    }) << int(P::notAFolder);
    // A pipe exists but is neither a file nor a folder, so a check for "is a regular file" alone
    // would let it through.
    QTest::newRow("fifo") << Setup([](const QString &dir) -> QString {
        ::mkfifo(QFile::encodeName(dir + QStringLiteral("/T.tavr")).constData(), 0600);
        return dir + QStringLiteral("/T.tavr");
    }) << int(P::notAFolder);
    QTest::newRow("folder") << Setup([=](const QString &dir) -> QString {
        folder(dir + QStringLiteral("/T.tavr"));
        return dir + QStringLiteral("/T.tavr");
    }) << int(P::foreignFolder);
    // An empty folder is refused too: what makes a folder replaceable is being a project, not the
    // absence of contents worth keeping.
    QTest::newRow("empty folder") << Setup([](const QString &dir) -> QString {
        QDir().mkpath(dir + QStringLiteral("/T.tavr"));
        return dir + QStringLiteral("/T.tavr");
    }) << int(P::foreignFolder);
    // Links are followed and the place they lead to is judged, so a link to a file gives the same
    // problem as the file itself.
    QTest::newRow("link to file") << Setup([](const QString &dir) -> QString {
        writeBytes(dir + QStringLiteral("/stuff"), "mine");
        QFile::link(dir + QStringLiteral("/stuff"), dir + QStringLiteral("/L.tavr"));
        return dir + QStringLiteral("/L.tavr");
    }) << int(P::notAFolder);
    QTest::newRow("link to folder") << Setup([=](const QString &dir) -> QString {
        folder(dir + QStringLiteral("/stuff"));
        // The link text is relative and has to be resolved from the folder holding the link, not
        // from the process's working folder.
        QFile::link(QStringLiteral("stuff"), dir + QStringLiteral("/L.tavr"));
        return dir + QStringLiteral("/L.tavr");
    }) << int(P::foreignFolder);
    QTest::newRow("link to link to folder") << Setup([=](const QString &dir) -> QString {
        folder(dir + QStringLiteral("/stuff"));
        QFile::link(dir + QStringLiteral("/stuff"), dir + QStringLiteral("/M"));
        QFile::link(dir + QStringLiteral("/M"), dir + QStringLiteral("/L.tavr"));
        return dir + QStringLiteral("/L.tavr");
    }) << int(P::foreignFolder);
    // The first link points to a name that does not exist yet, and the second closes the loop. A
    // resolver without a limit would go round for ever.
    QTest::newRow("link loop") << Setup([](const QString &dir) -> QString {
        QFile::link(dir + QStringLiteral("/M"), dir + QStringLiteral("/L.tavr"));
        QFile::link(dir + QStringLiteral("/L.tavr"), dir + QStringLiteral("/M"));
        return dir + QStringLiteral("/L.tavr");
    }) << int(P::linkLoop);
    // Nothing exists at the target itself; the refusal has to come from a folder above it being a
    // project.
    QTest::newRow("new, inside a project") << Setup([=](const QString &dir) -> QString {
        project(dir + QStringLiteral("/P.tavr"));
        return dir + QStringLiteral("/P.tavr/images/T.tavr");
    }) << int(P::insideProject);
    // The inner project is saved outside and then moved in, because saving it at its final place
    // would be refused. The folders deep/er put more than one level between the two, so looking at
    // the direct parent is not enough.
    QTest::newRow("project inside a project") << Setup([=](const QString &dir) -> QString {
        project(dir + QStringLiteral("/P.tavr"));
        QDir().mkpath(dir + QStringLiteral("/P.tavr/deep/er"));
        project(dir + QStringLiteral("/inner.tavr"));
        QDir().rename(dir + QStringLiteral("/inner.tavr"), dir + QStringLiteral("/P.tavr/deep/er/T.tavr"));
        return dir + QStringLiteral("/P.tavr/deep/er/T.tavr");
    }) << int(P::insideProject);
    // The given path does not mention P.tavr at all. Only after the parent folder has been
    // resolved does it turn out to lie in a project.
    QTest::newRow("inside a project through a linked parent") << Setup([=](const QString &dir) -> QString {
        project(dir + QStringLiteral("/P.tavr"));
        QFile::link(dir + QStringLiteral("/P.tavr/images"), dir + QStringLiteral("/pictures"));
        return dir + QStringLiteral("/pictures/T.tavr");
    }) << int(P::insideProject);
    // The link leads to a name inside the project that does not exist, so it has to be resolved by
    // its text even though there is nothing at its end.
    QTest::newRow("link into a project") << Setup([=](const QString &dir) -> QString {
        project(dir + QStringLiteral("/P.tavr"));
        QFile::link(dir + QStringLiteral("/P.tavr/images/T.tavr"), dir + QStringLiteral("/L.tavr"));
        return dir + QStringLiteral("/L.tavr");
    }) << int(P::insideProject);
}

void tst_ProjectStore::refusedTargets()
{
    QFETCH(TargetSetup, setup);
    QFETCH(int, problem);
    const QString path = setup(m_dir.path());
    // Takes a full picture of the folder: names, the bytes of ordinary files and the targets of
    // links. Pipes are listed by name but not opened, because reading from one would wait for a
    // writer. Comparing the picture before and after shows that a refusal changed nothing.
    const auto state = [&] {
        QStringList entries = contentsOf(m_dir.path());
        for (const QString &entry : contentsOf(m_dir.path())) {
            QFile file(m_dir.filePath(entry));
            const QFileInfo info(file);
            if (info.isFile() && !info.isSymLink() && file.open(QIODevice::ReadOnly))
                entries.append(QString::fromLatin1(file.readAll().toBase64()));
            if (info.isSymLink())
                entries.append(info.symLinkTarget());
        }
        return entries;
    };
    const QStringList before = state();

    // In every row that expects insideProject the enclosing project is P.tavr, so that path can be
    // passed for the whole table.
    const ProjectError expected = ProjectError::refusedSaveTarget(ProjectError::TargetProblem(problem), path,
                                                                  m_dir.filePath(QStringLiteral("P.tavr")));
    // The check made ahead of a save and the save itself have to give the same kind and text;
    // otherwise a target could pass the first and be refused later, or the other way round.
    for (const bool direct : {true, false}) {
        try {
            if (direct)
                ProjectStore::checkSaveTarget(path);
            else
                ProjectStore::save(smallSnapshot(1, 1), path, std::nullopt);
            QFAIL("the target was accepted");
        } catch (const ProjectError &error) {
            QCOMPARE(error.kind, ProjectError::refusedTarget);
            QCOMPARE(QString::fromUtf8(error.what()), QString::fromUtf8(expected.what()));
        }
        QCOMPARE(state(), before);
    }
}

void tst_ProjectStore::failedExchangeKeepsThePrevious()
{
    const QString path = pathFor(QStringLiteral("Kept.tavr"));
    const ProjectSnapshot first = smallSnapshot(3, 1);
    ProjectStore::save(first, path, std::nullopt);
    // EACCES is not one of the answers that stand for an unavailable exchange, so the store must
    // report it and must not try the two renames.
    ProjectStore::setExchangeFunctionForTesting([](const char *, const char *) { return failExchange(EACCES); });
    try {
        ProjectStore::save(smallSnapshot(1, 2), path, std::nullopt);
        QFAIL("the save went through");
    } catch (const ProjectError &) {
        // ProjectError can be caught as a runtime_error too, so its handler comes first. The two
        // must stay apart: a ProjectError says that the project or target is refused, while a
        // failing file system is reported as another runtime_error with the system's own text.
        QFAIL("a file-system failure reported as a project error");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("could not replace %1: %2")
                                                      .arg(QFileInfo(path).absoluteFilePath(),
                                                           QString::fromLocal8Bit(std::strerror(EACCES))));
    }
    QCOMPARE(differences(first, ProjectStore::load(path)), QString());
    // The new folder was already prepared when the exchange failed, so this also checks that it
    // has been cleared away.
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
    // A rename onto the link's own path would replace the link with the project folder. The save
    // has to resolve the link first and swap at the place it leads to.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), real);
    QCOMPARE(differences(second, ProjectStore::load(real)), QString());
    QCOMPARE(differences(second, ProjectStore::load(link)), QString());
    ProjectStore::checkSaveTarget(link);
    QCOMPARE(QDir(pathFor(QStringLiteral("real"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Project.tavr")});

    // A link whose folder is gone gets the project where it points.
    QDir(real).removeRecursively();
    ProjectStore::save(second, link, std::nullopt);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(differences(second, ProjectStore::load(real)), QString());
}

// Each row damages a snapshot in memory that was valid and already on disk. The numbers are the
// kinds explained at refusalKind(): 0 for a value the format does not allow, 2 for a raster the
// manifest names but the snapshot lacks, 3 for a limit.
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
        // One pixel over the longest side of 30,000. The pixels are left unset since the size
        // alone decides, and the manifest is unchanged, so the raster itself has to be measured.
        s.images.insert_or_assign(fixedId(1), raster(QImage(30'001, 1, QImage::Format_RGBA8888_Premultiplied)));
    });
    QTest::newRow("effect not a number") << 0 << Spoil([](ProjectSnapshot &s) {
        LayerEffects effects;
        // JSON has no way to write NaN or infinity. If such a value were not caught before
        // writing, the saved manifest could not give it back.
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
    // The save must fail with the stated kind, and the project saved first must still load
    // unchanged, with nothing beside it in the folder.
    QCOMPARE(refusalKind([&] { ProjectStore::save(spoilt, path, std::nullopt); }), kind);
    QCOMPARE(differences(first, ProjectStore::load(path)), QString());
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Spoilt.tavr")});
}

void tst_ProjectStore::refusalTexts_data()
{
    // Builds the case in the folder, does what fails and returns the text the user is shown.
    QTest::addColumn<TargetSetup>("attempt");
    QTest::addColumn<QString>("expected");
    // Turns the outcome into one text to compare. WriteFailure is caught first because it would
    // also be caught as a runtime_error. The "(written) " prefix marks texts that went through
    // writeFailureText(), so a row cannot pass with the right words from the wrong route.
    const auto shown = [](const std::function<void()> &work) -> QString {
        try {
            work();
        } catch (const ProjectStore::WriteFailure &failure) {
            return QStringLiteral("(written) ") + ProjectStore::writeFailureText(failure, QStringLiteral("P.tavr"));
        } catch (const std::runtime_error &error) {
            return QString::fromUtf8(error.what());
        }
        return QStringLiteral("(no failure)");
    };
    // Makes each create call fail with the given error. It has to be called inside the row's
    // function, after any save that is meant to succeed; a row that called it while the table is
    // being built would affect other rows. The static is assigned separately so that each call
    // replaces the last error.
    const auto failing = [](int error) {
        static int injected = 0;
        injected = error;
        ProjectStore::setFaultInjectorForTesting([](ProjectStore::FileSystemCall call, const char *) {
            return call == ProjectStore::FileSystemCall::create ? injected : 0;
        });
    };
    const QString permission = QString::fromLocal8Bit(std::strerror(EACCES));
    const QString readOnly = QString::fromLocal8Bit(std::strerror(EROFS));
    QTest::newRow("first save, folder refused") << TargetSetup([=](const QString &dir) {
        failing(EACCES);
        return shown([&] { ProjectStore::save(oneLayerSnapshot(false), dir + QStringLiteral("/P.tavr"), std::nullopt); });
    }) << QStringLiteral("(written) \u201CP.tavr\u201D could not be saved: %1. Nothing was left in its place.").arg(permission);
    // The first save puts a project in place before calls start to fail, which is what changes the
    // closing sentence from "nothing was left" to "the previous project is unchanged".
    QTest::newRow("save over a project, read-only") << TargetSetup([=](const QString &dir) {
        ProjectStore::save(oneLayerSnapshot(false), dir + QStringLiteral("/P.tavr"), std::nullopt);
        failing(EROFS);
        return shown([&] { ProjectStore::save(oneLayerSnapshot(true), dir + QStringLiteral("/P.tavr"), std::nullopt); });
    }) << QStringLiteral("(written) \u201CP.tavr\u201D could not be saved: %1. The previous project is unchanged.").arg(readOnly);
    // Opening a pipe in the ordinary way waits for a writer, and none ever comes. The load must
    // notice the file's type instead of just reading it.
    QTest::newRow("a pipe as the manifest") << TargetSetup([=](const QString &dir) {
        ProjectStore::save(oneLayerSnapshot(false), dir + QStringLiteral("/P.tavr"), std::nullopt);
        QFile::remove(dir + QStringLiteral("/P.tavr/manifest.json"));
        ::mkfifo(QFile::encodeName(dir + QStringLiteral("/P.tavr/manifest.json")).constData(), 0600);
        return shown([&] { ProjectStore::load(dir + QStringLiteral("/P.tavr")); });
    }) << QStringLiteral("\u201Cmanifest.json\u201D inside the project is not a regular file (a folder, link, pipe or device). "
                         "The current document has not been replaced.");
    QTest::newRow("an image linked inside the project") << TargetSetup([=](const QString &dir) {
        ProjectStore::save(oneLayerSnapshot(false), dir + QStringLiteral("/P.tavr"), std::nullopt);
        const QString images = dir + QStringLiteral("/P.tavr/images/");
        // The project was saved without a mask, so the images folder holds a single file and the
        // first entry is the layer's image.
        const QString name = QDir(images).entryList(QDir::Files).value(0);
        QFile::rename(images + name, images + QStringLiteral("moved"));
        QFile::link(images + QStringLiteral("moved"), images + name);
        // The name contains the layer's id, so it is swapped for a fixed word to keep the expected
        // text readable.
        return shown([&] { ProjectStore::load(dir + QStringLiteral("/P.tavr")); }).replace(name, QStringLiteral("IMAGE"));
    }) << QStringLiteral("\u201CIMAGE\u201D inside the project is not a regular file (a folder, link, pipe or device). "
                         "The current document has not been replaced.");
    // The device is both outside the project and not a regular file. The expected text speaks of
    // the place outside, which fixes the order of the two checks. Reading the device would not
    // come to an end.
    QTest::newRow("an image linked to a device") << TargetSetup([=](const QString &dir) {
        ProjectStore::save(oneLayerSnapshot(false), dir + QStringLiteral("/P.tavr"), std::nullopt);
        const QString images = dir + QStringLiteral("/P.tavr/images/");
        const QString name = QDir(images).entryList(QDir::Files).value(0);
        QFile::remove(images + name);
        QFile::link(QStringLiteral("/dev/zero"), images + name);
        return shown([&] { ProjectStore::load(dir + QStringLiteral("/P.tavr")); }).replace(name, QStringLiteral("IMAGE"));
    }) << QStringLiteral("\u201CIMAGE\u201D inside the project is a link to a place outside the project, which a project "
                         "never holds. The current document has not been replaced.");
    QTest::newRow("a link loop as the target") << TargetSetup([=](const QString &dir) {
        QFile::link(dir + QStringLiteral("/M"), dir + QStringLiteral("/P.tavr"));
        QFile::link(dir + QStringLiteral("/P.tavr"), dir + QStringLiteral("/M"));
        return shown([&] { ProjectStore::save(oneLayerSnapshot(false), dir + QStringLiteral("/P.tavr"), std::nullopt); });
    }) << QStringLiteral("\u201CP.tavr\u201D is a link that leads round in a loop, so it was not replaced. Choose another name.");
}

void tst_ProjectStore::refusalTexts()
{
    QFETCH(TargetSetup, attempt);
    QFETCH(QString, expected);
    // The rows switch the injector on but not off, so it is removed here however the comparison
    // ends.
    const auto stopInjecting = qScopeGuard([] { ProjectStore::setFaultInjectorForTesting(nullptr); });
    QCOMPARE(attempt(m_dir.path()), expected);
}

void tst_ProjectStore::missingParentFolder()
{
    const QString parent = pathFor(QStringLiteral("absent"));
    try {
        ProjectStore::save(oneLayerSnapshot(false), parent + QStringLiteral("/New.tavr"), std::nullopt);
        QFAIL("saved into a missing folder");
    } catch (const std::runtime_error &error) {
        const QString text = QString::fromUtf8(error.what());
        // The project is first built in a hidden sibling named after the target. The part between
        // ".New.tavr." and ".tmp" varies from save to save, so only the start and the end of the
        // message are compared.
        QVERIFY2(text.startsWith(QStringLiteral("could not create %1/.New.tavr.").arg(parent)), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral(".tmp: ") + QString::fromLocal8Bit(std::strerror(ENOENT))), qPrintable(text));
        QVERIFY(logged(takeLog(), QStringLiteral("vellanor.io"), [&](const QString &message) { return message == text; }));
    }
    // A save creates the project folder but not the folders above it.
    QVERIFY(!QFileInfo::exists(parent));
}

void tst_ProjectStore::manifestSizeLimitOnSave()
{
    // Layers without pixels whose names fill the manifest to the byte.
    ProjectManifest manifest = emptyManifest();
    // Names may have up to 16,384 bytes. Starting at 16,000 leaves 384 to spare in each, which is
    // used below to fill the manifest to the exact byte.
    const QString name(16'000, QLatin1Char('n'));
    manifest.layers = {layer(0, name)};
    const qsizetype one = manifest.encoded().size();
    manifest.layers.push_back(layer(1, name));
    // The growth caused by a second layer, separator included. After that, count is the number of
    // layers that fit: the first one plus as many further ones as the remaining bytes hold.
    const qsizetype perLayer = manifest.encoded().size() - one;
    const int count = int((ProjectStore::maxManifestBytes - one) / perLayer) + 1;
    for (int i = 2; i < count; ++i) {
        manifest.layers.push_back(layer(i, name));
        // Ids must not repeat, so the number of the layer is spread over the last three bytes:
        // layer 300 ends in 0, 1, 44. The text of an id has the same length for each layer, which
        // keeps perLayer right.
        manifest.layers.back().id = QUuid(0x0f8fad5b, 0xd9cb, 0x469f, 0xa1, 0x65, 0x70, 0x86, 0x77, uchar(i >> 16),
                                          uchar(i >> 8), uchar(i));
    }
    const qsizetype needed = ProjectStore::maxManifestBytes - manifest.encoded().size();
    // The gap must fit into the spare room of the names. Below count * 384, a name's share of the
    // gap is at most 384, so it stays within 16,384 bytes.
    QVERIFY(needed >= 0 && needed < count * 384);
    // Shares the gap out evenly and gives one more byte to the first few names. For a gap of 1000
    // over 300 layers, each gets 3 and the first 100 one more: 900 + 100. The letter takes one
    // byte in the encoded text, so characters and bytes agree.
    for (int i = 0; i < count; ++i)
        manifest.layers[size_t(i)].name.append(QString(needed / count + (i < needed % count ? 1 : 0), QLatin1Char('n')));
    QCOMPARE(manifest.encoded().size(), ProjectStore::maxManifestBytes);

    const QString path = pathFor(QStringLiteral("Large.tavr"));
    ProjectStore::save(ProjectSnapshot{manifest, {}, {}}, path, std::nullopt);
    QCOMPARE(QFileInfo(path + QStringLiteral("/manifest.json")).size(), ProjectStore::maxManifestBytes);
    // One more letter puts the manifest a single byte over the limit, so together with the save
    // above the boundary is tested from both sides.
    manifest.layers[0].name.append(QLatin1Char('n'));
    try {
        ProjectStore::save(ProjectSnapshot{manifest, {}, {}}, path, std::nullopt);
        QFAIL("an oversized manifest was written");
    } catch (const ProjectError &error) {
        QCOMPARE(error.kind, ProjectError::overLimits);
        QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("too many layers or names too long")));
    }
}

// Each row takes the manifest with one layer of every kind, which is valid, and makes one change;
// the kind is what validate() must answer, with -1 for acceptance. Limits come in pairs where
// possible, the last allowed value beside the first refused one.
void tst_ProjectStore::validation_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<ManifestChange>("change");
    using Change = ManifestChange;
    auto row = [](const char *name, int kind, Change change) { QTest::newRow(name) << kind << change; };
    // Builds a stack of plain layers. The active layer is cleared because its id would no longer
    // be found, which is a fault of its own and would hide the count being tested. Ids start at 1,
    // so none of them is null.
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
    // Starts again from an empty manifest, so that the guides and the version are all that is
    // judged. Each guide gets an id and position of its own.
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
    // The limit applies to each side alone; a canvas 30,000 wide and 1 high is accepted.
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
    // An empty guide list is accepted in a version that does not know guides: what is refused is a
    // guide, not the field.
    row("no guides in version 1", -1, [&](ProjectManifest &m) {
        m = ProjectFixtures::emptyManifest();
        m.version = 1;
        m.guides = std::vector<CanvasGuide>{};
    });
    row("guide ids repeat", 0, [](ProjectManifest &m) { m.guides->push_back(m.guides->front()); });
    // Guide ids have to differ among themselves, but they may coincide with a layer's id.
    row("guide id of a layer", -1, [](ProjectManifest &m) { m.guides->front().id = fixedId(1); });
    row("guide too far", 0, [](ProjectManifest &m) { m.guides->front().position = -1'000'000.5; });
    row("guide NaN", 0, [](ProjectManifest &m) { m.guides->front().position = std::nan(""); });
    // The stored name must be exactly the one derived from the layer's id, down to the case of the
    // letters. That also rules out names that lead to another folder or to another layer's file.
    row("image name lower case", 0, onLayer(0, [](ProjectLayerRecord &r) { r.imageFile = uuidString(r.id).toLower() + ".png"; }));
    row("image name up a folder", 0, onLayer(0, [](ProjectLayerRecord &r) { r.imageFile = "../" + uuidString(r.id) + ".png"; }));
    row("mask name of another layer", 0, onLayer(0, [](ProjectLayerRecord &r) { r.maskFile = uuidString(fixedId(2)) + ".mask.png"; }));
    row("name of spaces", 0, onLayer(0, [](ProjectLayerRecord &r) { r.name = QStringLiteral("   "); }));
    row("name of 16384 bytes", -1, onLayer(0, [](ProjectLayerRecord &r) { r.name = QString(16'384, QLatin1Char('a')); }));
    // The limit counts UTF-8 bytes, not characters: 5,462 euro signs at three bytes each make
    // 16,386, although the name has far fewer than 16,384 characters.
    row("name of 16386 bytes", 0, onLayer(0, [](ProjectLayerRecord &r) { r.name = QString(5'462, QChar(0x20AC)); }));
    row("opacity 0", -1, onLayer(0, [](ProjectLayerRecord &r) { r.opacity = 0.0; }));
    row("opacity -0.01", 0, onLayer(0, [](ProjectLayerRecord &r) { r.opacity = -0.01; }));
    row("opacity 1.01", 0, onLayer(0, [](ProjectLayerRecord &r) { r.opacity = 1.01; }));
    row("opacity NaN", 0, onLayer(0, [](ProjectLayerRecord &r) { r.opacity = std::nan(""); }));
    row("transform too wide", 0, onLayer(6, [](ProjectLayerRecord &r) { r.transform.width = 300'001; }));
    row("mask placement invalid", 0, onLayer(0, [](ProjectLayerRecord &r) { r.maskPlacement->x = INFINITY; }));
    row("mask enabled without mask", 0, onLayer(2, [](ProjectLayerRecord &r) { r.maskEnabled = true; }));
    row("mask placement without mask", 0, onLayer(2, [](ProjectLayerRecord &r) { r.maskPlacement = placement(0, 0, 1, 1); }));
    // Makes a manifest of one bare layer in the given version. Opacity, blend mode and the group
    // flag are cleared because they are tied to later versions; otherwise an old version would be
    // refused for them and not for the change under test.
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
    // From here pairs of rows find the version in which a feature becomes allowed: groups 2,
    // opacity 3, masks 4, live masks 5, group masks 6, invert 7, group opacity 8, blur 9. Further
    // down follow text colour runs with 10 and font runs with 11. A new format version needs a row
    // on each side of its boundary.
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
        // front() is the borrowing layer until the insertion below puts the source ahead of it, so
        // the reference has to be set first.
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
    row("adjustment levels black at white", 0, onLayer(3, [](ProjectLayerRecord &r) { r.adjustment->levels.ranges[0].black = 255; }));
    row("adjustment hue shift too large", 0, onLayer(3, [](ProjectLayerRecord &r) {
        r.adjustment->hsvSettings->adjustments[ColorRange::blues] = RangeAdjustment{361, 0, 0};
    }));
    row("text without pixels", 0, onLayer(4, [](ProjectLayerRecord &r) { r.imageFile.reset(); }));
    row("text font runs in version 10", 0, [](ProjectManifest &m) { m.version = 10; });
    // Font runs need version 11, so they are removed before the version is lowered. Otherwise the
    // manifest would be refused for them, and the row would say nothing about colour runs.
    row("text colour runs in version 10", -1, [](ProjectManifest &m) { m.version = 10; m.layers[4].text->fontRuns.reset(); });
    row("text colour runs in version 9", 0, [](ProjectManifest &m) { m.version = 9; m.layers[4].text->fontRuns.reset(); });
    row("text run list empty", 0, onLayer(4, [](ProjectLayerRecord &r) { r.text->colorRuns->clear(); }));
    row("text runs overlap", 0, onLayer(4, [](ProjectLayerRecord &r) { (*r.text->colorRuns)[1].location = 3; }));
    row("text run past the end", 0, onLayer(4, [](ProjectLayerRecord &r) { (*r.text->colorRuns)[1].length = 6; }));
    // With a length this large, location plus length does not fit into 64 bits for any location
    // above zero. The bounds check has to refuse the run without depending on that sum.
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
    // The image name is changed along with the id; left as it was, it would be refused for not
    // matching, and the repeated id would go untested.
    row("ids repeat", 0, onLayer(6, [](ProjectLayerRecord &r) { r.id = fixedId(1); r.imageFile = uuidString(r.id) + ".png"; }));
    row("parent not a group", 0, onLayer(2, [](ProjectLayerRecord &r) { r.parentID = fixedId(1); }));
    row("parent unknown", 0, onLayer(2, [](ProjectLayerRecord &r) { r.parentID = fixedId(98); }));
    // The group at index 1 has fixedId(2). It becomes a child of the new group, which is itself a
    // child of fixedId(2), so following the parents goes round between the two.
    row("groups loop", 0, [](ProjectManifest &m) {
        ProjectLayerRecord other = layer(8, QStringLiteral("Other group"));
        other.isGroup = true;
        other.parentID = fixedId(2);
        m.layers[1].parentID = other.id;
        m.layers.push_back(other);
    });
    // The active layer's id stays set while the layers go, so it now refers to nothing.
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
        // Reached only if validate() returned, so a row that expects a refusal fails here.
        QCOMPARE(-1, kind);
    } catch (const ProjectError &error) {
        QCOMPARE(int(error.kind), kind);
        // The error carries the version it found, which the message to the user is made from.
        if (kind == ProjectError::unsupportedFormatVersion)
            QCOMPARE(error.version, std::optional<long long>(manifest.version));
    }
}

// Each row receives the folder of a valid saved project and a second folder outside it, and spoils
// the project on disk. The kind expected of the load uses the same numbers as refusalKind(). A
// link leading out of the project is answered with 0, and something inside it that is not a
// regular file with 3.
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
    // The link leads nowhere, though its text stays within the project. It is answered as an
    // invalid project (0), unlike an image that is simply absent (2).
    QTest::newRow("image link dangling") << 0 << Spoil([=](const QString &project, const QString &) {
        QFile::remove(project + image);
        QFile::link(project + "/gone.png", project + image);
    });
    // The layer file itself is an ordinary file here; it is the folder above it that leads
    // outside. Checking just the last part of the path would miss this.
    QTest::newRow("images folder linked outside") << 0 << Spoil([=](const QString &project, const QString &outside) {
        QDir().rename(project + "/images", outside + "/images");
        QFile::link(outside + "/images", project + "/images");
    });
    QTest::newRow("image a folder") << 3 << Spoil([=](const QString &project, const QString &) {
        QFile::remove(project + image);
        QDir().mkdir(project + image);
    });
    // The contents decide, not the name: a readable JPEG under a .png name counts as a damaged
    // image.
    QTest::newRow("JPEG named png") << 2 << Spoil([=](const QString &project, const QString &) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "jpeg").write(TestSupport::solidImage(4, 3, 10, 20, 30, 255).convertToFormat(QImage::Format_RGB32));
        writeBytes(project + image, bytes);
    });
    QTest::newRow("not an image") << 2 << replaceWith(image, "plain text, not pixels");
    // The first 120 bytes keep the header of a 64 by 64 picture but not all of its pixel data, so
    // the failure comes while decoding.
    QTest::newRow("truncated PNG") << 2 << Spoil([=](const QString &project, const QString &) {
        writeBytes(project + image, pngOf(colourRaster(64, 64, 3)).left(120));
    });
    QTest::newRow("16-bit PNG") << 2 << replaceWith(image, pngOf(colourRaster(4, 3, 1).convertToFormat(QImage::Format_RGBA64)));
    QTest::newRow("16-bit grey mask") << 2 << replaceWith(mask, pngOf(greyRaster(4, 3, 1).convertToFormat(QImage::Format_Grayscale16)));
    // Masks have to be grey without alpha, and a breach is an invalid project (0). A 16-bit file
    // is refused as a damaged image (2) for masks and layers alike. Layers may be paletted, RGB or
    // grey, and those rows load.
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
    // Shape values that are finite but out of range do not stop a load, unlike the effect opacity
    // above. The changes to badShape add up from row to row: the next one has the negative line
    // width as well.
    QTest::newRow("shape line width negative") << -1 << replaceWith("/manifest.json", badShape.encoded());
    badShape.layers[0].shape->red = 2;
    badShape.layers[0].shape->cornerRadius = -4;
    QTest::newRow("shape colour and corner out of range") << -1 << replaceWith("/manifest.json", badShape.encoded());
    // Swaps the number for a string in the encoded text. This depends on the encoder writing the
    // field exactly as "red": 2; with another spelling nothing would be replaced, the project
    // would load and the row would fail.
    QTest::newRow("shape not a number") << 0 << replaceWith("/manifest.json", QString::fromUtf8(badShape.encoded())
                                                                                 .replace(QStringLiteral("\"red\": 2"), QStringLiteral("\"red\": \"2\""))
                                                                                 .toUtf8());
    // The format name is judged before the version: a foreign file with a high version is not
    // called a newer project.
    QTest::newRow("foreign format, newer version") << 0 << replaceWith("/manifest.json", R"({"format": "com.example", "version": 12})");
    QTest::newRow("manifest a FIFO") << 3 << Spoil([](const QString &project, const QString &) {
        QFile::remove(project + "/manifest.json");
        QCOMPARE(::mkfifo(QFile::encodeName(project + "/manifest.json").constData(), 0600), 0);
    });
    QTest::newRow("image a FIFO") << 3 << Spoil([=](const QString &project, const QString &) {
        QFile::remove(project + image);
        QCOMPARE(::mkfifo(QFile::encodeName(project + image).constData(), 0600), 0);
    });
    // Both sides are within 30,000, so the size does not refuse these two files; the colour type
    // and the bit depth do. The answer has to come from the header, because 30,000 by 26,666 is
    // nearly 800 million pixels, and the file has no pixel data to match.
    QTest::newRow("huge RGB mask, header only") << 0 << replaceWith(mask, pngHeaderOnly(30'000, 26'666, 2, 8));
    QTest::newRow("huge 16-bit layer, header only") << 2 << replaceWith(image, pngHeaderOnly(30'000, 26'666, 6, 16));
    QTest::newRow("image over 512 MiB") << 3 << Spoil([=](const QString &project, const QString &) {
        // Opened for reading and writing, so the saved PNG stays in front and zeros follow it. Its
        // header is still good; the file's length is the one thing wrong.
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
    // Spaces after the closing brace are allowed in JSON, so the file reaches the limit exactly
    // and still means the same. One more space must be refused for its size although the contents
    // are valid.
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
    // The layers field has the wrong type for the versions known here. The load must look at the
    // version before the other fields; otherwise a newer project would be reported as damaged
    // rather than as newer.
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
    // Version 11.0 is not taken for a newer one: with size and other fields absent, the answer is
    // that the project is invalid.
    writeBytes(path + QStringLiteral("/manifest.json"), R"({"format": "com.tavrisk.project", "version": 11.0, "layers": []})");
    QCOMPARE(refusalKind([&] { ProjectStore::load(path); }), int(ProjectError::invalidProject));
}

void tst_ProjectStore::oversizedImageRefusedBeforeDecoding()
{
    // The header claims 30,001 pixels but the pixel data is cut off: decoding it would fail with
    // a damaged image, so the over-limits answer shows the header was judged first.
    const QString path = pathFor(QStringLiteral("Wide.tavr"));
    ProjectStore::save(oneLayerSnapshot(false), path, std::nullopt);
    // Random pixels hardly compress, so the file is mostly pixel data and cutting it in half
    // leaves the header whole. The fixed seed makes the bytes the same in every run.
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
    // The counterpart: the same cut with an allowed width is reported as damaged, which proves
    // that the file above could not have been decoded either.
    writeBytes(file, cutPng(3'000));
    QCOMPARE(refusalKind([&] { ProjectStore::load(path); }), int(ProjectError::damagedImage));
}

void tst_ProjectStore::imageFormatsOnLoad()
{
    const QString path = pathFor(QStringLiteral("Formats.tavr"));
    const ProjectSnapshot snapshot = oneLayerSnapshot(true);
    ProjectStore::save(snapshot, path, std::nullopt);
    // Going to a palette changes colours, so the loaded image is compared with the paletted
    // picture and not with the raster it was made from.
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
    // Thumbnails fit into 96 pixels on the longer side: 100 by 50 is scaled by 0.96 to 96 by 48. A
    // picture of 40 by 40 is not enlarged. For 10,000 by 1 the height would round to nothing and
    // is held at 1.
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
    // Equal cache keys mean that the two images share one block of pixels: a raster small enough
    // to be its own thumbnail is not stored twice.
    const ImportedImage small = loaded.images.at(fixedId(2));
    QCOMPARE(small.thumbnail.cacheKey(), small.image().cacheKey());
}

void tst_ProjectStore::killedSaveLeavesACompleteProject_data()
{
    QTest::addColumn<bool>("sharing");
    QTest::addColumn<bool>("ownFiles");
    QTest::newRow("two projects") << false << false;
    // Each save then copies the files of the rasters the two share from the project it replaces.
    QTest::newRow("one layer apart, the rest copied") << true << false;
    // What the user keeps in the folder is there after every kill.
    QTest::newRow("with the user's own files") << false << true;
}

void tst_ProjectStore::killedSaveLeavesACompleteProject()
{
    // A child process saves two projects in turn over one folder until it is killed at a varying
    // moment; the folder must then hold one of the two, complete, every time.
    QFETCH(bool, sharing);
    QFETCH(bool, ownFiles);
    const QString path = pathFor(QStringLiteral("Crash.tavr"));
    const ProjectSnapshot first = sharing ? smallSnapshot(3, 1) : smallSnapshot(2, 1);
    // In the sharing case the two differ in the pixels of layer 2 alone, so the other files can be
    // copied from the project being replaced. In the other cases layer count and size differ,
    // which makes a mixture easy to tell.
    const ProjectSnapshot projects[2] = {first, sharing ? withNewPixels(first, fixedId(2), 77) : smallSnapshot(1, 9)};
    // The kills are spread over a few save durations of this machine, so that they land before,
    // inside and after the swap.
    QElapsedTimer timer;
    timer.start();
    ProjectStore::save(projects[1], path, std::nullopt);
    // projects[0] is on disk when the loop starts, which is why the child begins with projects[1].
    ProjectStore::save(projects[0], path, std::nullopt);
    const std::map<QString, QByteArray> own = ownFiles ? placeOwnFiles(path) : std::map<QString, QByteArray>();
    // Half of the measured time, in microseconds: 8 ms for both saves are 8,000,000 ns, and
    // divided by 2,000 that gives 4,000. The kill then comes between 1,000 and 12,000 microseconds
    // after the fork. The clamp keeps the wait sensible on very fast and very slow disks.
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
            // Messages are dropped in the child, which would otherwise add to its own copy of the
            // log with every save until it is killed.
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
            for (int i = 1;; ++i) {
                try {
                    ProjectStore::save(projects[i % 2], path, std::nullopt);
                } catch (...) {
                    // _exit ends the child at once, without running exit handlers inherited from
                    // the parent. The status 3 is then seen below as a child that was not killed
                    // by a signal, and the test fails.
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
        // The folder must load and equal one of the two projects as a whole. Either is right,
        // since the kill can fall on both sides of the swap.
        QVERIFY2(isOld || isNew, qPrintable(QStringLiteral("round %1: neither project").arg(round)));
        QVERIFY2(ownFilesDifferences(path, own).isEmpty(), qPrintable(QStringLiteral("round %1: ").arg(round) + ownFilesDifferences(path, own)));
        (isOld ? sawOld : sawNew)++;

        // Only hidden staging folders may be left beside the project.
        for (const QString &entry :
         QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry == QStringLiteral("Crash.tavr"))
                continue;
            // A killed save cannot tidy up, so hidden staging folders named after the project are
            // accepted. They are removed here to keep each round's listing to what that round
            // left.
            QVERIFY2(entry.startsWith(QStringLiteral(".Crash.tavr.")) && entry.contains(QStringLiteral(".tmp")), qPrintable(entry));
            QDir(m_dir.filePath(entry)).removeRecursively();
        }
    }
    // The counts are printed and not checked, because how often a kill falls before or after the
    // swap depends on the machine.
    std::fprintf(stderr, "killed saves (one save %lld us): old project %d times, new project %d times\n",
                 saveMicroseconds, sawOld, sawNew);
}

void tst_ProjectStore::unchangedFilesAreCopied()
{
    // A project whose second layer another program wrote (the same pixels in other bytes), and
    // whose first layer's mask too.
    const QString path = pathFor(QStringLiteral("Copies.tavr"));
    const ProjectSnapshot saved = smallSnapshot(3, 1);
    ProjectStore::save(saved, path, std::nullopt);
    const QString images = path + QStringLiteral("/images/");
    const QString second = images + uuidString(fixedId(2)) + QStringLiteral(".png");
    const QString firstMask = images + uuidString(fixedId(1)) + QStringLiteral(".mask.png");
    const QByteArray secondBytes = otherPngOf(saved.images.at(fixedId(2)).image());
    const QByteArray maskBytes = otherPngOf(saved.masks.at(fixedId(1)).image());
    // If both encodings gave the same bytes, a copied file could not be told from one encoded
    // afresh, and the checks below would prove nothing.
    QVERIFY(secondBytes != bytesOf(second));
    writeBytes(second, secondBytes);
    writeBytes(firstMask, maskBytes);

    // Opened, one layer edited, saved over itself: the files of the rasters left alone are
    // copied as they are, the edited layer is encoded, and the project loads as the document.
    const ProjectSnapshot loaded = ProjectStore::load(path);
    const ProjectSnapshot edited = withNewPixels(loaded, fixedId(1), 42);
    ProjectStore::save(edited, path, std::nullopt);
    QCOMPARE(bytesOf(second), secondBytes);
    QCOMPARE(bytesOf(firstMask), maskBytes);
    const QString first = images + uuidString(fixedId(1)) + QStringLiteral(".png");
    QCOMPARE(bytesOf(first), storedPngOf(edited.images.at(fixedId(1)).image()));
    const ProjectSnapshot reloaded = ProjectStore::load(path);
    QVERIFY2(differences(edited, reloaded).isEmpty(), qPrintable(differences(edited, reloaded)));

    // Saved again unchanged: every file is the one the last save wrote.
    ProjectStore::save(edited, path, std::nullopt);
    QCOMPARE(bytesOf(second), secondBytes);
    QCOMPARE(bytesOf(first), storedPngOf(edited.images.at(fixedId(1)).image()));
    QVERIFY(differences(edited, ProjectStore::load(path)).isEmpty());

    // A layer that takes over another layer's raster gets a copy of that layer's file.
    ProjectSnapshot shared = edited;
    // Layer 3 now holds the very raster of layer 2, so the file to copy is found through the
    // raster and not through the layer's id.
    shared.images.insert_or_assign(fixedId(3), edited.images.at(fixedId(2)));
    ProjectStore::save(shared, path, std::nullopt);
    QCOMPARE(bytesOf(images + uuidString(fixedId(3)) + QStringLiteral(".png")), secondBytes);
    QVERIFY(differences(shared, ProjectStore::load(path)).isEmpty());

    // Saved somewhere else, nothing is copied: the files of another project are not trusted.
    const QString elsewhere = pathFor(QStringLiteral("Elsewhere.tavr"));
    ProjectStore::save(shared, elsewhere, std::nullopt);
    QCOMPARE(bytesOf(elsewhere + QStringLiteral("/images/") + uuidString(fixedId(2)) + QStringLiteral(".png")),
             storedPngOf(shared.images.at(fixedId(2)).image()));

    // A copied file that cannot be read fails the save with the store's message, and the
    // previous project stays as it was.
    ProjectSnapshot reopened = ProjectStore::load(path);
    const ProjectSnapshot previous = reopened;
    reopened = withNewPixels(reopened, fixedId(1), 43);
    // The injector captures nothing, so the path is passed through a static. Only reads of this
    // one file fail, which leaves the rest of the save running normally up to that point.
    static QByteArray unreadable;
    unreadable = QFile::encodeName(second);
    ProjectStore::setFaultInjectorForTesting([](ProjectStore::FileSystemCall call, const char *file) {
        return call == ProjectStore::FileSystemCall::read && unreadable == file ? EIO : 0;
    });
    const auto stopInjecting = qScopeGuard([] { ProjectStore::setFaultInjectorForTesting(nullptr); });
    QString message;
    try {
        ProjectStore::save(reopened, path, std::nullopt);
    } catch (const std::runtime_error &error) {
        message = QString::fromUtf8(error.what());
    }
    // The message stays empty if the save goes through, so this comparison also fails when no
    // error was raised.
    QCOMPARE(message, QStringLiteral("could not read %1: %2").arg(second, QString::fromLocal8Bit(std::strerror(EIO))));
    ProjectStore::setFaultInjectorForTesting(nullptr);
    QVERIFY(differences(previous, ProjectStore::load(path)).isEmpty());
    QCOMPARE(bytesOf(second), secondBytes);
}

void tst_ProjectStore::filesChangedOnDiskAreEncodedAfresh_data()
{
    QTest::addColumn<FolderChange>("change"); // (the file of the second layer, a scratch path)
    QTest::addColumn<bool>("whileCopying");   // made while the save copies the file, not before
    QTest::newRow("rewritten with more pixels") << FolderChange([](const QString &file, const QString &) {
        writeBytes(file, otherPngOf(colourRaster(60, 30, 9)));
    }) << false;
    // The bytes are untouched; a different modification time alone must be enough to stop the file
    // from being copied.
    QTest::newRow("its time changed") << FolderChange([](const QString &file, const QString &) {
        const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    }) << false;
    // Size, bytes and modification time are all the same as before, but another file now stands at
    // the path. Comparing size and time alone would not notice.
    QTest::newRow("replaced by a copy with its time") << FolderChange([](const QString &file, const QString &scratch) {
        QVERIFY(QFile::copy(file, scratch));
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
        const timespec times[2] = {status.st_atim, status.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(scratch).constData(), times, 0), 0);
        QCOMPARE(std::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(file).constData()), 0);
    }) << false;
    // The original file is still there, reached through a link at the old path. A check that
    // followed the link would find the same contents and the same modification time.
    QTest::newRow("a link to itself elsewhere") << FolderChange([](const QString &file, const QString &scratch) {
        QCOMPARE(std::rename(QFile::encodeName(file).constData(), QFile::encodeName(scratch).constData()), 0);
        QVERIFY(QFile::link(scratch, file));
    }) << false;
    QTest::newRow("deleted") << FolderChange([](const QString &file, const QString &) { QVERIFY(QFile::remove(file)); })
                           << false;
    QTest::newRow("its time changed while it is copied") << FolderChange([](const QString &file, const QString &) {
        const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    }) << true;
}

void tst_ProjectStore::filesChangedOnDiskAreEncodedAfresh()
{
    // The second layer's file holds its pixels in another program's bytes when the project is
    // opened; changed on disk afterwards, it is not copied but encoded from the document.
    QFETCH(FolderChange, change);
    QFETCH(bool, whileCopying);
    const QString path = pathFor(QStringLiteral("Changed.tavr"));
    const ProjectSnapshot saved = smallSnapshot(3, 2);
    ProjectStore::save(saved, path, std::nullopt);
    const QString second = path + QStringLiteral("/images/") + uuidString(fixedId(2)) + QStringLiteral(".png");
    writeBytes(second, otherPngOf(saved.images.at(fixedId(2)).image()));
    const ProjectSnapshot loaded = ProjectStore::load(path);

    static std::function<void()> onCopy;
    static QByteArray copied;
    static int reads;
    // The function holds references to this call's locals, so it must not be called after the test
    // returns. Each row assigns it anew along with the other statics.
    onCopy = [&] { change(second, pathFor(QStringLiteral("scratch.png"))); };
    copied = QFile::encodeName(second);
    reads = 0;
    if (whileCopying) {
        // The first read opens the file, the next ones copy it.
        ProjectStore::setFaultInjectorForTesting([](ProjectStore::FileSystemCall call, const char *file) {
            // The counter passes 2 just once, so the change is made a single time, after the store
            // has opened the file and while it is copying.
            if (call == ProjectStore::FileSystemCall::read && copied == file && ++reads == 2)
                onCopy();
            return 0;
        });
    } else {
        onCopy();
    }
    const auto stopInjecting = qScopeGuard([] { ProjectStore::setFaultInjectorForTesting(nullptr); });
    ProjectStore::save(withNewPixels(loaded, fixedId(1), 5), path, std::nullopt);
    ProjectStore::setFaultInjectorForTesting(nullptr);
    // Proves that the row tested what it says: the change hit a copy already under way. In the
    // other rows the injector is not installed and the count stays at 0.
    QCOMPARE(reads >= 2, whileCopying);
    // The file was in another program's bytes, so finding the store's own encoding here means that
    // it was encoded from the document and neither copied nor left half written.
    QCOMPARE(bytesOf(second), storedPngOf(loaded.images.at(fixedId(2)).image()));
    QVERIFY(!QFileInfo(second).isSymLink());
    const ProjectSnapshot reloaded = ProjectStore::load(path);
    QVERIFY2(differences(withNewPixels(loaded, fixedId(1), 5), reloaded).isEmpty(),
             qPrintable(differences(withNewPixels(loaded, fixedId(1), 5), reloaded)));
}

void tst_ProjectStore::freedSnapshotIsNotMistakenForANewOne()
{
    // Painted layers are held as tiled snapshots. One saved, then freed, and a new one made in
    // its place: the new one's pixels are saved, never the file of the one that went.
    const auto painted = [](int seed) {
        const QImage pixels = colourRaster(26, 12, seed);
        const QRectF frame(0, 0, 26, 12);
        // Builds the layer as a tiled snapshot laid over an empty base of the same frame, the form
        // in which painted layers reach the store.
        return ImportedImage(RasterSnapshot::replacing(ImportedImage(pixels, QImage(), QStringLiteral("base")), frame,
                                                       {}, frame, false, 0),
                             QImage(), QStringLiteral("Painted"));
    };
    const QString path = pathFor(QStringLiteral("Painted.tavr"));
    const QString file = path + QStringLiteral("/images/") + uuidString(fixedId(1)) + QStringLiteral(".png");
    ProjectSnapshot project = smallSnapshot(2, 2);
    for (int round = 0; round < 20; ++round) {
        // With the old raster freed before the new one is made, the allocator may hand out the
        // same address again; twenty rounds give it the chance. A store that knew rasters by
        // address alone would then copy the previous round's file.
        project.images.erase(fixedId(1)); // freed first, so that the next may take its place
        project.images.emplace(fixedId(1), painted(round));
        ProjectStore::save(project, path, std::nullopt);
        QCOMPARE(bytesOf(file), storedPngOf(colourRaster(26, 12, round)));
    }
    QVERIFY(differences(project, ProjectStore::load(path)).isEmpty());
}

// Supplies main() with a core application and no windows, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_ProjectStore)
namespace {

// A project of one layer holding the picture.
ProjectSnapshot pictureProject(const QImage &picture)
{
    // The single layer has fixedId(1) and covers the canvas exactly, which is sized to the
    // picture.
    ProjectSnapshot snapshot;
    snapshot.manifest = emptyManifest(picture.width(), picture.height());
    ProjectLayerRecord record = layer(1, QStringLiteral("Picture"));
    record.transform = placement(0, 0, picture.width(), picture.height());
    givePixels(record);
    snapshot.manifest.layers.push_back(record);
    snapshot.images.insert_or_assign(record.id, raster(picture));
    return snapshot;
}

// How often the file of that name in the folder was opened since the last call.
int opensOf(int watch, const QByteArray &name)
{
    int opens = 0;
    // The bytes are read as inotify_event structures, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[16384];
    // The descriptor does not block: once the queue is empty, read() returns -1 and the loop ends.
    // The function can therefore be called again and again while waiting.
    for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char *at = buffer; at < buffer + length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            // Events on the watched folder itself carry no name. The name field is padded with
            // zero bytes, so it is compared as a C string and not by its length.
            if (event->len > 0 && name == event->name)
                ++opens;
            // Records vary in length, each being the fixed part plus its own name field, so the
            // step has to be worked out from the record just read.
            at += sizeof(inotify_event) + event->len;
        }
    }
    return opens;
}

} // namespace

// A layer's file rewritten in place by another program with another picture while the project
// is loaded (as soon as the decode opens it): the load is refused, saying that the file changed
// while it was read, or holds one of the two pictures whole; never a mix of the two.
void tst_ProjectStore::imageRewrittenWhileLoadedIsRefused()
{
    // Noise hardly compresses, which makes the files large and the decode long enough for a
    // rewrite to fall into it.
    const QImage first = TestSupport::noiseImage(1500, 1000, 51, 255);
    const QImage second = TestSupport::noiseImage(1500, 1000, 52, 255);
    const QString path = pathFor(QStringLiteral("Rewritten.tavr"));
    const QString other = pathFor(QStringLiteral("Other.tavr"));
    ProjectStore::save(pictureProject(first), path, std::nullopt);
    ProjectStore::save(pictureProject(second), other, std::nullopt);
    const QString asset = QStringLiteral("images/") + *pictureProject(first).manifest.layers.front().imageFile;
    const auto bytesOf = [](const QString &file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    const QByteArray before = bytesOf(path + u'/' + asset);
    const QByteArray after = bytesOf(other + u'/' + asset);
    QVERIFY(!before.isEmpty() && !after.isEmpty());
    // The two allowed results are taken from undisturbed loads, so they have been through the same
    // decoding as the raced ones.
    const QImage wholeFirst = ProjectStore::load(path).images.begin()->second.image();
    const QImage wholeSecond = ProjectStore::load(other).images.begin()->second.image();

    int refused = 0;
    for (int run = 0; run < 5; ++run) {
        // Each run leaves the other picture in the file, so the first one is put back before the
        // next load starts.
        QFile restore(path + u'/' + asset);
        QVERIFY(restore.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(restore.write(before), before.size());
        restore.close();
        QThread::msleep(20); // the rewrite falls into a later tick of the file system's clock
        // The watch is set up after the file has been restored; the opening above would otherwise
        // be counted as one of the load's.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(path + QStringLiteral("/images")).constData(), IN_OPEN) >= 0);
        QImage loaded;
        QString refusal;
        std::thread loading([&] {
            try {
                loaded = ProjectStore::load(path).images.begin()->second.image();
            } catch (const ProjectError &error) {
                refusal = QString::fromUtf8(error.what());
            }
        });
        // The header is read on the first open, the pixels on the second.
        const QByteArray name = QFile::encodeName(QFileInfo(asset).fileName());
        // Waiting ends after ten seconds even if the file is opened fewer than twice, so a load
        // that fails early cannot hang the test.
        QDeadlineTimer deadline(10000);
        for (int opens = 0; opens < 2 && !deadline.hasExpired();)
            opens += opensOf(watch, name);
        // Opened without truncation, so the old bytes stay in place beyond the writing position.
        // The file is then for a while a real mixture of two pictures, which is what the load has
        // to detect.
        const int descriptor = ::open(QFile::encodeName(path + u'/' + asset).constData(), O_WRONLY | O_CLOEXEC);
        // Writes pieces of 64 KiB, the last one shorter, so that the reader can come in between.
        // The length is cut afterwards, in case the new file is shorter than the old.
        for (qsizetype at = 0; descriptor >= 0 && at < after.size(); at += 65536)
            QVERIFY(::write(descriptor, after.constData() + at, size_t(std::min<qsizetype>(65536, after.size() - at))) > 0);
        QCOMPARE(::ftruncate(descriptor, after.size()), 0);
        ::close(descriptor);
        loading.join();
        ::close(watch);
        if (!refusal.isEmpty()) {
            QCOMPARE(refusal, QStringLiteral("\u201C%1\u201D inside the project changed while it was being read. "
                                             "The current document has not been replaced.").arg(asset));
            ++refused;
        } else {
            QVERIFY2(loaded == wholeFirst || loaded == wholeSecond, "a mix of two pictures was loaded");
        }
    }
    qInfo("%d of 5 loads refused the image rewritten while it was read", refused);
    // At least one load must have been refused; if none was, the rewrites missed the reads and the
    // test showed nothing.
    QVERIFY(refused > 0);
}

#include "tst_ProjectStore.moc"

namespace {

struct RecordedCall
{
    ProjectStore::FileSystemCall call;
    QByteArray path;
    // Noted at the moment of the call, because the path may be gone or renamed by the time the
    // save has ended. actionsFor() needs it to tell the sync of a folder from that of a file.
    bool onFolder;
};

// Guards the two lists below, so the injector may be called from more than one thread.
QMutex callMutex;
std::vector<RecordedCall> recordedCalls;
// A call is identified by its position alone, so the method relies on a repeated save making its
// calls in the same order as the recorded one.
std::vector<size_t> failingCalls; // indices into the calls of one save

// Notes the call and answers with EIO if its position is among the failing ones. The index is
// taken before the entry is added, so the first call is number 0. With no failing positions it
// only records.
int recordAndFail(ProjectStore::FileSystemCall call, const char *path)
{
    const QMutexLocker locker(&callMutex);
    const size_t index = recordedCalls.size();
    struct stat status {};
    recordedCalls.push_back({call, QByteArray(path), ::stat(path, &status) == 0 && S_ISDIR(status.st_mode)});
    return std::find(failingCalls.begin(), failingCalls.end(), index) != failingCalls.end() ? EIO : 0;
}

// The start of the message a failure of the call must give; empty when it must not fail a save.
QStringList actionsFor(ProjectStore::FileSystemCall call, bool onFolder)
{
    using C = ProjectStore::FileSystemCall;
    switch (call) {
    case C::create:
        // Two wordings are allowed for the calls below where the position in the save decides
        // which message applies; either one passes.
        return {QStringLiteral("could not create"), QStringLiteral("could not write")};
    case C::write:
        return {QStringLiteral("could not write")};
    case C::fsync:
        return {onFolder ? QStringLiteral("could not sync") : QStringLiteral("could not write")};
    case C::rename:
        // A rename can belong to the replacement itself, to moving the project or to a step whose
        // failure does not matter. The empty entry allows the save to succeed in the last case.
        return {QStringLiteral("could not replace"), QStringLiteral("could not move the project to"), QString()};
    case C::exchange:
        return {QStringLiteral("could not replace")};
    case C::remove:
        // Clearing away old files happens beside the real work, so a failure there must not be
        // reported as a failed save.
        return {QString()};
    case C::read:
        return {QStringLiteral("could not read")};
    case C::link:
        return {QString()}; // the file is copied instead
    }
    // An empty list matches no outcome at all, so a kind of call without a case above would fail
    // the test and not slip through.
    return {};
}

} // namespace

void tst_ProjectStore::failedCallsLeaveAWholeProject_data()
{
    QTest::addColumn<int>("mode"); // 0: first save, 1: exchange, 2: two renames, 3: exchange after copies
    QTest::newRow("first save") << 0;
    QTest::newRow("over a project") << 1;
    QTest::newRow("over a project, no exchange") << 2;
    QTest::newRow("over a project, copying its unchanged files") << 3;
    // Mode 4 uses the normal exchange like mode 1, but with the user's files placed in the
    // project, whose carrying over adds calls that can fail.
    QTest::newRow("over a project holding the user's own files") << 4;
}

void tst_ProjectStore::failedCallsLeaveAWholeProject()
{
    QFETCH(int, mode);
    const QString path = pathFor(QStringLiteral("Faults.tavr"));
    const ProjectSnapshot before = smallSnapshot(2, 1);
    const ProjectSnapshot after = mode == 3 ? withNewPixels(before, fixedId(2), 31) : smallSnapshot(1, 2);
    std::map<QString, QByteArray> own; // the user's files, in mode 4
    // A fresh folder (with the previous project unless it is the first save), then the injector.
    const auto prepare = [&](const std::vector<size_t> &failing) {
        ProjectStore::setFaultInjectorForTesting(nullptr);
        cleanup();
        ProjectStore::ExchangeFunction exchange = nullptr;
        if (mode == 2)
            exchange = [](const char *, const char *) { return failExchange(EINVAL); };
        ProjectStore::setExchangeFunctionForTesting(exchange);
        if (mode != 0)
            ProjectStore::save(before, path, std::nullopt);
        if (mode == 4)
            own = placeOwnFiles(path);
        const QMutexLocker locker(&callMutex);
        recordedCalls.clear();
        failingCalls = failing;
        ProjectStore::setFaultInjectorForTesting(recordAndFail);
    };
    const auto cleanInjector = qScopeGuard([] { ProjectStore::setFaultInjectorForTesting(nullptr); });

    // A save without faults names every call; then each is failed in turn, and after the parent
    // folder's sync each later call is failed beside it (a failed sync undoes the swap).
    prepare({});
    ProjectStore::save(after, path, std::nullopt);
    // Copied, because each later prepare() empties the recorded list while the cases still need
    // the original calls.
    const std::vector<RecordedCall> calls = recordedCalls;
    QVERIFY(calls.size() > 6);
    const bool copied = std::any_of(calls.begin(), calls.end(), [](const RecordedCall &recorded) {
        return recorded.call == ProjectStore::FileSystemCall::read;
    });
    QCOMPARE(copied, mode == 3 || mode == 4); // mode 4 reads the user's files to carry them
    const QByteArray parent = QFile::encodeName(m_dir.path());
    std::vector<std::vector<size_t>> cases;
    for (size_t i = 0; i < calls.size(); ++i) {
        cases.push_back({i});
        // When the sync of the parent folder fails after the swap, the store swaps back, and that
        // undoing can fail as well. With ten calls and this sync at position 7, the cases are the
        // ten single ones plus {7, 8} and {7, 9}.
        if (calls[i].call == ProjectStore::FileSystemCall::fsync && calls[i].path == parent) {
            for (size_t j = i + 1; j < calls.size(); ++j)
                cases.push_back({i, j});
        }
    }

    for (const std::vector<size_t> &failing : cases) {
        prepare(failing);
        const RecordedCall &first = calls[failing.front()];
        const QString what = QStringLiteral("call %1 (%2 %3)").arg(failing.front()).arg(int(first.call)).arg(QString::fromLocal8Bit(first.path));
        QString message;
        try {
            ProjectStore::save(after, path, std::nullopt);
        } catch (const std::runtime_error &error) {
            message = QString::fromUtf8(error.what());
        }
        // Even with two failing calls, the message has to speak of the first one; trouble while
        // undoing must not replace the reason why the save failed.
        const QStringList actions = actionsFor(first.call, first.onFolder);
        const bool named = std::any_of(actions.begin(), actions.end(), [&](const QString &action) {
            // An empty action matches only a save that reported nothing. The others must open the
            // message and be followed by a space, which keeps one wording from matching the start
            // of a longer word.
            return action.isEmpty() ? message.isEmpty() : message.startsWith(action + QLatin1Char(' '));
        });
        QVERIFY2(named, qPrintable(what + QStringLiteral(": ") + message));

        ProjectStore::setFaultInjectorForTesting(nullptr);
        // If a folder does exist after a failed first save, it is not excused: it goes on to the
        // checks below and has to be the new project, complete.
        if (mode == 0 && !message.isEmpty() && !QFileInfo::exists(path))
            continue; // a first save that failed leaves nothing
        ProjectSnapshot loaded;
        try {
            loaded = ProjectStore::load(path);
        } catch (const std::exception &error) {
            QFAIL(qPrintable(what + QStringLiteral(": no whole project loads: ") + QString::fromUtf8(error.what())));
        }
        QVERIFY2(ownFilesDifferences(path, own).isEmpty(), qPrintable(what + QStringLiteral(": ") + ownFilesDifferences(path, own)));
        // After a failure either project may be in place, but as a whole. In a first save there is
        // no earlier one, so only the new project counts.
        const bool isBefore = mode != 0 && differences(before, loaded).isEmpty();
        QVERIFY2(isBefore || differences(after, loaded).isEmpty(), qPrintable(what));
        // A save that reported nothing must have put the new project in place; still finding the
        // old one would mean a failure was swallowed.
        if (message.isEmpty())
            QVERIFY2(differences(after, loaded).isEmpty(), qPrintable(what));
    }
}

void tst_ProjectStore::loadsRacingSavesReadOneProject()
{
    const QString path = pathFor(QStringLiteral("Race.tavr"));
    const std::array<ProjectSnapshot, 2> states{smallSnapshot(3, 1), smallSnapshot(2, 5)};
    ProjectStore::save(states[0], path, std::nullopt);
    // Tells the loop below when the forty saves are over; atomic because two threads use it.
    std::atomic<bool> saving{true};
    std::thread saver([&] {
        for (int i = 0; i < 40; ++i)
            ProjectStore::save(states[size_t(i % 2)], path, std::nullopt);
        saving = false;
    });
    int loads = 0;
    QString mixed;
    while (saving) {
        try {
            const ProjectSnapshot loaded = ProjectStore::load(path);
            ++loads;
            // A load is mixed when it equals neither project. The text is kept and checked only
            // after join(), since a check that returned from here would leave the thread running
            // with references to these locals.
            if (!differences(states[0], loaded).isEmpty() && !differences(states[1], loaded).isEmpty())
                mixed = differences(states[0], loaded);
        } catch (const ProjectError &) {
            // a load may fail while the folder changes under it; it must never mix
        }
    }
    saver.join();
    QVERIFY2(mixed.isEmpty(), qPrintable(mixed));
    // Refused loads are tolerated above, so without this check the test would pass even if no load
    // had ever succeeded.
    QVERIFY(loads > 0);
}

void tst_ProjectStore::tenThousandLayersSaveAndLoad()
{
    // The largest stack the editor allows, with names of some length: it saves, and loads back
    // the same.
    ProjectManifest manifest = emptyManifest(4, 3);
    for (int i = 0; i < ProjectStore::maxLayers; ++i) {
        ProjectLayerRecord record = layer(0, QStringLiteral("Layer %1 ").arg(i) + QString(100, QLatin1Char('n')));
        // Each record starts from the same fixture, so it is given a new random id here; repeated
        // ids would be refused.
        record.id = QUuid::createUuid();
        manifest.layers.push_back(record);
    }
    const ProjectSnapshot snapshot{manifest, {}, {}};
    // 4,194,304 bytes are 4 MiB. The stack has to need more than that, so that the test would fail
    // if a limit of that size were put on the manifest.
    QVERIFY(manifest.encoded().size() > 4'194'304);
    const QString path = pathFor(QStringLiteral("Deep.tavr"));
    ProjectStore::save(snapshot, path, std::nullopt);
    const ProjectSnapshot loaded = ProjectStore::load(path);
    QVERIFY(loaded.manifest == manifest);
}

// The rows change the layer at index 4, the text layer of the fixture, and the flag says whether
// its style is still valid.
void tst_ProjectStore::textStyleJudgedOnce_data()
{
    QTest::addColumn<ManifestChange>("change");
    QTest::addColumn<bool>("valid");
    using Change = ManifestChange;
    QTest::newRow("as made") << Change([](ProjectManifest &) {}) << true;
    QTest::newRow("base colour over one") << Change([](ProjectManifest &m) { m.layers[4].text->baseColor.red = 2; }) << false;
    QTest::newRow("run colour below zero") << Change([](ProjectManifest &m) { (*m.layers[4].text->colorRuns)[0].color.blue = -0.5; })
                                          << false;
    QTest::newRow("run past the content") << Change([](ProjectManifest &m) { (*m.layers[4].text->colorRuns)[1].length = 99; })
                                          << false;
    QTest::newRow("font size 0") << Change([](ProjectManifest &m) { m.layers[4].text->fontSize = 0; }) << false;
}

void tst_ProjectStore::textStyleJudgedOnce()
{
    // A style the store refuses is never live in a layer either.
    QFETCH(ManifestChange, change);
    QFETCH(bool, valid);
    ProjectManifest manifest = everyKindManifest();
    change(manifest);
    const ProjectLayerRecord &record = manifest.layers[4];
    QVERIFY(record.text);
    const ImageLayer live(record, raster(colourRaster(16, 8, 1)), std::nullopt);
    // ImageLayer drops a text style it finds invalid and keeps the layer. The same record then
    // goes through validate(), so the two places have to agree on every row; if one rule changes
    // without the other, this test fails.
    QCOMPARE(live.text.has_value(), valid);
    QCOMPARE(refusalKind([&] { ProjectStore::validate(manifest); }), valid ? -1 : int(ProjectError::invalidProject));
}
