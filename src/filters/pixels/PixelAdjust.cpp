#include "filters/pixels/PixelAdjust.h"
#include "filters/pixels/BlurKernels.h"
#include "raster/CpuFeatures.h"

#include "raster/RasterError.h"
#include "raster/BrushRaster.h"
#include "raster/PoolCourtesy.h"

#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <stdexcept>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__GNUC__) && defined(__x86_64__)
[[gnu::target("avx")]] void clearUpperVectorState()
{
    _mm256_zeroupper();
}
#endif

// Code that leaves the upper halves of the vector registers dirty (a QImage::fill of a colour
// image did, on this thread) makes every SSE instruction of libm's exp pay for the state change
// afterwards: measured 40 times slower. One instruction clears it before a run of exp calls.
void guardTranscendentals()
{
#if defined(__GNUC__) && defined(__x86_64__)
    if (cpuHasAvx())
        clearUpperVectorState();
#endif
}

// The half kernel w0 … wr of a Gaussian, r = ⌈3σ⌉, normalised in double precision so that the
// full symmetric kernel of 2r + 1 taps sums to 1, then stored as single precision.
//
// Only the taps up to `reach` are stored: a tap further out than the raster is long never meets a
// pixel of it. Beyond the border such a tap sees zero (dropped) or, with the edges extended, the
// edge pixel, which every tap from `reach` on sees too, so their weights are summed into the last
// stored one. Either way the result is the full kernel's, and the kernel's size is bounded by the
// raster's however large sigma is.
std::vector<float> gaussian(double sigma, int reach, bool foldTail)
{
    guardTranscendentals();
    const double r = std::ceil(3.0 * sigma);
    const int stored = int(std::min(r, double(std::max(reach, 1))));
    const double twoSigmaSquared = 2.0 * sigma * sigma;
    std::vector<double> w(size_t(stored) + 1);
    for (int i = 0; i <= stored; ++i)
        w[size_t(i)] = std::exp(-double(i) * i / twoSigmaSquared);
    double tail = 0;
    for (double i = stored + 1.0; i <= r; i += 1.0)
        tail += std::exp(-i * i / twoSigmaSquared);
    const double sum = w[0] + 2.0 * (std::accumulate(w.begin() + 1, w.end(), 0.0) + tail);
    if (foldTail)
        w.back() += tail;
    std::vector<float> out(w.size());
    for (size_t i = 0; i < w.size(); ++i)
        out[i] = float(w[i] / sum);
    return out;
}

// Sigma beyond this is refused as nonsense: a kernel of millions of pixels on every side.
constexpr double kLargestSigma = 1e6;

// 0 … count − 1: the items of a parallel map over rows.
std::vector<int> rowNumbers(int count)
{
    try {
        std::vector<int> rows(size_t(std::max(count, 0)));
        std::iota(rows.begin(), rows.end(), 0);
        return rows;
    } catch (const std::bad_alloc &) {
        throw RasterError(RasterError::renderFailed);
    }
}

template<class Fn>
void forEachRow(int count, Fn &&fn)
{
    std::vector<int> rows = rowNumbers(count);
    const PoolCourtesy courtesy;
    QtConcurrent::blockingMap(rows, [&](const int &y) { fn(y); });
}

inline uchar toByte(float v)
{
    return v <= 0.f ? uchar(0) : uchar(std::min(255, int(v + 0.5f)));
}

} // namespace

// The blur's two passes are plain loops over contiguous floats that the compiler turns into
// vector code, built for the baseline, AVX2 and AVX-512 (they gain from every doubling of the
// vector width) and picked at first use (raster/CpuFeatures.h). Without FMA contraction the sums
// are formed exactly as written, w0·centre, then the pairs from the nearest outward, so every
// build rounds alike.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3", "no-trapping-math", "fp-contract=off")
#endif

