/*
 * Tests how one layer image is drawn onto a painter: which reduced level and filter are chosen,
 * where the pixels land, and how mask, folder clip, opacity and blend mode combine. Drawing can
 * take several routes, such as a direct QPainter call, an offscreen surface, row bands on several
 * threads or a blend straight from the rows. The small tests compare exact pixels worked out by
 * hand. The large ones draw the same layer by a plain QPainter call, a second route or a formula
 * and limit the difference. A RenderTrace, renewed for each test run, counts the routes taken, so
 * a test can also prove which one it exercised.
 */
#include "document/LayerTransform.h"
#include "raster/RasterError.h"
#include "render/CompositionMode.h"
#include "render/DownsampleCache.h"
#include "render/HslBlend.h"
#include "render/LayerRenderer.h"
#include "raster/RasterScratch.h"
#include "render/RenderTrace.h"
#include "support/AddressLimit.h"
#include "support/TestSupport.h"

#include <QThread>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QFile>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include <functional>

using TestSupport::firstDifference;
using TestSupport::largestDifference;
using TestSupport::solidGrey;
using TestSupport::solidImage;

namespace {

using TestSupport::Pixel;
using TestSupport::pixelAt;


// Defaults to nearest sampling, so that small layers on whole pixels give exact colours with no
// filtering in the way.
LayerTransform box(double x, double y, double w, double h, LayerSampling sampling = LayerSampling::nearest)
{
    LayerTransform t = TestSupport::box(x, y, w, h);
    t.sampling = sampling;
    return t;
}

// A premultiplied image made of the listed pixels, row by row.
QImage pixels(int width, int height, const std::vector<Pixel> &list)
{
    // The list must hold at least width × height pixels, with colours already multiplied by their
    // alpha.
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int i = 0; i < width * height; ++i) {
        // Index i becomes row i / width and column i % width: with a width of 3, pixel 5 is row 1,
        // column 2.
        uchar *p = image.scanLine(i / width) + 4 * (i % width);
        for (int c = 0; c < 4; ++c)
            p[c] = uchar(list[size_t(i)][c]);
    }
    return image;
}

// A mask one pixel high, one value per column; 255 reveals and 0 hides.
QImage greys(const std::vector<int> &values)
{
    QImage image(int(values.size()), 1, QImage::Format_Grayscale8);
    for (size_t i = 0; i < values.size(); ++i)
        image.scanLine(0)[i] = uchar(values[i]);
    return image;
}

// The same values as alpha coverage, the format a folder clip must have; greys makes the format a
// layer mask must have.
QImage alphas(const std::vector<int> &values)
{
    QImage image(int(values.size()), 1, QImage::Format_Alpha8);
    for (size_t i = 0; i < values.size(); ++i)
        image.scanLine(0)[i] = uchar(values[i]);
    return image;
}

LayerRenderer::Options options(LayerBlendMode mode = LayerBlendMode::normal, double opacity = 1)
{
    LayerRenderer::Options o;
    o.blendMode = mode;
    o.opacity = opacity;
    return o;
}

// Draws a layer placed by the box onto the device with its own centre.
void drawOn(QImage &device, const QImage &image, const LayerTransform &t, const LayerRenderer::Options &o)
{
    // The painter closes when the function returns, so the caller may read the device straight
    // away.
    QPainter painter(&device);
    LayerRenderer::draw(image, t, t.center(), painter, o);
}

// The backdrop with the layer drawn over it by one plain QPainter call at the layer's placement.
QImage drawnInOneCall(const QImage &backdrop, const QImage &layer, const LayerTransform &t, LayerBlendMode mode,
                      double opacity, bool smooth)
{
    // A deep copy, so the backdrop can serve again for the other drawing.
    QImage single = backdrop.copy();
    {
        QPainter painter(&single);
        painter.setOpacity(opacity);
        painter.setCompositionMode(compositionMode(mode));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The placement puts the origin at the layer's centre, and so the rectangle below runs
        // from minus half to plus half its size.
        painter.setTransform(LayerRenderer::placement(t, t.center()));
        painter.drawImage(QRectF(-t.width / 2, -t.height / 2, t.width, t.height), layer);
    }
    return single;
}

// Caps this process's address space a few MiB above what it uses now, so that the next large
// allocation fails; the old limit comes back at the end of the scope.
const Pixel red{255, 0, 0, 255};
const Pixel green{0, 255, 0, 255};
const Pixel blue{0, 0, 255, 255};
const Pixel white{255, 255, 255, 255};
// Premultiplied clear is zero in all four bytes, while the opaque colours above read the same with
// or without premultiplying.
const Pixel clear{0, 0, 0, 0};

} // namespace

class tst_LayerRenderer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init before every data row, not just before each test function, so counts
    // start afresh for each row.
    void init() { trace.emplace(); }
    // Runs after a failed row too, so the old trace is gone before the next one is made.
    void cleanup() { trace.reset(); }

    void reducedLevel_data();
    void reducedLevel();
    void reducedExtent();
    void interpolation_data();
    void interpolation();
    void squashedLayerIsFiltered();
    void stretchedLayerIsSmoothed();
    void upright_data();
    void upright();
    void paths_data();
    void paths();
    void opacity();
    void placement_data();
    void placement();
    void mask_data();
    void mask();
    void maskedEdgeMatchesUnmaskedEdge_data();
    void maskedEdgeMatchesUnmaskedEdge();
    void blendModes_data();
    void blendModes();
    void maskedHandBlendKeepsBackdrop();
    void clippedPainterBlendsLikeUnclipped();
    void folderClip();
    void largeClippedNormalFromRows_data();
    void largeClippedNormalFromRows();
    void coverStraight_data();
    void coverStraight();
    void drawCovering_data();
    void drawCovering();
    void refusals_data();
    void refusals();
    void emptySourceCallback();
    void allocationFailure();
    void outsideDrawsAndAllocatesNothing();
    void hugeLayerAllocatesVisiblePart();
    void coverage_data();
    void coverage();
    void brushPreview_data();
    void brushPreview();
    void largeLayerInBandsMatchesOneCall_data();
    void largeLayerInBandsMatchesOneCall();
    void largeScaledModeLayerMatchesOneCall_data();
    void largeScaledModeLayerMatchesOneCall();
    void turnedLayerInBands_data();
    void turnedLayerInBands();
    void largeMaskedTurnedLayerInBands();
    void sourceDrawerRunsOnce();
    void imageSourceInBandsMatchesOneDraw();
    void largeHandBlendFromRows_data();
    void largeHandBlendFromRows();
    void largeMaskedNormalFromRows();

private:
    // Held as an optional so that it can be ended and built anew between rows. Draws made while it
    // exists are added up, which means a test that draws twice sees the sum.
    std::optional<RenderTrace> trace; // counts each test's draws
};

// The level is the smallest number of halvings after which the image is drawn at half its size or
// more. A scale of 0.3 becomes 0.6 after one; 0.1 gives 0.2, 0.4 and then 0.8 after three. A scale
// of 0.001 would need nine and is stopped at six.
void tst_LayerRenderer::reducedLevel_data()
{
    QTest::addColumn<double>("deviceScale");
    QTest::addColumn<LayerSampling>("sampling");
    QTest::addColumn<int>("level");
    QTest::newRow("full size") << 1.0 << LayerSampling::smooth << 0;
    QTest::newRow("0.5 stays") << 0.5 << LayerSampling::smooth << 0;
    QTest::newRow("0.3 halves once") << 0.3 << LayerSampling::highQuality << 1;
    QTest::newRow("0.1 halves thrice") << 0.1 << LayerSampling::smooth << 3;
    QTest::newRow("never past 6") << 0.001 << LayerSampling::smooth << 6;
    QTest::newRow("nearest never reduces") << 0.1 << LayerSampling::nearest << 0;
}

void tst_LayerRenderer::reducedLevel()
{
    QFETCH(double, deviceScale);
    QFETCH(LayerSampling, sampling);
    QFETCH(int, level);
    // A 1000-pixel-wide image drawn 1000 units wide on a painter of that device scale.
    const QImage image = solidImage(1000, 4, 10, 20, 30, 255);
    QImage device = solidImage(1000, 10, 0, 0, 0, 0);
    QPainter painter(&device);
    painter.scale(deviceScale, deviceScale);
    // The scale has to be read back from the painter's own transform, since draw is told nothing
    // else about it.
    QCOMPARE(LayerRenderer::deviceScale(painter), deviceScale);
    LayerRenderer::draw(image, box(0, 0, 1000, 4, sampling), QPointF(500, 2), painter, options());
    QCOMPARE(trace->lastLevel, level);
    // Asking for the level directly must agree with the level the draw recorded.
    QCOMPARE(LayerRenderer::reduced(image, 1000, deviceScale, sampling).level, level);
}

void tst_LayerRenderer::reducedExtent()
{
    // 5 → 3 pixels at level 1: the drawn rectangle widens by 3 × 2 / 5; 4 rows halve evenly.
    const QImage image = solidImage(5, 4, 1, 2, 3, 255);
    // At 0.4 one halving is enough, as 0.8 is above a half.
    const LayerRenderer::Reduced r = LayerRenderer::reduced(image, 5, 0.4, LayerSampling::smooth);
    QCOMPARE(r.level, 1);
    QCOMPARE(r.image.size(), QSize(3, 2));
    QCOMPARE(r.extent, QPointF(1.2, 1.0));
    // The top left corner stays and the width grows from 20 to 20 × 1.2 = 24. Without this the
    // half-empty last column of the level would be squeezed in and shift the picture.
    QCOMPARE(LayerRenderer::coverage(r, QRectF(-10, -4, 20, 8)), QRectF(-10, -4, 24, 8));
}

