#include "project/ProjectStore.h"

#include "ProjectFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace ProjectFixtures;

// Saves killed part-way leave their hidden staging folders beside the project; the next save or
// load in that folder removes those no running save holds and that hold no only copy, and
// nothing else.
namespace {

const char *const killedSaveVariable = "VELLANOR_TEST_KILLED_SAVE";
const char *const killedAtVariable = "VELLANOR_TEST_KILLED_AT";

ProjectSnapshot project()
{
    ProjectSnapshot snapshot;
    snapshot.manifest = emptyManifest(40, 30);
    ProjectLayerRecord record = layer(1, QStringLiteral("Layer"));
    record.transform = placement(0, 0, 40, 30);
    givePixels(record);
    snapshot.manifest.layers.push_back(record);
    snapshot.images.insert_or_assign(record.id, raster(colourRaster(40, 30, 4)));
    return snapshot;
}

// The moment a killed save dies at: "writing" (the first sync of a file it wrote), "swap" (as it
// swaps the folders), "after swap" (the sync of the parent folder after the swap), "after two
// steps" (the same, where the file system cannot exchange and the two renames put the previous
// project into the ".old" folder).
QByteArray killedAt;
bool swapped = false;

int dieAtTheMoment(ProjectStore::FileSystemCall call, const char *)
{
    using Call = ProjectStore::FileSystemCall;
    const bool swap = call == Call::exchange || call == Call::rename;
    if ((killedAt == "swap" && swap) || (call == Call::fsync && (killedAt == "writing" || swapped)))
        ::kill(::getpid(), SIGKILL);
    swapped = swapped || swap;
    return 0;
}

int cannotExchange(const char *, const char *)
{
    errno = EINVAL;
    return -1;
}

QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".Art.tavr.*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Runs this test program as a save of the project at path that is killed part-way, at the
// moment named (see dieAtTheMoment).
void killedSave(const QString &path, const QString &moment = QStringLiteral("writing"))
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(killedSaveVariable), path);
    environment.insert(QString::fromLatin1(killedAtVariable), moment);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
}

} // namespace

class tst_ProjectStaging : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nextSaveRemovesAKilledSavesFolder_data();
    void nextSaveRemovesAKilledSavesFolder();
    void loadRemovesItToo();
    void aRunningSavesFolderAndOthersStay();
    void leftoversStayWhileASaveHoldsTheProject();
    void aKilledFirstSaveGoesAtTheNextSaveIntoItsFolder();
    void aFolderNoSaveMadeStays_data();
    void aFolderNoSaveMadeStays();
};

// Killed while it writes its files, as it swaps the folders, or once the swap put the previous
// project at the staging path (or, in two steps, at the ".old" one): the next save removes what
// the kill left, and the project it writes holds no mark of a save.
void tst_ProjectStaging::nextSaveRemovesAKilledSavesFolder_data()
{
    QTest::addColumn<QString>("moment");
    QTest::newRow("writing") << QStringLiteral("writing");
    QTest::newRow("swapping") << QStringLiteral("swap");
    QTest::newRow("after the swap") << QStringLiteral("after swap");
    QTest::newRow("after a swap in two steps") << QStringLiteral("after two steps");
}

void tst_ProjectStaging::nextSaveRemovesAKilledSavesFolder()
{
    QFETCH(QString, moment);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Art.tavr"));
    ProjectStore::save(project(), path, std::nullopt);
    killedSave(path, moment);
    QCOMPARE(leftovers(folder.path()).size(), 1); // what the kill left
    QVERIFY(ProjectStore::isProjectFolder(path)); // the project itself is whole
    ProjectStore::save(project(), path, std::nullopt);
    QCOMPARE(leftovers(folder.path()), QStringList());
    QCOMPARE(ProjectStore::load(path).manifest.layers.size(), std::size_t(1));
    QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("images"), QStringLiteral("manifest.json")}));
}

void tst_ProjectStaging::loadRemovesItToo()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Art.tavr"));
    ProjectStore::save(project(), path, std::nullopt);
    killedSave(path);
    killedSave(path); // a second killed save has removed the first one's folder before its own
    QCOMPARE(leftovers(folder.path()).size(), 1);
    ProjectStore::load(path);
    QCOMPARE(leftovers(folder.path()), QStringList());
}

void tst_ProjectStaging::aRunningSavesFolderAndOthersStay()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Art.tavr"));
    ProjectStore::save(project(), path, std::nullopt);
    const QString running = folder.filePath(QStringLiteral(".Art.tavr.0f8fad5b-d9cb-469f-a165-708677289501.tmp"));
    // Not staging folders, or a leftover beside something at its project's place that is not a
    // project, or one whose killed two-step replacement left the previous project beside it.
    QVERIFY(QDir().mkdir(folder.filePath(QStringLiteral("Notes.tavr"))));
    const QStringList others{QStringLiteral(".Notes.tavr.0f8fad5b-d9cb-469f-a165-708677289501.tmp"),
                             QStringLiteral(".Two.tavr.0f8fad5b-d9cb-469f-a165-708677289501.tmp"),
                             QStringLiteral(".Two.tavr.0f8fad5b-d9cb-469f-a165-708677289501.tmp.old"),
                             QStringLiteral(".Art.tavr.notanid.tmp"), QStringLiteral("Art.tavr.backup")};
    QVERIFY(QDir().mkdir(running));
    for (const QString &name : others)
        QVERIFY(QDir().mkdir(folder.filePath(name)));
    const int lock = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(lock >= 0);
    QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
    ProjectStore::save(project(), path, std::nullopt);
    ::close(lock);
    QVERIFY(QFileInfo(running).isDir());
    for (const QString &name : others)
        QVERIFY2(QFileInfo(folder.filePath(name)).isDir(), qPrintable(name));

    // Without the project, and with a previous one left as ".old" beside it, a leftover may be
    // the only whole copy: it stays.
    QVERIFY(QDir(path).removeRecursively());
    QVERIFY(QDir().mkdir(running + QStringLiteral(".old")));
    ProjectStore::removeAbandonedStaging(path);
    QVERIFY(QFileInfo(running).isDir());
}

