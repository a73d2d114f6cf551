#include "filters/pixels/AdjustPixels.h"

#include "raster/CpuFeatures.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstring>

// The coloured vignette: whatever depends on the row is worked once per row, the weights of a
// run of columns in one vector loop, the blend of the opaque and partly transparent pixels in
// another, all in single precision. The loops are plain loops the compiler vectorises for each
// build's registers; no fused multiply-add is formed, so every build gives the same bytes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3", "no-trapping-math", "no-math-errno", "fp-contract=off")
#endif

namespace {

// Columns whose weights are worked at a time, on the stack.
constexpr uint64_t kChunk = 512;

// Where byte c of a pixel (0 red … 3 alpha) sits in its 32-bit word.
constexpr unsigned byteShift(int c)
{
    return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? unsigned(8 * c) : unsigned(24 - 8 * c);
}

struct VignetteShape
{
    float boxBlend;   // (1 − roundness / 100) × 0.5
    float midpoint;   // midpoint / 100 × 0.85
    float invFeather; // 1 / max(0.05, feather / 100)
};

// The vignette mask (vignette_mask_at) of n columns of one row: column j at normalised
// nx = nx0 + j × step, the row at ny. d blends the box distance max(|nx|, |ny|) into the
// elliptic one |(nx, ny)| / √2; the mask is smoothstep((d − midpoint) / feather).
[[gnu::always_inline]] inline void vignetteWeights(float *__restrict out, uint64_t n, float nx0, float step, float ny,
                                                   const VignetteShape &shape)
{
    const float ay = std::abs(ny);
    const float ny2 = ny * ny;
    for (uint64_t j = 0; j < n; ++j) {
        const float nx = nx0 + float(int(j)) * step;
        const float box = std::max(std::abs(nx), ay);
        const float ellipse = std::sqrt(nx * nx + ny2) * 0.70710678f;
        const float d = shape.boxBlend * (box - ellipse) + ellipse;
        float t = (d - shape.midpoint) * shape.invFeather;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        out[j] = t * t * (3.0f - 2.0f * t);
    }
}

// round(x), halves away from zero, held to 0..a, for x already held to −1..256.
[[gnu::always_inline]] inline uint32_t roundedHeld(float x, float a)
{
    const float t = float(int(x));
    const float r = x - t;
    const float v = r >= 0.5f ? t + 1.0f : (r <= -0.5f ? t - 1.0f : t);
    return uint32_t(int(v > 0.0f ? (v < a ? v : a) : 0.0f));
}

[[gnu::always_inline]] inline float held(float x, float low, float high)
{
    return x < low ? low : (x > high ? high : x);
}

// Pixels with alpha above 0 and weight above 0 move towards the colour by weight × strength,
// less on bright pixels by the highlight protection; alpha is kept.
[[gnu::always_inline]] inline void blendRun(uint8_t *pixels, const float *__restrict weights, uint64_t n,
                                            float strength, float highlights, const float colour[3])
{
    for (uint64_t j = 0; j < n; ++j) {
        uint32_t word;
        std::memcpy(&word, pixels + 4 * j, 4);
        const uint32_t alpha = (word >> byteShift(3)) & 0xffu;
        const float a = float(int(alpha));
        const float inverse = 1.0f / (alpha == 0 ? 1.0f : a);
        float c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = std::min(float(int((word >> byteShift(k)) & 0xffu)) * inverse, 1.0f);
        const float protection =
            held((0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2] - 0.45f) * (1.0f / 0.55f), 0.0f, 1.0f);
        const float mask = weights[j];
        const float amount = mask * strength * (1.0f - highlights * protection);
        uint32_t out = word & (0xffu << byteShift(3));
        for (int k = 0; k < 3; ++k) {
            const float v = held((c[k] + (colour[k] - c[k]) * amount) * a, -1.0f, 256.0f);
            out |= roundedHeld(v, a) << byteShift(k);
        }
        const uint32_t result = alpha == 0 || !(mask > 0.0f) ? word : out;
        std::memcpy(pixels + 4 * j, &result, 4);
    }
}

void writePremultiplied(uint8_t *pixel, const double values[3], double alpha)
{
    write_premultiplied(pixel, values[0], values[1], values[2], alpha);
}

