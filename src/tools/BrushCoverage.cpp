/*
 * Computes how strongly a brush stroke covers the pixels of a set of tiles. The settled and
 * pending segments are merged into one list, the tiles are cut into bands of rows, and the bands
 * run in parallel, picking out the segments near them before looping over pixels. Settled segments
 * change the tile's cells for good, while pending ones only show in the coverage image. For a soft
 * brush a settled segment must therefore be passed once only: a second pass would add its density
 * again. The falloff comes from a process-wide table guarded by a mutex.
 */
#include "tools/BrushCoverage.h"

#include "raster/RasterError.h"
#include "tools/BrushSettings.h"
#include "tools/BrushStroke.h"
#include "raster/ParallelBands.h"


#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

namespace {

// Shared by every band of one render.
struct Uniforms
{
    // Used as x' = m11 * x + m21 * y + dx and y' = m12 * x + m22 * y + dy, the QTransform
    // convention.
    float m11, m12, m21, m22; // linear part of grid-to-document
    float dx, dy;             // document position of the band's tile origin
    float radius;             // half the brush size, document units
    float hardness;
    float canvasWidth, canvasHeight;
    float pixelSize; // document units per grid pixel
    float spacing;   // dab spacing, document units
};

struct Band
{
    // Points into the caller's work list, which has to stay unchanged until render returns.
    const BrushCoverage::Work *work;
    uchar *bits;
    qsizetype bytesPerLine;
    // A multiple of bandRows, so it can lie above the box; renderBand clips it.
    int firstRow;
    int endRow; // exclusive
};

// How one band evaluates a dab's density: through the table, or exactly when the falloff band
// (1 - hardness^2) / 8192 is below single-precision resolution.
struct Fade
{
    const float *table;
    float offset; // (hardness * radius)^2
    float scale;  // 8192 / (radius^2 * (1 - hardness^2))
    bool exact;
};

constexpr float coreDensity = 6.9077554f; // -ln 0.001: a dab's opacity never exceeds 0.999

// The density table for the last hardness asked for, shared by every stroke in the process.
std::shared_ptr<const std::vector<float>> densityTable(float hardness)
{
    // Callers hold their own reference, so replacing the table for another hardness does not free
    // the one a running render still reads.
    static std::shared_ptr<const std::vector<float>> table;
    static float cached = 0;
    static std::mutex lock;

    const std::lock_guard guard(lock);
    if (!table || !(cached == hardness)) {
        auto entries = std::make_shared<std::vector<float>>(BrushCoverage::tableSize);
        const float core = hardness * hardness;
        // Entries are evenly spaced in squared distance, which spares the lookup a square root.
        // The radius is taken as 1, so the table depends on hardness alone. For hardness 0.5 entry
        // 0 lies at squared distance 0.25, the core edge, and entry 8192 at 1, the rim.
        const float step = (1.0f - core) / 8192.0f;
        for (int i = 0; i < BrushCoverage::tableSize; ++i)
            (*entries)[size_t(i)] = BrushCoverage::tipDensity(core + float(i) * step, 1.0f, hardness);
        // Stored only once it is complete, so a failed allocation leaves the old table and its
        // hardness paired.
        table = std::move(entries);
        cached = hardness;
    }
    return table;
}

// Linear interpolation in the table; x is the squared distance minus the core's.
inline float tableDensity(const float *table, float x, float scale)
{
    // For radius 20 and hardness 0.5 the offset is 100 and the scale 8192 / 300. A pixel at
    // distance 15 has x = 225 - 100 = 125 and p = 3413.33, a third of the way from entry 3413 to
    // entry 3414.
    float p = x * scale;
    int i;
    if (p > 8192.0f) {
        // The index stops at 8191 because entry i + 1 is read too; with p = 8192 the fraction is 1
        // and the result is the last entry.
        i = 8191;
        p = 8192.0f;
    } else if (p < 0.0f) {
        // Inside the core x is negative, and the first entry, the core density, applies.
        i = 0;
        p = 0.0f;
    } else {
        i = std::min(int(p), 8191);
    }
    return table[i] + (p - float(i)) * (table[i + 1] - table[i]);
}

inline float dabDensity(float distanceSquared, const Uniforms &u, const Fade &fade)
{
    if (fade.exact)
        return BrushCoverage::tipDensity(distanceSquared, u.radius, u.hardness);
    return tableDensity(fade.table, distanceSquared - fade.offset, fade.scale);
}

inline float segmentDistanceSquared(float px, float py, const BrushSegment &s)
{
    const float vx = s.endX - s.startX;
    const float vy = s.endY - s.startY;
    const float wx = px - s.startX;
    const float wy = py - s.startY;
    // Projects the point onto the segment and clamps to its ends. For a segment from (0, 0) to
    // (10, 0) and the point (13, 4), t is cut from 1.3 to 1 and the squared distance is 9 + 16 =
    // 25. The lower limit on the divisor gives a dot t = 0 instead of 0 / 0.
    const float t = std::clamp((wx * vx + wy * vy) / std::max(1e-12f, vx * vx + vy * vy), 0.0f, 1.0f);
    const float ex = wx - t * vx;
    const float ey = wy - t * vy;
    return ex * ex + ey * ey;
}

// The dab density a soft brush lays at p along the segment: the integral of the dab density
// along it divided by the spacing, i.e. the sum of dabs laid every `spacing`. A point-like
// segment is exactly one dab.
inline float segmentDensity(float px, float py, const BrushSegment &s, const Uniforms &u, const Fade &fade)
{
    const float vx = s.endX - s.startX;
    const float vy = s.endY - s.startY;
    const float wx = px - s.startX;
    const float wy = py - s.startY;
    const float length = std::sqrt(vx * vx + vy * vy);
    if (length < 1e-6f)
        return dabDensity(wx * wx + wy * wy, u, fade);
    const float ux = vx / length;
    const float uy = vy / length;
    // Position along the line of the point's perpendicular foot; it may lie before the start or
    // past the end.
    const float k = ux * wx + uy * wy;
    const float lx = wx - k * ux;
    const float ly = wy - k * uy;
    const float lineSquared = lx * lx + ly * ly;
    const float radiusSquared = u.radius * u.radius;
    // The dab circle around the point misses the line, and the square root below would get a
    // negative or zero argument.
    if (lineSquared >= radiusSquared)
        return 0.0f;
    // Half the chord that the circle of the brush radius cuts from the line. With radius 5,
    // distance 3, k = 2 and length 10, c is 4 and the interval from -2 to 6 is cut to 0 to 6.
    const float c = std::sqrt(radiusSquared - lineSquared);
    const float lo = std::max(0.0f, k - c);
    const float hi = std::min(length, k + c);
    // The chord lies wholly before the start or past the end, so no dab centre on the segment
    // reaches the point.
    if (lo >= hi)
        return 0.0f;

    // 8-point Gauss-Legendre on [lo, hi].
    static constexpr float nodes[4] = {0.18343464f, 0.5255324f, 0.7966665f, 0.96028984f};
    // The nodes are used in pairs on both sides of the middle, so four weights summing to 1 serve
    // eight samples.
    static constexpr float weights[4] = {0.36268377f, 0.31370664f, 0.22238104f, 0.101228535f};
    const float mid = (lo + hi) * 0.5f;
    const float half = (hi - lo) * 0.5f;
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        // Node position measured from the foot, so its square plus lineSquared is the squared
        // distance from the dab centre to the point.
        const float below = mid - half * nodes[i] - k;
        const float above = mid + half * nodes[i] - k;
        sum += weights[i]
            * (dabDensity(below * below + lineSquared, u, fade) + dabDensity(above * above + lineSquared, u, fade));
    }
    // The factor half scales the rule from [-1, 1] to the real interval. A constant density D over
    // a length L thus gives D * L / spacing, the density of L / spacing dabs.
    return half * sum / u.spacing;
}

