/*
 * Checks how dropped data becomes layers of an editing session: what counts as an image, which
 * picture format is taken, how raw picture bytes are kept in a temporary folder, and what a whole
 * import leaves behind. The imports finish later through a callback, so those tests run the event
 * loop until it has been called and only then look at the session. Drops that yield nothing
 * readable end in importError and not in an exception. The tests share a temporary directory with
 * one PNG and also look at the system's temporary folder, so a picture folder made by one test
 * must be gone before the next.
 */
#include "session/EditorSession.h"
#include "session/ImageFileDrop.h"

#include <QBuffer>
#include <QDir>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Encodes a plain one-colour image in memory. A failure ends the whole run, since no test could
// say anything useful without its fixture.
QByteArray encoded(int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(30, 60, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        qFatal("could not encode a %s fixture", format);
    return bytes;
}

// Writes a fixture and returns its local address. The file object is closed on return, so the
// bytes are complete on disk before a caller uses the address; an existing file of that name is
// replaced.
QUrl writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("could not write the fixture %s", qPrintable(file.fileName()));
    return QUrl::fromLocalFile(file.fileName());
}

// The folders under the temporary directory named like a kept picture's folder.
QStringList keptFolders()
{
    // Matches upper-case hexadecimal only, the spelling that keepPicture() uses for its folders;
    // names in lower case are not counted.
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QStringList found;
    const QStringList names = QDir(QDir::tempPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (uuid.match(name).hasMatch())
            found << QDir(QDir::tempPath()).filePath(name);
    }
    return found;
}

} // namespace

class tst_DroppedImages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void holdsImages_data();
    void holdsImages();
    void pictureFormatsInOrder();
    void providersCopyTheData();
    void keepPicture_data();
    void keepPicture();
    void filesAndAWebAddress();
    void onlyWebAddresses();
    void secondFailingDropAppends();
    void pictureDataIsImportedAndRemoved();

private:
    QTemporaryDir m_dir;
    // A 4 by 3 PNG written once before the tests run and reused by several of them.
    QUrl m_png;
};

void tst_DroppedImages::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_png = writeFile(m_dir, QStringLiteral("one.png"), encoded(4, 3, "PNG"));
}

void tst_DroppedImages::holdsImages_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("holds");
    const QUrl text = writeFile(m_dir, QStringLiteral("notes.txt"), "plain words");
    // A text file counts: for a local address the content is not examined at this stage.
    QTest::newRow("local text file") << QList<QUrl>{text} << QString() << true;
    QTest::newRow("web address") << QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/a.png"))}
                                 << QString() << false;
    QTest::newRow("plain text") << QList<QUrl>() << QStringLiteral("text/plain") << false;
    QTest::newRow("png bytes") << QList<QUrl>() << QStringLiteral("image/png") << true;
    QTest::newRow("other image type") << QList<QUrl>() << QStringLiteral("image/gif") << true;
}

// Sets only the part of the data that the row names, so an address and a format are each judged
// alone.
void tst_DroppedImages::holdsImages()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, format);
    QFETCH(bool, holds);
    QMimeData data;
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!format.isEmpty())
        data.setData(format, "bytes");
    QCOMPARE(ImageFileDrop::holdsImages(data), holds);
}

// The formats are added in a different order from the one expected, so neither the order of
// insertion nor that of the alphabet would pass. Text and the oddly spelt type must be left out.
void tst_DroppedImages::pictureFormatsInOrder()
{
    QMimeData data;
    data.setData(QStringLiteral("text/plain"), "x");
    data.setData(QStringLiteral("image/bmp"), "x");
    data.setData(QStringLiteral("image/x-canon-cr2"), "x");
    data.setData(QStringLiteral("image/jpeg"), "x");
    data.setData(QStringLiteral("Image/Odd"), "x"); // the prefix is case-sensitive
    data.setData(QStringLiteral("image/png"), "x");
    QCOMPARE(ImageFileDrop::pictureFormats(data),
             QStringList({QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                          QStringLiteral("image/x-canon-cr2"), QStringLiteral("image/bmp")}));
}

