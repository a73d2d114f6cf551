/*
 * Checks pixel kernels that rewrite premultiplied RGBA bytes in place, given a pointer, width,
 * height and row stride. Expected values come from hand-worked pixels, from a second calculation
 * in double precision, or from the kernel itself, such as one call over the whole image against
 * calls over bands of it. The helpers give the kernels a common signature and run them on copies,
 * so one source raster can be compared with several results. Random rasters are seeded, which
 * makes a failure repeatable.
 */
#include "filters/pixels/AdjustPixels.h"
#include "filters/pixels/KernelBands.h"

#include <QImage>
#include <QRandomGenerator>
#include <QtTest>

#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using Kernel = std::function<void(uint8_t *, uint64_t, uint64_t, uint64_t)>;

QImage randomPixels(int width, int height, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar *p = image.scanLine(y);
        for (int x = 0; x < width; ++x, p += 4) {
            // Each third column is opaque, so full and partial alpha both occur; the other columns
            // can also reach 0.
            const int a = x % 3 == 0 ? 255 : int(random.bounded(256));
            p[3] = uchar(a);
            // Drawing from 0 to a keeps the colour at or below alpha, as premultiplied pixels
            // require; alpha 0 gives colour 0.
            for (int c = 0; c < 3; ++c)
                p[c] = uchar(random.bounded(a + 1));
        }
    }
    return image;
}

// The four bytes are red, green, blue and alpha, with the colour already multiplied by alpha.
QImage filled(int width, int height, std::array<uint8_t, 4> pixel)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(image.scanLine(y) + 4 * x, pixel.data(), 4);
    return image;
}

QImage applied(QImage image, const Kernel &kernel)
{
    // The image came in by value, and bits() detaches it from shared data, so the caller's raster
    // stays as it was.
    kernel(image.bits(), uint64_t(image.width()), uint64_t(image.height()), uint64_t(image.bytesPerLine()));
    return image;
}

std::array<uint8_t, 4> pixelAt(const QImage &image, int x, int y)
{
    std::array<uint8_t, 4> p{};
    std::memcpy(p.data(), image.constScanLine(y) + 4 * x, 4);
    return p;
}

std::array<uint8_t, 4> one(std::array<uint8_t, 4> pixel, const Kernel &kernel)
{
    // A single pixel is a 1 × 1 raster with a stride of 4 bytes.
    kernel(pixel.data(), 1, 1, 4);
    return pixel;
}

void grain(uint8_t *p, uint64_t w, uint64_t h, uint64_t l, double amount, uint32_t seed = 7, double scale = 1)
{
    // Fixes the other grain parameters, with the origin at (0, 0), so tests vary amount, seed and
    // scale alone.
    adjust_grain(p, w, h, l, seed, amount, 3.0, 40.0, 0.0, 0.0, scale);
}

// Six weights of 1 turn a colour into its largest channel; three zeros leave a tone range of the
// colour balance unshifted.
const std::array<float, 6> allOnes = {1, 1, 1, 1, 1, 1};
const std::array<float, 3> zero3 = {0, 0, 0};

} // namespace