// The segments of a list that can reach a document box, as indices; keeps each band's pixel loop
// free of segments that lie elsewhere on the stroke.
struct Reaching
{
    // Both lists point into the merged vector built in render, which must not grow while bands
    // run.
    std::vector<const BrushSegment *> settled;
    std::vector<const BrushSegment *> pending;
};

// Bands of one tile cover separate rows, so they write its cells and coverage without a lock.
void renderBand(const Band &band, const Uniforms &u, const std::vector<BrushSegment> &segments, size_t settledCount,
                const float *table)
{
    const BrushCoverage::Work &work = *band.work;
    const int width = int(work.size.width());
    const int height = int(work.size.height());
    const QRect box = work.box.isEmpty() ? QRect(0, 0, width, height) : work.box.intersected(QRect(0, 0, width, height));
    const int firstColumn = box.left();
    const int endColumn = box.left() + box.width();
    // Bands start at multiples of 32, so a box starting at row 40 belongs to a band starting at 32
    // and is clipped here.
    const int firstRow = std::max(band.firstRow, box.top());
    const int endRow = std::min(band.endRow, box.top() + box.height());
    if (firstColumn >= endColumn || firstRow >= endRow)
        return;

    Fade fade{table, 0, 0, false};
    const float coreRadius = u.hardness * u.radius;
    fade.offset = coreRadius * coreRadius;
    const float falloff = 1.0f - u.hardness * u.hardness;
    fade.scale = 8192.0f / (u.radius * u.radius * falloff);
    // The limit is single-precision epsilon, reached at a hardness of about 0.9995, where
    // neighbouring table positions can no longer be told apart.
    fade.exact = !table || falloff * (1.0f / 8192.0f) < 1.1920929e-7f;

    // Segments that can reach this band: their box grown by the radius and a pixel meets the
    // document box of the band's pixel centres.
    Reaching reaching;
    {
        // An affine map takes the extremes of a rectangle at its corners, so the four corner pixel
        // centres are enough.
        float minX = std::numeric_limits<float>::max(), minY = minX;
        float maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
        for (const float cx : {float(firstColumn) + 0.5f, float(endColumn) - 0.5f})
            for (const float cy : {float(firstRow) + 0.5f, float(endRow) - 0.5f}) {
                const float sx = u.m11 * cx + u.m21 * cy + u.dx;
                const float sy = u.m12 * cx + u.m22 * cy + u.dy;
                minX = std::min(minX, sx);
                maxX = std::max(maxX, sx);
                minY = std::min(minY, sy);
                maxY = std::max(maxY, sy);
            }
        // A hard edge reaches half a pixel beyond the radius; the margin covers that with room to
        // spare.
        const float grow = u.radius + u.pixelSize + 1.0f;
        for (size_t i = 0; i < segments.size(); ++i) {
            const BrushSegment &s = segments[i];
            if (std::min(s.startX, s.endX) - grow > maxX || std::max(s.startX, s.endX) + grow < minX
                || std::min(s.startY, s.endY) - grow > maxY || std::max(s.startY, s.endY) + grow < minY)
                continue;
            (i < settledCount ? reaching.settled : reaching.pending).push_back(&s);
        }
    }

    const bool hard = u.hardness >= 1.0f;
    float *cells = work.tile->density.data();
    for (int y = firstRow; y < endRow; ++y) {
        uchar *row = band.bits + qsizetype(y) * band.bytesPerLine;
        // Rows are found by the work's truncated width, so the tile must have been created with
        // the same size.
        float *cellRow = cells + qsizetype(y) * width;
        for (int x = firstColumn; x < endColumn; ++x) {
            const float sx = u.m11 * (float(x) + 0.5f) + u.m21 * (float(y) + 0.5f) + u.dx;
            const float sy = u.m12 * (float(x) + 0.5f) + u.m22 * (float(y) + 0.5f) + u.dy;
            if (sx < 0.0f || sy < 0.0f || sx >= u.canvasWidth || sy >= u.canvasHeight) {
                row[x] = 0;
                continue;
            }
            float &cell = cellRow[x];
            if (hard) {
                // The edge is antialiased over one grid pixel; the cell keeps the settled maximum.
                float settledSquared = std::numeric_limits<float>::infinity();
                for (const BrushSegment *s : reaching.settled)
                    settledSquared = std::min(settledSquared, segmentDistanceSquared(sx, sy, *s));
                float pendingSquared = std::numeric_limits<float>::infinity();
                for (const BrushSegment *s : reaching.pending)
                    pendingSquared = std::min(pendingSquared, segmentDistanceSquared(sx, sy, *s));
                // With radius 10 and pixelSize 1, distance 9.5 gives 1, distance 10 gives 0.5 and
                // distance 10.5 gives 0. If no segment reaches the band the distance is infinite
                // and the coverage 0.
                const float settledCoverage =
                    std::clamp((u.radius - std::sqrt(settledSquared)) / u.pixelSize + 0.5f, 0.0f, 1.0f);
                // Taking the maximum means that a repeated settled segment changes nothing, unlike
                // in the soft branch.
                cell = std::max(cell, settledCoverage);
                const float pendingCoverage =
                    std::clamp((u.radius - std::sqrt(pendingSquared)) / u.pixelSize + 0.5f, 0.0f, 1.0f);
                row[x] = uchar(std::lround(255.0f * std::max(pendingCoverage, cell)));
            } else {
                float settled = cell;
                for (const BrushSegment *s : reaching.settled)
                    settled += segmentDensity(sx, sy, *s, u, fade);
                float pending = 0.0f;
                for (const BrushSegment *s : reaching.pending)
                    pending += segmentDensity(sx, sy, *s, u, fade);
                // Only the settled part is stored, so a pending segment can be replaced in the
                // next call without leaving a trace.
                cell = std::min(settled, BrushCoverage::maxDensity);
                const float total = std::min(settled + pending, BrushCoverage::maxDensity);
                // Two dabs of opacity 0.5 let 0.25 through, so the coverage is 0.75 and the byte
                // 191.
                row[x] = uchar(int(std::round(255.0f * (1.0f - std::exp(-total)))));
            }
        }
    }
}

} // namespace

