#include "document/LayerBlendMode.h"
#include "filters/pixels/AdjustPixels.h"
#include "filters/pixels/InvertPixels.h"
#include "filters/pixels/LensPixels.h"
#include "filters/pixels/NoisePixels.h"
#include "raster/AlphaKernels.h"
#include "raster/BlurKernels.h"
#include "render/BlendKernels.h"
#include "render/HslBlend.h"
#include "raster/CpuFeatures.h"
#include "render/CoverKernels.h"
#include "render/DownsampleKernels.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

Q_DECLARE_METATYPE(LayerBlendMode)
Q_DECLARE_METATYPE(KernelBuild)

// Every kernel with vector builds against its scalar build, on the same seeded random buffers:
// odd widths (1, 7, 33, 257: a lone pixel, less than one vector, vectors plus a tail), rows
// starting off alignment and lying further apart than their pixels reach. The padding between
// rows is compared too, so a build writing past a row's end is caught.
class tst_SimdTwins : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void blendRows_data();
    void blendRows();
    void blendEdges_data();
    void blendEdges();
    void overRows_data();
    void overRows();
    void downsampleSumRows_data();
    void downsampleSumRows();
    void downsampleWiden_data();
    void downsampleWiden();
    void downsampleAcross_data();
    void downsampleAcross();
    void downsampleRow_data();
    void downsampleRow();
    void blurCopies_data();
    void blurCopies();
    void blurAcross_data();
    void blurAcross();
    void blurDown_data();
    void blurDown();
    void blurSmall_data();
    void blurSmall();
    void coverRows_data();
    void coverRows();
    void coverAlphaRows_data();
    void coverAlphaRows();
    void alphaRows_data();
    void alphaRows();
    void filterRows_data();
    void filterRows();
};

namespace {

// The modes the kernels blend by hand (the renderer's own list).
std::vector<LayerBlendMode> handBlendedModes()
{
    std::vector<LayerBlendMode> modes;
    for (const LayerBlendMode mode : allLayerBlendModes)
        if (HslBlend::handles(mode))
            modes.push_back(mode);
    return modes;
}

constexpr int kWidths[] = {1, 7, 33, 257};

const char *buildName(KernelBuild build)
{
    return build == KernelBuild::avx512 ? "avx512" : build == KernelBuild::avx2 ? "avx2" : "scalar";
}

// Skips the row when this processor cannot run the build, naming the kernels and the build left
// uncompared (the test function and its row).
#define SKIP_UNLESS_RUNS(build)                                                                            \
    do {                                                                                                   \
        if ((build) == KernelBuild::avx2 && !cpuHasAvx2())                                                 \
            QSKIP(qPrintable(notRun("AVX2")));                                                             \
        if ((build) == KernelBuild::avx512 && !cpuHasAvx512f())                                            \
            QSKIP(qPrintable(notRun("AVX-512F")));                                                         \
    } while (false)

// What a skipped row could not run: "This processor has no AVX-512F: blurDown (radius 3 avx512)
// is not compared here".
QString notRun(const char *feature)
{
    return QStringLiteral("This processor has no %1: %2 (%3) is not compared here")
        .arg(QLatin1String(feature), QLatin1String(QTest::currentTestFunction()),
             QLatin1String(QTest::currentDataTag()));
}

// The vector builds a kernel has, one data row each.
void addBuildRows(const char *name, bool hasAvx512)
{
    QTest::addRow("%s avx2", name) << KernelBuild::avx2;
    if (hasAvx512)
        QTest::addRow("%s avx512", name) << KernelBuild::avx512;
}

template<class Fn>
Fn pickBuild(KernelBuild which, Fn scalar, Fn avx2, Fn avx512 = nullptr)
{
    return which == KernelBuild::avx512 ? avx512 : which == KernelBuild::avx2 ? avx2 : scalar;
}

// Rows of `rowBytes` bytes, `bytesPerLine` apart (a few bytes more than the row, so that each row
// starts at another alignment), the first one `offset` bytes into the storage; the padding is
// random too.
struct Strided
{
    std::vector<uchar> storage;
    qsizetype bytesPerLine = 0;
    int offset = 0;

