/*
 * Checks the shared list of recent projects from two sides: the entries stored in QSettings and
 * the visible ones that paths() returns. The two can differ, since a folder that has vanished
 * stays stored but is not shown. The tests work on one shared object and one settings key, so
 * init() clears the list before each test. initTestCase() runs ahead of that and sets the
 * application names that decide where the settings live.
 */
#include "project/RecentProjects.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class tst_RecentProjects : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;

    // The folder is made first because canonicalFilePath() gives an empty string for a path that
    // doesn't exist. The canonical form is what the list stores, so comparisons hold even if the
    // temporary root is reached through a link.
    QString folder(const QString &name)
    {
        const QString path = m_root.filePath(name);
        QDir().mkpath(path);
        return QFileInfo(path).canonicalFilePath();
    }

    // Reads the settings directly, past the RecentProjects object, to show what would survive a
    // restart.
    static QStringList stored()
    {
        return QSettings().value(QStringLiteral("recentProjects")).toStringList();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A default-constructed QSettings finds its storage by these two names, so they must be
        // set before the first clear() or note().
        QCoreApplication::setOrganizationName(QStringLiteral("VellanorTests"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_RecentProjects"));
        QVERIFY(m_root.isValid());
    }

    void init() { RecentProjects::shared()->clear(); }

    void keepsTheTenNewest()
    {
        RecentProjects *recent = RecentProjects::shared();
        QStringList expected;
        // Eleven folders, P0 to P10, are noted in turn. Prepending gives P10 first and P0 last,
        // and cutting to ten drops P0, the oldest.
        for (int i = 0; i < 11; ++i) {
            const QString path = folder(QStringLiteral("P%1.tavr").arg(i));
            recent->note(path);
            expected.prepend(path);
        }
        expected.resize(10);
        QCOMPARE(stored(), expected);
        QCOMPARE(recent->paths(), QList<QString>(expected));
    }

    void notingAgainMovesToTheFront_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("same path") << false;
        QTest::newRow("through a symbolic link") << true;
    }

    void notingAgainMovesToTheFront()
    {
        QFETCH(bool, throughLink);
        RecentProjects *recent = RecentProjects::shared();
        const QString a = folder(QStringLiteral("A.tavr"));
        const QString b = folder(QStringLiteral("B.tavr"));
        recent->note(a);
        recent->note(b);
        QString again = a;
        if (throughLink) {
            again = m_root.filePath(QStringLiteral("LinkToA.tavr"));
            // QFile::link() fails when the name is taken, so a leftover link is removed first.
            // Removing a link leaves its target alone.
            QFile::remove(again);
            QVERIFY(QFile::link(a, again));
        }
        recent->note(again);
        // After A, B and A again the order is A, B with no third entry; a link to A counts as A
        // itself.
        QCOMPARE(stored(), (QStringList{a, b}));
    }

    void lettersCaseMakesDifferentEntries()
    {
        // These are two separate folders on a file system that tells upper and lower case apart.
        const QString lower = folder(QStringLiteral("case.tavr"));
        const QString upper = folder(QStringLiteral("CASE.tavr"));
        RecentProjects::shared()->note(lower);
        RecentProjects::shared()->note(upper);
        QCOMPARE(stored(), (QStringList{upper, lower}));
    }

    void vanishedFoldersAreHiddenButKept()
    {
        RecentProjects *recent = RecentProjects::shared();
        const QString kept = folder(QStringLiteral("Kept.tavr"));
        const QString gone = folder(QStringLiteral("Gone.tavr"));
        recent->note(kept);
        recent->note(gone);
        QVERIFY(QDir(gone).removeRecursively());

        // The spy is attached after the notes and the removal, so it counts just the signals that
        // refresh() sends.
        QSignalSpy changed(recent, &RecentProjects::changed);
        recent->refresh();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(recent->paths(), QList<QString>{kept});
        // The vanished folder keeps its place in front, so it can show up again in the same
        // position if it returns.
        QCOMPARE(stored(), (QStringList{gone, kept}));

        // The same visible list again: nothing to tell.
        recent->refresh();
        QCOMPARE(changed.count(), 1);
    }

    void notingAMissingPathKeepsItsAbsoluteForm()
    {
        const QString missing = m_root.filePath(QStringLiteral("Never.tavr"));
        RecentProjects::shared()->note(missing);
        // A missing path has no canonical form, so its absolute form is stored instead. It is not
        // visible, as the folder doesn't exist.
        QCOMPARE(stored(), QStringList{QFileInfo(missing).absoluteFilePath()});
        QVERIFY(RecentProjects::shared()->paths().isEmpty());
    }

    void clearEmptiesBoth()
    {
        RecentProjects *recent = RecentProjects::shared();
        recent->note(folder(QStringLiteral("C.tavr")));
        QSignalSpy changed(recent, &RecentProjects::changed);
        recent->clear();
        QCOMPARE(changed.count(), 1);
        QVERIFY(recent->paths().isEmpty());
        QVERIFY(stored().isEmpty());
        recent->clear();
        // Clearing a list that is already empty changes nothing and sends no second signal.
        QCOMPARE(changed.count(), 1);
    }

    void badStoredValuesAreSkipped_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("number") << QVariant(42);
        QTest::newRow("empty entries") << QVariant(QStringList{QString(), QStringLiteral("")});
        QTest::newRow("relative nonsense") << QVariant(QStringList{QStringLiteral("no/such/place")});
    }

    void badStoredValuesAreSkipped()
    {
        QFETCH(QVariant, value);
        // The value goes straight into the settings, past the object, so refresh() has to read it
        // back and cope with it.
        QSettings().setValue(QStringLiteral("recentProjects"), value);
        RecentProjects::shared()->refresh();
        QVERIFY(RecentProjects::shared()->paths().isEmpty());
        // Noting still works and starts a clean list.
        const QString path = folder(QStringLiteral("Fresh.tavr"));
        RecentProjects::shared()->note(path);
        QCOMPARE(RecentProjects::shared()->paths().first(), path);
    }
};

QTEST_GUILESS_MAIN(tst_RecentProjects)
#include "tst_RecentProjects.moc"
