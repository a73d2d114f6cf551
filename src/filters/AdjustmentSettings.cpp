// Validity, normalisation, tables and application of the image adjustment records.
#include "document/AdjustmentColor.h"
#include "raster/SrgbCurve.h"
#include "document/BlackWhiteSettings.h"
#include "document/ColorBalanceSettings.h"
#include "document/ExposureSettings.h"
#include "document/GradientMapSettings.h"
#include "document/GrainSettings.h"
#include "document/ProjectError.h"
#include "filters/ImageAdjustmentPixels.h"
#include "filters/pixels/AdjustPixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace {

// NaN fails every comparison, so it is outside every range.
bool within(double value, double low, double high)
{
    // Both limits count as inside, so a slider at its very end stays valid.
    return value >= low && value <= high;
}

bool allWithin(std::initializer_list<double> values, double low, double high)
{
    for (const double value : values) {
        if (!within(value, low, high))
            return false;
    }
    return true;
}

// Each apply in this file calls this before it builds tables or runs a kernel, so a NaN or
// out-of-range field ends in an exception rather than in pixels.
void requireValid(bool valid)
{
    if (!valid)
        throw ProjectError(ProjectError::invalidProject);
}

} // namespace

bool AdjustmentColor::isValid() const
{
    return allWithin({red, green, blue}, 0, 1);
}

AdjustmentColor AdjustmentColor::clamped() const
{
    // The last argument is the fallback for a channel that is not finite, so a NaN channel becomes
    // 0 while 1.7 becomes 1.
    return {ImageAdjustmentPixels::clamp(red, 0, 1, 0), ImageAdjustmentPixels::clamp(green, 0, 1, 0),
            ImageAdjustmentPixels::clamp(blue, 0, 1, 0)};
}

bool ExposureSettings::isValid() const
{
    return within(exposure, -20, 20) && within(offset, -0.5, 0.5) && within(gamma, 0.01, 9.99);
}

ExposureSettings ExposureSettings::normalized() const
{
    // Gamma falls back to 1, not 0: table() divides by gamma, and 1 leaves the tone unchanged.
    return {ImageAdjustmentPixels::clamp(exposure, -20, 20, 0), ImageAdjustmentPixels::clamp(offset, -0.5, 0.5, 0),
            ImageAdjustmentPixels::clamp(gamma, 0.01, 9.99, 1)};
}

// Builds one output value for each 8-bit level: decode sRGB to linear light, multiply by
// 2^exposure, add the offset, raise to 1 / gamma, encode back to sRGB. With exposure 1, offset 0
// and gamma 1, level 128 decodes to about 0.216, doubles to 0.432 and encodes to about 0.69.
std::array<float, 256> ExposureSettings::table() const
{
    std::array<float, 256> table{};
    const double gain = std::pow(2.0, exposure);
    for (int i = 0; i < 256; ++i) {
        const double c = i / 255.0;
        const double linear = srgbToLinear(c);
        double v = linear * gain + offset;
        // A negative offset can push dark levels below 0, where a fractional power would give NaN.
        // The negated test also turns a NaN into 0.
        if (!(v > 0))
            v = 0;
        const double g = std::pow(v, 1 / gamma);
        double out;
        // The sRGB encoding is a straight line near black and a power curve above it. The line
        // ends near 0.04, so only the power branch needs an upper limit.
        if (g <= 0.0031308) {
            out = 12.92 * g;
            if (!(out > 0))
                out = 0;
        } else {
            out = 1.055 * std::pow(g, 1 / 2.4) - 0.055;
            if (!(out > 0))
                out = 0;
            // Levels driven past white by the gain or the offset stop at 1.
            if (!(out < 1))
                out = 1;
        }
        table[size_t(i)] = float(out);
    }
    return table;
}

bool GradientMapSettings::isValid() const
{
    return shadows.isValid() && highlights.isValid();
}

GradientMapSettings GradientMapSettings::normalized() const
{
    return {shadows.clamped(), highlights.clamped(), reversed};
}

// The swap happens here, on reading, so the stored shadows and highlights keep their places when
// reversed is switched.
std::pair<AdjustmentColor, AdjustmentColor> GradientMapSettings::ends() const
{
    return reversed ? std::pair{highlights, shadows} : std::pair{shadows, highlights};
}

bool GrainSettings::isValid() const
{
    return within(amount, 0, 100) && within(size, 0.5, 20) && within(roughness, 0, 100);
}

GrainSettings GrainSettings::normalized() const
{
    // The fallbacks for non-finite values are a moderate grain, not zeros, since 0 lies below the
    // smallest size. The seed has no range and passes through.
    return {ImageAdjustmentPixels::clamp(amount, 0, 100, 25), ImageAdjustmentPixels::clamp(size, 0.5, 20, 1.5),
            ImageAdjustmentPixels::clamp(roughness, 0, 100, 50), seed};
}

bool BlackWhiteSettings::isValid() const
{
    return allWithin({reds, yellows, greens, cyans, blues, magentas}, -200, 300) && within(tintHue, 0, 360)
        && within(tintSaturation, 0, 100);
}

bool ColorBalanceSettings::isValid() const
{
    return allWithin({shadowCyanRed, shadowMagentaGreen, shadowYellowBlue, midCyanRed, midMagentaGreen,
                      midYellowBlue, highlightCyanRed, highlightMagentaGreen, highlightYellowBlue},
                     -100, 100);
}

