/*
 * Tests the layer effects kernel by rendering small rasters and comparing the result, pixel by
 * pixel, with answers worked out independently. The stroke and glow on soft shapes are checked
 * against slow reference models in double precision: cutOut makes the layer, alphaOf takes out its
 * alpha, dilated or gaussian spreads it, and byteOf turns the expected colour back into bytes. The
 * other effects are checked at chosen pixels of plain shapes. Qt Test runs a slot once for each
 * row added by the slot of the same name plus _data, and no state passes from one slot to the
 * next.
 */
#include "raster/RasterError.h"
#include "render/LayerEffectsKernel.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace TestSupport;

namespace {

// Channels run from 0 to 1 here, while the pixels compared further down are bytes from 0 to 255.
PaletteColor colour(double r, double g, double b)
{
    PaletteColor c;
    c.red = r;
    c.green = g;
    c.blue = b;
    return c;
}

// A cut-out: noisy colour whose alpha is a blob with soft and hard edges, inside a clear border.
QImage cutOut(int width, int height, quint32 seed)
{
    QImage image = noiseImage(width, height, seed);
    // For a 90 × 60 layer the centre is (40.5, 30) and the radius 18, so even the soft edge ends
    // well inside the raster.
    const double cx = width * 0.45, cy = height * 0.5, radius = std::min(width, height) * 0.3;
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Signed distance from the rim, negative inside. The factor 1.3 flattens the blob:
            // with radius 18 it reaches 18 pixels across but 18 / 1.3 ≈ 13.8 down.
            const double d = std::hypot(x - cx, (y - cy) * 1.3) - radius;
            // The rim is a ramp 6 pixels wide: d = −3 gives full cover, d = 0 gives 0.5 and d = 3
            // gives 0.
            const double cover = std::clamp(0.5 - d / 6, 0.0, 1.0) * (x > width * 0.7 ? 0.5 : 1.0);
            // All four bytes shrink by the same factor, which keeps premultiplied colour in step
            // with its alpha.
            for (int c = 0; c < 4; ++c)
                row[4 * x + c] = uchar(std::lround(row[4 * x + c] * cover));
            // Noise alpha would leave random holes in the shape. The scaled noise is at most 255 ×
            // cover, so this maximum sets alpha to the cover itself: 0.5 becomes 128.
            if (cover > 0)
                row[4 * x + 3] = std::max(row[4 * x + 3], uchar(std::lround(255 * cover)));
            // Premultiplied colour may not exceed its alpha, or blending would give values above
            // full strength.
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = std::min(row[4 * x + c], row[4 * x + 3]);
        }
    }
    return image;
}

