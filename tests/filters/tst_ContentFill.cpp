/*
 * Checks the content-aware fill at three levels: the raw kernels, the ContentFill and PixelFilter
 * entry points, and an editor session that previews and commits. A slow transcription of the patch
 * stage serves as the yardstick, and fillWith runs it or either kernel on an image and mask
 * through one signature. The full kernel reports 1 for done, 0 for no usable source and -1 for no
 * memory; the entry points turn the last two into exceptions, and the session shows the refusal as
 * an error string. Tests that count kernel runs compare ContentFill::fillCalls before and after,
 * because the counter is shared.
 */
#include "filters/ContentFill.h"
#include "filters/ContentFillError.h"
#include "filters/PixelFilter.h"
#include "filters/pixels/ContentFill.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/RasterError.h"
#include "session/EditorSession.h"

#include "support/AddressLimit.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QtTest>

#include <cfloat>
#include <cstdlib>
#include <set>

namespace {

// The fill written out plainly, step by step, as it is defined: the fast kernel must give the
// same bytes.
double referenceMatch(const uint8_t *pixels, int64_t bytesPerLine, const uint8_t *known, int width, int height,
                      int target, int candidate, int r)
{
    // Pixel indices are row-major: in a 10-wide image, index 57 is x 7, y 5.
    const int tx = target % width, ty = target / width;
    const int cx = candidate % width, cy = candidate / width;
    double sum = 0;
    int count = 0;
    for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
            // The same offset is applied around both pixels, so the two windows are compared
            // position by position. An offset that leaves the image on either side is dropped.
            const int ax = tx + dx, ay = ty + dy, bx = cx + dx, by = cy + dy;
            if (ax < 0 || ay < 0 || ax >= width || ay >= height || bx < 0 || by < 0 || bx >= width || by >= height)
                continue;
            // Only the target side is asked whether it is known: a candidate comes from the source
            // list, whose whole window was known before filling began.
            if (!known[ay * width + ax])
                continue;
            const uint8_t *a = pixels + ay * bytesPerLine + ax * 4;
            const uint8_t *b = pixels + by * bytesPerLine + bx * 4;
            // All four channels are summed, but the pixels compared are opaque on both sides, so
            // alpha adds nothing.
            for (int c = 0; c < 4; ++c) {
                const double d = double(a[c]) - double(b[c]);
                sum += d * d;
            }
            ++count;
        }
    }
    // Dividing by the number of pixels compared keeps scores comparable between targets with many
    // and few known neighbours: two pixels with squared differences 30 and 10 score 20. When the
    // target's window holds no known pixel, all candidates tie at DBL_MAX.
    return count ? sum / count : DBL_MAX;
}

