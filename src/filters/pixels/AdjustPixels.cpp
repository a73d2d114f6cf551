/*
 * Adjusts rows of premultiplied RGBA bytes in place. The colour kernels share one path: skip
 * transparent pixels, divide the alpha out, work on the plain colours, then multiply the alpha
 * back in with each channel held to it, leaving the alpha byte as it was. No state is kept between
 * pixels, so a result depends on the pixel, the arguments and, for grain, its position.
 * write_premultiplied and vignette_mask_at work on a single pixel or point for callers that run
 * their own loops.
 */
#include "filters/pixels/AdjustPixels.h"

#include "filters/pixels/KernelHash.h"
#include "filters/pixels/KernelMath.h"

#include <algorithm>
#include <cmath>

namespace {

// round(value × a) held to 0..a; a value that is not a number writes 0.
[[gnu::always_inline]] inline uint8_t premultipliedByte(float value, float a)
{
    // Written so that a NaN fails the first comparison and gives 0 before the cast, which would be
    // undefined for it. A value of 0.5 at alpha 200 gives 100, and anything above 1 stops at 200,
    // since a premultiplied channel may not exceed its alpha.
    const float v = roundAway(value * a);
    return uint8_t(v > 0 ? (v < a ? v : a) : 0.0f);
}

// The unpremultiplied colours of a pixel of alpha a > 0 as fractions 0..1, single precision:
// min(c × 255 ÷ a, 255) ÷ 255 from the table.
[[gnu::always_inline]] inline void fractions(const uint8_t *px, const float *table, float out[3])
{
    // The table holds 256 entries for each alpha, so alpha picks the row and the channel byte the
    // entry in it.
    const float *row = table + 256 * px[3];
    for (int k = 0; k < 3; ++k)
        out[k] = row[px[k]];
}

double smoothstep01(double t)
{
    if (t < 0)
        return 0;
    if (t > 1)
        return 1;
    return t * t * (3 - 2 * t);
}

// Grain value noise in −1..1 at (x, y) for cells of size cell, keyed by s.
float valueNoise(double x, double y, double cell, uint32_t s)
{
    // Each corner of the cell gets a hashed value, and the point blends the four by its place in
    // the cell. The fractions are smoothed first, so the slope is zero at cell borders and no grid
    // of creases shows.
    const double gx = x / cell;
    const double gy = y / cell;
    const double flx = floorExact(gx);
    const double fly = floorExact(gy);
    const int64_t fx = int64_t(flx);
    const int64_t fy = int64_t(fly);
    const float dx = float(gx - flx);
    const float dy = float(gy - fly);
    const float sx = dx * dx * (3 - 2 * dx);
    const float sy = dy * dy * (3 - 2 * dy);
    // Corners are hashed by their own number, so the right corner of one cell is the left corner
    // of the next and the noise meets without a jump. The casts to unsigned wrap, which keeps
    // negative cells well defined.
    const uint32_t hy0 = lowbias32((uint32_t(fy) * 0x85ebca77u) ^ s);
    const uint32_t hy1 = lowbias32((uint32_t(fy + 1) * 0x85ebca77u) ^ s);
    const uint32_t hx0 = uint32_t(fx) * 0x9e3779b1u;
    const uint32_t hx1 = uint32_t(fx + 1) * 0x9e3779b1u;
    const auto g = [](uint32_t v) {
        // Adds the two 16-bit halves of the hash as fractions and shifts the sum to −1..1. Values
        // near 0 come up more often than the extremes, as with the sum of two dice.
        return float(v & 0xffffu) / 65535.0f + float(v >> 16) / 65535.0f - 1.0f;
    };
    const float v00 = g(lowbias32(hx0 ^ hy0));
    const float v10 = g(lowbias32(hx1 ^ hy0));
    const float v01 = g(lowbias32(hx0 ^ hy1));
    const float v11 = g(lowbias32(hx1 ^ hy1));
    const float top = v00 + (v10 - v00) * sx;
    const float bottom = v01 + (v11 - v01) * sx;
    return top + (bottom - top) * sy;
}

} // namespace

// Takes colours as fractions and alpha in byte units, 0..255. The alpha byte itself is not
// written, so a caller that changes the alpha must store it too. A NaN colour gives 0 by the same
// comparison order as in premultipliedByte.
extern "C" void write_premultiplied(uint8_t *pixel, double red, double green, double blue, double alpha)
{
    const double values[3] = {red, green, blue};
    for (int k = 0; k < 3; ++k) {
        const double v = roundAway(values[k] * alpha);
        pixel[k] = uint8_t(v > 0 ? (v < alpha ? v : alpha) : 0.0);
    }
}

