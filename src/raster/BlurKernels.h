#pragma once

#include <QByteArray>
#include <QtGlobal>

// The row kernels of the Gaussian blur (raster/GaussianBlur.h) and of PixelAdjust's motion blur,
// built in BlurKernels.cpp. Each plain name runs the build picked at the call (see
// raster/CpuFeatures.h); the AVX2 and AVX-512 builds give the scalar build's results exactly.
// None allocates or checks.

// The most samples blur_down_rows stores per row, and the distance of its window's rows: one block
// of a strip of the Gaussian blur.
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
// i < n, the pairs added nearest first, each pair's sum rounded and then its product with wk
// added in one rounding (a fused multiply-add); row is read `step × r` samples before its start
// and after its end. The AVX2 build needs FMA: without it the scalar build runs.
void blur_across(const float *row, int n, int step, const float *w, int r, float *out);
void blur_across_scalar(const float *row, int n, int step, const float *w, int r, float *out);
void blur_across_avx2(const float *row, int n, int step, const float *w, int r, float *out);
void blur_across_avx512(const float *row, int n, int step, const float *w, int r, float *out);

// Output rows down, `rows` of them, m ≤ blurBlock samples each, from a window of rows lying
// blurBlock floats apart: for output row j (j < rows), with row(i) = centre + i·blurBlock,
// v = w0·row(j)[s] + Σ k = 1 … r of wk·(row(j − k)[s] + row(j + k)[s]) for s < m, the pairs added
// nearest first as in blur_across, stored at out + j·outBytesPerLine as a byte: 0 where v ≤ 0, else the integer part
// of v + 0.5, at most 255. The window is read from row −r to row rows − 1 + r. The output rows share
// their loads: each tap reads two rows that the neighbouring output rows read one tap before,
// still in the first-level cache, so the window itself may lie in the second-level cache.
void blur_down_rows(const float *centre, const float *w, int r, int m, int rows, uchar *out,
                    qsizetype outBytesPerLine);
void blur_down_rows_scalar(const float *centre, const float *w, int r, int m, int rows, uchar *out,
                           qsizetype outBytesPerLine);
void blur_down_rows_avx2(const float *centre, const float *w, int r, int m, int rows, uchar *out,
                         qsizetype outBytesPerLine);
void blur_down_rows_avx512(const float *centre, const float *w, int r, int m, int rows, uchar *out,
                           qsizetype outBytesPerLine);

// The small-radius blur's rows in 16-bit fixed point (raster/GaussianBlur.cpp). Samples between
// the passes are values × 128; w[0] is the centre weight × 32768 and w[k] (k = 1 … r) twice the
// weight of tap ±k × 32768, so that w[0] + w[1] + … + w[r] = 32768, each below 32768.
// mulhrs(a, b) is ⌊(a × b + 16384) / 32768⌋ of signed 16-bit operands kept to 16 bits, the product
// rounded to nearest (the vector rounding high multiply): a tap over zeros adds exactly nothing.
// Sums wrap at 16 bits. Every build gives the scalar build's results exactly.

// Down: out[i] = mulhrs(rows[r][i] × 128, w[0]) + Σ k = 1 … r of mulhrs((rows[r − k][i] +
// rows[r + k][i]) × 64, w[k]) for i < n, rows being the 2r + 1 byte rows from above to below.
void blur_small_down(const uchar *const *rows, const qint16 *w, int r, int n, quint16 *out);
void blur_small_down_scalar(const uchar *const *rows, const qint16 *w, int r, int n, quint16 *out);
void blur_small_down_avx2(const uchar *const *rows, const qint16 *w, int r, int n, quint16 *out);
void blur_small_down_avx512(const uchar *const *rows, const qint16 *w, int r, int n, quint16 *out);

// Across: v = mulhrs(line[i], w[0]) + Σ k = 1 … r of mulhrs(⌈(line[i − step·k] + line[i + step·k]) /
// 2⌉, w[k]) (the halved sum of the two unsigned samples, read as a signed operand), out[i] = ⌊(v +
// 64) / 128⌋ of v read as signed, held to 0 … 255, for i < n; line is read step × r samples before
// its start and after its end.
void blur_small_across(const quint16 *line, int n, int step, const qint16 *w, int r, uchar *out);
void blur_small_across_scalar(const quint16 *line, int n, int step, const qint16 *w, int r, uchar *out);
void blur_small_across_avx2(const quint16 *line, int n, int step, const qint16 *w, int r, uchar *out);
void blur_small_across_avx512(const quint16 *line, int n, int step, const qint16 *w, int r, uchar *out);

// The build each kernel of the Gaussian blur runs on this processor, as "blur_widen avx2,
// blur_across avx2, …": what a measurement of the blur prints beside its figures.
QByteArray blur_kernel_builds();
