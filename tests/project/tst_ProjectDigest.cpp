/*
 * Checks the digest of a project folder by building small folders on disk and comparing digests
 * before and after a change, or with one computed here from the same bytes. The digest covers the
 * content of the manifest and, for the regular files directly in the images folder, their names
 * and sizes; image content is left out. The tests share one temporary folder but use different
 * paths in it, so they do not disturb one another. expectedDigest spells out the byte layout a
 * second time, so a change of layout has to be made there too.
 */
#include "project/ProjectDigest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <sys/stat.h>

namespace {

// Replaces the whole file. The QFile closes on return, which flushes it, so a digest computed next
// reads the full content. The parent folder has to exist already.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A folder shaped like a project: a manifest and two images.
void makeProject(const QString &path, const QByteArray &imageByte = "x")
{
    // Makes the project folder and its images folder in one call. The sizes stay 10 and 3 whatever
    // the byte, so projects made with different bytes differ in image content only.
    QVERIFY(QDir().mkpath(path + QStringLiteral("/images")));
    writeBytes(path + QStringLiteral("/manifest.json"), "{\n  \"format\": \"com.tavrisk.project\"\n}\n");
    writeBytes(path + QStringLiteral("/images/A.png"), imageByte.repeated(10));
    writeBytes(path + QStringLiteral("/images/B.mask.png"), imageByte.repeated(3));
}

// SHA-256 of the manifest followed by (name, 64-bit little-endian size) of each given entry.
QByteArray expectedDigest(const QByteArray &manifest, const QList<std::pair<QByteArray, qint64>> &entries)
{
    // Nothing separates or counts the entries in the hash, so the caller has to list them in the
    // order compute sorts them.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(manifest);
    for (const auto &[name, size] : entries) {
        hash.addData(name);
        char bytes[8];
        // The byte order is fixed so that the result does not depend on the machine: size 10
        // becomes 0A followed by seven zero bytes.
        qToLittleEndian<qint64>(size, bytes);
        hash.addData(QByteArrayView(bytes, 8));
    }
    return hash.result();
}

// Gives the message of a runtime_error, or an empty string if the call returns normally. Tests
// that only ask for a non-empty text therefore take an error without a message for a success of
// the call.
QString thrownText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::runtime_error &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

using FolderChange = std::function<void(const QString &)>;
// Lets QtTest keep such a function in a data column. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace and before the first use of the type in a column.
Q_DECLARE_METATYPE(FolderChange)

class tst_ProjectDigest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameFilesSameDigest();
    void changes_data();
    void changes();
    void bytesHashed();
    void sortedByCodeUnits();
    void largeManifestInChunks();
    void failures();

private:
    // Deletes the folder and all the projects in it when the test object is destroyed.
    QTemporaryDir m_dir;
};

void tst_ProjectDigest::sameFilesSameDigest()
{
    const QString a = m_dir.filePath(QStringLiteral("same/A.tavr"));
    const QString b = m_dir.filePath(QStringLiteral("same/B.tavr"));
    makeProject(a, "x");
    makeProject(b, "y"); // other pixels, same sizes
    const QByteArray digest = ProjectDigest::compute(a);
    // A SHA-256 digest is 32 raw bytes; as hex text it would be 64 characters.
    QCOMPARE(digest.size(), 32);
    QCOMPARE(ProjectDigest::compute(b), digest);
    QCOMPARE(ProjectDigest::compute(a), digest);
}

// Rows marked true have to change the digest and rows marked false have to leave it alone. The
// false rows fix what the digest ignores.
void tst_ProjectDigest::changes_data()
{
    QTest::addColumn<FolderChange>("change");
    QTest::addColumn<bool>("changesDigest");

    // One letter differs and the length stays the same, so this passes only if the manifest's
    // content is hashed.
    QTest::newRow("manifest byte") << FolderChange([](const QString &p) {
        writeBytes(p + "/manifest.json", "{\n  \"format\": \"com.tavrisk.projecT\"\n}\n");
    }) << true;
    QTest::newRow("image renamed") << FolderChange([](const QString &p) {
        QVERIFY(QFile::rename(p + "/images/A.png", p + "/images/C.png"));
    }) << true;
    // An empty file still adds its name and eight zero bytes for its size.
    QTest::newRow("image added") << FolderChange([](const QString &p) { writeBytes(p + "/images/C.png", ""); }) << true;
    QTest::newRow("image removed") << FolderChange([](const QString &p) { QVERIFY(QFile::remove(p + "/images/A.png")); }) << true;
    QTest::newRow("image size") << FolderChange([](const QString &p) { writeBytes(p + "/images/A.png", "short"); }) << true;
    QTest::newRow("hidden file") << FolderChange([](const QString &p) { writeBytes(p + "/images/.hidden", "h"); }) << true;
    // Ten bytes again, as makeProject wrote, so name and size stay as they were.
    QTest::newRow("image content") << FolderChange([](const QString &p) { writeBytes(p + "/images/A.png", "zzzzzzzzzz"); }) << false;
    QTest::newRow("sub-folder") << FolderChange([](const QString &p) { QVERIFY(QDir().mkdir(p + "/images/sub")); }) << false;
    // The target is a regular image, yet the link is not counted; following it would add D.png as
    // a further entry of 10 bytes.
    QTest::newRow("link to a file") << FolderChange([](const QString &p) {
        QVERIFY(QFile::link(p + "/images/A.png", p + "/images/D.png"));
    }) << false;
    QTest::newRow("dangling link") << FolderChange([](const QString &p) {
        QVERIFY(QFile::link(p + "/images/gone.png", p + "/images/E.png"));
    }) << false;
    QTest::newRow("file beside the images") << FolderChange([](const QString &p) { writeBytes(p + "/notes.txt", "n"); }) << false;
}