// The expected numbers are the enum's values: 0 for off, 1 for smooth and 2 for the highest
// quality. The upright flag matters at scale 1, where a turned layer still needs smoothing while
// an upright one copies pixels.
void tst_LayerRenderer::interpolation_data()
{
    QTest::addColumn<LayerSampling>("sampling");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("upright");
    QTest::addColumn<int>("expected");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("nearest enlarged") << LayerSampling::nearest << 4.0 << false << 0;
    // A scale within a small tolerance of 1 counts as exact, so rounding in a placement does not
    // soften the layer.
    QTest::newRow("pixel exact") << LayerSampling::highQuality << 1.0005 << true << 0;
    QTest::newRow("scale 1 turned") << LayerSampling::highQuality << 1.0 << false << 1;
    QTest::newRow("minified high") << LayerSampling::highQuality << 0.4 << true << 1;
    QTest::newRow("enlarged smooth") << LayerSampling::smooth << 3.0 << true << 1;
    QTest::newRow("enlarged high") << LayerSampling::highQuality << 3.0 << true << 2;
    // A broken scale must still give a defined answer, the highest quality, and not be taken for
    // pixel exact or reduced.
    QTest::newRow("not a number") << LayerSampling::highQuality << nan << false << 2;
}

void tst_LayerRenderer::interpolation()
{
    QFETCH(LayerSampling, sampling);
    QFETCH(double, scale);
    QFETCH(bool, upright);
    QFETCH(int, expected);
    QCOMPARE(int(LayerRenderer::interpolation(sampling, scale, upright)), expected);
}

void tst_LayerRenderer::squashedLayerIsFiltered()
{
    // Rows of 1-pixel stripes, black and white, 1000 × 1000 squashed to 1000 × 100: the smaller
    // axis scale (0.1) picks level 3, whose Lanczos rows average the stripes to mid grey. Taken
    // from the width alone (1) it would be level 0, sampled unsmoothed every tenth row: all black.
    QImage stripes(1000, 1000, QImage::Format_RGBA8888_Premultiplied);
    // Fills whole rows, alpha included, so the black rows come out clear; the next loop makes all
    // of them opaque.
    for (int y = 0; y < stripes.height(); ++y)
        std::memset(stripes.scanLine(y), y % 2 ? 255 : 0, size_t(stripes.bytesPerLine()));
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
            stripes.scanLine(y)[4 * x + 3] = 255;
    QImage device = solidImage(1000, 100, 0, 0, 0, 0);
    drawOn(device, stripes, box(0, 0, 1000, 100, LayerSampling::smooth), options());
    // 0.1 × 2³ = 0.8, the first level at half size or above.
    QCOMPARE(trace->lastLevel, 3);
    // Away from the edges, where the level's transparent border shows.
    for (int y = 20; y < 80; y += 7)
        for (int x = 40; x < 960; x += 97)
            COMPARE_PIXEL(device, x, y, (Pixel{128, 128, 128, 255}), 3);
    // The smaller axis decides whichever way the layer is squashed, so swapping width and height
    // changes nothing.
    QCOMPARE(LayerRenderer::reduced(stripes, QSizeF(1000, 100), 1.0, LayerSampling::smooth).level, 3);
    QCOMPARE(LayerRenderer::reduced(stripes, QSizeF(100, 1000), 1.0, LayerSampling::smooth).level, 3);
}

void tst_LayerRenderer::stretchedLayerIsSmoothed()
{
    // A vertical ramp of 40 rows, 6 levels apart, stretched from 40 × 40 to 40 × 120 at scale 1
    // across: upright and one to one across, but three times down, so it is smoothed. Each device
    // row then lies 2 levels above the one before (6 / 3); unsmoothed, rows would repeat in threes.
    QImage ramp(40, 40, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            uchar *p = ramp.scanLine(y) + 4 * x;
            // The last row is 6 × 39 = 234, so the ramp stays within a byte.
            p[0] = p[1] = p[2] = uchar(6 * y);
            p[3] = 255;
        }
    QImage device = solidImage(40, 120, 0, 0, 0, 0);
    drawOn(device, ramp, box(0, 0, 40, 120, LayerSampling::smooth), options());
    for (int y = 30; y < 90; ++y) {
        // Maps the middle of a device row back to a source row. Row 61 gives 61.5 / 3 − 0.5 = 20,
        // hence 120; row 60 gives 19.67, hence 118. The 30 rows at each end are left out, as the
        // edges have no neighbour to blend with.
        const double s = (y + 0.5) / 3 - 0.5;
        const int expected = int(std::lround(6 * s));
        COMPARE_PIXEL(device, 20, y, (Pixel{expected, expected, expected, 255}), 1);
    }
    // Here the scale is given per axis. One axis at 1 and the other at 3 is smoothed, nearly 1 on
    // both is a plain copy, and both enlarged takes the highest quality.
    QCOMPARE(int(LayerRenderer::interpolation(LayerSampling::highQuality, QPointF(1, 3), true)), 1);
    QCOMPARE(int(LayerRenderer::interpolation(LayerSampling::highQuality, QPointF(1, 1.0002), true)), 0);
    QCOMPARE(int(LayerRenderer::interpolation(LayerSampling::highQuality, QPointF(2, 3), true)), 2);
}

void tst_LayerRenderer::upright_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<bool>("flip");
    QTest::addColumn<bool>("expected");
    // An unturned layer counts as upright at any offset; the quarter turns below must also land on
    // whole pixels.
    QTest::newRow("unturned, fractional offset") << 0.0 << QPointF(2.3, 1.7) << false << true;
    QTest::newRow("full turn") << 360.0 << QPointF(2.3, 1.7) << false << true;
    QTest::newRow("quarter turn, whole pixels") << 90.0 << QPointF(2, 1) << false << true;
    // Turned by 90 degrees the 4 × 2 layer is 2 wide, so a centre at x = 2.5 puts its sides at 1.5
    // and 3.5, between pixels.
    QTest::newRow("quarter turn, half pixel") << 90.0 << QPointF(2.5, 1) << false << false;
    QTest::newRow("half turn mirrored") << 180.0 << QPointF(2, 1) << true << true;
    QTest::newRow("45 degrees") << 45.0 << QPointF(2, 1) << false << false;
}

void tst_LayerRenderer::upright()
{
    QFETCH(double, angle);
    QFETCH(QPointF, centre);
    QFETCH(bool, flip);
    QFETCH(bool, expected);
    LayerTransform t = box(0, 0, 4, 2, LayerSampling::highQuality);
    t.angle = angle;
    t.flipX = flip;
    // Nothing is drawn, so the pixels need no filling; the painter only supplies a device
    // transform.
    QImage device(8, 8, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&device);
    const QTransform place = LayerRenderer::placement(t, centre);
    QCOMPARE(LayerRenderer::upright(t, place, QRectF(-2, -1, 4, 2), QSize(4, 2), painter), expected);
}

// For small layers a mode QPainter has goes the fast way, unless a mask is present, which forces a
// surface. Modes QPainter lacks need both the surface and the blend by hand.
void tst_LayerRenderer::paths_data()
{
    QTest::addColumn<LayerBlendMode>("mode");
    QTest::addColumn<bool>("masked");
    QTest::addColumn<bool>("fast");
    QTest::addColumn<bool>("hand");
    QTest::newRow("multiply") << LayerBlendMode::multiply << false << true << false;
    QTest::newRow("normal") << LayerBlendMode::normal << false << true << false;
    QTest::newRow("soft light") << LayerBlendMode::softLight << false << false << true;
    QTest::newRow("luminosity") << LayerBlendMode::luminosity << false << false << true;
    QTest::newRow("masked multiply") << LayerBlendMode::multiply << true << false << false;
    QTest::newRow("masked normal") << LayerBlendMode::normal << true << false << false;
}

void tst_LayerRenderer::paths()
{
    QFETCH(LayerBlendMode, mode);
    QFETCH(bool, masked);
    QFETCH(bool, fast);
    QFETCH(bool, hand);
    QImage device = solidImage(4, 4, 0, 0, 255, 255);
    LayerRenderer::Options o = options(mode);
    if (masked)
        o.mask = solidGrey(2, 2, 200);
    drawOn(device, solidImage(2, 2, 200, 100, 50, 255), box(1, 1, 2, 2), o);
    const RenderTrace &t = *trace;
    // Exactly one of the fast and surface counters may move, and by one, so a layer drawn twice is
    // caught as well.
    QCOMPARE(t.fastDraws, qint64(fast ? 1 : 0));
    QCOMPARE(t.surfaceDraws, qint64(fast ? 0 : 1));
    QCOMPARE(t.handBlends, qint64(hand ? 1 : 0));
    // The fast path makes no offscreen surface; the surface path one of the 2 × 2 visible pixels
    // (and the mask surface when masked).
    QCOMPARE(t.surfacePixels, qint64(fast ? 0 : (masked ? 8 : 4)));
}

void tst_LayerRenderer::opacity()
{
    QImage device = solidImage(4, 4, 255, 255, 255, 255);
    drawOn(device, solidImage(2, 2, 255, 0, 0, 255), box(1, 1, 2, 2), options(LayerBlendMode::normal, 0.5));
    // 0.5 × red + 0.5 × white.
    COMPARE_PIXEL(device, 1, 1, (Pixel{255, 128, 128, 255}), 1);
    // The layer covers device pixels 1 and 2 on both axes. Its first and last pixel are checked,
    // then the corners just outside.
    COMPARE_PIXEL(device, 2, 2, (Pixel{255, 128, 128, 255}), 1);
    COMPARE_PIXEL(device, 0, 0, white, 0);
    COMPARE_PIXEL(device, 3, 3, white, 0);
}

