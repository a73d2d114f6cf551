#pragma once

#include <cstdint>

// Radial lens distortion of premultiplied RGBA8888 pixels: every destination pixel (both rasters
// width × height with the same bytes per line) is sampled bilinearly from the source at its
// position scaled about the centre by 1 − k × r² / (cx² + cy²); outside the source counts as
// transparent black. k > 0 stretches the picture outwards, k < 0 shrinks it and leaves the
// corners transparent. Source and destination must be different buffers; nothing is allocated.
extern "C" void lens_distort(const uint8_t *source, uint8_t *destination, uint64_t width, uint64_t height,
                             uint64_t bytesPerLine, double k);

// The rows top .. top + rows − 1 of the destination alone, so that bands of rows may run apart;
// destination points at row 0 as above.
extern "C" void lens_distort_rows(const uint8_t *source, uint8_t *destination, uint64_t width, uint64_t height,
                                  uint64_t bytesPerLine, double k, uint64_t top, uint64_t rows);

// The builds lens_distort_rows picks from (see raster/CpuFeatures.h); both give the same bytes.
extern "C" void lens_distort_rows_scalar(const uint8_t *source, uint8_t *destination, uint64_t width,
                                         uint64_t height, uint64_t bytesPerLine, double k, uint64_t top,
                                         uint64_t rows);
extern "C" void lens_distort_rows_avx2(const uint8_t *source, uint8_t *destination, uint64_t width,
                                       uint64_t height, uint64_t bytesPerLine, double k, uint64_t top,
                                       uint64_t rows);
