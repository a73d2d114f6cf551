#include "filters/pixels/ContentFill.h"

#include "raster/RasterMemory.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>

namespace {

constexpr uint32_t kSeed = 0x6d2b79f5u;
constexpr int kRandomCandidates = 24;
constexpr int kRefinements = 7;
constexpr uint64_t kNoBest = UINT64_MAX;

// The generator: state × 1664525 + 1013904223 modulo 2^32.
inline uint32_t advance(uint32_t &state)
{
    state = state * 1664525u + 1013904223u;
    return state;
}

// The known pixels of a target's patch: their byte offsets from the patch centre and their
// colours, read once per target (the target's patch does not change while it is matched).
struct Patch
{
    int64_t offset[25];
    uint8_t colour[25][4];
    int count = 0;
};

// The patch distance of a candidate, as a sum rather than a mean: every candidate of one target
// lies wholly inside the image (sources do), so all of them count the same target pixels, and
// comparing sums orders them as comparing means does. Stops once the sum reaches bound, which
// it then cannot beat; the value returned is then bound or more.
inline uint64_t match(const uint8_t *candidate, const Patch &patch, uint64_t bound)
{
    uint64_t sum = 0;
    for (int k = 0; k < patch.count; ++k) {
        const uint8_t *c = candidate + patch.offset[k];
        const uint8_t *t = patch.colour[k];
        const int d0 = int(c[0]) - int(t[0]);
        const int d1 = int(c[1]) - int(t[1]);
        const int d2 = int(c[2]) - int(t[2]);
        const int d3 = int(c[3]) - int(t[3]);
        sum += uint64_t(d0 * d0 + d1 * d1 + d2 * d2 + d3 * d3);
        if (sum >= bound)
            return sum;
    }
    return sum;
}

// The generator's output for one filled pixel, drawn two pixels ahead so that the random sources
// (which do not depend on any match) are in the cache when their pixel is matched.
struct Draws
{
    uint32_t slot[kRandomCandidates];  // index into the source list
    int candidate[kRandomCandidates];  // the source there
    uint32_t refine[2 * kRefinements]; // x and y draws of the refinement steps
};

// The working memory of one call, taken in one piece from the large-raster allocator, whose
// memory is committed when it is taken.
struct Working
{
    QImage memory;
    int *sources = nullptr; // whole image: the valid sources, in row-major order
    uint8_t *known = nullptr;
    uint8_t *source = nullptr;
    int *origin = nullptr;  // box: the source copied into a filled pixel, -1 otherwise
    int *queue = nullptr;   // box: pixel indices, first in, first out
    uint8_t *fill = nullptr;
    uint8_t *queued = nullptr;
    uint8_t *windowRow = nullptr;   // one row: whether the patch row around x is all known
    uint8_t *windowRun = nullptr;   // one row: rows in a row whose patch row is all known