    // Byte planes get an odd stride (pad 13); rows of 32-bit pixels keep their words aligned, as
    // every raster's rows do (pad 12, offset a multiple of 4).
    Strided(int rowBytes, int height, int offset, QRandomGenerator &random, int pad = 13)
        : storage(size_t(offset) + size_t(rowBytes + pad) * size_t(height) + 16)
        , bytesPerLine(rowBytes + pad)
        , offset(offset)
    {
        for (uchar &b : storage)
            b = uchar(random.bounded(256));
    }
    uchar *row(int y) { return storage.data() + offset + y * bytesPerLine; }
    uchar *data() { return row(0); }
};

// Premultiplied RGBA pixels over width × height of a strided buffer: alphas 0, 255 and random
// ones about equally often, each colour byte random up to its alpha.
Strided premultipliedPixels(int width, int height, QRandomGenerator &random)
{
    Strided pixels(4 * width, height, 4, random, 12);
    for (int y = 0; y < height; ++y) {
        uchar *p = pixels.row(y);
        for (int x = 0; x < width; ++x, p += 4) {
            const int kind = random.bounded(3);
            const int alpha = kind == 0 ? 0 : kind == 1 ? 255 : random.bounded(256);
            for (int c = 0; c < 3; ++c)
                p[c] = uchar(random.bounded(alpha + 1));
            p[3] = uchar(alpha);
        }
    }
    return pixels;
}

std::vector<float> randomFloats(size_t n, float low, float high, QRandomGenerator &random)
{
    std::vector<float> out(n);
    for (float &v : out)
        v = low + float(random.generateDouble()) * (high - low);
    return out;
}

// Gaussian-like taps w0 … wr summing to about 1 over the full kernel.
std::vector<float> taps(int r)
{
    std::vector<float> w(size_t(r) + 1);
    float sum = 0;
    for (int k = 0; k <= r; ++k) {
        w[size_t(k)] = 1.f / float(1 + k * k);
        sum += k ? 2 * w[size_t(k)] : w[size_t(k)];
    }
    for (float &v : w)
        v /= sum;
    return w;
}

// Where two byte buffers first differ, for the failure message.
QByteArray firstDifference(const std::vector<uchar> &a, const std::vector<uchar> &b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return QByteArray("byte ") + QByteArray::number(qulonglong(i)) + ": scalar " + QByteArray::number(a[i]) +
                   ", vector " + QByteArray::number(b[i]);
    return "none";
}

QByteArray firstDifference(const std::vector<quint16> &a, const std::vector<quint16> &b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return QByteArray("word ") + QByteArray::number(qulonglong(i)) + ": scalar " + QByteArray::number(a[i]) +
                   ", vector " + QByteArray::number(b[i]);
    return "none";
}

QByteArray firstDifference(const std::vector<float> &a, const std::vector<float> &b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return QByteArray("float ") + QByteArray::number(qulonglong(i)) + ": scalar " +
                   QByteArray::number(a[i], 'g', 9) + ", vector " + QByteArray::number(b[i], 'g', 9);
    return "none";
}

#define COMPARE_BUFFERS(scalar, vector, context)                                                        \
    QVERIFY2((scalar) == (vector) || std::memcmp((scalar).data(), (vector).data(),                       \
                                                 (scalar).size() * sizeof((scalar)[0])) == 0,            \
             QByteArray(QByteArray(context) + ", first difference at " + firstDifference(scalar, vector)).constData())

} // namespace

void tst_SimdTwins::initTestCase()
{
    qInfo("Processor: AVX2 %s, AVX-512F %s; the kernels run their %s builds", cpuHasAvx2() ? "yes" : "no",
          cpuHasAvx512f() ? "yes" : "no", buildName(kernelBuild()));
}

void tst_SimdTwins::blendRows_data()
{
    QTest::addColumn<LayerBlendMode>("mode");
    QTest::addColumn<bool>("covered");
    QTest::addColumn<KernelBuild>("build");
    QTest::addColumn<bool>("greys"); // every other pixel of both sides grey
    for (const LayerBlendMode mode : handBlendedModes()) {
        for (const bool covered : {false, true}) {
            for (const KernelBuild which : {KernelBuild::avx2, KernelBuild::avx512}) {
                QTest::addRow("%s%s %s", qPrintable(rawValue(mode)), covered ? " covered" : "", buildName(which))
                    << mode << covered << which << false;
            }
        }
    }
    // The modes blended along a colour's direction meet greys (no direction) and full saturation
    // (clipped at both ends) far more often in pictures than in random pixels.
    for (const LayerBlendMode mode : {LayerBlendMode::hue, LayerBlendMode::saturation, LayerBlendMode::color,
                                      LayerBlendMode::luminosity, LayerBlendMode::vividLight}) {
        for (const KernelBuild which : {KernelBuild::avx2, KernelBuild::avx512})
            QTest::addRow("%s greys %s", qPrintable(rawValue(mode)), buildName(which)) << mode << true << which << true;
    }
}

// The vector builds, whose sums are contracted into fused multiply-adds, may differ from the
// scalar build by 1 level where a sum lies at a rounding boundary, and by no more.
void tst_SimdTwins::blendRows()
{
    QFETCH(LayerBlendMode, mode);
    QFETCH(bool, covered);
    QFETCH(KernelBuild, build);
    QFETCH(bool, greys);
    SKIP_UNLESS_RUNS(build);
    if (build == KernelBuild::avx2 && !cpuHasFma())
        QSKIP(qPrintable(notRun("FMA")));
    const auto vectorBuild = pickBuild(build, blend_rows_covered_scalar, blend_rows_covered_avx2, blend_rows_covered_avx512);

    QRandomGenerator random(0x5eed0000u + uint(mode) * 4 + uint(covered) + 2 * uint(greys));
    // Every other pixel grey, its colour bytes all equal; every fourth one of those at full alpha
    // and either black or its alpha in one channel (fully saturated).
    const auto withGreys = [&](Strided &pixels, int width, int height) {
        for (int y = 0; greys && y < height; ++y) {
            uchar *p = pixels.row(y);
            for (int x = 0; x < width; ++x, p += 4) {
                if (x % 2 == 0) {
                    p[1] = p[2] = p[0];
                } else if (x % 4 == 1) {
                    p[3] = 255;
                    p[0] = 255;
                    p[1] = p[2] = 0;
                }
            }
        }
    };
    const int height = 3;
    for (const int width : kWidths) {
        for (const float opacity : {1.f, 0.37f}) {
            for (const bool inPlace : {false, true}) {
                Strided backdrop = premultipliedPixels(width, height, random);
                Strided source = premultipliedPixels(width, height, random);
                withGreys(backdrop, width, height);
                withGreys(source, width, height);
                Strided cover(width, height, 1, random);
                Strided scalarOut = inPlace ? backdrop : Strided(4 * width, height, 8, random, 12);
                Strided vectorOut = scalarOut;
                const uchar *k = covered ? cover.data() : nullptr;
                const auto run = [&](auto fn, Strided &out) {
                    const uchar *from = inPlace ? out.data() : backdrop.data();
                    fn(out.data(), out.bytesPerLine, from, backdrop.bytesPerLine, source.data(), source.bytesPerLine,
                       k, cover.bytesPerLine, width, height, mode, opacity);
                };
                run(blend_rows_covered_scalar, scalarOut);
                run(vectorBuild, vectorOut);
                const QByteArray context = "width " + QByteArray::number(width) + ", opacity " +
                                           QByteArray::number(opacity) + (inPlace ? ", in place" : "");
                for (size_t i = 0; i < scalarOut.storage.size(); ++i) {
                    QVERIFY2(std::abs(int(scalarOut.storage[i]) - int(vectorOut.storage[i])) <= 1,
                             QByteArray(context + ", " + firstDifference(scalarOut.storage, vectorOut.storage))
                                 .constData());
                }
            }
        }
    }
}

