/*
 * Holds the layer blending code to three yardsticks: a double-precision reference computed here,
 * pixels worked out by hand, and QPainter's own drawing. The modes fall into two groups, those
 * HslBlend blends itself and those compositionMode maps to a QPainter mode, and the first tests
 * check that both sides agree on the split. The image tests then send random or named pixels
 * through HslBlend::blend or the row kernels and compare the bytes. Random images come from fixed
 * seeds, so a failure can be repeated.
 */
#include "document/LayerBlendMode.h"
#include "render/BlendKernels.h"
#include "render/CompositionMode.h"
#include "render/CoverKernels.h"
#include "render/HslBlend.h"
#include "render/SeparableBlend.h"

#include "support/TestSupport.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>

// Lets the mode be a test column; it has to stand at global scope and before the first use in
// addColumn or QFETCH.
Q_DECLARE_METATYPE(LayerBlendMode)

namespace {

// --- An independent double-precision reference: W3C Compositing and Blending Level 1,
// source-over with blending, on 8-bit premultiplied pixels. ---

struct Rgb
{
    // Unpremultiplied fractions of full intensity. setLum may push them outside 0 to 1 for a
    // moment, and clipColor brings them back.
    double r, g, b;
};

// The weights add up to 1, so adding d to all three channels moves the result by exactly d; setLum
// depends on that.
double lum(Rgb c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }

Rgb clipColor(Rgb c)
{
    const double l = lum(c);
    // Measuring the ends once is enough: channels that span at most 1 can pass 0 or 1 but not
    // both, so no more than one of the two pulls runs.
    const double n = std::min({c.r, c.g, c.b});
    const double x = std::max({c.r, c.g, c.b});
    auto pull = [](Rgb v, double l, double f) {
        return Rgb{l + (v.r - l) * f, l + (v.g - l) * f, l + (v.b - l) * f};
    };
    // With l inside 0 to 1, a negative n makes l − n positive, and x above 1 does the same for x −
    // l, so neither division meets 0.
    if (n < 0)
        c = pull(c, l, l / (l - n));
    if (x > 1)
        c = pull(c, l, (1 - l) / (x - l));
    return c;
}

Rgb setLum(Rgb c, double l)
{
    const double d = l - lum(c);
    return clipColor({c.r + d, c.g + d, c.b + d});
}

double sat(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }

// Moves the lowest channel to 0 and the highest to s, with the middle one keeping its relative
// place: (0.2, 0.8, 0.5) at s = 0.4 gives 0.3 × 0.4 / 0.6 = 0.2 in the middle, so (0, 0.4, 0.2).
// Luminosity is not kept, which is why callers apply setLum afterwards.
Rgb setSat(Rgb c, double s)
{
    // Sorting pointers instead of values lets the writes through lo, mid and hi land in the right
    // channels of c, whatever their order.
    std::array<double *, 3> order{&c.r, &c.g, &c.b};
    std::stable_sort(order.begin(), order.end(), [](double *a, double *b) { return *a < *b; });
    double &lo = *order[0], &mid = *order[1], &hi = *order[2];
    if (hi > lo) {
        // The middle has to be computed first, since it needs hi and lo as they were before being
        // overwritten.
        mid = (mid - lo) * s / (hi - lo);
        hi = s;
    } else {
        // A grey has no spread to scale and would divide by 0; it becomes black, and setLum then
        // lifts it to a grey.
        mid = hi = 0;
    }
    lo = 0;
    return c;
}

// B(Cb, Cs) per channel; the Hard Mix threshold is decided on the exact rationals.
double separable(LayerBlendMode mode, int bc, int ba, int sc, int sa)
{
    // A clear backdrop gets colour 0, which does not matter, as the caller weighs the blended term
    // by backdrop alpha. The source alpha has no such guard: reference returns before calling when
    // it is 0.
    const double cb = ba > 0 ? double(bc) / ba : 0.0;
    const double cs = double(sc) / sa;
    switch (mode) {
    case LayerBlendMode::linearBurn: return std::max(0.0, cb + cs - 1);
    case LayerBlendMode::linearDodge: return std::min(1.0, cb + cs);
    // Both branches give cb at cs = 0.5, so the curve has no jump. Below it, cb = 0.5 and cs =
    // 0.25 give 0.5 × 0.25 + 0.25 = 0.375.
    case LayerBlendMode::softLight:
        return cs <= 0.5 ? (1 - 2 * cs) * cb * cb + 2 * cb * cs
                         : (2 * cs - 1) * std::sqrt(cb) + 2 * cb * (1 - cs);
    case LayerBlendMode::vividLight:
        if (cs <= 0.5) {
            // Source 0 is answered before the division; over white it would otherwise be 0 / 0.
            if (cs == 0)
                return 0;
            const double l = (1 - cb) / (2 * cs);
            return l < 1 ? 1 - l : 0;
        }
        // Source 1 gives 1 even over black, and the test also keeps 2 − 2 × cs from being 0 in the
        // division.
        return cs >= 1 ? 1 : std::min(1.0, cb / (2 - 2 * cs));
    case LayerBlendMode::linearLight: return std::clamp(cb + 2 * cs - 1, 0.0, 1.0);
    case LayerBlendMode::pinLight: return cs > 0.5 ? std::max(2 * cs - 1, cb) : std::min(2 * cs, cb);
    case LayerBlendMode::hardMix:
        // This is cb + cs ≥ 1 multiplied through by both alphas, so a sum of exactly 1 is not lost
        // to rounding: 153 × 255 + 102 × 255 equals 255 × 255 and gives 1. The test on bc keeps
        // black under any source black.
        return bc > 0 && qint64(bc) * sa + qint64(sc) * ba >= qint64(ba) * sa ? 1 : 0;
    case LayerBlendMode::subtract: return std::max(0.0, cb - cs);
    // The backdrop is tested first, so 0 divided by 0 is 0, while any other backdrop over source 0
    // gives 1.
    case LayerBlendMode::divide: return cb <= 0 ? 0 : cs <= 0 ? 1 : std::min(1.0, cb / cs);
    default: break;
    }
    // Ends the whole test run: reaching this means the test passed a mode it has no formula for,
    // not that the blending code failed.
    qFatal("not a separable mode");
}

// Each mode takes some of hue, saturation and luminosity from the source and the rest from the
// backdrop. setLum comes last because setSat shifts the luminosity.
Rgb nonSeparable(LayerBlendMode mode, Rgb cb, Rgb cs)
{
    switch (mode) {
    case LayerBlendMode::hue: return setLum(setSat(cs, sat(cb)), lum(cb));
    case LayerBlendMode::saturation: return setLum(setSat(cb, sat(cs)), lum(cb));
    case LayerBlendMode::color: return setLum(cs, lum(cb));
    case LayerBlendMode::luminosity: return setLum(cb, lum(cs));
    default: break;
    }
    qFatal("not an HSL mode");
}

// The expected RGBA bytes of source s over backdrop b, unrounded for colour channels.
std::array<double, 4> reference(const uchar *b, const uchar *s, LayerBlendMode mode, double opacity)
{
    const double as = s[3] / 255.0 * opacity;
    // With nothing to add, the backdrop is expected byte for byte; the early return also keeps
    // separable from dividing by a source alpha of 0.
    if (as <= 0)
        return {double(b[0]), double(b[1]), double(b[2]), double(b[3])};
    const double ab = b[3] / 255.0;
    auto cOf = [](const uchar *p, int c) { return p[3] > 0 ? double(p[c]) / p[3] : 0.0; };
    std::array<double, 3> blended;
    // Relies on the enum order, with the HSL modes from hue onwards at the end; a separable mode
    // added after them would end up in nonSeparable.
    if (mode >= LayerBlendMode::hue) {
        const Rgb v = nonSeparable(mode, {cOf(b, 0), cOf(b, 1), cOf(b, 2)},
                                   {cOf(s, 0), cOf(s, 1), cOf(s, 2)});
        blended = {v.r, v.g, v.b};
    } else {
        for (int c = 0; c < 3; ++c)
            blended[c] = separable(mode, b[c], b[3], s[c], s[3]);
    }
    // Alpha is rounded before the colours because they are clamped to it. Two layers of alpha 128
    // give 128 + 128 − 64.25 = 191.75, so 192.
    const double alpha = std::clamp(std::floor((as + ab - as * ab) * 255 + 0.5), 0.0, 255.0);
    std::array<double, 4> out;
    for (int c = 0; c < 3; ++c) {
        // The sum has three parts: source where the backdrop is clear, backdrop where the source
        // is clear, and the blended colour where both cover. Over a clear backdrop only the first
        // is left: 100 at alpha 200 and opacity 0.5 gives 50.
        const double v = (cOf(s, c) * as * (1 - ab) + cOf(b, c) * ab * (1 - as) + blended[c] * as * ab) * 255;
        out[c] = std::clamp(v, 0.0, alpha);
    }
    out[3] = alpha;
    return out;
}

// Change the size together with the list: a missing entry would be filled with enum value 0, which
// HslBlend does not handle.
const std::array<LayerBlendMode, 13> handBlendedModes{
    LayerBlendMode::linearBurn, LayerBlendMode::linearDodge, LayerBlendMode::softLight,
    LayerBlendMode::vividLight, LayerBlendMode::linearLight, LayerBlendMode::pinLight,
    LayerBlendMode::hardMix,    LayerBlendMode::subtract,    LayerBlendMode::divide,
    LayerBlendMode::hue,        LayerBlendMode::saturation,  LayerBlendMode::color,
    LayerBlendMode::luminosity};

// Valid premultiplied pixels, alpha biased towards the edge cases 0, 1, 128 and 255.
QImage randomPixels(int width, int height, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    static constexpr int alphas[] = {0, 1, 2, 128, 255, 255};
    for (int y = 0; y < height; ++y) {
        uchar *p = image.scanLine(y);
        for (int x = 0; x < width; ++x, p += 4) {
            // Half of the draws pick from the list, where 255 stands twice, and the other half
            // take any alpha from 0 to 255.
            const quint32 pick = random.bounded(12);
            const int a = pick < 6 ? alphas[pick] : int(random.bounded(256));
            // bounded excludes its limit, so a + 1 lets a colour reach alpha but not pass it, and
            // alpha 0 forces colour 0.
            for (int c = 0; c < 3; ++c)
                p[c] = uchar(random.bounded(a + 1));
            p[3] = uchar(a);
        }
    }
    return image;
}

QImage pixel(uchar r, uchar g, uchar b, uchar a) { return TestSupport::solidImage(1, 1, r, g, b, a); }

} // namespace

