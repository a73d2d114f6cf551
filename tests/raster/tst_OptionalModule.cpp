/*
 * Checks how shared modules are found and loaded at run time, first through two features that need
 * one and then through the loader itself. The folder list given to setFolders carries over from
 * slot to slot: initTestCase points it at a path that is never created, and both feature tests
 * depend on that. The rows of the last test then go from failing lookups to loading ones. Expected
 * warnings are registered before the call that logs them, because Qt Test matches messages only as
 * they arrive.
 */
#include "io/ImageImporter.h"
#include "raster/OptionalModule.h"
#include "tools/SegmentationModel.h"
#include "tools/SubjectRemovalError.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The shared modules loaded on first use. A module stays loaded once it is, so the features are
// tried with the modules missing first (Qt Test runs the slots in this order), and the loader's
// own cases come last.
class tst_OptionalModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void heicImportWithoutItsModuleIsUnreadable();
    void removeBackgroundWithoutItsModuleIsUnavailable();
    void entry_data();
    void entry();

private:
    QTemporaryDir m_folder;
    // A path inside m_folder at which nothing is ever created. The error texts quote it, so the
    // tests build their expected messages from it.
    QString m_missing;
};

void tst_OptionalModule::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_missing = m_folder.filePath(QStringLiteral("none"));
    OptionalModule::setFolders({m_missing});
}

void tst_OptionalModule::heicImportWithoutItsModuleIsUnreadable()
{
    // The brand alone makes it a HEIC file to the importer; the module is needed past it.
    const QString path = m_folder.filePath(QStringLiteral("photo.heic"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A box header: the size 0x18 (24) in four big-endian bytes, then "ftyp" and the brand "heic".
    // The length 12 is passed because the text starts with zero bytes, which would otherwise end
    // it at once. The literal is split after \x18 because the "f" that follows is a hex digit and
    // would be read as part of the escape. With the 52 zeros the file is 64 bytes long.
    file.write(QByteArray("\0\0\0\x18" "ftypheic", 12) + QByteArray(52, '\0'));
    file.close();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^the module vellanor_heif\\.so is in no module folder")));
    // The folder is escaped because a temporary path can hold characters that mean something in a
    // pattern, such as a dot.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^cannot import .*photo\\.heic: the HEIC decoder is missing: "
                                                           "vellanor_heif\\.so is in no module folder \\(")
                                            + QRegularExpression::escape(m_missing) + QStringLiteral("\\)$")));
    try {
        ImageImporter::decode(path, qint64(1) << 30, false);
        QFAIL("a HEIC file decoded without its module");
    } catch (const ImageImportError &error) {
        QCOMPARE(error.kind, ImageImportError::Unreadable);
        QCOMPARE(error.reason, ImageImportError::Reason::unstated);
    }
}

void tst_OptionalModule::removeBackgroundWithoutItsModuleIsUnavailable()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vellanor";
    QVERIFY(QDir().mkpath(folder));
    // QFile::copy does not overwrite, so this fails if the folder already holds a u2net.onnx. With
    // the model file in place, the error below has to come from the absent module and not from an
    // absent model.
    QVERIFY(QFile::copy(QStringLiteral(QT_TESTCASE_SOURCEDIR "/tools/fixtures/echo.onnx"), folder + "/u2net.onnx"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^the module vellanor_segmentation\\.so")));
    try {
        SegmentationModel::run(std::vector<float>(SegmentationModel::inputCount));
        QFAIL("the model ran without its module");
    } catch (const SubjectRemovalError &error) {
        QCOMPARE(error.kind(), SubjectRemovalError::Kind::modelUnavailable);
        QCOMPARE(QString::fromUtf8(error.what()),
                 "Remove Background could not use its model: the network runner is missing: "
                 "vellanor_segmentation.so is in no module folder ("
                     + m_missing + ")");
    }
    // An attempt that fails for want of the module must not count as a run.
    QCOMPARE(SegmentationModel::runCount(), quint64(0));
}

void tst_OptionalModule::entry_data()
{
    QTest::addColumn<QString>("folder"); // "missing", "broken" (holds a file that is no library) or "built"
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("error"); // how the error begins; empty for an entry found

    QTest::newRow("in no folder") << "missing" << "vellanor_heif.so" << "vellanorDecodeHeic"
                                  << "vellanor_heif.so is in no module folder (";
    QTest::newRow("not a library") << "broken" << "vellanor_heif.so" << "vellanorDecodeHeic"
                                   << "vellanor_heif.so cannot be loaded: ";
    // This error can only be reached once the library itself has loaded, so the row has to follow
    // the two whose lookup or load fails.
    QTest::newRow("no such entry") << "built" << "vellanor_heif.so" << "noSuchEntry"
                                   << "vellanor_heif.so has no entry point noSuchEntry";
    // After the failures above, the next use loads the module.
    QTest::newRow("heif") << "built" << "vellanor_heif.so" << "vellanorDecodeHeic" << "";
    QTest::newRow("segmentation") << "built" << "vellanor_segmentation.so" << "vellanorSegmentationFunctions" << "";
}

void tst_OptionalModule::entry()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QString, symbol);
    QFETCH(QString, error);

    if (folder == "built") {
        // The "built" rows expect to find their modules with this empty list, so it must not be
        // taken as "search nowhere".
        OptionalModule::setFolders({});
    } else if (folder == "broken") {
        const QString broken = m_folder.filePath(QStringLiteral("broken"));
        QVERIFY(QDir().mkpath(broken));
        // The file has the module's name but holds plain text, so the lookup succeeds and the load
        // fails, which is a different error from "in no module folder".
        QFile garbage(broken + '/' + file);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("not a shared library");
        garbage.close();
        OptionalModule::setFolders({broken});
    } else {
        OptionalModule::setFolders({m_missing});
    }
    // A registered message that never arrives fails the test, so one is registered only for the
    // rows whose lookup or load fails.
    if (error.contains(QStringLiteral(" module folder")) || error.contains(QStringLiteral("cannot be loaded")))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^the module ")));

    QString reason;
    // The temporary byte array from toLatin1 lives until the end of this statement, so the pointer
    // is valid for the whole call.
    void *address = OptionalModule::entry(file, symbol.toLatin1().constData(), &reason);
    if (error.isEmpty()) {
        QVERIFY2(address, qPrintable(reason));
    } else {
        QVERIFY(!address);
        // Only the beginning is compared, since the rest names folders or carries the system's own
        // wording.
        QVERIFY2(reason.startsWith(error), qPrintable(reason));
    }
}

QTEST_GUILESS_MAIN(tst_OptionalModule)
#include "tst_OptionalModule.moc"
