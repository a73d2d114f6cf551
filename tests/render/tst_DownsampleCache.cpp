#include "render/DownsampleCache.h"
#include "raster/RasterScratch.h"
#include "support/TestSupport.h"

#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentMap>
#include <QtTest>

#include <cmath>
#include <limits>
#include <vector>

using namespace TestSupport;

namespace {

QImage randomRaster(int width, int height, bool grey, quint32 seed)
{
    return grey ? noiseGrey(width, height, seed) : noiseImage(width, height, seed);
}

// One halving straight from the definition, in double precision: output (x, y) takes image
// columns and rows 2x − 5 … 2x + 6 with the Lanczos-3 weights; a grey raster repeats its edge
// pixels, a colour one is transparent beyond them.
QImage referenceHalf(const QImage &image)
{
    // Each half of the symmetric table sums to 0.5, so the twelve weights sum to 1 and a uniform
    // area keeps its value.
    static const double weights[12] = {0.0036891354, 0.015056143, -0.03399863, -0.066637315, 0.13550529, 0.44638538,
                                       0.44638538,   0.13550529,  -0.066637315, -0.03399863, 0.015056143, 0.0036891354};
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const int channels = grey ? 1 : 4;
    const int w = image.width(), h = image.height();
    // Rounding up keeps the last column of an odd width and never reaches 0: 5 gives 3, and 1
    // gives 1.
    const int ow = (w + 1) / 2, oh = (h + 1) / 2;
    const auto at = [&](int x, int y, int c) -> double {
        if (grey) {
            x = std::clamp(x, 0, w - 1);
            y = std::clamp(y, 0, h - 1);
        } else if (x < 0 || y < 0 || x >= w || y >= h) {
            return 0;
        }
        // Reads raw bytes, so a colour raster must have four 8-bit channels per pixel with alpha
        // last; the colour clamp below relies on that order too.
        return image.constScanLine(y)[x * channels + c];
    };
    QImage out(ow, oh, image.format());
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            uchar *p = out.scanLine(y) + x * channels;
            for (int c = 0; c < channels; ++c) {
                double sum = 0;
                // Taps 5 and 6, the two heaviest, fall on image columns 2x and 2x + 1, the pair
                // that output column x replaces. The other ten reach five pixels to either side.
                for (int j = 0; j < 12; ++j)
                    for (int i = 0; i < 12; ++i)
                        sum += weights[j] * weights[i] * at(2 * x - 5 + i, 2 * y - 5 + j, c);
                // The negative weights can push the sum below 0 or above 255 next to a sharp edge,
                // so it is rounded first and then clamped before it is narrowed to a byte.
                p[c] = uchar(std::clamp(int(std::floor(sum + 0.5)), 0, 255));
            }
            // Overshoot can also lift a colour channel above alpha, which a premultiplied pixel
            // must not have. Alpha is final by now, because the channel loop has finished.
            if (!grey)
                for (int c = 0; c < 3; ++c)
                    p[c] = std::min(p[c], p[3]);
        }
    return out;
}

} // namespace

class tst_DownsampleCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs a slot ending in _data first, then calls the slot of the same name once for
    // each row it added.
    void level_data();
    void level();
    void tinyImagesAndLevelZeroAreTheImage();
    void levelsStopAtOnePixel();
    void halveSizesAndFormats_data();
    void halveSizesAndFormats();
    void uniformGreyKeepsItsValue();
    void uniformColourFadesAtTheEdges();
    void halveFollowsTheKernel();
    void halveMatchesDefinition_data();
    void halveMatchesDefinition();
    void concurrentLookups();
    void cachedLevelsAreReused();
    void evictsLeastRecentlyUsed();
    void oversizedEntryStaysAlone();
    void rastersNobodyHoldsAreLetGo();
    void clearEmptiesTheTotal();
    void deferredLookups_data();
    void deferredLookups();
    void placeholderSamplesBlockCentres_data();
    void placeholderSamplesBlockCentres();
    void placeholderOfALargeRasterIsSampledWhole();
    void deferredLevelsAreBuiltOnce();
    void cachedLevelStandsIn();
};