void tst_LayerRenderer::placement_data()
{
    QTest::addColumn<LayerTransform>("transform");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<QStringList>("expected"); // one row of letters per device row; . is clear
    // The image is  A B  with A red, B green, C blue, D white.
    //               C D
    QTest::newRow("moved") << box(1, 1, 2, 2) << 1.0 << QPointF(2, 2) << QStringList{"....", ".AB.", ".CD.", "...."};
    // Each source pixel becomes two wide and stays one high, which shows that the axes scale
    // separately.
    QTest::newRow("stretched") << box(0, 0, 4, 2) << 1.0 << QPointF(2, 1) << QStringList{"AABB", "CCDD", "....", "...."};
    LayerTransform flipped = box(0, 0, 2, 2);
    flipped.flipX = true;
    QTest::newRow("mirrored") << flipped << 1.0 << QPointF(1, 1) << QStringList{"BA..", "DC..", "....", "...."};
    LayerTransform turned = box(0, 0, 2, 2);
    turned.angle = 90;
    // Clockwise on screen: C moves from the lower left to the upper left and A from the upper left
    // to the upper right.
    QTest::newRow("quarter turn clockwise") << turned << 1.0 << QPointF(1, 1)
                                            << QStringList{"CA..", "DB..", "....", "...."};
    // The centre is passed in device units, after scaling. A 2 × 2 layer at scale 2 about (2, 2)
    // covers the whole 4 × 4 device.
    QTest::newRow("options scale") << box(0, 0, 2, 2) << 2.0 << QPointF(2, 2)
                                   << QStringList{"AABB", "AABB", "CCDD", "CCDD"};
}

void tst_LayerRenderer::placement()
{
    QFETCH(LayerTransform, transform);
    QFETCH(double, scale);
    QFETCH(QPointF, centre);
    QFETCH(QStringList, expected);
    const QImage image = pixels(2, 2, {red, green, blue, white});
    QImage device = solidImage(4, 4, 0, 0, 0, 0);
    {
        QPainter painter(&device);
        LayerRenderer::Options o = options();
        o.scale = scale;
        LayerRenderer::draw(image, transform, centre, painter, o);
    }
    // Looked up with at, so a letter missing from the map throws instead of being taken for some
    // colour.
    const std::map<QChar, Pixel> colours{{'A', red}, {'B', green}, {'C', blue}, {'D', white}, {'.', clear}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            COMPARE_PIXEL(device, x, y, colours.at(expected[y][x]), 0);
}

void tst_LayerRenderer::mask_data()
{
    QTest::addColumn<QImage>("mask");
    QTest::addColumn<Pixel>("left");
    QTest::addColumn<Pixel>("right");
    // Where the mask is 0 the blue backdrop must show through untouched.
    QTest::newRow("reveal and hide") << greys({255, 0}) << red << blue;
    // Premultiplied (128, 0, 0, 128) over blue: blue keeps 1 − 128/255 of itself.
    QTest::newRow("half") << greys({128, 128}) << Pixel{128, 0, 127, 255} << Pixel{128, 0, 127, 255};
    // A mask need not match the layer's size. Its single pixel stretches over both layer pixels
    // and hides them.
    QTest::newRow("coarse mask stretched") << greys({0}) << blue << blue;
}

void tst_LayerRenderer::mask()
{
    QFETCH(QImage, mask);
    QFETCH(Pixel, left);
    QFETCH(Pixel, right);
    QImage device = solidImage(2, 1, 0, 0, 255, 255);
    LayerRenderer::Options o = options();
    o.mask = mask;
    drawOn(device, solidImage(2, 1, 255, 0, 0, 255), box(0, 0, 2, 1), o);
    COMPARE_PIXEL(device, 0, 0, left, 1);
    COMPARE_PIXEL(device, 1, 0, right, 1);
}

void tst_LayerRenderer::maskedEdgeMatchesUnmaskedEdge_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<int>("maskSide");
    QTest::addColumn<int>("maskValue");
    QTest::addColumn<int>("imageSide");
    // Together the rows cover turned and half-pixel edges, a mask with far fewer pixels than the
    // layer, and white, grey and black masks.
    QTest::newRow("turned 30 degrees, white mask") << 30.0 << QPointF(12, 12) << 40 << 255 << 40;
    QTest::newRow("upright, enlarged on half pixels, white mask") << 0.0 << QPointF(12.5, 12.5) << 40 << 255 << 30;
    QTest::newRow("turned 75 degrees, coarse white mask") << 75.0 << QPointF(12.3, 11.6) << 7 << 255 << 40;
    QTest::newRow("turned 30 degrees, grey mask") << 30.0 << QPointF(12, 12) << 40 << 128 << 40;
    QTest::newRow("turned 30 degrees, black mask") << 30.0 << QPointF(12, 12) << 40 << 0 << 40;
}

void tst_LayerRenderer::maskedEdgeMatchesUnmaskedEdge()
{
    // The layer's edge is antialiased once. A uniform mask scales the whole layer, edge included,
    // by its value: a white mask changes nothing, a black one hides everything, with no fringe.
    QFETCH(double, angle);
    QFETCH(QPointF, offset);
    QFETCH(int, maskSide);
    QFETCH(int, maskValue);
    QFETCH(int, imageSide);
    const QImage layer = solidImage(imageSide, imageSide, 255, 0, 0, 255);
    LayerTransform t = box(offset.x(), offset.y(), 40, 40, LayerSampling::smooth);
    t.angle = angle;
    // Both devices start clear, so the alpha read back is the edge's coverage with no backdrop
    // mixed in.
    QImage plain = solidImage(64, 64, 0, 0, 0, 0);
    drawOn(plain, layer, t, options());
    QImage masked = solidImage(64, 64, 0, 0, 0, 0);
    LayerRenderer::Options o = options();
    o.mask = solidGrey(maskSide, maskSide, maskValue);
    drawOn(masked, layer, t, o);
    // Counts partly covered pixels so that the test cannot pass on a layer whose edges fall
    // exactly between pixels; more than 20 are needed.
    int edgePixels = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const Pixel p = pixelAt(plain, x, y);
            if (p[3] > 0 && p[3] < 255)
                ++edgePixels;
            Pixel expected;
            // Adding 127 before dividing by 255 rounds to the nearest value: 255 under a mask of
            // 128 gives 128, and 100 gives 50.
            for (int c = 0; c < 4; ++c)
                expected[c] = (p[c] * maskValue + 127) / 255;
            COMPARE_PIXEL(masked, x, y, expected, 1);
        }
    QVERIFY(edgePixels > 20);
}

void tst_LayerRenderer::blendModes_data()
{
    QTest::addColumn<LayerBlendMode>("mode");
    QTest::addColumn<Pixel>("source");
    QTest::addColumn<Pixel>("backdrop");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<Pixel>("expected");
    const Pixel s{200, 100, 50, 255};
    const Pixel b{100, 200, 250, 255};
    // QPainter modes, fast path: s × b / 255; s + b − s × b / 255; |s − b|.
    QTest::newRow("multiply") << LayerBlendMode::multiply << s << b << 1.0 << Pixel{78, 78, 49, 255};
    // The first channel is 200 + 100 − 78 = 222 and the last is 50 + 250 − 49 = 251.
    QTest::newRow("screen") << LayerBlendMode::screen << s << b << 1.0 << Pixel{222, 222, 251, 255};
    QTest::newRow("difference") << LayerBlendMode::difference << s << b << 1.0 << Pixel{100, 100, 200, 255};
    // Hand-blended: Cb + Cs − 1 → 200 + 100 − 255; Cb − Cs; Cb / Cs = 0.5.
    QTest::newRow("linear burn") << LayerBlendMode::linearBurn << s << b << 1.0 << Pixel{45, 45, 45, 255};
    // The source is taken away from the backdrop: 200 − 100, 150 − 100 and 100 − 100, which ends
    // at 0.
    QTest::newRow("subtract") << LayerBlendMode::subtract << Pixel{100, 100, 100, 255}
                              << Pixel{200, 150, 100, 255} << 1.0 << Pixel{100, 50, 0, 255};
    // 100 / 200 is 0.5, or 127.5 as a byte, rounded to 128.
    QTest::newRow("divide") << LayerBlendMode::divide << Pixel{200, 200, 200, 255} << Pixel{100, 100, 100, 255}
                            << 1.0 << Pixel{128, 128, 128, 255};
    // Soft light, Cs = 191/255 > 0.5, Cb = 64/255: (2Cs − 1)·√Cb + 2·Cb·(1 − Cs) = 0.3755 → 96.
    QTest::newRow("soft light") << LayerBlendMode::softLight << Pixel{191, 191, 191, 255}
                                << Pixel{64, 64, 64, 255} << 1.0 << Pixel{96, 96, 96, 255};
    // Linear dodge at half opacity: B = min(1, 0.4 + 0.6) = 1; 0.4 × 0.5 + 1 × 0.5 = 0.7.
    QTest::newRow("linear dodge half") << LayerBlendMode::linearDodge << Pixel{153, 153, 153, 255}
                                       << Pixel{102, 102, 102, 255} << 0.5 << Pixel{179, 179, 179, 255};
    // Neither colour has a hue, so the source's brightness decides alone and the result is the
    // source, here and in the next row.
    QTest::newRow("luminosity white over black") << LayerBlendMode::luminosity << white << Pixel{0, 0, 0, 255}
                                                 << 1.0 << white;
    QTest::newRow("luminosity black over white") << LayerBlendMode::luminosity << Pixel{0, 0, 0, 255} << white
                                                 << 1.0 << Pixel{0, 0, 0, 255};
    // Hue over a grey backdrop keeps the grey of the backdrop's luminosity.
    QTest::newRow("hue over grey") << LayerBlendMode::hue << red << Pixel{128, 128, 128, 255} << 1.0
                                   << Pixel{128, 128, 128, 255};
    // A transparent backdrop shows the source at its alpha times the opacity.
    QTest::newRow("vivid light over nothing") << LayerBlendMode::vividLight << Pixel{0, 200, 0, 255} << clear
                                              << 0.5 << Pixel{0, 100, 0, 128};
}

