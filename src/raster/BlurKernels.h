#pragma once

#include <QtGlobal>

// The row kernels of the Gaussian blur (raster/GaussianBlur.h) and of PixelAdjust's motion blur,
// built in BlurKernels.cpp. Each plain name runs the build picked at its first call (see
// raster/CpuFeatures.h); the AVX2 and AVX-512 builds give the scalar build's results exactly
// (no contracted multiply-adds). None allocates or checks.

// The most samples blur_down stores in one call: one block of a strip of the Gaussian blur.
inline constexpr int blurBlock = 128;

// out[i] = source[i] for i < n.
void blur_widen(const uchar *source, int n, float *out);
void blur_widen_scalar(const uchar *source, int n, float *out);
void blur_widen_avx2(const uchar *source, int n, float *out);
void blur_widen_avx512(const uchar *source, int n, float *out);

// acc[i] = w × source[i] for i < n: the motion blur's centre tap.
void motion_start(const uchar *source, int n, float w, float *acc);
void motion_start_scalar(const uchar *source, int n, float w, float *acc);
void motion_start_avx2(const uchar *source, int n, float w, float *acc);
void motion_start_avx512(const uchar *source, int n, float w, float *acc);

// acc[i] += w × source[i] for i < n: one shifted copy of the raster.
void motion_add(const uchar *source, int n, float w, float *acc);
void motion_add_scalar(const uchar *source, int n, float w, float *acc);
void motion_add_avx2(const uchar *source, int n, float w, float *acc);
void motion_add_avx512(const uchar *source, int n, float w, float *acc);

// One row across: out[i] = w0·row[i] + Σ k = 1 … r of wk·(row[i − step·k] + row[i + step·k]) for
// i < n, the pairs added nearest first; row is read `step × r` samples before its start and
// after its end.
void blur_across(const float *row, int n, int step, const float *w, int r, float *out);
void blur_across_scalar(const float *row, int n, int step, const float *w, int r, float *out);
void blur_across_avx2(const float *row, int n, int step, const float *w, int r, float *out);
void blur_across_avx512(const float *row, int n, int step, const float *w, int r, float *out);

// One block of an output row down: v = w0·centre[i] + Σ k = 1 … r of wk·(above[k − 1][i] +
// below[k − 1][i]) for i < m (m ≤ blurBlock), stored as a byte: 0 where v ≤ 0, else the integer part
// of v + 0.5, at most 255.
void blur_down(const float *centre, const float *const *above, const float *const *below, const float *w, int r,
               int m, uchar *out);
void blur_down_scalar(const float *centre, const float *const *above, const float *const *below, const float *w,
                      int r, int m, uchar *out);
void blur_down_avx2(const float *centre, const float *const *above, const float *const *below, const float *w,
                    int r, int m, uchar *out);
void blur_down_avx512(const float *centre, const float *const *above, const float *const *below, const float *w,
                      int r, int m, uchar *out);
