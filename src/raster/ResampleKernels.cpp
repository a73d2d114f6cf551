/*
 * Resamples in two separable passes. resampleWeights asks spanOf for the run of source pixels
 * behind each destination pixel and packs the runs into a table of equal width. resampleImage
 * splits the destination into row bands, each with its own scratch row. For each destination row,
 * resample_rows sums the weighted source rows into that scratch as floats, then filters it across
 * and rounds once, to bytes. The loops index by the two tables alone, so these must be built for
 * the very sizes of the buffers.
 */
#include "raster/ResampleKernels.h"

#include "raster/BlurKernels.h"
#include "raster/ParallelBands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The pieces meet at 0 for x = 1, and the outer one is negative: 0.5 gives 0.5625 and 1.5 gives
// −0.0625. Weighted sums can therefore leave 0 to 255, and byteOf brings them back.
double catmullRom(double x)
{
    x = std::abs(x);
    if (x < 1)
        return (1.5 * x - 2.5) * x * x + 1;
    if (x < 2)
        return ((-0.5 * x + 2.5) * x - 4) * x + 2;
    return 0;
}

double tent(double x)
{
    return std::max(0.0, 1 - std::abs(x));
}

// The weights of one destination pixel from source pixel `lo` on (lo ≥ 0, all within the source).
struct Span
{
    int lo = 0;
    std::vector<double> w;
};

Span spanOf(int length, double centre, double footprint, ResampleFilter filter)
{
    Span span;
    const double from = centre - footprint / 2;
    const double to = centre + footprint / 2;
    const double covered = (std::min(to, double(length)) - std::max(from, 0.0)) / footprint;
    // Written as a negation so that NaN is caught too: a step of 0 gives 0 / 0 inside the source,
    // and the span stays empty.
    if (!(covered > 0))
        return span;
    switch (filter) {
    case ResampleFilter::nearest:
        // A footprint can overlap the source while its centre lies off it; such a pixel gets no
        // weight. A centre equal to length is already outside.
        if (centre >= 0 && centre < length) {
            span.lo = int(std::floor(centre));
            span.w = {1.0};
        }
        return span;
    case ResampleFilter::area: {
        // Centre 2.25 with footprint 2.5 covers 1 to 3.5, so pixels 1, 2 and 3 weigh 0.4, 0.4 and
        // 0.2. Dividing by the full footprint, not the covered part, is what fades the raster's
        // edges.
        const int lo = std::max(0, int(std::floor(from)));
        const int hi = std::min(length, int(std::ceil(to)));
        span.lo = lo;
        for (int i = lo; i < hi; ++i)
            span.w.push_back(std::max(0.0, std::min(to, i + 1.0) - std::max(from, double(i))) / footprint);
        return span;
    }
    case ResampleFilter::linear:
    case ResampleFilter::cubic: {
        const double radius = filter == ResampleFilter::linear ? 1 : 2;
        const int lo = int(std::floor(centre - 0.5 - radius));
        const int hi = int(std::ceil(centre - 0.5 + radius));
        span.lo = std::clamp(lo, 0, length - 1);
        const int last = std::clamp(hi, 0, length - 1);
        span.w.assign(std::size_t(last - span.lo + 1), 0.0);
        double sum = 0;
        for (int i = lo; i <= hi; ++i) {
            const double d = i + 0.5 - centre;
            const double w = filter == ResampleFilter::linear ? tent(d) : catmullRom(d);
            // Taps beyond an end are added to the edge pixel. In a linear span with centre 0.25,
            // pixel −1 weighs 0.25 and pixel 0 weighs 0.75, so pixel 0 ends up with 1.
            span.w[std::size_t(std::clamp(i, 0, length - 1) - span.lo)] += w;
            sum += w;
        }
        // Scales the weights to sum to the covered fraction: a footprint of 1 around centre 0.25
        // is covered from 0 to 0.75, so they sum to 0.75.
        for (double &w : span.w)
            w = w / sum * covered;
        return span;
    }
    }
    return span;
}