bool ColorBalanceSettings::isIdentity() const
{
    // A range from 0 to 0 admits exact zeros only, so a NaN shift is not an identity.
    // preserveLuminosity is not consulted.
    return allWithin({shadowCyanRed, shadowMagentaGreen, shadowYellowBlue, midCyanRed, midMagentaGreen,
                      midYellowBlue, highlightCyanRed, highlightMagentaGreen, highlightYellowBlue},
                     0, 0);
}

QImage ExposureSettings::apply(const QImage &image) const
{
    requireValid(isValid());
    const std::array<float, 256> curve = table();
    // runLevels takes 768 entries. The same curve is laid down three times, at 0, 256 and 512, so
    // the three parts are treated alike.
    std::array<float, 768> tables{};
    for (size_t k = 0; k < 3; ++k)
        std::copy(curve.begin(), curve.end(), tables.begin() + std::ptrdiff_t(256 * k));
    return ImageAdjustmentPixels::runLevels(image, tables.data());
}

QImage GradientMapSettings::apply(const QImage &image) const
{
    requireValid(isValid());
    const auto [a, b] = ends();
    const std::array<double, 3> from{a.red, a.green, a.blue};
    const std::array<double, 3> to{b.red, b.green, b.blue};
    std::array<uint8_t, 768> table{};
    for (size_t i = 0; i < 256; ++i) {
        const double t = double(i) / 255;
        // The table is interleaved: entry i holds its red, green and blue at 3i, 3i + 1 and 3i +
        // 2. A channel running from 0.2 to 1 gives, at i = 51, t = 0.2 and 0.36 × 255 = 91.8,
        // stored as 92. The clamp comes before the cast because converting an out-of-range double
        // to uint8_t is undefined.
        for (size_t k = 0; k < 3; ++k)
            table[3 * i + k] = uint8_t(std::clamp(std::round(((to[k] - from[k]) * t + from[k]) * 255), 0.0, 255.0));
    }
    return ImageAdjustmentPixels::runInBands(image, [&table](uint8_t *rows, uint64_t width, uint64_t height,
                                                             uint64_t bytesPerLine, uint64_t) {
        adjust_gradient_map(rows, width, height, bytesPerLine, table.data());
    });
}

QImage GrainSettings::apply(const QImage &image, QPointF origin, double scale, std::optional<quint32> seed) const
{
    // The scale is an argument, not part of the record, so isValid() does not cover it and it is
    // checked here. This comes before the zero-amount return, so a bad record throws even when no
    // grain would be drawn.
    requireValid(isValid() && std::isfinite(scale) && scale > 0);
    if (amount <= 0)
        return image;
    // A seed passed by the caller, 0 included, wins over the one in the record.
    const quint32 used = seed.value_or(this->seed);
    return ImageAdjustmentPixels::runInBands(image, [&](uint8_t *rows, uint64_t width, uint64_t height,
                                                        uint64_t bytesPerLine, uint64_t top) {
        // Each band starts at its own row, so the vertical origin moves on by top rows times the
        // scale. With origin y 10 and scale 2, a band starting at row 64 gets 138. Without this
        // the grain would start again in every band.
        adjust_grain(rows, width, height, bytesPerLine, used, amount, size, roughness, origin.x(),
                     origin.y() + double(top) * scale, scale);
    });
}

QImage BlackWhiteSettings::apply(const QImage &image) const
{
    requireValid(isValid());
    // Percent becomes a factor, so -200..300 turns into -2..3. The kernel reads the weights by
    // position, so their order must stay.
    const std::array<float, 6> weights{float(reds / 100),  float(yellows / 100), float(greens / 100),
                                       float(cyans / 100), float(blues / 100),   float(magentas / 100)};
    return ImageAdjustmentPixels::runInBands(image, [&](uint8_t *rows, uint64_t width, uint64_t height,
                                                        uint64_t bytesPerLine, uint64_t) {
        // The hue goes in as stored, 0..360, while the saturation is brought down to 0..1.
        adjust_black_white(rows, width, height, bytesPerLine, weights.data(), tint ? 1 : 0, tintHue,
                           tintSaturation / 100);
    });
}

QImage ColorBalanceSettings::apply(const QImage &image) const
{
    requireValid(isValid());
    // With all nine shifts at 0 the source image is returned without running the kernel, even when
    // preserveLuminosity is set.
    if (isIdentity())
        return image;
    // Three groups of three, shadows, midtones, highlights, each scaled from -100..100 to -1..1.
    // The kernel gets a pointer to each group, at 0, 3 and 6, so the order here must match those
    // offsets.
    const std::array<float, 9> shifts{
        float(shadowCyanRed / 100),    float(shadowMagentaGreen / 100),    float(shadowYellowBlue / 100),
        float(midCyanRed / 100),       float(midMagentaGreen / 100),       float(midYellowBlue / 100),
        float(highlightCyanRed / 100), float(highlightMagentaGreen / 100), float(highlightYellowBlue / 100)};
    return ImageAdjustmentPixels::runInBands(image, [&](uint8_t *rows, uint64_t width, uint64_t height,
                                                        uint64_t bytesPerLine, uint64_t) {
        adjust_color_balance(rows, width, height, bytesPerLine, shifts.data(), shifts.data() + 3, shifts.data() + 6,
                             preserveLuminosity ? 1 : 0);
    });
}