// Mask at a point of a width × height frame, 0 where the vignette leaves the picture alone and 1
// at full strength. The distance d is 0 at the centre and 1 in the corners whatever the roundness.
// Halfway along an edge the box distance is 1 and the elliptic one 0.707, so d is 1 at roundness
// −100, about 0.854 at 0 and 0.707 at 100. The floor of 0.05 keeps a feather of 0 from dividing by
// zero. The single-precision vignetteWeights follows the same formula, so the two must change
// together.
extern "C" double vignette_mask_at(double x, double y, double width, double height, double midpoint,
                                   double roundness, double feather)
{
    const double nx = x / width * 2 - 1;
    const double ny = y / height * 2 - 1;
    const double box = std::max(std::abs(nx), std::abs(ny));
    const double ellipse = std::hypot(nx, ny) / std::sqrt(2.0);
    const double d = (1 - roundness / 100) * 0.5 * (box - ellipse) + ellipse;
    const double t = (d - midpoint / 100 * 0.85) / std::max(0.05, feather / 100);
    return smoothstep01(t);
}

extern "C" void adjust_gradient_map(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                    const uint8_t *table)
{
    if (pixels == nullptr || table == nullptr)
        return;
    for (uint64_t i = 0; i < height; ++i) {
        uint8_t *row = pixels + i * bytesPerLine;
        for (uint64_t j = 0; j < width; ++j) {
            uint8_t *px = row + 4 * j;
            const uint32_t a = px[3];
            if (a == 0)
                continue;
            uint32_t c[3] = {px[0], px[1], px[2]};
            // Divides the alpha out with rounding: 64 at alpha 128 becomes 128. The cap covers a
            // channel larger than its alpha, which would otherwise push the index past the table.
            if (a != 255)
                for (uint32_t &v : c)
                    v = std::min((v * 255 + a / 2) / a, 255u);
            // The weights add up to 10000 and the 5000 rounds to nearest, so the index stays in
            // 0..255 and the table needs 256 entries of three bytes.
            const uint32_t index = (2126 * c[0] + 7152 * c[1] + 722 * c[2] + 5000) / 10000;
            const uint8_t *entry = table + 3 * index;
            // An entry of 255 gives back exactly a, so the result cannot exceed the alpha.
            for (int k = 0; k < 3; ++k)
                px[k] = uint8_t((entry[k] * a + 127) / 255);
        }
    }
}

extern "C" void adjust_grain(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                             uint32_t seed, double amount, double size, double roughness, double originX,
                             double originY, double scale)
{
    // Negated comparisons are used because they turn away NaN as well as zero and negative values.
    if (pixels == nullptr || !(amount > 0) || !(scale > 0) || !std::isfinite(scale) || !std::isfinite(originX)
        || !std::isfinite(originY))
        return;
    // A size that is unusable falls back to cells of 1 and 0.5. Otherwise the fine cells are 0.35
    // of the coarse ones but not below 0.5: size 10 gives 3.5, size 1 gives 0.5.
    const double coarse = size > 0 && std::isfinite(size) ? size : 1.0;
    const double fine = size > 0 && std::isfinite(size) ? std::max(size * 0.35, 0.5) : 0.5;
    // Strength is in byte units and stops growing at amount 100, where 0.35 × 255 is 89.25.
    const float strength = amount > 100 ? 89.25f : float((amount / 100) * 0.35 * 255);
    const float mix = roughness > 100 ? 1.0f : roughness > 0 ? float(roughness / 100) : 0.0f;
    // A seed of its own keeps the fine noise from repeating the pattern of the coarse one.
    const uint32_t fineSeed = lowbias32(seed ^ 0xa511e9b3u);
    for (uint64_t i = 0; i < height; ++i) {
        uint8_t *row = pixels + i * bytesPerLine;
        // Noise is sampled at pixel centres in the coordinates set by origin and scale, not by row
        // number. A caller that splits the picture must therefore move the origin along: a band
        // starting at row 32 needs originY raised by 32 × scale to continue the same grain.
        const double y = originY + (double(i) + 0.5) * scale;
        for (uint64_t j = 0; j < width; ++j) {
            uint8_t *px = row + 4 * j;
            const uint8_t alpha = px[3];
            if (alpha == 0)
                continue;
            const double x = originX + (double(j) + 0.5) * scale;
            const float nc = 1.6f * valueNoise(x, y, coarse, seed);
            const float nf = 1.6f * valueNoise(x, y, fine, fineSeed);
            // Roughness 0 leaves just the coarse noise and 100 just the fine.
            const float noise = nc + (nf - nc) * mix;
            const float a = float(alpha);
            const float f = alpha == 255 ? 1.0f : 255.0f / a;
            float c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = std::min(float(px[k]) * f, 255.0f);
            const float l = (0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]) / 255.0f;
            // Grain is strongest in the midtones: the weight is 0.4 at black, 1.0 at half
            // luminance and 0.4 again at white. The first case catches a luminance that rounding
            // carried past 1.
            const float w = l > 1 ? 0.4f : 0.4f + (1 - l) * 2.4f * l;
            const float d = strength * noise * w;
            for (int k = 0; k < 3; ++k) {
                // The three channels move by the same d, so grain changes lightness and, until a
                // channel clips, not the differences between them.
                const float v = std::clamp(c[k] + d, 0.0f, 255.0f);
                // Adding 0.5 before the cast rounds to nearest; the minimum keeps the channel
                // within its alpha.
                px[k] = uint8_t(std::min(v * a / 255.0f + 0.5f, a));
            }
        }
    }
}

