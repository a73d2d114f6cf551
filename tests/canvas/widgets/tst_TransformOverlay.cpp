#include "canvas/widgets/TransformOverlay.h"
#include "tools/LassoDraft.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/ImportedImage.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QPalette>
#include <QtTest>

namespace {

// A 300 x 200 document with one layer, shown at the zoom in a 600 x 400 view at the ratio; the
// document's left edge lies `pan` view pixels right of the centred place.
struct TransformOverlayFixture
{
    EditorSession session;
    TransformOverlay overlay{session};

    explicit TransformOverlayFixture(double zoom = 1, double ratio = 1, double pan = 0)
    {
        session.createDocument(300, 200, false, 72, std::nullopt);
        const QImage pixels = TestSupport::solidImage(300, 200, 255, 255, 255, 255);
        session.insert(ImportedImage(pixels, PixelAdjust::thumbnail(pixels), QStringLiteral("layer")),
                       QPointF(150, 100));
        session.viewport.viewWidth = 600;
        session.viewport.viewHeight = 400;
        session.viewport.devicePixelRatio = ratio;
        session.viewport.zoom = zoom;
        session.viewport.panX = pan;
        session.viewport.panY = pan;
        session.showsGuides = true;
    }

    // The overlay painted over transparent pixels, at the viewport's ratio.
    QImage painted() const
    {
        const double ratio = session.viewport.devicePixelRatio;
        QImage image(int(600 * ratio), int(400 * ratio), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        overlay.draw(painter, QPalette());
        return image;
    }

    QPointF view(QPointF documentPoint) const { return session.viewport.viewPoint(documentPoint, QSizeF(300, 200)); }
};

int alphaAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

} // namespace

class tst_TransformOverlay : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void frameOnlyWithTheMoveTool();
    void cropCornersWinOverEdges();
    void drawnRectCoversWhatShows();
    void gridAlphaFollowsTheOpacity_data();
    void gridAlphaFollowsTheOpacity();
    void minorGridLinesNeedFourViewPixels();
    void guidesAreOneDevicePixel();
    void guidesCrossTheViewSnapLinesTheDocument();
    void lassoDraftDrawsItsKind_data();
    void lassoDraftDrawsItsKind();
    void gradientLineShowsItsEnds();
};

void tst_TransformOverlay::frameOnlyWithTheMoveTool()
{
    TransformOverlayFixture f;
    QVERIFY(f.overlay.geometry());
    QCOMPARE(f.overlay.geometry()->handles[0], f.view(QPointF(0, 0)));
    f.session.showsTransformControls = false;
    QVERIFY(!f.overlay.geometry());
    f.session.beginTransform(true, false);
    QVERIFY(f.overlay.geometry());
    f.session.cancelTransform();
    f.session.showsTransformControls = true;
    f.session.toggleLayerVisibility(*f.session.activeLayerID);
    QVERIFY(!f.overlay.geometry());
    f.session.toggleLayerVisibility(*f.session.activeLayerID);
    f.session.selectTool(NavigationTool::hand);
    QVERIFY(!f.overlay.geometry());
}

void tst_TransformOverlay::cropCornersWinOverEdges()
{
    TransformOverlayFixture f;
    f.session.selectTool(NavigationTool::crop);
    f.session.cropRect = QRectF(10, 10, 15, 100);
    const std::vector<TransformOverlay::CropRegion> regions = f.overlay.cropResizeRegions();
    QCOMPARE(regions.size(), size_t(8));
    const QPointF inBoth = f.view(QPointF(17, 12));
    const auto first = std::find_if(regions.begin(), regions.end(),
                                    [&](const TransformOverlay::CropRegion &r) { return r.rect.contains(inBoth); });
    QVERIFY(first != regions.end());
    QCOMPARE(first->handle, 0);
    QVERIFY(regions[1].rect.contains(inBoth)); // handle 2's square holds it too
    QCOMPARE(regions[4].handle, 1);
    QCOMPARE(regions[4].rect.width(), 0.0);
    QVERIFY(!regions[4].rect.contains(inBoth));
    f.session.selectTool(NavigationTool::move);
    QVERIFY(f.overlay.cropResizeRegions().empty());
}