void tst_LayerRenderer::blendModes()
{
    QFETCH(LayerBlendMode, mode);
    QFETCH(Pixel, source);
    QFETCH(Pixel, backdrop);
    QFETCH(double, opacity);
    QFETCH(Pixel, expected);
    // The layer covers just the middle of three equal pixels, so its neighbours show whether the
    // blend writes outside its own area.
    QImage device = pixels(3, 1, {backdrop, backdrop, backdrop});
    drawOn(device, pixels(1, 1, {source}), box(1, 0, 1, 1), options(mode, opacity));
    COMPARE_PIXEL(device, 1, 0, expected, 1);
    COMPARE_PIXEL(device, 0, 0, backdrop, 0);
    COMPARE_PIXEL(device, 2, 0, backdrop, 0);
}

void tst_LayerRenderer::maskedHandBlendKeepsBackdrop()
{
    // Where the mask is 0 the hand blend sees no source and copies the backdrop back byte for byte.
    const QImage backdrop = pixels(3, 1, {Pixel{10, 20, 30, 40}, Pixel{90, 60, 30, 200}, Pixel{1, 2, 3, 4}});
    // The two images share their pixels until the painter writes, at which point the device gets
    // its own copy and the backdrop stays as it was.
    QImage device = backdrop;
    LayerRenderer::Options o = options(LayerBlendMode::linearDodge);
    // The masked-out pixels have low alpha, such as (1, 2, 3, 4). Dividing by such an alpha and
    // multiplying back could lose bits, so the exact match below needs the bytes copied.
    o.mask = greys({0, 255, 0});
    drawOn(device, solidImage(3, 1, 100, 100, 100, 255), box(0, 0, 3, 1), o);
    COMPARE_PIXEL(device, 0, 0, pixelAt(backdrop, 0, 0), 0);
    COMPARE_PIXEL(device, 2, 0, pixelAt(backdrop, 2, 0), 0);
    // Without this check a draw that did nothing would pass.
    QVERIFY(pixelAt(device, 1, 0) != pixelAt(backdrop, 1, 0));
}

void tst_LayerRenderer::clippedPainterBlendsLikeUnclipped()
{
    // The hand blend writes in place on an unclipped painter and through a copy of the backdrop
    // on a clipped one; both give the same pixels inside the clip, and nothing outside it.
    QImage backdrop(5, 4, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            // Alpha rises from 60 to 180 down the rows. Red grows and blue falls across each row,
            // and both stay within alpha, as premultiplied colour must.
            const int a = 60 + 40 * y;
            uchar *p = backdrop.scanLine(y) + 4 * x;
            p[0] = uchar(a * x / 5);
            p[1] = uchar(a / 2);
            p[2] = uchar(a - a * x / 5);
            p[3] = uchar(a);
        }
    // Two pixels stretched over 5 × 4, one half transparent and one opaque, so the blend meets
    // both kinds of source.
    const QImage source = pixels(2, 1, {Pixel{30, 120, 90, 160}, Pixel{200, 10, 100, 255}});
    LayerRenderer::Options o = options(LayerBlendMode::softLight, 0.8);
    QImage inPlace = backdrop.copy();
    {
        QPainter painter(&inPlace);
        LayerRenderer::draw(source, box(0, 0, 5, 4), QPointF(2.5, 2), painter, o);
    }
    QImage copied = backdrop.copy();
    {
        QPainter painter(&copied);
        // Columns 1 to 3 are open. Columns 0 and 4 lie under the layer too and must keep the
        // backdrop.
        painter.setClipRect(QRect(1, 0, 3, 4));
        LayerRenderer::draw(source, box(0, 0, 5, 4), QPointF(2.5, 2), painter, o);
    }
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            const Pixel expected = (x >= 1 && x <= 3) ? pixelAt(inPlace, x, y) : pixelAt(backdrop, x, y);
            COMPARE_PIXEL(copied, x, y, expected, 0);
        }
    }
}

void tst_LayerRenderer::folderClip()
{
    QImage device = solidImage(4, 1, 0, 0, 255, 255);
    LayerRenderer::Options o = options();
    // One value per device pixel, unlike a layer mask, which follows the layer. At 128 the pixel
    // is 128 red over 127 of blue.
    o.folderClip = alphas({255, 128, 0, 255});
    drawOn(device, solidImage(4, 1, 255, 0, 0, 255), box(0, 0, 4, 1), o);
    COMPARE_PIXEL(device, 0, 0, red, 0);
    COMPARE_PIXEL(device, 1, 0, (Pixel{128, 0, 127, 255}), 1);
    COMPARE_PIXEL(device, 2, 0, blue, 0);
    COMPARE_PIXEL(device, 3, 0, red, 0);
}

void tst_LayerRenderer::refusals_data()
{
    // Each row holds the bad call itself as a function, together with the exact text it must be
    // refused with. The lambdas capture by value because they run long after this function has
    // returned.
    QTest::addColumn<std::function<void(QImage &)>>("call");
    QTest::addColumn<QString>("message");
    const QImage layer = solidImage(4, 4, 255, 0, 0, 255);
    const LayerTransform t = box(0, 0, 4, 4);

    QTest::newRow("hand blend on a pixmap")
        << std::function<void(QImage &)>([=](QImage &) {
               // Hand blending has to read the backdrop's pixels, which a pixmap does not offer.
               // The given device is not used in this row.
               QPixmap pixmap(4, 4);
               QPainter painter(&pixmap);
               LayerRenderer::draw(layer, t, t.center(), painter, options(LayerBlendMode::softLight));
           })
        << QStringLiteral("modes blended by hand need an image-backed painter");
    QTest::newRow("folder clip one pixel narrow")
        << std::function<void(QImage &)>([=](QImage &device) {
               QPainter painter(&device);
               LayerRenderer::Options o = options();
               // The device is 4 wide, so a clip 3 wide has the right format and the wrong size.
               // The next row has the right size and the wrong format.
               o.folderClip = QImage(3, 4, QImage::Format_Alpha8);
               LayerRenderer::draw(layer, t, t.center(), painter, o);
           })
        << QStringLiteral("a folder clip must be device-sized alpha coverage");
    QTest::newRow("folder clip in grey")
        << std::function<void(QImage &)>([=](QImage &device) {
               QPainter painter(&device);
               LayerRenderer::Options o = options();
               o.folderClip = solidGrey(4, 4, 255);
               LayerRenderer::draw(layer, t, t.center(), painter, o);
           })
        << QStringLiteral("a folder clip must be device-sized alpha coverage");
    QTest::newRow("colour mask")
        << std::function<void(QImage &)>([=](QImage &device) {
               QPainter painter(&device);
               // The mask's format is refused although the mode is one QPainter could draw without
               // help.
               LayerRenderer::Options o = options(LayerBlendMode::multiply);
               o.mask = solidImage(4, 4, 255, 255, 255, 255);
               LayerRenderer::draw(layer, t, t.center(), painter, o);
           })
        << QStringLiteral("a layer mask must be 8-bit gray");
    QTest::newRow("brush preview without grid")
        << std::function<void(QImage &)>([=](QImage &device) {
               QPainter painter(&device);
               LayerRenderer::BrushPreview preview;
               // Patches are placed by the grid, so a width of 0 would leave nothing to divide the
               // layer by.
               preview.grid = QSize(0, 4);
               LayerRenderer::drawBrushPreview(layer, t, t.center(), painter, options(), preview);
           })
        << QStringLiteral("a brush preview needs a pixel grid");
    QTest::newRow("coverage from colour")
        << std::function<void(QImage &)>([=](QImage &device) {
               QPainter painter(&device);
               LayerRenderer::drawCoverage(layer, t, painter);
           })
        << QStringLiteral("coverage is drawn from a gray mask");
    QTest::newRow("coverage under a raster operation")
        << std::function<void(QImage &)>([=](QImage &device) {
               QPainter painter(&device);
               // Raster operations combine bits and ignore alpha, while coverage is nothing but
               // alpha.
               painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
               LayerRenderer::drawCoverage(solidGrey(4, 4, 255), t, painter);
           })
        << QStringLiteral("coverage has no meaning under a raster operation");
    QTest::newRow("coverage translated under opacity")
        << std::function<void(QImage &)>([=](QImage &device) {
               QPainter painter(&device);
               // This mode keeps the backdrop in proportion to the source. An opacity of 0.5 has
               // no agreed meaning there, so it is refused and not guessed.
               painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
               painter.setOpacity(0.5);
               LayerRenderer::drawCoverage(solidGrey(4, 4, 255), t, painter);
           })
        << QStringLiteral("this composition mode takes no opacity under coverage");
}

