/*
 * Runs ProjectWatcher against real folders in a temporary directory and counts how often it calls
 * back. Each test makes its own project folder, gives the watcher the counter() callback, changes
 * something on disk and then spins the event loop, because file notifications and timers are
 * delivered there. The call count and the time of the first call are members shared by the tests,
 * so init() resets them before each one. The temporary root is not reset, which is why the tests
 * use different folder names.
 */
#include "project/ProjectWatcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>

namespace {

// Truncate replaces the old content, and the QFile destructor flushes and closes the file on
// return, so the change is complete before the caller goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A folder shaped like a project, optionally without its "images" folder.
void makeProject(const QString &path, bool withImages = true)
{
    QVERIFY(QDir().mkpath(path));
    if (withImages)
        QVERIFY(QDir().mkpath(path + QStringLiteral("/images")));
    writeFile(path + QStringLiteral("/manifest.json"), "{}");
}

// Lets the event loop run for a while, delivering notifications and timers.
void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QTest::qWait(10);
}

} // namespace

class tst_ProjectWatcher : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    int m_calls = 0;
    QElapsedTimer m_sinceLastChange;
    // Milliseconds from the latest start of m_sinceLastChange to the first call since init(), or
    // -1 while no call has come.
    qint64 m_firstCallAfterMs = -1;

    std::function<void()> counter()
    {
        // The lambda holds this, so its counts land in the test object. The post-increment makes
        // the time be taken on the first call and left alone on later ones.
        return [this] {
            if (m_calls++ == 0)
                m_firstCallAfterMs = m_sinceLastChange.elapsed();
        };
    }

    QString project(const QString &name, bool withImages = true)
    {
        const QString path = m_root.filePath(name);
        makeProject(path, withImages);
        return path;
    }

private Q_SLOTS:
    void init()
    {
        m_calls = 0;
        m_firstCallAfterMs = -1;
    }

    void burstGivesOneCallAfterTheLast()
    {
        const QString path = project(QStringLiteral("Burst.tavr"));
        ProjectWatcher watcher(path, counter());
        // Three paths for a project with an "images" folder; the same project without it gives
        // two, as missingImagesFolderIsLeftOut() checks.
        QCOMPARE(watcher.attachedPaths().size(), 3);
        settle(400);
        QCOMPARE(m_calls, 0); // construction alone tells nothing

        // The writes are about 100 ms apart, shorter than the quiet time the watcher waits for, so
        // each one must push the call back. With the last write near 300 ms, the call is due no
        // earlier than about 580 ms after the first write.
        for (int i = 0; i < 4; ++i) {
            writeFile(path + QStringLiteral("/manifest.json"), QByteArray::number(i));
            m_sinceLastChange.start();
            QTest::qWait(100);
        }
        QTRY_COMPARE(m_calls, 1);
        QVERIFY2(m_firstCallAfterMs >= 280, qPrintable(QString::number(m_firstCallAfterMs)));
        // A second, late call would show up during this wait.
        settle(500);
        QCOMPARE(m_calls, 1);
    }

    void exchangedFolderIsWatchedAgain()
    {
        const QString path = project(QStringLiteral("Swap.tavr"));
        const QString staged = project(QStringLiteral(".Swap.tavr.new"));
        ProjectWatcher watcher(path, counter());
        const auto before = watcher.identity();
        QVERIFY(before);

        // RENAME_EXCHANGE swaps the two folders in one atomic step, so the path exists throughout
        // but now leads to another directory. Both must lie on one file system, which the shared
        // root gives.
        QVERIFY(::renameat2(AT_FDCWD, QFile::encodeName(staged).constData(), AT_FDCWD,
                            QFile::encodeName(path).constData(), RENAME_EXCHANGE) == 0);
        m_sinceLastChange.start();
        QTRY_COMPARE(m_calls, 1);
        QVERIFY(watcher.identity() != before);
        QCOMPARE(watcher.attachedPaths().size(), 3);

        // The watches follow the new folder: a change inside it is reported.
        writeFile(path + QStringLiteral("/manifest.json"), "new");
        // System watches stay with the directory they were set on, not with its name, so this
        // second call needs watches set anew after the swap.
        QTRY_COMPARE(m_calls, 2);
        // And the old folder, now beside it, no longer counts.
        writeFile(staged + QStringLiteral("/manifest.json"), "old");
        settle(500);
        QCOMPARE(m_calls, 2);
    }

    void missingImagesFolderIsLeftOut()
    {
        const QString path = project(QStringLiteral("Bare.tavr"), false);
        ProjectWatcher watcher(path, counter());
        QCOMPARE(watcher.attachedPaths().size(), 2);
        writeFile(path + QStringLiteral("/manifest.json"), "x");
        QTRY_COMPARE(m_calls, 1);
        auto *rearm = watcher.findChild<QTimer *>(QStringLiteral("rearm"));
        QVERIFY(rearm);
        // Waits until the timer has stopped, so the count below is read after rearming and not in
        // the middle of it.
        QTRY_VERIFY_WITH_TIMEOUT(!rearm->isActive(), 5000);
        QCOMPARE(watcher.attachedPaths().size(), 2);
    }

    void siblingsAreIgnored()
    {
        const QString path = project(QStringLiteral("Quiet.tavr"));
        ProjectWatcher watcher(path, counter());
        // Both changes happen in the parent folder, next to the project and not in it.
        writeFile(m_root.filePath(QStringLiteral("beside.txt")), "x");
        QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("Other.tavr"))));
        settle(600);
        QCOMPARE(m_calls, 0);
    }

    void deletedAndRecreatedFolder()
    {
        const QString path = project(QStringLiteral("Gone.tavr"));
        ProjectWatcher watcher(path, counter());
        QVERIFY(QDir(path).removeRecursively());
        // Removing the manifest, the images folder and the project folder itself must still add up
        // to a single call.
        QTRY_COMPARE(m_calls, 1);
        QTRY_VERIFY(watcher.attachedPaths().isEmpty());
        settle(400);
        QCOMPARE(m_calls, 1);

        makeProject(path);
        // By now no path is attached, so the watcher must notice the folder's return by itself.
        QTRY_COMPARE(m_calls, 2);
    }

    void nothingAfterDestruction()
    {
        const QString path = project(QStringLiteral("Short.tavr"));
        {
            ProjectWatcher watcher(path, counter());
            writeFile(path + QStringLiteral("/manifest.json"), "x");
            auto *delivery = watcher.findChild<QTimer *>(QStringLiteral("delivery"));
            // The watcher has to be destroyed while its delivery is pending. Without this wait the
            // block could end before the change was noticed, and the test would prove nothing.
            QTRY_VERIFY(delivery->isActive());
        }
        settle(500);
        QCOMPARE(m_calls, 0);
    }
};

QTEST_GUILESS_MAIN(tst_ProjectWatcher)
#include "tst_ProjectWatcher.moc"