// Returns alpha from 0 to 1, row by row at index y × width + x, the layout dilated and gaussian
// also use. Expects four bytes a pixel with alpha last.
std::vector<double> alphaOf(const QImage &image)
{
    std::vector<double> a(size_t(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            a[size_t(y) * image.width() + x] = image.constScanLine(y)[4 * x + 3] / 255.0;
    return a;
}

// Brute-force square dilation over the clipped window.
std::vector<double> dilated(const std::vector<double> &a, int width, int height, int r)
{
    // The result goes to a separate buffer because later windows must still read the undilated
    // input.
    std::vector<double> out(a.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double m = 0;
            // Pixels beyond the raster are skipped, so they count as clear. The cost is up to (2r
            // + 1)² reads a pixel, 225 at r = 7, which is why the rasters are small.
            for (int j = std::max(0, y - r); j <= std::min(height - 1, y + r); ++j)
                for (int i = std::max(0, x - r); i <= std::min(width - 1, x + r); ++i)
                    m = std::max(m, a[size_t(j) * width + i]);
            out[size_t(y) * width + x] = m;
        }
    return out;
}

// Gaussian blur with repeated edges, in double precision.
std::vector<double> gaussian(const std::vector<double> &a, int width, int height, double sigma)
{
    // The kernel is cut at three sigma and has at least one neighbour on each side: sigma 1.5
    // gives 4.5, rounded to 5, and sigma 50 gives 150. Sigma must be above 0, since the weights
    // divide by its square.
    const int r = std::max(1, int(std::lround(3 * sigma)));
    std::vector<double> w(size_t(2 * r + 1));
    double total = 0;
    // Stores each weight and sums it in one step; offset k lives at index k + r, so −r lands on 0.
    for (int k = -r; k <= r; ++k)
        total += w[size_t(k + r)] = std::exp(-double(k) * k / (2 * sigma * sigma));
    // A Gaussian separates into a row pass and a column pass. The second must read tmp, the
    // finished first pass, and not the input.
    std::vector<double> tmp(a.size()), out(a.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double s = 0;
            for (int k = -r; k <= r; ++k)
                s += w[size_t(k + r)] * a[size_t(y) * width + std::clamp(x + k, 0, width - 1)];
            // Dividing by the weights' sum makes up for the cut tails, so an even area keeps its
            // value.
            tmp[size_t(y) * width + x] = s / total;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double s = 0;
            for (int k = -r; k <= r; ++k)
                s += w[size_t(k + r)] * tmp[size_t(std::clamp(y + k, 0, height - 1)) * width + x];
            out[size_t(y) * width + x] = s / total;
        }
    return out;
}

int byteOf(double v)
{
    // Clamps, then rounds halves up: 0.5 × 255 + 0.5 = 128.
    return v < 0 ? 0 : v > 1 ? 255 : int(v * 255 + 0.5);
}

} // namespace

class tst_LayerEffectsKernel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingPresentReturnsTheInput()
    {
        const QImage image = cutOut(60, 40, 3);
        LayerEffects effects;
        // Each of the three records is idle for a different reason: the stroke is switched off,
        // the shadow has opacity 0 and the glow has size 0.
        effects.stroke = StrokeEffect{false, 4, colour(1, 0, 0), 1, false};
        effects.shadow = ShadowEffect{std::nullopt, 45, 10, 3, colour(0, 0, 0), 0};
        effects.outerGlow = OuterGlowEffect{std::nullopt, 0, colour(1, 1, 1), 1};
        const QImage out = LayerEffectsKernel::render(image, effects);
        QCOMPARE(out.format(), QImage::Format_RGBA8888_Premultiplied);
        QCOMPARE(firstDifference(out, image), QString());
    }

    void sizesOutOfBoundsAreRefused_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("empty") << 0 << 5;
        // 20,000 × 10,001 is 200,010,000 pixels, one row of pixels more than 200 million.
        QTest::newRow("over 200 MP") << 20000 << 10001;
    }

    void sizesOutOfBoundsAreRefused()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        // One bit a pixel keeps the test raster small; the size is refused before conversion.
        const QImage image = width > 0 ? QImage(width, height, QImage::Format_Mono) : QImage();
        LayerEffects effects;
        effects.colorOverlay = ColorOverlayEffect{std::nullopt, colour(1, 0, 0), 1};
        try {
            // The call has to throw. QFAIL ends the test if it returns, and an exception of
            // another type is not caught here, so it fails the test too.
            LayerEffectsKernel::render(image, effects);
            QFAIL("no error");
        } catch (const RasterError &error) {
            QCOMPARE(error.kind, RasterError::tooLarge);
        }
    }

    // An outside stroke is the dilated alpha less the alpha, laid behind the layer.
    void outsideStrokeIsTheDilationBehindTheLayer_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("radius");
        // Pins how a fractional size becomes a whole radius: 0.3 still gives one pixel instead of
        // none, and 2.5 goes up to 3.
        QTest::newRow("0.3 is radius 1") << 0.3 << 1;
        QTest::newRow("2.5 is radius 3") << 2.5 << 3;
        QTest::newRow("7") << 7.0 << 7;
    }

    void outsideStrokeIsTheDilationBehindTheLayer()
    {
        QFETCH(double, size);
        QFETCH(int, radius);
        const QImage image = cutOut(90, 60, 11);
        LayerEffects effects;
        effects.stroke = StrokeEffect{std::nullopt, size, colour(0, 1, 0), 0.8, false};
        const QImage out = LayerEffectsKernel::render(image, effects);
        const std::vector<double> a = alphaOf(image);
        const std::vector<double> e = dilated(a, 90, 60, radius);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 90; ++x) {
                const size_t i = size_t(y) * 90 + x;
                // The stroke's strength is what dilation added to the alpha. Deep inside the blob
                // both are 1 and nothing is drawn; on a clear pixel beside solid ones it is 0.8 ×
                // (1 − 0) = 0.8.
                const double t = std::clamp(0.8 * std::clamp(e[i] - a[i], 0.0, 1.0), 0.0, 1.0);
                const uchar *p = image.constScanLine(y) + 4 * x;
                // Behind the layer means weighted by 1 − alpha. The stroke is pure green, so red
                // and blue keep the layer's bytes while green and alpha grow.
                const Pixel expected{byteOf(p[0] / 255.0),
                                     byteOf(p[1] / 255.0 + t * (1 - a[i])), byteOf(p[2] / 255.0),
                                     byteOf(a[i] + t * (1 - a[i]))};
                COMPARE_PIXEL(out, x, y, expected, 1);
            }
    }

    // An inside stroke on an opaque raster colours a band r wide along its edges.
    void insideStrokeMeetsTheRasterEdge()
    {
        const QImage image = solidImage(30, 20, 0, 0, 255, 255);
        LayerEffects effects;
        effects.stroke = StrokeEffect{std::nullopt, 3, colour(1, 0, 0), 1, true};
        const QImage out = LayerEffectsKernel::render(image, effects);
        // Beyond the raster counts as clear, so a size of 3 colours columns 0 to 2 and leaves
        // column 3 blue. Likewise rows 17 to 19 of the 20 are red and row 16 is not.
        COMPARE_PIXEL(out, 0, 10, (Pixel{255, 0, 0, 255}), 0);
        COMPARE_PIXEL(out, 2, 10, (Pixel{255, 0, 0, 255}), 0);
        COMPARE_PIXEL(out, 3, 10, (Pixel{0, 0, 255, 255}), 0);
        COMPARE_PIXEL(out, 15, 17, (Pixel{255, 0, 0, 255}), 0);
        COMPARE_PIXEL(out, 15, 16, (Pixel{0, 0, 255, 255}), 0);
    }

    // A drop shadow with no blur is the alpha moved by its offset; 90 degrees falls down.
    void hardShadowIsTheShiftedAlpha()
    {
        QImage image(40, 40, QImage::Format_RGBA8888_Premultiplied);
        image.fill(0);
        for (int y = 5; y < 15; ++y)
            for (int x = 10; x < 20; ++x)
                image.setPixelColor(x, y, QColor(0, 0, 255));
        LayerEffects effects;
        // The square fills rows 5 to 14, so a distance of 12 puts its shadow on rows 17 to 26. Row
        // 27 and column 20 are the first pixels past it, which catches an offset wrong by one or a
        // drift sideways.
        effects.shadow = ShadowEffect{std::nullopt, 90, 12, 0, colour(1, 0, 0), 0.5};
        const QImage out = LayerEffectsKernel::render(image, effects);
        COMPARE_PIXEL(out, 15, 10, (Pixel{0, 0, 255, 255}), 0); // the layer over its shadow
        COMPARE_PIXEL(out, 15, 20, (Pixel{128, 0, 0, 128}), 0); // shadow only
        COMPARE_PIXEL(out, 15, 26, (Pixel{128, 0, 0, 128}), 0);
        COMPARE_PIXEL(out, 15, 27, (Pixel{0, 0, 0, 0}), 0);
        COMPARE_PIXEL(out, 20, 20, (Pixel{0, 0, 0, 0}), 0);
    }

    // The outer glow is the blurred alpha, weighted by 1 - alpha, behind the layer.
    void outerGlowIsTheBlurredAlpha_data()
    {
        QTest::addColumn<double>("size");
        // The reference takes half the size as sigma, so these rows run from 1.5 to 50. All must
        // stay within one level of it, whatever way the kernel takes for large sizes.
        QTest::newRow("size 3") << 3.0;
        QTest::newRow("size 12") << 12.0;
        QTest::newRow("size 40") << 40.0;
        QTest::newRow("size 100, reduced") << 100.0;
    }

    void outerGlowIsTheBlurredAlpha()
    {
        QFETCH(double, size);
        const QImage image = cutOut(120, 80, 5);
        LayerEffects effects;
        effects.outerGlow = OuterGlowEffect{std::nullopt, size, colour(1, 1, 0), 0.9};
        const QImage out = LayerEffectsKernel::render(image, effects);
        const std::vector<double> a = alphaOf(image);
        const std::vector<double> g = gaussian(a, 120, 80, size / 2);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x) {
                const size_t i = size_t(y) * 120 + x;
                // The glow is weakened by 1 − alpha here and again when it is laid behind the
                // layer. With a = 0.5 and g = 0.5, k is 0.225 and the pixel gains 0.1125.
                const double k = std::clamp((1 - a[i]) * g[i] * 0.9, 0.0, 1.0);
                const uchar *p = image.constScanLine(y) + 4 * x;
                const Pixel expected{byteOf(p[0] / 255.0 + k * (1 - a[i])), byteOf(p[1] / 255.0 + k * (1 - a[i])),
                                     byteOf(p[2] / 255.0), byteOf(a[i] + k * (1 - a[i]))};
                COMPARE_PIXEL(out, x, y, expected, 1);
            }
    }

    // Overlay, inner glow and inner shadow recolour the layer and keep its alpha.
    void recolouringKeepsTheAlpha()
    {
        const QImage image = solidImage(20, 20, 0, 0, 128, 128);
        LayerEffects effects;
        effects.colorOverlay = ColorOverlayEffect{std::nullopt, colour(1, 0, 0), 0.5};
        const QImage overlaid = LayerEffectsKernel::render(image, effects);
        // c + (overlay × a − c) × 0.5 with a = 128/255.
        const double a = 128 / 255.0;
        // With a = 128 / 255 the expected pixel is (64, 0, 64, 128): half the blue has turned red
        // and alpha has not moved.
        COMPARE_PIXEL(overlaid, 10, 10, (Pixel{byteOf(0.5 * a), 0, byteOf(a * 0.5), 128}), 0);

        // An inner shadow moved off the raster leaves IS = 1: the whole layer tints by its opacity.
        effects = LayerEffects();
        // The distance of 100 is far more than the 20-pixel raster. A quarter of the blue turns
        // green, giving (0, 32, 96, 128).
        effects.innerShadow = InnerShadowEffect{std::nullopt, 0, 100, 0, colour(0, 1, 0), 0.25};
        const QImage shadowed = LayerEffectsKernel::render(image, effects);
        COMPARE_PIXEL(shadowed, 10, 10, (Pixel{0, byteOf(0.25 * a), byteOf(a * 0.75), 128}), 0);
    }
};

// Images alone need no window system, so a core application is enough. The class is declared in a
// .cpp file, which is why moc's output has to be included below it.
QTEST_GUILESS_MAIN(tst_LayerEffectsKernel)
#include "tst_LayerEffectsKernel.moc"