extern "C" void adjust_black_white(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                   const float *weights, int tint, double tintHue, double tintSaturation)
{
    if (pixels == nullptr || weights == nullptr)
        return;
    const float reds = weights[0], yellows = weights[1], greens = weights[2];
    const float cyans = weights[3], blues = weights[4], magentas = weights[5];
    const bool tinted = tint && tintSaturation > 0 && std::isfinite(tintHue);
    const double h = std::fmod(tintHue, 360.0) / 60.0;
    const float *table = unpremultipliedFractionTable();
    for (uint64_t i = 0; i < height; ++i) {
        uint8_t *row = pixels + i * bytesPerLine;
        for (uint64_t j = 0; j < width; ++j) {
            uint8_t *px = row + 4 * j;
            const uint8_t alpha = px[3];
            if (alpha == 0)
                continue;
            const float a = float(alpha);
            float c[3];
            fractions(px, table, c);
            const float r = c[0], g = c[1], b = c[2];
            const float mx = std::max({r, g, b});
            const float mn = std::min({r, g, b});
            // The middle channel is what remains of the sum once the largest and smallest are
            // taken away.
            const float mid = r + g + b - mx - mn;
            float primary, secondary;
            // The largest channel selects the primary weight and the second largest the mixed
            // colour beside it. Ties do no harm: when two channels are equal, the difference
            // multiplied by the weight in doubt is 0.
            if (r == mx) {
                primary = reds;
                secondary = g < b ? magentas : yellows;
            } else if (g == mx) {
                primary = greens;
                secondary = r < b ? cyans : yellows;
            } else {
                primary = blues;
                secondary = g < r ? magentas : cyans;
            }
            // Splits the colour into a grey part, a mixed part and a pure part, weighting the last
            // two. Red 0.8, green 0.5, blue 0.2 with reds 0.4 and yellows 0.6 gives 0.2 + 0.3 ×
            // 0.6 + 0.3 × 0.4 = 0.5. Neutral pixels keep their value under any finite weights.
            const float grey = std::clamp(mn + (mid - mn) * secondary + (mx - mid) * primary, 0.0f, 1.0f);
            if (!tinted) {
                const uint8_t v = premultipliedByte(grey, a);
                px[0] = px[1] = px[2] = v;
                continue;
            }
            const double l = grey;
            // Turns hue, saturation and the grey as lightness back into RGB. Chroma falls to 0 at
            // black and white, so the tint fades out at both ends.
            const double chroma = (1 - std::abs(2 * l - 1)) * tintSaturation;
            const double x = chroma * (1 - std::abs(std::fmod(h, 2.0) - 1));
            double r1, g1, b1;
            if (h < 1) { r1 = chroma; g1 = x; b1 = 0; }
            else if (h < 2) { r1 = x; g1 = chroma; b1 = 0; }
            else if (h < 3) { r1 = 0; g1 = chroma; b1 = x; }
            else if (h < 4) { r1 = 0; g1 = x; b1 = chroma; }
            else if (h < 5) { r1 = x; g1 = 0; b1 = chroma; }
            else { r1 = chroma; g1 = 0; b1 = x; }
            // Centres the channels on the grey: lightness 0.5 with saturation 0.4 gives chroma 0.4
            // and m = 0.3, so they run from 0.3 to 0.7.
            const double m = l - chroma / 2;
            px[0] = premultipliedByte(float(std::clamp(r1 + m, 0.0, 1.0)), a);
            px[1] = premultipliedByte(float(std::clamp(g1 + m, 0.0, 1.0)), a);
            px[2] = premultipliedByte(float(std::clamp(b1 + m, 0.0, 1.0)), a);
        }
    }
}

