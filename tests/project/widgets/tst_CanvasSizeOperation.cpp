/*
 * Drives the canvas size command of ProjectController from its start to its finished callback,
 * with real widgets. The fixture opens the sheet on a document of 1000 by 800, and a test then
 * finds fields and buttons by object name and presses OK or Cancel. The session is marked busy
 * while the sheet is open and free once the callback has run. That callback comes through the
 * event loop, so the tests wait for it.
 */
#include "project/widgets/ProjectController.h"
#include "project/widgets/CanvasSizeSheet.h"

#include "session/EditorSession.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

QStringList titles(const EditorSession &session)
{
    QStringList list;
    for (const DocumentHistory::Entry &entry : session.history.undoEntries())
        list << entry.title;
    return list;
}

// The controller is declared after the session it refers to, so it is destroyed first; the window
// outlives both.
struct CanvasSizeOperationFixture
{
    QWidget window;
    EditorSession session;
    ProjectController controller{session};
    int done = 0;

    CanvasSizeOperationFixture()
    {
        session.createDocument(1000, 800, true, 72, std::nullopt);
        // Empties the undo list after the document is created, so titles() shows just what the
        // command adds.
        session.history.reset();
        controller.window = &window;
        window.show();
    }
    CanvasSizeSheet *open()
    {
        controller.canvasSize([this] { ++done; });
        auto *dialog = window.findChild<QDialog *>();
        // Null when no dialog came up, so callers check the result before using it.
        return dialog ? dialog->findChild<CanvasSizeSheet *>() : nullptr;
    }
};

} // namespace

class tst_CanvasSizeOperation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void okIsOneCanvasSizeStep();
    void cancelChangesNothing();
    void refusedWithoutADocument();
};

void tst_CanvasSizeOperation::okIsOneCanvasSizeStep()
{
    CanvasSizeOperationFixture f;
    CanvasSizeSheet *sheet = f.open();
    QVERIFY(sheet);
    QVERIFY(f.session.isProjectBusy);
    auto *width = sheet->findChild<QLineEdit *>(QStringLiteral("canvasWidth"));
    width->setFocus();
    // With the old number selected, the typed digits replace it. Return is left out on purpose, so
    // the field is still uncommitted when OK is clicked.
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("1200"));
    // OK takes a typed side that was not committed yet.
    sheet->findChild<QPushButton *>(QStringLiteral("canvasOK"))->click();
    QTRY_COMPARE(f.done, 1);
    QVERIFY(!f.session.isProjectBusy);
    QCOMPARE(f.session.document->width, 1200);
    QCOMPARE(f.session.document->height, 800);
    QCOMPARE(titles(f.session), QStringList{QStringLiteral("Canvas Size")});
    // The centre anchor moves the layer by half the growth.
    QCOMPARE(f.session.document->layers.front().transform.x, 100.0);
}

void tst_CanvasSizeOperation::cancelChangesNothing()
{
    CanvasSizeOperationFixture f;
    CanvasSizeSheet *sheet = f.open();
    QVERIFY(sheet);
    sheet->findChild<QPushButton *>(QStringLiteral("canvasCancel"))->click();
    QTRY_COMPARE(f.done, 1);
    QVERIFY(!f.session.isProjectBusy);
    QCOMPARE(f.session.document->width, 1000);
    QVERIFY(titles(f.session).isEmpty());
}

void tst_CanvasSizeOperation::refusedWithoutADocument()
{
    QWidget window;
    EditorSession session;
    ProjectController controller(session);
    controller.window = &window;
    int done = 0;
    controller.canvasSize([&] { ++done; });
    // No document means no dialog, yet the callback must still come so that the caller can finish.
    QVERIFY(!window.findChild<QDialog *>());
    QCOMPARE(done, 0); // posted, never called before the command returns
    QTRY_COMPARE(done, 1);
}

QTEST_MAIN(tst_CanvasSizeOperation)
#include "tst_CanvasSizeOperation.moc"