void tst_TransformOverlay::drawnRectCoversWhatShows()
{
    TransformOverlayFixture f;
    const QRect widget(0, 0, 600, 400);
    // The frame with its knob 28 pixels above the top edge, grown by 5.
    const QRect frame = f.overlay.drawnRect(widget);
    QCOMPARE(frame, QRectF(QPointF(150 - 5, 100 - 28 - 4 - 5 + 4), QPointF(450 + 5, 300 + 5)).toAlignedRect());
    f.session.snapGuides.x = {10};
    QCOMPARE(f.overlay.drawnRect(widget), widget);
    f.session.snapGuides.clear();
    f.session.selectTool(NavigationTool::hand);
    QVERIFY(f.overlay.drawnRect(widget).isNull());
}

void tst_TransformOverlay::gridAlphaFollowsTheOpacity_data()
{
    QTest::addColumn<int>("opacity");
    QTest::addColumn<double>("major");
    QTest::newRow("100") << 100 << 1.0;
    QTest::newRow("0 counts as 1") << 0 << 0.01;
}

void tst_TransformOverlay::gridAlphaFollowsTheOpacity()
{
    QFETCH(int, opacity);
    QFETCH(double, major);
    // Lines at whole document positions fall on pixel centres: half a pixel of pan.
    TransformOverlayFixture f(1, 1, 0.5);
    f.session.selectTool(NavigationTool::hand);
    f.session.showsGrid = true;
    f.session.layoutGrid = LayoutGrid(64, 8);
    f.session.gridAppearance.opacity = opacity;
    const QImage image = f.painted();
    const QPointF majorAt = f.view(QPointF(64, 30));
    const QPointF minorAt = f.view(QPointF(72, 28.5)); // a dash of the dotted minor line
    const int majorAlpha = alphaAt(image, int(majorAt.x()), int(majorAt.y()));
    QVERIFY2(std::abs(majorAlpha - major * 255) <= 1.5, qPrintable(QString::number(majorAlpha)));
    int minorAlpha = 0;
    for (int dy = -2; dy <= 2; ++dy)
        minorAlpha = std::max(minorAlpha, alphaAt(image, int(minorAt.x()), int(minorAt.y()) + dy));
    QVERIFY2(std::abs(minorAlpha - major * 28 / 45 * 255) <= 1.5, qPrintable(QString::number(minorAlpha)));
}

void tst_TransformOverlay::minorGridLinesNeedFourViewPixels()
{
    // A subdivision of 8 document pixels is 4 view pixels at zoom 0.5 and 2 at 0.25.
    for (const double zoom : {0.5, 0.25}) {
        TransformOverlayFixture f(zoom, 1, 0.5);
        f.session.selectTool(NavigationTool::hand);
        f.session.showsGrid = true;
        f.session.layoutGrid = LayoutGrid(64, 8);
        f.session.gridAppearance.opacity = 100;
        const QImage image = f.painted();
        const QPointF minorAt = f.view(QPointF(72, 30));
        int minorAlpha = 0;
        for (int dy = -3; dy <= 3; ++dy)
            minorAlpha = std::max(minorAlpha, alphaAt(image, int(minorAt.x()), int(minorAt.y()) + dy));
        QCOMPARE(minorAlpha > 100, zoom == 0.5);
        const QPointF majorAt = f.view(QPointF(128, 30));
        QVERIFY(alphaAt(image, int(majorAt.x()), int(majorAt.y())) > 100);
    }
}

