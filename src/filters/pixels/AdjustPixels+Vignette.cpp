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
// Eight-lane vectors pass between inlined helpers of this file only; the note that their calling
// convention differs without AVX is moot.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#include "filters/pixels/PixelLanes.h"

namespace {

using namespace PixelLanes;

// Columns whose weights are worked at a time, on the stack, and pixels a step.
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


[[gnu::always_inline]] inline Floats held(Floats x, float low, float high)
{
    x = x < low ? splat<Floats>(low) : x;
    return x > high ? splat<Floats>(high) : x;
}

// The vignette mask (vignette_mask_at) of kLanes columns of one row: column j at normalised
// nx = nx0 + j × step, the row at ny. d blends the box distance max(|nx|, |ny|) into the
// elliptic one |(nx, ny)| / √2; the mask is smoothstep((d − midpoint) / feather).
[[gnu::always_inline]] inline Floats vignetteWeights(Floats nx, float ay, float ny2, const VignetteShape &shape)
{
    const Floats ax = nx < 0.0f ? -nx : nx;
    const Floats box = ax > ay ? ax : splat<Floats>(ay);
    Floats squared = nx * nx + ny2;
    Floats ellipse = squared;
    for (int l = 0; l < kLanes; ++l)
        ellipse[l] = __builtin_sqrtf(squared[l]);
    ellipse *= 0.70710678f;
    const Floats d = shape.boxBlend * (box - ellipse) + ellipse;
    const Floats t = held((d - shape.midpoint) * shape.invFeather, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// round(x), halves away from zero, held to 0..a, for x already held to −1..256.
[[gnu::always_inline]] inline Words roundedHeld(Floats x, Floats a)
{
    const Floats t = __builtin_convertvector(__builtin_convertvector(x, Ints), Floats);
    const Floats r = x - t;
    Floats v = r >= 0.5f ? t + 1.0f : (r <= -0.5f ? t - 1.0f : t);
    v = v < a ? v : a;
    v = v > 0.0f ? v : Floats{};
    return __builtin_convertvector(__builtin_convertvector(v, Ints), Words);
}

// kLanes pixels with alpha above 0 and weight above 0 move towards the colour by weight ×
// strength, less on bright pixels by the highlight protection; alpha is kept.
[[gnu::always_inline]] inline Words blendLanes(Words word, Floats mask, float strength, float highlights,
                                               const float colour[3])
{
    const Ints alpha = Ints((word >> byteShift(3)) & 0xffu);
    const Floats a = __builtin_convertvector(alpha, Floats);
    const Floats inverse = 1.0f / (alpha == 0 ? splat<Floats>(1.0f) : a);
    Floats c[3];
    for (int k = 0; k < 3; ++k) {
        c[k] = __builtin_convertvector(Ints((word >> byteShift(k)) & 0xffu), Floats) * inverse;
        c[k] = c[k] < 1.0f ? c[k] : splat<Floats>(1.0f);
    }
    const Floats protection =
        held((0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2] - 0.45f) * (1.0f / 0.55f), 0.0f, 1.0f);
    const Floats amount = mask * strength * (1.0f - highlights * protection);
    Words out = word & (0xffu << byteShift(3));
    for (int k = 0; k < 3; ++k)
        out |= roundedHeld(held((c[k] + (colour[k] - c[k]) * amount) * a, -1.0f, 256.0f), a) << byteShift(k);
    const Ints keep = (alpha == 0) | (mask > 0.0f ? Ints{} : splat<Ints>(-1));
    return keep ? word : out;
}

// The weights of a run of n ≤ kChunk columns from nx0, then the blend over them; the tail of the
// run goes through a padded copy so that every pixel takes the same lanes' arithmetic.
[[gnu::always_inline]] inline void blendRun(uint8_t *pixels, float *__restrict weights, uint64_t n, float nx0,
                                            float step, float ny, const VignetteShape &shape, float strength,
                                            float highlights, const float colour[3], bool blend)
{
    Floats lane;
    for (int l = 0; l < kLanes; ++l)
        lane[l] = float(l);
    const float ay = std::abs(ny);
    const float ny2 = ny * ny;
    for (uint64_t j = 0; j < n; j += kLanes) {
        const Floats mask = vignetteWeights(nx0 + (float(int(j)) + lane) * step, ay, ny2, shape);
        std::memcpy(weights + j, &mask, sizeof mask);
        if (!blend)
            continue;
        Words word{};
        const uint64_t count = std::min<uint64_t>(kLanes, n - j);
        std::memcpy(&word, pixels + 4 * j, 4 * count);
        const Words result = blendLanes(word, mask, strength, highlights, colour);
        std::memcpy(pixels + 4 * j, &result, 4 * count);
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
    float weights[kChunk + kLanes];
    for (uint64_t i = 0; i < height; ++i) {
        uint8_t *row = pixels + i * bytesPerLine;
        const float ny = float((double(i) + 0.5 - frameY) / frameHeight * 2 - 1);
        for (uint64_t j0 = 0; j0 < width; j0 += kChunk) {
            const uint64_t n = std::min(kChunk, width - j0);
            const float nx0 = float((double(j0) + 0.5 - frameX) / frameWidth * 2 - 1);
            blendRun(row + 4 * j0, weights, n, nx0, step, ny, shape, float(strength), float(highlights / 100),
                     colourF, !fillTransparent);
            if (fillTransparent)
                fillRun(row + 4 * j0, weights, n, strength, highlights / 100, colour);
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
    const auto chosen = pickKernelBuild(adjust_colored_vignette_scalar, adjust_colored_vignette_avx2);
    chosen(pixels, width, height, bytesPerLine, fillTransparent, frameX, frameY, frameWidth, frameHeight, amount,
           midpoint, roundness, feather, highlights, red, green, blue);
}