class tst_BlendModes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void modePaths();
    void compositionModes_data();
    void compositionModes();
    void channelFormulas_data();
    void channelFormulas();
    void channelRefusesOtherModes();
    void hslArithmetic();
    void matchesReference_data();
    void matchesReference();
    void zeroOpacityOrTransparentSourceKeepsBackdrop();
    void transparentBackdropGivesSource();
    void namedPixels_data();
    void namedPixels();
    void inPlaceMatchesCopy();
    void refusals();
    void painterModesMatchQPainter_data();
    void painterModesMatchQPainter();
};

void tst_BlendModes::modePaths()
{
    // These are raw enum values, as is the 20 below, where the HSL modes begin. Renumbering
    // LayerBlendMode means updating both, and the table in compositionModes_data too, which is
    // indexed by the same values.
    const QList<int> separable{4, 8, 10, 12, 13, 14, 15, 18, 19};
    for (LayerBlendMode mode : allLayerBlendModes) {
        const int value = int(mode);
        QCOMPARE(SeparableBlend::needsSurface(mode), separable.contains(value));
        QCOMPARE(HslBlend::handles(mode), separable.contains(value) || value >= 20);
    }
    // Numbers just outside the enum must get a plain false.
    QVERIFY(!SeparableBlend::needsSurface(LayerBlendMode(24)));
    QVERIFY(!SeparableBlend::needsSurface(LayerBlendMode(-1)));
}