    bool take(int64_t pixels, int64_t boxPixels, int width)
    {
        const int64_t bytes = 4 * pixels + 8 * boxPixels + 2 * pixels + 2 * boxPixels + 2 * int64_t(width) + 64;
        constexpr int lineBytes = 4096;
        const int64_t lines = (bytes + lineBytes - 1) / lineBytes;
        if (lines > INT_MAX)
            return false;
        memory = RasterMemory::allocate(lineBytes, int(lines), QImage::Format_Grayscale8);
        if (memory.isNull())
            return false;
        uint8_t *at = memory.bits();
        sources = reinterpret_cast<int *>(at);
        at += 4 * pixels;
        origin = reinterpret_cast<int *>(at);
        at += 4 * boxPixels;
        queue = reinterpret_cast<int *>(at);
        at += 4 * boxPixels;
        known = at;
        at += pixels;
        source = at;
        at += pixels;
        fill = at;
        at += boxPixels;
        queued = at;
        at += boxPixels;
        windowRow = at;
        at += width;
        windowRun = at;
        return true;
    }
};

// The seam blend's state of one hole pixel: its colour as a float per channel, the constant part
// of its equation and the unknowns beside it.
struct BlendPixel
{
    float value[3];
    float constant[3];
    float weight;       // 1 / (usable edges + kAnchor), 0 for a pixel with none
    int neighbour[4];   // index of the hole pixel beside it, or -1
};

// A hole pixel's pull towards its patch colour: keeps a hole with no opaque pixel around it from
// drifting, and is far too weak to matter beside a single real edge.
constexpr float kAnchor = 1e-3f;

// Blends the seams of the filled hole in the gradient domain. The filled colours f solve, per
// colour channel, the least-squares problem over every edge (p, q) from a hole pixel p to a
// neighbour q: f_p − f_q = g_pq, where q outside the hole is fixed at its own colour (edges to
// pixels outside the image or not opaque are left out), and g_pq is the step the copied patches
// show there: I(s_p) − I(s_p + d) from p's source s_p or, when q is filled too, that or
// I(s_q − d) − I(s_q) from q's, whichever is larger (mixing the two would average texture away
// where neighbouring patches disagree). Inside a patch copied whole the steps are the source's
// own, so texture is kept, while tone follows the pixels around the hole and seams between
// patches even out.
// Solved by successive over-relaxation from the patch colours, in row-major order, until no
// value moves by 0.02 or the sweep budget below is spent; the results are rounded and held to
// 0 … 255. Alpha is kept (sources are opaque).
void blendSeams(uint8_t *pixels, int64_t bytesPerLine, const uint8_t *mask, int64_t maskBytesPerLine, int width,
                int height, int boxLeft, int boxTop, int boxWidth, int boxHeight, const uint8_t *fill,
                const int *origin, int *indexOf, BlendPixel *hole, int holeCount)
{
    const auto at = [&](int x, int y) { return pixels + int64_t(y) * bytesPerLine + int64_t(x) * 4; };
    int count = 0;
    for (int64_t i = 0; i < int64_t(boxWidth) * boxHeight; ++i)
        indexOf[i] = fill[i] ? count++ : -1;
    const int dxs[4] = {-1, 1, 0, 0};
    const int dys[4] = {0, 0, -1, 1};
    for (int y = 0; y < boxHeight; ++y) {
        for (int x = 0; x < boxWidth; ++x) {
            const int64_t local = int64_t(y) * boxWidth + x;
            const int index = indexOf[local];
            if (index < 0)
                continue;
            BlendPixel &p = hole[index];
            const int gx = boxLeft + x, gy = boxTop + y;
            const int s = origin[local];
            const uint8_t *own = at(gx, gy);
            const uint8_t *src = at(s % width, s / width);
            float edges = 0;
            float constant[3] = {kAnchor * own[0], kAnchor * own[1], kAnchor * own[2]};
            for (int v = 0; v < 4; ++v) {
                p.neighbour[v] = -1;
                const int qx = gx + dxs[v], qy = gy + dys[v];
                if (qx < 0 || qy < 0 || qx >= width || qy >= height)
                    continue;
                const int lx = qx - boxLeft, ly = qy - boxTop;
                const bool inBox = lx >= 0 && ly >= 0 && lx < boxWidth && ly < boxHeight;
                const int q = inBox ? indexOf[int64_t(ly) * boxWidth + lx] : -1;
                const uint8_t *srcStep = src + int64_t(dys[v]) * bytesPerLine + dxs[v] * 4;
                float step[3];
                for (int c = 0; c < 3; ++c)
                    step[c] = float(src[c]) - float(srcStep[c]);
                if (q >= 0) {
                    const int t = origin[int64_t(ly) * boxWidth + lx];
                    const uint8_t *theirs = at(t % width, t / width);
                    const uint8_t *theirsBack = theirs - int64_t(dys[v]) * bytesPerLine - dxs[v] * 4;
                    for (int c = 0; c < 3; ++c) {
                        const float other = float(theirsBack[c]) - float(theirs[c]);
                        constant[c] += std::abs(step[c]) >= std::abs(other) ? step[c] : other;
                    }
                    p.neighbour[v] = q;
                } else {
                    const uint8_t *outside = at(qx, qy);
                    if (mask[int64_t(qy) * maskBytesPerLine + qx] || outside[3] != 255)
                        continue;
                    for (int c = 0; c < 3; ++c)
                        constant[c] += step[c] + float(outside[c]);
                }
                edges += 1;
            }
            for (int c = 0; c < 3; ++c) {
                p.value[c] = own[c];
                p.constant[c] = constant[c];
            }
            p.weight = edges > 0 ? 1.0f / (edges + kAnchor) : 0.0f;
        }
    }

    const int side = std::max(boxWidth, boxHeight);
    const float omega = float(2.0 / (1.0 + std::sin(3.14159265358979 / double(side + 1))));
    // About 20 million pixel updates at most (some 0.3 s), at least 30 sweeps: holes of up to
    // about 150 pixels a side converge; larger ones get their seams and the band along their edge
    // blended and a partial correction further in, for at most about half the patch stage's time.
    const int64_t budget = std::max<int64_t>(30, int64_t(20'000'000) / std::max(holeCount, 1));
    const int64_t sweeps = std::min<int64_t>(4 * int64_t(side) + 40, budget);
    for (int64_t sweep = 0; sweep < sweeps; ++sweep) {
        float moved = 0;
        for (int i = 0; i < holeCount; ++i) {
            BlendPixel &p = hole[i];
            if (p.weight == 0.0f)
                continue;
            float sum[3] = {p.constant[0], p.constant[1], p.constant[2]};
            for (const int q : p.neighbour) {
                if (q < 0)
                    continue;
                for (int c = 0; c < 3; ++c)
                    sum[c] += hole[q].value[c];
            }
            for (int c = 0; c < 3; ++c) {
                const float change = omega * (sum[c] * p.weight - p.value[c]);
                p.value[c] += change;
                moved = std::max(moved, std::abs(change));
            }
        }
        if (moved < 0.02f)
            break;
    }

    for (int y = 0; y < boxHeight; ++y)
        for (int x = 0; x < boxWidth; ++x) {
            const int index = indexOf[int64_t(y) * boxWidth + x];
            if (index < 0)
                continue;
            uint8_t *out = at(boxLeft + x, boxTop + y);
            for (int c = 0; c < 3; ++c)
                out[c] = uint8_t(std::clamp(int(std::lround(hole[index].value[c])), 0, 255));
        }
}

// The fill, with or without the seam blend.
int fillHole(uint8_t *pixels, int64_t bytesPerLine, const uint8_t *mask, int64_t maskBytesPerLine, int width,
             int height, bool blend)
{
    if (width <= 0 || height <= 0)
        return 1;
    const int64_t n = int64_t(width) * height;
    if (n > INT_MAX)
        return -1;

    // The masked pixels' bounding box, grown by one pixel: every pixel the queue, the fill and
    // origin maps are read at lies in it.
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = mask + y * maskBytesPerLine;
        int first = 0;
        while (first < width && !row[first])
            ++first;
        if (first == width)
            continue;
        int last = width - 1;
        while (!row[last])
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (bottom < 0)
        return 1;
    const int boxLeft = std::max(0, left - 1);
    const int boxTop = std::max(0, top - 1);
    const int boxWidth = std::min(width - 1, right + 1) - boxLeft + 1;
    const int boxHeight = std::min(height - 1, bottom + 1) - boxTop + 1;
    const int64_t boxPixels = int64_t(boxWidth) * boxHeight;

    Working work;
    if (!work.take(n, boxPixels, width))
        return -1;
    // The blend's memory is taken before any pixel changes, so that a failure leaves them alone.
    int holeCount = 0;
    QImage blendMemory;
    if (blend) {
        for (int y = 0; y < boxHeight; ++y) {
            const uint8_t *maskRow = mask + (boxTop + y) * maskBytesPerLine + boxLeft;
            for (int x = 0; x < boxWidth; ++x)
                holeCount += maskRow[x] != 0;
        }
        constexpr int lineBytes = 4096;
        const int64_t lines = (int64_t(holeCount) * int64_t(sizeof(BlendPixel)) + lineBytes - 1) / lineBytes;
        if (lines > INT_MAX)
            return -1;
        blendMemory = RasterMemory::allocate(lineBytes, int(std::max<int64_t>(lines, 1)), QImage::Format_Grayscale8);
        if (blendMemory.isNull())
            return -1;
    }
    int *const sources = work.sources;
    uint8_t *const known = work.known;
    uint8_t *const source = work.source;
    int *const origin = work.origin;
    int *const queue = work.queue;
    uint8_t *const fill = work.fill;
    uint8_t *const queued = work.queued;
    const auto local = [&](int index) {
        return int64_t(index / width - boxTop) * boxWidth + (index % width - boxLeft);
    };

    std::fill(origin, origin + boxPixels, -1);
    for (int y = 0; y < boxHeight; ++y) {
        const uint8_t *maskRow = mask + (boxTop + y) * maskBytesPerLine + boxLeft;
        uint8_t *fillRow = fill + int64_t(y) * boxWidth;
        for (int x = 0; x < boxWidth; ++x)
            fillRow[x] = maskRow[x] != 0;
    }

    const int r = width > 4 && height > 4 ? 2 : 0;
    const int side = 2 * r + 1;

    // A pixel may be compared when it is unmasked and opaque. Valid sources are known pixels
    // whose whole patch lies in the image and is known, found in the same pass by running counts
    // along each row and then down each column of patch rows.
    int sourceCount = 0;
    std::memset(work.windowRun, 0, size_t(width));
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = pixels + y * bytesPerLine;
        const uint8_t *maskRow = mask + y * maskBytesPerLine;
        uint8_t *knownRow = known + int64_t(y) * width;
        for (int x = 0; x < width; ++x)
            knownRow[x] = uint8_t(!maskRow[x] & (row[4 * x + 3] == 255));
        int run = 0;
        for (int x = 0; x < width; ++x) {
            run = knownRow[x] ? run + 1 : 0;
            work.windowRow[x] = 0;
            if (run >= side)
                work.windowRow[x - r] = 1;
        }
        const int centreY = y - r;
        for (int x = r; x < width - r; ++x) {
            const uint8_t count = work.windowRow[x] ? uint8_t(std::min(work.windowRun[x] + 1, side)) : 0;
            work.windowRun[x] = count;
            if (count == side) {
                const int index = centreY * width + x;
                source[index] = 1;
                sources[sourceCount++] = index;
            }
        }
    }
    if (sourceCount == 0)
        return 0;