namespace {

// Samples per block of the passes: a strip this narrow keeps the ring of rows the down pass reads
// in the first-level cache for the usual radii, and a run of kBlurLanes samples stays in vector
// registers while all the taps are added.
constexpr int kBlurBlock = 128;
constexpr int kBlurLanes = 64;

// acc[j] = w0·centre[j] + Σ k = 1 … r of wk·(before(k)[j] + after(k)[j]) for j < count (at most
// kBlurLanes), the pairs added nearest first.
template<class Before, class After>
[[gnu::always_inline]] inline void blur_run(const float *centre, Before before, After after, const float *w, int r,
                                            int count, float *acc)
{
    if (count == kBlurLanes) {
        // Held in vector registers explicitly: as a plain array the loop stays scalar.
        typedef float Group __attribute__((vector_size(64)));
        constexpr int groups = kBlurLanes / 16;
        Group run[groups];
        for (int g = 0; g < groups; ++g) {
            std::memcpy(&run[g], centre + 16 * g, sizeof(Group));
            run[g] *= w[0];
        }
        for (int k = 1; k <= r; ++k) {
            const float wk = w[k];
            const float *a = before(k);
            const float *b = after(k);
            for (int g = 0; g < groups; ++g) {
                Group x, y;
                std::memcpy(&x, a + 16 * g, sizeof x);
                std::memcpy(&y, b + 16 * g, sizeof y);
                run[g] += wk * (x + y);
            }
        }
        std::memcpy(acc, run, sizeof run);
        return;
    }
    for (int j = 0; j < count; ++j)
        acc[j] = w[0] * centre[j];
    for (int k = 1; k <= r; ++k) {
        const float wk = w[k];
        const float *a = before(k);
        const float *b = after(k);
        for (int j = 0; j < count; ++j)
            acc[j] += wk * (a[j] + b[j]);
    }
}

// Bytes to floats, n of them.
[[gnu::always_inline]] inline void widen_bytes(const uchar *__restrict source, int n, float *__restrict out)
{
    for (int i = 0; i < n; ++i)
        out[i] = source[i];
}

// acc[i] = w × source[i], n samples: the motion blur's centre tap.
[[gnu::always_inline]] inline void start_copy(const uchar *__restrict source, int n, float w, float *__restrict acc)
{
    for (int i = 0; i < n; ++i)
        acc[i] = w * float(source[i]);
}

// acc[i] += w × source[i], n samples: one shifted copy of the raster.
[[gnu::always_inline]] inline void add_copy(const uchar *__restrict source, int n, float w, float *__restrict acc)
{
    for (int i = 0; i < n; ++i)
        acc[i] += w * float(source[i]);
}

// One row across: out[i] = w0·row[i] + Σ k = 1 … r of wk·(row[i − step·k] + row[i + step·k]) for
// i < n, where row may be read `step × r` samples before its start and after its end.
[[gnu::always_inline]] inline void across(const float *row, int n, int step, const float *w, int r, float *out)
{
    for (int start = 0; start < n; start += kBlurLanes) {
        const float *centre = row + start;
        blur_run(centre, [&](int k) { return centre - step * k; }, [&](int k) { return centre + step * k; }, w, r,
                 std::min(kBlurLanes, n - start), out + start);
    }
}

// One block of an output row down: acc[i] = w0·centre[i] + Σ k = 1 … r of wk·(above[k − 1][i] +
// below[k − 1][i]) for i < m (m ≤ kBlurBlock), stored as bytes: 0 at or below 0, else the integer
// part of acc + 0.5, at most 255.
[[gnu::always_inline]] inline void down(const float *centre, const float *const *above, const float *const *below,
                                        const float *w, int r, int m, uchar *out)
{
    alignas(64) float acc[kBlurBlock];
    for (int start = 0; start < m; start += kBlurLanes) {
        blur_run(centre + start, [&](int k) { return above[k - 1] + start; },
                 [&](int k) { return below[k - 1] + start; }, w, r, std::min(kBlurLanes, m - start), acc + start);
    }
    for (int i = 0; i < m; ++i) {
        const float v = acc[i];
        const float rounded = v + 0.5f;
        const float held = rounded < 255.f ? rounded : 255.f;
        out[i] = v <= 0.f ? uchar(0) : uchar(int(held));
    }
}

} // namespace

