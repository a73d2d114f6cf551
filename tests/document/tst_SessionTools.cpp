/*
 * Checks how an EditorSession reacts to tool switches, fit requests and view setters, with no
 * window involved. Each test builds its own session, writes public fields directly to reach a
 * starting state, makes the call under test and then reads the fields back. Where notification
 * matters, a QSignalSpy on changed must be created before the call, since it counts just the
 * signals sent after it was attached.
 */
#include "session/EditorSession.h"
#include "document/ToolDefaults.h"

#include <QSignalSpy>
#include <QtTest>

class tst_SessionTools : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cropProposal_data();
    void cropProposal();
    void pendingCropIsKept();
    void sameToolStillEmits();
    void switchingSettlesTheTransform();
    void refusals();
    void tipFamilies();
    void fitEmitsOnlyOnChange();
    void viewSetters();
};

void tst_SessionTools::initTestCase()
{
    // Runs once before the test functions, so the name is in place before viewSetters turns the
    // tool defaults on.
    QCoreApplication::setApplicationName(QStringLiteral("VellanorTests"));
}

void tst_SessionTools::cropProposal_data()
{
    QTest::addColumn<QRectF>("selection");
    QTest::addColumn<QRectF>("expected");
    QTest::newRow("no selection") << QRectF() << QRectF(0, 0, 1000, 800);
    // Spans x -10.5 to 89.5 and y 20.2 to 70.2. Rounding outward gives -11 to 90 and 20 to 71, and
    // the cut at x = 0 leaves 90 by 51.
    QTest::newRow("selection rounded outward and cut")
        << QRectF(-10.5, 20.2, 100, 50) << QRectF(0, 20, 90, 51);
    // Nothing remains after the cut, so the proposal falls back to the whole canvas.
    QTest::newRow("selection outside the canvas") << QRectF(2000, 2000, 10, 10) << QRectF(0, 0, 1000, 800);
}

void tst_SessionTools::cropProposal()
{
    QFETCH(QRectF, selection);
    QFETCH(QRectF, expected);
    EditorSession session;
    session.document = CanvasDocument(1000, 800);
    // A null rectangle leaves the document's selection unset instead of storing an empty path.
    if (!selection.isNull()) {
        QPainterPath path;
        path.addRect(selection);
        session.document->selection = DocumentSelection{path, true, 0};
    }
    // Starts away from "Free", so the last comparison proves that choosing the tool resets the
    // ratio.
    session.cropRatioChoice = QStringLiteral("1:1");
    session.selectTool(NavigationTool::crop);
    QCOMPARE(session.tool, NavigationTool::crop);
    QCOMPARE(session.cropRect, std::optional(expected));
    QCOMPARE(session.cropRatioChoice, QStringLiteral("Free"));
}

void tst_SessionTools::pendingCropIsKept()
{
    EditorSession session;
    session.document = CanvasDocument(1000, 800);
    session.tool = NavigationTool::crop;
    // Differs from the 1000 by 800 proposal, so a recomputed rectangle would show up.
    session.cropRect = QRectF(1, 2, 3, 4);
    session.selectTool(NavigationTool::crop);
    QCOMPARE(session.cropRect, std::optional(QRectF(1, 2, 3, 4)));

    // Leaving the crop tool drops the pending rectangle.
    session.selectTool(NavigationTool::brush);
    QVERIFY(!session.cropRect);
}

void tst_SessionTools::sameToolStillEmits()
{
    EditorSession session;
    QSignalSpy changed(&session, &EditorSession::changed);
    // A new session already has the move tool, so this changes no tool and must still notify once.
    session.selectTool(NavigationTool::move);
    QCOMPARE(changed.count(), 1);
}

void tst_SessionTools::switchingSettlesTheTransform()
{
    EditorSession session;
    CanvasDocument document(100, 100);
    const QImage pixels(4, 4, QImage::Format_RGBA8888_Premultiplied);
    document.layers.push_back(ImageLayer(ImportedImage(pixels, pixels, QStringLiteral("p")), QPointF()));
    session.document = document;
    session.setActiveLayerID(document.layers.front().id);
    session.beginTransform(false, false);
    LayerTransform moved = session.transformEdit->box;
    moved.x = 10;
    session.previewTransform(moved);
    // No explicit commit comes before this: the switch itself must write the previewed x of 10
    // into the layer and close the edit.
    session.selectTool(NavigationTool::brush);
    QVERIFY(!session.transformEdit);
    QCOMPARE(session.document->layers.front().transform.x, 10.0);
    QCOMPARE(session.tool, NavigationTool::brush);
}

void tst_SessionTools::refusals()
{
    EditorSession session;
    QSignalSpy changed(&session, &EditorSession::changed);
    session.isProjectBusy = true;
    session.selectTool(NavigationTool::brush);
    session.isProjectBusy = false;
    QCOMPARE(session.tool, NavigationTool::move);
    QCOMPARE(changed.count(), 0);
}

void tst_SessionTools::tipFamilies()
{
    QCOMPARE(EditorSession::tipFamily(NavigationTool::cloneStamp), 1);
    QCOMPARE(EditorSession::tipFamily(NavigationTool::smear), 2);
    QCOMPARE(EditorSession::tipFamily(NavigationTool::brush), 0);
    // Gradient and zoom share 0 with the brush, so 0 does not single out the brush.
    QCOMPARE(EditorSession::tipFamily(NavigationTool::gradient), 0);
    QCOMPARE(EditorSession::tipFamily(NavigationTool::zoom), 0);
}

void tst_SessionTools::fitEmitsOnlyOnChange()
{
    EditorSession session;
    QSignalSpy changed(&session, &EditorSession::changed);
    session.fit(); // no document
    QCOMPARE(changed.count(), 0);

    session.document = CanvasDocument(400, 300);
    session.viewport.viewWidth = 500;
    session.viewport.viewHeight = 400;
    // Cleared by hand so the first fit has something to change; the second finds the same state
    // and stays silent.
    session.viewport.fitted = false;
    session.fit();
    QCOMPARE(changed.count(), 1);
    QVERIFY(session.viewport.fitted);
    session.fit();
    QCOMPARE(changed.count(), 1);
}

void tst_SessionTools::viewSetters()
{
    ToolDefaults::enable();
    EditorSession session;
    QSignalSpy changed(&session, &EditorSession::changed);
    session.setShowsPixelGrid(false);
    session.setCanvasOnly(true);
    session.setShowsSampleRing(false);
    session.requestCanvasFocus();
    session.requestCanvasFocus();
    // Three setters and two focus requests: a repeated request notifies again, and the counter
    // rises with each.
    QCOMPARE(changed.count(), 5);
    QVERIFY(!session.showsPixelGrid && session.canvasOnly && !session.showsSampleRing);
    QCOMPARE(session.canvasFocusRequests, 2);
    QVERIFY(!EditorSession().showsPixelGrid); // stored as a tool default
}

QTEST_GUILESS_MAIN(tst_SessionTools)
#include "tst_SessionTools.moc"