// Fills the masked pixels in place, working inward from the edge of the hole. Returns 1 when
// finished or when there is nothing to fill, and 0 when no source patch exists; pixels are written
// in the queue loop alone, so 0 leaves the image as it was. Scan order, neighbour order and the
// sequence of random draws all shape the result, so changing one of them changes the bytes
// expected of the kernel.
int referenceFill(uint8_t *pixels, int64_t bytesPerLine, const uint8_t *mask, int64_t maskBytesPerLine, int width,
                  int height)
{
    if (height <= 0 || width <= 0)
        return 1;
    const int n = width * height;
    // The byte maps must start at zero. The queue needs no more than n entries, because queued
    // lets a pixel in just once.
    uint8_t *known = static_cast<uint8_t *>(calloc(n, 1));
    uint8_t *fill = static_cast<uint8_t *>(calloc(n, 1));
    uint8_t *source = static_cast<uint8_t *>(calloc(n, 1));
    uint8_t *queued = static_cast<uint8_t *>(calloc(n, 1));
    int *sources = static_cast<int *>(malloc(sizeof(int) * n));
    int *queue = static_cast<int *>(malloc(sizeof(int) * n));
    int *origin = static_cast<int *>(malloc(sizeof(int) * n));
    // Returns from here on go through done, which frees all seven buffers; the return above comes
    // before the first allocation.
    const auto done = [&](int status) {
        free(known), free(fill), free(source), free(queued), free(sources), free(queue), free(origin);
        return status;
    };
    int masked = 0;
    for (int i = 0; i < n; ++i) {
        // -1 marks a pixel that was not copied from anywhere, which stays true of the original
        // surround.
        origin[i] = -1;
        const int x = i % width, y = i / width;
        // Any non-zero mask value selects the whole pixel, so 1 counts as much as 255. Partial
        // coverage plays its part later, in PixelFilter's mix.
        fill[i] = mask[y * maskBytesPerLine + x] != 0;
        // An unmasked pixel that is not fully opaque is neither known nor to be filled: it is not
        // copied from, matched against or written.
        known[i] = fill[i] ? 0 : pixels[y * bytesPerLine + x * 4 + 3] == 255;
        masked += fill[i];
    }
    if (!masked)
        return done(1);
    // Patches are 5 x 5 when both sides exceed 4, otherwise single pixels: a 5 x 5 image gets r =
    // 2, a 4 x 48 image gets r = 0.
    const int r = width > 4 && height > 4 ? 2 : 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const int x = i % width, y = i / width;
        // The margin keeps the window read below inside the image. At 10 x 10 with r = 2, centres
        // run from 2 to 7 on each axis.
        if (!known[i] || x < r || y < r || x >= width - r || y >= height - r)
            continue;
        bool all = true;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                all = all && known[(y + dy) * width + x + dx];
        if (all) {
            // source tells whether a pixel is a valid centre; sources lists the same pixels so
            // that one can be drawn by index. Neither changes as the hole fills, so synthesised
            // pixels are never used as sources.
            source[i] = 1;
            sources[count++] = i;
        }
    }
    if (!count)
        return done(0);
    int head = 0, tail = 0;
    // Left, right, above, below, with -1 past an edge. The order matters because equal scores keep
    // the earlier candidate.
    const auto neighboursOf = [&](int p, int out[4]) {
        const int x = p % width, y = p / width;
        out[0] = x > 0 ? p - 1 : -1;
        out[1] = x < width - 1 ? p + 1 : -1;
        out[2] = y > 0 ? p - width : -1;
        out[3] = y < height - 1 ? p + width : -1;
    };
    for (int i = 0; i < n; ++i) {
        if (!fill[i])
            continue;
        int nb[4];
        neighboursOf(i, nb);
        bool beside = false;
        for (const int v : nb)
            beside = beside || (v >= 0 && known[v]);
        // The first wave is the masked pixels that touch known ones, in row order; deeper pixels
        // wait until a neighbour has been filled.
        if (beside) {
            queued[i] = 1;
            queue[tail++] = i;
        }
    }
    // The generator starts from the same state on each call and wraps modulo 2^32 through unsigned
    // arithmetic, so equal input gives equal output.
    uint32_t state = 0x6d2b79f5u;
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    int cursor = 0;
    for (;;) {
        // The queue can run dry with work left when a masked area touches no known pixel, such as
        // a blob among transparent pixels. The first such pixel in row order then starts a new
        // wave. The cursor never has to go back, since known is never cleared.
        if (head == tail) {
            while (cursor < n && !(fill[cursor] && !known[cursor]))
                ++cursor;
            if (cursor == n)
                return done(1);
            queued[cursor] = 1;
            queue[tail++] = cursor;
        }
        const int p = queue[head++];
        int nb[4];
        neighboursOf(p, nb);
        int best = -1;
        double bestD = DBL_MAX;
        // Tries 0 to 3 continue the patches of filled neighbours; tries 4 to 27 are 24 random
        // sources.
        for (int v = 0; v < 28; ++v) {
            long long candidate;
            if (v < 4) {
                if (nb[v] == -1 || origin[nb[v]] == -1)
                    continue;
                // Keeps the neighbour's offset: in a 10-wide image, if pixel 54 was copied from
                // 22, pixel 55 proposes 23. The shift may land outside the image or on a pixel
                // that is no source, which the test below rejects.
                candidate = (long long)p - nb[v] + origin[nb[v]];
            } else {
                candidate = sources[next() % uint32_t(count)];
            }
            if (candidate < 0 || candidate >= n || !source[candidate])
                continue;
            const double d = referenceMatch(pixels, bytesPerLine, known, width, height, p, int(candidate), r);
            // The first candidate is taken even at a score of DBL_MAX; after that the strict
            // comparison lets the first of equals stand.
            if (best == -1 || d < bestD) {
                best = int(candidate);
                bestD = d;
            }
        }
        if (best == -1)
            best = sources[0];
        // Searches around the best match at seven radii, 64 down to 1, moving the centre whenever
        // a better one turns up. For w = 64, a draw modulo 129 less 64 gives -64 to 64. x is drawn
        // before y, and both before any rejection, so each filled pixel uses 24 + 14 = 38 random
        // numbers whatever is rejected.
        for (int w = 64; w >= 1; w /= 2) {
            const int x = best % width + int(next() % uint32_t(2 * w + 1)) - w;
            const int y = best / width + int(next() % uint32_t(2 * w + 1)) - w;
            if (x < 0 || y < 0 || x >= width || y >= height || !source[y * width + x])
                continue;
            const double d = referenceMatch(pixels, bytesPerLine, known, width, height, p, y * width + x, r);
            if (d < bestD) {
                best = y * width + x;
                bestD = d;
            }
        }
        // Rows are stepped by bytesPerLine, which may be larger than width * 4.
        std::memcpy(pixels + (p / width) * bytesPerLine + (p % width) * 4,
                    pixels + (best / width) * bytesPerLine + (best % width) * 4, 4);
        // From here on the pixel takes part in matching its neighbours, and its origin lets them
        // continue the same patch.
        known[p] = 1;
        origin[p] = best;
        for (const int v : nb) {
            // A pixel that borders several filled ones would otherwise enter the queue more than
            // once.
            if (v >= 0 && fill[v] && !known[v] && !queued[v]) {
                queued[v] = 1;
                queue[tail++] = v;
            }
        }
    }
}