void tst_TransformOverlay::guidesAreOneDevicePixel()
{
    // Ratio 2 and zoom 2: one view pixel per document pixel, two device pixels each; a quarter
    // view pixel of pan puts the guide on a device pixel's centre.
    TransformOverlayFixture f(2, 2, 0.25);
    f.session.selectTool(NavigationTool::hand);
    f.session.document->guides.push_back(CanvasGuide{QUuid::createUuid(), CanvasGuide::vertical, 10});
    const QImage image = f.painted();
    const int column = int(f.view(QPointF(10, 0)).x() * 2);
    QVERIFY(alphaAt(image, column, 50) >= 220);
    QCOMPARE(alphaAt(image, column - 1, 50), 0);
    QCOMPARE(alphaAt(image, column + 1, 50), 0);
}

void tst_TransformOverlay::guidesCrossTheViewSnapLinesTheDocument()
{
    TransformOverlayFixture f(1, 1, 0.5);
    f.session.selectTool(NavigationTool::hand);
    f.session.document->guides.push_back(CanvasGuide{QUuid::createUuid(), CanvasGuide::horizontal, 0});
    f.session.snapGuides.x = {0};
    const QImage image = f.painted();
    const QPointF origin = f.view(QPointF(0, 0));
    const int row = int(origin.y());
    const int column = int(origin.x());
    QVERIFY(alphaAt(image, 5, row) > 200);   // the guide, left of the document
    QVERIFY(alphaAt(image, 595, row) > 200); // and right of it
    QVERIFY(alphaAt(image, column, row + 100) > 200); // the snap line on the document
    QCOMPARE(alphaAt(image, column, row - 20), 0);    // not above it
    QCOMPARE(alphaAt(image, column, 395), 0);         // nor below
}

void tst_TransformOverlay::lassoDraftDrawsItsKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("closed");  // the segment from the last point back to the first
    QTest::addColumn<bool>("ellipse"); // the inscribed ellipse instead of the corners
    QTest::newRow("rectangle") << int(LassoKind::Rectangle) << 4 << true << false;
    QTest::newRow("ellipse of four") << int(LassoKind::Ellipse) << 4 << false << true;
    QTest::newRow("ellipse of three") << int(LassoKind::Ellipse) << 3 << false << false;
    QTest::newRow("freehand") << int(LassoKind::Freehand) << 4 << false << false;
}

void tst_TransformOverlay::lassoDraftDrawsItsKind()
{
    QFETCH(int, kind);
    QFETCH(int, points);
    QFETCH(bool, closed);
    QFETCH(bool, ellipse);
    const std::vector<QPointF> corners{{20.5, 20.5}, {80.5, 20.5}, {80.5, 60.5}, {20.5, 60.5}};
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        LassoDraft draft;
        draft.points.assign(corners.begin(), corners.begin() + points);
        draft.kind = LassoKind(kind);
        TransformOverlay::drawLassoDraft(painter, QTransform(), draft);
    }
    // The left side runs from the last corner back to the first only when closed.
    QCOMPARE(alphaAt(image, 20, 27) > 100, closed);
    QCOMPARE(alphaAt(image, 30, 20) > 100, !ellipse); // the top side, a corner line
    QCOMPARE(alphaAt(image, 20, 20) > 100, !ellipse);
}

void tst_TransformOverlay::gradientLineShowsItsEnds()
{
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        TransformOverlay::drawGradientLine(painter, QPointF(20, 50.5), QPointF(80, 50.5), false, QColor(255, 0, 0, 0),
                                           Qt::blue);
    }
    // A transparent stop colour shows the grey disc; an opaque one covers it.
    QCOMPARE(image.pixel(20, 50), qRgba(191, 191, 191, 255));
    QCOMPARE(image.pixel(80, 50), qRgba(0, 0, 255, 255));
    QCOMPARE(qAlpha(image.pixel(50, 50)), 255); // the white line over the dark one
}

QTEST_MAIN(tst_TransformOverlay)
#include "tst_TransformOverlay.moc"