    // The queue starts with the masked pixels beside a known one, in row-major order.
    int64_t head = 0;
    int64_t tail = 0;
    for (int y = 0; y < boxHeight; ++y) {
        const int gy = boxTop + y;
        for (int x = 0; x < boxWidth; ++x) {
            const int64_t at = int64_t(y) * boxWidth + x;
            if (!fill[at])
                continue;
            const int gx = boxLeft + x;
            const int index = gy * width + gx;
            const bool beside = (gx > 0 && known[index - 1]) || (gx < width - 1 && known[index + 1])
                || (gy > 0 && known[index - width]) || (gy < height - 1 && known[index + width]);
            if (beside) {
                queued[at] = 1;
                queue[tail++] = index;
            }
        }
    }

    uint32_t state = kSeed;
    Draws draws[3];
    const auto draw = [&](Draws &d) {
        for (int k = 0; k < kRandomCandidates; ++k) {
            d.slot[k] = advance(state) % uint32_t(sourceCount);
            __builtin_prefetch(sources + d.slot[k]);
        }
        for (int k = 0; k < 2 * kRefinements; ++k)
            d.refine[k] = advance(state);
    };
    const auto resolve = [&](Draws &d) {
        for (int k = 0; k < kRandomCandidates; ++k) {
            const int c = sources[d.slot[k]];
            d.candidate[k] = c;
            const uint8_t *centre = pixels + int64_t(c / width) * bytesPerLine + int64_t(c % width) * 4;
            for (int dy = -r; dy <= r; ++dy) {
                __builtin_prefetch(centre + dy * bytesPerLine - 4 * r);
                __builtin_prefetch(centre + dy * bytesPerLine + 4 * r + 3);
            }
        }
    };
    draw(draws[0]);
    draw(draws[1]);
    resolve(draws[0]);

