/*
 * Checks the reduced picture that EditorSession::navigatorImage draws of a document, given a limit
 * for its longer side, and the reduced document that navigatorDocument builds. Fixtures are
 * assigned straight to session.document, so a test starts with an empty undo history. Some tests
 * look at size, refusals and pixels through the session, while the last one calls the static
 * navigatorDocument directly and reads the scaled values without drawing anything.
 */
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"

#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

using TestSupport::Pixel;

namespace {

// The document is finished before it is assigned, and no session command is used. Leaving out the
// layers gives a blank canvas, which is enough where only the size matters.
void open(EditorSession &session, int width, int height, const std::vector<ImageLayer> &layers = {})
{
    CanvasDocument document(width, height);
    document.layers = LayerList(layers);
    session.document = document;
}

ImageLayer layerOf(QImage image, const LayerTransform &placement)
{
    // Must come before the constructor call below, which moves the image away and leaves nothing
    // to make a thumbnail from.
    QImage thumbnail = PixelAdjust::thumbnail(image);
    ImageLayer layer(ImportedImage(std::move(image), std::move(thumbnail), QStringLiteral("L")), QPointF());
    // Replaces the placement the constructor derived from the image, so a raster can be stretched:
    // a 2 x 2 image can cover 300 x 400.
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
    void scaledCopy();
};

void tst_NavigatorImage::size_data()
{
    QTest::addColumn<QSize>("document");
    QTest::addColumn<int>("maxSide");
    QTest::addColumn<QSize>("picture");

    // The longer side sets the scale: 300 / 6000 = 0.05, and 4000 * 0.05 = 200.
    QTest::newRow("6000 x 4000") << QSize(6000, 4000) << 300 << QSize(300, 200);
    QTest::newRow("never enlarged") << QSize(200, 100) << 300 << QSize(200, 100);
    // 1 * 300 / 10000 = 0.03 would round to 0 and give an empty picture, so the short side is held
    // at 1.
    QTest::newRow("short side at least 1") << QSize(10000, 1) << 300 << QSize(300, 1);
    QTest::newRow("tall") << QSize(1000, 3000) << 300 << QSize(100, 300);
    // 301 * 300 / 600 = 150.5, which must become 151.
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
    // The session has no document yet, so there is nothing to draw and the optional stays empty.
    QVERIFY(!session.navigatorImage(300));
    open(session, 100, 100);
    QVERIFY(!session.navigatorImage(0));
    QVERIFY(!session.navigatorImage(-5));
    // A picture over the surface cap is refused with a warning, never allocated.
    open(session, 30000, 30000);
    // Has to be registered before the call that warns. QtTest also fails the test if the warning
    // never comes, so this checks the message as well as the refusal.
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
    // Nearest sampling keeps the edge between the two raster rows hard, so the colours checked
    // below are not blended.
    right.sampling = LayerSampling::nearest;
    QImage halves = TestSupport::solidImage(2, 2, 0, 255, 0, 255);
    halves.setPixel(0, 1, qRgba(0, 0, 255, 255));
    halves.setPixel(1, 1, qRgba(0, 0, 255, 255));
    open(session, 600, 400, {layerOf(TestSupport::solidImage(30, 40, 255, 0, 0, 255), left), layerOf(halves, right)});

    const std::optional<QImage> picture = session.navigatorImage(300);
    QVERIFY(picture);
    QCOMPARE(picture->size(), QSize(300, 200));
    // Everything is halved, so red ends at x = 150 and green meets blue at y = 100. The three
    // points lie well inside their areas.
    COMPARE_PIXEL(*picture, 50, 100, (Pixel{255, 0, 0, 255}), 0);
    COMPARE_PIXEL(*picture, 220, 40, (Pixel{0, 255, 0, 255}), 0);
    COMPARE_PIXEL(*picture, 220, 160, (Pixel{0, 0, 255, 255}), 0);
}

void tst_NavigatorImage::leavesTheSessionAlone()
{
    EditorSession session;
    open(session, 400, 300);
    const CanvasDocument before = *session.document;
    // Attached after the document is in place, so it counts only what navigatorImage emits.
    QSignalSpy changed(&session, &EditorSession::changed);
    QVERIFY(session.navigatorImage(100));
    QCOMPARE(changed.count(), 0);
    QVERIFY(*session.document == before);
    QVERIFY(session.history.undoEntries().empty());
}

void tst_NavigatorImage::scaledCopy()
{
    // A 3000 x 2000 document drawn at 300 x 200: placements, a mask's own placement, an
    // adjustment's blur radius and an effect's stroke width all shrink tenfold.
    CanvasDocument document(3000, 2000);
    ImageLayer layer(QStringLiteral("L"), QSizeF(1200, 800));
    layer.transform.x = 600;
    layer.transform.y = 400;
    LayerMask mask = LayerMask::solid(true);
    mask.placement = layer.transform;
    // Differs from the layer's own x of 600, so the 70 expected below can only come from scaling
    // the mask's placement itself.
    mask.placement->x = 700;
    layer.mask = mask;
    LayerEffects effects;
    effects.stroke = StrokeEffect();
    effects.stroke->size = 20;
    layer.effects = effects;
    ImageLayer adjustment(QStringLiteral("Blur"), QSizeF(3000, 2000));
    LayerAdjustment settings;
    settings.blurRadius = 20;
    settings.motionDistance = 50;
    adjustment.adjustment = settings;
    document.layers = LayerList({layer, adjustment});
    document.guides.push_back(CanvasGuide{QUuid::createUuid(), CanvasGuide::vertical, 1500});

    const CanvasDocument scaled = EditorSession::navigatorDocument(document, 300, 200);
    QCOMPARE(QSize(scaled.width, scaled.height), QSize(300, 200));
    QCOMPARE(scaled.id, document.id);
    // Guides are carried over unscaled: the one at 1500 stays at 1500 although the copy is only
    // 300 wide.
    QCOMPARE(scaled.guides, document.guides);
    const ImageLayer &small = scaled.layers[0];
    // The factor is 300 / 3000 = 0.1 for both position and size, so 600, 400, 1200, 800 become 60,
    // 40, 120, 80.
    QCOMPARE(QRectF(small.transform.x, small.transform.y, small.transform.width, small.transform.height),
             QRectF(60, 40, 120, 80));
    QCOMPARE(small.mask->placement->x, 70.0);
    QCOMPARE(small.effects->stroke->size, 2.0);
    QCOMPARE(*scaled.layers[1].adjustment->blurRadius, 2.0);
    QCOMPARE(*scaled.layers[1].adjustment->motionDistance, 5.0);
    // The document itself is untouched.
    QCOMPARE(document.layers[0].effects->stroke->size, 20.0);
    QCOMPARE(document.layers[0].transform.x, 600.0);
}

QTEST_GUILESS_MAIN(tst_NavigatorImage)
#include "tst_NavigatorImage.moc"
