#pragma once

#include <QImage>

#include <cstdint>

#ifdef VELLANOR_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

// Premultiplied RGBA pixels of varied colour and alpha, the same for the same seed, in a raster
// from the raster allocator.
QImage benchPixels(int width, int height, quint32 seed);

// Yardsticks shared by the benchmark files: the formulas of the colour kernels written plainly,
// one pixel at a time, over `count` premultiplied RGBA pixels in place.

// Three byte curves (red, green, blue, 256 entries each) on un-premultiplied colours: each colour
// un-premultiplied through the exact byte table, mapped and premultiplied again (mul255); alpha
// kept, transparent pixels left alone.
void benchCurvePixels(uint8_t *pixels, uint64_t count, const uint8_t *curves);

// A colour cube of side³ entries of four floats (red fastest) looked up trilinearly in single
// precision on un-premultiplied colours (through the exact byte table), premultiplied by rounding
// and held to alpha; alpha kept, transparent pixels left alone.
void benchCubePixels(uint8_t *pixels, uint64_t count, const float *cube, int side);

#ifdef VELLANOR_BENCH_OPENCV
// The least any per-pixel colour map costs: a four-channel cv::LUT (red inverted, green halved,
// blue and alpha kept) from `in` into `out`, rasters of one size (out may be in).
void benchColourLut(const QImage &in, QImage &out);

// A four-channel cv::LUT of table (1 × 256 of CV_8UC4) over `image` in place.
void benchLut(QImage &image, const cv::Mat &table);
#endif
