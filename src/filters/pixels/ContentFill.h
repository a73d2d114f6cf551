#pragma once

#include <cstdint>

// Content-aware fill of premultiplied RGBA8888 pixels (bytes red, green, blue, alpha), in place.
// Every pixel whose mask byte is not 0 is replaced, from the edge of the masked area inwards
// (first in, first out), by the pixel at the centre of the 5 × 5 source patch that best matches
// its known surroundings (mean squared byte difference over the patch pixels already known).
// Sources are the pixels whose whole patch lies in the image and is unmasked with alpha 255;
// on images with a side of 4 or less patches are single pixels. Each pixel tries its four
// neighbours' sources shifted by the step between them, 24 random sources and 7 random
// refinements around the best (half-width 64 down to 1), drawn from a linear congruential
// generator started at 0x6d2b79f5 on every call: the result depends on the image and the mask
// alone, byte for byte. Single-threaded and re-entrant.
//
// Then the seams between the copied patches are blended in the gradient domain: the filled colours
// keep the steps between neighbouring pixels that the patches show, while their tone follows the
// opaque pixels around the hole (a least-squares fit solved by over-relaxation; see the blend in
// ContentFill.cpp). Alpha is kept.
//
// Returns 1 when every masked pixel is filled (also when none is masked), 0 when the image holds
// no source patch, -1 when the working memory cannot be had; on 0 and -1 the pixels are unchanged.
// The working memory is 6 bytes per image pixel, 10 per pixel of the masked area's bounding box
// grown by one pixel and 44 per masked pixel, committed when it is taken.
extern "C" int content_fill(uint8_t *pixels, int64_t bytesPerLine, const uint8_t *mask, int64_t maskBytesPerLine,
                            int width, int height);

// The same fill without the seam blend: the copied patch pixels as they are.
extern "C" int content_fill_patches(uint8_t *pixels, int64_t bytesPerLine, const uint8_t *mask,
                                    int64_t maskBytesPerLine, int width, int height);