// With fill transparent: transparent pixels take the colour too and alpha grows to
// (1 − a) × k + a; per pixel in double precision, from the same weights.
void fillRun(uint8_t *pixels, const float *weights, uint64_t n, double strength, double highlights,
             const double colour[3])
{
    for (uint64_t j = 0; j < n; ++j) {
        uint8_t *px = pixels + 4 * j;
        const uint8_t alpha = px[3];
        const double mask = weights[j];
        if (!(mask > 0))
            continue;
        double c[3] = {0, 0, 0};
        double protection = 0;
        if (alpha != 0) {
            for (int k = 0; k < 3; ++k)
                c[k] = std::min(double(px[k]) / alpha, 1.0);
            protection = std::clamp((0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2] - 0.45) / 0.55, 0.0, 1.0);
        }
        const double k = mask * strength * (1 - highlights * protection);
        const double a = alpha / 255.0;
        const double a2 = (1 - a) * k + a;
        if (!(a2 > 0))
            continue;
        const uint8_t alphaOut = uint8_t(std::min(std::round(255 * a2), 255.0));
        px[3] = alphaOut;
        double out[3];
        for (int m = 0; m < 3; ++m)
            out[m] = (c[m] * a * (1 - k) + colour[m] * k) / a2;
        writePremultiplied(px, out, alphaOut);
    }
}

[[gnu::always_inline]] inline void vignetteRows(uint8_t *pixels, uint64_t width, uint64_t height,
                                                uint64_t bytesPerLine, int fillTransparent, double frameX,
                                                double frameY, double frameWidth, double frameHeight, double amount,
                                                double midpoint, double roundness, double feather,
                                                double highlights, double red, double green, double blue)
{
    if (pixels == nullptr || !(amount > 0) || width == 0 || height == 0 || !(frameWidth > 0) || !(frameHeight > 0))
        return;
    for (const double value : {frameX, frameY, frameWidth, frameHeight, highlights, red, green, blue})
        if (!std::isfinite(value))
            return;
    const double strength = std::min(1.0, amount / 100);
    const double colour[3] = {std::clamp(red, 0.0, 1.0), std::clamp(green, 0.0, 1.0), std::clamp(blue, 0.0, 1.0)};
    const float colourF[3] = {float(colour[0]), float(colour[1]), float(colour[2])};
    const VignetteShape shape{float((1 - roundness / 100) * 0.5), float(midpoint / 100 * 0.85),
                              float(1 / std::max(0.05, feather / 100))};
    const float step = float(2 / frameWidth);
    float weights[kChunk];
    for (uint64_t i = 0; i < height; ++i) {
        uint8_t *row = pixels + i * bytesPerLine;
        const float ny = float((double(i) + 0.5 - frameY) / frameHeight * 2 - 1);
        for (uint64_t j0 = 0; j0 < width; j0 += kChunk) {
            const uint64_t n = std::min(kChunk, width - j0);
            const float nx0 = float((double(j0) + 0.5 - frameX) / frameWidth * 2 - 1);
            vignetteWeights(weights, n, nx0, step, ny, shape);
            if (fillTransparent)
                fillRun(row + 4 * j0, weights, n, strength, highlights / 100, colour);
            else
                blendRun(row + 4 * j0, weights, n, float(strength), float(highlights / 100), colourF);
        }
    }
}

} // namespace

void adjust_colored_vignette_scalar(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                    int fillTransparent, double frameX, double frameY, double frameWidth,
                                    double frameHeight, double amount, double midpoint, double roundness,
                                    double feather, double highlights, double red, double green, double blue)
{
    vignetteRows(pixels, width, height, bytesPerLine, fillTransparent, frameX, frameY, frameWidth, frameHeight,
                 amount, midpoint, roundness, feather, highlights, red, green, blue);
}

[[VELLANOR_TARGET_AVX2, gnu::flatten]] void adjust_colored_vignette_avx2(
    uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine, int fillTransparent, double frameX,
    double frameY, double frameWidth, double frameHeight, double amount, double midpoint, double roundness,
    double feather, double highlights, double red, double green, double blue)
{
    vignetteRows(pixels, width, height, bytesPerLine, fillTransparent, frameX, frameY, frameWidth, frameHeight,
                 amount, midpoint, roundness, feather, highlights, red, green, blue);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

extern "C" void adjust_colored_vignette(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                        int fillTransparent, double frameX, double frameY, double frameWidth,
                                        double frameHeight, double amount, double midpoint, double roundness,
                                        double feather, double highlights, double red, double green, double blue)
{
    static const auto chosen = pickKernelBuild(adjust_colored_vignette_scalar, adjust_colored_vignette_avx2);
    chosen(pixels, width, height, bytesPerLine, fillTransparent, frameX, frameY, frameWidth, frameHeight, amount,
           midpoint, roundness, feather, highlights, red, green, blue);
}