void tst_DroppedImages::providersCopyTheData()
{
    const QUrl second = writeFile(m_dir, QStringLiteral("two.png"), encoded(2, 2, "PNG"));
    std::vector<std::shared_ptr<QMimeData>> copies;
    {
        // The original data is destroyed at the end of this block, so the checks after it pass
        // only if the copies hold their own addresses.
        QMimeData files;
        files.setUrls({m_png, second});
        copies = ImageFileDrop::providers(files);
    }
    QCOMPARE(copies.size(), size_t(2));
    QCOMPARE(copies[0]->urls(), QList<QUrl>{m_png});
    QCOMPARE(copies[1]->urls(), QList<QUrl>{second});

    QMimeData picture;
    picture.setData(QStringLiteral("image/jpeg"), "jpeg bytes");
    picture.setData(QStringLiteral("image/png"), "png bytes");
    // Of several picture formats only the preferred one is copied, here PNG although JPEG was
    // added first.
    copies = ImageFileDrop::providers(picture);
    QCOMPARE(copies.size(), size_t(1));
    QCOMPARE(copies[0]->formats(), QStringList{QStringLiteral("image/png")});
    QCOMPARE(copies[0]->data(QStringLiteral("image/png")), QByteArray("png bytes"));

    QMimeData text;
    text.setText(QStringLiteral("words"));
    // Data with nothing usable still gives one provider, an empty one, through which an import can
    // report the failure.
    copies = ImageFileDrop::providers(text);
    QCOMPARE(copies.size(), size_t(1));
    QVERIFY(copies[0]->formats().isEmpty());
}

void tst_DroppedImages::keepPicture_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("png") << QStringLiteral("image/png") << QStringLiteral("Dropped.png");
    QTest::newRow("bmp") << QStringLiteral("image/bmp") << QStringLiteral("Dropped.bmp");
    // A type without a known file suffix is stored under the PNG name; the bytes are kept as they
    // are.
    QTest::newRow("no preferred suffix") << QStringLiteral("image/x-vellanor-test") << QStringLiteral("Dropped.png");
}

// Checks the name, place, permissions and content of the kept file. The bytes are no real picture,
// so keeping them cannot depend on decoding them.
void tst_DroppedImages::keepPicture()
{
    QFETCH(QString, format);
    QFETCH(QString, fileName);
    QMimeData data;
    data.setData(format, "picture bytes");
    const std::optional<QUrl> kept = ImageFileDrop::keepPicture(data, format);
    QVERIFY(kept);
    const QFileInfo file(kept->toLocalFile());
    QCOMPARE(file.fileName(), fileName);
    const QFileInfo folder(file.path());
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                .match(folder.fileName())
                .hasMatch());
    // Both sides are made canonical because the temporary path may itself lead through a symbolic
    // link.
    QCOMPARE(QDir(folder.path()).canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
    // Other users can neither list the folder nor read the picture.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(folder.permissions() & others, QFileDevice::Permissions());
    QCOMPARE(file.permissions() & others, QFileDevice::Permissions());
    QFile written(file.filePath());
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("picture bytes"));
    // The test removes the folder itself, as pictureDataIsImportedAndRemoved() requires that none
    // is left over.
    QVERIFY(QDir(folder.filePath()).removeRecursively());
}

