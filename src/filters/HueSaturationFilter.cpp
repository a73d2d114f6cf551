/*
 * Recolours pixels by Hue/Saturation settings in stages. hueResponse sums the shifts of the ranges
 * per degree, cube runs adjust over a grid of colours with that table, and the in-place adjust
 * passes the pixels through the finished cube. run adds the copy, the optional clip blend and the
 * thumbnail. Cubes are shared between calls through a cache that is locked for lookup and
 * insertion, but not while a cube is built.
 */
#include "filters/HueSaturationFilter.h"

#include "filters/pixels/LevelsPixels.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"
#include "raster/RasterError.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

namespace {

double wrap(double value)
{
    // fmod keeps the sign of its dividend, so -30 stays -30 and needs the added 360 to become 330.
    const double r = std::fmod(value, 360.0);
    return r < 0 ? r + 360 : r;
}

// Not above 0 gives 0, else at most 1 (a NaN gives 0).
double unit(double value)
{
    return value > 0 ? std::min(value, 1.0) : 0;
}

// Covers a share of the distance to white for a positive shift and to black for a negative one: l
// 0.4 becomes 0.7 at 50 and 0.2 at -50. The negated test also sends a NaN shift to 0.
double shiftedLightness(double l, double shift)
{
    const double t = shift / 100;
    double out;
    if (!(t > -1))
        out = 0;
    else if (t >= 1)
        out = 1;
    else if (t >= 0)
        out = l + (1 - l) * t;
    else
        out = l * (1 + t);
    return unit(out);
}

struct CubeCache
{
    std::mutex mutex;
    std::deque<std::pair<HueSaturationSettings, std::vector<float>>> entries; // newest first
};

CubeCache &cubeCache()
{
    static CubeCache cache;
    return cache;
}

} // namespace

std::vector<HueSaturationFilter::HueResponse> HueSaturationFilter::hueResponse(const HueSaturationSettings &settings)
{
    std::vector<HueResponse> table(361);
    for (int d = 0; d <= 360; ++d) {
        for (const auto &[range, shift] : settings.adjustments) {
            if (shift.hue == 0 && shift.saturation == 0 && shift.lightness == 0)
                continue;
            const double w = settings.weight(range, d);
            if (w > 0) {
                // Overlapping ranges add up: two ranges of weight 0.5 that shift hue by 20 and -10
                // give 10 - 5 = 5.
                table[size_t(d)].hue += w * shift.hue;
                table[size_t(d)].saturation += w * shift.saturation;
                table[size_t(d)].lightness += w * shift.lightness;
            }
        }
    }
    return table;
}

// Divides to saturate and multiplies to desaturate: s 0.4 becomes 0.4 / 0.5 = 0.8 at 50 and 0.2 at
// -50. At 100 the divisor would be 0, so that case is taken out first; a grey stays grey there.
double HueSaturationFilter::adjustedSaturation(double s, double shift)
{
    const double t = shift / 100;
    if (!(t > -1))
        return 0;
    if (t >= 1)
        return s > 0 ? 1 : 0;
    if (t > 0)
        return std::min(s / (1 - t), 1.0);
    const double out = (1 + t) * s;
    return out > 0 ? out : 0;
}

std::array<double, 3> HueSaturationFilter::adjust(double r, double g, double b, const HueSaturationSettings &settings,
                                                  const std::vector<HueResponse> &table)
{
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double c = max - min;
    const double l = (max + min) / 2;
    double h = 0;
    double s = 0;
    if (c > 0) {
        // With extremes 0.8 and 0.4, c is 0.4 and l is 0.6, so s is 0.4 / 0.8 = 0.5. The cap holds
        // s at 1 when rounding pushes it higher.
        s = std::min(c / (1 - std::abs(2 * l - 1)), 1.0);
        // When red is the maximum the result can be negative: r 0.8, g 0.4, b 0.6 gives -0.5, so
        // -30 degrees, which becomes 330.
        const double h6 = r == max ? (g - b) / c : g == max ? (b - r) / c + 2 : (r - g) / c + 4;
        h = 60 * h6;
        if (h < 0)
            h += 360;
    }
    double h2, s2, l2;
    if (!settings.colorize) {
        // A hue of 359.6 rounds to 360, which is why the table has 361 entries. Only the lookup
        // uses the rounded hue; the shift is added to the exact one.
        const auto index = size_t(std::min(std::round(h), 360.0));
        const HueResponse &entry = table.at(index);
        h2 = wrap(h + entry.hue);
        s2 = adjustedSaturation(s, entry.saturation);
        l2 = shiftedLightness(l, entry.lightness);
    } else {
        // Colorize takes only the lightness from the pixel and does not read the table.
        h2 = wrap(settings.hue());
        s2 = unit(settings.saturation() / 100);
        l2 = shiftedLightness(l, settings.lightness());
    }
    if (!(s2 > 0))
        return {l2, l2, l2};
    const double c2 = (1 - std::abs(2 * l2 - 1)) * s2;
    // At hue 90 with c2 1, x is 1 - |1.5 - 1| = 0.5; sector 1 then gives red half of green's
    // share.
    const double x = c2 * (1 - std::abs(std::fmod(h2 / 60, 2) - 1));
    const double m = l2 - c2 / 2;
    const double sectorValue = std::trunc(h2 / 60);
    // Values outside 0 to 4, NaN included, go to the last sector before the cast to int.
    const int sector = sectorValue >= 0 && sectorValue <= 4 ? int(sectorValue) : 5;
    double rr = 0, gg = 0, bb = 0;
    switch (sector) {
    case 0:
        rr = c2, gg = x;
        break;
    case 1:
        rr = x, gg = c2;
        break;
    case 2:
        gg = c2, bb = x;
        break;
    case 3:
        gg = x, bb = c2;
        break;
    case 4:
        rr = x, bb = c2;
        break;
    default:
        rr = c2, bb = x;
        break;
    }
    return {unit(m + rr), unit(m + gg), unit(m + bb)};
}