enum class MaskShape { none, rect, random, everything };

// The rectangle is used by rect and random, the seed by random alone.
QImage maskOf(int width, int height, MaskShape shape, QRect rect, quint32 seed)
{
    QImage mask = TestSupport::solidGrey(width, height, 0);
    // Grey 200 is less than full coverage, yet the kernel fills these pixels completely.
    if (shape == MaskShape::rect)
        QPainter(&mask).fillRect(rect, QColor(200, 200, 200));
    if (shape == MaskShape::everything)
        mask.fill(255);
    if (shape == MaskShape::random) {
        // Scattered blobs and single pixels, some partly selected.
        const QImage noise = TestSupport::noiseGrey(width, height, seed);
        // Noise values 236 to 255 are kept as they are and the rest become 0.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                mask.scanLine(y)[x] = noise.constScanLine(y)[x] > 235 ? noise.constScanLine(y)[x] : 0;
        QPainter(&mask).fillRect(rect, QColor(255, 255, 255));
    }
    return mask;
}

// bits() detaches the image, so another QImage sharing its pixels keeps the old contents. The
// strides are passed along because rows may be padded.
int fillWith(int (*fill)(uint8_t *, int64_t, const uint8_t *, int64_t, int, int), QImage &image, const QImage &mask)
{
    return fill(image.bits(), image.bytesPerLine(), mask.constBits(), mask.bytesPerLine(), image.width(),
                image.height());
}

int kernel(uint8_t *pixels, int64_t bytesPerLine, const uint8_t *mask, int64_t maskBytesPerLine, int width,
           int height)
{
    return content_fill(pixels, bytesPerLine, mask, maskBytesPerLine, width, height);
}

// The patch stage alone: what the transcription above writes out.
int patchKernel(uint8_t *pixels, int64_t bytesPerLine, const uint8_t *mask, int64_t maskBytesPerLine, int width,
                int height)
{
    return content_fill_patches(pixels, bytesPerLine, mask, maskBytesPerLine, width, height);
}