void tst_DownsampleCache::level_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("expected");
    // Exactly 0.5 still uses the full raster, while exactly 0.25 already takes level 2, whose size
    // then equals the drawn size.
    QTest::newRow("0.5") << 0.5 << 0;
    QTest::newRow("0.4999") << 0.4999 << 1;
    QTest::newRow("0.3") << 0.3 << 1;
    QTest::newRow("0.25") << 0.25 << 2;
    // −log2(0.01) is about 6.6, of which the whole part counts. The next scale would give 19 by
    // the same rule, so its 6 shows the deepest level allowed.
    QTest::newRow("0.01") << 0.01 << 6;
    QTest::newRow("0.000001") << 0.000001 << 6;
    // Scales that are zero, negative or not finite have no meaningful level and must fall back to
    // the raster itself. NaN needs its own row because every ordered comparison with it is false.
    QTest::newRow("zero") << 0.0 << 0;
    QTest::newRow("negative") << -0.1 << 0;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 0;
    QTest::newRow("1.5") << 1.5 << 0;
}

void tst_DownsampleCache::level()
{
    QFETCH(double, scale);
    QFETCH(int, expected);
    QCOMPARE(DownsampleCache::level(scale), expected);
}

void tst_DownsampleCache::tinyImagesAndLevelZeroAreTheImage()
{
    DownsampleCache cache(1'000);
    const QImage pixel = solidImage(1, 1, 9, 9, 9, 255);
    // A single pixel cannot be halved, so the level asked for is ignored and 0 comes back. Equal
    // cache keys show that the result shares the caller's pixels and is no copy.
    const ReducedImage one = cache.imageAtLevel(pixel, 4);
    QCOMPARE(one.level, 0);
    QCOMPARE(one.image.cacheKey(), pixel.cacheKey());
    const QImage larger = solidGrey(8, 8, 3);
    const ReducedImage zero = cache.imageAtLevel(larger, 0);
    QCOMPARE(zero.level, 0);
    QCOMPARE(zero.image.cacheKey(), larger.cacheKey());
    QCOMPARE(cache.entryCount(), size_t(0));
}

void tst_DownsampleCache::levelsStopAtOnePixel()
{
    DownsampleCache cache(1'000);
    const QImage strip = solidGrey(3, 1, 40);
    // Level 3 does not exist for this strip: 3 × 1 halves to 2 × 1, then to 1 × 1. The returned
    // level must name the depth really reached, since callers scale by it.
    const ReducedImage reduced = cache.imageAtLevel(strip, 3);
    QCOMPARE(reduced.level, 2);
    QCOMPARE(reduced.image.size(), QSize(1, 1));
    QCOMPARE(cache.cachedPixels(), 2 + 1); // levels 2 x 1 and 1 x 1
}

void tst_DownsampleCache::halveSizesAndFormats_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("expectedFormat");
    QTest::newRow("grey stays grey") << int(QImage::Format_Grayscale8) << int(QImage::Format_Grayscale8);
    QTest::newRow("RGB32 becomes premultiplied RGBA")
        << int(QImage::Format_RGB32) << int(QImage::Format_RGBA8888_Premultiplied);
}

void tst_DownsampleCache::halveSizesAndFormats()
{
    QFETCH(int, format);
    QFETCH(int, expectedFormat);
    QImage image(5, 3, QImage::Format(format));
    image.fill(Qt::gray);
    for (const bool parallel : {false, true}) {
        const std::optional<QImage> half = DownsampleCache::halve(image, parallel);
        QVERIFY(half.has_value());
        QCOMPARE(half->size(), QSize(3, 2));
        QCOMPARE(int(half->format()), expectedFormat);
    }
}

void tst_DownsampleCache::uniformGreyKeepsItsValue()
{
    // Odd sizes exercise the repeated edge column and row.
    for (const QSize size : {QSize(5, 3), QSize(37, 70), QSize(1, 9)}) {
        // Beyond the edge a grey raster repeats its border, so all taps read 173 and the result
        // must match exactly, border included.
        const std::optional<QImage> half = DownsampleCache::halve(solidGrey(size.width(), size.height(), 173), true);
        QVERIFY(half.has_value());
        QCOMPARE(firstDifference(*half, solidGrey((size.width() + 1) / 2, (size.height() + 1) / 2, 173)), QString());
    }
}

void tst_DownsampleCache::uniformColourFadesAtTheEdges()
{
    const std::optional<QImage> half = DownsampleCache::halve(solidImage(16, 16, 200, 100, 0, 255), false);
    QVERIFY(half.has_value());
    QCOMPARE(half->size(), QSize(8, 8));
    // Output column 0 takes image columns -5 .. 6; the six inside taps sum to 0.94594...: an edge
    // pixel's alpha is 255 x 0.9459 + 0.5 truncated = 241, a corner's 255 x 0.9459^2 + 0.5 = 228.
    QCOMPARE(half->constScanLine(4)[3], uchar(241));
    QCOMPARE(half->constScanLine(0)[3], uchar(228));
    // Output column 4 reads image columns 3 to 14, and row 4 the same rows, so nothing transparent
    // is mixed in.
    QCOMPARE(half->constScanLine(4)[4 * 4 + 3], uchar(255)); // inside: all taps on the image
    QCOMPARE(half->constScanLine(4)[4 * 4 + 0], uchar(200));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uchar *pixel = half->constScanLine(y) + x * 4;
            QVERIFY(pixel[0] <= pixel[3] && pixel[1] <= pixel[3] && pixel[2] <= pixel[3]);
        }
}

