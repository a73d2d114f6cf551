/*
 * Fills the marked pixels of an image from their surroundings, in place. spot_heal grows the
 * hole's bounds into a box and labels its pixels 2 for hole, 1 for ring and 0 for the rest; the
 * later steps go by these labels. heal_score rates how well the moved ring matches, and the best
 * offset becomes the source patch. heal_solve then spreads the ring's difference to that patch, or
 * the ring's own colours without one, across the hole. Pixels are written only in the final
 * compositing, so search and solve see the untouched image.
 */
#include "filters/pixels/HealPixels.h"

#include "filters/pixels/KernelHash.h"
#include "raster/ParallelBands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A standard normal grain value for the pixel index i.
float grain(uint32_t i, uint32_t seed)
{
    const uint32_t h = lowbias32(seed ^ lowbias32(i));
    // The top 24 bits put u1 in [0, 1), so 1 - u1 is at least 2^-24 and the logarithm in the
    // Box-Muller formula below stays finite.
    const double u1 = double(lowbias32(h) >> 8) * (1.0 / 16777216.0);
    const double u2 = double(lowbias32(h ^ 0x68e31da4u) >> 8) * (1.0 / 16777216.0);
    return float(std::sqrt(-2 * std::log(1 - u1)) * std::cos(2 * kPi * u2));
}

// Zero-filled by the trailing parentheses, and null instead of an exception when memory runs out,
// so callers must test the pointer before use.
template<typename T>
std::unique_ptr<T[]> healBuffer(size_t count)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// The ring width for a hole of the given larger side.
long ringWidth(long side)
{
    if (side <= 15)
        return 2;
    if (side <= 135)
        return side / 8;
    return 16;
}

} // namespace

