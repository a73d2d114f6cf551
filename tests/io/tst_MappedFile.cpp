#include "io/FileStamp.h"
#include "io/ImageImportError.h"
#include "io/MappedFile.h"
#include "raster/CancellationError.h"
#include "raster/RenderStop.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

// Files from outside mapped for reading, while other programs cut, grow or rewrite them, and the
// SIGBUS guard that keeps a cut file from ending the program.
class tst_MappedFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stableReadSeesEveryChange_data();
    void stableReadSeesEveryChange();
    void stableReadSeesRewriteWithinCoarseStep_data();
    void stableReadSeesRewriteWithinCoarseStep();
    void cutWhileMappedOnManyThreads();
    void sentSigbusEndsTheProcess();
    void faultOutsideGuardedMappingsEndsTheProcess();

private:
    QString write(const QString &name, const QByteArray &bytes) const;
    QTemporaryDir m_dir;
};

namespace {

constexpr qint64 pageBytes = 4096;
const char *const childVariable = "VELLANOR_TEST_MAPPED_FILE_CHILD";

// Runs this test program again as a child that plays the scene named (see childScene) on the
// file, before any test framework has set up handlers of its own, and returns the signal that
// ended it, or 0 when it exited.
int signalEndingChild(const QString &scene, const QString &path)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), scene + QLatin1Char(':') + path);
    // In a build with the address sanitizer, its own SIGBUS handler would be the one found
    // before the guard's and end the child with SIGABRT; the scenes are about what the signal
    // does without one. (Its options read last win; other builds ignore the variable.)
    QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!sanitizer.isEmpty())
        sanitizer += QLatin1Char(':');
    environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer + QStringLiteral("handle_sigbus=0"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(60000))
        return -1;
    if (child.exitStatus() != QProcess::CrashExit)
        return 0;
    // QProcess names no signal; the kernel's status does.
    return child.exitCode();
}

// The child's scenes. "sent": a guarded mapping is made, and the process sends itself SIGBUS.
// "sentAfter": the same once the mapping is gone. "unguarded": beside a guarded mapping, a file
// is mapped without the guard, cut, and read past the cut.
[[noreturn]] void childScene(const QString &scene, const QString &path)
{
    const rlimit noCore{0, 0}; // no core file for the expected end
    ::setrlimit(RLIMIT_CORE, &noCore);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ::_exit(2);
    std::optional<MappedFile> guarded(std::in_place, file);
    if (!guarded->data())
        ::_exit(3);
    if (scene == QLatin1String("sentAfter"))
        guarded.reset();
    if (scene.startsWith(QLatin1String("sent"))) {
        ::kill(::getpid(), SIGBUS);
        ::_exit(0);
    }
    const QByteArray plainPath = QFile::encodeName(path + QStringLiteral(".plain"));
    const int descriptor = ::open(plainPath.constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (descriptor < 0 || ::ftruncate(descriptor, 4 * pageBytes) != 0)
        ::_exit(4);
    void *plain = ::mmap(nullptr, 4 * pageBytes, PROT_READ, MAP_SHARED, descriptor, 0);
    if (plain == MAP_FAILED || ::ftruncate(descriptor, 0) != 0)
        ::_exit(5);
    volatile uchar value = static_cast<const uchar *>(plain)[3 * pageBytes];
    (void)value;
    ::_exit(0);
}

} // namespace

QString tst_MappedFile::write(const QString &name, const QByteArray &bytes) const
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Written in place, cut, grown, or replaced at its name: a change the check sees; read alone, or
// touched in no way, the file holds.
void tst_MappedFile::stableReadSeesEveryChange_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("held");
    QTest::newRow("read only") << 0 << true;
    QTest::newRow("written in place, same size") << 1 << false;
    QTest::newRow("cut") << 2 << false;
    QTest::newRow("grown") << 3 << false;
    QTest::newRow("another file put at its name") << 4 << false;
}

