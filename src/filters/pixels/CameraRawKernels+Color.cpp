/*
 * Takes each visible pixel to straight colour fractions, runs it through a fixed chain of colour
 * stages and writes it back premultiplied. One kernel applies curves, a mixer table, hue families,
 * point colours, a grading table and tint wheels; the other shifts hue and saturation by dominant
 * primary. Both pack their settings into a struct that camera_raw_bands passes to a band function
 * along with a row range. A band writes just its own rows and leaves the settings unchanged, so
 * bands share no changing state. A separate helper bakes the tone and channel curves into a lookup
 * table.
 */
#include "filters/pixels/CameraRawKernels.h"

#include <algorithm>
#include <cmath>

// The curve, colour-mixer and calibration kernels: single pixels in the hue, saturation and
// lightness model, hues in turns.

extern "C" void rgb_to_hsl(double *hue, double *saturation, double *lightness, double red, double green, double blue)
{
    const double max = std::max(std::max(green, blue), red);
    const double min = std::min(std::min(green, blue), red);
    const double l = (max + min) / 2;
    const double chroma = max - min;
    *lightness = l;
    // Near-greys have no dependable hue. Returning here also keeps both divisions below away from
    // zero: for channels in 0..1, 1 − |2l − 1| is never smaller than chroma, which also holds
    // saturation to 1.
    if (chroma < 1e-6) {
        *hue = 0;
        *saturation = 0;
        return;
    }
    *saturation = chroma / (1 - std::abs(2 * l - 1));
    double h;
    if (red == max)
        h = std::fmod((green - blue) / chroma, 6.0) / 6;
    else if (green == max)
        h = ((blue - red) / chroma + 2) / 6;
    else
        h = ((red - green) / chroma + 4) / 6;
    // Only the red branch can go negative, when blue exceeds green: (1, 0, 0.5) gives −0.5 / 6 =
    // −0.083, which becomes 0.917.
    if (h < 0)
        h += 1;
    *hue = h;
}

// Reads one channel off a trapezoid around the hue circle: it rises from p to q over the first
// sixth, holds q up to a half, falls back by two thirds and then stays at p. t is corrected by one
// turn at most, so callers must keep it within −1..2.
extern "C" double hue_to_rgb(double p, double q, double t)
{
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 1.0 / 2)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

extern "C" void hsl_to_rgb(double hue, double saturation, double lightness, double *red, double *green, double *blue)
{
    if (saturation <= 1e-6) {
        *red = *green = *blue = lightness;
        return;
    }
    // q is the largest channel and p the smallest, with their mean equal to the lightness.
    // Lightness 0.75 at saturation 0.5 gives q = 0.875 and p = 0.625.
    const double q = lightness < 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
    const double p = 2 * lightness - q;
    *red = hue_to_rgb(p, q, hue + 1.0 / 3);
    *green = hue_to_rgb(p, q, hue);
    *blue = hue_to_rgb(p, q, hue - 1.0 / 3);
}

// Multiplies three linear falloffs around the point's centre (entries 0 to 2), so a colour outside
// any one range weighs 0. A hue 0.05 away with a range of 0.1 contributes a factor of 0.5.
extern "C" double point_weight(const float *point, double hue, double saturation, double lightness)
{
    // The ranges in entries 6 to 8 are held to at least this value, so a zero range narrows the
    // selection instead of dividing by zero.
    const double floor = double(0.01f);
    const double hueRange = double(point[6]) > floor ? double(point[6]) : floor;
    const double saturationRange = double(point[7]) > floor ? double(point[7]) : floor;
    const double lightnessRange = double(point[8]) > floor ? double(point[8]) : floor;
    // The hue may arrive unwrapped (an earlier point colour moved it past 0 or 1): its distance
    // to the centre is taken around the circle, so the weight stays within 0..1.
    double d = std::fmod(std::abs(hue - double(point[0])), 1.0);
    if (d > 0.5)
        d = 1 - d;
    const double hueFactor = 1 - d / hueRange;
    if (hueFactor < 0)
        return 0;
    const double saturationFactor = 1 - std::abs(saturation - double(point[1])) / saturationRange;
    if (saturationFactor < 0)
        return 0;
    const double lightnessFactor = 1 - std::abs(lightness - double(point[2])) / lightnessRange;
    if (lightnessFactor < 0)
        return 0;
    return hueFactor * saturationFactor * lightnessFactor;
}