ImageLayer layerOf(QImage image)
{
    // The thumbnail has to be made before the image is moved into the layer.
    QImage thumbnail = PixelAdjust::thumbnail(image);
    ImageLayer layer(ImportedImage(std::move(image), std::move(thumbnail), QStringLiteral("L")), QPointF(0, 0));
    return layer;
}

void open(EditorSession &session, QImage image)
{
    // The size is read here, before the image is moved away on the next line.
    CanvasDocument document(image.width(), image.height());
    document.layers = LayerList({layerOf(std::move(image))});
    session.document = document;
    // History is cleared once the document is in place, so undo entries seen later come from the
    // test's own actions.
    session.history.reset();
    session.setActiveLayerID(session.document->layers.back().id);
}

// The clip is built for a canvas of the source's own size. Without a selection it stays unset, a
// case PixelFilter::run has to refuse.
FilterJob fillJob(const QImage &source, const std::optional<DocumentSelection> &selection)
{
    FilterJob job;
    job.kind = FilterKind::contentAwareFill;
    job.source = source;
    if (selection)
        job.clip = selection->clip(QSizeF(source.size()));
    return job;
}

DocumentSelection rectSelection(const QRectF &rect, double feather = 0)
{
    QPainterPath path;
    path.addRect(rect);
    return DocumentSelection(path, false, feather);
}

// Compared word for word with both the exception text and the session's error, so a change of
// wording has to be made here too.
const QString notEnough = QStringLiteral("Not enough unselected, opaque image pixels to synthesize a fill. Use a "
                                         "smaller selection with some surrounding image.");

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data builds the rows for the slot it
// is named after, which then runs once for each row.
class tst_ContentFill : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void kernelCases_data();
    void kernelCases();
    void matchesTheTranscription_data();
    void matchesTheTranscription();
    void toneFollowsTheSurround_data();
    void toneFollowsTheSurround();
    void runRefuses_data();
    void runRefuses();
    void outsideAndFeathered();
    void workingMemoryUnavailable();
    void sessionPreviewsAndCommits();
    void noSelectionNoFill();
};

// Small images whose outcome follows from the definition alone.
void tst_ContentFill::kernelCases_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QImage>("mask");
    QTest::addColumn<int>("status");

    const QImage noise10 = TestSupport::noiseImage(10, 10, 3, 255);
    QImage centre5 = TestSupport::solidGrey(5, 5, 0);
    centre5.scanLine(2)[2] = 255;
    QImage one10 = TestSupport::solidGrey(10, 10, 0);
    one10.scanLine(5)[5] = 1;

    QTest::newRow("empty mask") << noise10 << TestSupport::solidGrey(10, 10, 0) << 1;
    // Alpha 254 is one short of the 255 a known pixel needs, so the source list is empty.
    QTest::newRow("no opaque source") << TestSupport::noiseImage(10, 10, 4, 254) << one10 << 0;
    // With r = 2 the centre is the one pixel whose window fits a 5 x 5 image, and it is masked.
    QTest::newRow("5 x 5, centre masked") << TestSupport::noiseImage(5, 5, 5, 255) << centre5 << 0;
    // Of the 36 possible centres, the 25 within two pixels of (5, 5) are ruled out, which leaves
    // 11 sources. The mask value of 1 still selects the pixel.
    QTest::newRow("10 x 10, (5, 5) masked") << noise10 << one10 << 1;
    QImage corner4 = TestSupport::solidGrey(4, 4, 0);
    QPainter(&corner4).fillRect(QRect(0, 0, 2, 2), QColor(255, 255, 255));
    // With r = 0 each of the 12 unmasked pixels is a source of its own.
    QTest::newRow("4 x 4, single-pixel patches") << TestSupport::noiseImage(4, 4, 6, 255) << corner4 << 1;

    // An opaque island in a transparent surround, with a hole in the island.
    QImage island = TestSupport::solidImage(40, 40, 0, 0, 0, 0);
    {
        // The inner scope ends the painter before the image is used in a row.
        QPainter painter(&island);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(10, 10, TestSupport::noiseImage(20, 20, 7, 255));
    }
    // The island spans 10 to 29 and the hole 17 to 22 on both axes. Centres must lie in 12 to 27
    // but not in 15 to 24 on both axes, which leaves 256 - 100 = 156 sources.
    QTest::newRow("hole in a transparent surround")
        << island << maskOf(40, 40, MaskShape::rect, QRect(17, 17, 6, 6), 0) << 1;
}