// A mixed drop must import what it can: the three local files become layers, and the web address
// between them only adds the error message.
void tst_DroppedImages::filesAndAWebAddress()
{
    const QUrl second = writeFile(m_dir, QStringLiteral("second.png"), encoded(5, 5, "PNG"));
    const QUrl third = writeFile(m_dir, QStringLiteral("third.jpg"), encoded(6, 2, "JPEG"));
    EditorSession session;
    // The session already has a document, so the pictures join it as layers and do not open a new
    // one.
    session.document = CanvasDocument(50, 50);
    QMimeData data;
    data.setUrls({m_png, QUrl(QStringLiteral("https://example.invalid/photo.jpg")), second, third});
    bool done = false;
    ImageFileDrop::importProviders(data, session, QPointF(20, 20), nullptr, std::nullopt,
                                   [&] { done = true; });
    // Completion may not be reported from inside the call; it has to come later through the event
    // loop.
    QVERIFY(!done);
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    QCOMPARE(session.document->layers.size(), size_t(3));
    QCOMPARE(session.importError, std::optional<QString>(ImageFileDrop::unreadableDropMessage));
    QCOMPARE(ImageFileDrop::unreadableDropMessage,
             QStringLiteral("Some dropped items couldn’t be read. Drag JPEG, PNG, HEIC, TIFF, WebP, or "
                            "Photoshop (PSD) files from the file manager."));
}

// A drop that yields nothing must leave the session as it was, with no document and no undo step,
// apart from the message.
void tst_DroppedImages::onlyWebAddresses()
{
    EditorSession session;
    QMimeData data;
    data.setUrls({QUrl(QStringLiteral("https://example.invalid/a.png"))});
    bool done = false;
    ImageFileDrop::importProviders(data, session, std::nullopt, nullptr, std::nullopt,
                                   [&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    QVERIFY(!session.document);
    QVERIFY(session.history.undoEntries().empty());
    QCOMPARE(session.importError, std::optional<QString>(ImageFileDrop::unreadableDropMessage));
}

// Both drops start before either has finished, and the count shows that each reports its end. The
// second message joins the first after a blank line and does not replace it.
void tst_DroppedImages::secondFailingDropAppends()
{
    EditorSession session;
    QMimeData text;
    text.setText(QStringLiteral("not a picture"));
    int done = 0;
    ImageFileDrop::importProviders(text, session, std::nullopt, nullptr, std::nullopt, [&] { ++done; });
    ImageFileDrop::importProviders(text, session, std::nullopt, nullptr, std::nullopt, [&] { ++done; });
    QTRY_COMPARE_WITH_TIMEOUT(done, 2, 5000);
    QCOMPARE(session.importError,
             std::optional<QString>(ImageFileDrop::unreadableDropMessage + QStringLiteral("\n\n")
                                    + ImageFileDrop::unreadableDropMessage));
}

void tst_DroppedImages::pictureDataIsImportedAndRemoved()
{
    // A leftover folder would make the counts below meaningless, so this is checked first.
    QVERIFY(keptFolders().isEmpty());
    EditorSession session;
    QMimeData data;
    data.setUrls({QUrl(QStringLiteral("https://example.invalid/page.html"))});
    data.setData(QStringLiteral("image/jpeg"), encoded(3, 3, "JPEG"));
    // Both pictures are real and differ in size: the document's width of 7 shows that the PNG was
    // taken and not the 3 by 3 JPEG.
    const QByteArray png = encoded(7, 4, "PNG");
    data.setData(QStringLiteral("image/png"), png);
    bool done = false;
    ImageFileDrop::importProviders(data, session, std::nullopt, nullptr, std::nullopt,
                                   [&] { done = true; });

    // While the import runs, the picture waits in its own folder.
    const QStringList folders = keptFolders();
    QCOMPARE(folders.size(), 1);
    QFile kept(QDir(folders.front()).filePath(QStringLiteral("Dropped.png")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), png);
    kept.close();

    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    QVERIFY(session.document);
    QCOMPARE(session.document->width, 7);
    QCOMPARE(session.document->layers.size(), size_t(1));
    // The layer takes its name from the kept file, Dropped.png, without the suffix.
    QCOMPARE(session.document->layers[0].name, QStringLiteral("Dropped"));
    // A picture beside a web address is a complete drop: no error.
    QVERIFY(!session.importError);
    // Once the import has ended, nothing is left behind.
    QVERIFY(!QFileInfo::exists(folders.front()));
    QVERIFY(keptFolders().isEmpty());
}

QTEST_GUILESS_MAIN(tst_DroppedImages)
#include "tst_DroppedImages.moc"