// Each kernel's scalar, AVX2 and AVX-512 builds, and its plain name running the one picked at
// its first call. PARAMS is the parenthesised parameter list, ARGS the names passed on.
#define VELLANOR_BLUR_BUILDS(name, body, PARAMS, ARGS)                                             \
    void name##_scalar PARAMS { body ARGS; }                                                      \
    [[VELLANOR_TARGET_AVX2, gnu::flatten]] void name##_avx2 PARAMS { body ARGS; }                 \
    [[VELLANOR_TARGET_AVX512, gnu::flatten]] void name##_avx512 PARAMS { body ARGS; }             \
    void name PARAMS                                                                              \
    {                                                                                             \
        static const auto chosen = pickKernelBuild(name##_scalar, name##_avx2, name##_avx512);   \
        chosen ARGS;                                                                              \
    }

VELLANOR_BLUR_BUILDS(blur_widen, widen_bytes, (const uchar *__restrict source, int n, float *__restrict out),
                     (source, n, out))
VELLANOR_BLUR_BUILDS(motion_start, start_copy,
                     (const uchar *__restrict source, int n, float w, float *__restrict acc), (source, n, w, acc))
VELLANOR_BLUR_BUILDS(motion_add, add_copy, (const uchar *__restrict source, int n, float w, float *__restrict acc),
                     (source, n, w, acc))
VELLANOR_BLUR_BUILDS(blur_across, across, (const float *row, int n, int step, const float *w, int r, float *out),
                     (row, n, step, w, r, out))
VELLANOR_BLUR_BUILDS(blur_down, down,
                     (const float *centre, const float *const *above, const float *const *below, const float *w,
                      int r, int m, uchar *out),
                     (centre, above, below, w, r, m, out))

#undef VELLANOR_BLUR_BUILDS

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

namespace {

// The separable blur of a raster of C bytes per pixel, in vertical strips of kBlurBlock samples
// on the pool. Down each strip, row y + r is blurred across into a ring of the 2r + 1 rows the
// strip's output row y reads, which is then blurred down: the across result never leaves the
// cache. Across, a row is read widened by r pixels on both sides (zero, or the edge pixel
// repeated); down, rows beyond the raster are a zero row or the edge row.
template<int C>
void blurRows(const QImage &image, QImage &result, const std::vector<float> &w, bool extend)
{
    const int width = image.width();
    const int height = image.height();
    const int r = int(w.size()) - 1;
    const int stripPixels = std::max(1, kBlurBlock / C);
    const int strips = (width + stripPixels - 1) / stripPixels;
    const int slots = 2 * r + 1;
    std::atomic<bool> failed = false;

    std::vector<int> list = rowNumbers(strips);
    const auto blurStrip = [&](int strip) {
        const int x0 = strip * stripPixels;
        const int pixels = std::min(stripPixels, width - x0);
        const int n = C * pixels;
        // The widened source row, the ring, and a zero row, in one allocation.
        const size_t widened = size_t(C) * (size_t(pixels) + 2 * size_t(r));
        const size_t ringFloats = size_t(slots) * size_t(kBlurBlock);
        std::unique_ptr<float[]> scratch(new (std::nothrow) float[widened + ringFloats + size_t(kBlurBlock)]);
        std::unique_ptr<const float *[]> table(new (std::nothrow) const float *[2 * size_t(r) + 2]);
        if (!scratch || !table) {
            failed = true;
            return;
        }
        float *const line = scratch.get();
        float *const ring = line + widened;
        float *const zeros = ring + ringFloats;
        std::fill(zeros, zeros + kBlurBlock, 0.f);
        const auto slot = [&](int row) { return ring + size_t(row % slots) * size_t(kBlurBlock); };
        // The widened row covers raster columns x0 − r … x0 + pixels + r − 1; those inside the
        // raster are converted in one run, the rest filled by the edge rule.
        const int first = std::max(0, x0 - r);
        const int last = std::min(width, x0 + pixels + r); // one past
        const size_t before = size_t(C) * size_t(first - (x0 - r));
        const size_t after = widened - size_t(C) * size_t(last - (x0 - r));
        const auto across = [&](int row) {
            const uchar *src = image.constScanLine(row);
            float *inside = line + before;
            blur_widen(src + size_t(C) * size_t(first), C * (last - first), inside);
            for (size_t i = 0; i < before; i += C)
                for (int c = 0; c < C; ++c)
                    line[i + size_t(c)] = extend ? float(src[c]) : 0.f;
            float *tail = line + widened - after;
            for (size_t i = 0; i < after; i += C)
                for (int c = 0; c < C; ++c)
                    tail[i + size_t(c)] = extend ? float(src[C * (width - 1) + c]) : 0.f;
            blur_across(line + size_t(C) * size_t(r), n, C, w.data(), r, slot(row));
        };
        const auto rowAt = [&](int row) -> const float * {
            if (extend)
                row = std::clamp(row, 0, height - 1);
            else if (row < 0 || row >= height)
                return zeros;
            return slot(row);
        };
        const float **above = table.get();
        const float **below = table.get() + r + 1;
        for (int row = 0; row < std::min(r, height); ++row)
            across(row);
        for (int y = 0; y < height; ++y) {
            if (y + r < height)
                across(y + r);
            for (int k = 1; k <= r; ++k) {
                above[k - 1] = rowAt(y - k);
                below[k - 1] = rowAt(y + k);
            }
            blur_down(rowAt(y), above, below, w.data(), r, n, result.scanLine(y) + size_t(C) * size_t(x0));
        }
    };
    {
        const PoolCourtesy courtesy;
        QtConcurrent::blockingMap(list, [&](const int &strip) { blurStrip(strip); });
    }
    if (failed)
        throw RasterError(RasterError::renderFailed);
}

} // namespace

QImage PixelAdjust::gaussianBlur(const QImage &image, double sigma, bool extendEdges)
{
    const bool grey = image.format() == QImage::Format_Grayscale8;
    if (!grey && image.format() != QImage::Format_RGBA8888_Premultiplied)
        throw std::logic_error("a blur takes premultiplied RGBA or gray");
    if (!(sigma > 0) || !(sigma <= kLargestSigma))
        throw std::logic_error("a blur needs a positive sigma");
    const std::vector<float> w = gaussian(sigma, std::max(image.width(), image.height()), extendEdges);
    QImage result = BrushRaster::context(image.width(), image.height(), grey);
    if (grey)
        blurRows<1>(image, result, w, extendEdges);
    else
        blurRows<4>(image, result, w, extendEdges);
    return result;
}

QImage PixelAdjust::motionBlur(const QImage &image, double sigma, double angleRadians)
{
    if (image.format() != QImage::Format_RGBA8888_Premultiplied)
        throw std::logic_error("a motion blur takes premultiplied RGBA");
    if (!(sigma > 0) || !(sigma <= kLargestSigma) || !std::isfinite(angleRadians))
        throw std::logic_error("a motion blur needs a finite positive radius and angle");
    const int width = image.width();
    const int height = image.height();
    // A tap further than the diagonal samples only outside pixels, which count as transparent.
    const int diagonal = int(std::ceil(std::hypot(double(width), double(height)))) + 2;
    const std::vector<float> w = gaussian(sigma, diagonal, false);
    const int r = int(w.size()) - 1;
    QImage result = BrushRaster::context(width, height, false);
    // One tap's step; rows grow downward, so a positive angle climbs.
    const double dx = std::cos(angleRadians);
    const double dy = -std::sin(angleRadians);

    // Tap ±j samples (x ± j·dx, y ± j·dy) bilinearly: the same four pixel offsets and weights
    // for every pixel, since x and y are whole. So the blur is a sum of shifted, weighted copies
    // of the raster, one per distinct offset, each added along whole rows (the raster's outside
    // counting as transparent) instead of four reads per tap per pixel.
    std::map<std::pair<int, int>, float> offsets;
    for (int j = 1; j <= r; ++j) {
        for (const int side : {1, -1}) {
            const double px = side * j * dx;
            const double py = side * j * dy;
            const double fx0 = std::floor(px), fy0 = std::floor(py);
            const float fx = float(px - fx0), fy = float(py - fy0);
            const float corner[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            for (int k = 0; k < 4; ++k) {
                if (corner[k] == 0.f)
                    continue;
                const int ox = int(fx0) + (k & 1);
                const int oy = int(fy0) + (k >> 1);
                if (std::abs(ox) >= width || std::abs(oy) >= height)
                    continue; // never on the raster
                offsets[{oy, ox}] += w[size_t(j)] * corner[k];
            }
        }
    }
    struct Shift
    {
        int oy;
        int ox;
        float weight;
    };
    std::vector<Shift> shifts;
    shifts.reserve(offsets.size());
    for (const auto &[at, weight] : offsets)
        shifts.push_back({at.first, at.second, weight});

    std::atomic<bool> failed = false;
    forEachRow(height, [&](int y) {
        std::unique_ptr<float[]> acc(new (std::nothrow) float[size_t(4) * size_t(width)]);
        if (!acc) {
            failed = true;
            return;
        }
        motion_start(image.constScanLine(y), 4 * width, w[0], acc.get());
        for (const Shift &shift : shifts) {
            const int row = y + shift.oy;
            if (row < 0 || row >= height)
                continue;
            const int first = std::max(0, -shift.ox);
            const int last = std::min(width, width - shift.ox); // one past
            if (last <= first)
                continue;
            motion_add(image.constScanLine(row) + 4 * (first + shift.ox), 4 * (last - first), shift.weight,
                       acc.get() + 4 * first);
        }
        uchar *dst = result.scanLine(y);
        for (int i = 0; i < 4 * width; ++i)
            dst[i] = toByte(acc[size_t(i)]);
    });
    if (failed)
        throw RasterError(RasterError::renderFailed);
    return result;
}

QImage PixelAdjust::thumbnail(const QImage &image)
{
    const int longer = std::max(image.width(), image.height());
    const double scale = longer > 0 ? std::min(double(thumbnailSide) / longer, 1.0) : 1.0;
    const int width = std::max(1, int(image.width() * scale));
    const int height = std::max(1, int(image.height() * scale));
    QImage result = BrushRaster::context(width, height, false);
    if (!image.isNull()) {
        QPainter painter(&result);
        BrushRaster::draw(image, QRectF(0, 0, width, height), painter);
    }
    return result;
}

QImage PixelAdjust::coverage(const SelectionClip &clip, int width, int height,
                             const QTransform &pixelToDocument)
{
    QImage result = BrushRaster::context(width, height, true);
    if (clip.coverage && !clip.coverage->isNull()) {
        QPainter painter(&result);
        painter.setTransform(pixelToDocument.inverted());
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(clip.rect), *clip.coverage);
    }
    return result;
}

QImage PixelAdjust::blend(const QImage &filtered, const QImage &unfiltered, const SelectionClip &clip,
                          const QTransform &pixelToDocument, bool grey)
{
    // The flag must also fit the format: reading four bytes a pixel from grey rows would run past
    // their end.
    const int bytes = grey ? 1 : 4;
    if (filtered.size() != unfiltered.size() || filtered.format() != unfiltered.format()
        || filtered.depth() != 8 * bytes)
        throw std::logic_error("blend needs two images of one size and format");
    const int width = filtered.width();
    const int height = filtered.height();
    const QImage cover = coverage(clip, width, height, pixelToDocument);
    QImage result = BrushRaster::context(width, height, grey);
    for (int y = 0; y < height; ++y) {
        const uchar *f = filtered.constScanLine(y);
        const uchar *u = unfiltered.constScanLine(y);
        const uchar *c = cover.constScanLine(y);
        uchar *out = result.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const unsigned weight = c[x];
            for (int k = x * bytes; k < (x + 1) * bytes; ++k)
                out[k] = uchar((f[k] * weight + u[k] * (255 - weight) + 127) / 255);
        }
    }
    return result;
}
