#pragma once

#include <cstdint>

// Per-pixel colour adjustment kernels over premultiplied RGBA8888 pixels (bytes red, green, blue,
// alpha; a row every bytesPerLine bytes, only width × 4 bytes of a row touched), in place. A width
// or height of 0 does nothing; pixels with alpha 0 are left alone and alpha is not written unless
// a kernel says otherwise. A colour byte above its alpha is read as full scale; results are
// premultiplied again and held to 0..alpha. Nothing is allocated; all are re-entrant, so disjoint
// row bands of one image may run at once.
extern "C" {

// Writes three colour fractions 0..1 into the first three bytes of pixel as
// min(max(round(value × alpha), 0), alpha); the alpha byte is not written.
void write_premultiplied(uint8_t *pixel, double red, double green, double blue, double alpha);

// The vignette strength 0..1 at (x, y) of a width × height frame: 0 about the centre, rising
// towards the corners from the midpoint (percent) over the feather (percent); roundness (percent)
// blends a boxy falloff into an elliptic one.
double vignette_mask_at(double x, double y, double width, double height, double midpoint, double roundness,
                        double feather);

// Each colour becomes the table entry (256 × 3 bytes, red, green, blue) of its BT.709 luminance.
void adjust_gradient_map(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                         const uint8_t *table);

// Film grain: two layers of value noise (cells of size and of a finer size, mixed by roughness
// percent) weighted towards the midtones, amount percent of strength (above 100 acts as 100).
// Pixel (column j, row i) samples the pattern at (originX + (j + 0.5) × scale,
// originY + (i + 0.5) × scale). Does nothing unless amount and scale are above 0.
void adjust_grain(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine, uint32_t seed,
                  double amount, double size, double roughness, double originX, double originY, double scale);

// Grey from the weights of the six colour families (reds, yellows, greens, cyans, blues, magentas,
// as fractions); with tint set and a tint saturation above 0, the grey becomes the lightness of
// the tint hue (degrees) at that saturation (0..1).
void adjust_black_white(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                        const float *weights, int tint, double tintHue, double tintSaturation);

// Shifts red, green and blue in three tonal zones; each zone holds the cyan–red, magenta–green
// and yellow–blue shifts as fractions −1..1. Preserve luminosity keeps the BT.601 luma.
void adjust_color_balance(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                          const float *shadows, const float *midtones, const float *highlights,
                          int preserveLuminosity);

// Blends the colour (0..1 each) towards the edges of the frame rectangle (image pixels); amount,
// midpoint, roundness, feather and highlights (protection of bright pixels) are percentages.
// With fill transparent, transparent pixels take the colour too and alpha is written.
void adjust_colored_vignette(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                             int fillTransparent, double frameX, double frameY, double frameWidth,
                             double frameHeight, double amount, double midpoint, double roundness,
                             double feather, double highlights, double red, double green, double blue);

// The builds adjust_colored_vignette picks from (see raster/CpuFeatures.h), giving the same
// bytes: weights in single precision a run of columns at a time, a square root a pixel; the blend
// in single precision, eight pixels a step, except with fill transparent (double, per pixel).
void adjust_colored_vignette_scalar(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                    int fillTransparent, double frameX, double frameY, double frameWidth,
                                    double frameHeight, double amount, double midpoint, double roundness,
                                    double feather, double highlights, double red, double green, double blue);
void adjust_colored_vignette_avx2(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                  int fillTransparent, double frameX, double frameY, double frameWidth,
                                  double frameHeight, double amount, double midpoint, double roundness,
                                  double feather, double highlights, double red, double green, double blue);

// Local contrast against a blurred copy of the same size: amount percent (50 is strength 1),
// shadows, midtones and highlights the percentages of effect in each zone of the blurred
// luminance. Pixels whose blurred counterpart is transparent are left alone.
void adjust_tonal_contrast(uint8_t *pixels, const uint8_t *blurred, uint64_t width, uint64_t height,
                           uint64_t bytesPerLine, uint64_t blurredBytesPerLine, double amount, double shadows,
                           double midtones, double highlights);

}