void tst_BlendModes::compositionModes_data()
{
    QTest::addColumn<LayerBlendMode>("mode");
    QTest::addColumn<int>("expected"); // -1: blended by hand
    using M = QPainter;
    const std::array<int, 24> table{
        M::CompositionMode_SourceOver, M::CompositionMode_Darken, M::CompositionMode_Multiply,
        M::CompositionMode_ColorBurn, -1, M::CompositionMode_Lighten, M::CompositionMode_Screen,
        M::CompositionMode_ColorDodge, -1, M::CompositionMode_Overlay, -1,
        M::CompositionMode_HardLight, -1, -1, -1, -1, M::CompositionMode_Difference,
        M::CompositionMode_Exclusion, -1, -1, -1, -1, -1, -1};
    for (LayerBlendMode mode : allLayerBlendModes)
        QTest::newRow(qPrintable(rawValue(mode))) << mode << table[size_t(mode)];
}

void tst_BlendModes::compositionModes()
{
    QFETCH(LayerBlendMode, mode);
    QFETCH(int, expected);
    // The −1 entries do double duty: HslBlend must handle exactly the modes for which QPainter has
    // no counterpart, so no mode is left without a path or given two.
    QCOMPARE(HslBlend::handles(mode), expected < 0);
    if (expected >= 0) {
        QCOMPARE(int(compositionMode(mode)), expected);
        return;
    }
    try {
        compositionMode(mode);
        // QFAIL records the failure and leaves the function, so a call that returns normally
        // cannot pass.
        QFAIL("no exception");
    } catch (const std::logic_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), "QPainter has no composition mode for this blend mode");
    }
}

