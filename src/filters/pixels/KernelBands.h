#pragma once

#include <QImage>

#include <cstdint>
#include <functional>

// How the filters spread a pixel kernel over an image: the rows cut into bands on the global
// thread pool (ParallelBands), one band for fewer than kernelBandMinRows rows, else
// kernelBandCount bands. Every kernel here works row by row, so the banded result is byte for
// byte that of one call over the whole image.
inline constexpr uint64_t kernelBandMinRows = 64;
inline constexpr uint64_t kernelBandCount = 32;

// fn(top, rows) over the rows 0 .. height − 1 in bands as above; returns when all are done. An
// exception thrown by fn reaches the caller.
void kernelBands(uint64_t height, const std::function<void(uint64_t top, uint64_t rows)> &fn);

// fn(first row's bytes, width, rows, bytesPerLine) over the bands of a detached raster's rows.
void kernelBands(QImage &image, const std::function<void(uint8_t *rows, uint64_t width, uint64_t height,
                                                         uint64_t bytesPerLine)> &fn);