std::array<double, 3> HueSaturationFilter::adjust(double r, double g, double b, const HueSaturationSettings &settings)
{
    return adjust(r, g, b, settings, hueResponse(settings));
}

double HueSaturationFilter::shiftedHue(double hue, const HueSaturationSettings &settings)
{
    double sum = 0;
    for (const auto &[range, shift] : settings.adjustments) {
        if (shift.hue != 0)
            sum += shift.hue * settings.weight(range, hue);
    }
    return wrap(hue + sum);
}

std::vector<float> HueSaturationFilter::cube(const HueSaturationSettings &settings)
{
    CubeCache &cache = cubeCache();
    {
        const std::lock_guard lock(cache.mutex);
        // A hit keeps its place in the queue, so eviction goes by the age of a cube and not by its
        // last use.
        for (const auto &entry : cache.entries) {
            if (entry.first == settings)
                return entry.second;
        }
    }
    const std::vector<HueResponse> table = hueResponse(settings);
    constexpr int n = cubeSide;
    std::vector<float> built(size_t(n) * n * n * 4, 0.0f);
    // One slice of blue per band: every step of a moving slider builds a new cube.
    ParallelBands::forEach(n, [&](qint64 slice) {
        const int i = int(slice);
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) {
                // The divisor 32 is cubeSide - 1, which puts the last grid point exactly on 1; the
                // two must change together.
                const auto rgb = adjust(k / 32.0, j / 32.0, i / 32.0, settings, table);
                float *entry = built.data() + 4 * (size_t(k) + size_t(n) * j + size_t(n) * n * i);
                entry[0] = float(rgb[0]);
                entry[1] = float(rgb[1]);
                entry[2] = float(rgb[2]);
                entry[3] = 1.0f;
            }
        }
    });
    {
        // The large copy is made before the lock is taken, so other threads do not wait for it.
        std::pair<HueSaturationSettings, std::vector<float>> kept{settings, built};
        const std::lock_guard lock(cache.mutex);
        // Another thread may have stored the same settings since the lookup; erasing that entry
        // keeps one cube per settings.
        std::erase_if(cache.entries, [&](const auto &entry) { return entry.first == settings; });
        cache.entries.push_front(std::move(kept));
        while (cache.entries.size() > size_t(cacheSize))
            cache.entries.pop_back();
    }
    return built;
}

void HueSaturationFilter::adjust(uchar *pixels, int width, int height, qsizetype bytesPerLine,
                                 const HueSaturationSettings &settings)
{
    if (width <= 0 || height <= 0)
        return;
    std::vector<float> lookup;
    try {
        // The cube is complete before the first pixel is written, so a failure here leaves the
        // raster unchanged.
        lookup = cube(settings);
    } catch (const std::bad_alloc &) {
        throw RasterError(RasterError::renderFailed);
    }
    // Without row padding the raster is one run of pixels and can be split by pixel count;
    // otherwise each row has to be reached through its stride.
    if (bytesPerLine == qsizetype(width) * 4) {
        BrushRaster::inBands(qint64(width) * height, [&](long long first, long long count) {
            cube_apply(pixels + 4 * first, uint64_t(count), lookup.data(), cubeSide);
        });
        return;
    }
    parallelBands(height, qint64(width) * 4, [&](int top, int rows) {
        for (int y = top; y < top + rows; ++y)
            cube_apply(pixels + qsizetype(y) * bytesPerLine, uint64_t(width), lookup.data(), cubeSide);
    });
}

AdjustedPixels HueSaturationFilter::run(const HueSaturationJob &job)
{
    // The adjustment works on a copy because the blend below still needs the unadjusted source.
    QImage image = BrushRaster::copy(job.source);
    adjust(image.bits(), image.width(), image.height(), image.bytesPerLine(), job.settings);
    if (job.clip)
        image = PixelAdjust::blend(image, job.source, *job.clip, job.transform, false);
    AdjustedPixels out{image, std::nullopt};
    if (job.thumbnail)
        out.thumbnail = PixelAdjust::thumbnail(image);
    return out;
}

bool HueSaturationFilter::isCached(const HueSaturationSettings &settings)
{
    CubeCache &cache = cubeCache();
    const std::lock_guard lock(cache.mutex);
    return std::any_of(cache.entries.begin(), cache.entries.end(),
                       [&](const auto &entry) { return entry.first == settings; });
}