void tst_BlendModes::channelFormulas_data()
{
    QTest::addColumn<LayerBlendMode>("mode");
    QTest::addColumn<float>("backdrop");
    QTest::addColumn<float>("source");
    QTest::addColumn<float>("expected");
    using L = LayerBlendMode;
    QTest::newRow("linear dodge saturates") << L::linearDodge << 0.6f << 0.7f << 1.f;
    QTest::newRow("subtract floors at 0") << L::subtract << 0.6f << 0.7f << 0.f;
    QTest::newRow("linear burn") << L::linearBurn << 0.75f << 0.5f << 0.25f;
    QTest::newRow("hard mix at sum 1") << L::hardMix << 0.25f << 0.75f << 1.f;
    // Unlike 0.25 and 0.75, neither 0.6 nor 0.4 is exact in binary, yet their sum must still reach
    // the threshold.
    QTest::newRow("hard mix at sum 1, 0.6 + 0.4") << L::hardMix << 0.6f << 0.4f << 1.f;
    QTest::newRow("hard mix below 1") << L::hardMix << 0.25f << 0.7f << 0.f;
    // The ends as Photoshop blends them: a black backdrop stays black under white, white stays
    // white under black.
    QTest::newRow("hard mix, white over black") << L::hardMix << 0.f << 1.f << 0.f;
    QTest::newRow("hard mix, black over white") << L::hardMix << 1.f << 0.f << 1.f;
    QTest::newRow("vivid light at 0.5 keeps backdrop") << L::vividLight << 0.3f << 0.5f << 0.3f;
    QTest::newRow("vivid light, source 0") << L::vividLight << 0.9f << 0.f << 0.f;
    // The two ends of the source win over the backdrop: 0 gives 0 even over white, and 1 gives 1
    // even over black in the rows below.
    QTest::newRow("vivid light, source 0, white") << L::vividLight << 1.f << 0.f << 0.f;
    QTest::newRow("vivid light, source 1") << L::vividLight << 0.1f << 1.f << 1.f;
    QTest::newRow("vivid light, source 1, black") << L::vividLight << 0.f << 1.f << 1.f;
    QTest::newRow("vivid light burns") << L::vividLight << 0.5f << 0.25f << 0.f;
    // 0.25 / (2 − 1.5) = 0.5.
    QTest::newRow("vivid light dodges") << L::vividLight << 0.25f << 0.75f << 0.5f;
    QTest::newRow("soft light darkens") << L::softLight << 0.5f << 0.25f << 0.375f;
    QTest::newRow("soft light lightens") << L::softLight << 0.25f << 1.f << 0.5f;
    QTest::newRow("linear light clamps") << L::linearLight << 0.9f << 0.9f << 1.f;
    QTest::newRow("linear light") << L::linearLight << 0.5f << 0.375f << 0.25f;
    // The source doubled less 1 is 0.5, which beats 0.2; in the next row the doubled source 0.5 is
    // the smaller of the two.
    QTest::newRow("pin light lightens") << L::pinLight << 0.2f << 0.75f << 0.5f;
    QTest::newRow("pin light darkens") << L::pinLight << 0.8f << 0.25f << 0.5f;
    QTest::newRow("divide by 0") << L::divide << 0.5f << 0.f << 1.f;
    QTest::newRow("divide 0 by 0") << L::divide << 0.f << 0.f << 0.f;
    QTest::newRow("divide") << L::divide << 0.25f << 0.5f << 0.5f;
    QTest::newRow("divide saturates") << L::divide << 0.75f << 0.5f << 1.f;
}