void tst_ProjectDigest::changes()
{
    QFETCH(FolderChange, change);
    QFETCH(bool, changesDigest);
    // The row's name is part of the path, so each row starts from a new project and no change
    // carries over to the next.
    const QString path = m_dir.filePath(QStringLiteral("changes/%1.tavr").arg(QTest::currentDataTag()));
    makeProject(path);
    const QByteArray before = ProjectDigest::compute(path);
    change(path);
    QCOMPARE(ProjectDigest::compute(path) != before, changesDigest);
}

void tst_ProjectDigest::bytesHashed()
{
    const QString path = m_dir.filePath(QStringLiteral("bytes.tavr"));
    makeProject(path);
    // The name is hashed as UTF-8, where é becomes C3 A9, and it sorts after the two ASCII names.
    writeBytes(path + QStringLiteral("/images/\u00e9t\u00e9.png"), "1234567");
    const QByteArray manifest = "{\n  \"format\": \"com.tavrisk.project\"\n}\n";
    QCOMPARE(ProjectDigest::compute(path),
             expectedDigest(manifest, {{"A.png", 10}, {"B.mask.png", 3}, {"\xc3\xa9t\xc3\xa9.png", 7}}));

    // Without images, or with an empty images folder: the manifest alone.
    QVERIFY(QDir(path + QStringLiteral("/images")).removeRecursively());
    QCOMPARE(ProjectDigest::compute(path), QCryptographicHash::hash(manifest, QCryptographicHash::Sha256));
    QVERIFY(QDir().mkdir(path + QStringLiteral("/images")));
    QCOMPARE(ProjectDigest::compute(path), QCryptographicHash::hash(manifest, QCryptographicHash::Sha256));
}

// A sort by locale or one that ignores case would put a.png first. Entries are hashed one after
// another, so another order gives another digest.
void tst_ProjectDigest::sortedByCodeUnits()
{
    const QString path = m_dir.filePath(QStringLiteral("order.tavr"));
    QVERIFY(QDir().mkpath(path + QStringLiteral("/images")));
    writeBytes(path + QStringLiteral("/manifest.json"), "{}");
    writeBytes(path + QStringLiteral("/images/a.png"), "1");
    writeBytes(path + QStringLiteral("/images/Z.png"), "22");
    writeBytes(path + QStringLiteral("/images/_.png"), "333");
    // 'Z' (0x5A) < '_' (0x5F) < 'a' (0x61)
    QCOMPARE(ProjectDigest::compute(path), expectedDigest("{}", {{"Z.png", 2}, {"_.png", 3}, {"a.png", 1}}));
}

void tst_ProjectDigest::largeManifestInChunks()
{
    const QString path = m_dir.filePath(QStringLiteral("large.tavr"));
    QVERIFY(QDir().mkpath(path));
    QByteArray manifest;
    // Fills a little over 5 MiB with growing numbers, so a block that is skipped, repeated or
    // swapped changes the hash. The extra bytes make the last block a partial one for a block size
    // such as 1 MiB. The product needs 64 bits: it leaves the range of int once i passes 271181,
    // well before the buffer is full.
    for (int i = 0; manifest.size() < 5 * 1024 * 1024 + 123; ++i)
        manifest.append(QByteArray::number(qint64(i) * 7919) + ' ');
    writeBytes(path + QStringLiteral("/manifest.json"), manifest);
    QCOMPARE(ProjectDigest::compute(path), QCryptographicHash::hash(manifest, QCryptographicHash::Sha256));
}

void tst_ProjectDigest::failures()
{
    const QString path = m_dir.filePath(QStringLiteral("failures.tavr"));
    makeProject(path);
    QVERIFY(QFile::remove(path + QStringLiteral("/manifest.json")));
    // A missing manifest or a missing project only has to give some message; the exact wording is
    // checked below, where something other than a file has the manifest's name.
    QVERIFY(!thrownText([&] { ProjectDigest::compute(path); }).isEmpty());
    QVERIFY(!thrownText([&] { ProjectDigest::compute(m_dir.filePath(QStringLiteral("nowhere"))); }).isEmpty());

    QVERIFY(QDir().mkdir(path + QStringLiteral("/manifest.json")));
    QCOMPARE(thrownText([&] { ProjectDigest::compute(path); }), QStringLiteral("the manifest is not a regular file"));
    // Frees the name, since mkfifo fails on a path that exists.
    QVERIFY(QDir().rmdir(path + QStringLiteral("/manifest.json")));

    // A pipe in place of the manifest is refused, not waited on.
    QCOMPARE(::mkfifo(QFile::encodeName(path + QStringLiteral("/manifest.json")).constData(), 0600), 0);
    QCOMPARE(thrownText([&] { ProjectDigest::compute(path); }), QStringLiteral("the manifest is not a regular file"));
}

QTEST_GUILESS_MAIN(tst_ProjectDigest)
#include "tst_ProjectDigest.moc"