void tst_ContentFill::kernelCases()
{
    QFETCH(QImage, image);
    QFETCH(QImage, mask);
    QFETCH(int, status);

    // The patch stage copies source pixels; the blend then changes only the colours of the hole.
    QImage filled = image.copy();
    QCOMPARE(fillWith(kernel, filled, mask), status);
    QImage patched = image.copy();
    QCOMPARE(fillWith(patchKernel, patched, mask), status);
    // Raw values of the unmasked opaque pixels. This is wider than the kernel's own list, which
    // also needs a whole known patch around the pixel.
    std::set<quint32> sources;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!mask.constScanLine(y)[x] && qAlpha(image.pixel(x, y)) == 255)
                sources.insert(reinterpret_cast<const quint32 *>(image.constScanLine(y))[x]);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const quint32 now = reinterpret_cast<const quint32 *>(filled.constScanLine(y))[x];
            const quint32 copied = reinterpret_cast<const quint32 *>(patched.constScanLine(y))[x];
            const quint32 was = reinterpret_cast<const quint32 *>(image.constScanLine(y))[x];
            // A refusal must leave the whole image untouched, and a success must leave everything
            // outside the mask untouched.
            if (status != 1 || !mask.constScanLine(y)[x]) {
                QCOMPARE(now, was);
                QCOMPARE(copied, was);
            } else {
                // Asked of the patch stage alone, since blended colours need not occur anywhere in
                // the source.
                QVERIFY2(sources.count(copied), qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
                QCOMPARE(filled.constScanLine(y)[4 * x + 3], uchar(255));
            }
        }
    }
}

// The kernel gives the transcription's bytes, run after run.
void tst_ContentFill::matchesTheTranscription_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QImage>("mask");

    QTest::newRow("64 x 48, 10 x 8 hole")
        << TestSupport::noiseImage(64, 48, 11, 255) << maskOf(64, 48, MaskShape::rect, QRect(30, 20, 10, 8), 0);
    QImage smooth = TestSupport::positionImage(64, 48);
    // Against the left border the target windows are cut off, which exercises the skipped offsets
    // in the match.
    QTest::newRow("gradient, hole at the edge")
        << smooth << maskOf(64, 48, MaskShape::rect, QRect(0, 10, 12, 20), 0);
    QImage surround = TestSupport::solidImage(64, 48, 0, 0, 0, 0);
    {
        QPainter painter(&surround);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(8, 6, TestSupport::noiseImage(48, 36, 12, 255));
    }
    // The hole starts at (4, 4) and the opaque part at (8, 6), so some masked pixels lie among
    // transparent ones and are reached through filled neighbours.
    QTest::newRow("transparent surround") << surround << maskOf(64, 48, MaskShape::rect, QRect(4, 4, 30, 20), 0);
    // Sizes vary with the seed: seed 1 gives 33 x 19, seed 6 gives 48 x 14. The flat block makes
    // many patches score alike, so the order in which ties are settled is tested too.
    for (quint32 seed = 1; seed <= 6; ++seed) {
        const int width = 20 + int(seed * 13 % 50);
        const int height = 12 + int(seed * 7 % 40);
        QImage image = TestSupport::noiseImage(width, height, seed, seed % 2 ? 255 : -1);
        QPainter(&image).fillRect(QRect(0, 0, width / 2, height / 3), QColor(90, 140, 30));
        QTest::newRow(qPrintable(QStringLiteral("random mask %1").arg(seed)))
            << image
            << maskOf(width, height, MaskShape::random, QRect(width / 3, height / 4, width / 4, height / 5), seed);
    }
    // One side of 4 or less is enough for single-pixel patches.
    QTest::newRow("4 x 3") << TestSupport::noiseImage(4, 3, 9, 255)
                           << maskOf(4, 3, MaskShape::rect, QRect(1, 1, 2, 1), 0);
}