void tst_LayerRenderer::refusals()
{
    QFETCH(std::function<void(QImage &)>, call);
    QFETCH(QString, message);
    const QImage before = solidImage(4, 4, 0, 0, 255, 255);
    QImage device = before.copy();
    try {
        // The lambda's painter is destroyed while the exception unwinds, so the device can be read
        // afterwards.
        call(device);
        QFAIL("no refusal");
    } catch (const std::logic_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    // A refusal has to come before the first pixel is written.
    QCOMPARE(firstDifference(device, before), QString());
}

void tst_LayerRenderer::emptySourceCallback()
{
    QImage device = solidImage(4, 4, 0, 0, 0, 0);
    QPainter painter(&device);
    // The missing source drawer has to surface as the standard error for calling an empty
    // function. The last argument, the mask drawer, is empty as well.
    QVERIFY_THROWS_EXCEPTION(std::bad_function_call,
                             LayerRenderer::composite(painter, QTransform(), QRectF(0, 0, 4, 4), LayerSampling::nearest,
                                                      InterpolationQuality::off, options(), QRectF(0, 0, 4, 4), {}, {}));
}

void tst_LayerRenderer::allocationFailure()
{
    // A surface that cannot be allocated is RasterError kind 1, raised before anything is drawn.
    const QImage before = solidImage(1500, 1500, 0, 0, 255, 255);
    QImage device = before.copy();
    const QImage layer = solidImage(4, 4, 255, 0, 0, 255);
    // Drops buffers kept from earlier draws; one of them could serve as the surface and the
    // allocation would never be tried.
    RasterScratch::clear();
    bool thrown = false;
    {
        // The painter is made before the limit, so its own memory is already in place.
        QPainter painter(&device);
        // A 1500 × 1500 surface at four bytes a pixel needs about 9 MB, more than the 4 MiB left.
        // The limit ends with this block, before the comparison below needs memory again.
        const AddressLimit limit(4 << 20);
        // If the limit could not be set, the draw would succeed for the wrong reason, so that is
        // checked first.
        QVERIFY(limit.active);
        try {
            LayerRenderer::draw(layer, box(0, 0, 1500, 1500), QPointF(750, 750), painter,
                                options(LayerBlendMode::softLight));
        } catch (const RasterError &e) {
            thrown = true;
            QCOMPARE(e.kind, RasterError::renderFailed);
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("The canvas could not be rendered. Try a smaller canvas."));
        }
    }
    QVERIFY(thrown);
    QCOMPARE(firstDifference(device, before), QString());
}

void tst_LayerRenderer::outsideDrawsAndAllocatesNothing()
{
    const QImage before = solidImage(10, 10, 0, 0, 255, 255);
    QImage device = before.copy();
    const QImage large = solidImage(1000, 1000, 255, 0, 0, 255);
    LayerRenderer::Options o = options(LayerBlendMode::softLight);
    o.mask = solidGrey(4, 4, 255);
    {
        QPainter painter(&device);
        painter.scale(0.1, 0.1); // would ask for level 3 if it were drawn
        // The layer starts at x = 200, which is device pixel 20 after scaling, beyond a device 10
        // wide. Its centre is 200 + 500 = 700.
        LayerRenderer::draw(large, box(200, 0, 1000, 1000, LayerSampling::smooth), QPointF(700, 500), painter, o);
    }
    QCOMPARE(trace->surfacePixels, qint64(0));
    QCOMPARE(trace->surfaceDraws, qint64(0));
    // −1 means that no level was chosen. The image must not be in the shared cache of reduced
    // images either, so the visibility test has to come before the reduction.
    QCOMPARE(trace->lastLevel, -1);
    QVERIFY(!DownsampleCache::shared().contains(large.cacheKey()));
    QCOMPARE(firstDifference(device, before), QString());
}

void tst_LayerRenderer::hugeLayerAllocatesVisiblePart()
{
    // A 30,000-pixel square layer (a small raster stretched by its placement) on a 100 × 100
    // device: the surfaces cover the 100 × 100 visible pixels, not the layer.
    const QImage image = solidImage(300, 300, 0, 255, 0, 255);
    // The box is centred on the device's origin, so the device sees one part near the middle of
    // the layer.
    const LayerTransform t = box(-15000, -15000, 30000, 30000, LayerSampling::smooth);
    QImage device = solidImage(100, 100, 0, 0, 0, 255);
    LayerRenderer::Options o = options();
    o.mask = solidGrey(300, 300, 255);
    {
        QPainter painter(&device);
        LayerRenderer::draw(image, t, t.center(), painter, o);
    }
    QCOMPARE(trace->surfaceDraws, qint64(1));
    // 20,000 pixels. A surface for the whole layer would have 900 million.
    QCOMPARE(trace->surfacePixels, qint64(2 * 100 * 100)); // the layer and its mask surface
    COMPARE_PIXEL(device, 50, 50, green, 0);
}

void tst_LayerRenderer::coverage_data()
{
    QTest::addColumn<QPainter::CompositionMode>("mode");
    QTest::addColumn<Pixel>("full");
    QTest::addColumn<Pixel>("half");
    QTest::addColumn<Pixel>("none");
    // Clear erases in proportion to the grey value (drawn as DestinationOut).
    QTest::newRow("clear") << QPainter::CompositionMode_Clear << clear << Pixel{127, 0, 0, 127} << red;
    // Source paints white coverage over what is there (drawn as SourceOver).
    QTest::newRow("source") << QPainter::CompositionMode_Source << white << Pixel{255, 128, 128, 255} << red;
}

void tst_LayerRenderer::coverage()
{
    QFETCH(QPainter::CompositionMode, mode);
    QFETCH(Pixel, full);
    QFETCH(Pixel, half);
    QFETCH(Pixel, none);
    QImage device = solidImage(3, 1, 255, 0, 0, 255);
    {
        QPainter painter(&device);
        painter.setCompositionMode(mode);
        LayerRenderer::drawCoverage(greys({255, 128, 0}), box(0, 0, 3, 1), painter);
        // Another mode is used inside the call, so the painter's own has to be put back
        // afterwards.
        QCOMPARE(painter.compositionMode(), mode);
    }
    COMPARE_PIXEL(device, 0, 0, full, 0);
    COMPARE_PIXEL(device, 1, 0, half, 1);
    COMPARE_PIXEL(device, 2, 0, none, 0);
}

void tst_LayerRenderer::brushPreview_data()
{
    QTest::addColumn<bool>("maskTiles");
    QTest::addColumn<bool>("masked");
    QTest::addColumn<QStringList>("expected"); // R red layer, G green stroke, . backdrop
    // The 2 × 2 red layer sits at (0, 0); one patch lies at grid (2, 0), beyond its right edge.
    QTest::newRow("colour patch beyond the layer") << false << false << QStringList{"RRG", "RR."};
    // A mask hiding the whole layer does not hide paint beyond the layer's raster.
    QTest::newRow("masked layer, patch shown") << false << true << QStringList{"..G", "..."};
    // A mask stroke revealing grid pixel (0, 0) of a fully hidden layer.
    QTest::newRow("mask tile reveals") << true << true << QStringList{"R..", "..."};
}

// Checks a preview of a brush stroke that is not yet part of the layer. The device is one column
// wider than the layer so that paint beyond its right edge can be seen.
void tst_LayerRenderer::brushPreview()
{
    QFETCH(bool, maskTiles);
    QFETCH(bool, masked);
    QFETCH(QStringList, expected);
    const QImage layer = solidImage(2, 2, 255, 0, 0, 255);
    LayerRenderer::BrushPreview preview;
    // The grid is the layer's size in pixels, and patch rectangles are counted in it. Here grid,
    // layer and device pixels coincide.
    preview.grid = QSize(2, 2);
    preview.maskTiles = maskTiles;
    // A mask tile is grey and changes what the mask reveals; a colour patch holds paint that is
    // added to the picture.
    if (maskTiles)
        preview.patches.push_back({QRectF(0, 0, 1, 1), solidGrey(1, 1, 255)});
    else
        preview.patches.push_back({QRectF(2, 0, 1, 1), solidImage(1, 1, 0, 255, 0, 255)});
    LayerRenderer::Options o = options();
    if (masked)
        o.mask = solidGrey(2, 2, 0);
    QImage device = solidImage(3, 2, 0, 0, 255, 255);
    {
        QPainter painter(&device);
        LayerRenderer::drawBrushPreview(layer, box(0, 0, 2, 2), QPointF(1, 1), painter, o, preview);
    }
    const std::map<QChar, Pixel> colours{{'R', red}, {'G', green}, {'.', blue}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            COMPARE_PIXEL(device, x, y, colours.at(expected[y][x]), 0);
}

void tst_LayerRenderer::largeLayerInBandsMatchesOneCall_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<LayerBlendMode>("mode");
    QTest::newRow("upright normal") << 0.0 << LayerBlendMode::normal;
    QTest::newRow("upright multiply") << 0.0 << LayerBlendMode::multiply;
    QTest::newRow("turned normal") << 17.0 << LayerBlendMode::normal;
}

