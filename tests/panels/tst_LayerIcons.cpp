/*
 * Checks the layers panel's icons by drawing them and reading the pixels back: their size, their
 * single colour, the symbol chosen for each adjustment kind and the way a thumbnail's symbol is
 * turned. Pixmaps go through imageOf first, so that the helpers can count or probe alpha in one
 * known format. Thumbnail probes are given in a 36-unit space and scaled by the device pixel
 * ratio, which lets the same points serve at any ratio.
 */
#include "panels/LayerIcons.h"

#include <QPainter>
#include <QtTest>

#include <stdexcept>

namespace {

QImage imageOf(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Counts every pixel with some alpha, so faint antialiased edges are included too.
int opaquePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

// The alpha of the thumbnail pixel at a point in its 36-unit space.
int alphaAt(const QImage &image, double x, double y, double ratio)
{
    // Truncates to the pixel that holds the point: at ratio 2, (24.6, 11.4) reads pixel (49, 22).
    return qAlpha(image.pixel(int(x * ratio), int(y * ratio)));
}

} // namespace

class tst_LayerIcons : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pixmapSize_data();
    void pixmapSize();
    void everyIconDraws();
    void unknownIconDrawsNothing();
    void symbols();
    void unknownKindThrows();
    void curvesThumbnailTurned();
    void halfDiscs();
};

// The side is size × ratio with the fraction dropped, not rounded: 28.8 × 1 gives 28.
void tst_LayerIcons::pixmapSize_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("side");
    QTest::newRow("16 at 2") << 16.0 << 2.0 << 32;
    QTest::newRow("9 at 1.25 truncates 11.25") << 9.0 << 1.25 << 11;
    QTest::newRow("28.8 at 1") << 28.8 << 1.0 << 28;
}

void tst_LayerIcons::pixmapSize()
{
    QFETCH(double, size);
    QFETCH(double, ratio);
    QFETCH(int, side);
    const QPixmap pixmap = LayerIcons::pixmap(LayerIcon::visible, size, Qt::black, ratio);
    QCOMPARE(pixmap.size(), QSize(side, side));
    // The ratio stays exact although the side was truncated, so 11 pixels at 1.25 cover 8.8 units,
    // not 9.
    QCOMPARE(pixmap.devicePixelRatio(), ratio);
    const QImage image = imageOf(pixmap);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // transparent where nothing is drawn
}

void tst_LayerIcons::everyIconDraws()
{
    // Covers the icon values 0 to 29; unknownIconDrawsNothing takes 30, the first beyond them. An
    // icon added to the enum needs both numbers moved.
    for (int value = 0; value <= 29; ++value) {
        const QImage image = imageOf(LayerIcons::pixmap(LayerIcon(value), 18, Qt::red, 2));
        QVERIFY2(opaquePixels(image) > 10, qPrintable(QStringLiteral("icon %1").arg(value)));
        // One colour: every drawn pixel is red (antialiased edges only lose alpha).
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) > 0)
                    QVERIFY(qGreen(p) == 0 && qBlue(p) == 0);
            }
        }
    }
    // The hidden eye is the visible one with a slash.
    const QImage visible = imageOf(LayerIcons::pixmap(LayerIcon::visible, 18, Qt::black, 2));
    const QImage hidden = imageOf(LayerIcons::pixmap(LayerIcon::hidden, 18, Qt::black, 2));
    // The slash can only add drawn pixels if the eye beneath it is kept.
    QVERIFY(opaquePixels(hidden) > opaquePixels(visible));
}

void tst_LayerIcons::unknownIconDrawsNothing()
{
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before drawn ones are counted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Differs from the red passed to paint, so a pen left behind in the painter would be noticed.
    const QPen pen(Qt::blue, 3);
    painter.setPen(pen);
    LayerIcons::paint(painter, LayerIcon(30), QPointF(1, 1), 18, Qt::red);
    QCOMPARE(painter.pen(), pen);
    QVERIFY(painter.transform().isIdentity());
    QVERIFY(!painter.testRenderHint(QPainter::Antialiasing));
    // Painting has to end before the image is read.
    painter.end();
    QCOMPARE(opaquePixels(image), 0);
}