// Every pair of pixels whose bytes sit where the modes switch formula or divide by nothing: each
// colour 0, 1, half, one below or equal to its alpha, for alphas 0, 1, 2, 128, 254 and 255 (so
// 2·Cs = 1, Cs = 1, Cb = 0 and Cb + Cs = 1 exactly all occur, and colours at those points meet
// every other side). Random bytes seldom land there; a vector build that decides one of those
// cases differently from the scalar one shows here.
void tst_SimdTwins::blendEdges_data()
{
    QTest::addColumn<LayerBlendMode>("mode");
    QTest::addColumn<KernelBuild>("build");
    for (const LayerBlendMode mode : handBlendedModes()) {
        for (const KernelBuild which : {KernelBuild::avx2, KernelBuild::avx512})
            QTest::addRow("%s %s", qPrintable(rawValue(mode)), buildName(which)) << mode << which;
    }
}

void tst_SimdTwins::blendEdges()
{
    QFETCH(LayerBlendMode, mode);
    QFETCH(KernelBuild, build);
    SKIP_UNLESS_RUNS(build);
    if (build == KernelBuild::avx2 && !cpuHasFma())
        QSKIP(qPrintable(notRun("FMA")));
    const auto vectorBuild = pickBuild(build, blend_rows_covered_scalar, blend_rows_covered_avx2, blend_rows_covered_avx512);

    std::vector<quint32> edges;
    for (const int alpha : {0, 1, 2, 128, 254, 255}) {
        const int levels[] = {0, 1, alpha / 2, std::max(alpha - 1, 0), alpha};
        for (int i = 0; i < 5; ++i) {
            const uchar pixel[4] = {uchar(levels[i]), uchar(levels[(i + 2) % 5]), uchar(levels[(i + 4) % 5]),
                                    uchar(alpha)};
            quint32 word;
            std::memcpy(&word, pixel, 4);
            edges.push_back(word);
        }
    }
    // Row y pairs backdrop pixel y with every source pixel.
    const int side = int(edges.size());
    std::vector<quint32> backdrop, source;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            backdrop.push_back(edges[size_t(y)]);
            source.push_back(edges[size_t(x)]);
        }
    }
    const qsizetype stride = 4 * side;
    for (const float opacity : {1.f, 0.5f}) {
        std::vector<uchar> scalarOut(backdrop.size() * 4), vectorOut(backdrop.size() * 4);
        const auto run = [&](auto fn, std::vector<uchar> &out) {
            fn(out.data(), stride, reinterpret_cast<const uchar *>(backdrop.data()), stride,
               reinterpret_cast<const uchar *>(source.data()), stride, nullptr, 0, side, side, mode, opacity);
        };
        run(blend_rows_covered_scalar, scalarOut);
        run(vectorBuild, vectorOut);
        const QByteArray context = "opacity " + QByteArray::number(opacity);
        for (size_t i = 0; i < scalarOut.size(); ++i) {
            QVERIFY2(std::abs(int(scalarOut[i]) - int(vectorOut[i])) <= 1, // as blendRows
                     QByteArray(context + ", " + firstDifference(scalarOut, vectorOut)).constData());
        }
    }
}

void tst_SimdTwins::overRows_data()
{
    QTest::addColumn<uint>("opacity");
    QTest::addColumn<KernelBuild>("build");
    for (const uint opacity : {0u, 1u, 128u, 255u}) {
        QTest::addRow("opacity %u avx2", opacity) << opacity << KernelBuild::avx2;
        QTest::addRow("opacity %u avx512", opacity) << opacity << KernelBuild::avx512;
    }
}

