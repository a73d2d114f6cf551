#include "filters/pixels/NoisePixels.h"

#include "filters/pixels/KernelHash.h"
#include "filters/pixels/KernelMath.h"

#include <algorithm>
#include <cmath>

extern "C" void noise_add_at(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                             int gaussian, int monochromatic, float amount, uint32_t seed, int originX,
                             int originY)
{
    if (pixels == nullptr || width == 0 || height == 0)
        return;
    const float spread = amount / 100.0f * 127.5f;
    const float scale = 1.0f / 16777216.0f;
    const float *unpremultiplied = unpremultipliedTable();
    for (uint64_t i = 0; i < height; ++i) {
        uint8_t *row = pixels + i * bytesPerLine;
        const uint32_t rowKey = lowbias32((uint32_t(originY) + uint32_t(i)) * 0x85ebca6bu);
        for (uint64_t j = 0; j < width; ++j) {
            uint8_t *px = row + 4 * j;
            const uint8_t alpha = px[3];
            if (alpha == 0)
                continue;
            const uint32_t columnKey = (uint32_t(originX) + uint32_t(j)) * 0x9e3779b9u;
            const uint32_t pixelKey = lowbias32(lowbias32(rowKey ^ columnKey) ^ seed);
            const float a = float(alpha);
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t key = monochromatic ? pixelKey : pixelKey + k * 0x9e3779b9u;
                const float u = float(lowbias32(key) >> 8) * scale;
                float t;
                if (gaussian) {
                    const float u2 = float(lowbias32(key ^ 0x68e31da4u) >> 8) * scale;
                    t = std::sqrt(-2.0f * std::log(1.0f - u)) * std::cos(6.2831855f * u2) * spread * 0.6666667f;
                } else {
                    t = (2.0f * u - 1.0f) * spread;
                }
                const float v = std::clamp(t + unpremultiplied[alpha * 256 + px[k]], 0.0f, 255.0f);
                px[k] = uint8_t(std::min(roundAway(v * a / 255.0f), a));
            }
        }
    }
}

extern "C" void noise_add(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine, int gaussian,
                          int monochromatic, float amount, uint32_t seed)
{
    noise_add_at(pixels, width, height, bytesPerLine, gaussian, monochromatic, amount, seed, 0, 0);
}
