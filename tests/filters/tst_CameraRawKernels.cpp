/*
 * Checks the camera raw pixel kernels on plain RGBA byte buffers and float planes, without any
 * image class. Expected values come from hand calculation, from a formula repeated in the test,
 * from the scalar build of the same kernel, or from OpenCV where it is built in. The pixel kernels
 * work in place on premultiplied pixels and take width, height and bytes per row, so tests that
 * need the input keep a copy before the call. Random input comes from fixed seeds, which makes a
 * failure repeatable. A rule checked across many kernels is that pixels with alpha 0 keep their
 * four bytes, stray colour included.
 */
#include "filters/pixels/CameraRawKernels.h"

#include <QRandomGenerator>
#include <QtTest>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#if VELLANOR_TEST_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using Pixels = std::vector<uint8_t>;

// Premultiplied pixels (colour ≤ alpha) from a seed, a fifth of them transparent with stray
// colour bytes that every kernel must leave alone.
Pixels randomPixels(size_t count, quint32 seed)
{
    QRandomGenerator random(seed);
    Pixels pixels(count * 4);
    for (size_t i = 0; i < count; ++i) {
        uint8_t *px = pixels.data() + 4 * i;
        // Of ten picks, 0 and 1 give alpha 0, 2 to 5 give 255, and 6 to 9 a random alpha from 1 to
        // 255. The upper bound of bounded() is exclusive, hence 256 here and a + 1 for the
        // colours, which lets a colour equal its alpha.
        const int pick = int(random.bounded(10));
        const int a = pick < 2 ? 0 : (pick < 6 ? 255 : int(random.bounded(1, 256)));
        for (int k = 0; k < 3; ++k)
            px[k] = uint8_t(a == 0 ? random.bounded(256) : random.bounded(a + 1));
        px[3] = uint8_t(a);
    }
    return pixels;
}

// The pixel is repeated as given, without a check that colour stays within alpha. Several tests
// rely on this to build transparent pixels with leftover colour.
Pixels solid(size_t count, std::array<uint8_t, 4> pixel)
{
    Pixels pixels;
    for (size_t i = 0; i < count; ++i)
        pixels.insert(pixels.end(), pixel.begin(), pixel.end());
    return pixels;
}

std::array<float, 256> identityCurve()
{
    // Entry i holds i / 255, so a lookup at any value from 0 to 1 returns that value up to float
    // rounding.
    std::array<float, 256> curve{};
    for (size_t i = 0; i < 256; ++i)
        curve[i] = float(double(i) / 255);
    return curve;
}

std::vector<float> identityLut(int n)
{
    // Composing zero stages leaves the grid's own coordinates in the table, three floats per node.
    // For n = 33 that is 107811 floats. The 17 is the side of the stage tables, which have no part
    // here as the stage list is null.
    std::vector<float> lut(size_t(n * n * n * 3));
    camera_raw_compose(lut.data(), n, nullptr, 0, 17);
    return lut;
}

// Every transparent pixel keeps its four bytes.
bool transparentKept(const Pixels &before, const Pixels &after)
{
    // Both buffers must have the same size. The alpha of the input picks the pixels, and alpha is
    // among the compared bytes, so a kernel that made a transparent pixel visible is caught as
    // well.
    for (size_t i = 0; i < before.size(); i += 4)
        if (before[i + 3] == 0 && !std::equal(before.begin() + qsizetype(i), before.begin() + qsizetype(i) + 4,
                                              after.begin() + qsizetype(i)))
            return false;
    return true;
}


// The Rec. 709 weights add up to 1, so a grey has its own channel value as luminance. Several
// expected values below depend on this.
double luminance(double r, double g, double b)
{
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

using Kernel = std::function<void(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine)>;

} // namespace

// Lets QVariant carry the std::function, which addColumn and QFETCH need. The macro has to stand
// outside any namespace, and before the first use of the type as a test column.
Q_DECLARE_METATYPE(Kernel)

