#pragma once

#include <cstdint>

// Table-driven colour kernels over a run of premultiplied RGBA8888 pixels (bytes red, green,
// blue, alpha; rows without padding, or any slice of such a run, so callers may split a run into
// bands freely). None allocates; all are re-entrant. A colour byte above its alpha is read as 255
// and no colour byte is ever written above its alpha; alpha is never written.
extern "C" {

// Maps red, green and blue through three consecutive 256-float curves (red, green, blue; entry i
// the output fraction 0..1 for the unpremultiplied input i), interpolating linearly between
// entries. Pixels with alpha 0 are not read.
void levels_apply(uint8_t *pixels, uint64_t count, const float *curves);

// Adds into four consecutive 256-double histograms (composite, red, green, blue): each pixel with
// alpha above 0 weighs alpha / 255 (times coverage / 255 when a coverage run is given, one byte
// a pixel); each colour adds the weight at its unpremultiplied rounded value and a third of it to
// the composite. Must not run concurrently on the same histograms.
void levels_histogram(const uint8_t *pixels, const uint8_t *coverage, uint64_t count, double *histograms);

// Maps colours through an n × n × n cube of four floats an entry (red fastest; the first three
// floats the output red, green and blue 0..1), interpolating trilinearly. n ≥ 2.
void cube_apply(uint8_t *pixels, uint64_t count, const float *cube, int n);

}
