#pragma once

#include "document/HueSaturationSettings.h"
#include "filters/AdjustedPixels.h"
#include "filters/HueSaturationJob.h"

#include <array>
#include <vector>

// The Hue/Saturation renderer: the full colour computation runs once per colour of a 33³ cube,
// the pixels are then looked up in it (cube_apply). The newest cubes are kept in a process-wide
// cache of at most cacheSize entries, guarded by one mutex; everything else is per call.
class HueSaturationFilter
{
public:
    HueSaturationFilter() = delete;

    // The summed shifts at one whole degree of hue: degrees, and the −100..100 scales.
    struct HueResponse
    {
        double hue = 0;
        double saturation = 0;
        double lightness = 0;
    };

    static constexpr int cubeSide = 33;
    static constexpr int cacheSize = 8;

    // The shifts at each whole degree 0..360 (entry 360 repeats 0's weights).
    static std::vector<HueResponse> hueResponse(const HueSaturationSettings &settings);
    // An HSL saturation s (0..1) moved by a shift on the −100..100 scale.
    static double adjustedSaturation(double s, double shift);
    // One straight colour (0..1 each) through the settings, with the settings' response table.
    static std::array<double, 3> adjust(double r, double g, double b, const HueSaturationSettings &settings,
                                        const std::vector<HueResponse> &table);
    static std::array<double, 3> adjust(double r, double g, double b, const HueSaturationSettings &settings);
    // A hue (degrees) after the settings' hue shifts, weighted at the exact hue; in [0, 360).
    static double shiftedHue(double hue, const HueSaturationSettings &settings);
    // The 33³ cube of four floats an entry (red fastest; adjusted red, green, blue, then 1).
    static std::vector<float> cube(const HueSaturationSettings &settings);
    // The adjusted raster. Throws RasterError kind 1 when the cube or a raster cannot be allocated.
    static AdjustedPixels run(const HueSaturationJob &job);
    // Adjusts premultiplied RGBA pixels in place (rows reached through bytesPerLine, bands on the
    // global pool), as run without a clip. Throws RasterError kind 1 when the cube cannot be
    // allocated.
    static void adjust(uchar *pixels, int width, int height, qsizetype bytesPerLine,
                       const HueSaturationSettings &settings);
    // Whether the cache holds a cube of settings equal to these (for tests).
    static bool isCached(const HueSaturationSettings &settings);
};
