// What an adjustment layer reads, whether its settings hold, and the dispatch of its pixel work.
#include "document/LayerAdjustment.h"

#include "filters/FilterJob.h"
#include "filters/FilterKind.h"
#include "filters/HueSaturationFilter.h"
#include "filters/LevelsFilter.h"
#include "filters/PixelFilter.h"
#include "filters/PixelInvert.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Inclusive; a NaN fails.
bool within(double value, double low, double high)
{
    return value >= low && value <= high;
}

// The limits are inclusive. A NaN fails its comparison and an infinity exceeds its limit, so
// neither needs a test of its own.
bool isShift(double hue, double saturation, double lightness)
{
    return std::abs(hue) <= 360 && std::abs(saturation) <= 100 && std::abs(lightness) <= 100;
}

// Reached when a kind holds a value outside the enumerators. Being noreturn, it lets its callers
// end without a return value.
[[noreturn]] void unknownKind()
{
    throw std::logic_error("unknown adjustment kind");
}

} // namespace

std::optional<FilterKind> filterKind(AdjustmentKind kind)
{
    switch (kind) {
    case AdjustmentKind::hueSaturation:
    case AdjustmentKind::levels:
    case AdjustmentKind::invert:
        // Empty is not an error here: apply gives each of these three kinds its own renderer.
        return std::nullopt;
    case AdjustmentKind::curves:
        return FilterKind::curves;
    case AdjustmentKind::exposure:
        return FilterKind::exposure;
    case AdjustmentKind::gradientMap:
        return FilterKind::gradientMap;
    case AdjustmentKind::grain:
        return FilterKind::grain;
    case AdjustmentKind::addNoise:
        return FilterKind::addNoise;
    case AdjustmentKind::gaussianBlur:
        return FilterKind::gaussianBlur;
    case AdjustmentKind::motionBlur:
        return FilterKind::motionBlur;
    case AdjustmentKind::blackWhite:
        return FilterKind::blackWhite;
    case AdjustmentKind::colorBalance:
        return FilterKind::colorBalance;
    }
    unknownKind();
}

HueSaturationSettings LayerAdjustment::resolvedHSV() const
{
    // Full settings replace the four plain fields altogether; those count only when hsvSettings is
    // empty, and then as a shift of the master range.
    if (hsvSettings)
        return *hsvSettings;
    return HueSaturationSettings(hue, saturation, lightness, colorize, ColorRange::master);
}

// A Gaussian radius of 10 gives 3 × 10 + 2 = 32, a motion distance of 100 gives 0.5 × 100 + 2 =
// 52. The default covers every other kind, so a value outside the enumerators gives 0 here and
// does not throw.
double LayerAdjustment::samplingMargin() const
{
    switch (kind) {
    case AdjustmentKind::gaussianBlur:
        return 3 * gaussianRadius() + 2;
    case AdjustmentKind::motionBlur:
        return 0.5 * resolvedMotionDistance() + 2;
    default:
        return 0;
    }
}

// Checks the settings of all kinds whatever the layer's own kind is, so a blur radius out of range
// also makes a levels layer invalid.
bool LayerAdjustment::isValid() const
{
    // The plain fields must hold even when hsvSettings replaces them.
    if (!isShift(hue, saturation, lightness))
        return false;
    const HueSaturationSettings hsv = resolvedHSV();
    for (const auto &[range, shift] : hsv.adjustments) {
        if (!isShift(shift.hue, shift.saturation, shift.lightness))
            return false;
    }
    for (const auto &[range, band] : hsv.bands) {
        for (const double handle : band.handles()) {
            if (!std::isfinite(handle))
                return false;
        }
    }
    for (const LevelRange &range : levels.ranges) {
        // A range passes only if normalizing it would change nothing; the range itself is not
        // altered.
        if (!(range.normalized() == range))
            return false;
    }
    return curves.isValid() && exposure().isValid() && gradientMap().isValid() && grain().isValid()
        && blackWhite().isValid() && colorBalance().isValid() && within(gaussianRadius(), 0.1, 250)
        && std::abs(resolvedMotionAngle()) <= 90 && within(resolvedMotionDistance(), 1, 2000)
        && within(resolvedNoiseAmount(), 0.1, 400);
}

bool LayerAdjustment::applyInPlace(uchar *pixels, int width, int height, qsizetype bytesPerLine) const
{
    // False means the pixels were not touched, and the caller has to go through apply.
    if (kind != AdjustmentKind::levels)
        return false;
    LevelsFilter::adjust(pixels, width, height, bytesPerLine, levels);
    return true;
}

QImage LayerAdjustment::apply(const QImage &image, std::optional<QRectF> area, double scale) const
{
    switch (kind) {
    case AdjustmentKind::hueSaturation: {
        // The job keeps its default empty clip, so the adjustment covers the whole image.
        HueSaturationJob job;
        job.source = image;
        job.settings = resolvedHSV();
        return HueSaturationFilter::run(job).image;
    }
    case AdjustmentKind::levels:
        return LevelsFilter::run(LevelsJob{image, levels, std::nullopt, QTransform()});
    case AdjustmentKind::curves:
        return curves.apply(image);
    case AdjustmentKind::exposure:
        return exposure().apply(image);
    case AdjustmentKind::gradientMap:
        return gradientMap().apply(image);
    case AdjustmentKind::blackWhite:
        return blackWhite().apply(image);
    case AdjustmentKind::colorBalance:
        return colorBalance().apply(image);
    case AdjustmentKind::grain: {
        // At least 1, so that an empty image does not divide by zero below.
        const double width = std::max(image.width(), 1);
        const QPointF origin = area ? area->topLeft() : QPointF();
        // The scale is area units per pixel: an area 200 wide on an image 100 pixels wide gives 2.
        // Without an area it is 1 for any image that has pixels.
        const double grainScale = area ? area->width() / width : image.width() / width;
        return grain().apply(image, origin, grainScale, std::nullopt);
    }
    case AdjustmentKind::invert:
        return PixelInvert::run(PixelInvert::Job{image, false, QTransform(), std::nullopt});
    case AdjustmentKind::addNoise:
    case AdjustmentKind::gaussianBlur:
    case AdjustmentKind::motionBlur: {
        FilterJob job;
        // The dereference relies on filterKind returning a value for the three kinds handled here;
        // a kind added to these cases needs a FilterKind there too.
        job.kind = *filterKind(kind);
        job.source = image;
        job.settings.blurRadius = gaussianRadius();
        job.settings.motionAngle = resolvedMotionAngle();
        job.settings.motionDistance = resolvedMotionDistance();
        job.settings.noiseAmount = resolvedNoiseAmount();
        job.settings.noiseGaussian = resolvedNoiseGaussian();
        job.settings.noiseMonochromatic = resolvedNoiseMonochromatic();
        job.scale = scale;
        job.seed = resolvedNoiseSeed();
        // Converts the area's corner to image pixels: x 50 in an area 200 wide, shown on 100
        // pixels, becomes 25. The lower bound of 1 keeps an empty area from dividing by zero.
        if (area)
            job.origin = QPointF(area->x() * image.width() / std::max(area->width(), 1.0),
                                 area->y() * image.height() / std::max(area->height(), 1.0));
        return PixelFilter::run(job);
    }
    }
    unknownKind();
}
