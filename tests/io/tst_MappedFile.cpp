#include "io/FileStamp.h"
#include "io/ImageImportError.h"
#include "io/MappedFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Files from outside mapped for reading, while other programs cut, grow or rewrite them, and the
// SIGBUS guard that keeps a cut file from ending the program.
class tst_MappedFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stableReadSeesEveryChange_data();
    void stableReadSeesEveryChange();
    void cutWhileMappedOnManyThreads();
    void sentSigbusEndsTheProcess();
    void faultOutsideGuardedMappingsEndsTheProcess();

private:
    QString write(const QString &name, const QByteArray &bytes) const;
    QTemporaryDir m_dir;
};

namespace {

constexpr qint64 pageBytes = 4096;

// Runs body in a forked child of this test process and returns how the child ended: the signal
// that ended it, or 0 when it exited (with any status).
int signalEndingChild(const std::function<void()> &body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit noCore{0, 0}; // no core file for the expected end
        ::setrlimit(RLIMIT_CORE, &noCore);
        body();
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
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
    QCOMPARE(stable.held(path), held);
    // A file replaced at its name is the same open file still: only a reader by name is fooled.
    QCOMPARE(stable.held(), change == 4 || held);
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
    QCOMPARE(signalEndingChild([&] {
                 QFile file(path);
                 if (!file.open(QIODevice::ReadOnly))
                     ::_exit(2);
                 const MappedFile mapped(file);
                 if (!mapped.data())
                     ::_exit(3);
                 ::kill(::getpid(), SIGBUS);
                 ::_exit(0); // not reached
             }),
             SIGBUS);
    // Sent while no mapping is guarded, after the guard was set up: the same.
    QCOMPARE(signalEndingChild([&] {
                 {
                     QFile file(path);
                     if (!file.open(QIODevice::ReadOnly))
                         ::_exit(2);
                     const MappedFile mapped(file);
                 }
                 ::kill(::getpid(), SIGBUS);
             }),
             SIGBUS);
}

// A file mapped without the guard and cut: its fault is not taken for a guarded one (no zero
// pages over memory the guard does not own), and ends the process as before.
void tst_MappedFile::faultOutsideGuardedMappingsEndsTheProcess()
{
    const QString guardedPath = write(QStringLiteral("guarded.bin"), QByteArray(4 * pageBytes, 'g'));
    const QString plainPath = write(QStringLiteral("plain.bin"), QByteArray(4 * pageBytes, 'p'));
    QCOMPARE(signalEndingChild([&] {
                 QFile guardedFile(guardedPath);
                 if (!guardedFile.open(QIODevice::ReadOnly))
                     ::_exit(2);
                 const MappedFile guarded(guardedFile);
                 const int descriptor = ::open(QFile::encodeName(plainPath).constData(), O_RDONLY);
                 void *plain = ::mmap(nullptr, 4 * pageBytes, PROT_READ, MAP_SHARED, descriptor, 0);
                 if (!guarded.data() || plain == MAP_FAILED || ::ftruncate(::open(QFile::encodeName(plainPath).constData(), O_WRONLY), 0) != 0)
                     ::_exit(3);
                 volatile uchar value = static_cast<const uchar *>(plain)[3 * pageBytes];
                 (void)value;
                 ::_exit(0); // not reached
             }),
             SIGBUS);
}

QTEST_GUILESS_MAIN(tst_MappedFile)
#include "tst_MappedFile.moc"
