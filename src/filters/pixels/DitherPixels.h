#pragma once

#include <cstddef>
#include <cstdint>

// The dither family's kernels over premultiplied RGBA8888 rasters (bytes red, green, blue,
// alpha; a row every bytesPerLine bytes), in place. Pixels with alpha 0 are never changed and
// alpha is kept. Kernels that allocate return 1 on success and 0 when a working buffer cannot be
// had, leaving the raster as it was. Re-entrant: nothing global is kept.
extern "C" {

// A band plan: function(context, first, end) for each non-empty band of rows (or other items)
// first .. end − 1. The band rule: one band of all rows below 64 rows, else 32 bands of
// (rows + 31) / 32 rows.
struct RowBands
{
    uint64_t rows;
    uint64_t rowsPerBand;
    void (*function)(void *context, uint64_t first, uint64_t end);
    void *context;
};

// function(plan, index) for every index 0 .. count − 1 on the global pool; returns when all are
// done. From a pool thread the wait lends the caller's slot to the pool.
void dither_bands(size_t count, void (*function)(void *plan, size_t index), void *plan);

// The band function handed to dither_bands with a RowBands plan.
void run_band(void *plan, size_t index);

struct DitherParams
{
    int32_t style;       // 0..9: Atkinson, Floyd–Steinberg, Bayer 2/4/8, halftone dots/lines/diamonds, Mac patterns, ASCII
    int32_t tones;       // output levels per channel (2..16)
    float diffusion;     // fraction of the error diffused
    float density;       // −1..1, exponent control of the tone curve
    float contrast;      // −1..1, slope control of the tone curve
    int32_t cellSize;    // halftone cell, pixels (at least 2)
    float angle;         // halftone screen angle, radians
    int32_t lightOnDark; // mark styles: marks for the light tones on the dark colour
    int32_t original;    // each colour channel on its own
    uint8_t dark[3];
    uint8_t light[3];
    int32_t glyphWidth;
    int32_t glyphHeight;
    const uint8_t *glyphMasks;    // glyphCount masks of glyphWidth × glyphHeight coverage bytes
    const float *glyphCoverage;   // glyphCount mean coverages, ascending
    int32_t glyphCount;
};

// The tone preparation over rows first .. end − 1 (context: a ToneBand): each pixel's alpha into
// the mask, then the curved Rec. 709 luma into tones, or in Original mode each curved colour
// channel into planes 0, 1, 2 of tones (plane floats apart) and, when colours is set, the
// unpremultiplied colour into colours (three floats a pixel).
struct ToneBand
{
    const uint8_t *pixels;
    int64_t bytesPerLine;
    int width;
    size_t plane;
    uint8_t *mask;
    float *tones;
    float *colours;
    int32_t original;
    float exponent;
    float slope;
};
void tone_band(void *context, uint64_t first, uint64_t end);

// Dithers the whole raster; 1 on success (also for an empty raster), 0 on allocation failure.
int dither_apply(uint8_t *pixels, int width, int height, int64_t bytesPerLine, const DitherParams *params);

// Round chunky pixels of cell × cell: outside a dot of radius 0.42 × cell the colour (R, G, B)
// replaces the pixel's, with a one-pixel soft edge. Nothing happens below cell 2.
void dither_dots(uint8_t *pixels, int width, int height, int64_t bytesPerLine, int cell, const uint8_t *colour);

// 16-bit RGBA (rows packed) to premultiplied 8-bit RGBA with triangular position-hashed noise of
// ±1 step on the colours; no colour byte above its alpha.
void dither_quantize16(const uint16_t *source, uint8_t *target, int width, int height,
                       int64_t targetBytesPerLine);

// The same for opaque 16-bit RGB with each value first looked up in tone (65,536 entries): rows
// first .. first + rows − 1 of a picture, whose pixels come out as dither_quantize16 gives them
// for the toned values with alpha 65,535. The red, green and blue of pixel x of row y (0 for the
// first row passed) are rgb[y × rowStep + x × pixelStep + 0, 1, 2]: steps in values, either sign
// (packed rows are 3 and 3 × width). No bands of its own: the caller bands the rows.
void dither_quantize16_toned(const uint16_t *rgb, int64_t pixelStep, int64_t rowStep, const uint16_t *tone,
                             uint8_t *target, int width, int rows, int64_t targetBytesPerLine, int firstRow);
// Its builds (see CpuFeatures.h): the scalar definition and AVX2 and AVX-512 builds of the same bytes.
void dither_quantize16_toned_scalar(const uint16_t *rgb, int64_t pixelStep, int64_t rowStep, const uint16_t *tone,
                                    uint8_t *target, int width, int rows, int64_t targetBytesPerLine, int firstRow);
void dither_quantize16_toned_avx2(const uint16_t *rgb, int64_t pixelStep, int64_t rowStep, const uint16_t *tone,
                                  uint8_t *target, int width, int rows, int64_t targetBytesPerLine, int firstRow);
void dither_quantize16_toned_avx512(const uint16_t *rgb, int64_t pixelStep, int64_t rowStep, const uint16_t *tone,
                                    uint8_t *target, int width, int rows, int64_t targetBytesPerLine, int firstRow);

struct ScanlinesParams
{
    int32_t lineSpacing; // pixels between line centres (at least 2)
    float thickness;     // fraction of the gap a bright line fills
    float dots;          // luminance below which lines break into beads
    float wobble;        // sideways waver amplitude, pixels
    float displace;      // vertical lift by brightness, pixels (negative lowers)
    float threshold;     // luminance below which no line is drawn
    float colorSplit;    // red and blue offset, pixels
    float density;       // −1..1, tone curve
    float contrast;      // −1..1, tone curve
    float blackLevel;    // line brightness over black
    float smoothness;    // smoothing of the brightness that displaces
    int32_t original;    // lines in the picture's colours
    uint8_t screen[3];
    uint8_t line[3];
};

// Draws the raster as a tube screen's lines, in place; 1 on success (also for an empty raster),
// 0 when a buffer cannot be had.
int scanlines_apply(uint8_t *pixels, int width, int height, int64_t bytesPerLine, const ScanlinesParams *params);

// Adds a glow raster (same size and row length) softly: each colour rises towards its alpha by at
// most 70 % of the room left; alpha is kept.
void dither_glow(uint8_t *pixels, const uint8_t *glow, int width, int height, int64_t bytesPerLine, float strength);

// The band functions of scanlines_apply and dither_glow (contexts private to their file).
void scanlines_tone_band(void *context, uint64_t first, uint64_t end);
void line_scan_band(void *context, uint64_t first, uint64_t end);
void blur_band(void *context, uint64_t first, uint64_t end);
void spread_band(void *context, uint64_t first, uint64_t end);
void column_band(void *context, uint64_t first, uint64_t end);
void split_band(void *context, uint64_t first, uint64_t end);
void glow_band(void *context, uint64_t first, uint64_t end);
}

// The tone curve of the dither family: exponent 2^(1.5 × density), slope from contrast.
struct DitherCurve
{
    float exponent = 1;
    float slope = 1;

    static DitherCurve of(float density, float contrast);
    float operator()(float x) const;
};

// How many bands, and rows per band, the band rule gives rows items.
RowBands ditherPlan(uint64_t rows, void (*function)(void *, uint64_t, uint64_t), void *context);
void runDitherPlan(RowBands &plan);