void tst_ContentFill::matchesTheTranscription()
{
    QFETCH(QImage, image);
    QFETCH(QImage, mask);

    QImage expected = image.copy();
    const int expectedStatus = fillWith(referenceFill, expected, mask);
    QImage first = image.copy();
    QCOMPARE(fillWith(patchKernel, first, mask), expectedStatus);
    QVERIFY2(first == expected, qPrintable(TestSupport::firstDifference(first, expected)));
    // A second run on a fresh copy would differ if the kernel carried random state over from one
    // call to the next.
    QImage second = image.copy();
    QCOMPARE(fillWith(patchKernel, second, mask), expectedStatus);
    QVERIFY(second == first);
}

void tst_ContentFill::toneFollowsTheSurround_data()
{
    QTest::addColumn<QRect>("hole");
    QTest::newRow("inside") << QRect(24, 16, 16, 14);
    // Here known pixels lie on three sides of the hole instead of four.
    QTest::newRow("at the left edge") << QRect(0, 10, 12, 20);
}

// On a linear ramp every copied patch shows the ramp's own steps, so the blended fill is the
// ramp itself: red 40 + 2x, green 30 + 3y, blue 100 + x + y, within one level (the rounding of a
// converged solve). The patches alone come from at least three pixels away, whose tone is off.
void tst_ContentFill::toneFollowsTheSurround()
{
    QFETCH(QRect, hole);
    const int width = 64, height = 48;
    // The largest values are 166, 171 and 210, so no channel is clipped at 255.
    const auto ramp = [](int x, int y, int c) { return c == 0 ? 40 + 2 * x : c == 1 ? 30 + 3 * y : 100 + x + y; };
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                image.scanLine(y)[4 * x + c] = uchar(c == 3 ? 255 : ramp(x, y, c));
    const QImage mask = maskOf(width, height, MaskShape::rect, hole, 0);
    QImage blended = image.copy();
    QCOMPARE(fillWith(kernel, blended, mask), 1);
    QImage patched = image.copy();
    QCOMPARE(fillWith(patchKernel, patched, mask), 1);
    int worstBlended = 0, worstPatched = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
    // inclusive loops.
    for (int y = hole.top(); y <= hole.bottom(); ++y)
        for (int x = hole.left(); x <= hole.right(); ++x)
            for (int c = 0; c < 4; ++c) {
                const int expected = c == 3 ? 255 : ramp(x, y, c);
                worstBlended = std::max(worstBlended, std::abs(blended.constScanLine(y)[4 * x + c] - expected));
                worstPatched = std::max(worstPatched, std::abs(patched.constScanLine(y)[4 * x + c] - expected));
            }
    QVERIFY2(worstBlended <= 1, qPrintable(QStringLiteral("off the ramp by %1 levels").arg(worstBlended)));
    // Shows that the blend had something to correct. A source centre is at least three columns or
    // three rows from the pixel it fills, which puts red off by at least 6 or green by at least 9.
    QVERIFY(worstPatched >= 4);
    // The rows above the hole must come through the blend unchanged.
    QVERIFY(TestSupport::firstDifference(blended.copy(0, 0, width, hole.top()), image.copy(0, 0, width, hole.top()))
                .isEmpty());
}