float BrushCoverage::tipDensity(float distanceSquared, float radius, float hardness)
{
    const float r = std::sqrt(distanceSquared);
    // Runs from 0 at the core edge to 1 at the rim. With radius 10, hardness 0.5 and distance 7.5,
    // t is 0.5, g about 0.49 and the density about 0.68. Hardness 1 would divide by zero; render
    // takes its hard branch there.
    const float t = (r / radius - hardness) / (1.0f - hardness);
    if (t <= 0.0f)
        return coreDensity;
    if (t >= 1.0f)
        return 0.0f;
    // A Gaussian normalised to 1 at the core edge and 0 at the rim (0.082085 ~ e^-2.5).
    const float g = (std::exp(-2.5f * t * t) - 0.082085f) / 0.917915f;
    // The lower limit of 0.001 keeps the logarithm finite and makes the falloff start at exactly
    // the core's opacity.
    if (g > 0.0f)
        return -std::log(std::max(0.001f, 1.0f - g));
    return 0.0f;
}

BrushCoverage::Tile BrushCoverage::tile(int width, int height)
{
    try {
        Tile tile;
        // Negative sizes become 0 before the conversion to size_t, which would turn them into huge
        // counts.
        tile.density.assign(size_t(std::max(0, width)) * size_t(std::max(0, height)), 0.0f);
        return tile;
    } catch (const std::bad_alloc &) {
        throw RasterError(RasterError::renderFailed);
    } catch (const std::length_error &) {
        throw RasterError(RasterError::renderFailed);
    }
}

