#pragma once

#include <cstdint>

// Hashed per-pixel noise over premultiplied RGBA8888 pixels, in place. The noise of a pixel
// depends only on its position plus the origin, the seed and the settings, so pieces of one image
// rendered with matching origins join without a seam. Pixels with alpha 0 and the alpha byte are
// left alone; nothing is allocated.
extern "C" {

// amount is a percentage of half the byte range; gaussian picks normal noise (standard deviation
// two thirds of the spread) over uniform; monochromatic adds the same offset to all three colours.
void noise_add_at(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine, int gaussian,
                  int monochromatic, float amount, uint32_t seed, int originX, int originY);

// The builds noise_add_at picks from (see raster/CpuFeatures.h); all give the same bytes.
void noise_add_at_scalar(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine, int gaussian,
                         int monochromatic, float amount, uint32_t seed, int originX, int originY);
void noise_add_at_avx2(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine, int gaussian,
                       int monochromatic, float amount, uint32_t seed, int originX, int originY);

// noise_add_at with origin (0, 0).
void noise_add(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine, int gaussian,
               int monochromatic, float amount, uint32_t seed);

}
