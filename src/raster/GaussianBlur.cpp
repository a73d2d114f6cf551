#include "raster/GaussianBlur.h"

#include "raster/BlurKernels.h"
#include "raster/CpuFeatures.h"
#include "raster/ParallelBands.h"
#include "raster/RasterError.h"
#include "raster/RenderStop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <numeric>
#include <stdexcept>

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

} // namespace

std::vector<float> gaussian_half_kernel(double sigma, int reach, bool foldTail)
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


namespace {

// The separable blur of a raster of C bytes per pixel, in vertical strips of blurBlock samples
// on the pool. Down each strip, rows are blurred across into a window of consecutive rows, blurBlock
// floats apart, that the output rows below them read while blurred down a group of rows at a time
// (blur_down_rows): the across result never leaves the cache. Across, a row is read widened by r
// pixels on both sides (zero, or the edge pixel repeated); down, the window's rows beyond the
// raster are zero rows or copies of the edge row.
template<int C>
void blurRows(const uchar *source, qsizetype sourceBytesPerLine, uchar *out, qsizetype outBytesPerLine, int width,
              int height, const std::vector<float> &w, bool extend)
{
    const int r = int(w.size()) - 1;
    const int stripPixels = std::max(1, blurBlock / C);
    const int strips = (width + stripPixels - 1) / stripPixels;
    // Output rows blurred down at once (whole groups of every vector build's rows), and the window's
    // rows: the 2r + group rows one group reads and as many again as r (at least 64) so that the
    // window moves back to its start (a copy of the 2r rows it keeps) only every r rows or more.
    constexpr int group = 56;
    const int windowRows = 2 * r + group + std::max(r, 64);
    std::atomic<bool> failed = false;

    // A strip's scratch: the window and the widened source row, in one allocation, each row of the
    // window and the widened row's first pixel inside the raster on a 64-byte boundary (whole
    // vectors are then read and written without crossing a cache line). One set serves every
    // strip a thread takes.
    const size_t widest = size_t(C) * (size_t(stripPixels) + 2 * size_t(r));
    const size_t windowFloats = size_t(windowRows) * size_t(blurBlock);
    constexpr size_t lineFloats = 64 / sizeof(float);
    const size_t scratchFloats = 2 * lineFloats + windowFloats + widest;

    // The caller's render stop, looked at every RenderStop::rowsPerLook rows down a strip (the bands
    // run under it too).
    const std::atomic<bool> *const stop = RenderStop::current();
    // Output rows top … bottom − 1 of one strip. Down a strip, each source row is read widened by
    // r pixels on both sides; the strips beside it read the same bytes, and find them in the cache
    // when the strips go through the raster a band of rows at a time.
    const auto blurStrip = [&](int strip, int top, int bottom, float *scratch) {
        const int x0 = strip * stripPixels;
        const int pixels = std::min(stripPixels, width - x0);
        const int n = C * pixels;
        const size_t widened = size_t(C) * (size_t(pixels) + 2 * size_t(r));
        float *const window = scratch + (64 - reinterpret_cast<quintptr>(scratch) % 64) % 64 / sizeof(float);
        float *const line =
            window + windowFloats + (lineFloats - size_t(C) * size_t(r) % lineFloats) % lineFloats;
        // The widened row covers raster columns x0 − r … x0 + pixels + r − 1; those inside the
        // raster are converted in one run, the rest filled by the edge rule.
        const int first = std::max(0, x0 - r);
        const int last = std::min(width, x0 + pixels + r); // one past
        const size_t before = size_t(C) * size_t(first - (x0 - r));
        const size_t after = widened - size_t(C) * size_t(last - (x0 - r));
        const auto across = [&](int row, float *into) {
            const uchar *src = source + qsizetype(row) * sourceBytesPerLine;
            float *inside = line + before;
            blur_widen(src + size_t(C) * size_t(first), C * (last - first), inside);
            for (size_t i = 0; i < before; i += C)
                for (int c = 0; c < C; ++c)
                    line[i + size_t(c)] = extend ? float(src[c]) : 0.f;
            float *tail = line + widened - after;
            for (size_t i = 0; i < after; i += C)
                for (int c = 0; c < C; ++c)
                    tail[i + size_t(c)] = extend ? float(src[C * (width - 1) + c]) : 0.f;
            blur_across(line + size_t(C) * size_t(r), n, C, w.data(), r, into);
        };
        // The window holds rows base … base + filled − 1 (rows beyond the raster included), row
        // base at its start.
        int base = top - r;
        int filled = 0;
        const auto rowOf = [&](int row) { return window + size_t(row - base) * size_t(blurBlock); };
        // Appends the next row to the window: a row of the raster blurred across; beyond it a
        // zero row, or with the edges extended the edge row's, copied from the row before it
        // (which beyond the raster is the same edge row's) when the window holds that.
        const auto append = [&] {
            const int row = base + filled;
            float *const into = rowOf(row);
            ++filled;
            if (row >= 0 && row < height)
                across(row, into);
            else if (!extend)
                std::fill(into, into + n, 0.f);
            else if (row > base)
                std::copy(into - blurBlock, into - blurBlock + n, into);
            else
                across(std::clamp(row, 0, height - 1), into);
        };
        for (int y = top; y < bottom;) {
            const int rows = std::min(group, bottom - y);
            const int needed = y + rows - 1 + r; // the last row the group reads
            if (needed - base >= windowRows) {
                // Back to the window's start with the rows from y − r on.
                const int keep = y - r;
                std::copy(rowOf(keep), rowOf(base + filled), window);
                filled -= keep - base;
                base = keep;
            }
            while (base + filled <= needed)
                append();
            blur_down_rows(rowOf(y), w.data(), r, n, rows,
                           out + qsizetype(y) * outBytesPerLine + size_t(C) * size_t(x0), outBytesPerLine);
            y += rows;
            if (y / RenderStop::rowsPerLook != (y - rows) / RenderStop::rowsPerLook)
                RenderStop::check(stop);
        }
    };
    // Rows per band: the bytes a strip reads down a band (its widened rows) about a quarter of the
    // second-level cache, so that they are still there for the strips beside it (measured best on
    // 24 MP at sigma 10). Each band blurs the 2r rows where it meets the one above across again,
    // so bands shorter than 16 r rows would cost more than they save: a wider kernel runs down
    // whole columns.
    const qint64 bandBudget = 256 * 1024;
    const qint64 fitting = bandBudget / qint64(widest);
    const int bandRows = fitting >= 16 * qint64(r) ? int(std::min<qint64>(fitting, height)) : height;
    const int bands = (height + bandRows - 1) / bandRows;
    const int rowsPerBand = (height + bands - 1) / bands;

    // A strip's work counted in sample reads: each of its samples is read by about r + 1 taps in
    // each pass.
    const qint64 stripWork = qint64(height) * C * stripPixels * (r + 1);
    ParallelBands::forItems(strips, stripWork, [&](qint64 first, qint64 count) {
        std::unique_ptr<float[]> scratch(new (std::nothrow) float[scratchFloats]);
        if (!scratch) {
            failed = true;
            return;
        }
        for (int top = 0; top < height; top += rowsPerBand)
            for (qint64 strip = first; strip < first + count; ++strip)
                blurStrip(int(strip), top, std::min(height, top + rowsPerBand), scratch.get());
    });
    if (failed)
        throw RasterError(RasterError::renderFailed);
}

// The largest reach (⌈3σ⌉) that takes the small-radius path: it beat the float strips on 24 MP
// at σ 1, 3 and 10, on one thread and on all cores, by 1.6 to 2.7 ×. Its taps' rounding grows
// with the reach; up to 30 the bytes stay within one level of the exact sums.
constexpr int kSmallReach = 30;

// The kernel in the small-radius rows' 16-bit form (raster/BlurKernels.h): q[0] the centre weight
// × 32768, q[k] twice tap k's weight × 32768, the centre taking up the rounding so that the sum is
// 32768 exactly (a flat raster stays flat). Empty when the centre does not fit in 15 bits (σ so
// small that the blur is the identity to within a byte).
std::vector<qint16> smallKernel(double sigma)
{
    const std::vector<float> w = gaussian_half_kernel(sigma, int(std::ceil(3.0 * sigma)), false);
    std::vector<long> q(w.size());
    long sum = 0;
    for (size_t k = 0; k < w.size(); ++k) {
        q[k] = std::lround(double(w[k]) * (k == 0 ? 32768.0 : 65536.0));
        sum += q[k];
    }
    q[0] += 32768 - sum;
    if (q[0] > 32767)
        return {};
    return std::vector<qint16>(q.begin(), q.end());
}

// The separable blur for a reach of up to kSmallReach, in 16-bit fixed point: each output row is
// its 2r + 1 source rows blurred down into one line (kept as values × 128), widened by r pixels
// on both sides by the edge rule, and blurred across into the output. Rows are independent, so
// bands of rows run on the pool with no overlap. A line is made and used a piece at a time, the
// piece blurred across as soon as the samples it reaches are down, so that it is still in the
// first-level cache. Each tap rounds to nearest, so the result stays within a fraction of a
// level of the float sums and pixels the kernel does not reach stay zero.
void smallBlur(const uchar *source, qsizetype sourceBytesPerLine, uchar *out, qsizetype outBytesPerLine, int width,
               int height, int channels, const std::vector<qint16> &q, bool extend)
{
    const int r = int(q.size()) - 1;
    const int n = channels * width;
    const int margin = channels * r;
    // Samples per piece: a few kilobytes of line, well inside the first-level cache beside the
    // source bytes read for it.
    constexpr int piece = 2048;
    std::atomic<bool> failed = false;
    parallelBands(height, qint64(n) * (2 * r + 4), [&](int top, int rows) {
        std::unique_ptr<quint16[]> line(new (std::nothrow) quint16[size_t(n) + 2 * size_t(margin)]);
        std::unique_ptr<uchar[]> zeros(new (std::nothrow) uchar[size_t(n)]());
        std::unique_ptr<const uchar *[]> taps(new (std::nothrow) const uchar *[size_t(2 * r + 1)]);
        std::unique_ptr<const uchar *[]> moved(new (std::nothrow) const uchar *[size_t(2 * r + 1)]);
        if (!line || !zeros || !taps || !moved) {
            failed = true;
            return;
        }
        quint16 *const inside = line.get() + margin;
        const std::atomic<bool> *const stop = RenderStop::current();
        for (int y = top; y < top + rows; ++y) {
            if (y % RenderStop::rowsPerLook == 0)
                RenderStop::check(stop);
            for (int k = -r; k <= r; ++k) {
                int at = y + k;
                if (extend)
                    at = std::clamp(at, 0, height - 1);
                taps[size_t(k + r)] = at >= 0 && at < height ? source + qsizetype(at) * sourceBytesPerLine : zeros.get();
            }
            uchar *const target = out + qsizetype(y) * outBytesPerLine;
            int across = 0; // samples blurred across so far
            for (int start = 0; start < n; start += piece) {
                const int m = std::min(piece, n - start);
                for (int k = 0; k <= 2 * r; ++k)
                    moved[size_t(k)] = taps[size_t(k)] + start;
                blur_small_down(moved.get(), q.data(), r, m, inside + start);
                if (start == 0)
                    for (int i = 0; i < margin; ++i)
                        line[size_t(i)] = extend ? inside[i % channels] : 0;
                const bool last = start + m == n;
                if (last)
                    for (int i = 0; i < margin; ++i)
                        inside[n + i] = extend ? inside[n - channels + i % channels] : 0;
                // Samples whose taps all lie in the line made so far, in whole groups of the
                // vector builds until the end of the row.
                const int ready = last ? n : (start + m - margin) / 64 * 64;
                if (ready > across) {
                    blur_small_across(inside + across, ready - across, channels, q.data(), r, target + across);
                    across = ready;
                }
            }
        }
    });
    if (failed)
        throw RasterError(RasterError::renderFailed);
}

} // namespace

void gaussian_blur(const uchar *source, qsizetype sourceBytesPerLine, uchar *out, qsizetype outBytesPerLine,
                   int width, int height, int channels, double sigma, bool extendEdges)
{
    if (channels != 1 && channels != 4)
        throw std::logic_error("a blur takes one or four bytes a pixel");
    if (!(sigma > 0) || !(sigma <= gaussianLargestSigma))
        throw std::logic_error("a blur needs a positive sigma");
    if (width <= 0 || height <= 0)
        return;
    if (std::ceil(3.0 * sigma) <= kSmallReach) {
        const std::vector<qint16> q = smallKernel(sigma);
        if (!q.empty()) {
            smallBlur(source, sourceBytesPerLine, out, outBytesPerLine, width, height, channels, q, extendEdges);
            return;
        }
    }
    const std::vector<float> w = gaussian_half_kernel(sigma, std::max(width, height), extendEdges);
    if (channels == 1)
        blurRows<1>(source, sourceBytesPerLine, out, outBytesPerLine, width, height, w, extendEdges);
    else
        blurRows<4>(source, sourceBytesPerLine, out, outBytesPerLine, width, height, w, extendEdges);
}
