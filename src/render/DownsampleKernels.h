#pragma once

#include <QtGlobal>

// The kernels of DownsampleCache's 2:1 Lanczos-3 reduction (built in DownsampleCache.cpp, beside
// the filter that drives them). Each plain name runs the build picked at the call (see
// raster/CpuFeatures.h); every build gives the scalar build's bytes. None allocates or checks.

// Floats a row's vertical sum keeps beyond both ends of the row, per channel.
inline constexpr int kDownsamplePad = 8;

// The vertical pass: out[i] = Σ t = 0 … 11 of w(t) × ring[t][i] for i < n, in 64ths of a level
// in 16-bit fixed point (the taps paired symmetrically and weighted in Q15 with rounding).
void downsample_sum_rows(const uchar *const *ring, int n, qint16 *out);
void downsample_sum_rows_scalar(const uchar *const *ring, int n, qint16 *out);
void downsample_sum_rows_avx2(const uchar *const *ring, int n, qint16 *out);

// out[i] = in[i] / 64 for i < n.
void downsample_widen(const qint16 *in, int n, float *out);
void downsample_widen_scalar(const qint16 *in, int n, float *out);
void downsample_widen_avx2(const qint16 *in, int n, float *out);

// The horizontal pass of one premultiplied RGBA row: output pixel x takes the 12 summed source
// pixels 2x − 5 … 2x + 6, weighted and rounded to bytes, colour held to alpha. `sum` holds four
// floats per source pixel, pixel 0 at index 4 × kDownsamplePad, and must be readable up to
// source pixel 2 × outWidth + 4.
void downsample_across_rgba(const float *sum, int outWidth, uchar *out);
void downsample_across_rgba_scalar(const float *sum, int outWidth, uchar *out);
void downsample_across_rgba_avx2(const float *sum, int outWidth, uchar *out);

// Floats of scratch downsample_rows_rgba needs per output row for a source row of `width` pixels
// (the AVX2 build uses at most 4 × width + 176 of them, the AVX-512 build at most 224).
inline constexpr size_t downsampleRowFloats(int width)
{
    return 4 * size_t(width + 2 * kDownsamplePad) + 256;
}

// The most output rows downsample_rows_rgba is given at once.
inline constexpr int kDownsampleRowsAtOnce = 2;

// `rows` output rows of premultiplied RGBA, (width + 1) / 2 pixels each, from the 2 × rows + 10
// source rows ring[…] of 4 × width bytes (all zero beyond the raster): output row r takes ring[2r]
// … ring[2r + 11], and gets the bytes of downsample_sum_rows, downsample_widen and
// downsample_across_rgba in turn. `fixed` holds 4 × width samples and `scratch` rows ×
// downsampleRowFloats(width) floats; neither carries anything between calls. The vector builds
// sum the source rows into even and odd source pixels apart, a stretch of columns ahead of the
// horizontal pass and for all the rows in turn, so that what they keep between the passes and the
// source bytes the rows share are still in cache when read again.
void downsample_rows_rgba(const uchar *const *ring, int rows, int width, qint16 *fixed, float *scratch,
                          uchar *const *out);
void downsample_rows_rgba_scalar(const uchar *const *ring, int rows, int width, qint16 *fixed, float *scratch,
                                 uchar *const *out);
void downsample_rows_rgba_avx2(const uchar *const *ring, int rows, int width, qint16 *fixed, float *scratch,
                               uchar *const *out);
void downsample_rows_rgba_avx512(const uchar *const *ring, int rows, int width, qint16 *fixed, float *scratch,
                                 uchar *const *out);