void tst_BlendModes::channelFormulas()
{
    QFETCH(LayerBlendMode, mode);
    QFETCH(float, backdrop);
    QFETCH(float, source);
    QFETCH(float, expected);
    // The tolerance leaves room for float rounding, as many of the table's decimals have no exact
    // form.
    QVERIFY2(std::abs(SeparableBlend::channel(mode, backdrop, source) - expected) < 1e-6f,
             qPrintable(QString::number(SeparableBlend::channel(mode, backdrop, source))));
}

void tst_BlendModes::channelRefusesOtherModes()
{
    // Takes modes from both sides: two that QPainter draws and two that HslBlend handles but that
    // need all three channels at once, so one channel has no answer.
    for (LayerBlendMode mode : {LayerBlendMode::normal, LayerBlendMode::multiply, LayerBlendMode::hue,
                                LayerBlendMode::luminosity}) {
        try {
            SeparableBlend::channel(mode, 0.5f, 0.5f);
            QFAIL("no exception");
        } catch (const std::logic_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), "SeparableBlend blends only the modes QPainter lacks");
        }
    }
}

void tst_BlendModes::hslArithmetic()
{
    // Red and green tie for the highest channel, and both must take the new saturation.
    const BlendColor sat = blend_set_sat({0.5f, 0.5f, 0.2f}, 0.3f);
    QCOMPARE(sat.r, 0.3f);
    QCOMPARE(sat.g, 0.3f);
    QCOMPARE(sat.b, 0.f);
    const BlendColor grey = blend_set_sat({0.4f, 0.4f, 0.4f}, 0.7f);
    QCOMPARE(grey.r, 0.f);
    QCOMPARE(grey.g, 0.f);
    QCOMPARE(grey.b, 0.f);
    const BlendColor ordered = blend_set_sat({0.2f, 0.8f, 0.5f}, 0.4f);
    QCOMPARE(ordered.r, 0.f);
    QCOMPARE(ordered.g, 0.4f);
    QVERIFY(std::abs(ordered.b - 0.2f) < 1e-6f);

    // Shifting (1, 0, 0) to luminosity 0.8 overflows red; clipping keeps the luminosity.
    const BlendColor bright = blend_set_lum({1.f, 0.f, 0.f}, 0.8f);
    QVERIFY(std::abs(blend_lum(bright) - 0.8f) < 1e-5f);
    QVERIFY(bright.r <= 1.f + 1e-6f && bright.g >= 0.f && bright.b >= 0.f);
    // Blue has luminosity 0.11, so the shift by −0.06 drives red and green below 0; clipping
    // scales by 0.05 / 0.11 to about (0, 0, 0.4545), which is 0.05 again.
    const BlendColor dark = blend_set_lum({0.f, 0.f, 1.f}, 0.05f);
    QVERIFY(std::abs(blend_lum(dark) - 0.05f) < 1e-5f);
    QVERIFY(std::min({dark.r, dark.g, dark.b}) >= -1e-6f);
    QCOMPARE(blend_sat({0.1f, 0.9f, 0.5f}), 0.8f);
}

void tst_BlendModes::matchesReference_data()
{
    QTest::addColumn<LayerBlendMode>("mode");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<bool>("greys"); // every other pixel grey, some others fully saturated
    for (LayerBlendMode mode : handBlendedModes) {
        for (double opacity : {1.0, 0.6}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 at %2").arg(rawValue(mode)).arg(opacity)))
                << mode << opacity << false;
        }
        QTest::newRow(qPrintable(QStringLiteral("%1 greys").arg(rawValue(mode)))) << mode << 0.6 << true;
    }
}

