#pragma once

#include <cstdint>

// Table-driven colour kernels over a run of premultiplied RGBA8888 pixels (bytes red, green,
// blue, alpha; rows without padding, or any slice of such a run, so callers may split a run into
// bands freely). None allocates; all are re-entrant. A colour byte above its alpha is read as 255
// and no colour byte is ever written above its alpha; alpha is never written.
// Bytes of a levels table (levels_table_build): one 256 × 256 byte table per colour channel.
inline constexpr uint64_t levelsTableSize = 3 * 65536;
// Its rows of 256 bytes: row 256 × k + a is channel k at alpha a.
inline constexpr int levelsTableRows = 3 * 256;

extern "C" {

// Maps red, green and blue through three consecutive 256-float curves (red, green, blue; entry i
// the output fraction 0..1 for the unpremultiplied input i), interpolating linearly between
// entries. Pixels with alpha 0 are not read.
void levels_apply(uint8_t *pixels, uint64_t count, const float *curves);

// Fills table (levelsTableSize bytes) with what levels_apply writes for every colour of every
// alpha: entry 65536 × k + 256 × a + c is channel k's byte for colour byte c at alpha a (at alpha
// 255 the table path's byte; at alpha 0, c itself). Worked once per set of curves, it turns the
// per-pixel unpremultiply, interpolation and premultiply into one byte lookup per channel.
void levels_table_build(const float *curves, uint8_t *table);

// levels_table_build for the rows first .. first + count - 1 only (rows outside 0 .. 767 are
// skipped), so that a part (one channel's rows, for curves the channels share) can be built alone;
// each row depends only on its channel's curve.
void levels_table_build_rows(const float *curves, uint8_t *table, int first, int count);

// levels_apply through a table from levels_table_build, alpha 0 included (its entries keep the
// colour): the bytes levels_apply gives for the curves the table was built from.
void levels_apply_table(uint8_t *pixels, uint64_t count, const uint8_t *table);

// levels_apply_table with each channel's 65536 bytes given apart (channel k's part of such a
// table): channels of one curve may share one part, which then stays in cache better.
void levels_apply_tables(uint8_t *pixels, uint64_t count, const uint8_t *red, const uint8_t *green,
                         const uint8_t *blue);

// Adds into four consecutive 256-double histograms (composite, red, green, blue): each pixel with
// alpha above 0 weighs alpha / 255 (times coverage / 255 when a coverage run is given, one byte
// a pixel); each colour adds the weight at its unpremultiplied rounded value and a third of it to
// the composite. Must not run concurrently on the same histograms.
void levels_histogram(const uint8_t *pixels, const uint8_t *coverage, uint64_t count, double *histograms);

// Maps colours through an n × n × n cube of four floats an entry (red fastest; the first three
// floats the output red, green and blue 0..1), interpolating trilinearly. n ≥ 2.
void cube_apply(uint8_t *pixels, uint64_t count, const float *cube, int n);

// cube_apply's definition, one channel at a time; cube_apply interpolates the three channels of a
// pixel as the lanes of one vector with the same operations in the same order: the same bytes.
void cube_apply_scalar(uint8_t *pixels, uint64_t count, const float *cube, int n);

}