extern "C" void adjust_color_balance(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                     const float *shadows, const float *midtones, const float *highlights,
                                     int preserveLuminosity)
{
    if (pixels == nullptr || shadows == nullptr || midtones == nullptr || highlights == nullptr)
        return;
    const float *table = unpremultipliedFractionTable();
    for (uint64_t i = 0; i < height; ++i) {
        uint8_t *row = pixels + i * bytesPerLine;
        for (uint64_t j = 0; j < width; ++j) {
            uint8_t *px = row + 4 * j;
            const uint8_t alpha = px[3];
            if (alpha == 0)
                continue;
            const float a = float(alpha);
            float in[3], out[3];
            fractions(px, table, in);
            for (int k = 0; k < 3; ++k) {
                const float v = in[k];
                // Each channel is weighted by its own value, not by the pixel's luminance. The
                // shadow weight is full up to about 0.21 and gone by 0.46; the highlight weight
                // starts near 0.54 and is full from 0.79. The midtones take the rest, so the three
                // add up to 1, and at 0.5 the midtones act alone.
                const float s = (v - 0.333f) * -4.0f;
                const float h = (0.333f + v - 1.0f) * 4.0f;
                const float ws = std::clamp(0.5f + s, 0.0f, 1.0f);
                const float wh = std::clamp(0.5f + h, 0.0f, 1.0f);
                const float wm = std::clamp(0.5f - s, 0.0f, 1.0f) * std::clamp(0.5f - h, 0.0f, 1.0f);
                out[k] = std::clamp(v + 0.7f * wm * midtones[k] + 0.7f * ws * shadows[k] + 0.7f * wh * highlights[k],
                                    0.0f, 1.0f);
            }
            if (preserveLuminosity) {
                const float luma = 0.299f * out[0] + 0.587f * out[1] + 0.114f * out[2];
                // Scales the result back to the luma the pixel came in with. Nearly black results
                // are left out, as the ratio would blow up, and a channel that clips at 1 can
                // leave the luma short of its target.
                if (luma > 0.0001f) {
                    const float ratio = (0.299f * in[0] + 0.587f * in[1] + 0.114f * in[2]) / luma;
                    for (float &v : out)
                        v = std::clamp(v * ratio, 0.0f, 1.0f);
                }
            }
            for (int k = 0; k < 3; ++k)
                px[k] = premultipliedByte(out[k], a);
        }
    }
}

extern "C" void adjust_tonal_contrast(uint8_t *pixels, const uint8_t *blurred, uint64_t width, uint64_t height,
                                      uint64_t bytesPerLine, uint64_t blurredBytesPerLine, double amount,
                                      double shadows, double midtones, double highlights)
{
    if (pixels == nullptr || blurred == nullptr || !(amount > 0))
        return;
    if (shadows == 0 && midtones == 0 && highlights == 0)
        return;
    if (!std::isfinite(amount) || !std::isfinite(shadows) || !std::isfinite(midtones) || !std::isfinite(highlights))
        return;
    // Amount 50 gives a gain of 0.18 and 100 gives 0.36; there is no upper cap here.
    const double gain = 0.18 * (amount / 50);
    for (uint64_t i = 0; i < height; ++i) {
        uint8_t *row = pixels + i * bytesPerLine;
        const uint8_t *blurRow = blurred + i * blurredBytesPerLine;
        for (uint64_t j = 0; j < width; ++j) {
            uint8_t *px = row + 4 * j;
            const uint8_t *bx = blurRow + 4 * j;
            const uint8_t a = px[3];
            const uint8_t b = bx[3];
            // Both pixels are divided by their own alpha below, so either one being transparent
            // rules the pixel out.
            if (a == 0 || b == 0)
                continue;
            double c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = std::min(double(px[k]) / a, 1.0);
            const double lp = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
            const double lb = 0.2126 * std::min(double(bx[0]) / b, 1.0) + 0.7152 * std::min(double(bx[1]) / b, 1.0)
                              + 0.0722 * std::min(double(bx[2]) / b, 1.0);
            // Tones are sorted by the blurred luminance, so a whole neighbourhood shares its
            // weights. Shadows fade out from 0.15 to 0.5 and highlights come in from 0.5 to 0.85;
            // the ranges do not overlap, which keeps wM from going negative.
            const double wS = 1 - smoothstep01((lb - 0.15) / 0.35);
            const double wH = smoothstep01((lb - 0.5) / 0.35);
            const double wM = 1 - wS - wH;
            // Pushes a pixel away from its surroundings, with tanh limiting large differences and
            // the last factor fading the effect to 0 at black and white. With lp 0.6, lb 0.5,
            // midtones 100 and amount 50 this is 0.537 × 0.18 × 0.96, about 0.093.
            const double d = (wS * shadows + wM * midtones + wH * highlights) / 100 * std::tanh(6 * (lp - lb)) * gain
                             * 4 * lp * (1 - lp);
            write_premultiplied(px, std::clamp(c[0] + d, 0.0, 1.0), std::clamp(c[1] + d, 0.0, 1.0),
                                std::clamp(c[2] + d, 0.0, 1.0), a);
        }
    }
}
