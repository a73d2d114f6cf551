#pragma once

#include "filters/pixels/AdjustPixels.h"  // write_premultiplied, vignette_mask_at
#include "filters/pixels/DitherPixels.h" // RowBands and run_band, the band record every row kernel uses

#include <cstddef>
#include <cstdint>

// The pixel kernels of the camera-raw develop. Rasters are premultiplied RGBA8888 (bytes red,
// green, blue, alpha; a row every bytesPerLine bytes) changed in place. Every kernel skips pixels
// with alpha 0 and leaves all four of their bytes alone, works on straight colour in doubles
// (min(byte / alpha, 1) unless said otherwise), never writes alpha, and writes colour back with
// write_premultiplied. Luminance is 0.2126 R + 0.7152 G + 0.0722 B throughout.
//
// Row kernels split the height into bands: one band under 64 rows, else 32 bands of
// ceil(height / 32) rows (trailing bands may be empty), run at once on the global pool through
// adjust_bands; the caller blocks until all are done. Kernels report no errors: one that cannot
// get scratch memory leaves the raster as far as it got.
//
// Reference tables are n³ × 3 bytes (red slowest; entry (i, j, k) at ((i n + j) n + k) × 3) and
// composed tables (LUTs) n³ × 3 floats in the same order. Curves are 256 floats, entry i the
// output for i / 255.
extern "C" {

// One weighted step of the develop: eight reference tables (null: the input colour itself) and
// their weights; a weight of exactly 0 leaves its slot out.
struct CameraRawStage
{
    const uint8_t *tables[8];
    float weights[8];
};

// The standard split of rows: the band count and rows per band.
void camera_raw_band_split(uint64_t rows, uint64_t *bandCount, uint64_t *rowsPerBand);
// function over rows 0 .. rows − 1 in the standard split, through adjust_bands with a RowBands
// record and run_band; returns when every band is done.
void camera_raw_bands(uint64_t rows, void (*function)(void *parameters, uint64_t first, uint64_t end),
                      void *parameters);

// --- lookup helpers ---------------------------------------------------------------------------

// Trilinear lookup of colour (0..1, clamped) in a byte table of grid n ≥ 2; output / 255, not
// clamped.
void table_lookup(const uint8_t *table, int n, const double colour[3], double output[3]);
// Trilinear lookup in a composed table of grid n, in place, each result clamped to 0..1.
void composed_lookup(const float *table, int n, double *red, double *green, double *blue);
// The curve at x: entry 0 below 0, entry 255 above 1, linear between entries otherwise.
double lut_at(const float *curve, double x);
// Rescales the colour to the luminance target (0..1): a black colour becomes the grey of the
// target; channels clamped to 0..1 (which may leave the luminance short).
void scale_luminance(double *red, double *green, double *blue, double target);

// --- composition and the develop lookup --------------------------------------------------------

// The colour (0..1) replaced by the weighted sum of the stage's slot outputs, clamped to 0..1.
void camera_raw_stage_color(const CameraRawStage *stage, int grid, double colour[3]);
// Fills the n³ LUT with the grid colours (i, j, k) / (n − 1) passed through the stages in order;
// with no stages, the identity.
void camera_raw_compose(float *lut, int n, const CameraRawStage *stages, int count, int grid);
// Passes every LUT entry through the stages in order, in place; nothing for count ≤ 0.
void camera_raw_compose_onto(float *lut, int n, const CameraRawStage *stages, int count, int grid);
// Every pixel through the LUT (null: unchanged), straight colour min(byte × 255 / alpha, 255) / 255,
// then the clipping view: mode 1 highlights (a channel ≥ 254.5/255 becomes 1, others 0), mode 2
// shadows (channels ≤ 0.5/255 become 0 and the others 1 when any is that low, else white).
void adjust_camera_raw(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine, const float *lut,
                       int n, int32_t mode);
// The same with no vector build; the definition adjust_camera_raw is tested against.
void adjust_camera_raw_scalar(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                              const float *lut, int n, int32_t mode);

// --- curve, colour mixer and calibration -------------------------------------------------------

// Hue (turns, 0..1), saturation and lightness of a colour, and back.
void rgb_to_hsl(double *hue, double *saturation, double *lightness, double red, double green, double blue);
void hsl_to_rgb(double hue, double saturation, double lightness, double *red, double *green, double *blue);
double hue_to_rgb(double p, double q, double t);
// The weight 0..1 of a point-colour record (nine floats) at a colour; the hue distance is taken
// around the circle, so an unwrapped hue outside 0..1 weighs as its wrapped value.
double point_weight(const float *point, double hue, double saturation, double lightness);
// Tone curve, refine saturation (−1..1), channel curves, mixer LUT, family shifts (24 floats),
// point colours (nine floats each), grading LUT and wheels (12 floats) with blending (0..1) and
// balance (−1..1), and the dimmed view outside point colour `visualized` (negative: none).
void adjust_camera_raw_curve_color(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                   const float *tone, const float *red, double refineSaturation, double blending,
                                   double balance, const float *green, const float *blue, const float *families,
                                   int32_t pointCount, const float *points, const float *wheels,
                                   int32_t visualized, const float *mixerLut, const float *gradingLut, int32_t n);
// Every LUT entry through the tone curve and then its channel's curve, in place.
void camera_raw_table_curves(float *lut, int n, const float *tone, const float *red, const float *green,
                             const float *blue);
// Shadow tint and primary hue and saturation shifts (slider units −100..100) scaled by the
// process version's strength (version = the process version value + 1).
void adjust_camera_raw_calibration(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                   int32_t version, double shadowTint, double redHue, double redSaturation,
                                   double greenHue, double greenSaturation, double blueHue, double blueSaturation);

// --- effects -----------------------------------------------------------------------------------

// Texture, clarity, dehaze, glow and the post-crop vignette, amounts in slider units; radii follow
// the scale (≤ 0: none). Leaves the raster unchanged when a plane cannot be allocated.
void adjust_camera_raw_effects(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                               int32_t glowStyle, int32_t vignetteStyle, double texture, double clarity,
                               double dehaze, double glow, double glowRange, double glowSpread, double glowWarmth,
                               double vignetteAmount, double vignetteMidpoint, double vignetteRoundness,
                               double vignetteFeather, double vignetteHighlights, double scale);
// Planes are width × height floats without padding. The mean over a (2r + 1)² window, edges
// repeated; a radius ≤ 0 copies. Returns 0 (destination untouched) when scratch memory cannot be
// had, else 1. Source and destination may be the same plane.
int box_blur_plane(const float *source, float *destination, uint64_t width, uint64_t height, int32_t radius);
int box_blur_plane_scalar(const float *source, float *destination, uint64_t width, uint64_t height,
                          int32_t radius);
// The self-guided filter (ε 0.01) of radius r. Returns 0 on a scratch or blur failure, else 1.
// Source and destination must differ.
int guided_filter_plane(const float *source, float *destination, uint64_t width, uint64_t height, int32_t radius);

// --- detail ------------------------------------------------------------------------------------

// Luminance noise reduction, colour noise reduction and sharpening, the ten detail values in
// slider units; radii follow the scale (≤ 0: none).
void adjust_camera_raw_detail(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                              double sharpenAmount, double sharpenRadius, double sharpenDetail,
                              double sharpenMasking, double noiseLuminance, double noiseLuminanceDetail,
                              double noiseLuminanceContrast, double noiseColor, double noiseColorDetail,
                              double noiseColorSmoothness, double scale);
// Replaces every colour by the grey of the sharpening mask (white: full sharpening).
void adjust_camera_raw_sharpen_mask_overlay(uint8_t *pixels, uint64_t width, uint64_t height,
                                            uint64_t bytesPerLine, double sharpenRadius, double sharpenDetail,
                                            double sharpenMasking, double scale);
// The mean absolute difference between the plane at (x, y) and its eight ring neighbours at
// distance max(step, 1) that lie inside; 0 when none does.
float sharpen_edge_at(const float *plane, uint64_t width, uint64_t height, uint64_t x, uint64_t y, int32_t step);

// --- optics ------------------------------------------------------------------------------------

// Radial distortion by k, chromatic-aberration removal (red and blue pulled towards the optical
// centre on either side), purple and green defringe within their hue ranges (degrees; low > high
// wraps through 0) and lens vignetting through the 21 exposure tables of grid `grid`.
void adjust_camera_raw_optics(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                              int32_t removeChromaticAberration, int32_t enableLensProfile,
                              double profileDistortion, double profileVignetting, double k, double purpleAmount,
                              double purpleLow, double purpleHigh, double greenAmount, double greenLow,
                              double greenHigh, double lensVignetting, double lensMidpoint, double scale,
                              const uint8_t *exposureTables, int32_t grid);

// --- statistics, scope and clipping overlay ------------------------------------------------------

// sRGB encodings of the alpha-weighted mean of the brightest linear channel, of the mean linear
// luminance and of the geometric mean of the brightest channel; (0.5, 0.5, 0.5) when no pixel
// has alpha.
void camera_raw_statistics(const uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                           double result[3]);
// Adds every step-th pixel of every step-th row (restarting at each of 16 bands) to the histogram
// (768 doubles: red, green, blue bins) and the side × side vectorscope, weighted by alpha / 255
// (summed as whole alphas and divided once, so the sums do not depend on the order).
void camera_raw_scope(const uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine, int32_t step,
                      double *histogram, double *vectorscope, int32_t side);
// The same with no vector build; the definition camera_raw_scope is tested against.
void camera_raw_scope_scalar(const uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                             int32_t step, double *histogram, double *vectorscope, int32_t side);
// Tints clipped shadows towards blue and clipped highlights towards red, on the calling thread.
void adjust_camera_raw_clip_overlay(uint8_t *pixels, uint64_t width, uint64_t height, uint64_t bytesPerLine,
                                    uint32_t shadows, uint32_t highlights);
}