inline uchar byteOf(float v)
{
    // The half is added before the clamp, so 255.3 ends at 255 and not past a byte's range; the
    // cast then truncates.
    return uchar(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

} // namespace

ResampleWeights resampleWeights(int sourceLength, int destinationLength, double step, double origin,
                                ResampleFilter filter)
{
    ResampleWeights result;
    if (sourceLength < 1 || destinationLength < 1)
        return result;
    const double footprint = std::abs(step);
    std::vector<Span> spans(static_cast<std::size_t>(destinationLength));
    // Starts at 1 so that an axis whose spans are all empty still gets one zero weight per pixel.
    int taps = 1;
    for (int d = 0; d < destinationLength; ++d) {
        spans[std::size_t(d)] = spanOf(sourceLength, (d + 0.5) * step + origin, footprint, filter);
        taps = std::max(taps, int(spans[std::size_t(d)].w.size()));
    }
    taps = std::min(taps, sourceLength);
    result.taps = taps;
    result.first.resize(std::size_t(destinationLength));
    result.weights.assign(std::size_t(destinationLength) * std::size_t(taps), 0.0f);
    for (int d = 0; d < destinationLength; ++d) {
        const Span &span = spans[std::size_t(d)];
        // Moved back where the padding would pass the source's end.
        const int first = std::min(span.lo, sourceLength - taps);
        result.first[std::size_t(d)] = first;
        float *w = result.weights.data() + std::size_t(d) * std::size_t(taps);
        // With 10 source pixels, 4 taps and a run of 2 weights from pixel 8, first is 6 and the
        // weights land in slots 2 and 3, so each still meets its own source pixel.
        for (std::size_t k = 0; k < span.w.size(); ++k)
            w[std::size_t(span.lo - first) + k] = float(span.w[k]);
    }
    return result;
}

void resample_rows(const uchar *source, int sourceWidth, qsizetype sourceStride, uchar *destination,
                   qsizetype destinationStride, int channels, int top, int count, const ResampleWeights &across,
                   const ResampleWeights &down, float *scratch)
{
    const int width = int(across.first.size());
    const int samples = sourceWidth * channels;
    for (int y = top; y < top + count; ++y) {
        uchar *out = destination + destinationStride * y;
        const float *wy = down.weights.data() + std::size_t(y) * std::size_t(down.taps);
        const int firstRow = down.first[std::size_t(y)];
        bool started = false;
        for (int k = 0; k < down.taps; ++k) {
            // Skips padding, which saves a pass over a whole source row for each zero weight.
            if (wy[k] == 0)
                continue;
            const uchar *row = source + sourceStride * (firstRow + k);
            if (started) {
                motion_add(row, samples, wy[k], scratch);
            } else {
                motion_start(row, samples, wy[k], scratch);
                started = true;
            }
        }
        // No source row has weight here, and scratch may still hold the sums of an earlier row, so
        // the output is cleared without reading it.
        if (!started) {
            std::memset(out, 0, std::size_t(width) * std::size_t(channels));
            continue;
        }
        const int taps = across.taps;
        if (channels == 4) {
            typedef float Pixel __attribute__((vector_size(16)));
            for (int x = 0; x < width; ++x) {
                const float *wx = across.weights.data() + std::size_t(x) * std::size_t(taps);
                const float *in = scratch + std::size_t(across.first[std::size_t(x)]) * 4;
                Pixel sum = {0, 0, 0, 0};
                for (int k = 0; k < taps; ++k) {
                    Pixel p;
                    // Copied rather than dereferenced, because scratch need not have the 16-byte
                    // alignment that Pixel requires.
                    std::memcpy(&p, in + 4 * k, sizeof p);
                    sum += wx[k] * p;
                }
                // Alpha is rounded first because it bounds the colours: cubic overshoot or
                // separate rounding could otherwise lift a colour above it and break
                // premultiplication.
                const uchar alpha = byteOf(sum[3]);
                out[4 * x + 0] = std::min(byteOf(sum[0]), alpha);
                out[4 * x + 1] = std::min(byteOf(sum[1]), alpha);
                out[4 * x + 2] = std::min(byteOf(sum[2]), alpha);
                out[4 * x + 3] = alpha;
            }
        } else {
            for (int x = 0; x < width; ++x) {
                const float *wx = across.weights.data() + std::size_t(x) * std::size_t(taps);
                const int first = across.first[std::size_t(x)];
                for (int c = 0; c < channels; ++c) {
                    float sum = 0;
                    for (int k = 0; k < taps; ++k)
                        sum += wx[k] * scratch[(first + k) * channels + c];
                    out[x * channels + c] = byteOf(sum);
                }
            }
        }
    }
}

void resampleImage(const uchar *source, int sourceWidth, qsizetype sourceStride, uchar *destination,
                   qsizetype destinationStride, int channels, const ResampleWeights &across,
                   const ResampleWeights &down)
{
    const int height = int(down.first.size());
    // Counts the source bytes read plus the bytes written for one row: 1000 source pixels, 4
    // channels, 4 taps and 500 output pixels give 16000 + 2000.
    const qint64 rowBytes = qint64(sourceWidth) * channels * std::max(down.taps, 1)
                            + qint64(across.first.size()) * channels;
    parallelBands(height, rowBytes, [&](int top, int count) {
        // Allocated per band, since bands may run at once and would overwrite a shared row.
        std::vector<float> scratch(std::size_t(sourceWidth) * std::size_t(channels));
        resample_rows(source, sourceWidth, sourceStride, destination, destinationStride, channels, top, count,
                      across, down, scratch.data());
    });
}