void BrushCoverage::render(const std::vector<Work> &work, const std::vector<BrushSegment> &settled,
                           const std::vector<BrushSegment> &pending, const QTransform &toDocument,
                           const BrushSettings &settings, QSizeF canvas)
{
    if (work.empty())
        return;

    std::vector<BrushSegment> segments;
    segments.reserve(settled.size() + pending.size());
    segments.insert(segments.end(), settled.begin(), settled.end());
    segments.insert(segments.end(), pending.begin(), pending.end());
    // Settled segments come first in the merged list, so an index below this count marks a segment
    // as settled.
    const size_t settledCount = settled.size();

    Uniforms uniforms{};
    uniforms.m11 = float(toDocument.m11());
    uniforms.m12 = float(toDocument.m12());
    uniforms.m21 = float(toDocument.m21());
    uniforms.m22 = float(toDocument.m22());
    uniforms.radius = float(settings.size * 0.5);
    uniforms.hardness = float(settings.hardness);
    uniforms.canvasWidth = float(canvas.width());
    uniforms.canvasHeight = float(canvas.height());
    // The shorter of the document lengths of one grid step down and one across; scales of 2 and 3
    // give 2. The lower limit keeps the division in the hard edge finite.
    const double pixelSize = std::min(std::hypot(toDocument.m21(), toDocument.m22()),
                                      std::hypot(toDocument.m11(), toDocument.m12()));
    uniforms.pixelSize = float(pixelSize > 0.001 ? pixelSize : 0.001);
    // Limited to at least a quarter of a document unit, since the integral is divided by it.
    const double spacing = BrushStroke::spacingFraction(settings.hardness) * settings.size;
    uniforms.spacing = float(spacing > 0.25 ? spacing : 0.25);

    // A hard brush never reads the table.
    const std::shared_ptr<const std::vector<float>> table =
        uniforms.hardness >= 1.0f ? nullptr : densityTable(uniforms.hardness);
    // Stays valid because the shared pointer above lives until the bands have finished.
    const float *entries = table ? table->data() : nullptr;

    std::vector<Band> bands;
    for (const Work &item : work) {
        const int rows = int(item.size.height());
        const int columns = int(item.size.width());
        const QRect box = item.box.isEmpty() ? QRect(0, 0, columns, rows) : item.box.intersected(QRect(0, 0, columns, rows));
        if (box.isEmpty())
            continue;
        // bits() detaches a shared image, so it is called here, before the parallel part, and the
        // bands write through the raw pointer.
        uchar *bits = item.coverage->bits();
        if (!bits)
            throw RasterError(RasterError::renderFailed);
        const qsizetype bytesPerLine = item.coverage->bytesPerLine();
        // Bands are aligned to the tile, not to the box: a box over rows 40 to 99 gives bands
        // starting at 32, 64 and 96.
        for (int first = (box.top() / bandRows) * bandRows; first < box.top() + box.height(); first += bandRows)
            bands.push_back(Band{&item, bits, bytesPerLine, first, std::min(first + bandRows, rows)});
    }

    auto run = [&](const Band &band) {
        // A private copy per band, because the translation differs from tile to tile.
        Uniforms u = uniforms;
        // The full map is applied to the tile's origin, so the linear part alone suffices for
        // pixel offsets inside the tile.
        const QPointF origin = toDocument.map(band.work->origin);
        u.dx = float(origin.x());
        u.dy = float(origin.y());
        renderBand(band, u, segments, settledCount, entries);
    };
    // Bands of uneven cost (each sees its own segments): one pool item each.
    ParallelBands::forEach(qint64(bands.size()), [&](qint64 i) { run(bands[size_t(i)]); });
}
