#pragma once

#include <QtGlobal>

#include <vector>

// The separable Gaussian blur, over plain buffers: colour (premultiplied RGBA, channel by channel,
// alpha included) or grey rasters alike, since every byte is blurred on its own.

// Sigma beyond this is refused as nonsense: a kernel of millions of pixels on every side.
inline constexpr double gaussianLargestSigma = 1e6;

// The half kernel w0 … wr of a Gaussian of standard deviation sigma, r = ⌈3σ⌉, normalised in
// double precision so that the full symmetric kernel of 2r + 1 taps sums to 1, then stored as
// single precision.
//
// Only the taps up to `reach` are stored: a tap further out than the raster is long never meets a
// pixel of it. Beyond the border such a tap sees zero (dropped) or, with the edges extended, the
// edge pixel, which every tap from `reach` on sees too; with foldTail their weights are summed
// into the last stored one. Either way the result is the full kernel's, and the kernel's size is
// bounded by the raster's however large sigma is.
std::vector<float> gaussian_half_kernel(double sigma, int reach, bool foldTail);

// out = source blurred by a Gaussian of standard deviation sigma pixels, both width × height
// rasters of `channels` bytes a pixel (1 or 4), rows bytesPerLine apart; not in place. Beyond the
// border the raster repeats its edge pixels (extendEdges) or counts as zero. Each output byte is
// the weighted sum rounded to nearest (halves up) and held to 0 … 255; small kernels sum in fixed
// point, within a fraction of a level of that, and give exactly 0 where every tap meets 0.
//
// Runs in vertical strips over the global pool (raster/ParallelBands.h), a band of rows at a time,
// and waits. Throws
// std::logic_error for another channel count or a sigma not in (0, gaussianLargestSigma], and
// RasterError(renderFailed) when scratch memory runs out (out is then partly written). Under a
// RenderStop guard it looks at the stop between pieces of a strip's rows, and ends with
// CancellationError when it is raised (out is then partly written too).
void gaussian_blur(const uchar *source, qsizetype sourceBytesPerLine, uchar *out, qsizetype outBytesPerLine,
                   int width, int height, int channels, double sigma, bool extendEdges);