void tst_MappedFile::stableReadSeesEveryChange()
{
    QFETCH(int, change);
    QFETCH(bool, held);
    const QString path = write(QStringLiteral("stable.bin"), QByteArray(3 * pageBytes, 'a'));
    QThread::msleep(20); // any change falls into a later tick of the file system's clock
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const StableRead stable(file);
    QCOMPARE(file.read(10), QByteArray(10, 'a'));
    QFile other(path);
    switch (change) {
    case 1:
        QVERIFY(other.open(QIODevice::ReadWrite));
        QCOMPARE(other.write("b"), qint64(1));
        other.close();
        break;
    case 2:
        QVERIFY(other.resize(pageBytes));
        break;
    case 3:
        QVERIFY(other.open(QIODevice::Append));
        QCOMPARE(other.write("b"), qint64(1));
        other.close();
        break;
    case 4:
        write(QStringLiteral("replacement.bin"), QByteArray(3 * pageBytes, 'a'));
        QVERIFY(::rename(QFile::encodeName(m_dir.filePath(QStringLiteral("replacement.bin"))).constData(),
                         QFile::encodeName(path).constData())
                == 0);
        break;
    default:
        break;
    }
    // A file replaced at its name lost its name (its status changed): the reader that has it
    // open is told so as well as one that reads by the name.
    QCOMPARE(stable.held(path), held);
    QCOMPARE(stable.held(), held);
    if (held) {
        stable.require(path);
        return;
    }
    try {
        stable.require(path, path);
        QFAIL("a changed file passed");
    } catch (const ImageImportError &error) {
        QCOMPARE(error.kind, ImageImportError::Unreadable);
        QCOMPARE(error.reason, ImageImportError::Reason::changed);
    }
}

namespace {

// When a file written a moment ago on a file system with a coarse clock is rewritten.
enum class CoarseRewrite {
    none,          // left alone
    noneLongAgo,   // left alone, and its stamp is older than the clock's step
    withinStep,    // during the open's wait, within the step of the write before
    nextStep,      // during the open's wait, once the clock has passed that step
    whileRead,     // after the open, while the file is read
    stopped,       // left alone, and the reader's stop flag is raised during the wait
};

constexpr qint64 oneSecond = 1'000'000'000;

qint64 realNanoseconds()
{
    return QDateTime::currentMSecsSinceEpoch() * 1'000'000;
}

// Sleeps until the clock is 10 ms into a step, so that what is written next leaves most of the
// step for a rewrite with the very same stamp.
void sleepToStartOfStep(qint64 step)
{
    const qint64 left = step - realNanoseconds() % step + 10'000'000;
    QThread::usleep(quint64(left / 1000));
}

} // namespace

Q_DECLARE_METATYPE(CoarseRewrite)

// On a file system whose clock keeps whole seconds (or FAT's two), a file written a moment ago and
// rewritten in place at the same size within the same step keeps its stamp to the nanosecond. A
// rewrite after the open is seen wherever it lands: in the wait for the clock's step, within it
// (the bytes tell) or past it (the stamp tells), or while the file is read. A file left alone
// holds, and one whose stamp is old is opened without the wait; a raised stop flag ends the wait.
void tst_MappedFile::stableReadSeesRewriteWithinCoarseStep_data()
{
    QTest::addColumn<qint64>("step");
    QTest::addColumn<CoarseRewrite>("rewrite");
    QTest::newRow("whole seconds, rewritten while read") << oneSecond << CoarseRewrite::whileRead;
    QTest::newRow("two seconds, rewritten while read") << 2 * oneSecond << CoarseRewrite::whileRead;
    QTest::newRow("whole seconds, left alone") << oneSecond << CoarseRewrite::none;
    QTest::newRow("hundredths, left alone since long ago") << oneSecond / 100 << CoarseRewrite::noneLongAgo;
    QTest::newRow("whole seconds, rewritten in the wait within the step") << oneSecond << CoarseRewrite::withinStep;
    QTest::newRow("two seconds, rewritten in the wait within the step") << 2 * oneSecond << CoarseRewrite::withinStep;
    QTest::newRow("whole seconds, rewritten in the wait past the step") << oneSecond << CoarseRewrite::nextStep;
    QTest::newRow("whole seconds, stopped in the wait") << oneSecond << CoarseRewrite::stopped;
}