void tst_SimdTwins::overRows()
{
    QFETCH(uint, opacity);
    QFETCH(KernelBuild, build);
    SKIP_UNLESS_RUNS(build);
    if (build == KernelBuild::avx512 && !cpuHasAvx512bwVl())
        QSKIP(qPrintable(notRun("AVX-512 BW and VL")));
    const auto vectorBuild = pickBuild(build, over_rows_covered_scalar, over_rows_covered_avx2, over_rows_covered_avx512);

    QRandomGenerator random(0x0e4e0000u + opacity);
    const int height = 3;
    // Valid premultiplied sources, then random bytes (colour above alpha, as a row may hold).
    for (const bool valid : {true, false})
    for (const int width : kWidths) {
        Strided source = valid ? premultipliedPixels(width, height, random) : Strided(4 * width, height, 4, random, 12);
        Strided cover(width, height, 1, random);
        // Spans without coverage: the middle row, and runs of the last.
        for (int x = 0; x < width; ++x) {
            cover.row(1)[x] = 0;
            if (x % 40 < 23)
                cover.row(2)[x] = 0;
        }
        Strided scalarOut = premultipliedPixels(width, height, random);
        Strided vectorOut = scalarOut;
        const auto run = [&](auto fn, Strided &out) {
            fn(out.data(), out.bytesPerLine, source.data(), source.bytesPerLine, cover.data(),
               cover.bytesPerLine, width, height, opacity);
        };
        Strided coveringOut = scalarOut;
        Strided coveringVectorOut = scalarOut;
        run(over_rows_covered_scalar, scalarOut);
        run(vectorBuild, vectorOut);
        COMPARE_BUFFERS(scalarOut.storage, vectorOut.storage, "width " + QByteArray::number(width));

        // The fused build draws the same bytes and leaves each drawn pixel's alpha as its level.
        Strided scalarLevel(width, height, 1, random);
        Strided vectorLevel = scalarLevel;
        const auto cover_run = [&](auto fn, Strided &out, Strided &level) {
            fn(out.data(), out.bytesPerLine, source.data(), source.bytesPerLine, cover.data(), cover.bytesPerLine,
               level.data(), level.bytesPerLine, width, height, opacity);
        };
        cover_run(over_rows_covering_scalar, coveringOut, scalarLevel);
        cover_run(pickBuild(build, over_rows_covering_scalar, over_rows_covering_avx2, over_rows_covering_avx512),
                  coveringVectorOut, vectorLevel);
        COMPARE_BUFFERS(scalarOut.storage, coveringOut.storage, "covering, width " + QByteArray::number(width));
        COMPARE_BUFFERS(scalarOut.storage, coveringVectorOut.storage,
                        "covering vector, width " + QByteArray::number(width));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint k = uint(cover.data()[y * cover.bytesPerLine + x]);
                const uint a = uint(source.data()[y * source.bytesPerLine + 4 * x + 3]);
                const uint expected = (a * ((k * opacity + 127) / 255) + 127) / 255;
                QCOMPARE(uint(scalarLevel.data()[y * scalarLevel.bytesPerLine + x]), expected);
                QCOMPARE(uint(vectorLevel.data()[y * vectorLevel.bytesPerLine + x]), expected);
            }
        }
    }
}

void tst_SimdTwins::downsampleSumRows_data()
{
    QTest::addColumn<KernelBuild>("build");
    addBuildRows("sum rows", false);
}

void tst_SimdTwins::downsampleSumRows()
{
    QFETCH(KernelBuild, build);
    SKIP_UNLESS_RUNS(build);
    QRandomGenerator random(0xd0e50001u);
    // Sample counts of grey and RGBA rows, the 12 source rows each starting at another offset.
    for (const int n : {1, 7, 33, 257, 4 * 257}) {
        std::vector<std::vector<uchar>> rows;
        const uchar *ring[12];
        for (int t = 0; t < 12; ++t) {
            rows.emplace_back(size_t(n + t + 1));
            for (uchar &b : rows.back())
                b = uchar(random.bounded(256));
            ring[t] = rows.back().data() + t + 1;
        }
        // Extremes too: all 0 or all 255 in the first samples.
        if (n >= 33) {
            for (int t = 0; t < 12; ++t) {
                std::memset(rows[size_t(t)].data() + t + 1, 255, 16);
                std::memset(rows[size_t(t)].data() + t + 17, 0, 8);
            }
        }
        std::vector<qint16> scalar(size_t(n) + 3, 77), vector(size_t(n) + 3, 77);
        downsample_sum_rows_scalar(ring, n, scalar.data() + 1);
        downsample_sum_rows_avx2(ring, n, vector.data() + 1);
        QVERIFY2(scalar == vector, qPrintable(QStringLiteral("%1 samples").arg(n)));
    }
}

void tst_SimdTwins::downsampleWiden_data()
{
    QTest::addColumn<KernelBuild>("build");
    addBuildRows("widen", false);
}

void tst_SimdTwins::downsampleWiden()
{
    QFETCH(KernelBuild, build);
    SKIP_UNLESS_RUNS(build);
    QRandomGenerator random(0xd0e50002u);
    for (const int n : {1, 7, 33, 257, 4 * 257}) {
        std::vector<qint16> in(size_t(n) + 1);
        for (qint16 &v : in)
            v = qint16(random.bounded(-32768, 32768));
        std::vector<float> scalar(size_t(n) + 2, -1.f), vector(size_t(n) + 2, -1.f);
        downsample_widen_scalar(in.data() + 1, n, scalar.data() + 1);
        downsample_widen_avx2(in.data() + 1, n, vector.data() + 1);
        COMPARE_BUFFERS(scalar, vector, QByteArray::number(n) + " samples");
    }
}

void tst_SimdTwins::downsampleAcross_data()
{
    QTest::addColumn<KernelBuild>("build");
    addBuildRows("across", false);
}

void tst_SimdTwins::downsampleAcross()
{
    QFETCH(KernelBuild, build);
    SKIP_UNLESS_RUNS(build);
    QRandomGenerator random(0xd0e50003u);
    for (const int outWidth : kWidths) {
        // Sums of a source row of 2 × outWidth pixels with the pads, in 64ths as the vertical pass
        // leaves them (a little below 0 to above 255 where the lobes ring), one float off alignment.
        const size_t floats = size_t(4) * size_t(2 * outWidth + 2 * kDownsamplePad);
        std::vector<float> sum = randomFloats(floats + 1, -20.f, 300.f, random);
        for (float &v : sum)
            v = std::round(v * 64.f) / 64.f;
        std::vector<uchar> scalar(size_t(4 * outWidth) + 8, 0xa5), vector = scalar;
        downsample_across_rgba_scalar(sum.data() + 1, outWidth, scalar.data() + 3);
        downsample_across_rgba_avx2(sum.data() + 1, outWidth, vector.data() + 3);
        COMPARE_BUFFERS(scalar, vector, "output width " + QByteArray::number(outWidth));
    }
}