// Pins the whole mapping, kind by kind. Hue/Saturation has no icon of its own name and takes the
// general adjustment one.
void tst_LayerIcons::symbols()
{
    QCOMPARE(LayerIcons::symbol(AdjustmentKind::hueSaturation), LayerIcon::adjustment);
    QCOMPARE(LayerIcons::symbol(AdjustmentKind::levels), LayerIcon::levels);
    QCOMPARE(LayerIcons::symbol(AdjustmentKind::curves), LayerIcon::curves);
    QCOMPARE(LayerIcons::symbol(AdjustmentKind::exposure), LayerIcon::exposure);
    QCOMPARE(LayerIcons::symbol(AdjustmentKind::gradientMap), LayerIcon::gradientMap);
    QCOMPARE(LayerIcons::symbol(AdjustmentKind::grain), LayerIcon::grain);
    QCOMPARE(LayerIcons::symbol(AdjustmentKind::addNoise), LayerIcon::addNoise);
    QCOMPARE(LayerIcons::symbol(AdjustmentKind::gaussianBlur), LayerIcon::gaussianBlur);
    QCOMPARE(LayerIcons::symbol(AdjustmentKind::motionBlur), LayerIcon::motionBlur);
    QCOMPARE(LayerIcons::symbol(AdjustmentKind::invert), LayerIcon::invert);
    QCOMPARE(LayerIcons::symbol(AdjustmentKind::blackWhite), LayerIcon::blackAndWhite);
    QCOMPARE(LayerIcons::symbol(AdjustmentKind::colorBalance), LayerIcon::colorBalance);
}

void tst_LayerIcons::unknownKindThrows()
{
    try {
        // Twelve kinds are mapped in symbols(), and the value 12 has to be refused instead of
        // getting some fallback icon.
        LayerIcons::symbol(AdjustmentKind(12));
        QFAIL("no exception");
    } catch (const std::logic_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("unknown adjustment kind"));
    }
    // The thumbnail refuses an unknown kind in the same way, here a negative one.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, LayerIcons::adjustmentThumbnail(AdjustmentKind(-1), Qt::black, 1));
}

void tst_LayerIcons::curvesThumbnailTurned()
{
    // The curve's end dots sit near (3.5, 3.5) and (14.5, 14.5) of the symbol, which fills
    // 21.6 units from 7.2: upright at (11.4, 11.4) and (24.6, 24.6). A quarter turn about the
    // centre moves them to the top-right and bottom-left corners.
    const double ratio = 2;
    // The symbol's 18 units are drawn 21.6 wide, a factor of 1.2, so its 3.5 lands at 7.2 + 3.5 ×
    // 1.2 = 11.4.
    const QPixmap thumbnail = LayerIcons::adjustmentThumbnail(AdjustmentKind::curves, Qt::black, ratio);
    QCOMPARE(thumbnail.size(), QSize(72, 72));
    QCOMPARE(thumbnail.devicePixelRatio(), ratio);
    const QImage image = imageOf(thumbnail);
    QCOMPARE(alphaAt(image, 24.6, 11.4, ratio), 255);
    QCOMPARE(alphaAt(image, 11.4, 24.6, ratio), 255);
    // Empty upright corners show that the curve was turned, not drawn twice.
    QCOMPARE(alphaAt(image, 11.4, 11.4, ratio), 0);
    QCOMPARE(alphaAt(image, 24.6, 24.6, ratio), 0);
}

void tst_LayerIcons::halfDiscs()
{
    // Hue/Saturation fills the left half of its disc, Invert the right: both upright. The disc
    // spans 2 to 16 of the symbol, 9.6 to 26.4 of the thumbnail.
    const double ratio = 1.5;
    const QImage hue = imageOf(LayerIcons::adjustmentThumbnail(AdjustmentKind::hueSaturation, Qt::black, ratio));
    QCOMPARE(hue.size(), QSize(54, 54));
    // The probes at 13 and 23 lie 5 units either side of the centre at 18, well inside the disc,
    // so they miss its outline.
    QCOMPARE(alphaAt(hue, 13, 18, ratio), 255);
    QCOMPARE(alphaAt(hue, 23, 18, ratio), 0);
    const QImage invert = imageOf(LayerIcons::adjustmentThumbnail(AdjustmentKind::invert, Qt::black, ratio));
    QCOMPARE(alphaAt(invert, 13, 18, ratio), 0);
    QCOMPARE(alphaAt(invert, 23, 18, ratio), 255);
}

// Pixmaps need a GUI application object, which this macro creates before the tests run.
QTEST_MAIN(tst_LayerIcons)
#include "tst_LayerIcons.moc"
