#pragma once

#include <cstddef>
#include <cstdint>

// Plain kernels over 8-bit RGBA buffers (four bytes per pixel, alpha in byte 3, as in
// QImage::Format_RGBA8888 and Format_RGBA8888_Premultiplied) and one-byte alpha buffers
// (Format_Alpha8 or Format_Grayscale8). Rows are reached through their bytes per line. None of
// them allocates or checks: the caller guarantees that every buffer holds width × height pixels
// at its stride. Reentrant.

// The half-open box (left, top, right, bottom) of the pixels whose alpha is not 0; all four 0
// when there is none. Reads only the alpha bytes.
void brush_alpha_bounds(const uint8_t *pixels, size_t width, size_t height, size_t bytesPerLine,
                        size_t out[4]);

// Whether every pixel's alpha is 255; true for an empty buffer.
bool alpha_all_opaque(const uint8_t *pixels, size_t width, size_t height, size_t bytesPerLine);

// alpha[x] = rgba[4x + 3] for every pixel.
void layer_extract_alpha(const uint8_t *rgba, size_t rgbaBytesPerLine, uint8_t *alpha,
                         size_t alphaBytesPerLine, size_t width, size_t height);

// In place: premultiplied colour becomes opaque unpremultiplied colour,
// c = min(255, (c × 255 + ⌊a / 2⌋) / a); a transparent pixel becomes opaque black. Alpha is 255.
void layer_unpremultiply_opaque(uint8_t *rgba, size_t bytesPerLine, size_t width, size_t height);

// In place: each colour byte becomes (c × b + 127) / 255 and alpha becomes b, b being the alpha
// buffer's byte. After layer_unpremultiply_opaque this premultiplies by the new alpha.
void layer_restore_alpha(uint8_t *rgba, size_t rgbaBytesPerLine, const uint8_t *alpha,
                         size_t alphaBytesPerLine, size_t width, size_t height);

// The builds the two kernels above pick from (see raster/CpuFeatures.h), all giving the same bytes.
void layer_unpremultiply_opaque_scalar(uint8_t *rgba, size_t bytesPerLine, size_t width, size_t height);
void layer_unpremultiply_opaque_avx2(uint8_t *rgba, size_t bytesPerLine, size_t width, size_t height);
void layer_unpremultiply_opaque_avx512(uint8_t *rgba, size_t bytesPerLine, size_t width, size_t height);
void layer_restore_alpha_scalar(uint8_t *rgba, size_t rgbaBytesPerLine, const uint8_t *alpha,
                                size_t alphaBytesPerLine, size_t width, size_t height);
void layer_restore_alpha_avx2(uint8_t *rgba, size_t rgbaBytesPerLine, const uint8_t *alpha,
                              size_t alphaBytesPerLine, size_t width, size_t height);
void layer_restore_alpha_avx512(uint8_t *rgba, size_t rgbaBytesPerLine, const uint8_t *alpha,
                                size_t alphaBytesPerLine, size_t width, size_t height);