void tst_DownsampleCache::halveFollowsTheKernel()
{
    // A single bright column at image column 7 of a 16-wide grey raster. Output column x reads
    // image columns 2x - 5 + t for taps t = 0 .. 11, so column 7 is tap t = 12 - 2x:
    // x = 1: tap 10, 0.015056143 x 255 = 3.84 -> 4; x = 2: tap 8, negative -> 0;
    // x = 3: tap 6, 0.44638538 x 255 = 113.8 -> 114; x = 4: tap 4, 0.13550529 x 255 = 34.55 -> 35;
    // x = 5: tap 2, negative -> 0; x = 6: tap 0, 0.94 -> 1. Vertically the columns are uniform.
    QImage line = solidGrey(16, 4, 0);
    for (int y = 0; y < 4; ++y)
        line.scanLine(y)[7] = 255;
    const std::optional<QImage> half = DownsampleCache::halve(line, false);
    QVERIFY(half.has_value());
    // Columns 0 and 7 would need taps 12 and −2, which the kernel does not have, so they see only
    // black.
    const uchar expected[8] = {0, 4, 0, 114, 35, 0, 1, 0};
    for (int x = 0; x < 8; ++x)
        QCOMPARE(int(half->constScanLine(1)[x]), int(expected[x]));
}

void tst_DownsampleCache::halveMatchesDefinition_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("grey");
    for (const bool grey : {false, true}) {
        const char *kind = grey ? "grey" : "colour";
        // Sides shorter than twelve pixels have taps past both edges at once: a 1 × 1 raster reads
        // columns −5 to 6, of which only column 0 exists.
        for (const QSize size : {QSize(1, 1), QSize(2, 1), QSize(5, 3), QSize(13, 1), QSize(1, 13), QSize(37, 70),
                                 QSize(66, 33), QSize(130, 41)})
            QTest::addRow("%s %dx%d", kind, size.width(), size.height()) << size << grey;
    }
}

void tst_DownsampleCache::halveMatchesDefinition()
{
    QFETCH(QSize, size);
    QFETCH(bool, grey);
    // The seed comes from the size alone, 5 × 131 + 3 = 658 for 5 × 3, so it is the same on every
    // run.
    const QImage image = randomRaster(size.width(), size.height(), grey, quint32(size.width() * 131 + size.height()));
    const QImage expected = referenceHalf(image);
    for (const bool parallel : {false, true}) {
        const std::optional<QImage> half = DownsampleCache::halve(image, parallel);
        QVERIFY(half.has_value());
        QCOMPARE(half->size(), expected.size());
        QCOMPARE(half->format(), expected.format());
        // One step of difference is allowed: the reference sums all 144 products in double
        // precision, and a value close to a half may round the other way under different
        // arithmetic.
        QVERIFY2(largestDifference(*half, expected) <= 1, qPrintable(QString::number(largestDifference(*half, expected))));
    }
}