extern "C" {

void heal_coverage_bounds(const unsigned char *data, long width, long height, long bytesPerLine, long *out)
{
    // An inverted, empty rectangle: the first marked row replaces it, and without any mark right
    // <= left still holds at the end.
    long left = width, top = height, right = 0, bottom = 0;
    for (long y = 0; y < height; ++y) {
        const unsigned char *row = data + y * bytesPerLine;
        long first = -1, last = -1;
        for (long x = 0; x < width; ++x) {
            if (row[x]) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0)
            continue;
        left = std::min(left, first);
        right = std::max(right, last + 1);
        top = std::min(top, y);
        bottom = y + 1;
    }
    if (right <= left || bottom <= top) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    out[0] = left;
    out[1] = top;
    out[2] = right;
    out[3] = bottom;
}

double heal_score(const unsigned char *rgba, long bytesPerLine, const unsigned char *labels, long boxX, long boxY,
                  long boxWidth, long boxHeight, long dx, long dy, long width, long height)
{
    const double none = std::numeric_limits<double>::infinity();
    // The boxes overlap only when both offsets are smaller than the box, so a full shift along one
    // axis is enough. Rejecting overlap keeps the source clear of the hole that is later written.
    if (std::labs(dx) < boxWidth && std::labs(dy) < boxHeight)
        return none;
    // The whole moved box must lie in the image, not just its ring, because the hole part is later
    // read at the same offset.
    if (boxX + dx < 0 || boxY + dy < 0 || boxX + dx + boxWidth > width || boxY + dy + boxHeight > height)
        return none;
    if (boxHeight <= 0)
        return none;
    double sum = 0;
    long count = 0;
    for (long y = 0; y < boxHeight; ++y) {
        const unsigned char *row = rgba + (boxY + y) * bytesPerLine + boxX * 4;
        const unsigned char *moved = rgba + (boxY + y + dy) * bytesPerLine + (boxX + dx) * 4;
        const unsigned char *label = labels + y * boxWidth;
        for (long x = 0; x < boxWidth; ++x) {
            if (label[x] != 1)
                continue;
            for (int c = 0; c < 4; ++c) {
                const double d = double(row[4 * x + c]) - double(moved[4 * x + c]);
                sum += d * d;
            }
            ++count;
        }
    }
    // The divisor counts pixels, not channels: one ring pixel that is off by 10 in all four
    // channels scores 400.
    return count ? sum / double(count) : none;
}

void heal_solve(float *values, const unsigned char *labels, long width, long height, int depth)
{
    int iterations = 300;
    // Large grids start from a half-size solution, found recursively, and then need fewer sweeps:
    // 100 x 80 goes to 50 x 40 and 25 x 20, where halving stops. If a coarse buffer cannot be
    // allocated, all 300 sweeps run on the values as given.
    if (width > 32 && height > 32 && depth != 16) {
        const long cw = (width + 1) / 2;
        const long ch = (height + 1) / 2;
        auto coarseLabels = healBuffer<unsigned char>(size_t(cw * ch));
        auto coarseValues = healBuffer<float>(size_t(cw * ch * 4));
        if (coarseLabels && coarseValues) {
            for (long cy = 0; cy < ch; ++cy) {
                for (long cx = 0; cx < cw; ++cx) {
                    float ring[4] = {0, 0, 0, 0};
                    float hole[4] = {0, 0, 0, 0};
                    int rings = 0, holes = 0;
                    for (long fy = 2 * cy; fy < std::min(2 * cy + 2, height); ++fy) {
                        for (long fx = 2 * cx; fx < std::min(2 * cx + 2, width); ++fx) {
                            const unsigned char label = labels[fy * width + fx];
                            const float *v = values + (fy * width + fx) * 4;
                            if (label == 1) {
                                ++rings;
                                for (int c = 0; c < 4; ++c)
                                    ring[c] += v[c];
                            } else if (label == 2) {
                                ++holes;
                                for (int c = 0; c < 4; ++c)
                                    hole[c] += v[c];
                            }
                        }
                    }
                    float *out = coarseValues.get() + (cy * cw + cx) * 4;
                    unsigned char &label = coarseLabels[size_t(cy * cw + cx)];
                    // One ring cell makes the whole block ring, averaged over its ring cells
                    // alone, so the known boundary survives the coarsening even where the ring is
                    // thin.
                    if (rings) {
                        label = 1;
                        for (int c = 0; c < 4; ++c)
                            out[c] = ring[c] / float(rings);
                    } else if (holes) {
                        label = 2;
                        for (int c = 0; c < 4; ++c)
                            out[c] = hole[c] / float(holes);
                    } else {
                        label = 0;
                    }
                }
            }
            heal_solve(coarseValues.get(), coarseLabels.get(), cw, ch, depth + 1);
            for (long y = 0; y < height; ++y) {
                for (long x = 0; x < width; ++x) {
                    if (labels[y * width + x] != 2)
                        continue;
                    const long coarse = (y / 2) * cw + x / 2;
                    if (coarseLabels[size_t(coarse)] == 2)
                        std::memcpy(values + (y * width + x) * 4, coarseValues.get() + coarse * 4, 4 * sizeof(float));
                }
            }
            iterations = 40;
        }
    }
    for (int sweep = 0; sweep < iterations; ++sweep) {
        for (long y = 0; y < height; ++y) {
            for (long x = 0; x < width; ++x) {
                const long i = y * width + x;
                if (labels[i] != 2)
                    continue;
                float sum[4] = {0, 0, 0, 0};
                int count = 0;
                // Unlabelled cells and those beyond the grid drop out of the mean instead of
                // counting as zero, which would pull the solution towards zero.
                const auto take = [&](long j) {
                    if (!labels[j])
                        return;
                    ++count;
                    for (int c = 0; c < 4; ++c)
                        sum[c] += values[j * 4 + c];
                };
                if (x > 0)
                    take(i - 1);
                if (x + 1 < width)
                    take(i + 1);
                if (y > 0)
                    take(i - width);
                if (y + 1 < height)
                    take(i + width);
                if (!count)
                    continue;
                float *v = values + i * 4;
                // Successive over-relaxation: the step overshoots the neighbour mean to converge
                // faster, and its factor must stay below 2 to converge at all. A value of 10 with
                // a mean of 20 becomes 28, which later cells already use in the same sweep.
                for (int c = 0; c < 4; ++c)
                    v[c] += 1.8f * (sum[c] / float(count) - v[c]);
            }
        }
    }
}

int spot_heal(unsigned char *rgba, const unsigned char *mask, long width, long height, long bytesPerLine, int mode,
              float strength, unsigned seed)
{
    long bounds[4];
    heal_coverage_bounds(mask, width, height, width, bounds);
    const long x0 = bounds[0], y0 = bounds[1], x1 = bounds[2], y1 = bounds[3];
    if (x1 <= x0 || y1 <= y0)
        return 0;
    const long D = ringWidth(std::max(x1 - x0, y1 - y0));
    const long bx0 = std::max(0L, x0 - D);
    const long by0 = std::max(0L, y0 - D);
    const long bx1 = std::min(width, x1 + D);
    const long by1 = std::min(height, y1 + D);
    const long bw = bx1 - bx0;
    const long bh = by1 - by0;
    const size_t area = size_t(bw) * size_t(bh);

    auto labels = healBuffer<unsigned char>(area);
    auto scratch = healBuffer<long>(area);
    auto counts = healBuffer<long>(size_t(std::max(bw, bh)) + 1);
    auto values = healBuffer<float>(area * 4);
    if (!labels || !scratch || !counts || !values)
        return -1;

    // Holes, then the ring: every other pixel within Chebyshev distance D of a hole pixel, by
    // running counts along rows and then along columns.
    for (long y = 0; y < bh; ++y)
        for (long x = 0; x < bw; ++x)
            labels[size_t(y * bw + x)] = mask[(by0 + y) * width + bx0 + x] ? 2 : 0;
    // counts[k] holds the number of hole pixels among the first k of the row, so two entries give
    // the count in the window x - D .. x + D. With D = 2 and x = 5 that is counts[8] - counts[3],
    // pixels 3 to 7.
    for (long y = 0; y < bh; ++y) {
        counts[0] = 0;
        for (long x = 0; x < bw; ++x)
            counts[size_t(x + 1)] = counts[size_t(x)] + (labels[size_t(y * bw + x)] == 2 ? 1 : 0);
        for (long x = 0; x < bw; ++x)
            scratch[size_t(y * bw + x)] = counts[size_t(std::min(bw, x + D + 1))] - counts[size_t(std::max(0L, x - D))];
    }
    // The column pass counts the rows whose window held a hole. It reads scratch for this, not
    // labels, so the ring labels it writes cannot feed back and widen the ring.
    for (long x = 0; x < bw; ++x) {
        counts[0] = 0;
        for (long y = 0; y < bh; ++y)
            counts[size_t(y + 1)] = counts[size_t(y)] + (scratch[size_t(y * bw + x)] > 0 ? 1 : 0);
        for (long y = 0; y < bh; ++y) {
            unsigned char &label = labels[size_t(y * bw + x)];
            if (label != 2 && counts[size_t(std::min(bh, y + D + 1))] - counts[size_t(std::max(0L, y - D))] > 0)
                label = 1;
        }
    }
    long ringCount = 0;
    for (size_t i = 0; i < area; ++i)
        ringCount += labels[i] == 1;
    // No ring is left when the mask covers the entire image; there is nothing to fill from, and
    // the means below would divide by zero.
    if (!ringCount)
        return 0;

    unsigned char *box = rgba + by0 * bytesPerLine + bx0 * 4;
    bool hasSource = false;
    long sdx = 0, sdy = 0;
    if (mode == 0 || mode == 2) {
        static constexpr double factors[5] = {1.05, 1.35, 1.75, 2.25, 2.8};
        const int rings = mode == 0 ? 5 : 2;
        const double penalty = mode == 0 ? 0.1 : 0.6;
        double best = std::numeric_limits<double>::infinity();
        for (int g = 0; g < rings; ++g) {
            for (int k = 0; k < 24; ++k) {
                const double angle = kPi * k / 12;
                // Offsets scale with the box's sides. For a 40 x 40 box, factor 1.05 at angle 0
                // gives (42, 0), which just clears the box, while 45 degrees gives (30, 30), which
                // overlaps and is skipped.
                const long dx = std::lround(std::cos(angle) * factors[g] * double(bw));
                const long dy = std::lround(std::sin(angle) * factors[g] * double(bh));
                const double score = heal_score(rgba, bytesPerLine, labels.get(), bx0, by0, bw, bh, dx, dy, width, height);
                if (!std::isfinite(score))
                    continue;
                // Farther circles must match better to win: in mode 0 the fifth carries a factor
                // of 1.4, in mode 2 the second carries 1.6. On a tie the earlier candidate stays.
                const double weighted = score * (1 + penalty * g);
                if (weighted < best) {
                    best = weighted;
                    sdx = dx;
                    sdy = dy;
                    hasSource = true;
                }
            }
        }
        if (hasSource) {
            // The refinement compares raw scores, without the distance penalty, over 7 x 7
            // offsets. Their centre is copied because sdx and sdy change inside the loops.
            double bestScore = heal_score(rgba, bytesPerLine, labels.get(), bx0, by0, bw, bh, sdx, sdy, width, height);
            const long cx = sdx, cy = sdy;
            for (long dy = cy - 3; dy <= cy + 3; ++dy) {
                for (long dx = cx - 3; dx <= cx + 3; ++dx) {
                    const double score =
                        heal_score(rgba, bytesPerLine, labels.get(), bx0, by0, bw, bh, dx, dy, width, height);
                    if (score < bestScore) {
                        bestScore = score;
                        sdx = dx;
                        sdy = dy;
                    }
                }
            }
        }
    }

    // The membrane data: the ring's difference to the source (or the ring itself), the hole
    // starting at the ring's mean.
    double sums[4] = {0, 0, 0, 0};
    double squares[3] = {0, 0, 0};
    for (long y = 0; y < bh; ++y) {
        for (long x = 0; x < bw; ++x) {
            const size_t i = size_t(y * bw + x);
            float *v = values.get() + i * 4;
            if (labels[i] != 1) {
                v[0] = v[1] = v[2] = v[3] = 0;
                continue;
            }
            const unsigned char *p = box + y * bytesPerLine + x * 4;
            // A source was accepted only with a finite score, so p moved by the offset stays
            // inside the image for every box pixel.
            const unsigned char *s = hasSource ? p + sdy * bytesPerLine + sdx * 4 : nullptr;
            for (int c = 0; c < 4; ++c) {
                v[c] = float(p[c]) - (s ? float(s[c]) : 0.0f);
                sums[c] += v[c];
            }
            if (hasSource)
                continue;
            // Without a source, the ring's texture is measured as each pixel's deviation from the
            // mean of its direct neighbours that lie inside the image.
            const long ix = bx0 + x, iy = by0 + y;
            for (int c = 0; c < 3; ++c) {
                double neighbours = 0;
                int count = 0;
                if (ix > 0) {
                    neighbours += p[c - 4];
                    ++count;
                }
                if (ix + 1 < width) {
                    neighbours += p[c + 4];
                    ++count;
                }
                if (iy > 0) {
                    neighbours += p[c - bytesPerLine];
                    ++count;
                }
                if (iy + 1 < height) {
                    neighbours += p[c + bytesPerLine];
                    ++count;
                }
                if (count) {
                    const double d = p[c] - neighbours / count;
                    squares[c] += d * d;
                }
            }
        }
    }
    for (size_t i = 0; i < area; ++i)
        if (labels[i] == 2)
            for (int c = 0; c < 4; ++c)
                values[i * 4 + c] = float(sums[c] / double(ringCount));

    heal_solve(values.get(), labels.get(), bw, bh, 0);

    float sigma[3] = {0, 0, 0};
    // The grain's spread is 0.9 of the ring's root mean square deviation: squares of 400 over 100
    // ring pixels give 1.8. With a source it stays 0.
    if (!hasSource)
        for (int c = 0; c < 3; ++c)
            sigma[c] = float(0.9 * std::sqrt(squares[c] / double(ringCount)));

    // The rows of the hole are composited in bands: each writes only itself and reads sources
    // outside the box.
    parallelBands(int(bh), qint64(bw) * 24, [&](int top, int count) {
        for (long y = top; y < top + count; ++y) {
            for (long x = 0; x < bw; ++x) {
                const size_t i = size_t(y * bw + x);
                if (labels[i] != 2)
                    continue;
                unsigned char *p = box + y * bytesPerLine + x * 4;
                // The mask byte scales the blend: 255 at strength 1 replaces the pixel fully, 128
                // moves it about halfway.
                const float a = float(mask[(by0 + y) * width + bx0 + x]) / 255.0f * strength;
                const unsigned char *s = hasSource ? p + sdy * bytesPerLine + sdx * 4 : nullptr;
                // The grain index is the position in the whole image, so the same seed gives the
                // same grain however the rows are split into bands.
                const float n = hasSource ? 0.0f : grain(uint32_t((by0 + y) * width + bx0 + x), seed);
                const float *v = values.get() + i * 4;
                float r[4];
                // Source 100 with a solved difference of 12 aims at 112; from an old value of 40
                // at a = 0.5 the result is 76.
                for (int c = 0; c < 3; ++c)
                    r[c] = ((s ? float(s[c]) : 0.0f) + v[c] + sigma[c] * n - float(p[c])) * a + float(p[c]);
                r[3] = ((s ? float(s[3]) : 0.0f) + v[3] - float(p[3])) * a + float(p[3]);
                const long alpha = std::lround(std::clamp(r[3], 0.0f, 255.0f));
                p[3] = (unsigned char)alpha;
                // Colours are capped by the already rounded alpha, since a premultiplied colour
                // must not exceed it: 210 under alpha 200 is stored as 200.
                for (int c = 0; c < 3; ++c)
                    p[c] = (unsigned char)(r[c] < 0 ? 0 : std::lround(std::min(float(alpha), r[c])));
            }
        }
    });
    return 0;
}

}