void tst_SimdTwins::downsampleRow_data()
{
    QTest::addColumn<KernelBuild>("build");
    addBuildRows("rows", true);
}

// Whole RGBA output rows, both passes, against the scalar build: one to three rows at once,
// premultiplied pixels with transparent rows among them, widths odd and even (the widest ones in
// several stretches of columns), and the bytes either side of each output row.
void tst_SimdTwins::downsampleRow()
{
    QFETCH(KernelBuild, build);
    SKIP_UNLESS_RUNS(build);
    if (build == KernelBuild::avx512 && !cpuHasAvx512bwVl())
        QSKIP(qPrintable(notRun("AVX-512 BW and VL")));
    const auto vectorBuild = pickBuild(build, downsample_rows_rgba_scalar, downsample_rows_rgba_avx2,
                                       downsample_rows_rgba_avx512);
    QRandomGenerator random(0xd0e50004u);
    for (const int rows : {1, 2, 3}) {
        for (const int width : {1, 2, 7, 8, 9, 33, 64, 255, 257, 300, 1001, 4099, 4500}) {
            const int sourceRows = 2 * rows + 10;
            Strided pixels = premultipliedPixels(width, sourceRows, random);
            const std::vector<uchar> zero(size_t(4 * width), 0);
            std::vector<const uchar *> ring;
            for (int t = 0; t < sourceRows; ++t)
                ring.push_back(t == 2 || t == sourceRows - 3 ? zero.data() : pixels.row(t));
            const int outWidth = (width + 1) / 2;
            std::vector<qint16> fixed(size_t(4 * width));
            std::vector<float> scratch(size_t(rows) * downsampleRowFloats(width), -7.f);
            // Output rows 4 × outWidth + 8 bytes apart, each written from its fourth byte.
            const size_t stride = size_t(4 * outWidth) + 8;
            std::vector<uchar> scalar(stride * size_t(rows), 0xa5), vector = scalar;
            std::vector<uchar *> scalarRows, vectorRows;
            for (int r = 0; r < rows; ++r) {
                scalarRows.push_back(scalar.data() + stride * size_t(r) + 3);
                vectorRows.push_back(vector.data() + stride * size_t(r) + 3);
            }
            downsample_rows_rgba_scalar(ring.data(), rows, width, fixed.data(), scratch.data(), scalarRows.data());
            std::fill(scratch.begin(), scratch.end(), -7.f);
            vectorBuild(ring.data(), rows, width, fixed.data(), scratch.data(), vectorRows.data());
            COMPARE_BUFFERS(scalar, vector,
                            QByteArray::number(rows) + " rows, width " + QByteArray::number(width));
        }
    }
}

void tst_SimdTwins::blurCopies_data()
{
    QTest::addColumn<KernelBuild>("build");
    addBuildRows("copies", true);
}

// blur_widen, motion_start and motion_add.
void tst_SimdTwins::blurCopies()
{
    QFETCH(KernelBuild, build);
    SKIP_UNLESS_RUNS(build);
    const auto widen = pickBuild(build, blur_widen_scalar, blur_widen_avx2, blur_widen_avx512);
    const auto start = pickBuild(build, motion_start_scalar, motion_start_avx2, motion_start_avx512);
    const auto add = pickBuild(build, motion_add_scalar, motion_add_avx2, motion_add_avx512);
    QRandomGenerator random(0xb1a40001u);
    for (const int width : kWidths) {
        const int n = 4 * width;
        Strided source(n, 1, 3, random);
        const float w = float(random.generateDouble());
        std::vector<float> scalar(size_t(n) + 2, -1.f), vector = scalar;

        blur_widen_scalar(source.data(), n, scalar.data() + 1);
        widen(source.data(), n, vector.data() + 1);
        COMPARE_BUFFERS(scalar, vector, "blur_widen, " + QByteArray::number(n) + " samples");

        motion_start_scalar(source.data(), n, w, scalar.data() + 1);
        start(source.data(), n, w, vector.data() + 1);
        COMPARE_BUFFERS(scalar, vector, "motion_start, " + QByteArray::number(n) + " samples");

        motion_add_scalar(source.data() + 1, n, 0.3f * w, scalar.data() + 1);
        add(source.data() + 1, n, 0.3f * w, vector.data() + 1);
        COMPARE_BUFFERS(scalar, vector, "motion_add, " + QByteArray::number(n) + " samples");
    }
}

void tst_SimdTwins::blurAcross_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("radius");
    QTest::addColumn<KernelBuild>("build");
    for (const int step : {1, 4}) {
        for (const int radius : {1, 3, 12}) {
            QTest::addRow("step %d radius %d avx2", step, radius) << step << radius << KernelBuild::avx2;
            QTest::addRow("step %d radius %d avx512", step, radius) << step << radius << KernelBuild::avx512;
        }
    }
}