class tst_CameraRawKernels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writePremultiplied_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("alpha");
        QTest::addColumn<int>("expected");
        // 1.3 × 200 is 260, which would break the premultiplied rule that colour stays within
        // alpha, so the result is held at 200. In the last row 0.5 × 255 = 127.5 goes up to 128.
        QTest::newRow("above 1 saturates at alpha") << 1.3 << 200.0 << 200;
        QTest::newRow("negative is 0") << -0.2 << 200.0 << 0;
        QTest::newRow("half rounds away from zero") << 0.5 << 255.0 << 128;
    }

    void writePremultiplied()
    {
        QFETCH(double, value);
        QFETCH(double, alpha);
        QFETCH(int, expected);
        // The 77 marks the alpha byte: the function gets alpha as a separate argument and must
        // write the three colour bytes alone.
        uint8_t px[4] = {1, 2, 3, 77};
        write_premultiplied(px, value, value, value, alpha);
        QCOMPARE(int(px[0]), expected);
        QCOMPARE(int(px[2]), expected);
        QCOMPARE(int(px[3]), 77);
    }

    void bandSplit_data()
    {
        QTest::addColumn<quint64>("rows");
        QTest::addColumn<quint64>("bands");
        QTest::addColumn<quint64>("rowsPerBand");
        QTest::addColumn<int>("calls");
        // At 63 rows the work stays in one piece, and at 64 it splits into 32 bands. Rows per band
        // are rounded up: 100 / 32 = 3.125 becomes 4, so 25 bands already cover 100 rows and the
        // other seven get no call.
        QTest::newRow("63 rows, one band") << quint64(63) << quint64(1) << quint64(63) << 1;
        QTest::newRow("64 rows, 32 bands of 2") << quint64(64) << quint64(32) << quint64(2) << 32;
        QTest::newRow("100 rows, bands of 4, seven empty") << quint64(100) << quint64(32) << quint64(4) << 25;
    }

    void bandSplit()
    {
        QFETCH(quint64, rows);
        QFETCH(quint64, bands);
        QFETCH(quint64, rowsPerBand);
        QFETCH(int, calls);
        uint64_t count = 0, per = 0;
        camera_raw_band_split(rows, &count, &per);
        QCOMPARE(quint64(count), bands);
        QCOMPARE(quint64(per), rowsPerBand);

        // Every row is visited once, by non-empty bands only.
        struct Seen
        {
            // Bands may run on several threads at once, and they share the call counter, so each
            // callback holds this lock while it writes.
            QMutex mutex;
            std::vector<int> rows;
            int calls = 0;
        } seen;
        seen.rows.assign(rows, 0);
        // The callback captures nothing, so it can convert to a plain function pointer. Its state
        // travels through the void pointer instead.
        camera_raw_bands(rows, [](void *p, uint64_t first, uint64_t end) {
            Seen &s = *static_cast<Seen *>(p);
            QMutexLocker lock(&s.mutex);
            ++s.calls;
            for (uint64_t y = first; y < end; ++y)
                ++s.rows[y];
        }, &seen);
        // The results are read here without the lock, and seen lives on this stack frame. Both
        // need camera_raw_bands to return only after its last callback has finished.
        QCOMPARE(seen.calls, calls);
        QVERIFY(std::all_of(seen.rows.begin(), seen.rows.end(), [](int n) { return n == 1; }));
    }

    void lookupHelpers()
    {
        // A squared curve has a different slope between each pair of entries, so a lookup that
        // used the wrong neighbour or the wrong fraction gives a wrong value. A straight line
        // would hide that.
        std::array<float, 256> curve{};
        for (size_t i = 0; i < 256; ++i)
            curve[i] = float(i * i) / 65025.0f;
        // Input 1 lands exactly on entry 255, where interpolation has no entry 256 to read. Values
        // just above 1 and below 0 are held to the ends of the curve.
        QCOMPARE(lut_at(curve.data(), 1.0), double(curve[255]));
        QCOMPARE(lut_at(curve.data(), 1.0000001), double(curve[255]));
        QCOMPARE(lut_at(curve.data(), -0.1), 0.0);
        // 10.5 / 255 lies halfway between entries 10 and 11, so the result is entry 10 plus half
        // the difference.
        QCOMPARE(lut_at(curve.data(), 10.5 / 255), double(curve[10]) + double(curve[11] - curve[10]) * 0.5);

        // A 2-grid byte table: the lookup at exactly 1 is the last entry.
        uint8_t table[24];
        for (int i = 0; i < 24; ++i)
            table[i] = uint8_t(i * 10);
        // The last of the eight nodes starts at byte 21, so its red is 210 and its blue 230. At
        // this corner the lookup has no node above it to blend with.
        const double one[3] = {1, 1, 1};
        double out[3];
        table_lookup(table, 2, one, out);
        QCOMPARE(out[0], 210.0 / 255);
        QCOMPARE(out[2], 230.0 / 255);
        const double half[3] = {0.5, 0.5, 0.5};
        table_lookup(table, 2, half, out);
        QCOMPARE(out[0], 105.0 / 255); // the mean of the eight red entries 0, 30, ..., 210

        // Black has no channel ratios to keep, so a target luminance of 0.4 yields grey 0.4
        // instead of a division by zero. A target of 0 leaves it black.
        double r = 0, g = 0, b = 0;
        scale_luminance(&r, &g, &b, 0.4);
        QCOMPARE(r, 0.4);
        QCOMPARE(b, 0.4);
        r = g = b = 0;
        scale_luminance(&r, &g, &b, 0);
        QCOMPARE(g, 0.0);
        r = 0.2, g = 0.4, b = 0.1;
        // A target of half the present luminance halves the three channels and keeps their ratios:
        // (0.2, 0.4, 0.1) becomes (0.1, 0.2, 0.05).
        scale_luminance(&r, &g, &b, 0.5 * luminance(0.2, 0.4, 0.1));
        QVERIFY(std::abs(r - 0.1) < 1e-12 && std::abs(g - 0.2) < 1e-12 && std::abs(b - 0.05) < 1e-12);
    }

    void stagesAndComposition()
    {
        // Value initialisation leaves null tables and zero weights. A slot with a null table
        // contributes the colour itself, so weight 0.5 in slot 3 alone simply halves the input.
        CameraRawStage halve{};
        halve.weights[3] = 0.5f;
        double colour[3] = {0.8, 0.4, 0.2};
        camera_raw_stage_color(&halve, 17, colour);
        QCOMPARE(colour[0], 0.4);
        QCOMPARE(colour[2], 0.1);

        // With no weight in any slot the sum is 0, so an empty stage gives black and not the
        // unchanged colour. Identity needs either no stage or weights that add up to 1.
        CameraRawStage none{};
        double black[3] = {0.8, 0.4, 0.2};
        camera_raw_stage_color(&none, 17, black);
        QCOMPARE(black[1], 0.0);

        const std::vector<float> lut = identityLut(33);
        for (int i : {0, 5, 32})
            for (int j : {0, 17, 32})
                for (int k : {0, 31, 32}) {
                    // Red is the slowest axis of the table and blue the fastest, with three floats
                    // per node. Steps are 1 / 32, so index 32 is exactly 1.
                    const float *e = lut.data() + ((i * 33 + j) * 33 + k) * 3;
                    QCOMPARE(e[0], float(i / 32.0));
                    QCOMPARE(e[1], float(j / 32.0));
                    QCOMPARE(e[2], float(k / 32.0));
                }

        std::vector<float> onto = lut;
        // Zero stages must leave the table bit for bit as it was. With one stage the table is
        // changed in place, and the white node at (32, 32, 32) drops from 1 to 0.5.
        camera_raw_compose_onto(onto.data(), 33, &halve, 0, 17);
        QVERIFY(onto == lut);
        camera_raw_compose_onto(onto.data(), 33, &halve, 1, 17);
        QCOMPARE(onto[(32 * 33 * 33 + 32 * 33 + 32) * 3], 0.5f);

        // Two stages in order: halve, then halve again.
        const CameraRawStage twice[2] = {halve, halve};
        std::vector<float> composed(lut.size());
        camera_raw_compose(composed.data(), 33, twice, 2, 17);
        // Node (32, 0, 0) is pure red. The second stage gets the output of the first, so its red
        // goes 1 → 0.5 → 0.25.
        QCOMPARE(composed[(32 * 33 * 33) * 3], 0.25f);
    }

    // A stage is the weighted sum of its slots' table lookups (or the colour itself), clamped.
    void stageColorIsWeightedLookups()
    {
        QRandomGenerator random(41);
        std::vector<uint8_t> tables(3 * 17 * 17 * 17 * 3);
        for (uint8_t &v : tables)
            v = uint8_t(random.bounded(256));
        CameraRawStage stage{};
        // The weights add up to 1.15, so sums above 1 can occur and the clamp matters. Slots 1, 5
        // and 6 have tables but weight 0 and must add nothing.
        const float weights[8] = {0.3f, 0, 0.25f, 0.1f, 0.2f, 0, 0, 0.3f};
        for (int slot = 0; slot < 8; ++slot) {
            // Three random tables serve the slots in turn, and slot 3 gets none so that the path
            // which uses the colour itself is covered too.
            stage.tables[slot] = slot == 3 ? nullptr : tables.data() + size_t(slot % 3) * 17 * 17 * 17 * 3;
            stage.weights[slot] = weights[slot];
        }
        for (int trial = 0; trial < 200; ++trial) {
            // Every seventh trial sets blue to exactly 1, the top edge of the grid, which random
            // doubles below 1 would not reach.
            double colour[3] = {random.generateDouble(), random.generateDouble(), trial % 7 == 0 ? 1.0 : random.generateDouble()};
            double expected[3] = {0, 0, 0};
            for (int slot = 0; slot < 8; ++slot) {
                if (weights[slot] == 0)
                    continue;
                double out[3] = {colour[0], colour[1], colour[2]};
                if (stage.tables[slot] != nullptr)
                    table_lookup(stage.tables[slot], 17, colour, out);
                for (int c = 0; c < 3; ++c)
                    expected[c] += double(weights[slot]) * out[c];
            }
            // The stage overwrites colour with its result, so the expected sum has to be worked
            // out from the input before this call.
            camera_raw_stage_color(&stage, 17, colour);
            for (int c = 0; c < 3; ++c)
                QCOMPARE(colour[c], std::clamp(expected[c], 0.0, 1.0));
        }
    }

    void developIdentityAndPartialAlpha()
    {
        const std::vector<float> lut = identityLut(33);
        Pixels pixels;
        // Walks odd alphas up to 255 with colours that never exceed alpha, since red and green add
        // up to a and blue is at most half of it. The pixels are passed as one long row.
        for (int a = 1; a < 256; a += 2)
            for (int c = 0; c <= a; c += 3)
                pixels.insert(pixels.end(), {uint8_t(c), uint8_t(a - c), uint8_t(c / 2), uint8_t(a)});
        const Pixels before = pixels;
        adjust_camera_raw(pixels.data(), pixels.size() / 4, 1, pixels.size(), lut.data(), 33, 0);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            // At alpha 255 the bytes are the straight colour, so an identity table has to return
            // red and green exactly.
            if (before[i + 3] != 255)
                continue;
            QCOMPARE(pixels[i], before[i]);
            QCOMPARE(pixels[i + 1], before[i + 1]);
        }
        // Alpha 128, red 128: straight red 1, written back as 128.
        uint8_t px[4] = {128, 64, 0, 128};
        adjust_camera_raw(px, 1, 1, 4, lut.data(), 33, 0);
        QCOMPARE(int(px[0]), 128);
        QCOMPARE(int(px[1]), 64);
    }

    void developClippingViews_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<float>>("colour");
        QTest::addColumn<QList<int>>("expected");
        // The highlights view shows a channel as 255 where it is at or very near 1 and as 0
        // elsewhere. The shadows view is the reverse: clipped channels go to 0 and the others to
        // 255, so an unclipped pixel is white. With no view, 0.2 × 255 gives 51.
        QTest::newRow("highlights") << 1 << QList<float>{1, 0.5f, 0.999f} << QList<int>{255, 0, 255};
        QTest::newRow("shadows, clipped") << 2 << QList<float>{0, 0.5f, 0.0015f} << QList<int>{0, 255, 0};
        QTest::newRow("shadows, unclipped") << 2 << QList<float>{0.2f, 0.5f, 0.9f} << QList<int>{255, 255, 255};
        QTest::newRow("no view") << 0 << QList<float>{0.2f, 0.6f, 1} << QList<int>{51, 153, 255};
    }

    void developClippingViews()
    {
        QFETCH(int, mode);
        QFETCH(QList<float>, colour);
        QFETCH(QList<int>, expected);
        // A 2-grid LUT giving the colour for every input.
        std::vector<float> lut;
        // With the same colour in all eight nodes, interpolation returns it for any input, so the
        // view is tested on a known float and not on a value limited to byte steps.
        for (int e = 0; e < 8; ++e)
            lut.insert(lut.end(), colour.begin(), colour.end());
        uint8_t px[8] = {10, 20, 30, 255, 7, 8, 9, 0};
        adjust_camera_raw(px, 2, 1, 8, lut.data(), 2, mode);
        QCOMPARE((QList<int>{px[0], px[1], px[2], px[3]}), expected + QList<int>{255});
        QCOMPARE((QList<int>{px[4], px[5], px[6], px[7]}), (QList<int>{7, 8, 9, 0}));
        // Without a LUT the view alone: pure red is clipped in red only.
        uint8_t red[4] = {255, 0, 0, 255};
        adjust_camera_raw(red, 1, 1, 4, nullptr, 33, 1);
        QCOMPARE((QList<int>{red[0], red[1], red[2]}), (QList<int>{255, 0, 0}));
    }

    // The vector build against the definition, on random pixels, odd widths and rows that start
    // off alignment.
    void developBuildsAgree_data()
    {
        // Widths 1 and 7 leave little or nothing for a vector loop, while 33 and 301 run through
        // longer rows and still end in a remainder.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("mode");
        QTest::newRow("1") << 1 << 0;
        QTest::newRow("7, highlights") << 7 << 1;
        QTest::newRow("33, shadows") << 33 << 2;
        QTest::newRow("301") << 301 << 0;
    }

    void developBuildsAgree()
    {
        QFETCH(int, width);
        QFETCH(int, mode);
        const int height = 70;
        // Rows carry 12 bytes beyond their pixels. The whole buffers are compared at the end, so a
        // write past the end of a row is noticed as well.
        const size_t stride = size_t(width) * 4 + 12;
        QRandomGenerator random(quint32(width * 31 + mode));
        std::vector<float> lut(33 * 33 * 33 * 3);
        // Entries run from −0.05 up to nearly 1.05, so both builds must also agree on how they
        // limit results below 0 and above 1.
        for (float &v : lut)
            v = float(random.bounded(1.1)) - 0.05f;
        // The 3 extra bytes make room for starting the raster at offset 3, which puts the rows off
        // alignment without running past the buffer.
        Pixels pixels(stride * height + 3);
        const Pixels content = randomPixels(pixels.size() / 4, quint32(width));
        std::copy(content.begin(), content.end(), pixels.begin());
        Pixels fast = pixels;
        adjust_camera_raw_scalar(pixels.data() + 3, uint64_t(width), uint64_t(height), stride, lut.data(), 33, mode);
        adjust_camera_raw(fast.data() + 3, uint64_t(width), uint64_t(height), stride, lut.data(), 33, mode);
        QVERIFY(fast == pixels);
    }

    void hsl()
    {
        double h, s, l;
        // Equal channels have no hue, so hue and saturation are fixed at 0 and no division by a
        // zero channel spread takes place.
        rgb_to_hsl(&h, &s, &l, 0.2, 0.2, 0.2);
        QCOMPARE(h, 0.0);
        QCOMPARE(s, 0.0);
        QCOMPARE(l, 0.2);
        // Red and blue tie for the largest channel. Taking red gives −1 / 6, wrapped to 5 / 6, and
        // taking blue gives (1 + 4) / 6, so the hue is the same whichever is chosen.
        rgb_to_hsl(&h, &s, &l, 1, 0, 1);
        QCOMPARE(h, 5.0 / 6);
        QCOMPARE(s, 1.0);
        double r, g, b;
        hsl_to_rgb(1.0 / 3, 1, 0.5, &r, &g, &b);
        QVERIFY(std::abs(r) < 1e-12 && std::abs(g - 1) < 1e-12 && std::abs(b) < 1e-12);
    }

    void pointWeight()
    {
        // Entries 0 to 2 are the centre in hue, saturation and lightness, and entries 6 to 8 the
        // range on each of these axes. Hue is counted in turns, so 30 / 360 is about 0.083.
        const float point[9] = {0.02f, 0.5f, 0.5f, 0, 0, 0, float(30.0 / 360), 0.4f, 0.4f};
        const double atCentre = point_weight(point, 0.02, 0.5, 0.5);
        QVERIFY(std::abs(atCentre - 1) < 1e-6);
        // An unwrapped hue 1.05 is 0.03 turn from the centre, like 0.05.
        const double unwrapped = point_weight(point, 1.05, 0.5, 0.5);
        QVERIFY(unwrapped <= 1);
        QVERIFY(std::abs(unwrapped - point_weight(point, 0.05, 0.5, 0.5)) < 1e-9);
        // The weight falls in a straight line with distance: 0.03 of a range of 0.083 is 0.36,
        // which leaves 0.64.
        QVERIFY(std::abs(unwrapped - (1 - 0.03 / double(point[6]))) < 1e-6);
        // One axis out of range is enough for weight 0. Hue 0.5 is 0.48 from the centre against a
        // range of 0.083, and saturation 0.95 is 0.45 away against 0.4.
        QCOMPARE(point_weight(point, 0.5, 0.5, 0.5), 0.0);
        QCOMPARE(point_weight(point, 0.02, 0.95, 0.5), 0.0);
        // Ranges below 0.01 count as 0.01.
        const float narrow[9] = {0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0};
        // Lightness is off by 0.005, half of the least range 0.01, so the weight is 0.5. With the
        // stored range of 0 this would be a division by zero.
        QVERIFY(std::abs(point_weight(narrow, 0.5, 0.5, 0.505) - 0.5) < 1e-5);
    }

    void curveColor()
    {
        const std::array<float, 256> id = identityCurve();
        const std::array<float, 24> zeros{};
        const std::array<float, 12> noWheels{};
        Pixels pixels = randomPixels(200, 5);
        const Pixels before = pixels;
        // Identity curves, zero shifts, no point colours and neutral wheels describe an edit that
        // does nothing. Opaque pixels may still move by one level, since they pass through the
        // calculation and are rounded again.
        adjust_camera_raw_curve_color(pixels.data(), 200, 1, 800, id.data(), id.data(), 0, 0.5, 0, id.data(),
                                      id.data(), zeros.data(), 0, nullptr, noWheels.data(), -1, nullptr, nullptr, 33);
        for (size_t i = 0; i < before.size(); i += 4)
            if (before[i + 3] == 255)
                QVERIFY(std::abs(int(pixels[i]) - int(before[i])) <= 1 && std::abs(int(pixels[i + 1]) - int(before[i + 1])) <= 1);
        QVERIFY(transparentKept(before, pixels));

        // A grey pixel takes Reds at weight 1 and Oranges at 0.25: a Reds luminance shift of 1
        // raises its lightness by 1 / 4 / 1.25 = 0.2 and it stays grey.
        std::array<float, 24> families{};
        // The 24 values are three runs of eight colour families, so index 16 is the first family,
        // Reds, in the luminance run.
        families[16] = 1;
        uint8_t grey[4] = {128, 128, 128, 255};
        adjust_camera_raw_curve_color(grey, 1, 1, 4, id.data(), id.data(), 0, 0.5, 0, id.data(), id.data(),
                                      families.data(), 0, nullptr, noWheels.data(), -1, nullptr, nullptr, 33);
        // A lightness gain of 0.2 is 51 levels, so 128 becomes 179.
        QCOMPARE(int(grey[0]), int(std::lround((128.0 / 255 + 0.2) * 255)));
        QCOMPARE(grey[0], grey[1]);
        QCOMPARE(grey[1], grey[2]);

        // Refine saturation −1: exactly the luminance-only curve result.
        std::array<float, 256> dark{};
        for (size_t i = 0; i < 256; ++i)
            dark[i] = float(std::pow(double(i) / 255, 2));
        uint8_t colour[4] = {200, 100, 50, 255};
        adjust_camera_raw_curve_color(colour, 1, 1, 4, dark.data(), id.data(), -1, 0.5, 0, id.data(), id.data(),
                                      zeros.data(), 0, nullptr, noWheels.data(), -1, nullptr, nullptr, 33);
        // The luminance of this colour is about 0.461 and its square about 0.213. Every channel is
        // therefore scaled by about 0.461, giving 200 → 92 and 100 → 46.
        double r = 200 / 255.0, g = 100 / 255.0, b = 50 / 255.0;
        scale_luminance(&r, &g, &b, lut_at(dark.data(), luminance(r, g, b)));
        QCOMPARE(int(colour[0]), int(std::lround(r * 255)));
        QCOMPARE(int(colour[1]), int(std::lround(g * 255)));

        // A visualised point colour dims what lies outside its range to 0.35.
        const float blueish[9] = {float(240.0 / 360), 1, 0.5f, 0, 0, 0, float(30.0 / 360), 0.4f, 0.4f};
        // Pure blue sits exactly at the centre of the point colour and keeps 255. The grey next to
        // it is out of range and falls to 200 × 0.35 = 70.
        uint8_t two[8] = {0, 0, 255, 255, 200, 200, 200, 255};
        adjust_camera_raw_curve_color(two, 2, 1, 8, id.data(), id.data(), 0, 0.5, 0, id.data(), id.data(),
                                      zeros.data(), 1, blueish, noWheels.data(), 0, nullptr, nullptr, 33);
        QCOMPARE(int(two[2]), 255);
        QCOMPARE(int(two[4]), 70);
        // An index equal to the count dims nothing.
        uint8_t kept[4] = {200, 200, 200, 255};
        adjust_camera_raw_curve_color(kept, 1, 1, 4, id.data(), id.data(), 0, 0.5, 0, id.data(), id.data(),
                                      zeros.data(), 1, blueish, noWheels.data(), 1, nullptr, nullptr, 33);
        QCOMPARE(int(kept[0]), 200);
    }

    void tableCurves()
    {
        std::vector<float> lut = identityLut(3);
        std::array<float, 256> inverse{};
        for (size_t i = 0; i < 256; ++i)
            inverse[i] = float(1 - double(i) / 255);
        const std::array<float, 256> id = identityCurve();
        // The first curve is the tone curve and applies to all three channels, and the three after
        // it apply to red, green and blue in that order. Inverting tone and green therefore
        // cancels out for green alone.
        camera_raw_table_curves(lut.data(), 3, inverse.data(), id.data(), inverse.data(), id.data());
        // Entry (2, 1, 0): (1, 0.5, 0) → tone (0, 0.5, 1) → red as is, green inverted, blue as is.
        const float *e = lut.data() + ((2 * 3 + 1) * 3 + 0) * 3;
        QCOMPARE(e[0], 0.0f);
        QVERIFY(std::abs(e[1] - 0.5f) < 1e-6f);
        QCOMPARE(e[2], 1.0f);
    }

    void calibration()
    {
        // Lightness 80 / 255 < 0.35 at hue 0.5: a full tint at version 6 turns the hue by 0.06.
        uint8_t px[8] = {40, 120, 120, 255, 60, 130, 130, 255};
        adjust_camera_raw_calibration(px, 2, 1, 8, 6, 100, 0, 0, 0, 0, 0, 0);
        double h, s, l;
        rgb_to_hsl(&h, &s, &l, px[0] / 255.0, px[1] / 255.0, px[2] / 255.0);
        QVERIFY(std::abs(h - 0.56) < 0.01);
        QCOMPARE((QList<int>{px[4], px[5], px[6]}), (QList<int>{60, 130, 130})); // lightness above 0.35

        // Version 1 scales by 0.55; a primary saturation shift moves only chromatic pixels.
        uint8_t red[8] = {200, 100, 100, 255, 90, 90, 90, 255};
        double s0;
        rgb_to_hsl(&h, &s0, &l, 200 / 255.0, 100 / 255.0, 100 / 255.0);
        adjust_camera_raw_calibration(red, 2, 1, 8, 1, 0, 0, 100, 0, 0, 0, 0);
        rgb_to_hsl(&h, &s, &l, red[0] / 255.0, red[1] / 255.0, red[2] / 255.0);
        // The factor is 1 + 0.45 × 0.55 = 1.2475, which lifts the saturation from 0.476 to about
        // 0.594. The tolerance covers the rounding of the result to bytes.
        QVERIFY(std::abs(s - s0 * (1 + 0.45 * 0.55)) < 0.01);
        QCOMPARE((QList<int>{red[4], red[5], red[6]}), (QList<int>{90, 90, 90}));
        adjust_camera_raw_calibration(red, 0, 1, 8, 1, 100, 0, 0, 0, 0, 0, 0); // width 0: nothing
    }

    void boxBlur()
    {
        // Radius 0 copies; a width-1 plane reads its single column.
        const std::vector<float> column{0, 3, 6, 9};
        // The −1 fill makes an entry that the blur did not write stand out.
        std::vector<float> out(4, -1);
        QCOMPARE(box_blur_plane(column.data(), out.data(), 1, 4, 0), 1);
        QVERIFY(out == column);
        // Windows that reach past the plane repeat its edge value. In a plane one column wide the
        // horizontal part thus averages equal numbers, and just the vertical part changes
        // anything.
        QCOMPARE(box_blur_plane(column.data(), out.data(), 1, 4, 1), 1);
        QCOMPARE(out[0], 1.0f); // (0 + 0 + 3) / 3
        QCOMPARE(out[3], 8.0f); // (6 + 9 + 9) / 3

        // In place, and the vector build equal to the definition.
        QRandomGenerator random(3);
        // The last case has radius 45 on 3 rows, so each window runs past both the top and the
        // bottom edge.
        for (const auto &[w, h, r] : std::vector<std::array<int, 3>>{{7, 5, 2}, {70, 66, 9}, {130, 3, 45}}) {
            std::vector<float> plane(size_t(w * h));
            for (float &v : plane)
                v = float(random.generateDouble());
            std::vector<float> a(plane.size()), b(plane.size());
            QCOMPARE(box_blur_plane(plane.data(), a.data(), uint64_t(w), uint64_t(h), r), 1);
            QCOMPARE(box_blur_plane_scalar(plane.data(), b.data(), uint64_t(w), uint64_t(h), r), 1);
            // Exact equality of floats requires both builds to round alike, not merely to come
            // close to the same mean.
            QVERIFY(a == b);
            std::vector<float> inPlace = plane;
            // Source and destination are the same plane, so the blur must not read a sample again
            // after its result has replaced it.
            box_blur_plane(inPlace.data(), inPlace.data(), uint64_t(w), uint64_t(h), r);
            QVERIFY(inPlace == a);
        }
    }

    void boxBlurMatchesOpenCV()
    {
#if VELLANOR_TEST_OPENCV
        QRandomGenerator random(11);
        for (const auto &[w, h, r] : std::vector<std::array<int, 3>>{{64, 80, 3}, {200, 150, 45}, {33, 7, 1}}) {
            // A newly allocated cv::Mat has no gaps between rows, so its data can be passed below
            // as a plain packed plane.
            cv::Mat source(h, w, CV_32F);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    source.at<float>(y, x) = float(random.generateDouble());
            cv::Mat reference;
            // A side of 2r + 1 matches radius r, the anchor (−1, −1) centres the window, true
            // divides by its area, and the replicated border repeats the edge value as our blur
            // does.
            cv::boxFilter(source, reference, CV_32F, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), true,
                          cv::BORDER_REPLICATE);
            std::vector<float> ours(size_t(w * h));
            QCOMPARE(box_blur_plane(source.ptr<float>(), ours.data(), uint64_t(w), uint64_t(h), r), 1);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    QVERIFY2(std::abs(ours[size_t(y * w + x)] - reference.at<float>(y, x)) < 2e-6f,
                             qPrintable(QStringLiteral("%1 %2 at %3,%4").arg(w).arg(r).arg(x).arg(y)));
        }
