// Eight-lane vectors pass between inlined helpers of this file (and the hash of KernelHash.h)
// only; the note that their calling convention differs without AVX is moot.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#include "filters/pixels/PixelLanes.h"

#include "filters/pixels/NoisePixels.h"

#include "filters/pixels/KernelHash.h"
#include "raster/CpuFeatures.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>

// Loops over pixel words that the compiler vectorises for each build's registers: the uniform
// noise as plain loops, the normal noise over eight-lane vectors with its logarithm and cosine as
// polynomials. No fused multiply-add is formed, so every build gives the same bytes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3", "no-trapping-math", "no-math-errno", "fp-contract=off")
#endif

namespace {

using namespace PixelLanes;

constexpr unsigned byteShift(int c)
{
    return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? unsigned(8 * c) : unsigned(24 - 8 * c);
}

constexpr float kScale = 1.0f / 16777216.0f;

// The hash key of a pixel; its channels add k × 0x9e3779b9 unless the noise is monochromatic.
[[gnu::always_inline]] inline uint32_t pixelKey(uint32_t rowKey, uint32_t column, uint32_t seed)
{
    return lowbias32(lowbias32(rowKey ^ (column * 0x9e3779b9u)) ^ seed);
}

// The new colour byte: min(round((t + c × 255 ÷ a, held to 0..255) × a ÷ 255), a), the
// unpremultiplied value min(c × 255 ÷ a, 255) worked as the kernels' table holds it and the
// rounding halves away from zero (the value is not negative).
[[gnu::always_inline]] inline uint32_t noisedByte(float t, uint32_t c, float a)
{
    const float unpremultiplied = std::min(float(int(c)) * 255.0f / a, 255.0f);
    const float v = std::clamp(t + unpremultiplied, 0.0f, 255.0f);
    const float x = v * a / 255.0f;
    const float whole = float(int(x));
    const float rounded = x - whole >= 0.5f ? whole + 1.0f : whole;
    return uint32_t(int(std::min(rounded, a)));
}

[[gnu::always_inline]] inline void uniformRow(uint8_t *row, uint64_t width, uint32_t rowKey, uint32_t originX,
                                              uint32_t seed, int monochromatic, float spread)
{
    for (uint64_t j = 0; j < width; ++j) {
        uint32_t word;
        std::memcpy(&word, row + 4 * j, 4);
        const uint32_t alpha = (word >> byteShift(3)) & 0xffu;
        const float a = float(int(alpha == 0 ? 1u : alpha));
        const uint32_t key = pixelKey(rowKey, originX + uint32_t(j), seed);
        uint32_t out = word & (0xffu << byteShift(3));
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t channelKey = monochromatic ? key : key + k * 0x9e3779b9u;
            const float u = float(int(lowbias32(channelKey) >> 8)) * kScale;
            const float t = (2.0f * u - 1.0f) * spread;
            out |= noisedByte(t, (word >> byteShift(int(k))) & 0xffu, a) << byteShift(int(k));
        }
        const uint32_t result = alpha == 0 ? word : out;
        std::memcpy(row + 4 * j, &result, 4);
    }
}


// ln x for 2^-24 ≤ x ≤ 1: x = m × 2^e with m in [√½, √2), ln x = e ln 2 + ln m, ln m by the
// Cephes single-precision polynomial in m − 1 (relative error about 1e-7).
[[gnu::always_inline]] inline Floats logLanes(Floats x)
{
    Ints bits;
    std::memcpy(&bits, &x, sizeof bits);
    Ints e = ((bits >> 23) & 0xff) - 127;
    bits = (bits & 0x007fffff) | 0x3f800000;
    Floats m;
    std::memcpy(&m, &bits, sizeof m);
    const Ints large = m > 1.41421356f;
    m = large ? m * 0.5f : m;
    e = large ? e + 1 : e;
    const Floats f = m - 1.0f;
    const Floats z = f * f;
    Floats y = splat<Floats>(7.0376836292e-2f);
    for (const float c : {-1.1514610310e-1f, 1.1676998740e-1f, -1.2420140846e-1f, 1.4249322787e-1f,
                          -1.6668057665e-1f, 2.0000714765e-1f, -2.4999993993e-1f, 3.3333331174e-1f})
        y = y * f + c;
    const Floats fe = __builtin_convertvector(e, Floats);
    y = f * z * y + fe * -2.12194440e-4f - 0.5f * z;
    return f + y + fe * 0.693359375f;
}

// cos 2πu for 0 ≤ u < 1: folded to 2πr with r in [0, ¼] and the sign, then the even Taylor
// polynomial to x^12 (error below 1e-8 on [0, π/2]).
[[gnu::always_inline]] inline Floats cosTurnLanes(Floats u)
{
    const Floats t = u >= 0.5f ? u - 1.0f : u;
    const Floats s = t < 0.0f ? -t : t;
    const Ints flip = s > 0.25f;
    const Floats x = (flip ? 0.5f - s : s) * 6.28318531f;
    const Floats x2 = x * x;
    Floats c = splat<Floats>(1.0f / 479001600.0f);
    for (const float k : {-1.0f / 3628800.0f, 1.0f / 40320.0f, -1.0f / 720.0f, 1.0f / 24.0f, -0.5f, 1.0f})
        c = c * x2 + k;
    return flip ? -c : c;
}