void tst_ContentFill::runRefuses_data()
{
    QTest::addColumn<QImage>("source");
    QTest::addColumn<bool>("hasSelection");
    QTest::addColumn<QRectF>("selected");

    const QImage opaque = TestSupport::noiseImage(30, 20, 5, 255);
    QTest::newRow("no clip") << opaque << false << QRectF();
    // The selection reaches past the 30 x 20 layer on all sides, so no pixel is left unselected.
    QTest::newRow("whole layer") << opaque << true << QRectF(-2, -2, 40, 30);
    QTest::newRow("transparent layer") << TestSupport::solidImage(30, 20, 0, 0, 0, 0) << true
                                       << QRectF(5, 5, 6, 6);
    // A frame two pixels wide stays unselected, too narrow for a 5 x 5 patch.
    QTest::newRow("too thin a surround") << opaque << true << QRectF(2, 2, 26, 16);
}

void tst_ContentFill::runRefuses()
{
    QFETCH(QImage, source);
    QFETCH(bool, hasSelection);
    QFETCH(QRectF, selected);

    const FilterJob job =
        fillJob(source, hasSelection ? std::optional(rectSelection(selected)) : std::nullopt);
    const int calls = ContentFill::fillCalls;
    try {
        PixelFilter::run(job);
        QFAIL("no error");
    } catch (const ContentFillError &error) {
        QCOMPARE(error.kind(), ContentFillError::Kind::notEnoughSource);
        QCOMPARE(QString::fromUtf8(error.what()), notEnough);
    }
    // Without a clip the refusal comes before the kernel is called; in the other rows the kernel
    // runs and reports 0.
    QCOMPARE(ContentFill::fillCalls - calls, hasSelection ? 1 : 0);
}

void tst_ContentFill::outsideAndFeathered()
{
    const QImage source = TestSupport::noiseImage(60, 40, 21, 255);

    // A selection beyond the layer's pixels: an unchanged copy.
    FilterJob outside = fillJob(source, rectSelection(QRectF(10, 10, 10, 10)));
    // The layer is 60 wide, so a shift of 100 takes it clear of a selection that spans 10 to 20.
    outside.transform = QTransform::fromTranslate(100, 0);
    const QImage copy = ContentFill::run(outside);
    QCOMPARE(copy, source);
    // Equal contents alone would not show a separate buffer, since QImage copies share their
    // pixels until one is written.
    QVERIFY(copy.constBits() != source.constBits());

    // A feathered edge: the synthesised pixels mixed with the layer by coverage.
    const FilterJob soft = fillJob(source, rectSelection(QRectF(20, 12, 16, 14), 3));
    // ContentFill::run returns the synthesised pixels unmixed; PixelFilter::run adds the mix by
    // coverage.
    const QImage filled = ContentFill::run(soft);
    const QImage mixed = PixelFilter::run(soft);
    const QImage coverage = PixelAdjust::coverage(*soft.clip, 60, 40, soft.transform);
    bool sawPartial = false;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            const int c = coverage.constScanLine(y)[x];
            sawPartial = sawPartial || (c > 0 && c < 255);
            for (int k = 0; k < 4; ++k) {
                const int f = filled.constScanLine(y)[4 * x + k];
                const int u = source.constScanLine(y)[4 * x + k];
                // Adding 127 rounds to the nearest level: f = 200, u = 100, c = 128 gives 38427 /
                // 255 = 150. Coverage 0 gives u exactly and 255 gives f.
                QCOMPARE(int(mixed.constScanLine(y)[4 * x + k]), (f * c + u * (255 - c) + 127) / 255);
            }
        }
    }
    // Without a partly covered pixel the loop would pass without having tested the mix.
    QVERIFY(sawPartial);
}