#else
        QSKIP("OpenCV's imgproc is not available");
#endif
    }

    void guidedFilter()
    {
        // A constant plane has variance 0 in each window, so the filter has to return the mean,
        // which is the input value.
        std::vector<float> flat(40 * 30, 0.37f), out(flat.size());
        QCOMPARE(guided_filter_plane(flat.data(), out.data(), 40, 30, 4), 1);
        for (const float v : out)
            QVERIFY(std::abs(v - 0.37f) < 1e-6f);
        // A strong step survives (variance far above ε); small ripples are smoothed.
        std::vector<float> step(64 * 8), smooth(step.size());
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 64; ++x)
                step[size_t(y * 64 + x)] = (x < 32 ? 0.1f : 0.9f) + ((x % 2) ? 0.005f : -0.005f);
        QCOMPARE(guided_filter_plane(step.data(), smooth.data(), 64, 8, 3), 1);
        QVERIFY(smooth[10] < 0.15f && smooth[50] > 0.85f);
        // Neighbouring samples differ by 0.01 in the input, so a difference below 0.006 shows that
        // the ripple was reduced. Columns 10 and 11 are far enough from the step at 32 that it
        // plays no part.
        QVERIFY(std::abs(smooth[10] - smooth[11]) < 0.006f);
    }

    void effects()
    {
        Pixels pixels = randomPixels(64 * 64, 9);
        const Pixels before = pixels;
        adjust_camera_raw_effects(pixels.data(), 64, 64, 256, 0, 0, 0, 0, 0, 0, 30, 30, 30, 0, 50, 0, 50, 0, 1);
        QVERIFY(pixels == before); // shape fields alone do nothing

        // Dehaze on a picture that is all haze colour changes nothing; black stays black.
        Pixels haze = solid(32 * 32, {180, 190, 200, 255});
        const Pixels hazeBefore = haze;
        adjust_camera_raw_effects(haze.data(), 32, 32, 128, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 50, 0, 50, 0, 1);
        QVERIFY(haze == hazeBefore);
        Pixels clear = solid(16, {0, 0, 0, 255});
        // One bright pixel gives the picture a light part, while the pixel after it, bytes 4 to 7,
        // is the black that must not drift.
        clear[0] = 200; clear[1] = 200; clear[2] = 200;
        adjust_camera_raw_effects(clear.data(), 4, 4, 16, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 50, 0, 50, 0, 1);
        QCOMPARE(int(clear[4]), 0);
        QCOMPARE(int(clear[6]), 0);

        // Every kernel pass leaves transparent pixels alone and a fully transparent raster as is.
        adjust_camera_raw_effects(pixels.data(), 64, 64, 256, 1, 1, 50, 40, 30, 60, 10, 20, -30, -40, 50, -20, 50, 30, 1);
        QVERIFY(transparentKept(before, pixels));
        // With no visible pixel there is nothing to take a haze colour from, and the kernel still
        // has to leave the raster as it is.
        Pixels empty = solid(64, {9, 9, 9, 0});
        adjust_camera_raw_effects(empty.data(), 8, 8, 32, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 50, 0, 50, 0, 1);
        QVERIFY(empty == solid(64, {9, 9, 9, 0}));

        // Vignette −100, Color Priority: the corner darkens, the centre stays.
        Pixels frame = solid(40 * 40, {200, 200, 200, 255});
        adjust_camera_raw_effects(frame.data(), 40, 40, 160, 0, 1, 0, 0, 0, 0, 0, 0, 0, -100, 50, 0, 50, 0, 1);
        QVERIFY(frame[0] < 100);
        QCOMPARE(int(frame[(20 * 40 + 20) * 4]), 200);

        // Glow lifts the bright side of a step and leaves the far dark side.
        Pixels glow(64 * 8 * 4);
        for (int i = 0; i < 64 * 8; ++i) {
            const uint8_t v = (i % 64) < 32 ? 20 : 250;
            glow[size_t(4 * i)] = glow[size_t(4 * i + 1)] = glow[size_t(4 * i + 2)] = v;
            glow[size_t(4 * i + 3)] = 255;
        }
        adjust_camera_raw_effects(glow.data(), 64, 8, 256, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 50, 0, 50, 0, 1);
        QCOMPARE(int(glow[0]), 20);
        // Column 31 is the last dark one before the step, so light spread from the 250 side
        // reaches it. Column 0 is too far away and keeps exactly 20.
        QVERIFY(glow[4 * 31] > 20);
    }

    void detail()
    {
        Pixels pixels = randomPixels(40 * 30, 21);
        const Pixels before = pixels;
        // Sharpening, luminance noise and colour noise amounts are all 0 here. The remaining
        // fields just shape those three passes, so their non-zero values must have no effect.
        adjust_camera_raw_detail(pixels.data(), 40, 30, 160, 0, 50, 80, 40, 0, 90, 90, 0, 90, 90, 1);
        QVERIFY(pixels == before);
        adjust_camera_raw_detail(pixels.data(), 40, 30, 160, 150, 50, 80, 40, 60, 50, 20, 70, 50, 50, 1);
        QVERIFY(transparentKept(before, pixels));
        QVERIFY(pixels != before);

        // Colour noise reduction leaves a grey area grey.
        Pixels grey(20 * 20 * 4);
        for (size_t i = 0; i < grey.size(); i += 4) {
            // The greys run from 60 to 156 and change from pixel to pixel, so smoothing of
            // brightness by mistake would show. Colour differences are 0 throughout, and averaging
            // them gives 0 again.
            const uint8_t v = uint8_t(60 + (i / 4) % 97);
            grey[i] = grey[i + 1] = grey[i + 2] = v;
            grey[i + 3] = 255;
        }
        const Pixels greyBefore = grey;
        adjust_camera_raw_detail(grey.data(), 20, 20, 80, 0, 10, 25, 0, 0, 50, 0, 100, 50, 50, 1);
        QVERIFY(grey == greyBefore);

        // Luminance noise 100 leaves a flat area as it is and pulls a lone bright pixel to the
        // mean of its 7 × 7 window (radius round(100 / 50 + 1) = 3).
        Pixels spot = solid(15 * 15, {100, 100, 100, 255});
        spot[(7 * 15 + 7) * 4] = spot[(7 * 15 + 7) * 4 + 1] = spot[(7 * 15 + 7) * 4 + 2] = 249;
        adjust_camera_raw_detail(spot.data(), 15, 15, 60, 0, 10, 25, 0, 100, 0, 0, 0, 50, 50, 1);
        QCOMPARE(int(spot[0]), 100);
        // The window holds 48 samples of 100 and one of 249, so the mean is 100 + 149 / 49 =
        // 103.04, stored as 103. Pixel 0 is outside that window and stays at 100.
        QCOMPARE(int(spot[(7 * 15 + 7) * 4]), int(std::lround(100 + 149.0 / 49)));

        // Sharpening 150 with detail 100 and no masking: target = Y + 4.275 × (Y − B), B the 3 × 3
        // mean (radius 1): at a step from 100 to 150 the sides become 100 − 71.25 and 150 + 71.25.
        Pixels step(16 * 4 * 4);
        for (int i = 0; i < 16 * 4; ++i) {
            const uint8_t v = (i % 16) < 8 ? 100 : 150;
            step[size_t(4 * i)] = step[size_t(4 * i + 1)] = step[size_t(4 * i + 2)] = v;
            step[size_t(4 * i + 3)] = 255;
        }
        adjust_camera_raw_detail(step.data(), 16, 4, 64, 150, 0, 100, 0, 0, 50, 0, 0, 50, 50, 1);
        QCOMPARE(int(step[4 * 0]), 100);
        // Column 7 sees 100, 100 and 150, so B is 116.67 and Y − B is −16.67. Times 4.275 this is
        // −71.25, which leaves 28.75 and rounds to 29. Column 8 mirrors it at 221.25. Rows are
        // equal, so the vertical part of the mean changes nothing.
        QCOMPARE(int(step[4 * 7]), 29);
        QCOMPARE(int(step[4 * 8]), 221);
        QCOMPARE(int(step[4 * 8 + 2]), 221);

        // Ring neighbours inside the plane: 3 at a corner, 5 on an edge, 8 inside.
        std::vector<float> plane(9, 0);
        plane[0] = 8;
        // The expected values are the mean absolute difference between a sample and its ring
        // neighbours. The divisor is the number of neighbours inside the plane, so borders are not
        // diluted by missing ones, and a ring wholly outside gives 0 instead of dividing by zero.
        QCOMPARE(sharpen_edge_at(plane.data(), 3, 3, 0, 0, 1), 8.0f);     // three neighbours, all 0
        QCOMPARE(sharpen_edge_at(plane.data(), 3, 3, 1, 0, 1), 8.0f / 5); // five, one of them 8
        QCOMPARE(sharpen_edge_at(plane.data(), 3, 3, 1, 1, 1), 1.0f);     // eight, one of them 8
        QCOMPARE(sharpen_edge_at(plane.data(), 3, 3, 1, 1, 5), 0.0f);     // none inside
    }

    void sharpenMaskView()
    {
        // Masking 0: a flat area is black, a strong edge white; alpha is kept.
        Pixels pixels(16 * 8 * 4);
        for (int i = 0; i < 16 * 8; ++i) {
            const uint8_t v = (i % 16) < 8 ? 0 : 255;
            pixels[size_t(4 * i)] = pixels[size_t(4 * i + 1)] = pixels[size_t(4 * i + 2)] = v;
            pixels[size_t(4 * i + 3)] = 255;
        }
        // The view replaces the colour with the mask. Column 0 is far from the step and shows 0,
        // and column 8 touches it and shows 255.
        adjust_camera_raw_sharpen_mask_overlay(pixels.data(), 16, 8, 64, 0, 100, 0, 1);
        QCOMPARE(int(pixels[0]), 0);
        QCOMPARE(int(pixels[4 * 8]), 255);
        QCOMPARE(int(pixels[4 * 8 + 3]), 255);
        Pixels empty = solid(4, {3, 4, 5, 0});
        adjust_camera_raw_sharpen_mask_overlay(empty.data(), 2, 2, 8, 10, 25, 0, 1);
        QVERIFY(empty == solid(4, {3, 4, 5, 0}));
    }

    void defringe_data()
    {
        QTest::addColumn<QList<int>>("pixel");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<QList<int>>("expected");
        // Hue 270.1, chroma / max 1: the grey of its own luminance 0.17892.
        QTest::newRow("purple to grey") << QList<int>{128, 0, 255} << 270.0 << 310.0 << QList<int>{46, 46, 46};
        // This hue is 240 − 60 × 170 / 255 = 200, outside the range from 270 to 310.
        QTest::newRow("hue 200 untouched") << QList<int>{0, 170, 255} << 270.0 << 310.0 << QList<int>{0, 170, 255};
        // A range from 0 to 360 takes in every hue, so it is the lack of chroma that keeps the
        // grey unchanged.
        QTest::newRow("grey untouched") << QList<int>{90, 90, 90} << 0.0 << 360.0 << QList<int>{90, 90, 90};
        // A range from 350 to 20 wraps through 0: hue 10 is caught, 180 is not.
        QTest::newRow("wrapped range catches 10") << QList<int>{255, 43, 0} << 350.0 << 20.0 << QList<int>{85, 85, 85};
        // The caught pixel above has hue 60 × 43 / 255 = 10.1 and luminance (0.2126 × 255 + 0.7152
        // × 43) / 255, which is 85 in byte units.
        QTest::newRow("wrapped range skips 180") << QList<int>{0, 255, 255} << 350.0 << 20.0 << QList<int>{0, 255, 255};
    }

    void defringe()
    {
        QFETCH(QList<int>, pixel);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(QList<int>, expected);
        uint8_t px[4] = {uint8_t(pixel[0]), uint8_t(pixel[1]), uint8_t(pixel[2]), 255};
        // Just the first fringe amount, 100, is on, and its hue range is the one under test. The
        // second amount is 0, so its range from 60 to 120 has no effect. A null table pointer
        // leaves out the exposure lookup.
        adjust_camera_raw_optics(px, 1, 1, 4, 0, 0, 100, 100, 0, 100, low, high, 0, 60, 120, 0, 50, 1, nullptr, 17);
        QCOMPARE((QList<int>{px[0], px[1], px[2]}), expected);
    }

    void chromaticAberrationBySide()
    {
        // One row of 21: red rises and blue falls to the right. The shift at the ends is
        // 1.125 × (10 / hypot(10.5, 0.5))² ≈ 1.02 pixels.
        Pixels row(21 * 4);
        for (int x = 0; x < 21; ++x) {
            row[size_t(4 * x)] = uint8_t(10 * x);
            row[size_t(4 * x + 1)] = 100;
            row[size_t(4 * x + 2)] = uint8_t(200 - 10 * x);
            row[size_t(4 * x + 3)] = 255;
        }
        // The shift is a fraction of a pixel past 1, so samples are interpolated: blue at column
        // 1.02 is 189.8 and is stored as 190. Reads beyond the row take the nearest end column,
        // which is why red keeps 0 on the left and 200 on the right.
        adjust_camera_raw_optics(row.data(), 21, 1, 84, 1, 0, 100, 100, 0, 0, 270, 310, 0, 60, 120, 0, 50, 1,
                                 nullptr, 17);
        // Left end: red from the left (column −1 reads 0), blue from the right (column 1).
        QCOMPARE((QList<int>{row[0], row[1], row[2]}), (QList<int>{0, 100, 190}));
        // Right end, mirrored: red from the right (column 21 reads 20), blue from the left.
        QCOMPARE((QList<int>{row[80], row[81], row[82]}), (QList<int>{200, 100, 10}));
        // The centre has no shift.
        QCOMPARE((QList<int>{row[40], row[41], row[42]}), (QList<int>{100, 100, 100}));

        // A picture that is its own mirror image stays so: both halves are corrected alike.
        Pixels symmetric(21 * 4);
        for (int x = 0; x < 21; ++x) {
            symmetric[size_t(4 * x)] = uint8_t(20 * std::abs(x - 10));
            symmetric[size_t(4 * x + 1)] = 100;
            symmetric[size_t(4 * x + 2)] = uint8_t(200 - 20 * std::abs(x - 10));
            symmetric[size_t(4 * x + 3)] = 255;
        }
        adjust_camera_raw_optics(symmetric.data(), 21, 1, 84, 1, 0, 100, 100, 0, 0, 270, 310, 0, 60, 120, 0, 50, 1,
                                 nullptr, 17);
        // Column x is compared with 20 − x. The centre column 10 is its own mirror and is left
        // out.
        for (int x = 0; x < 10; ++x) {
            QCOMPARE(symmetric[size_t(4 * x)], symmetric[size_t(4 * (20 - x))]);
            QCOMPARE(symmetric[size_t(4 * x + 2)], symmetric[size_t(4 * (20 - x) + 2)]);
        }
    }

    void lensVignetting()
    {
        // Exposure tables: table i scales every output by 2^((i − 10) / 2), the centre one is identity.
        const int n = 2;
        std::vector<uint8_t> tables(21 * 8 * 3);
        for (int t = 0; t < 21; ++t)
            for (int e = 0; e < 8; ++e)
                for (int c = 0; c < 3; ++c) {
                    // The bits of e are the corner of the 2-grid: bit 2 is red, bit 1 green and
                    // bit 0 blue, which matches a table with red as its slowest axis.
                    const int bit = c == 0 ? (e >> 2) & 1 : (c == 1 ? (e >> 1) & 1 : e & 1);
                    // Each table step is half a stop. Table 8 turns 255 into 128, table 10 keeps
                    // it, and the tables above 10 would exceed a byte and are held at 255.
                    tables[size_t((t * 8 + e) * 3 + c)] = uint8_t(std::min(255.0, std::round(bit * 255 * std::pow(2.0, (t - 10) / 2.0))));
                }
        Pixels pixels = solid(9 * 9, {40, 40, 40, 255});
        adjust_camera_raw_optics(pixels.data(), 9, 9, 36, 0, 0, 100, 100, 0, 0, 270, 310, 0, 60, 120, -100, 50, 1,
                                 tables.data(), n);
        // The centre (d = 0) looks up the identity table 10 alone; the corner, about 1.2 stops
        // darker, lies between tables 7 and 8.
        QCOMPARE(int(pixels[(4 * 9 + 4) * 4]), 40);
        // 1.2 stops down takes 40 to about 17, and the limits leave room for interpolation between
        // half-stop tables. In table steps this is 10 − 2.4 = 7.6.
        QVERIFY(pixels[0] < 25 && pixels[0] > 12);
    }

    void statistics()
    {
        double result[3] = {0, 0, 0};
        const Pixels clear = solid(16, {0, 0, 0, 0});
        camera_raw_statistics(clear.data(), 4, 4, 16, result);
        // Without a visible pixel there is nothing to measure, so the statistics fall back to the
        // middle value 0.5. The array starts at 0, which proves that the kernel wrote it.
        QCOMPARE(result[0], 0.5);
        QCOMPARE(result[2], 0.5);

        const Pixels grey = solid(100, {128, 128, 128, 255});
        camera_raw_statistics(grey.data(), 10, 10, 40, result);
        for (const double v : result)
            QVERIFY(std::abs(v - 128.0 / 255) < 1e-6);

        const Pixels black = solid(70 * 2, {0, 0, 0, 255});
        camera_raw_statistics(black.data(), 2, 70, 8, result);
        QCOMPARE(result[0], 0.0);
        QCOMPARE(result[1], 0.0);
        // Compared by distance because QCOMPARE of doubles is a relative comparison and would
        // reject the slightest rounding residue against 0.
        QVERIFY(std::abs(result[2]) < 1e-9);
    }

    void scope()
    {
        // The histogram is three runs of 256 bins for red, green and blue. A pure red pixel thus
        // lands in bins 255, 256 and 512.
        std::vector<double> histogram(768), vectorscope(64 * 64);
        const Pixels red = solid(1, {255, 0, 0, 255});
        camera_raw_scope(red.data(), 1, 1, 4, 2, histogram.data(), vectorscope.data(), 64);
        QCOMPARE(histogram[255], 1.0);
        QCOMPARE(histogram[256], 1.0);
        QCOMPARE(histogram[512], 1.0);
        // Red has hue 0 and saturation 1: column (0.48 + 0.5) × 64 = 62.7 is cut to 62, and row
        // 0.5 × 64 is 32. Cells are stored row by row.
        QCOMPARE(vectorscope[32 * 64 + 62], 1.0);

        std::vector<double> h2(768), v2(64 * 64);
        const Pixels clear = solid(64, {5, 6, 7, 0});
        camera_raw_scope(clear.data(), 8, 8, 32, 2, h2.data(), v2.data(), 64);
        QVERIFY(std::all_of(h2.begin(), h2.end(), [](double v) { return v == 0; }));
        QVERIFY(std::all_of(v2.begin(), v2.end(), [](double v) { return v == 0; }));

        // Grey at half alpha counts 128 / 255 in one bin per channel and nothing in the vectorscope.
        const Pixels grey = solid(1, {64, 64, 64, 128});
        camera_raw_scope(grey.data(), 1, 1, 4, 2, h2.data(), v2.data(), 64);
        // The straight value is 64 / 128 = 0.5, and 127.5 rounds up to bin 128. The arrays were
        // just shown to hold zeros, so nothing earlier mixes into the counts.
        QCOMPARE(h2[128], 128.0 / 255);
        QCOMPARE(h2[512 + 128], 128.0 / 255);
        QVERIFY(std::all_of(v2.begin(), v2.end(), [](double v) { return v == 0; }));

        // Sampled rows restart at each of the 16 bands: 100 rows give bands of 7, 57 rows sampled.
        std::vector<double> h3(768), v3(64 * 64);
        const Pixels column = solid(100, {10, 10, 10, 255});
        // Step 2 takes rows 0, 2, 4 and 6 of a band of 7. Fourteen full bands give 56 rows, and
        // the last two rows form a band that gives one more, 57 in all. Without the restart it
        // would be 50.
        camera_raw_scope(column.data(), 1, 100, 4, 2, h3.data(), v3.data(), 64);
        QCOMPARE(h3[10], 57.0);
    }

    // Every sampled pixel of a random raster lands in the bins and cell the formula gives, worked
    // here with the library's sin and cos.
    void scopeMatchesFormula()
    {
        const int width = 301, height = 40;
        const Pixels pixels = randomPixels(size_t(width) * height, 29);
        std::vector<double> histogram(768), vectorscope(64 * 64);
        camera_raw_scope(pixels.data(), width, height, uint64_t(width) * 4, 1, histogram.data(), vectorscope.data(), 64);
        std::vector<double> expectedHistogram(768), expectedScope(64 * 64);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            const uint8_t *px = pixels.data() + i;
            if (px[3] == 0)
                continue;
            const double a = px[3];
            const double r = std::min(px[0] / a, 1.0), g = std::min(px[1] / a, 1.0), b = std::min(px[2] / a, 1.0);
            const double w = a / 255;
            // Each pixel counts by its alpha, so a faint pixel weighs less than an opaque one. The
            // bin itself comes from the straight colour.
            expectedHistogram[size_t(std::round(255 * r))] += w;
            expectedHistogram[256 + size_t(std::round(255 * g))] += w;
            expectedHistogram[512 + size_t(std::round(255 * b))] += w;
            const double max = std::max({r, g, b}), min = std::min({r, g, b}), chroma = max - min;
            // Near-greys have no reliable hue, so they stop here after being counted in the
            // histogram and add nothing to the vectorscope.
            if (!(chroma > 0.0001 && max > 0.0001))
                continue;
            // On a tie for the largest channel red is tested first and green second. Hues between
            // magenta and red come out negative and are wrapped by adding a full turn.
            double h = r == max ? (g - b) / chroma : (g == max ? (b - r) / chroma + 2 : (r - g) / chroma + 4);
            h /= 6;
            if (h < 0)
                h += 1;
            const double s = chroma / max;
            const double angle = 2 * 3.141592653589793 * h;
            // The factor 0.48 keeps a fully saturated colour just inside the square, and the cast
            // drops the fraction. The clamp holds the cell within the 64 columns.
            const int column = std::clamp(int((std::cos(angle) * s * 0.48 + 0.5) * 64), 0, 63);
            const int row = std::clamp(int((std::sin(angle) * s * 0.48 + 0.5) * 64), 0, 63);
            expectedScope[size_t(row * 64 + column)] += w;
        }
        for (size_t i = 0; i < 768; ++i)
            QVERIFY(std::abs(histogram[i] - expectedHistogram[i]) < 1e-9);
        for (size_t i = 0; i < expectedScope.size(); ++i)
            QVERIFY2(std::abs(vectorscope[i] - expectedScope[i]) < 1e-9, qPrintable(QString::number(i)));
    }

    // The vector build gives the definition's sums bit for bit: every opaque colour once (4096 ×
    // 4096), then random alphas at step 2 with a small side and a ragged row length.
    void scopeVectorMatchesScalar()
    {
        // 4096 × 4096 is 2 to the power 24, one pixel for each RGB value. The index is cut into
        // three bytes to give red, green and blue. The buffer takes 64 MiB.
        Pixels every(size_t(4096) * 4096 * 4);
        for (size_t i = 0; i < every.size() / 4; ++i) {
            every[4 * i] = uint8_t(i >> 16);
            every[4 * i + 1] = uint8_t(i >> 8);
            every[4 * i + 2] = uint8_t(i);
            every[4 * i + 3] = 255;
        }
        const Pixels varied = randomPixels(size_t(1021) * 700, 41);
        struct Case
        {
            const Pixels *pixels;
            int width, height, step, side;
        };
        for (const Case &c : {Case{&every, 4096, 4096, 1, 64}, Case{&varied, 1021, 700, 2, 64},
                              Case{&varied, 1021, 700, 1, 7}}) {
            // Both result pairs start as equal zero arrays, since h2 and v2 are copies made before
            // either build has run.
            std::vector<double> h1(768), v1(size_t(c.side) * c.side), h2 = h1, v2 = v1;
            camera_raw_scope_scalar(c.pixels->data(), c.width, c.height, uint64_t(c.width) * 4, c.step, h1.data(),
                                    v1.data(), c.side);
            camera_raw_scope(c.pixels->data(), c.width, c.height, uint64_t(c.width) * 4, c.step, h2.data(), v2.data(),
                             c.side);
            // Opaque pixels weigh exactly 1 and add up without rounding in any order. The random
            // alphas give weights such as 100 / 255, so with them equality also requires both
            // builds to add up in a compatible order.
            QVERIFY(h1 == h2);
            QVERIFY(v1 == v2);
        }
    }

    void clipOverlay()
    {
        uint8_t px[12] = {255, 128, 0, 255, 0, 128, 255, 255, 7, 8, 9, 0};
        // Shadow clipping comes first and blends 65 % of blue over a pixel with a channel at 0.
        // Highlight clipping then looks at that result and blends 65 % of red over a channel still
        // at 1. The order explains why the first pixel gets one tint and the second both.
        adjust_camera_raw_clip_overlay(px, 3, 1, 12, 1, 1);
        // (1, 0.5, 0) → (0.35, 0.175, 0.65), not clipped high any more.
        QCOMPARE((QList<int>{px[0], px[1], px[2]}), (QList<int>{89, 45, 166}));
        // (0, 0.5, 1) → (0, 0.175, 1) → (0.65, 0.06125, 0.35).
        QCOMPARE((QList<int>{px[4], px[5], px[6]}), (QList<int>{166, 16, 89}));
        QCOMPARE((QList<int>{px[8], px[9], px[10], px[11]}), (QList<int>{7, 8, 9, 0}));
        uint8_t none[4] = {0, 0, 0, 255};
        // With both switches off even a fully clipped black pixel stays as it is.
        adjust_camera_raw_clip_overlay(none, 1, 1, 4, 0, 0);
        QCOMPARE(int(none[2]), 0);
    }

    // Every kernel leaves the four bytes of transparent pixels as they were.
    void transparentPixelsKept_data()
    {
        QTest::addColumn<Kernel>("kernel");
        // These inputs are static because the kernels run later, in the test function, after this
        // one has returned. It also lets the lambdas use them without capturing anything.
        static const std::vector<float> lut = identityLut(33);
        static const std::array<float, 256> id = identityCurve();
        static const std::array<float, 24> zeros{};
        static const std::array<float, 12> wheels{0, 0.5f, 0.2f, 0.3f, 0.4f, -0.3f, 0.6f, 0.2f, 0.1f, 0.9f, 0.3f, 0};
        // Holds 21 exposure tables of side 17, with three bytes per node, as the optics kernel
        // expects. Each entry is the same mid value, since the test looks at transparent pixels
        // and not at the resulting colours.
        static const std::vector<uint8_t> tables(21 * 17 * 17 * 17 * 3, 128);
        QTest::newRow("develop") << Kernel([](uint8_t *p, uint64_t w, uint64_t h, uint64_t b) {
            adjust_camera_raw(p, w, h, b, lut.data(), 33, 2);
        });
        QTest::newRow("curve and colour") << Kernel([](uint8_t *p, uint64_t w, uint64_t h, uint64_t b) {
            // Two visualised or tinting features are on at once here, point colour and wheels,
            // together with both tables, so that many paths of the kernel meet transparent pixels.
            const float point[9] = {0.3f, 0.5f, 0.5f, 0.5f, 0.3f, 0.2f, 0.1f, 0.4f, 0.4f};
            adjust_camera_raw_curve_color(p, w, h, b, id.data(), id.data(), 0.4, 0.5, 0.2, id.data(), id.data(),
                                          zeros.data(), 1, point, wheels.data(), 0, lut.data(), lut.data(), 33);
        });
        QTest::newRow("calibration") << Kernel([](uint8_t *p, uint64_t w, uint64_t h, uint64_t b) {
            adjust_camera_raw_calibration(p, w, h, b, 6, 50, 20, 20, 20, 20, 20, 20);
        });
        QTest::newRow("detail") << Kernel([](uint8_t *p, uint64_t w, uint64_t h, uint64_t b) {
            adjust_camera_raw_detail(p, w, h, b, 100, 30, 40, 20, 50, 50, 30, 60, 50, 50, 1);
        });
        QTest::newRow("optics") << Kernel([](uint8_t *p, uint64_t w, uint64_t h, uint64_t b) {
            adjust_camera_raw_optics(p, w, h, b, 1, 1, 100, 100, 0, 80, 270, 310, 80, 60, 120, 40, 50, 1,
                                     tables.data(), 17);
        });
        QTest::newRow("clip overlay") << Kernel([](uint8_t *p, uint64_t w, uint64_t h, uint64_t b) {
            adjust_camera_raw_clip_overlay(p, w, h, b, 1, 1);
        });
    }

    void transparentPixelsKept()
    {
        QFETCH(Kernel, kernel);
        Pixels pixels = randomPixels(70 * 66, 17);
        const Pixels before = pixels;
        // The stride 280 is 70 × 4, rows without padding. About a fifth of the pixels are
        // transparent and lie scattered among visible ones, so kernels that read neighbours meet
        // them too.
        kernel(pixels.data(), 70, 66, 280);
        QVERIFY(transparentKept(before, pixels));
    }
};

QTEST_GUILESS_MAIN(tst_CameraRawKernels)
#include "tst_CameraRawKernels.moc"