namespace {

// Family centres in turns, unevenly spaced: 0, 30, 60, 120, 180, 240, 270 and 300 degrees. Their
// order fixes the index into the families array.
constexpr double mixerCenters[8] = {0, 1.0 / 12, 1.0 / 6, 1.0 / 3, 1.0 / 2, 2.0 / 3, 3.0 / 4, 5.0 / 6};

// Corrects a single turn, so h must lie within −1..2. The order of the tests matters: a tiny
// negative h can round to exactly 1 after the addition, and the second test then makes it 0.
double wrapOnce(double h)
{
    if (h < 0)
        h += 1;
    if (h >= 1)
        h -= 1;
    return h;
}

double luminance(double r, double g, double b)
{
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// Settings shared by the bands of one call. The pointers are borrowed and must outlive the call;
// null families, wheels, mixerLut or gradingLut switches that stage off.
struct CurveColor
{
    uint8_t *pixels;
    uint64_t width;
    uint64_t bytesPerLine;
    const float *tone;
    const float *red;
    const float *green;
    const float *blue;
    // Below 0 mixes towards a curve applied to luminance alone; above 0 spreads the channels away
    // from their luminance.
    double refine;
    double blending;
    double balance;
    // 24 floats: eight hue shifts, then eight saturation changes, then eight lightness shifts.
    const float *families;
    int32_t pointCount;
    // Nine floats a point: centre hue, saturation and lightness, the three shifts, then the three
    // ranges.
    const float *points;
    // Four groups of hue, saturation and luminance: shadows, midtones, highlights and one applied
    // at full weight everywhere.
    const float *wheels;
    int32_t visualized;
    const float *mixerLut;
    const float *gradingLut;
    int32_t n;
};

void curve_color_band(void *parameters, uint64_t first, uint64_t end)
{
    const CurveColor &p = *static_cast<const CurveColor *>(parameters);
    // Grading regions: centre, half-width and divisor do not depend on the pixel.
    const double m = 0.5 - 0.2 * p.balance;
    const double hb = 0.12 + 0.38 * p.blending;
    const double D = std::max(2 * hb, 0.05);
    for (uint64_t y = first; y < end; ++y) {
        uint8_t *px = p.pixels + y * p.bytesPerLine;
        for (uint64_t x = 0; x < p.width; ++x, px += 4) {
            // Skipping alpha 0 also protects the divisions by a below.
            if (px[3] == 0)
                continue;
            const double a = px[3];
            const double r0 = std::min(px[0] / a, 1.0);
            const double g0 = std::min(px[1] / a, 1.0);
            const double b0 = std::min(px[2] / a, 1.0);
            double r = lut_at(p.tone, r0);
            double g = lut_at(p.tone, g0);
            double b = lut_at(p.tone, b0);
            if (p.refine < 0) {
                double lr = r0, lg = g0, lb = b0;
                // The curve is read once, at the luminance of the untouched colour, and the result
                // is the target luminance. At refine −1 this colour fully replaces the per-channel
                // one.
                scale_luminance(&lr, &lg, &lb, lut_at(p.tone, luminance(r0, g0, b0)));
                r += (lr - r) * -p.refine;
                g += (lg - g) * -p.refine;
                b += (lb - b) * -p.refine;
            } else if (p.refine > 0) {
                const double L = luminance(r, g, b);
                // With refine 0.5, a channel of 0.7 at luminance 0.5 becomes 0.2 × 1.5 + 0.5 =
                // 0.8.
                r = std::clamp((r - L) * (1 + p.refine) + L, 0.0, 1.0);
                g = std::clamp((g - L) * (1 + p.refine) + L, 0.0, 1.0);
                b = std::clamp((b - L) * (1 + p.refine) + L, 0.0, 1.0);
            }
            r = lut_at(p.red, r);
            g = lut_at(p.green, g);
            b = lut_at(p.blue, b);
            if (p.mixerLut != nullptr)
                composed_lookup(p.mixerLut, p.n, &r, &g, &b);
            double h0, s0, l0;
            rgb_to_hsl(&h0, &s0, &l0, r, g, b);
            // The starting values are kept because the families and the visualized selection are
            // both measured from them, while h, s and l move on.
            double h = h0, s = s0, l = l0;
            if (p.families != nullptr) {
                double W = 0, hueSum = 0, satSum = 0, lightSum = 0;
                for (int j = 0; j < 8; ++j) {
                    double d = std::abs(h0 - mixerCenters[j]);
                    if (d > 0.5)
                        d = 1 - d;
                    // Each family reaches 1/9 turn (40 degrees). A hue of 90 degrees is 30 from
                    // both the 60 and 120 centres, so each weighs 0.25.
                    const double w = 1 - d / (1.0 / 9);
                    if (w <= 0)
                        continue;
                    W += w;
                    hueSum += w * p.families[j] / 12;
                    satSum += w * p.families[8 + j];
                    lightSum += w * p.families[16 + j] / 4;
                }
                // Dividing only above 1 stops crowded families from adding up, as at 15 degrees,
                // where two weights of 0.625 total 1.25. In sparse stretches the effect is left to
                // fade between centres.
                if (W > 1) {
                    hueSum /= W;
                    satSum /= W;
                    lightSum /= W;
                }
                h = wrapOnce(h0 + hueSum);
                s = std::clamp((1 + satSum) * s0, 0.0, 1.0);
                l = std::clamp(l0 + lightSum, 0.0, 1.0);
            }
            // Points apply in order, each weighed against the colour its predecessors left, so
            // reordering them can change the result.
            for (int i = 0; i < p.pointCount; ++i) {
                const float *point = p.points + 9 * i;
                const double w = point_weight(point, h, s, l);
                if (w > 0) {
                    h += point[3] * w / 12;
                    s = std::clamp(s * (point[4] * w + 1), 0.0, 1.0);
                    l = std::clamp(l + point[5] * w / 4, 0.0, 1.0);
                }
            }
            // The hue was left unwrapped between points; it must be back within one turn here
            // because hue_to_rgb corrects no more than that.
            h = wrapOnce(h);
            hsl_to_rgb(h, s, l, &r, &g, &b);
            if (p.gradingLut != nullptr)
                composed_lookup(p.gradingLut, p.n, &r, &g, &b);
            if (p.wheels != nullptr) {
                const double L = luminance(r, g, b);
                // With blending 0.5 and balance 0, m is 0.5, hb 0.31 and D 0.62. Luminance 0.5
                // then weighs 0.5, 1 and 0.5, which normalizes to 0.25, 0.5 and 0.25. The fourth
                // weight stays outside the normalization.
                double weights[4] = {std::clamp((m + hb - L) / D, 0.0, 1.0), std::clamp(1 - std::abs(L - m) / (hb + 0.35), 0.0, 1.0),
                                     std::clamp((L - (m - hb)) / D, 0.0, 1.0), 1};
                const double total = weights[0] + weights[1] + weights[2];
                if (total > 1e-4)
                    for (int k = 0; k < 3; ++k)
                        weights[k] /= total;
                for (int k = 0; k < 4; ++k) {
                    const double w = weights[k];
                    const double wheelHue = p.wheels[3 * k];
                    const double wheelSat = p.wheels[3 * k + 1];
                    const double wheelLum = p.wheels[3 * k + 2];
                    if (w <= 0 || (wheelLum == 0 && wheelSat <= 0))
                        continue;
                    // The pure colour of the wheel's hue, centred on 0.5 below so that it pushes
                    // both ways: hue 0 at full saturation and weight adds 0.425 to red and takes
                    // 0.425 from green and blue.
                    const double tint[3] = {hue_to_rgb(0, 1, wheelHue + 1.0 / 3), hue_to_rgb(0, 1, wheelHue),
                                            hue_to_rgb(0, 1, wheelHue - 1.0 / 3)};
                    r = std::clamp(r + (tint[0] - 0.5) * wheelSat * w * 0.85, 0.0, 1.0);
                    g = std::clamp(g + (tint[1] - 0.5) * wheelSat * w * 0.85, 0.0, 1.0);
                    b = std::clamp(b + (tint[2] - 0.5) * wheelSat * w * 0.85, 0.0, 1.0);
                    // Luminance is measured again after the tint, so the shift, at most a quarter
                    // for a setting of 1, starts from the tinted colour.
                    if (wheelLum != 0)
                        scale_luminance(&r, &g, &b, std::clamp(luminance(r, g, b) + wheelLum * 0.25 * w, 0.0, 1.0));
                }
            }
            // Dims what the chosen point does not select. The test uses the colour from before the
            // families and points, so the point's own shifts do not move its selection. A negative
            // index turns it off.
            if (p.visualized >= 0 && p.visualized < p.pointCount
                && point_weight(p.points + 9 * p.visualized, h0, s0, l0) <= 0.05) {
                r *= 0.35;
                g *= 0.35;
                b *= 0.35;
            }
            write_premultiplied(px, r, g, b, a);
        }
    }
}

} // namespace

// The parameter order is uneven: the three scalar settings sit between the red curve and the green
// and blue ones.
extern "C" void adjust_camera_raw_curve_color(uint8_t *pixels, uint64_t width, uint64_t height,
                                              uint64_t bytesPerLine, const float *tone, const float *red,
                                              double refineSaturation, double blending, double balance,
                                              const float *green, const float *blue, const float *families,
                                              int32_t pointCount, const float *points, const float *wheels,
                                              int32_t visualized, const float *mixerLut, const float *gradingLut,
                                              int32_t n)
{
    if (pixels == nullptr || width == 0 || height == 0 || tone == nullptr || red == nullptr || green == nullptr
        || blue == nullptr)
        return;
    // A count of 0 also disables the visualized view, whose index must be below it.
    if (points == nullptr)
        pointCount = 0;
    // Filled by position, so this list must follow the field order of CurveColor. An n below 2
    // drops both tables.
    CurveColor p{pixels,     width,       bytesPerLine, tone,       red,      green,      blue,
                 refineSaturation, blending, balance,  families,   pointCount, points, wheels,
                 visualized, n >= 2 ? mixerLut : nullptr, n >= 2 ? gradingLut : nullptr, n};
    // p lives on this stack frame, so the bands must be finished when this call returns.
    camera_raw_bands(height, curve_color_band, &p);
}

// Applies tone first and then the channel curve to each entry in place, the same order as in
// curve_color_band but without the refine step.
extern "C" void camera_raw_table_curves(float *lut, int n, const float *tone, const float *red, const float *green,
                                        const float *blue)
{
    if (lut == nullptr || n < 1)
        return;
    // Widened before multiplying, since n³ passes the int range from n = 1291 on.
    const size_t entries = size_t(n) * size_t(n) * size_t(n);
    for (size_t e = 0; e < entries; ++e) {
        float *entry = lut + e * 3;
        entry[0] = float(lut_at(red, lut_at(tone, entry[0])));
        entry[1] = float(lut_at(green, lut_at(tone, entry[1])));
        entry[2] = float(lut_at(blue, lut_at(tone, entry[2])));
    }
}

namespace {

struct Calibration
{
    uint8_t *pixels;
    uint64_t width;
    uint64_t bytesPerLine;
    double tint;
    // Hue shifts in turns for red, green and blue, indexed by the dominant primary, as are the
    // saturations.
    double hues[3];
    double saturations[3];
};

void calibration_band(void *parameters, uint64_t first, uint64_t end)
{
    const Calibration &p = *static_cast<const Calibration *>(parameters);
    for (uint64_t y = first; y < end; ++y) {
        uint8_t *px = p.pixels + y * p.bytesPerLine;
        for (uint64_t x = 0; x < p.width; ++x, px += 4) {
            if (px[3] == 0)
                continue;
            const double a = px[3];
            const double r = std::min(px[0] / a, 1.0);
            const double g = std::min(px[1] / a, 1.0);
            const double b = std::min(px[2] / a, 1.0);
            double h, s, l;
            rgb_to_hsl(&h, &s, &l, r, g, b);
            // Shadow tint turns the hue of darker pixels, by 0.06 turn (21.6 degrees) at a tint of
            // 1. Greys keep their look because their saturation is 0.
            if (p.tint != 0 && l < 0.35)
                h = wrapOnce(h + p.tint * 0.06);
            if (std::max({r, g, b}) - std::min({r, g, b}) > 1e-5) {
                // The primary comes from the colour before the tint. Ties go to the earlier
                // channel, so pure yellow (1, 1, 0) counts as red.
                const int primary = (r >= g && r >= b) ? 0 : (g >= r && g >= b) ? 1 : 2;
                s = std::clamp(s * (1 + p.saturations[primary]), 0.0, 1.0);
                h = wrapOnce(h + p.hues[primary]);
            }
            double out[3];
            hsl_to_rgb(h, s, l, &out[0], &out[1], &out[2]);
            write_premultiplied(px, out[0], out[1], out[2], a);
        }
    }
}

} // namespace

extern "C" void adjust_camera_raw_calibration(uint8_t *pixels, uint64_t width, uint64_t height,
                                              uint64_t bytesPerLine, int32_t version, double shadowTint,
                                              double redHue, double redSaturation, double greenHue,
                                              double greenSaturation, double blueHue, double blueSaturation)
{
    if (pixels == nullptr || width == 0 || height == 0)
        return;
    // The version scales the strength of all settings; values of 6 and above give full strength.
    const double f = version <= 1 ? 0.55 : version == 2 ? 0.65 : version == 3 ? 0.75 : version == 4 ? 0.85
                     : version == 5                       ? 0.92
                                                          : 1.0;
    // At version 3, a red hue of 100 becomes 1 / 24 × 0.75 = 0.03125 turn (11.25 degrees), and a
    // red saturation of 100 becomes 0.3375.
    Calibration p{pixels,
                  width,
                  bytesPerLine,
                  shadowTint / 100 * f,
                  {redHue / 100 / 24 * f, greenHue / 100 / 24 * f, blueHue / 100 / 24 * f},
                  {redSaturation / 100 * 0.45 * f, greenSaturation / 100 * 0.45 * f, blueSaturation / 100 * 0.45 * f}};
    camera_raw_bands(height, calibration_band, &p);
}