// The new colour bytes of noisedByte across the lanes.
[[gnu::always_inline]] inline Words noisedLanes(Floats t, Words c, Floats a)
{
    Floats unpremultiplied = __builtin_convertvector(Ints(c), Floats) * 255.0f / a;
    unpremultiplied = unpremultiplied < 255.0f ? unpremultiplied : splat<Floats>(255.0f);
    Floats v = t + unpremultiplied;
    v = v > 0.0f ? v : Floats{};
    v = v < 255.0f ? v : splat<Floats>(255.0f);
    const Floats x = v * a / 255.0f;
    const Floats whole = __builtin_convertvector(__builtin_convertvector(x, Ints), Floats);
    Floats rounded = x - whole >= 0.5f ? whole + 1.0f : whole;
    rounded = rounded < a ? rounded : a;
    return Words(__builtin_convertvector(rounded, Ints));
}

// Normal noise (Box–Muller) over kLanes pixels from column j of a row.
[[gnu::always_inline]] inline Words gaussianLanes(Words word, uint32_t rowKey, uint32_t column, uint32_t seed,
                                                  int monochromatic, float spread)
{
    Words columns;
    for (int l = 0; l < kLanes; ++l)
        columns[l] = column + uint32_t(l);
    const Words alpha = (word >> byteShift(3)) & 0xffu;
    const Floats a = __builtin_convertvector(Ints(alpha == 0 ? splat<Words>(1u) : alpha), Floats);
    const Words key = lowbias32Lanes(lowbias32Lanes(rowKey ^ (columns * 0x9e3779b9u)) ^ seed);
    Words out = word & (0xffu << byteShift(3));
    for (uint32_t k = 0; k < 3; ++k) {
        const Words channelKey = monochromatic ? key : key + k * 0x9e3779b9u;
        const Floats u = __builtin_convertvector(Ints(lowbias32Lanes(channelKey) >> 8), Floats) * kScale;
        const Floats u2 = __builtin_convertvector(Ints(lowbias32Lanes(channelKey ^ 0x68e31da4u) >> 8), Floats) * kScale;
        const Floats radius2 = -2.0f * logLanes(1.0f - u);
        Floats radius = radius2;
        for (int l = 0; l < kLanes; ++l)
            radius[l] = __builtin_sqrtf(radius2[l]);
        const Floats t = radius * cosTurnLanes(u2) * spread * 0.6666667f;
        out |= noisedLanes(t, (word >> byteShift(int(k))) & 0xffu, a) << byteShift(int(k));
    }
    return alpha == 0 ? word : out;
}

[[gnu::always_inline]] inline void gaussianRow(uint8_t *row, uint64_t width, uint32_t rowKey, uint32_t originX,
                                               uint32_t seed, int monochromatic, float spread)
{
    for (uint64_t j = 0; j < width; j += kLanes) {
        const uint64_t count = std::min<uint64_t>(kLanes, width - j);
        Words word{};
        std::memcpy(&word, row + 4 * j, 4 * count);
        const Words result = gaussianLanes(word, rowKey, originX + uint32_t(j), seed, monochromatic, spread);
        std::memcpy(row + 4 * j, &result, 4 * count);
    }
}

[[gnu::always_inline]] inline void noiseRows(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                             int gaussian, int monochromatic, float amount, uint32_t seed,
                                             int originX, int originY)
{
    if (pixels == nullptr || width == 0 || height == 0)
        return;
    const float spread = amount / 100.0f * 127.5f;
    for (uint64_t i = 0; i < height; ++i) {
        uint8_t *row = pixels + i * bytesPerLine;
        const uint32_t rowKey = lowbias32((uint32_t(originY) + uint32_t(i)) * 0x85ebca6bu);
        if (gaussian)
            gaussianRow(row, width, rowKey, uint32_t(originX), seed, monochromatic, spread);
        else
            uniformRow(row, width, rowKey, uint32_t(originX), seed, monochromatic, spread);
    }
}

} // namespace

void noise_add_at_scalar(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine, int gaussian,
                         int monochromatic, float amount, uint32_t seed, int originX, int originY)
{
    noiseRows(pixels, width, height, bytesPerLine, gaussian, monochromatic, amount, seed, originX, originY);
}

[[VELLANOR_TARGET_AVX2, gnu::flatten]] void noise_add_at_avx2(uint8_t *pixels, uint64_t width, uint64_t height,
                                                             uint64_t bytesPerLine, int gaussian, int monochromatic,
                                                             float amount, uint32_t seed, int originX, int originY)
{
    noiseRows(pixels, width, height, bytesPerLine, gaussian, monochromatic, amount, seed, originX, originY);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

extern "C" void noise_add_at(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                             int gaussian, int monochromatic, float amount, uint32_t seed, int originX,
                             int originY)
{
    const auto chosen = pickKernelBuild(noise_add_at_scalar, noise_add_at_avx2);
    chosen(pixels, width, height, bytesPerLine, gaussian, monochromatic, amount, seed, originX, originY);
}

extern "C" void noise_add(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine, int gaussian,
                          int monochromatic, float amount, uint32_t seed)
{
    noise_add_at(pixels, width, height, bytesPerLine, gaussian, monochromatic, amount, seed, 0, 0);
}