class tst_AdjustPixels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writePremultipliedAndMask()
    {
        std::array<uint8_t, 4> p = {9, 9, 9, 77};
        // Channels are clamped to 0 to 1 and then scaled by alpha 128: 0.5 gives 64, 1.5 gives
        // 128, −0.2 gives 0. Alpha is passed separately, so the fourth byte keeps its 77.
        write_premultiplied(p.data(), 0.5, 1.5, -0.2, 128);
        QCOMPARE(p, (std::array<uint8_t, 4>{64, 128, 0, 77}));
        // The centre of a frame is 0; a corner of a round vignette with midpoint 50 has d = 1,
        // t = (1 − 0.425) / 0.5 = 1.15, so 1; a quarter in, the smoothstep of t worked below.
        QCOMPARE(vignette_mask_at(50, 50, 100, 100, 50, 100, 50), 0.0);
        QCOMPARE(vignette_mask_at(0, 0, 100, 100, 50, 100, 50), 1.0);
        // Halfway to the corner on both axes: e = 0.5, t = 0.075 / 0.5 = 0.15, and the mask is
        // 0.0225 × 2.7 = 0.06075.
        const double e = std::hypot(0.5, 0.5) / std::sqrt(2.0);
        const double t = (e - 0.425) / 0.5;
        QCOMPARE(vignette_mask_at(25, 25, 100, 100, 50, 100, 50), t * t * (3 - 2 * t));
    }

    void gradientMapBlackToWhiteKeepsGrey()
    {
        // Three bytes, red, green and blue, for each of 256 indexes. With all three equal to the
        // index, the output is the pixel's luminance.
        std::array<uint8_t, 768> table{};
        for (int i = 0; i < 256; ++i)
            table[size_t(3 * i)] = table[size_t(3 * i + 1)] = table[size_t(3 * i + 2)] = uint8_t(i);
        const Kernel map = [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) { adjust_gradient_map(p, w, h, l, table.data()); };
        QCOMPARE(one({100, 100, 100, 255}, map), (std::array<uint8_t, 4>{100, 100, 100, 255}));
        // Colour is divided by alpha for the lookup and multiplied back after it: 64 / 128 is
        // about index 128, and 128 × 128 / 255 rounds to 64.
        QCOMPARE(one({64, 64, 64, 128}, map), (std::array<uint8_t, 4>{64, 64, 64, 128}));
        // (255, 0, 0) has luminance index (2126 × 255 + 5000) / 10000 = 54.
        QCOMPARE(one({255, 0, 0, 255}, map), (std::array<uint8_t, 4>{54, 54, 54, 255}));
        // Red 250 is above alpha 100, so it counts as full red in the lookup.
        QCOMPARE(one({250, 0, 0, 100}, map), (std::array<uint8_t, 4>{21, 21, 21, 100})); // index 54, 54 × 100 / 255
    }

    void grainGuards_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("scale");
        // Each row spoils one parameter and leaves the other usable, so each guard is tested
        // alone. A guarded call must leave the raster unchanged.
        QTest::newRow("amount 0") << 0.0 << 1.0;
        QTest::newRow("amount NaN") << std::numeric_limits<double>::quiet_NaN() << 1.0;
        QTest::newRow("amount negative") << -5.0 << 1.0;
        QTest::newRow("scale 0") << 50.0 << 0.0;
        QTest::newRow("scale NaN") << 50.0 << std::numeric_limits<double>::quiet_NaN();
    }

    void grainGuards()
    {
        QFETCH(double, amount);
        QFETCH(double, scale);
        const QImage source = randomPixels(40, 30, 1);
        QCOMPARE(applied(source, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) { grain(p, w, h, l, amount, 7, scale); }),
                 source);
    }

    void grainIsRepeatableAndCapped()
    {
        const QImage source = randomPixels(64, 48, 2);
        const auto with = [&](double amount, uint32_t seed) {
            return applied(source, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) { grain(p, w, h, l, amount, seed); });
        };
        // An amount above 100 acts as 100. The pattern depends on the seed: the same seed repeats
        // it, while 7 and 8 differ.
        QCOMPARE(with(150, 7), with(100, 7));
        QCOMPARE(with(60, 7), with(60, 7));
        QVERIFY(with(60, 7) != with(60, 8));
        QVERIFY(with(60, 7) != source);
        // Never above alpha, and transparent pixels stay.
        const QImage out = with(100, 3);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const auto p = pixelAt(out, x, y);
                QVERIFY(p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3]);
                QCOMPARE(p[3], pixelAt(source, x, y)[3]);
            }
    }

    void blackWhiteAllOnesGivesLargest()
    {
        const Kernel bw = [](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
            adjust_black_white(p, w, h, l, allOnes.data(), 0, 0, 0);
        };
        // With weights of 1 the steps from smallest to middle to largest add up in full: 10 + (30
        // − 10) + (200 − 30) = 200.
        QCOMPARE(one({10, 200, 30, 255}, bw), (std::array<uint8_t, 4>{200, 200, 200, 255}));
        QCOMPARE(one({240, 5, 99, 255}, bw), (std::array<uint8_t, 4>{240, 240, 240, 255}));
        QCOMPARE(one({40, 41, 42, 255}, bw), (std::array<uint8_t, 4>{42, 42, 42, 255}));
        QCOMPARE(one({0, 0, 0, 0}, bw), (std::array<uint8_t, 4>{0, 0, 0, 0}));
        // Weights: reds 0.5, yellows 0.25 others 1: (200, 100, 0) → min 0 + (100 − 0) × 0.25 + (200 − 100) × 0.5.
        const std::array<float, 6> weights = {0.5f, 0.25f, 1, 1, 1, 1};
        const Kernel w2 = [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
            adjust_black_white(p, w, h, l, weights.data(), 0, 0, 0);
        };
        // The step from smallest to middle takes the weight of the mixed hue, yellow, and the step
        // from middle to largest that of the primary, red: 25 + 50 = 75.
        QCOMPARE(one({200, 100, 0, 255}, w2), (std::array<uint8_t, 4>{75, 75, 75, 255}));
        // A red tint at full saturation of mid-grey 0.5: HSL (0, 1, 0.5) is pure red.
        const Kernel tint = [](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
            // Hue 360 has to act as hue 0, red.
            adjust_black_white(p, w, h, l, allOnes.data(), 1, 360.0, 1.0);
        };
        // L = 128 / 255, C = 1 − |2L − 1|, m = L − C / 2 = 1 / 255.
        const auto red = one({128, 0, 0, 255}, tint);
        QCOMPARE(int(red[0]), 255);
        QCOMPARE(int(red[1]), 1);
        QCOMPARE(int(red[2]), 1);
    }

    void colorBalanceHighlightsLeaveDarkReds()
    {
        const std::array<float, 3> highlights = {1, 0, 0};
        const Kernel balance = [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
            adjust_color_balance(p, w, h, l, zero3.data(), zero3.data(), highlights.data(), 0);
        };
        // The highlight weight, clamp(0.5 + (0.333 + v − 1) × 4), reaches 0 at v = 0.667 − 0.125 =
        // 0.542, so reds up to byte 138 must come back exactly.
        for (int r = 0; r <= 138; ++r) // 0.542 × 255 = 138.2
            QCOMPARE(one({uint8_t(r), 50, 50, 255}, balance), (std::array<uint8_t, 4>{uint8_t(r), 50, 50, 255}));
        // 200: wh = clamp(0.5 + (0.333 + 200 / 255 − 1) × 4) = 0.971..., so red goes up to full.
        QCOMPARE(one({200, 50, 50, 255}, balance)[0], uint8_t(255));
        const std::array<float, 3> midtones = {0, 0, -0.5f};
        const Kernel mid = [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
            adjust_color_balance(p, w, h, l, zero3.data(), midtones.data(), zero3.data(), 0);
        };
        // Blue 0.5: s = −0.668, h = −0.668: wm = 1 × 1; 0.5 − 0.35 = 0.15 → 38.
        QCOMPARE(one({0, 0, 128, 255}, mid)[2], uint8_t(std::round((128.0f / 255 - 0.35f) * 255)));
    }

    void vignetteFillsTransparentCorners()
    {
        QImage image = filled(100, 80, {0, 0, 0, 0});
        image = applied(image, [](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
            // After the stride come the fill switch, the frame's origin and size, the amount,
            // three settings shared with vignette_mask_at(), the highlight protection and the
            // colour.
            adjust_colored_vignette(p, w, h, l, 1, 0, 0, 100, 80, 100, 20, 50, 30, 0, 1.0, 0.5, 0.0);
        });
        const auto corner = pixelAt(image, 0, 0);
        QVERIFY(corner[3] > 200);
        // The fill is the colour (1, 0.5, 0) multiplied by the new alpha, so red equals alpha,
        // green is half of it to within rounding, and blue is 0.
        QCOMPARE(int(corner[0]), int(corner[3]));
        QVERIFY(std::abs(int(corner[1]) - corner[3] / 2) <= 1);
        QCOMPARE(int(corner[2]), 0);
        // The mask is 0 at the centre, so even with filling on nothing is added there.
        QCOMPARE(pixelAt(image, 50, 40), (std::array<uint8_t, 4>{0, 0, 0, 0}));
        // Without fill the transparent pixels stay and an opaque one mixes by the mask.
        QImage opaque = filled(100, 80, {0, 0, 0, 0});
        QCOMPARE(applied(opaque, [](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
                     adjust_colored_vignette(p, w, h, l, 0, 0, 0, 100, 80, 100, 20, 50, 30, 0, 1.0, 0.5, 0.0);
                 }),
                 opaque);
        std::array<uint8_t, 4> dark = {0, 0, 0, 255};
        adjust_colored_vignette(dark.data(), 1, 1, 4, 0, -10, -10, 100, 100, 80, 50, 100, 50, 0, 1, 1, 1);
        // The frame's origin is (−10, −10), so the centre of this one pixel lies at 0.5 + 10 =
        // 10.5 on both axes. The mask there is about 0.821; times the amount of 0.8 that is 0.657,
        // and black mixed towards white becomes 167.
        const double k = vignette_mask_at(10.5, 10.5, 100, 100, 50, 100, 50) * 0.8;
        QVERIFY(k > 0.5);
        QCOMPARE(int(dark[0]), int(std::round(k * 255)));
    }

    void vignetteWithinOneLevelOfTheFormula()
    {
        // Every pixel of a varied raster against the blend worked in double precision from the mask:
        // c + (colour − c) × mask × strength × (1 − highlights × protection), premultiplied.
        const QImage source = randomPixels(61, 43, 12);
        const double colour[3] = {0.9, 0.3, 0.05};
        const QImage out = applied(source, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
            adjust_colored_vignette(p, w, h, l, 0, 3, -2, 55, 40, 90, 25, 40, 35, 60, colour[0], colour[1], colour[2]);
        });
        int changed = 0;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                const auto in = pixelAt(source, x, y);
                const auto got = pixelAt(out, x, y);
                const double a = in[3];
                // Pixel centre minus the frame's origin (3, −2), hence the + 2.
                const double mask = vignette_mask_at(x + 0.5 - 3, y + 0.5 + 2, 55, 40, 25, 40, 35);
                // Pixels without alpha or outside the mask must match exactly, without the
                // tolerance used below. Leaving here also keeps the division by a away from 0.
                if (a == 0 || !(mask > 0)) {
                    QCOMPARE(got, in);
                    continue;
                }
                double c[3];
                for (int k = 0; k < 3; ++k)
                    c[k] = std::min(in[size_t(k)] / a, 1.0);
                // Rises from 0 at luminance 0.45 to 1 at white. At 0.725 it is 0.5, which with a
                // protection of 60 scales the strength by 1 − 0.6 × 0.5 = 0.7.
                const double protection =
                    std::clamp((0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2] - 0.45) / 0.55, 0.0, 1.0);
                const double k = mask * 0.9 * (1 - 0.6 * protection);
                for (int m = 0; m < 3; ++m) {
                    const double expected = std::round((c[m] + (colour[m] - c[m]) * k) * a);
                    QVERIFY2(std::abs(got[size_t(m)] - expected) <= 1,
                             qPrintable(QStringLiteral("(%1, %2) channel %3: %4, formula %5").arg(x).arg(y).arg(m).arg(got[size_t(m)]).arg(expected)));
                }
                QCOMPARE(got[3], in[3]);
                changed += got != in;
            }
        // Without this the test could pass with a mask that hardly touches the raster, which has
        // 61 × 43 = 2623 pixels.
        QVERIFY(changed > 500);
    }

    void tonalContrastKeepsExtremes()
    {
        const QImage blurred = filled(4, 1, {128, 128, 128, 255});
        QImage image(4, 1, QImage::Format_RGBA8888_Premultiplied);
        const std::array<std::array<uint8_t, 4>, 4> pixels = {{{0, 0, 0, 255}, {255, 255, 255, 255}, {150, 150, 150, 255}, {60, 60, 60, 255}}};
        for (int x = 0; x < 4; ++x)
            std::memcpy(image.scanLine(0) + 4 * x, pixels[size_t(x)].data(), 4);
        const auto run = [&](QImage target, const QImage &blur) {
            adjust_tonal_contrast(target.bits(), blur.constBits(), 4, 1, uint64_t(target.bytesPerLine()),
                                  uint64_t(blur.bytesPerLine()), 100, 50, 100, 50);
            return target;
        };
        const QImage out = run(image, blurred);
        // The factor lp × (1 − lp) in the formula below is 0 at black and at white, so these two
        // stay put however far they are from the blurred value.
        QCOMPARE(pixelAt(out, 0, 0), pixels[0]);
        QCOMPARE(pixelAt(out, 1, 0), pixels[1]);
        // 150 against a blurred 128: d from the formula, below full scale.
        const double lp = 150 / 255.0, lb = 128 / 255.0;
        const auto s = [](double t) { return t < 0 ? 0.0 : t > 1 ? 1.0 : t * t * (3 - 2 * t); };
        const double wS = 1 - s((lb - 0.15) / 0.35), wH = s((lb - 0.5) / 0.35), wM = 1 - wS - wH;
        // The three tone weights add up to 1. At lb = 0.502 nearly all of it is midtone, so d =
        // tanh(6 × 22 / 255) × 0.36 × 0.969 = 0.166, and 150 becomes 192.
        const double d = (wS * 50 + wM * 100 + wH * 50) / 100 * std::tanh(6 * (lp - lb)) * 0.18 * 2 * 4 * lp * (1 - lp);
        QVERIFY(lp + d < 1 && d > 0.1);
        QCOMPARE(int(pixelAt(out, 2, 0)[0]), int(std::round((lp + d) * 255)));
        // 60 is darker than its surroundings at 128, so it is pushed further down.
        QVERIFY(pixelAt(out, 3, 0)[0] < 60);
        // A transparent blurred copy leaves everything.
        QCOMPARE(run(image, filled(4, 1, {0, 0, 0, 0})), image);
    }

    void bandsEqualOneCall_data()
    {
        QTest::addColumn<int>("kernel");
        // The numbers pick the cases of the switch in bandsEqualOneCall(); a new case there needs
        // a higher bound here, or it does not run.
        for (int k = 0; k < 6; ++k)
            QTest::newRow(qPrintable(QString::number(k))) << k;
    }

    void bandsEqualOneCall()
    {
        QFETCH(int, kernel);
        static std::array<uint8_t, 768> table{};
        for (int i = 0; i < 256; ++i)
            table[size_t(3 * i)] = uint8_t(255 - i), table[size_t(3 * i + 1)] = uint8_t(i / 2), table[size_t(3 * i + 2)] = 9;
        const std::array<float, 6> weights = {0.4f, 0.6f, 0.4f, 0.6f, 0.2f, 0.8f};
        const std::array<float, 3> shadows = {0.3f, -0.2f, 0.1f};
        const QImage source = randomPixels(131, 200, 9);
        const QImage blurred = randomPixels(131, 200, 10);
        // top is the band's first row in the whole image, needed where the result depends on
        // position. At top 100 the grain origin is 4 + 100 × 0.75 = 79, the vignette frame starts
        // at 10 − 100 = −90, and the blurred copy is read from 100 rows further down.
        const auto run = [&](uint8_t *p, uint64_t top, uint64_t w, uint64_t h, uint64_t l) {
            switch (kernel) {
            case 0: adjust_gradient_map(p, w, h, l, table.data()); break;
            case 1: adjust_grain(p, w, h, l, 11, 80, 2.5, 30, 3.0, 4.0 + double(top) * 0.75, 0.75); break;
            case 2: adjust_black_white(p, w, h, l, weights.data(), 1, 40, 0.3); break;
            case 3: adjust_color_balance(p, w, h, l, shadows.data(), shadows.data(), shadows.data(), 1); break;
            case 4: adjust_colored_vignette(p, w, h, l, 1, 10, 10.0 - double(top), 100, 150, 70, 30, 40, 50, 30, 0.2, 0.3, 0.4); break;
            // One stride serves both images because they have the same width and format.
            case 5: adjust_tonal_contrast(p, blurred.constBits() + top * l, w, h, l, l, 70, 40, 60, 80); break;
            }
        };
        QImage whole = source;
        run(whole.bits(), 0, 131, 200, uint64_t(whole.bytesPerLine()));
        // If the kernel changed nothing, the whole and the banded image would match without
        // proving anything.
        QVERIFY(whole != source);
        QImage banded = source;
        kernelBands(banded, [&](uint8_t *rows, uint64_t w, uint64_t h, uint64_t l) {
            // The band's first row is its byte offset from the start of the image divided by the
            // stride.
            run(rows, uint64_t(rows - banded.bits()) / l, w, h, l);
        });
        QCOMPARE(banded, whole);
    }

    void nonFiniteParametersAreHeld()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const QImage source = randomPixels(16, 16, 12);
        const auto same = [&](const Kernel &kernel) { return applied(source, kernel) == source; };
        // An infinite origin, and below it a NaN highlight protection and a NaN tone weight, must
        // leave the raster exactly as it was.
        QVERIFY(same([&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) { adjust_grain(p, w, h, l, 1, 50, 2, 50, inf, 0, 1); }));
        QVERIFY(same([&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
            adjust_colored_vignette(p, w, h, l, 1, 0, 0, 16, 16, 80, 10, 50, 50, nan, 1, 1, 1);
        }));
        QVERIFY(same([&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) {
            adjust_tonal_contrast(p, p, w, h, l, l, 80, nan, 50, 50);
        }));
        // A rough NaN grain acts as smooth grain, a NaN tint hue as no tint: valid pixels either way.
        QCOMPARE(applied(source, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) { adjust_grain(p, w, h, l, 1, 50, 2, nan, 0, 0, 1); }),
                 applied(source, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) { adjust_grain(p, w, h, l, 1, 50, 2, 0, 0, 0, 1); }));
        QCOMPARE(applied(source, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) { adjust_black_white(p, w, h, l, allOnes.data(), 1, nan, 0.5); }),
                 applied(source, [&](uint8_t *p, uint64_t w, uint64_t h, uint64_t l) { adjust_black_white(p, w, h, l, allOnes.data(), 0, 0, 0); }));
    }

    void oneByOneAndEmpty()
    {
        std::array<uint8_t, 4> p = {10, 20, 30, 40};
        // A width or height of 0 means there are no pixels, so the four bytes must stay untouched.
        adjust_grain(p.data(), 0, 5, 4, 1, 50, 1, 1, 0, 0, 1);
        adjust_colored_vignette(p.data(), 1, 0, 4, 1, 0, 0, 1, 1, 50, 50, 50, 50, 50, 1, 1, 1);
        QCOMPARE(p, (std::array<uint8_t, 4>{10, 20, 30, 40}));
        // The smallest frame, one pixel: whatever the mask gives there, red must not exceed alpha.
        adjust_colored_vignette(p.data(), 1, 1, 4, 1, 0, 0, 1, 1, 50, 0, 50, 50, 0, 1, 1, 1);
        QVERIFY(p[0] <= p[3]);
    }
};

// The kernels work on image bytes in memory, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(tst_AdjustPixels)
#include "tst_AdjustPixels.moc"