void tst_BlendModes::matchesReference()
{
    QFETCH(LayerBlendMode, mode);
    QFETCH(double, opacity);
    QFETCH(bool, greys);
    // 71 pixels: two whole chunks and a tail.
    QImage backdrop = randomPixels(71, 9, 11);
    QImage source = randomPixels(71, 9, 12);
    // Greys on every other pixel of the source and every third of the backdrop, so that each
    // meets the other side's greys and colours alike.
    for (QImage *image : {&backdrop, &source}) {
        const int every = image == &source ? 2 : 3;
        // Without greys the loop body is skipped, and both images stay purely random.
        for (int y = 0; greys && y < image->height(); ++y) {
            uchar *p = image->scanLine(y);
            for (int x = 0; x < image->width(); ++x, p += 4) {
                if (x % every == 0) {
                    p[1] = p[2] = p[0]; // grey, as premultiplied as before
                } else if (x % 4 == 1) {
                    p[0] = p[3]; // as saturated as a colour gets
                    p[1] = 0;
                    p[2] = uchar(y % 2 ? p[3] : 0);
                }
            }
        }
    }
    const QImage out = HslBlend::blend(backdrop, source, mode, opacity);
    QCOMPARE(out.size(), backdrop.size());
    QCOMPARE(out.format(), QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const uchar *b = backdrop.constScanLine(y) + 4 * x;
            const uchar *s = source.constScanLine(y) + 4 * x;
            const uchar *o = out.constScanLine(y) + 4 * x;
            const std::array<double, 4> expected = reference(b, s, mode, opacity);
            for (int c = 0; c < 4; ++c) {
                // The expected colours are not rounded, so a difference of up to one step is
                // accepted, for alpha as well.
                if (std::abs(o[c] - expected[c]) > 1.0)
                    QFAIL(qPrintable(QStringLiteral("(%1, %2) channel %3: backdrop %4 %5 %6 %7, "
                                                    "source %8 %9 %10 %11 gave %12, expected %13")
                                         .arg(x).arg(y).arg(c)
                                         .arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3])
                                         .arg(s[0]).arg(s[1]).arg(s[2]).arg(s[3])
                                         .arg(o[c]).arg(expected[c])));
            }
            // No tolerance here: a colour one above alpha would no longer be a valid premultiplied
            // pixel.
            QVERIFY(o[0] <= o[3] && o[1] <= o[3] && o[2] <= o[3]);
        }
    }
}

void tst_BlendModes::zeroOpacityOrTransparentSourceKeepsBackdrop()
{
    const QImage backdrop = randomPixels(40, 3, 5);
    QImage clear = randomPixels(40, 3, 6);
    // Colours are cleared along with alpha, since a premultiplied pixel of alpha 0 has no colour.
    for (int y = 0; y < clear.height(); ++y)
        std::fill_n(clear.scanLine(y), clear.width() * 4, uchar(0));
    for (LayerBlendMode mode : handBlendedModes) {
        const QImage faded = HslBlend::blend(backdrop, randomPixels(40, 3, 7), mode, 0.0);
        QVERIFY2(TestSupport::firstDifference(faded, backdrop).isEmpty(), qPrintable(rawValue(mode)));
        const QImage transparent = HslBlend::blend(backdrop, clear, mode, 1.0);
        QVERIFY2(TestSupport::firstDifference(transparent, backdrop).isEmpty(), qPrintable(rawValue(mode)));
        // NaN compares false with everything, so a plain test for opacity at or below 0 would let
        // it through; it has to act like opacity 0.
        const QImage notANumber = HslBlend::blend(backdrop, randomPixels(40, 3, 7), mode, std::nan(""));
        QVERIFY2(TestSupport::firstDifference(notANumber, backdrop).isEmpty(), qPrintable(rawValue(mode)));
    }
}

void tst_BlendModes::transparentBackdropGivesSource()
{
    const QImage backdrop = pixel(0, 0, 0, 0);
    const QImage source = pixel(100, 50, 20, 200);
    for (LayerBlendMode mode : handBlendedModes) {
        // At opacity 0.5 the source alpha is 100 and each colour halves: 50, 25, 10.
        const QImage out = HslBlend::blend(backdrop, source, mode, 0.5);
        QVERIFY2(TestSupport::firstDifference(out, pixel(50, 25, 10, 100)).isEmpty(),
                 qPrintable(rawValue(mode) + TestSupport::firstDifference(out, pixel(50, 25, 10, 100))));
    }
}

