#include "filters/pixels/NoisePixels.h"

#include "filters/pixels/KernelHash.h"
#include "raster/CpuFeatures.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstring>

// Plain loops over pixel words that the compiler vectorises for each build's registers (the
// uniform noise; the normal noise keeps its logarithm and cosine per channel). No fused
// multiply-add is formed, so every build gives the same bytes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O3", "no-trapping-math", "no-math-errno", "fp-contract=off")
#endif

namespace {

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

[[gnu::always_inline]] inline void gaussianRow(uint8_t *row, uint64_t width, uint32_t rowKey, uint32_t originX,
                                               uint32_t seed, int monochromatic, float spread)
{
    for (uint64_t j = 0; j < width; ++j) {
        uint8_t *px = row + 4 * j;
        const uint8_t alpha = px[3];
        if (alpha == 0)
            continue;
        const uint32_t key = pixelKey(rowKey, originX + uint32_t(j), seed);
        const float a = float(alpha);
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t channelKey = monochromatic ? key : key + k * 0x9e3779b9u;
            const float u = float(lowbias32(channelKey) >> 8) * kScale;
            const float u2 = float(lowbias32(channelKey ^ 0x68e31da4u) >> 8) * kScale;
            const float t = std::sqrt(-2.0f * std::log(1.0f - u)) * std::cos(6.2831855f * u2) * spread * 0.6666667f;
            px[k] = uint8_t(noisedByte(t, px[k], a));
        }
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
    static const auto chosen = pickKernelBuild(noise_add_at_scalar, noise_add_at_avx2);
    chosen(pixels, width, height, bytesPerLine, gaussian, monochromatic, amount, seed, originX, originY);
}

extern "C" void noise_add(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine, int gaussian,
                          int monochromatic, float amount, uint32_t seed)
{
    noise_add_at(pixels, width, height, bytesPerLine, gaussian, monochromatic, amount, seed, 0, 0);
}