void tst_MappedFile::stableReadSeesRewriteWithinCoarseStep()
{
    QFETCH(qint64, step);
    QFETCH(CoarseRewrite, rewrite);
    FileStamp::setStepForTests(step);
    int waits = 0;
    std::atomic<bool> stop{false};
    const auto restore = qScopeGuard([] {
        FileStamp::setStepForTests(0);
        StableRead::setWaitHookForTests({});
    });
    if (rewrite == CoarseRewrite::withinStep || rewrite == CoarseRewrite::nextStep)
        sleepToStartOfStep(step);
    const QString path = write(QStringLiteral("coarse.bin"), QByteArray(3 * pageBytes, 'a'));
    const std::optional<FileStamp> written = FileStamp::at(path);
    QVERIFY(written);
    QCOMPARE(written->modifiedNanoseconds % step, qint64(0));
    if (rewrite == CoarseRewrite::noneLongAgo)
        QThread::msleep(200);
    const auto rewriteInPlace = [&path] {
        QFile other(path);
        QVERIFY(other.open(QIODevice::ReadWrite)); // in place, not cut first
        QCOMPARE(other.write(QByteArray(3 * pageBytes, 'b')), 3 * pageBytes);
    };
    StableRead::setWaitHookForTests([&] {
        ++waits;
        if (rewrite == CoarseRewrite::withinStep) {
            rewriteInPlace();
            QCOMPARE(FileStamp::at(path), written); // the stamp alone cannot tell
        } else if (rewrite == CoarseRewrite::nextStep) {
            const qint64 past = written->modifiedNanoseconds + step + 5'000'000 - realNanoseconds();
            QThread::usleep(quint64(std::max<qint64>(0, past) / 1000));
            rewriteInPlace();
        } else if (rewrite == CoarseRewrite::stopped) {
            stop = true;
        }
    });

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const RenderStop guard(&stop);
    if (rewrite == CoarseRewrite::stopped) {
        QVERIFY_THROWS_EXCEPTION(CancellationError, StableRead{file});
        QCOMPARE(waits, 1);
        return;
    }
    const StableRead stable(file);
    QCOMPARE(waits, rewrite == CoarseRewrite::noneLongAgo ? 0 : 1);
    QCOMPARE(stable.stamp(), written);
    const bool rewrittenInWait = rewrite == CoarseRewrite::withinStep || rewrite == CoarseRewrite::nextStep;
    QCOMPARE(file.read(10), QByteArray(10, rewrittenInWait ? 'b' : 'a'));
    if (rewrite == CoarseRewrite::whileRead)
        rewriteInPlace();
    const bool held = rewrite == CoarseRewrite::none || rewrite == CoarseRewrite::noneLongAgo;
    QCOMPARE(stable.held(path), held);
    QCOMPARE(stable.held(), held);
}

// Eight threads at once each map a file of their own, cut it to half and read it through: every
// thread's lost pages read as zeros and are noted for its own mapping alone, whatever the others
// do at the same moment (slots claimed and freed side by side), and no SIGBUS escapes.
void tst_MappedFile::cutWhileMappedOnManyThreads()
{
    constexpr int threads = 8;
    constexpr int rounds = 150;
    constexpr qint64 pages = 32;
    std::atomic<int> wrong{0};
    std::atomic<int> unmapped{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const QString path = m_dir.filePath(QStringLiteral("race-%1.bin").arg(t));
            const QByteArray bytes(pages * pageBytes, char(1 + t));
            for (int round = 0; round < rounds; ++round) {
                QFile writer(path);
                if (!writer.open(QIODevice::WriteOnly | QIODevice::Truncate) || writer.write(bytes) != bytes.size()) {
                    ++wrong;
                    return;
                }
                writer.close();
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly)) {
                    ++wrong;
                    return;
                }
                const MappedFile mapped(file);
                if (!mapped.data()) {
                    ++unmapped;
                    continue;
                }
                const qint64 cut = (pages / 2 + round % (pages / 2)) * pageBytes;
                if (::truncate(QFile::encodeName(path).constData(), cut) != 0) {
                    ++wrong;
                    return;
                }
                qint64 kept = 0;
                qint64 zeros = 0;
                for (qint64 at = 0; at < mapped.size(); ++at) {
                    const uchar value = mapped.data()[at];
                    kept += value == uchar(1 + t);
                    zeros += value == 0;
                }
                if (kept != cut || zeros != mapped.size() - cut || mapped.intact())
                    ++wrong;
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    QCOMPARE(wrong.load(), 0);
    QCOMPARE(unmapped.load(), 0);
}

// A SIGBUS sent by another program (kill) is no lost page of a guarded mapping, even while
// mappings are guarded: it ends the process as it would without the guard.
void tst_MappedFile::sentSigbusEndsTheProcess()
{
    const QString path = write(QStringLiteral("sent.bin"), QByteArray(2 * pageBytes, 'x'));
    QCOMPARE(signalEndingChild(QStringLiteral("sent"), path), SIGBUS);
    // Sent while no mapping is guarded, after the guard was set up: the same.
    QCOMPARE(signalEndingChild(QStringLiteral("sentAfter"), path), SIGBUS);
}

// A file mapped without the guard and cut: its fault is not taken for a guarded one (no zero
// pages over memory the guard does not own), and ends the process as before.
void tst_MappedFile::faultOutsideGuardedMappingsEndsTheProcess()
{
    const QString path = write(QStringLiteral("guarded.bin"), QByteArray(4 * pageBytes, 'g'));
    QCOMPARE(signalEndingChild(QStringLiteral("unguarded"), path), SIGBUS);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childVariable)) {
        const QString scene = qEnvironmentVariable(childVariable);
        const qsizetype colon = scene.indexOf(QLatin1Char(':'));
        childScene(scene.left(colon), scene.mid(colon + 1));
    }
    QCoreApplication app(argc, argv);
    tst_MappedFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MappedFile.moc"
