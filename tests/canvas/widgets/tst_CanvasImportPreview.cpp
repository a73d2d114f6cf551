#include "canvas/widgets/CanvasView.h"
#include "io/ImageImporter.h"
#include "session/EditorSession.h"
#include "session/ImportPreviewAhead.h"

#include <QPainter>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

// A 1200 x 800 photograph of three flat blocks on whole 16-pixel cells: red left, blue right, a
// green square in the middle.
QString writePhoto(const QTemporaryDir &dir)
{
    QImage image(1200, 800, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 608, 800, QColor(220, 30, 30));
    painter.fillRect(608, 0, 592, 800, QColor(30, 40, 210));
    painter.fillRect(480, 320, 240, 160, QColor(40, 200, 60));
    painter.end();
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    image.save(path, "JPEG", 95);
    return path;
}

// The box of pixels that are clearly green (the middle square), in widget pixels.
QRect greenBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qGreen(p) > 150 && qRed(p) < 100 && qBlue(p) < 120)
                box = box.united(QRect(x, y, 1, 1));
        }
    return box;
}

// A session whose import decodes each wait for one release of the gate. The gate opens for good
// before the session goes, so that a failed check never leaves a decode waiting while the session
// is torn down.
struct HeldImport
{
    QSemaphore gate;
    EditorSession session;

    HeldImport()
    {
        EditorSession::importDecoderOverride = [this](const QString &file, std::optional<QSizeF>, qint64 budget,
                                                      bool composite) {
            gate.acquire();
            return ImageImporter::decode(file, budget, composite);
        };
    }
    ~HeldImport() { gate.release(1 << 20); }
};

// Shows the view at 500 x 400, following the session; whether it was exposed.
bool showFollowing(CanvasView &view, EditorSession &session)
{
    QObject::connect(&session, &EditorSession::changed, &view, [&view] { view.synchronizeDisplay(); });
    view.resize(500, 400);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return false;
    QCoreApplication::processEvents();
    view.synchronizeDisplay();
    return true;
}

} // namespace

class tst_CanvasImportPreview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { EditorSession::importDecoderOverride = {}; }
    void previewIsReplacedInPlace();
    void previewRefusals_data();
    void previewRefusals();
    void previewBegunAtStartUp();
    void previewBegunForAnotherFile();
    void noQuickLookForAProjectFolder();
};

void tst_CanvasImportPreview::previewIsReplacedInPlace()
{
    // While the decode of a photo opened into an empty canvas runs, a reduced decode shows where
    // the document will lie; the decoded picture then takes its place without moving, and only
    // the full picture becomes the layer.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writePhoto(dir);
    HeldImport held;
    EditorSession &session = held.session;
    CanvasView view(session, nullptr);
    QVERIFY(showFollowing(view, session));

    session.importImages({QUrl::fromLocalFile(path)}, std::nullopt, {});
    QTRY_VERIFY(session.importPreview().has_value());
    QCOMPARE(session.importPreview()->size, QSize(1200, 800));
    // Fitted into the 500 x 400 view the picture is drawn at 0.42 or less: decoded at a half.
    QCOMPARE(session.importPreview()->image.size(), QSize(600, 400));
    QVERIFY(!session.document);
    const QImage preview = view.grab().toImage();

    held.gate.release();
    QTRY_VERIFY(session.document.has_value());
    QTRY_VERIFY(!session.importPreview().has_value());
    QCoreApplication::processEvents();
    const QImage decoded = view.grab().toImage();
    QCOMPARE(preview.size(), decoded.size());

    // Placement: the green square and the whole picture lie where they lay.
    const QRect square = greenBox(decoded);
    QVERIFY(!square.isEmpty());
    QCOMPARE(greenBox(preview), square);
    // Inside the picture (clear of the handles the Move tool draws on its border), the two
    // pictures differ only along the blocks' edges.
    const QRect inside = session.viewport.documentRect(QSizeF(1200, 800)).toAlignedRect().adjusted(8, 8, -8, -8);
    QVERIFY(inside.width() > 300);
    int far = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb a = preview.pixel(x, y);
            const QRgb b = decoded.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            if (d > 24)
                ++far;
        }
    QVERIFY2(far < inside.width() * inside.height() / 200, qPrintable(QString::number(far)));

    // The layer holds the full decode; the history one import step.
    QCOMPARE(session.document->layers.size(), size_t(1));
    QCOMPARE(session.document->layers.front().image->size(), QSize(1200, 800));
    QCOMPARE(session.document->width, 1200);
}

