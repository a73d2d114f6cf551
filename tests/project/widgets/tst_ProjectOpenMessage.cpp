#include "project/widgets/ProjectController.h"
#include "project/ProjectStore.h"

#include "session/EditorSession.h"
#include "../ProjectFixtures.h"

#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace ProjectFixtures;

// A project with a missing image: the alert on an empty tab does not speak of a current
// document; on a tab with a document it says that document was kept.
class tst_ProjectOpenMessage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void missingImage_data();
    void missingImage();
};

void tst_ProjectOpenMessage::missingImage_data()
{
    QTest::addColumn<bool>("withDocument");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty tab") << false << QStringLiteral("An image inside the project is missing or damaged.");
    QTest::newRow("document open") << true
                                   << QStringLiteral("An image inside the project is missing or damaged. "
                                                     "The current document has not been replaced.");
}

void tst_ProjectOpenMessage::missingImage()
{
    QFETCH(bool, withDocument);
    QFETCH(QString, text);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Broken.tavr"));
    ProjectSnapshot snapshot;
    snapshot.manifest = emptyManifest(40, 30);
    ProjectLayerRecord record = layer(1, QStringLiteral("Layer"));
    givePixels(record);
    snapshot.manifest.layers.push_back(record);
    snapshot.images.insert_or_assign(record.id, raster(colourRaster(16, 8, 2)));
    ProjectStore::save(snapshot, path, std::nullopt);
    QVERIFY(QFile::remove(path + QStringLiteral("/images/") + *record.imageFile));

    QWidget window;
    EditorSession session;
    ProjectController controller{session};
    controller.window = &window;
    window.show();
    if (withDocument)
        session.createDocument(100, 80, false, 72, std::nullopt);
    controller.open(path, [](bool) {});
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = window.findChild<QMessageBox *>()));
    QCOMPARE(box->informativeText(), text);
    box->close();
}

QTEST_MAIN(tst_ProjectOpenMessage)
#include "tst_ProjectOpenMessage.moc"
