#pragma once

#include <cstdint>

// Inversion of runs of pixels, not in place (in and out may be the same run): nothing is
// allocated and any slice of a run may be handled apart, so callers split rows into bands freely.
extern "C" {

// out[i] = 255 − in[i] for count bytes (grey masks).
void invert_bytes(const uint8_t *in, uint8_t *out, uint64_t count);

// Premultiplied RGBA8888 (bytes red, green, blue, alpha): red, green and blue become
// alpha − value modulo 256, alpha is kept, so transparent stays transparent and inverting twice
// restores the input, for count pixels.
void invert_colours(const uint8_t *in, uint8_t *out, uint64_t count);

// The builds invert_colours picks from (see raster/CpuFeatures.h); all give the same bytes.
void invert_colours_scalar(const uint8_t *in, uint8_t *out, uint64_t count);
void invert_colours_avx2(const uint8_t *in, uint8_t *out, uint64_t count);

}