void tst_LayerRenderer::largeLayerInBandsMatchesOneCall()
{
    // A layer large enough to be drawn in row bands on the pool gives the pixels one QPainter
    // call gives, band seams included.
    QFETCH(double, angle);
    QFETCH(LayerBlendMode, mode);
    // 1.1 million pixels, large enough for the banded route, at one image pixel per layer unit.
    const QImage layer = TestSupport::noiseImage(1100, 1000, 5);
    const QImage backdrop = TestSupport::noiseImage(1200, 1100, 6);
    LayerTransform t = box(40, 30, 1100, 1000, LayerSampling::smooth);
    t.angle = angle;
    QImage banded = backdrop.copy();
    drawOn(banded, layer, t, options(mode, 0.7));
    // The reference is smoothed just for the turned row. The upright one is a one-to-one copy,
    // where smoothing has nothing to do.
    const QImage single = drawnInOneCall(backdrop, layer, t, mode, 0.7, angle != 0);
    // A turned image's sample positions are computed from each band's own origin: they may round
    // differently by a level or two.
    QVERIFY2(largestDifference(banded, single) <= (angle == 0 ? 0 : 2),
             qPrintable(QString::number(largestDifference(banded, single))));
}

void tst_LayerRenderer::largeScaledModeLayerMatchesOneCall_data()
{
    QTest::addColumn<LayerBlendMode>("mode");
    QTest::addColumn<QPointF>("at");
    QTest::newRow("screen") << LayerBlendMode::screen << QPointF(40, 30);
    QTest::newRow("difference") << LayerBlendMode::difference << QPointF(40, 30);
    // Its edges between pixels: partly covered pixels, left to QPainter.
    QTest::newRow("overlay, off the pixel grid") << LayerBlendMode::overlay << QPointF(40.5, 30.25);
}

void tst_LayerRenderer::largeScaledModeLayerMatchesOneCall()
{
    // A large layer in a mode QPainter has, smoothly enlarged, gives byte for byte the pixels one
    // QPainter call gives, whichever way it is composed.
    QFETCH(LayerBlendMode, mode);
    QFETCH(QPointF, at);
    // Half the drawn size on both axes, so the layer is enlarged twice.
    const QImage layer = TestSupport::noiseImage(550, 500, 15);
    const QImage backdrop = TestSupport::noiseImage(1200, 1100, 16);
    const LayerTransform t = box(at.x(), at.y(), 1100, 1000, LayerSampling::smooth);
    QImage device = backdrop.copy();
    drawOn(device, layer, t, options(mode, 0.7));
    const QImage single = drawnInOneCall(backdrop, layer, t, mode, 0.7, true);
    // No tolerance here, unlike the turned layers: an upright layer must not depend on how the
    // work was split.
    QCOMPARE(largestDifference(device, single), 0);
}

void tst_LayerRenderer::turnedLayerInBands_data()
{
    QTest::addColumn<LayerBlendMode>("mode");
    QTest::addColumn<double>("angle");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<LayerSampling>("sampling");
    QTest::addColumn<QSize>("drawn"); // the layer's size on the device; its image is 1000 × 900
    QTest::addColumn<bool>("banded");
    const QPointF middle(600, 550);
    // A centre that lies on neither whole nor half pixels, so edges and sample positions get
    // awkward fractions.
    const QPointF off(600.37, 549.61);
    const QSize large(1100, 1000);
    const QSize tiny(37, 23);
    const LayerSampling smooth = LayerSampling::smooth;
    const LayerSampling nearest = LayerSampling::nearest;
    const std::vector<std::pair<const char *, LayerBlendMode>> modes{
        {"normal", LayerBlendMode::normal},   {"multiply", LayerBlendMode::multiply},
        {"screen", LayerBlendMode::screen},   {"overlay", LayerBlendMode::overlay},
        {"darken", LayerBlendMode::darken},   {"lighten", LayerBlendMode::lighten},
        {"difference", LayerBlendMode::difference}};
    // Three rows for each of the seven modes: smoothed, nearest, and a tiny layer that must not be
    // banded.
    for (const auto &[name, mode] : modes) {
        QTest::addRow("%s turned 30°", name) << mode << 30.0 << off << smooth << large << true;
        QTest::addRow("%s turned 30°, nearest", name) << mode << 30.0 << off << nearest << large << true;
        QTest::addRow("%s tiny, turned", name) << mode << 30.0 << off << smooth << tiny << false;
    }
    QTest::newRow("normal turned 17° on whole pixels") << LayerBlendMode::normal << 17.0 << middle << smooth << large
                                                        << true;
    QTest::newRow("multiply turned 133.3°") << LayerBlendMode::multiply << 133.3 << off << smooth << large << true;
    QTest::newRow("screen quarter turn, off the grid") << LayerBlendMode::screen << 90.0 << off << smooth << large
                                                       << true;
    QTest::newRow("normal upright, enlarged off the grid") << LayerBlendMode::normal << 0.0 << off << smooth
                                                           << QSize(1500, 1350) << true;
    QTest::newRow("normal upright, enlarged, nearest") << LayerBlendMode::normal << 0.0 << off << nearest
                                                       << QSize(1500, 1350) << true;
    // Beyond every side of the device: each band crosses the layer's edges or lies inside it.
    QTest::newRow("darken turned 45°, past the device") << LayerBlendMode::darken << 45.0 << QPointF(640.5, 500.25)
                                                         << smooth << QSize(2000, 1800) << true;
    // Long and low: 1500 × 130 has far fewer rows than the other banded layers, yet is still
    // expected to go in bands.
    QTest::newRow("normal turned, a strip") << LayerBlendMode::normal << 7.0 << off << smooth << QSize(1500, 130)
                                            << true;
}

void tst_LayerRenderer::turnedLayerInBands()
{
    // A large layer in a mode QPainter has, turned or placed off the pixel grid, is drawn by a
    // painter per row band on the pool. Each band's painter steps the layer's edges and sample
    // positions from its own top row, so the bytes near where that rounds differently may differ
    // from one QPainter call by a level or two (smoothed), or show the neighbouring source pixel
    // (nearest): a stray pixel here and there, never a shifted, missing or doubled band. A small
    // layer is drawn by one call.
    QFETCH(LayerBlendMode, mode);
    QFETCH(double, angle);
    QFETCH(QPointF, centre);
    QFETCH(LayerSampling, sampling);
    QFETCH(QSize, drawn);
    QFETCH(bool, banded);
    // The image is never larger than it is drawn, so no reduced level comes into play. Large
    // layers are enlarged a little, as from 1000 to 1100, and the tiny one is drawn one to one.
    const QImage layer = TestSupport::noiseImage(std::min(1000, drawn.width()), std::min(900, drawn.height()), 21);
    const QImage backdrop = TestSupport::noiseImage(1200, 1100, 22);
    // Works back from the wanted centre to the box's top left corner.
    LayerTransform t = box(centre.x() - drawn.width() / 2.0, centre.y() - drawn.height() / 2.0, drawn.width(),
                           drawn.height(), sampling);
    t.angle = angle;
    QImage device = backdrop.copy();
    drawOn(device, layer, t, options(mode, 0.7));
    // Shows which route ran; without it the comparison could pass with both images drawn the same
    // way.
    QCOMPARE(trace->bandedDraws, qint64(banded ? 1 : 0));

    QImage single = backdrop.copy();
    {
        QPainter painter(&single);
        painter.setOpacity(0.7);
        painter.setCompositionMode(compositionMode(mode));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, sampling != LayerSampling::nearest);
        painter.setRenderHint(QPainter::Antialiasing, sampling != LayerSampling::nearest);
        painter.setTransform(LayerRenderer::placement(t, t.center()));
        painter.drawImage(QRectF(-t.width / 2, -t.height / 2, t.width, t.height), layer);
    }
    // Guards against a reference that drew nothing, which would match a device left blank.
    QVERIFY(largestDifference(single, backdrop) > 0);
    if (!banded) {
        // One call on each side must give the same bytes.
        QCOMPARE(firstDifference(device, single), QString());
        return;
    }
    qint64 differing = 0;
    for (int y = 0; y < device.height(); ++y)
        for (int x = 0; x < device.width(); ++x)
            differing += pixelAt(device, x, y) != pixelAt(single, x, y);
    // The size of a difference is limited for smoothed layers alone. With nearest sampling a stray
    // pixel shows its neighbour, which in noise may be any distance away.
    if (sampling != LayerSampling::nearest)
        QVERIFY2(largestDifference(device, single) <= 5, qPrintable(firstDifference(device, single)));
    // At most one pixel in 200 may differ, 6,600 of the 1,320,000. A shifted or missing band would
    // change far more.
    QVERIFY2(differing * 200 <= qint64(device.width()) * device.height(), qPrintable(QString::number(differing)));
}

void tst_LayerRenderer::imageSourceInBandsMatchesOneDraw()
{
    // A plain image is safe to draw from several threads: a large turned, masked layer blended by
    // hand fills its surface in row bands, and gives what the same draw run once gives.
    const QImage layer = TestSupport::noiseImage(1100, 1000, 11);
    const QImage backdrop = TestSupport::noiseImage(1300, 1250, 12);
    LayerRenderer::Options masked = options(LayerBlendMode::multiply, 0.9);
    // Noise as the mask, so a band that read the wrong mask rows would show at once.
    masked.mask = TestSupport::noiseImage(1100, 1000, 13).convertToFormat(QImage::Format_Grayscale8);
    QTransform turned;
    turned.translate(650, 620);
    turned.rotate(17);
    // Centred on the origin, which the transform above moves to (650, 620) and turns about.
    const QRectF rect(-550, -500, 1100, 1000);
    QImage banded = backdrop.copy();
    {
        QPainter painter(&banded);
        LayerRenderer::compositeImage(painter, turned, rect, LayerSampling::smooth, InterpolationQuality::smooth,
                                      masked, rect, layer, rect);
    }
    // One source filled in bands, as the image itself was passed in and not a callback.
    QCOMPARE(trace->bandedSources, qint64(1));
    QImage single = backdrop.copy();
    {
        QPainter painter(&single);
        // The reference passes the same drawing as a callback, a route that must not be split over
        // threads.
        LayerRenderer::composite(painter, turned, rect, LayerSampling::smooth, InterpolationQuality::smooth, masked,
                                 rect,
                                 [&](QPainter &p) {
                                     // Source replaces the surface's pixels, so the result does
                                     // not depend on what they held.
                                     p.setCompositionMode(QPainter::CompositionMode_Source);
                                     p.drawImage(rect, layer);
                                 },
                                 {});
    }
    // The count has not moved since the first draw, so this second one did run in one piece.
    QCOMPARE(trace->bandedSources, qint64(1));
    // Sample positions are computed from each band's own origin: they may round by a level or two.
    QVERIFY2(largestDifference(banded, single) <= 2, qPrintable(QString::number(largestDifference(banded, single))));
}