    const auto at = [&](int index) { return pixels + int64_t(index / width) * bytesPerLine + int64_t(index % width) * 4; };

    int64_t cursor = 0;
    Patch patch;
    for (int64_t step = 0;; ++step) {
        if (head == tail) {
            while (cursor < boxPixels
                   && !(fill[cursor]
                        && !known[int64_t(boxTop + cursor / boxWidth) * width + boxLeft + cursor % boxWidth]))
                ++cursor;
            if (cursor == boxPixels) {
                if (blend && r > 0)
                    blendSeams(pixels, bytesPerLine, mask, maskBytesPerLine, width, height, boxLeft, boxTop,
                               boxWidth, boxHeight, fill, origin, queue, reinterpret_cast<BlendPixel *>(blendMemory.bits()),
                               holeCount);
                return 1;
            }
            queued[cursor] = 1;
            queue[tail++] = int((boxTop + cursor / boxWidth) * width + boxLeft + cursor % boxWidth);
        }
        const int p = queue[head++];
        const int px = p % width;
        const int py = p / width;

        Draws &now = draws[step % 3];
        draw(draws[(step + 2) % 3]);
        resolve(draws[(step + 1) % 3]);

        // The target's known patch pixels.
        patch.count = 0;
        for (int dy = -r; dy <= r; ++dy) {
            const int ty = py + dy;
            if (ty < 0 || ty >= height)
                continue;
            for (int dx = -r; dx <= r; ++dx) {
                const int tx = px + dx;
                if (tx < 0 || tx >= width || !known[int64_t(ty) * width + tx])
                    continue;
                const int64_t offset = dy * bytesPerLine + dx * 4;
                patch.offset[patch.count] = offset;
                std::memcpy(patch.colour[patch.count], pixels + ty * bytesPerLine + tx * 4, 4);
                ++patch.count;
            }
        }
        // Without a known patch pixel every distance is the same: the first usable candidate
        // stays the best and no refinement replaces it.
        const bool matches = patch.count > 0;

        const int neighbours[4] = {px > 0 ? p - 1 : -1, px < width - 1 ? p + 1 : -1, py > 0 ? p - width : -1,
                                   py < height - 1 ? p + width : -1};
        int best = -1;
        uint64_t bestSum = kNoBest;
        for (int v = 0; v < 4; ++v) {
            const int neighbour = neighbours[v];
            if (neighbour < 0)
                continue;
            const int from = origin[local(neighbour)];
            if (from < 0)
                continue;
            const int64_t candidate = int64_t(p) - neighbour + from;
            if (candidate < 0 || candidate >= n || !source[candidate])
                continue;
            if (best < 0) {
                best = int(candidate);
                bestSum = matches ? match(at(best), patch, kNoBest) : 0;
            } else if (matches) {
                const uint64_t sum = match(at(int(candidate)), patch, bestSum);
                if (sum < bestSum) {
                    best = int(candidate);
                    bestSum = sum;
                }
            }
        }
        for (int k = 0; k < kRandomCandidates; ++k) {
            const int candidate = now.candidate[k];
            if (best < 0) {
                best = candidate;
                bestSum = matches ? match(at(best), patch, kNoBest) : 0;
            } else if (matches) {
                const uint64_t sum = match(at(candidate), patch, bestSum);
                if (sum < bestSum) {
                    best = candidate;
                    bestSum = sum;
                }
            }
        }
        if (best < 0)
            best = sources[0];

        if (matches) {
            int bestX = best % width;
            int bestY = best / width;
            for (int s = 0; s < kRefinements; ++s) {
                const int half = 64 >> s;
                const uint32_t span = uint32_t(2 * half + 1);
                const int x = bestX + int(now.refine[2 * s] % span) - half;
                const int y = bestY + int(now.refine[2 * s + 1] % span) - half;
                if (x < 0 || x >= width || y < 0 || y >= height)
                    continue;
                const int index = y * width + x;
                if (!source[index])
                    continue;
                const uint64_t sum = match(pixels + int64_t(y) * bytesPerLine + int64_t(x) * 4, patch, bestSum);
                if (sum < bestSum) {
                    best = index;
                    bestSum = sum;
                    bestX = x;
                    bestY = y;
                }
            }
        }

        std::memcpy(pixels + int64_t(py) * bytesPerLine + int64_t(px) * 4, at(best), 4);
        known[p] = 1;
        origin[local(p)] = best;
        for (const int neighbour : neighbours) {
            if (neighbour < 0 || known[neighbour])
                continue;
            const int64_t box = local(neighbour);
            if (!fill[box] || queued[box])
                continue;
            queued[box] = 1;
            queue[tail++] = neighbour;
        }
    }
}

} // namespace

extern "C" int content_fill(uint8_t *pixels, int64_t bytesPerLine, const uint8_t *mask, int64_t maskBytesPerLine,
                            int width, int height)
{
    return fillHole(pixels, bytesPerLine, mask, maskBytesPerLine, width, height, true);
}

extern "C" int content_fill_patches(uint8_t *pixels, int64_t bytesPerLine, const uint8_t *mask,
                                    int64_t maskBytesPerLine, int width, int height)
{
    return fillHole(pixels, bytesPerLine, mask, maskBytesPerLine, width, height, false);
}
