#include "document/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"

#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

using TestSupport::Pixel;

namespace {

void open(EditorSession &session, int width, int height, const std::vector<ImageLayer> &layers = {})
{
    CanvasDocument document(width, height);
    document.layers = LayerList(layers);
    session.document = document;
}

ImageLayer layerOf(QImage image, const LayerTransform &placement)
{
    QImage thumbnail = PixelAdjust::thumbnail(image);
    ImageLayer layer(ImportedImage(std::move(image), std::move(thumbnail), QStringLiteral("L")), QPointF());
    layer.transform = placement;
    return layer;
}

} // namespace

class tst_NavigatorImage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void size_data();
    void size();
    void none();
    void drawsTheDocumentSmall();
    void leavesTheSessionAlone();
};

void tst_NavigatorImage::size_data()
{
    QTest::addColumn<QSize>("document");
    QTest::addColumn<int>("maxSide");
    QTest::addColumn<QSize>("picture");

    QTest::newRow("6000 x 4000") << QSize(6000, 4000) << 300 << QSize(300, 200);
    QTest::newRow("never enlarged") << QSize(200, 100) << 300 << QSize(200, 100);
    QTest::newRow("short side at least 1") << QSize(10000, 1) << 300 << QSize(300, 1);
    QTest::newRow("tall") << QSize(1000, 3000) << 300 << QSize(100, 300);
    QTest::newRow("halves round away from zero") << QSize(600, 301) << 300 << QSize(300, 151);
}

void tst_NavigatorImage::size()
{
    QFETCH(QSize, document);
    QFETCH(int, maxSide);
    QFETCH(QSize, picture);
    EditorSession session;
    open(session, document.width(), document.height());
    const std::optional<QImage> image = session.navigatorImage(maxSide);
    QVERIFY(image);
    QCOMPARE(image->size(), picture);
    QCOMPARE(image->format(), QImage::Format_RGBA8888_Premultiplied);
}

void tst_NavigatorImage::none()
{
    EditorSession session;
    QVERIFY(!session.navigatorImage(300));
    open(session, 100, 100);
    QVERIFY(!session.navigatorImage(0));
    QVERIFY(!session.navigatorImage(-5));
    // A picture over the surface cap is refused with a warning, never allocated.
    open(session, 30000, 30000);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("navigator's picture could not be made")));
    QVERIFY(!session.navigatorImage(30000));
}

void tst_NavigatorImage::drawsTheDocumentSmall()
{
    // A 600 x 400 document whose left half is red and whose right half holds a 2 x 2 raster
    // stretched over 300 x 400 (green top, blue bottom), drawn at 300 x 200.
    EditorSession session;
    LayerTransform left;
    left.width = 300;
    left.height = 400;
    LayerTransform right = left;
    right.x = 300;
    right.sampling = LayerSampling::nearest;
    QImage halves = TestSupport::solidImage(2, 2, 0, 255, 0, 255);
    halves.setPixel(0, 1, qRgba(0, 0, 255, 255));
    halves.setPixel(1, 1, qRgba(0, 0, 255, 255));
    open(session, 600, 400, {layerOf(TestSupport::solidImage(30, 40, 255, 0, 0, 255), left), layerOf(halves, right)});

    const std::optional<QImage> picture = session.navigatorImage(300);
    QVERIFY(picture);
    QCOMPARE(picture->size(), QSize(300, 200));
    COMPARE_PIXEL(*picture, 50, 100, (Pixel{255, 0, 0, 255}), 0);
    COMPARE_PIXEL(*picture, 220, 40, (Pixel{0, 255, 0, 255}), 0);
    COMPARE_PIXEL(*picture, 220, 160, (Pixel{0, 0, 255, 255}), 0);
}

void tst_NavigatorImage::leavesTheSessionAlone()
{
    EditorSession session;
    open(session, 400, 300);
    const CanvasDocument before = *session.document;
    QSignalSpy changed(&session, &EditorSession::changed);
    QVERIFY(session.navigatorImage(100));
    QCOMPARE(changed.count(), 0);
    QVERIFY(*session.document == before);
    QVERIFY(session.history.undoEntries().empty());
}

QTEST_GUILESS_MAIN(tst_NavigatorImage)
#include "tst_NavigatorImage.moc"