void tst_ContentFill::workingMemoryUnavailable()
{
    // 4096 x 4096 is 16 Mi pixels: 64 MiB for a raster, 16 MiB for a coverage and 96 MiB for the
    // fill's own memory, against a limit of 90 MiB.
    const int side = 4096;
    const QImage source = TestSupport::solidImage(side, side, 40, 120, 200, 255);
    // A deep copy made ahead of the limit, so that bits() has nothing to detach while memory is
    // short.
    QImage pixels = source.copy();
    const QImage mask = maskOf(side, side, MaskShape::rect, QRect(100, 100, 50, 50), 0);
    const FilterJob job = fillJob(source, rectSelection(QRectF(100, 100, 50, 50)));
    const int calls = ContentFill::fillCalls;
    QString message;
    {
        // Room for the working raster and the coverage, not for the fill's 6 bytes a pixel.
        AddressLimit limit(qint64(90) << 20);
        if (!limit.active)
            QSKIP("the address space cannot be limited here");
        QCOMPARE(fillWith(kernel, pixels, mask), -1);
        try {
            ContentFill::run(job);
        } catch (const RasterError &error) {
            QCOMPARE(error.kind, RasterError::renderFailed);
            // Kept for comparison after the limit is lifted. If nothing is thrown it stays empty
            // and the comparison fails.
            message = QString::fromUtf8(error.what());
        }
    }
    QVERIFY(pixels == source);
    QCOMPARE(message, QStringLiteral("The canvas could not be rendered. Try a smaller canvas."));
    // The direct kernel call above does not raise the counter; ContentFill::run does, even when it
    // fails.
    QCOMPARE(ContentFill::fillCalls - calls, 1);
}

void tst_ContentFill::sessionPreviewsAndCommits()
{
    EditorSession session;
    open(session, TestSupport::solidImage(640, 480, 40, 120, 200, 255));
    session.document->selection = rectSelection(QRectF(300, 200, 40, 30));
    const ImportedImage before = *session.document->layers[0].image;
    QVERIFY(session.canContentAwareFill());
    const int calls = ContentFill::fillCalls;

    session.beginFilter(FilterKind::contentAwareFill, false);
    QVERIFY(session.filterEdit);
    QVERIFY(session.filterEdit->isRendering);
    int completions = 0;
    // Committed while the preview is still rendering, so the completion has to wait for that
    // result.
    session.commitFilter([&] { ++completions; });
    QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 20000);
    QVERIFY(!session.filterEdit);
    QVERIFY(!session.isProjectBusy);
    QCOMPARE(session.history.undoEntries().size(), size_t(1));
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Content-Aware Fill"));
    // The commit uses the preview's result instead of running the fill a second time.
    QCOMPARE(ContentFill::fillCalls - calls, 1);
    QVERIFY(!session.lastFilter);
    const QImage after = session.document->layers[0].image->image();
    // A flat image is filled with its own colour, so the layer must count as changed although the
    // sampled pixel, in the middle of the selection, looks the same.
    QVERIFY(!(*session.document->layers[0].image == before));
    COMPARE_PIXEL(after, 320, 215, (TestSupport::Pixel{40, 120, 200, 255}), 0);
}

void tst_ContentFill::noSelectionNoFill()
{
    EditorSession session;
    open(session, TestSupport::noiseImage(64, 48, 2, 255));
    QVERIFY(!session.canContentAwareFill());
    // Without a selection, beginning the filter does nothing: no edit is opened.
    session.beginFilter(FilterKind::contentAwareFill, false);
    QVERIFY(!session.filterEdit);

    // A selection with too few sources: the error, and a commit writes nothing.
    session.document->selection = rectSelection(QRectF(-5, -5, 80, 60));
    // The selection covers the whole 64 x 48 layer. The edit opens all the same, and the refusal
    // arrives once rendering ends.
    session.beginFilter(FilterKind::contentAwareFill, false);
    QVERIFY(session.filterEdit);
    QTRY_VERIFY_WITH_TIMEOUT(!session.filterEdit->isRendering, 20000);
    QCOMPARE(session.filterEdit->error, std::optional(notEnough));
    int completions = 0;
    // The completion is still called after a failed render, but the edit stays open and no undo
    // entry is made.
    session.commitFilter([&] { ++completions; });
    QTRY_COMPARE(completions, 1);
    QVERIFY(session.filterEdit);
    QVERIFY(session.history.undoEntries().empty());
}

// A QCoreApplication is enough here, so no display is needed. The moc include below is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_ContentFill)
#include "tst_ContentFill.moc"