// A save that has just swapped its folder into the project's place holds it locked, and may
// need the previous project at the staging path to undo the swap: that folder stays until the
// project is let go.
void tst_ProjectStaging::leftoversStayWhileASaveHoldsTheProject()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Art.tavr"));
    ProjectStore::save(project(), path, std::nullopt);
    killedSave(path, QStringLiteral("after swap"));
    QCOMPARE(leftovers(folder.path()).size(), 1);
    const int lock = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(lock >= 0);
    QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
    ProjectStore::removeAbandonedStaging(path);
    QCOMPARE(leftovers(folder.path()).size(), 1);
    ::close(lock);
    ProjectStore::removeAbandonedStaging(path);
    QCOMPARE(leftovers(folder.path()), QStringList());
}

void tst_ProjectStaging::aKilledFirstSaveGoesAtTheNextSaveIntoItsFolder()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Art.tavr"));
    killedSave(path); // the first save of a new project, killed: nothing at its place
    QCOMPARE(leftovers(folder.path()).size(), 1);
    QVERIFY(!QFileInfo::exists(path));
    // Saving another project into the folder removes it; the new project is whole.
    const QString other = folder.filePath(QStringLiteral("Other.tavr"));
    ProjectStore::save(project(), other, std::nullopt);
    QCOMPARE(leftovers(folder.path()), QStringList());
    QCOMPARE(ProjectStore::load(other).manifest.layers.size(), std::size_t(1));
}

// A hidden folder named as a save names its staging folders, with nothing at the project's
// place and no lock on it, that no save made: another program's, or the user's. Saves and loads
// in its folder leave it and all it holds.
void tst_ProjectStaging::aFolderNoSaveMadeStays_data()
{
    QTest::addColumn<QStringList>("files"); // "name=content"; a name ending in "/" is a folder
    const QString marker = QStringLiteral(".vellanor-staging=");
    const QString markerText = QStringLiteral("A Vellanor save writes a project here; it is removed when the save ends.\n");
    QTest::newRow("empty") << QStringList();
    QTest::newRow("the user's files") << QStringList{QStringLiteral("holiday.jpg=pixels"), QStringLiteral("notes/"),
                                                     QStringLiteral("notes/todo.txt=eggs")};
    QTest::newRow("a project without the marker")
        << QStringList{QStringLiteral("manifest.json={}"), QStringLiteral("images/"), QStringLiteral("images/a.png=png")};
    QTest::newRow("a marker of other bytes") << QStringList{marker + QStringLiteral("mine"), QStringLiteral("manifest.json={}")};
    QTest::newRow("the marker beside a folder named as the manifest")
        << QStringList{marker + markerText, QStringLiteral("manifest.json/"), QStringLiteral("manifest.json/keep=1")};
    QTest::newRow("the marker beside a file named as the images folder")
        << QStringList{marker + markerText, QStringLiteral("images=mine")};
}

void tst_ProjectStaging::aFolderNoSaveMadeStays()
{
    QFETCH(QStringList, files);
    QTemporaryDir folder;
    const QString foreign = folder.filePath(QStringLiteral(".Art.tavr.0f8fad5b-d9cb-469f-a165-708677289501.tmp"));
    QVERIFY(QDir().mkdir(foreign));
    for (const QString &entry : files) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? entry : entry.left(equals);
        if (name.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(foreign).mkpath(name));
            continue;
        }
        QFile file(foreign + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(entry.mid(equals + 1).toUtf8());
    }
    const auto listing = [&] {
        QStringList names;
        QDirIterator it(foreign, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            names.append(it.next());
        names.sort();
        return names;
    };
    const QStringList before = listing();
    // Nothing at its project's place: a save killed on its first save would look the same.
    const QString other = folder.filePath(QStringLiteral("Other.tavr"));
    ProjectStore::save(project(), other, std::nullopt);
    ProjectStore::load(other);
    QVERIFY(QFileInfo(foreign).isDir());
    QCOMPARE(listing(), before);
    // Nor beside its project.
    ProjectStore::save(project(), folder.filePath(QStringLiteral("Art.tavr")), std::nullopt);
    QVERIFY(QFileInfo(foreign).isDir());
    QCOMPARE(listing(), before);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(killedSaveVariable)) {
        killedAt = qgetenv(killedAtVariable);
        if (killedAt == "after two steps")
            ProjectStore::setExchangeFunctionForTesting(cannotExchange);
        ProjectStore::setFaultInjectorForTesting(dieAtTheMoment);
        ProjectStore::save(project(), qEnvironmentVariable(killedSaveVariable), std::nullopt);
        return 0; // not reached: the save dies first
    }
    tst_ProjectStaging test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ProjectStaging.moc"