void tst_SimdTwins::blurAcross()
{
    QFETCH(int, step);
    QFETCH(int, radius);
    QFETCH(KernelBuild, build);
    SKIP_UNLESS_RUNS(build);
    if (build == KernelBuild::avx2 && !cpuHasFma())
        QSKIP(qPrintable(notRun("FMA")));
    const auto vectorBuild = pickBuild(build, blur_across_scalar, blur_across_avx2, blur_across_avx512);
    QRandomGenerator random(0xb1a40002u + uint(step * 100 + radius));
    const std::vector<float> w = taps(radius);
    // Sample counts of a strip (at most 128) and beyond, with one full run of 64 and a tail.
    for (const int n : {1, 7, 33, 64, 100, 128, 257}) {
        const int reach = step * radius;
        const std::vector<float> row = randomFloats(size_t(n + 2 * reach) + 1, 0.f, 255.f, random);
        std::vector<float> scalar(size_t(n) + 2, -1.f), vector = scalar;
        blur_across_scalar(row.data() + 1 + reach, n, step, w.data(), radius, scalar.data() + 1);
        vectorBuild(row.data() + 1 + reach, n, step, w.data(), radius, vector.data() + 1);
        COMPARE_BUFFERS(scalar, vector, QByteArray::number(n) + " samples");
    }
}

void tst_SimdTwins::blurDown_data()
{
    QTest::addColumn<int>("radius");
    QTest::addColumn<KernelBuild>("build");
    for (const int radius : {1, 3, 12}) {
        QTest::addRow("radius %d avx2", radius) << radius << KernelBuild::avx2;
        QTest::addRow("radius %d avx512", radius) << radius << KernelBuild::avx512;
    }
}

void tst_SimdTwins::blurDown()
{
    QFETCH(int, radius);
    QFETCH(KernelBuild, build);
    SKIP_UNLESS_RUNS(build);
    if (build == KernelBuild::avx2 && !cpuHasFma())
        QSKIP(qPrintable(notRun("FMA")));
    const auto vectorBuild = pickBuild(build, blur_down_rows_scalar, blur_down_rows_avx2, blur_down_rows_avx512);
    QRandomGenerator random(0xb1a40003u + uint(radius));
    const std::vector<float> w = taps(radius);
    // Output rows in whole groups of every build and with rows left over.
    for (const int rows : {1, 3, 8, 11, 56}) {
        for (const int m : {1, 7, 33, 64, 100, 128}) {
            // The window of 2r + rows rows, blurBlock floats apart; values from below 0 to above
            // 255 so that both clamps are met.
            const std::vector<float> window =
                randomFloats(size_t(2 * radius + rows) * size_t(blurBlock), -30.f, 290.f, random);
            const float *centre = window.data() + size_t(radius) * size_t(blurBlock);
            // Output rows further apart than their samples, the gaps compared too.
            const qsizetype stride = m + 5;
            std::vector<uchar> scalar(size_t(stride) * size_t(rows) + 8, 0xa5), vector = scalar;
            blur_down_rows_scalar(centre, w.data(), radius, m, rows, scalar.data() + 3, stride);
            vectorBuild(centre, w.data(), radius, m, rows, vector.data() + 3, stride);
            COMPARE_BUFFERS(scalar, vector,
                            QByteArray::number(rows) + " rows of " + QByteArray::number(m) + " samples");
        }
    }
}

void tst_SimdTwins::blurSmall_data()
{
    QTest::addColumn<int>("radius");
    QTest::addColumn<KernelBuild>("build");
    for (const int radius : {1, 3, 30}) {
        QTest::addRow("radius %d avx2", radius) << radius << KernelBuild::avx2;
        QTest::addRow("radius %d avx512", radius) << radius << KernelBuild::avx512;
    }
}

// blur_small_down and blur_small_across: the 16-bit rows of the small-radius blur, over sample
// counts within one group of the vector builds, across several and with a tail, and sums near the
// top of the signed word range (where a build that let a product or a sum overflow differently
// would differ), with samples beyond it too.
void tst_SimdTwins::blurSmall()
{
    QFETCH(int, radius);
    QFETCH(KernelBuild, build);
    SKIP_UNLESS_RUNS(build);
    if (build == KernelBuild::avx512 && !cpuHasAvx512bwVl())
        QSKIP(qPrintable(notRun("AVX-512 BW and VL")));
    const auto down = pickBuild(build, blur_small_down_scalar, blur_small_down_avx2, blur_small_down_avx512);
    const auto across = pickBuild(build, blur_small_across_scalar, blur_small_across_avx2, blur_small_across_avx512);
    QRandomGenerator random(0xb1a40004u + uint(radius));
    const std::vector<float> w = taps(radius);
    std::vector<qint16> q(w.size());
    long sum = 0;
    for (size_t k = 0; k < w.size(); ++k) {
        q[k] = qint16(std::lround(double(w[k]) * (k ? 65536.0 : 32768.0)));
        sum += q[k];
    }
    q[0] = qint16(q[0] + 32768 - sum);
    for (const int n : {1, 7, 33, 64, 512, 600, 1100}) {
        // 2r + 1 byte rows, each starting one byte off the last; the first ones all 255.
        std::vector<std::vector<uchar>> rows;
        std::vector<const uchar *> pointers;
        for (int i = 0; i < 2 * radius + 1; ++i) {
            rows.emplace_back(size_t(n + i + 1));
            for (uchar &b : rows.back())
                b = i < 2 ? 255 : uchar(random.bounded(256));
        }
        for (int i = 0; i < 2 * radius + 1; ++i)
            pointers.push_back(rows[size_t(i)].data() + 1 + i);
        std::vector<quint16> scalarLine(size_t(n) + 2, 0xa5a5), vectorLine = scalarLine;
        blur_small_down_scalar(pointers.data(), q.data(), radius, n, scalarLine.data() + 1);
        down(pointers.data(), q.data(), radius, n, vectorLine.data() + 1);
        COMPARE_BUFFERS(scalarLine, vectorLine, "down, " + QByteArray::number(n) + " samples");

        for (const int step : {1, 4}) {
            const int reach = step * radius;
            std::vector<quint16> line(size_t(n + 2 * reach) + 1);
            for (size_t i = 0; i < line.size(); ++i)
                line[i] = i % 7 == 3 ? quint16(random.bounded(65536))
                          : i % 3   ? quint16(32640 + random.bounded(64))
                                    : quint16(random.bounded(32700));
            std::vector<uchar> scalar(size_t(n) + 8, 0xa5), vector = scalar;
            blur_small_across_scalar(line.data() + 1 + reach, n, step, q.data(), radius, scalar.data() + 3);
            across(line.data() + 1 + reach, n, step, q.data(), radius, vector.data() + 3);
            COMPARE_BUFFERS(scalar, vector, "across, step " + QByteArray::number(step) + ", " + QByteArray::number(n) + " samples");
        }
    }
}