void tst_LayerRenderer::sourceDrawerRunsOnce()
{
    // A source drawer may keep what it made for the mask drawer (the live stroke's pieces), so a
    // composite large enough for row bands still runs it once, on the calling thread.
    QImage device = solidImage(1300, 1250, 0, 0, 0, 0);
    QPainter painter(&device);
    LayerRenderer::Options masked = options(LayerBlendMode::multiply, 1.0);
    // Mask, turn and size are there to meet the conditions under which a plain image is filled in
    // bands.
    masked.mask = solidGrey(1100, 1000, 200);
    const QImage layer = solidImage(1100, 1000, 40, 80, 120, 255);
    QTransform turned;
    turned.translate(650, 620);
    turned.rotate(17);
    int calls = 0;
    const QThread *const caller = QThread::currentThread();
    bool elsewhere = false;
    const QRectF rect(-550, -500, 1100, 1000);
    LayerRenderer::composite(painter, turned, rect, LayerSampling::smooth, InterpolationQuality::smooth, masked,
                             rect, [&](QPainter &p) {
                                 ++calls;
                                 // Once true it stays true, so one call from another thread is
                                 // enough to fail the test.
                                 elsewhere = elsewhere || QThread::currentThread() != caller;
                                 p.drawImage(rect, layer);
                             }, {});
    QCOMPARE(calls, 1);
    QVERIFY(!elsewhere);
}

void tst_LayerRenderer::largeMaskedTurnedLayerInBands()
{
    // A large turned layer with a mask: its mask is drawn into its coverage in row bands, and a
    // uniform mask of m gives the unmasked draw at opacity × m / 255, every band of the coverage
    // included.
    const QImage layer = TestSupport::noiseImage(1100, 1000, 9);
    const QImage backdrop = TestSupport::noiseImage(1300, 1250, 10);
    LayerTransform t = box(100, 120, 1100, 1000, LayerSampling::smooth);
    t.angle = 23;
    LayerRenderer::Options masked = options(LayerBlendMode::normal, 0.8);
    // An even mask makes the expected result simple, while every row of it still has to be drawn
    // into the coverage.
    masked.mask = solidGrey(1100, 1000, 128);
    QImage device = backdrop.copy();
    drawOn(device, layer, t, masked);
    QImage expected = backdrop.copy();
    // 0.8 × 128 / 255 ≈ 0.402. The opacity is a fraction here while the mask is a byte, so the two
    // routes round at different steps; the limit of 3 leaves room for that.
    drawOn(expected, layer, t, options(LayerBlendMode::normal, 0.8 * 128 / 255.0));
    QVERIFY2(largestDifference(device, expected) <= 3, qPrintable(QString::number(largestDifference(device, expected))));
    // The trace has counted both draws. Just the masked one used a surface, so the total is 1.
    QCOMPARE(trace->surfaceDraws, qint64(1));
}

void tst_LayerRenderer::largeHandBlendFromRows_data()
{
    QTest::addColumn<LayerBlendMode>("mode");
    QTest::addColumn<int>("maskValue"); // −1: no mask
    QTest::newRow("linear dodge") << LayerBlendMode::linearDodge << -1;
    QTest::newRow("soft light, mask 128") << LayerBlendMode::softLight << 128;
    // A mode that works on all three colour channels together, next to two that treat them one by
    // one.
    QTest::newRow("hue, mask 200") << LayerBlendMode::hue << 200;
}

void tst_LayerRenderer::largeHandBlendFromRows()
{
    // A large upright layer on whole pixels is blended by hand straight from its rows, its mask
    // folded into the blend as a per-pixel opacity: a uniform mask of m gives the blend at
    // opacity × m / 255.
    QFETCH(LayerBlendMode, mode);
    QFETCH(int, maskValue);
    const QImage layer = TestSupport::noiseImage(1100, 1000, 7);
    const QImage backdrop = TestSupport::noiseImage(1200, 1100, 8);
    LayerRenderer::Options o = options(mode, 0.8);
    if (maskValue >= 0)
        o.mask = solidGrey(1100, 1000, maskValue);
    QImage device = backdrop.copy();
    drawOn(device, layer, box(60, 50, 1100, 1000, LayerSampling::smooth), o);

    // A mask of 200 gives 0.8 × 200 / 255 ≈ 0.627, and without a mask the opacity stays at 0.8.
    const double opacity = maskValue >= 0 ? 0.8 * maskValue / 255.0 : 0.8;
    // The reference blends the part of the backdrop beneath the layer, cut out at the layer's
    // position, so its pixels line up with the layer's.
    const QImage expected = HslBlend::blend(backdrop.copy(60, 50, 1100, 1000), layer, mode, opacity);
    QVERIFY2(largestDifference(device.copy(60, 50, 1100, 1000), expected) <= 1,
             qPrintable(QString::number(largestDifference(device.copy(60, 50, 1100, 1000), expected))));
    // Outside the layer the backdrop stays.
    QCOMPARE(largestDifference(device.copy(0, 0, 60, 1100), backdrop.copy(0, 0, 60, 1100)), 0);
    QCOMPARE(trace->handBlends, qint64(1));
    // No surface even with a mask, in contrast to the small masked layers in paths.
    QCOMPARE(trace->surfacePixels, qint64(0));
}

void tst_LayerRenderer::largeMaskedNormalFromRows()
{
    // A large masked Normal layer on whole pixels is drawn straight from its rows and its mask's:
    // each pixel is d × (1 − a·k) + s·k with k = mask / 255 × opacity, within rounding.
    const QImage layer = TestSupport::noiseImage(1100, 1000, 9);
    const QImage backdrop = TestSupport::noiseImage(1200, 1100, 10);
    QImage mask(1100, 1000, QImage::Format_Grayscale8);
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            mask.scanLine(y)[x] = uchar((x * 7 + y * 3) & 0xff);
    LayerRenderer::Options o = options(LayerBlendMode::normal, 0.8);
    o.mask = mask;
    QImage device = backdrop.copy();
    drawOn(device, layer, box(60, 50, 1100, 1000, LayerSampling::smooth), o);
    int largest = 0;
    // Checking every seventh row and third column keeps the slow arithmetic short and still
    // crosses the whole layer.
    for (int y = 0; y < 1000; y += 7)
        for (int x = 0; x < 1100; x += 3) {
            const double k = mask.constScanLine(y)[x] / 255.0 * 0.8;
            const uchar *s = layer.constScanLine(y) + 4 * x;
            const uchar *b = backdrop.constScanLine(y + 50) + 4 * (x + 60);
            const uchar *d = device.constScanLine(y + 50) + 4 * (x + 60);
            for (int c = 0; c < 4; ++c) {
                // One formula serves colour and alpha because the pixels are premultiplied. An
                // opaque source of 100 at k = 0.4 over 200 gives 40 + 120 = 160.
                const double expected = s[c] * k + b[c] * (1 - s[3] / 255.0 * k);
                // Rounded up, so any difference above 2 levels counts as 3 and fails.
                largest = std::max(largest, int(std::ceil(std::abs(d[c] - expected))));
            }
        }
    QVERIFY2(largest <= 2, qPrintable(QString::number(largest)));
    // The 60 columns left of the layer must keep the backdrop exactly.
    QCOMPARE(largestDifference(device.copy(0, 0, 60, 1100), backdrop.copy(0, 0, 60, 1100)), 0);
    QCOMPARE(trace->surfacePixels, qint64(0));
}

void tst_LayerRenderer::largeClippedNormalFromRows_data()
{
    QTest::addColumn<bool>("withMask");
    QTest::addColumn<double>("opacity");
    QTest::newRow("clip") << false << 1.0;
    QTest::newRow("clip and mask") << true << 1.0;
    QTest::newRow("clip, opacity 0.6") << false << 0.6;
}

