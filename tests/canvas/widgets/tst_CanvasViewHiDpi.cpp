#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"
#include "raster/ImportedImage.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QtTest>

#include <cmath>

// The canvas on a screen of two device pixels per logical pixel.
class tst_CanvasViewHiDpi : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fitsAndFramesInDevicePixels();
};

void tst_CanvasViewHiDpi::fitsAndFramesInDevicePixels()
{
    EditorSession session;
    CanvasView view(session, nullptr);
    session.createDocument(2000, 1600, false, 72, std::nullopt);
    QObject::connect(&session, &EditorSession::changed, &view, [&view] { view.synchronizeDisplay(); });
    view.resize(1096, 896);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    QCOMPARE(view.fractionalRatio(), 2.0);
    QCOMPARE(session.viewport.devicePixelRatio, 2.0);
    QCOMPARE(session.viewport.zoom, 1.0);
    QCOMPARE(session.viewport.documentRect(QSizeF(2000, 1600)), QRectF(48, 48, 1000, 800));

    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QCOMPARE(image.size(), QSize(2192, 1792));
    const int base = view.palette().color(QPalette::Base).red();
    const int shadow = int(std::lround(base * 0.65));
    // Row 800 (logical 400) crosses checker row 35: column 0 is a dark cell.
    COMPARE_PIXEL(image, 94, 800, (TestSupport::Pixel{shadow, shadow, shadow, 255}), 4);
    COMPARE_PIXEL(image, 97, 800, (TestSupport::Pixel{77, 77, 77, 255}), 1);
    // The frame touches only the two device pixels its half-pixel line straddles.
    QVERIFY(TestSupport::pixelAt(image, 95, 800)[0] > shadow + 2 || TestSupport::pixelAt(image, 96, 800)[0] > 78);
    // Each checker cell is 20 device pixels wide: the light cell of row 35 starts at column 1.
    COMPARE_PIXEL(image, 96 + 20, 800, (TestSupport::Pixel{89, 89, 89, 255}), 1);
    COMPARE_PIXEL(image, 96 + 39, 800, (TestSupport::Pixel{89, 89, 89, 255}), 1);
    COMPARE_PIXEL(image, 96 + 40, 800, (TestSupport::Pixel{77, 77, 77, 255}), 1);
}

int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    tst_CanvasViewHiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CanvasViewHiDpi.moc"