void tst_SimdTwins::coverRows_data()
{
    QTest::addColumn<KernelBuild>("build");
    QTest::addColumn<bool>("withCover");
    QTest::addColumn<bool>("withClip");
    for (const KernelBuild build : {KernelBuild::avx2, KernelBuild::avx512}) {
        QTest::addRow("cover %s", buildName(build)) << build << true << false;
        QTest::addRow("clip %s", buildName(build)) << build << false << true;
        QTest::addRow("cover and clip %s", buildName(build)) << build << true << true;
    }
}

void tst_SimdTwins::coverRows()
{
    QFETCH(KernelBuild, build);
    QFETCH(bool, withCover);
    QFETCH(bool, withClip);
    SKIP_UNLESS_RUNS(build);
    if (build == KernelBuild::avx512 && !cpuHasAvx512bwVl())
        QSKIP(qPrintable(notRun("AVX-512 BW and VL")));
    const auto vectorBuild = pickBuild(build, cover_rows_scalar, cover_rows_avx2, cover_rows_avx512);

    QRandomGenerator random(0x0c07e500u + (withCover ? 1u : 0u) + (withClip ? 2u : 0u));
    const int height = 3;
    for (const int width : kWidths) {
        Strided cover(width, height, 1, random);
        Strided clip(width, height, 3, random);
        Strided scalarOut = premultipliedPixels(width, height, random);
        Strided vectorOut = scalarOut;
        const auto run = [&](auto fn, Strided &out) {
            fn(out.data(), out.bytesPerLine, withCover ? cover.data() : nullptr, cover.bytesPerLine,
               withClip ? clip.data() : nullptr, clip.bytesPerLine, width, height);
        };
        run(cover_rows_scalar, scalarOut);
        run(vectorBuild, vectorOut);
        COMPARE_BUFFERS(scalarOut.storage, vectorOut.storage, "width " + QByteArray::number(width));
    }
}

void tst_SimdTwins::coverAlphaRows_data()
{
    QTest::addColumn<KernelBuild>("build");
    QTest::addColumn<bool>("withClip");
    QTest::addRow("alpha avx2") << KernelBuild::avx2 << false;
    QTest::addRow("alpha and clip avx2") << KernelBuild::avx2 << true;
}

void tst_SimdTwins::coverAlphaRows()
{
    QFETCH(KernelBuild, build);
    QFETCH(bool, withClip);
    SKIP_UNLESS_RUNS(build);

    QRandomGenerator random(0x0a1fa000u + (withClip ? 1u : 0u));
    const int height = 3;
    for (const int width : kWidths) {
        Strided pixels = premultipliedPixels(width, height, random);
        Strided clip(width, height, 3, random);
        Strided scalarOut(width, height, 2, random);
        Strided vectorOut = scalarOut;
        const auto run = [&](auto fn, Strided &out) {
            fn(out.data(), out.bytesPerLine, pixels.data(), pixels.bytesPerLine, withClip ? clip.data() : nullptr,
               clip.bytesPerLine, width, height);
        };
        run(cover_alpha_rows_scalar, scalarOut);
        run(cover_alpha_rows_avx2, vectorOut);
        COMPARE_BUFFERS(scalarOut.storage, vectorOut.storage, "width " + QByteArray::number(width));
    }
}

void tst_SimdTwins::alphaRows_data()
{
    QTest::addColumn<KernelBuild>("build");
    addBuildRows("alpha", true);
}