void tst_BlendModes::namedPixels_data()
{
    QTest::addColumn<LayerBlendMode>("mode");
    QTest::addColumn<QImage>("backdrop");
    QTest::addColumn<QImage>("source");
    QTest::addColumn<QImage>("expected");
    QTest::addColumn<double>("opacity");
    using L = LayerBlendMode;
    // 153 = 0.6 × 255, 178.5 ≈ 0.7 × 255, 102 = 0.4 × 255.
    QTest::newRow("linear dodge 0.7 over 0.6") << L::linearDodge << pixel(153, 153, 153, 255)
                                               << pixel(178, 178, 178, 255) << pixel(255, 255, 255, 255) << 1.0;
    QTest::newRow("subtract 0.7 from 0.6") << L::subtract << pixel(153, 153, 153, 255)
                                           << pixel(178, 178, 178, 255) << pixel(0, 0, 0, 255) << 1.0;
    QTest::newRow("hard mix 0.4 over 0.6") << L::hardMix << pixel(153, 153, 153, 255)
                                           << pixel(102, 102, 102, 255) << pixel(255, 255, 255, 255) << 1.0;
    // The source colour is 51 / 127 = 0.4016, so with 0.6 the sum passes 1 and the blend is 1.
    // Mixed at alpha 127: 153 × 128 / 255 + 127 = 203.8, so 204.
    QTest::newRow("hard mix 0.4 over 0.6, half alpha")
        << L::hardMix << pixel(153, 153, 153, 255) << pixel(51, 51, 51, 127) << pixel(204, 204, 204, 255) << 1.0;
    QTest::newRow("luminosity white over black") << L::luminosity << pixel(0, 0, 0, 255)
                                                 << pixel(255, 255, 255, 255) << pixel(255, 255, 255, 255) << 1.0;
    QTest::newRow("luminosity black over white") << L::luminosity << pixel(255, 255, 255, 255)
                                                 << pixel(0, 0, 0, 255) << pixel(0, 0, 0, 255) << 1.0;
    // Hue over grey 100: Sat(Cb) = 0, so the result is grey at the backdrop's luminosity.
    QTest::newRow("hue over grey") << L::hue << pixel(100, 100, 100, 255) << pixel(255, 0, 0, 255)
                                   << pixel(100, 100, 100, 255) << 1.0;
    // Color of pure red onto grey 0.5: SetLum((1, 0, 0), 0.5) clips to (1, 0.2857, 0.2857).
    QTest::newRow("color red over mid grey") << L::color << pixel(128, 128, 128, 255)
                                             << pixel(255, 0, 0, 255) << pixel(255, 74, 74, 255) << 1.0;
    // Photoshop's own composites of pure primaries at half opacity, where a half-covered
    // backdrop meets the source's ends: green at 128/255 over blue of alpha 128.
    const QImage halfBlue = pixel(0, 0, 128, 128);
    const QImage green = pixel(0, 255, 0, 255);
    // Green: source 1 gives 1, so 63.75 of source alone plus 64.25 of overlap make 128. Blue:
    // source 0 burns the overlap to 0, and only the backdrop's own 63.75 is left, so 64.
    QTest::newRow("vivid light, green at half over half blue")
        << L::vividLight << halfBlue << green << pixel(0, 128, 64, 192) << 128 / 255.0;
    // Here the backdrop decides: black green stays 0 under the source, leaving 63.75, while full
    // blue stays 1 and keeps 63.75 + 64.25 = 128.
    QTest::newRow("hard mix, green at half over half blue")
        << L::hardMix << halfBlue << green << pixel(0, 64, 128, 192) << 128 / 255.0;
    QTest::newRow("divide, green at half over half blue")
        << L::divide << halfBlue << green << pixel(0, 64, 128, 192) << 128 / 255.0;
}

void tst_BlendModes::namedPixels()
{
    QFETCH(LayerBlendMode, mode);
    QFETCH(QImage, backdrop);
    QFETCH(QImage, source);
    QFETCH(QImage, expected);
    QFETCH(double, opacity);
    const QImage out = HslBlend::blend(backdrop, source, mode, opacity);
    QVERIFY2(TestSupport::firstDifference(out, expected).isEmpty(),
             qPrintable(TestSupport::firstDifference(out, expected)));
}