void tst_CanvasImportPreview::previewRefusals_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<bool>("decodeEnded");
    QTest::newRow("not a JPEG") << QByteArray("GIF89a not a picture") << qint64(100'000'000) << false;
    QTest::newRow("over the budget") << QByteArray() << qint64(1000) << false;
    QTest::newRow("cut short") << QByteArray("\xFF\xD8\xFF\xE0", 4) << qint64(100'000'000) << false;
    // A good photo whose full decode has already ended: nothing left to show early.
    QTest::newRow("decode ended") << QByteArray() << qint64(100'000'000) << true;
}

void tst_CanvasImportPreview::previewRefusals()
{
    // The quick look never throws: a file it cannot show gives none, and the decode reports it.
    QFETCH(QByteArray, content);
    QFETCH(qint64, budget);
    QFETCH(bool, decodeEnded);
    const std::atomic<bool> ended(decodeEnded);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = writePhoto(dir);
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QVERIFY(!ImageImporter::previewJPEG(path, QSize(300, 200), budget, &ended));
    QVERIFY(!ImageImporter::previewJPEG(dir.filePath(QStringLiteral("missing.jpg")), QSize(300, 200), budget, &ended));
    if (decodeEnded) // the same file while its decode runs
        QVERIFY(ImageImporter::previewJPEG(path, QSize(300, 200), budget));
}

void tst_CanvasImportPreview::previewBegunAtStartUp()
{
    // A quick look begun before the window exists is the one the import of that file shows (it
    // was sized for a 160 x 120 window: a quarter, where the view's own would be a half), handed
    // over once; the full picture then takes its place.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writePhoto(dir);
    HeldImport held;
    ImportPreviewAhead::start(path, QSize(160, 120));
    QVERIFY(!ImportPreviewAhead::take(dir.filePath(QStringLiteral("other.jpg"))));

    EditorSession &session = held.session;
    CanvasView view(session, nullptr);
    QVERIFY(showFollowing(view, session));

    session.importImages({QUrl::fromLocalFile(path)}, std::nullopt, {});
    QTRY_VERIFY(session.importPreview().has_value());
    QCOMPARE(session.importPreview()->size, QSize(1200, 800));
    QCOMPARE(session.importPreview()->image.size(), QSize(300, 200));
    QVERIFY(!ImportPreviewAhead::take(path));

    held.gate.release();
    QTRY_VERIFY(session.document.has_value());
    QTRY_VERIFY(!session.importPreview().has_value());
    QCOMPARE(session.document->layers.front().image->size(), QSize(1200, 800));
}

void tst_CanvasImportPreview::noQuickLookForAProjectFolder()
{
    // A project named on the command line is a folder: no quick look begins for it, and none
    // logs that it cannot import it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString project = dir.filePath(QStringLiteral("Art.tavr"));
    QVERIFY(QDir().mkpath(project));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("cannot import")));
    ImportPreviewAhead::start(project, QSize(160, 120));
    QVERIFY(!ImportPreviewAhead::take(project));
    QVERIFY(!ImageImporter::previewJPEG(project, QSize(160, 120), 1'000'000));
}

void tst_CanvasImportPreview::previewBegunForAnotherFile()
{
    // A quick look begun for one file is not shown for another, and one that gave no picture
    // (not a JPEG) holds nothing up.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writePhoto(dir);
    const QString other = dir.filePath(QStringLiteral("note.jpg"));
    QFile file(other);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("GIF89a not a picture");
    file.close();

    ImportPreviewAhead::start(other, QSize(160, 120));
    std::optional<QFuture<ImportPreviewAhead::Result>> begun = ImportPreviewAhead::take(other);
    QVERIFY(begun.has_value());
    ImportPreviewAhead::waitUntilShown(*begun);
    QVERIFY(!begun->result().has_value());

    ImportPreviewAhead::start(other, QSize(160, 120));
    HeldImport held;
    EditorSession &session = held.session;
    session.viewport.viewWidth = 500;
    session.viewport.viewHeight = 400;
    session.importImages({QUrl::fromLocalFile(path)}, std::nullopt, {});
    QTRY_VERIFY(session.importPreview().has_value());
    QCOMPARE(session.importPreview()->image.size(), QSize(600, 400));
    held.gate.release();
    QTRY_VERIFY(session.document.has_value());
    QVERIFY(ImportPreviewAhead::take(other).has_value());
}

QTEST_MAIN(tst_CanvasImportPreview)
#include "tst_CanvasImportPreview.moc"
