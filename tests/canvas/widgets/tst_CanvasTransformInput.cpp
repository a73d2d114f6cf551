#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/ImportedImage.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QtTest>

namespace {

// A 300 x 200 document in a shown canvas of 600 x 400 at zoom 1: layer "bottom" covers the whole
// document, layer "top" is 100 x 100 at (150, 50) above it. "bottom" is active.
struct Fixture
{
    EditorSession session;
    CanvasView view{session, nullptr};
    QUuid bottom;
    QUuid top;

    Fixture()
    {
        const QImage white = TestSupport::solidImage(300, 200, 255, 255, 255, 255);
        session.insert(ImportedImage(white, PixelAdjust::thumbnail(white), QStringLiteral("bottom")), std::nullopt);
        const QImage red = TestSupport::solidImage(100, 100, 255, 0, 0, 255);
        session.insert(ImportedImage(red, PixelAdjust::thumbnail(red), QStringLiteral("top")), QPointF(200, 100));
        top = *session.activeLayerID;
        bottom = session.document->layers.front().id;
        session.selectLayer(bottom);
        session.history.reset();
        QObject::connect(&session, &EditorSession::changed, &view, [this] { view.synchronizeDisplay(); });
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        session.zoom(1, QPointF(300, 200));
        session.viewport.panX = 0;
        session.viewport.panY = 0;
        Q_EMIT session.changed();
        view.setFocus();
        QCoreApplication::processEvents();
    }

    QPoint at(QPointF documentPoint) const
    {
        return session.viewport.viewPoint(documentPoint, QSizeF(300, 200)).toPoint();
    }

    const ImageLayer &layer(const QUuid &id) const
    {
        for (const ImageLayer &each : session.document->layers)
            if (each.id == id)
                return each;
        qFatal("no such layer");
    }

    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(&view, Qt::LeftButton, modifiers, at(from));
        const QPointF middle = (from + to) / 2;
        QMouseEvent halfway(QEvent::MouseMove, at(middle), view.mapToGlobal(at(middle)), Qt::NoButton,
                            Qt::LeftButton, modifiers);
        QApplication::sendEvent(&view, &halfway);
        QMouseEvent there(QEvent::MouseMove, at(to), view.mapToGlobal(at(to)), Qt::NoButton, Qt::LeftButton,
                          modifiers);
        QApplication::sendEvent(&view, &there);
        QTest::mouseRelease(&view, Qt::LeftButton, modifiers, at(to));
    }

    int steps() const { return int(session.history.undoEntries().size()); }
};

} // namespace

class tst_CanvasTransformInput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dragMovesTheActiveLayerAsOneStep();
};

void tst_CanvasTransformInput::dragMovesTheActiveLayerAsOneStep()
{
    Fixture f;
    QCOMPARE(f.session.tool, NavigationTool::move);
    f.drag(QPointF(50, 150), QPointF(80, 160));
    QCOMPARE(f.layer(f.bottom).transform.x, 30.0);
    QCOMPARE(f.layer(f.bottom).transform.y, 10.0);
    QCOMPARE(f.steps(), 1);
    QVERIFY(!f.session.transformEdit);
}

QTEST_MAIN(tst_CanvasTransformInput)
#include "tst_CanvasTransformInput.moc"