void tst_BlendModes::inPlaceMatchesCopy()
{
    const QImage backdrop = randomPixels(45, 4, 21);
    const QImage source = randomPixels(45, 4, 22);
    for (LayerBlendMode mode : handBlendedModes) {
        const QImage copy = HslBlend::blend(backdrop, source, mode, 0.8);
        // A deep copy, so that the kernel writing over its own backdrop does not change the image
        // the next mode starts from.
        QImage inPlace = backdrop.copy();
        // Destination and backdrop are the same memory, so the result is right only if each
        // backdrop pixel is read before it is overwritten.
        blend_rows(inPlace.bits(), inPlace.bytesPerLine(), inPlace.constBits(), inPlace.bytesPerLine(),
                   source.constBits(), source.bytesPerLine(), inPlace.width(), inPlace.height(), mode, 0.8f);
        QVERIFY2(TestSupport::firstDifference(inPlace, copy).isEmpty(), qPrintable(rawValue(mode)));
    }
}

void tst_BlendModes::refusals()
{
    const QImage a = TestSupport::solidImage(4, 4, 10, 10, 10, 255);
    const QString formats = QStringLiteral("HslBlend needs two RGBA8888 premultiplied images of one size");
    const QString modes = QStringLiteral("HslBlend blends only the modes QPainter lacks");
    // Each case breaks one condition only: the first two have good images with a wrong mode, the
    // others a handled mode with bad images. The order of the two checks is therefore left open.
    // Two null images agree in size and format and must still be refused.
    const struct
    {
        QImage backdrop;
        QImage source;
        LayerBlendMode mode;
        QString text;
    } cases[] = {
        {a, a, LayerBlendMode::normal, modes},
        {a, a, LayerBlendMode::multiply, modes},
        {a, a.convertToFormat(QImage::Format_ARGB32_Premultiplied), LayerBlendMode::hue, formats},
        {a.convertToFormat(QImage::Format_RGBA8888), a, LayerBlendMode::softLight, formats},
        {a, a.copy(0, 0, 3, 4), LayerBlendMode::divide, formats},
        {QImage(), QImage(), LayerBlendMode::divide, formats},
    };
    for (const auto &c : cases) {
        try {
            HslBlend::blend(c.backdrop, c.source, c.mode, 1.0);
            QFAIL("no exception");
        } catch (const std::logic_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), c.text);
        }
    }
}

void tst_BlendModes::painterModesMatchQPainter_data()
{
    QTest::addColumn<LayerBlendMode>("mode");
    QTest::addColumn<double>("opacity");
    for (LayerBlendMode mode : allLayerBlendModes) {
        // Only modes with a row kernel of this kind get rows; the others are covered by the
        // reference test above or not compared here.
        if (!painter_blend_handles(mode))
            continue;
        for (double opacity : {1.0, 0.6})
            QTest::addRow("%s %g", qPrintable(rawValue(mode)), opacity) << mode << opacity;
    }
    // The painter keeps its opacity in 256ths, cut: 0.999 is below full, 0.01 is 1/255.
    QTest::newRow("Normal 0.999") << LayerBlendMode::normal << 0.999;
    QTest::newRow("Normal 0.01") << LayerBlendMode::normal << 0.01;
    QTest::newRow("Screen 0.77") << LayerBlendMode::screen << 0.77;
}

void tst_BlendModes::painterModesMatchQPainter()
{
    // The rows a layer is composed with where QPainter has its mode give, byte for byte, what a
    // QPainter draw of the same source at the same opacity gives.
    QFETCH(LayerBlendMode, mode);
    QFETCH(double, opacity);
    const QImage backdrop = randomPixels(257, 9, 31);
    const QImage source = randomPixels(257, 9, 32);
    QImage drawn = backdrop.copy();
    {
        // The inner scope ends the painter, and with it the drawing, before the image is compared.
        QPainter painter(&drawn);
        painter.setOpacity(opacity);
        painter.setCompositionMode(compositionMode(mode));
        painter.drawImage(0, 0, source);
    }
    // This kernel has no separate backdrop argument: it blends the source straight into the rows
    // it is given, so they have to start as a copy of the backdrop.
    QImage rows = backdrop.copy();
    painter_blend_rows(rows.bits(), rows.bytesPerLine(), source.constBits(), source.bytesPerLine(), rows.width(),
                       rows.height(), mode, opacity);
    QVERIFY2(TestSupport::firstDifference(rows, drawn).isEmpty(), qPrintable(TestSupport::firstDifference(rows, drawn)));
}

QTEST_GUILESS_MAIN(tst_BlendModes)
#include "tst_BlendModes.moc"
