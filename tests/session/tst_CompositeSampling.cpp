/*
 * Samples the composite colour of a document at single points and compares it with known values.
 * The data rows pair a document point with the hex colour expected there. The test paints three
 * known pixels into a transparent image, places it at the origin so that image pixels and document
 * coordinates coincide, and asks the session for one point. The other test asks a session that has
 * no document.
 */
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"

#include "support/TestSupport.h"

#include <QtTest>

class tst_CompositeSampling : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void samplesThePixelUnderThePoint_data();
    void samplesThePixelUnderThePoint();
    void nothingWithoutADocument();
};

void tst_CompositeSampling::samplesThePixelUnderThePoint_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QString>("expected"); // hex, or empty for none
    // Columns run from 0 to 39 on the 40-pixel canvas, so x = 40 is the first point outside.
    QTest::newRow("x = width") << QPointF(40, 3) << QString();
    QTest::newRow("y = -0.5") << QPointF(10, -0.5) << QString();
    QTest::newRow("not a number") << QPointF(qQNaN(), 3) << QString();
    QTest::newRow("(10.9, 3.2) reads pixel (10, 3)") << QPointF(10.9, 3.2) << QStringLiteral("FF0000");
    QTest::newRow("(11, 3) reads pixel (11, 3)") << QPointF(11, 3) << QStringLiteral("00FF00");
    QTest::newRow("a transparent pixel") << QPointF(0, 0) << QString();
    // round(255 x (26, 51, 102) / 128) = (52, 102, 203).
    QTest::newRow("a translucent pixel, un-premultiplied") << QPointF(20.5, 10.5) << QStringLiteral("3466CB");
}

void tst_CompositeSampling::samplesThePixelUnderThePoint()
{
    QFETCH(QPointF, point);
    QFETCH(QString, expected);
    // 40 x 20, transparent but for premultiplied half-transparent red at (10, 3), opaque green at
    // (11, 3) and premultiplied (26, 51, 102) at alpha 128 at (20, 10).
    QImage image = TestSupport::solidImage(40, 20, 0, 0, 0, 0);
    // Stores the bytes as given, so colours must already be premultiplied by the alpha passed with
    // them.
    const auto set = [&image](int x, int y, uchar r, uchar g, uchar b, uchar a) {
        uchar *p = image.scanLine(y) + x * 4;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    };
    set(10, 3, 128, 0, 0, 128);
    set(11, 3, 0, 255, 0, 255);
    set(20, 10, 26, 51, 102, 128);
    EditorSession session;
    CanvasDocument document(40, 20);
    document.layers = LayerList(std::vector<ImageLayer>{
        ImageLayer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("L")), QPointF(0, 0))});
    session.document = document;
    const std::optional<PaletteColor> sampled = session.sampleCompositeColor(point);
    // Having a colour at all is compared first; without this a missing colour would skip the hex
    // check and pass.
    QCOMPARE(sampled.has_value(), !expected.isEmpty());
    if (sampled)
        QCOMPARE(sampled->hex(), expected);
}

void tst_CompositeSampling::nothingWithoutADocument()
{
    EditorSession session;
    QVERIFY(!session.sampleCompositeColor(QPointF(1, 1)));
}

QTEST_GUILESS_MAIN(tst_CompositeSampling)
#include "tst_CompositeSampling.moc"