void tst_LayerRenderer::largeClippedNormalFromRows()
{
    // A large Normal layer on whole pixels cut by a folder clip (and its mask) is drawn straight
    // from its rows, with no surface, giving what the surface path (which a painter clip forces)
    // gives within rounding.
    QFETCH(bool, withMask);
    QFETCH(double, opacity);
    const QImage layer = TestSupport::noiseImage(1100, 1000, 11);
    const QImage backdrop = TestSupport::noiseImage(1200, 1100, 12);
    // The clip has the device's size and is read at device positions; the mask below has the
    // layer's size and is read at layer positions.
    QImage clip(1200, 1100, QImage::Format_Alpha8);
    for (int y = 0; y < clip.height(); ++y)
        for (int x = 0; x < clip.width(); ++x)
            clip.scanLine(y)[x] = uchar((x * 5 + y * 11) & 0xff);
    LayerRenderer::Options o = options(LayerBlendMode::normal, opacity);
    o.folderClip = clip;
    if (withMask) {
        QImage mask(1100, 1000, QImage::Format_Grayscale8);
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                mask.scanLine(y)[x] = uchar((x * 3 + y * 7) & 0xff);
        o.mask = mask;
    }
    const LayerTransform t = box(60, 50, 1100, 1000, LayerSampling::smooth);
    QImage straight = backdrop.copy();
    drawOn(straight, layer, t, o);
    // Has to be checked before the second draw, since that one adds its surfaces to the same
    // trace.
    QCOMPARE(trace->surfacePixels, qint64(0));
    QImage surface = backdrop.copy();
    {
        QPainter painter(&surface);
        // A clip to the whole device cuts nothing away, yet its presence is enough to send the
        // draw through a surface.
        painter.setClipRect(surface.rect());
        LayerRenderer::draw(layer, t, t.center(), painter, o);
    }
    QVERIFY(trace->surfacePixels > 0);
    // Each pixel is d × (1 − a·k) + s·k with k = clip × mask / 255² × opacity, within rounding,
    // on both paths.
    int largest = 0;
    for (int y = 0; y < 1000; y += 7)
        for (int x = 0; x < 1100; x += 3) {
            // Layer pixel (x, y) lies at (x + 60, y + 50) on the device, so the clip needs the
            // offset and the mask does not.
            double k = clip.constScanLine(y + 50)[x + 60] / 255.0 * opacity;
            if (withMask)
                k *= o.mask.constScanLine(y)[x] / 255.0;
            const uchar *s = layer.constScanLine(y) + 4 * x;
            const uchar *b = backdrop.constScanLine(y + 50) + 4 * (x + 60);
            // Both images are held against the formula and not against each other, so an error
            // they share would still show.
            for (const QImage *drawn : {&straight, &surface}) {
                const uchar *d = drawn->constScanLine(y + 50) + 4 * (x + 60);
                for (int c = 0; c < 4; ++c) {
                    const double expected = s[c] * k + b[c] * (1 - s[3] / 255.0 * k);
                    largest = std::max(largest, int(std::ceil(std::abs(d[c] - expected))));
                }
            }
        }
    // One level more than without a clip, as a third factor may add its own rounding.
    QVERIFY2(largest <= 3, qPrintable(QString::number(largest)));
    QCOMPARE(largestDifference(straight.copy(0, 0, 60, 1100), backdrop.copy(0, 0, 60, 1100)), 0);
}

void tst_LayerRenderer::coverStraight_data()
{
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<bool>("withClip");
    QTest::addColumn<bool>("straight");
    QTest::newRow("inside, clipped") << QPointF(3, 2) << 1.0 << true << true;
    QTest::newRow("over the edge") << QPointF(-5, 4) << 1.0 << false << true;
    // A layer that misses the device is still accepted, and its coverage is then zero everywhere.
    QTest::newRow("outside") << QPointF(40, 0) << 1.0 << true << true;
    // A half pixel would need partial coverage and an opacity would scale it. Neither is a plain
    // copy of the layer's alpha, so both must return false.
    QTest::newRow("half pixel") << QPointF(2.5, 1) << 1.0 << true << false;
    QTest::newRow("opacity") << QPointF(2, 1) << 0.5 << true << false;
}

void tst_LayerRenderer::coverStraight()
{
    // The coverage of a layer landing one to one is its alpha times the clip (mul255), 0 outside
    // it: the alpha a draw into a transparent surface leaves. Any other draw is refused.
    QFETCH(QPointF, at);
    QFETCH(double, opacity);
    QFETCH(bool, withClip);
    QFETCH(bool, straight);
    const QImage layer = TestSupport::noiseImage(20, 12, 13);
    QImage device(30, 16, QImage::Format_RGBA8888_Premultiplied);
    device.fill(Qt::transparent);
    LayerRenderer::Options o = options(LayerBlendMode::normal, opacity);
    if (withClip) {
        QImage clip(30, 16, QImage::Format_Alpha8);
        for (int y = 0; y < clip.height(); ++y)
            for (int x = 0; x < clip.width(); ++x)
                clip.scanLine(y)[x] = uchar((x * 37 + y * 91) & 0xff);
        o.folderClip = clip;
    }
    const LayerTransform t = box(at.x(), at.y(), 20, 12);
    QImage level(30, 16, QImage::Format_Alpha8);
    // A marker value. After a refusal it must still be there; after a success no leftover 77 may
    // remain beside the layer, where the coverage is 0.
    level.fill(77);
    QPainter painter(&device);
    const bool written = LayerRenderer::coverStraight(layer, t, t.center(), painter, o, level);
    QCOMPARE(written, straight);
    if (!straight) {
        // A refusal leaves the coverage buffer as it was, so the caller can go on to another way.
        QCOMPARE(int(level.constScanLine(0)[0]), 77);
        return;
    }
    // The ordinary draw into the clear device gives the second opinion: the alpha it leaves there
    // is the layer's coverage.
    LayerRenderer::draw(layer, t, t.center(), painter, o);
    painter.end();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 30; ++x) {
            const int drawnAlpha = device.constScanLine(y)[4 * x + 3];
            // Position within the layer. Just the rows on whole pixels get this far, so turning
            // the offset into an integer loses nothing.
            const int lx = x - int(at.x());
            const int ly = y - int(at.y());
            const bool inside = lx >= 0 && lx < 20 && ly >= 0 && ly < 12;
            int expected = inside ? layer.constScanLine(ly)[4 * lx + 3] : 0;
            // The same rounding as elsewhere: 200 under a clip of 128 is (25,600 + 127) / 255 =
            // 100.
            if (withClip)
                expected = (expected * o.folderClip.constScanLine(y)[x] + 127) / 255;
            QCOMPARE(int(level.constScanLine(y)[x]), expected);
            QCOMPARE(int(level.constScanLine(y)[x]), drawnAlpha);
        }
}

void tst_LayerRenderer::drawCovering_data()
{
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<QSize>("side");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<bool>("withClip");
    QTest::addColumn<bool>("fused");
    const QSize large(1024, 1024);
    // The single pass needs a large layer on whole pixels, at full opacity and with a folder clip.
    // Each of the last four rows breaks one of these and must be turned down.
    QTest::newRow("inside") << QPointF(3, 2) << large << 1.0 << true << true;
    QTest::newRow("over the edge") << QPointF(-5, 4) << large << 1.0 << true << true;
    QTest::newRow("no clip") << QPointF(3, 2) << large << 1.0 << false << false;
    QTest::newRow("half pixel") << QPointF(2.5, 1) << large << 1.0 << true << false;
    QTest::newRow("opacity") << QPointF(2, 1) << large << 0.5 << true << false;
    QTest::newRow("small") << QPointF(3, 2) << QSize(20, 12) << 1.0 << true << false;
}

void tst_LayerRenderer::drawCovering()
{
    // Drawing and cutting the coverage in one pass gives the bytes of draw followed by
    // coverStraight, or does nothing at all.
    QFETCH(QPointF, at);
    QFETCH(QSize, side);
    QFETCH(double, opacity);
    QFETCH(bool, withClip);
    QFETCH(bool, fused);
    const QImage layer = TestSupport::noiseImage(side.width(), side.height(), 29);
    // Slightly larger than the big layer, so at (3, 2) it fits inside and at (−5, 4) its left edge
    // is cut off.
    const QSize deviceSide(1040, 1030);
    QImage device = TestSupport::noiseImage(deviceSide.width(), deviceSide.height(), 31);
    // Copied before anything is drawn, so both routes start from the same backdrop.
    QImage expected = device.copy();
    LayerRenderer::Options o = options(LayerBlendMode::normal, opacity);
    if (withClip) {
        QImage clip(deviceSide, QImage::Format_Alpha8);
        for (int y = 0; y < clip.height(); ++y)
            for (int x = 0; x < clip.width(); ++x)
                clip.scanLine(y)[x] = uchar((x * 37 + y * 91) & 0xff);
        o.folderClip = clip;
    }
    const LayerTransform t = box(at.x(), at.y(), side.width(), side.height());
    QImage level(deviceSide, QImage::Format_Alpha8);
    level.fill(77);
    bool written = false;
    {
        QPainter painter(&device);
        written = LayerRenderer::drawCovering(layer, t, t.center(), painter, o, level);
    }
    QCOMPARE(written, fused);
    if (!fused) {
        // Turned down means nothing at all was done: the marker is still in the coverage and the
        // device has its old pixels. A caller may then draw the usual way without painting the
        // layer twice.
        QCOMPARE(int(level.constScanLine(0)[0]), 77);
        QCOMPARE(largestDifference(device, expected), 0);
        return;
    }
    // Not filled beforehand, so coverStraight has to write every pixel for the comparison at the
    // end to hold.
    QImage straightLevel(deviceSide, QImage::Format_Alpha8);
    {
        QPainter painter(&expected);
        QVERIFY(LayerRenderer::coverStraight(layer, t, t.center(), painter, o, straightLevel));
        LayerRenderer::draw(layer, t, t.center(), painter, o);
    }
    QCOMPARE(largestDifference(device, expected), 0);
    // QImage compares size, format and pixels, so the coverage must agree everywhere, also outside
    // the layer.
    QCOMPARE(level, straightLevel);
}

// One of the refusals paints on a QPixmap, which needs a GUI application, so the guiless main
// would not do here.
QTEST_MAIN(tst_LayerRenderer)
#include "tst_LayerRenderer.moc"