// Unpremultiplying to opaque colour and restoring an alpha: seeded random pixels (valid and not
// validly premultiplied ones: the padding bytes too), then every colour byte beside every alpha.
void tst_SimdTwins::alphaRows()
{
    QFETCH(KernelBuild, build);
    SKIP_UNLESS_RUNS(build);
    const auto unpremultiply = pickBuild(build, layer_unpremultiply_opaque_scalar, layer_unpremultiply_opaque_avx2,
                                         layer_unpremultiply_opaque_avx512);
    const auto restore =
        pickBuild(build, layer_restore_alpha_scalar, layer_restore_alpha_avx2, layer_restore_alpha_avx512);

    QRandomGenerator random(0x0a1fa100u);
    const auto compare = [&](Strided pixels, Strided &alpha, int width, int height, const QByteArray &context) {
        Strided scalarOut = pixels;
        Strided vectorOut = pixels;
        layer_unpremultiply_opaque_scalar(scalarOut.data(), size_t(scalarOut.bytesPerLine), size_t(width),
                                          size_t(height));
        unpremultiply(vectorOut.data(), size_t(vectorOut.bytesPerLine), size_t(width), size_t(height));
        COMPARE_BUFFERS(scalarOut.storage, vectorOut.storage, context + ", unpremultiplied");
        scalarOut = pixels;
        vectorOut = pixels;
        layer_restore_alpha_scalar(scalarOut.data(), size_t(scalarOut.bytesPerLine), alpha.data(),
                                   size_t(alpha.bytesPerLine), size_t(width), size_t(height));
        restore(vectorOut.data(), size_t(vectorOut.bytesPerLine), alpha.data(), size_t(alpha.bytesPerLine),
                size_t(width), size_t(height));
        COMPARE_BUFFERS(scalarOut.storage, vectorOut.storage, context + ", alpha restored");
    };
    const int height = 3;
    for (const int width : kWidths) {
        Strided alpha(width, height, 2, random);
        Strided invalid(4 * width, height, 4, random, 12);
        compare(premultipliedPixels(width, height, random), alpha, width, height, "width " + QByteArray::number(width));
        compare(invalid, alpha, width, height, "not premultiplied, width " + QByteArray::number(width));
    }
    // Pixel (c, a): colour bytes c, 255 − c and c, alpha a; the alphas to restore run the other way.
    Strided every(4 * 256, 256, 4, random, 12);
    Strided alpha(256, 256, 2, random);
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
            uchar *p = every.row(a) + 4 * c;
            p[0] = uchar(c);
            p[1] = uchar(255 - c);
            p[2] = uchar(c);
            p[3] = uchar(a);
            alpha.row(a)[c] = uchar(255 - a);
        }
    }
    compare(every, alpha, 256, 256, "every colour and alpha");
}

void tst_SimdTwins::filterRows_data()
{
    QTest::addColumn<KernelBuild>("build");
    QTest::addColumn<int>("kernel");
    for (const auto &[name, kernel] : {std::pair{"vignette", 0}, {"vignette filling", 1}, {"uniform noise", 2},
                                       {"normal mono noise", 3}, {"invert", 4},
                                       {"lens shrinking", 5}, {"lens stretching", 6}})
        QTest::addRow("%s avx2", name) << KernelBuild::avx2 << kernel;
}

// The filter kernels with vector builds: the vignette (a frame smaller than the raster, so its
// centre, its falloff and the corners beyond it all occur), the noise and the inversion over
// seeded random premultiplied and not validly premultiplied pixels.
void tst_SimdTwins::filterRows()
{
    QFETCH(KernelBuild, build);
    QFETCH(int, kernel);
    SKIP_UNLESS_RUNS(build);
    using Rows = std::function<void(uchar *, size_t, int, int)>;
    const auto rows = [&](bool vector) -> Rows {
        switch (kernel) {
        case 0:
        case 1: {
            const auto vignette = vector ? adjust_colored_vignette_avx2 : adjust_colored_vignette_scalar;
            return [vignette, fill = kernel](uchar *p, size_t line, int width, int height) {
                vignette(p, uint64_t(width), uint64_t(height), line, fill, 2, -1, width * 0.8, height * 0.7, 80, 20,
                         30, 40, 60, 0.9, 0.4, 0.1);
            };
        }
        case 2:
        case 3: {
            const auto noise = vector ? noise_add_at_avx2 : noise_add_at_scalar;
            return [noise, gaussian = kernel == 3](uchar *p, size_t line, int width, int height) {
                noise(p, uint64_t(width), uint64_t(height), line, gaussian, gaussian, 70, 77, 3, 11);
            };
        }
        case 5:
        case 6: {
            // Into a copy made by the caller: the lens reads a source apart from its output.
            const auto lens = vector ? lens_distort_rows_avx2 : lens_distort_rows_scalar;
            return [lens, k = kernel == 5 ? -0.3 : 0.3](uchar *p, size_t line, int width, int height) {
                const std::vector<uchar> source(p, p + line * size_t(height));
                lens(source.data(), p, uint64_t(width), uint64_t(height), line, k, 0, uint64_t(height));
            };
        }
        default: {
            const auto invert = vector ? invert_colours_avx2 : invert_colours_scalar;
            return [invert](uchar *p, size_t line, int width, int height) {
                for (int y = 0; y < height; ++y)
                    invert(p + size_t(y) * line, p + size_t(y) * line, uint64_t(width));
            };
        }
        }
    };
    const Rows scalar = rows(false);
    const Rows vector = rows(true);
    QRandomGenerator random(0xf11e7000u + uint(kernel));
    const int height = 37;
    for (const int width : kWidths) {
        for (const bool valid : {true, false}) {
            const Strided pixels = valid ? premultipliedPixels(width, height, random)
                                         : Strided(4 * width, height, 4, random, 12);
            Strided scalarOut = pixels;
            Strided vectorOut = pixels;
            scalar(scalarOut.data(), size_t(scalarOut.bytesPerLine), width, height);
            vector(vectorOut.data(), size_t(vectorOut.bytesPerLine), width, height);
            COMPARE_BUFFERS(scalarOut.storage, vectorOut.storage,
                            (valid ? "" : "not premultiplied, ") + QByteArray("width ") + QByteArray::number(width));
        }
    }
}

QTEST_GUILESS_MAIN(tst_SimdTwins)
#include "tst_SimdTwins.moc"
