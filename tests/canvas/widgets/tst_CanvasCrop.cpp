/*
 * Draws, moves, applies and cancels a crop frame through the canvas, and checks the crop bar
 * against a session of its own. The canvas tests share a fixture whose drag() turns document
 * points into a press, two moves and a release, and they read the outcome from the session's
 * cropRect, which is empty when no frame is pending. Applying a crop finishes later, so that test
 * waits on the session's busy flag before it looks at the document. The bar refreshes on the
 * session's changed signal.
 */
#include "canvas/widgets/CanvasView.h"
#include "canvas/widgets/CropControls.h"
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/ImportedImage.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// A 300 x 200 document holding one white layer in a shown 600 x 400 canvas fitted to it, the crop
// tool chosen, snapping off.
struct CanvasCropFixture
{
    // Declared before the view, which takes it by reference, so the view is destroyed first.
    EditorSession session;
    CanvasView view{session, nullptr};

    CanvasCropFixture()
    {
        const QImage white = TestSupport::solidImage(300, 200, 255, 255, 255, 255);
        session.insert(ImportedImage(white, PixelAdjust::thumbnail(white), QStringLiteral("Layer 1")), std::nullopt);
        session.history.reset();
        // Snapping could pull a frame edge to a nearby target, and the tests compare exact
        // rectangles.
        session.snapEnabled = false;
        QObject::connect(&session, &EditorSession::changed, &view, [this] { view.synchronizeDisplay(); });
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        session.fit();
        session.selectTool(NavigationTool::crop);
        view.setFocus();
        QCoreApplication::processEvents();
    }

    QPoint at(QPointF documentPoint) const
    {
        // Asks for the current document size, since a crop changes it and with it where the points
        // lie in the view.
        return session.viewport.viewPoint(documentPoint, QSizeF(session.document->width, session.document->height))
            .toPoint();
    }

    void drag(QPointF from, QPointF to)
    {
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at(from));
        // Stops halfway, so the frame is updated more than once within a drag and has to keep
        // measuring from the press.
        QTest::mouseMove(&view, at((from + to) / 2));
        QTest::mouseMove(&view, at(to));
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at(to));
    }
};

QStringList titles(const EditorSession &session)
{
    QStringList list;
    for (const DocumentHistory::Entry &entry : session.history.undoEntries())
        list << entry.title;
    return list;
}

} // namespace

class tst_CanvasCrop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dragDrawsThenMovesTheFrame();
    void returnCropsEscapeCancels();
    void cursorsOverTheRegions();
    void barMirrorsTheSession();
};

void tst_CanvasCrop::dragDrawsThenMovesTheFrame()
{
    CanvasCropFixture f;
    // The whole-document frame: a press inside starts a new one.
    QCOMPARE(f.session.cropRect, std::optional<QRectF>(QRectF(0, 0, 300, 200)));
    f.drag(QPointF(50, 50), QPointF(150, 130));
    QCOMPARE(f.session.cropRect, std::optional<QRectF>(QRectF(50, 50, 100, 80)));
    // A press inside the pending frame moves it.
    f.drag(QPointF(100, 100), QPointF(120, 90));
    // The drag goes by (20, -10), so the origin moves from (50, 50) to (70, 40) and the size stays
    // 100 x 80.
    QCOMPARE(f.session.cropRect, std::optional<QRectF>(QRectF(70, 40, 100, 80)));
}

void tst_CanvasCrop::returnCropsEscapeCancels()
{
    CanvasCropFixture f;
    f.drag(QPointF(50, 50), QPointF(150, 130));
    QTest::keyClick(&f.view, Qt::Key_Escape);
    QVERIFY(!f.session.cropRect);
    // Escape drops the frame but not the tool, so the next drag can draw a new one straight away.
    QCOMPARE(f.session.tool, NavigationTool::crop);

    f.drag(QPointF(50, 50), QPointF(150, 130));
    QTest::keyClick(&f.view, Qt::Key_Return);
    // Checked before the event loop runs again: Return only starts the crop, and the wait below
    // lets it finish.
    QVERIFY(f.session.isProjectBusy);
    QTRY_VERIFY(!f.session.isProjectBusy);
    QCOMPARE(f.session.document->width, 100);
    QCOMPARE(f.session.document->height, 80);
    QCOMPARE(titles(f.session), QStringList{QStringLiteral("Crop")});
    QVERIFY(!f.session.cropRect);
}

void tst_CanvasCrop::cursorsOverTheRegions()
{
    CanvasCropFixture f;
    f.drag(QPointF(50, 50), QPointF(150, 130));
    // The frame spans (50, 50) to (150, 130). The points are its bottom right corner, the middle
    // of its top edge, the middle of its right edge and its centre, which is at least 40 document
    // pixels from each side.
    QTest::mouseMove(&f.view, f.at(QPointF(150, 130)));
    QCOMPARE(f.view.cursor().shape(), Qt::SizeFDiagCursor);
    QTest::mouseMove(&f.view, f.at(QPointF(100, 50)));
    QCOMPARE(f.view.cursor().shape(), Qt::SizeVerCursor);
    QTest::mouseMove(&f.view, f.at(QPointF(150, 90)));
    QCOMPARE(f.view.cursor().shape(), Qt::SizeHorCursor);
    QTest::mouseMove(&f.view, f.at(QPointF(100, 90)));
    QCOMPARE(f.view.cursor().shape(), Qt::CrossCursor);
}

void tst_CanvasCrop::barMirrorsTheSession()
{
    EditorSession session;
    session.createDocument(1920, 1080, true, 72, std::nullopt);
    session.selectTool(NavigationTool::crop);
    CropControls bar(session, nullptr);
    auto *size = bar.findChild<QLabel *>(QStringLiteral("cropSize"));
    auto *apply = bar.findChild<QPushButton *>(QStringLiteral("cropApply"));
    QCOMPARE(size->text(), QStringLiteral("1,920 × 1,080 px"));
    QVERIFY(apply->isEnabled());
    session.cancelCrop();
    QVERIFY(!apply->isEnabled());
    // isHidden tells whether the label itself was hidden; isVisible would be false anyway, as the
    // bar is never shown.
    QVERIFY(size->isHidden());

    session.setCropRect(QRectF(0, 0, 1000, 1000));
    auto *ratio = bar.findChild<QComboBox *>(QStringLiteral("cropRatio"));
    ratio->setCurrentIndex(ratio->findText(QStringLiteral("16:9")));
    // Setting the index from code does not emit activated, which is sent only when a user chooses,
    // so the test emits it.
    Q_EMIT ratio->activated(ratio->currentIndex());
    // The width stays and the height follows: 1000 x 9 / 16 = 562.5, kept as 562. The frame stays
    // centred on the old one, with its top at (1000 - 562) / 2 = 219.
    QCOMPARE(session.cropRect, std::optional<QRectF>(QRectF(0, 219, 1000, 562)));

    QVERIFY(bar.isEnabled());
    session.showsBusyIndicator = true;
    // The flag is a plain field and announces nothing when set, so the signal that makes the bar
    // look again is sent by hand.
    Q_EMIT session.changed();
    QVERIFY(!bar.isEnabled());
}

QTEST_MAIN(tst_CanvasCrop)
#include "tst_CanvasCrop.moc"