void tst_DownsampleCache::concurrentLookups()
{
    // Many threads ask one small cache for levels of a few rasters at once, so lookups, halvings,
    // stores and evictions interleave. Every answer is the level a lone thread would have made.
    std::vector<QImage> images;
    std::vector<std::vector<QImage>> levels; // levels[i][k − 1]: level k of image i
    for (int i = 0; i < 6; ++i) {
        images.push_back(randomRaster(61 + 17 * i, 45 + 9 * i, i % 2 == 1, quint32(i + 1)));
        std::vector<QImage> chain;
        QImage last = images.back();
        // Each level is halved from the one before, not from the original, so rounding adds up as
        // it does along a chain of levels. The smallest raster, 61 × 45, reaches 1 × 1 in exactly
        // six halvings, so no chain here ends early.
        while (chain.size() < 6 && (last.width() > 1 || last.height() > 1)) {
            last = *DownsampleCache::halve(last, false);
            chain.push_back(last);
        }
        levels.push_back(chain);
    }
    // One lookup: image indexes both images and levels, and result is filled in by whichever
    // thread handles the request.
    struct Request
    {
        int image;
        int level;
        ReducedImage result;
    };
    std::vector<Request> requests;
    for (int n = 0; n < 240; ++n)
        requests.push_back({n % 6, 1 + (n * 7) % 6, {}});
    DownsampleCache cache(3'000); // room for a few entries: evictions run all the time
    // Each call writes only its own request and merely reads the rasters, so the cache is the one
    // object the threads contend for. The call blocks until all are done, which makes the plain
    // reads below valid.
    QtConcurrent::blockingMap(requests, [&](Request &r) { r.result = cache.imageAtLevel(images[size_t(r.image)], r.level); });
    for (const Request &r : requests) {
        const std::vector<QImage> &chain = levels[size_t(r.image)];
        QCOMPARE(r.result.level, std::min(r.level, int(chain.size())));
        QCOMPARE(firstDifference(r.result.image, chain[size_t(r.result.level) - 1]), QString());
    }
    QVERIFY(cache.entryCount() >= 1);
}

void tst_DownsampleCache::cachedLevelsAreReused()
{
    DownsampleCache cache(1'000'000);
    const QImage image = solidGrey(64, 64, 90);
    const ReducedImage deep = cache.imageAtLevel(image, 4);
    QCOMPARE(deep.level, 4);
    QCOMPARE(deep.image.size(), QSize(4, 4));
    const long long pixels = cache.cachedPixels();
    // Asking for level 4 stores every level on the way, 1360 pixels in all. The later lookups of
    // level 2 must leave this total unchanged.
    QCOMPARE(pixels, 32 * 32 + 16 * 16 + 8 * 8 + 4 * 4);
    const ReducedImage second = cache.imageAtLevel(image, 2);
    const ReducedImage again = cache.imageAtLevel(image, 2);
    QCOMPARE(second.level, 2);
    QCOMPARE(second.image.size(), QSize(16, 16));
    QCOMPARE(second.image.cacheKey(), again.image.cacheKey()); // the stored level, not a new halving
    QCOMPARE(cache.cachedPixels(), pixels);
    QCOMPARE(cache.imageDrawnAt(image, 0.2).cacheKey(), second.image.cacheKey()); // 0.2 -> level 2
}

void tst_DownsampleCache::evictsLeastRecentlyUsed()
{
    DownsampleCache cache(150);
    // All three rasters stay held to the end of the test, so an entry can only go because of the
    // budget. Each level 1 is 8 × 8 = 64 pixels: two fit into 150, three do not.
    const QImage a = solidGrey(16, 16, 1), b = solidGrey(16, 16, 2), c = solidGrey(16, 16, 3);
    cache.imageAtLevel(a, 1); // 64 pixels
    cache.imageAtLevel(b, 1); // 128
    cache.imageAtLevel(a, 1); // a is now the more recent
    cache.imageAtLevel(c, 1); // 192 > 150: b goes
    QVERIFY(cache.contains(a.cacheKey()));
    QVERIFY(!cache.contains(b.cacheKey()));
    QVERIFY(cache.contains(c.cacheKey()));
    QCOMPARE(cache.cachedPixels(), 128);
}

void tst_DownsampleCache::oversizedEntryStaysAlone()
{
    DownsampleCache cache(100);
    const QImage small = solidGrey(16, 16, 1), large = solidGrey(32, 32, 2);
    cache.imageAtLevel(small, 1);
    // The newest entry is kept even when it alone exceeds the budget of 100; the 64 pixels of the
    // small raster make way for it.
    const ReducedImage reduced = cache.imageAtLevel(large, 1); // 256 pixels alone
    QCOMPARE(reduced.level, 1);
    QCOMPARE(cache.entryCount(), size_t(1));
    QVERIFY(cache.contains(large.cacheKey()));
}

void tst_DownsampleCache::rastersNobodyHoldsAreLetGo()
{
    // A layer's pixels replaced many times (an edit repeated, its old pixels dropped by the
    // document and its history): the cache keeps no old raster alive, though its levels would
    // fit the budget, and the raster still held keeps its levels.
    DownsampleCache cache(1'000'000'000);
    const QImage kept = solidGrey(64, 64, 9);
    cache.imageAtLevel(kept, 2);
    QImage current;
    for (int edit = 0; edit < 60; ++edit) {
        // The assignment drops the test's last reference to the previous raster, which leaves its
        // entry open to removal at a later store.
        current = solidGrey(256, 256, edit);
        cache.imageAtLevel(current, 2);
    }
    QCOMPARE(cache.entryCount(), size_t(2));
    QVERIFY(cache.contains(kept.cacheKey()));
    QVERIFY(cache.contains(current.cacheKey()));
    QCOMPARE(cache.cachedPixels(), 32 * 32 + 16 * 16 + 128 * 128 + 64 * 64);

    // Among many small rasters the look is spread over the stores, and still finds them.
    for (int i = 0; i < 4000; ++i)
        cache.imageAtLevel(solidGrey(4, 4, i), 1);
    cache.imageAtLevel(current, 2);
    // A released raster may linger until a later store happens to look at it, so the bound is
    // loose: 2 + 500 + 1 = 503 entries after 4000 stores.
    QVERIFY(cache.entryCount() <= 2 + 4000 / 8 + 1);
    QVERIFY(cache.contains(kept.cacheKey()));
}

void tst_DownsampleCache::clearEmptiesTheTotal()
{
    DownsampleCache cache(1'000);
    cache.imageAtLevel(solidGrey(16, 16, 1), 1);
    cache.clear();
    QCOMPARE(cache.cachedPixels(), 0);
    const QImage b = solidGrey(16, 16, 2);
    cache.imageAtLevel(b, 2); // 64 + 16
    // Had clear() left the old 64 pixels in the count, this would read 144.
    QCOMPARE(cache.cachedPixels(), 80);
}

void tst_DownsampleCache::deferredLookups_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<long long>("inlinePixels");
    QTest::addColumn<int>("level");       // the level returned
    QTest::addColumn<QSize>("returned");  // its size
    QTest::addColumn<int>("noted");       // requests noted
    QTest::newRow("placeholder") << QSize(64, 64) << 2 << 0LL << 2 << QSize(16, 16) << 1;
    // The limit is inclusive: 64 × 64 is 4096 pixels, so the level is built during the lookup and
    // nothing is noted. With 4095 in the next row the same raster is deferred.
    QTest::newRow("within the inline pixels") << QSize(64, 64) << 2 << 4096LL << 2 << QSize(16, 16) << 0;
    QTest::newRow("one pixel short") << QSize(64, 64) << 2 << 4095LL << 2 << QSize(16, 16) << 1;
    QTest::newRow("placeholder at its limit") << QSize(4096, 1024) << 1 << 0LL << 1 << QSize(2048, 512) << 1;
    // Level 1 would be 2049 × 512 here, one column wider than the placeholder accepted in the row
    // above, so level 2 is returned although level 1 was asked for.
    QTest::newRow("placeholder goes deeper") << QSize(4098, 1024) << 1 << 0LL << 2 << QSize(1025, 256) << 1;
}

void tst_DownsampleCache::deferredLookups()
{
    QFETCH(QSize, size);
    QFETCH(int, wanted);
    QFETCH(long long, inlinePixels);
    QFETCH(int, level);
    QFETCH(QSize, returned);
    QFETCH(int, noted);
    DownsampleCache cache(100'000'000);
    const QImage image = solidGrey(size.width(), size.height(), 77);
    // Lookups made while this object lives are the deferred ones; without it imageAtLevel builds
    // the level before it returns.
    DownsampleCache::Deferral deferral(cache, inlinePixels);
    const ReducedImage result = cache.imageAtLevel(image, wanted);
    QCOMPARE(result.level, level);
    QCOMPARE(result.image.size(), returned);
    QCOMPARE(result.image.pixelColor(0, 0), QColor(77, 77, 77));
    const std::vector<DownsampleCache::Request> requests = deferral.takeRequests();
    QCOMPARE(int(requests.size()), noted);
    QCOMPARE(cache.contains(image.cacheKey()), noted == 0); // a placeholder is never stored
    // Requests that were taken but will not be built are given up here, so their levels no longer
    // count as being built.
    cache.finishBuilds(requests);
}

void tst_DownsampleCache::placeholderSamplesBlockCentres_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QImage::Format>("expectedFormat");
    QTest::newRow("premultiplied RGBA") << QImage::Format_RGBA8888_Premultiplied << QImage::Format_RGBA8888_Premultiplied;
    QTest::newRow("ARGB32") << QImage::Format_ARGB32 << QImage::Format_RGBA8888_Premultiplied;
    QTest::newRow("grey") << QImage::Format_Grayscale8 << QImage::Format_Grayscale8;
    // One-bit pixels share bytes and palette pixels are only table positions, so the sample has to
    // be the colour they stand for, not the stored bits.
    QTest::newRow("one bit") << QImage::Format_Mono << QImage::Format_RGBA8888_Premultiplied;
    QTest::newRow("palette") << QImage::Format_Indexed8 << QImage::Format_RGBA8888_Premultiplied;
}

void tst_DownsampleCache::placeholderSamplesBlockCentres()
{
    QFETCH(QImage::Format, format);
    QFETCH(QImage::Format, expectedFormat);
    // 5 × 3, pixel (x, y) black where x + y is even: level 1 is 3 × 2 and picks columns 1, 3, 4
    // (the block centre held to the last column) and rows 1, 2.
    QImage drawn(5, 3, QImage::Format_RGBA8888);
    drawn.fill(Qt::white);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            if ((x + y) % 2 == 0)
                drawn.setPixelColor(x, y, Qt::black);
    // These flags map each pixel to its nearest colour instead of scattering the error, so the
    // pattern survives in every format.
    const QImage image = drawn.convertToFormat(format, Qt::ThresholdDither | Qt::AvoidDither);
    const ReducedImage placeholder = DownsampleCache::sampled(image, 1);
    QCOMPARE(placeholder.level, 1);
    QCOMPARE(placeholder.image.format(), expectedFormat);
    QCOMPARE(placeholder.image.size(), QSize(3, 2));
    const int columns[3] = {1, 3, 4};
    const int rows[2] = {1, 2};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            QCOMPARE(placeholder.image.pixelColor(x, y), (columns[x] + rows[y]) % 2 == 0 ? QColor(Qt::black) : QColor(Qt::white));
}

// A raster large enough that its placeholder is sampled in bands on the pool, into memory an
// earlier surface let go of: every pixel is the block centre's, none the old memory's.
void tst_DownsampleCache::placeholderOfALargeRasterIsSampledWhole()
{
    // Starts with no kept memory, so the block released below is the one on offer for reuse.
    RasterScratch::clear();
    {
        // Same size and format as the placeholder to come. The inner scope ends its life before
        // the sampling starts, which is what lets its memory be taken again.
        QImage earlier = RasterScratch::take(1024, 768, QImage::Format_RGBA8888_Premultiplied);
        QVERIFY(!earlier.isNull());
        // Magenta marks the old memory: a band that was never written would still show it.
        earlier.fill(QColor(255, 0, 255));
    }
    const QImage image = noiseImage(2048, 1536, 9);
    const ReducedImage placeholder = DownsampleCache::sampled(image, 1);
    QCOMPARE(placeholder.level, 1);
    QCOMPARE(placeholder.image.size(), QSize(1024, 768));
    for (int y = 0; y < 768; ++y) {
        // Both rasters hold four bytes per pixel, so a whole pixel is compared as one number. The
        // sides are even, so the last centre, 2 × 1023 + 1 = 2047, needs no clamping.
        const auto *row = reinterpret_cast<const quint32 *>(placeholder.image.constScanLine(y));
        const auto *from = reinterpret_cast<const quint32 *>(image.constScanLine(2 * y + 1));
        for (int x = 0; x < 1024; ++x) {
            // Reports only the first wrong pixel and its position, without a macro check for each
            // of the 786432 pixels.
            if (row[x] != from[2 * x + 1])
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2 is not its block's centre").arg(x).arg(y)));
        }
    }
    // Drops the kept memory so that later tests do not start with it.
    RasterScratch::clear();
}

void tst_DownsampleCache::deferredLevelsAreBuiltOnce()
{
    DownsampleCache cache(1'000'000);
    const QImage image = noiseImage(40, 24, 5);
    std::vector<DownsampleCache::Request> requests;
    {
        // An inline limit of 0 defers every level that is not stored yet.
        DownsampleCache::Deferral deferral(cache, 0);
        cache.imageAtLevel(image, 3);
        cache.imageAtLevel(image, 3); // already noted
        requests = deferral.takeRequests();
    }
    QCOMPARE(requests.size(), size_t(1));
    {
        // A new Deferral starts with an empty list, so only the cache itself can know that the
        // level is already on its way.
        DownsampleCache::Deferral again(cache, 0);
        cache.imageAtLevel(image, 3); // still being built
        QVERIFY(again.takeRequests().empty());
    }
    QCOMPARE(cache.build(requests), 1);
    DownsampleCache::Deferral after(cache, 0);
    // The limit is still 0, so a missing level would be noted again. An empty list together with
    // level 3 shows that the build stored it.
    const ReducedImage built = cache.imageAtLevel(image, 3);
    QVERIFY(after.takeRequests().empty());
    QCOMPARE(built.level, 3);
    // A second cache without a Deferral builds the same level directly; the two ways must give
    // identical pixels.
    DownsampleCache direct(1'000'000);
    QCOMPARE(firstDifference(built.image, direct.imageAtLevel(image, 3).image), QString());
}

void tst_DownsampleCache::cachedLevelStandsIn()
{
    DownsampleCache cache(1'000'000);
    const QImage image = solidGrey(64, 64, 20);
    // Built at once, since no Deferral exists yet, and stored as a 32 × 32 level.
    const ReducedImage first = cache.imageAtLevel(image, 1);
    {
        DownsampleCache::Deferral deferral(cache, 0);
        // Level 3 is missing, but the stored level 1 is filtered and finer, so it is preferred to
        // a sampled placeholder. The equal cache key proves that it is the stored one.
        const ReducedImage stand = cache.imageAtLevel(image, 3);
        QCOMPARE(stand.level, 1);
        QCOMPARE(stand.image.cacheKey(), first.image.cacheKey());
        // Handed over, then given up without a build: the next paint notes it again.
        cache.finishBuilds(deferral.takeRequests());
    }
    DownsampleCache::Deferral later(cache, 0);
    cache.imageAtLevel(image, 3);
    // If the request given up above still counted as being built, this list would be empty and
    // level 3 would never be made.
    QCOMPARE(later.takeRequests().size(), size_t(1));
}

// QImage works without a GUI application, so a core application is enough here.
QTEST_GUILESS_MAIN(tst_DownsampleCache)
#include "tst_DownsampleCache.moc"
