#pragma once

#include <QtGlobal>

// The Gaussian blur of a grey raster whose edges extend, at a cost per pixel that does not grow
// with the standard deviation: what softens a feathered mask, whose deviation may be a thousand
// pixels.

// From this deviation on the blur runs at a reduced scale.
inline constexpr double featherScaledFrom = 16;
// Below this deviation the blur leaves every byte as it is (its side taps weigh under 10^-21).
inline constexpr double featherSmallest = 0.1;

// The scale the blur runs at for sigma: 1 below featherScaledFrom, else f = ⌊sigma / 8⌋, so that
// the deviation left to blur at that scale stays between 8 and 16 pixels.
int feather_blur_scale(double sigma);

// out = source blurred as gaussian_blur(…, 1 channel, sigma, edges extended) does; a copy of it
// below featherSmallest (however small the deviation, down to the least double). From
// featherScaledFrom on: the raster averaged over f × f blocks (f = feather_blur_scale), blurred
// there by the deviation left once the averaging and the interpolation back are counted
// (sqrt(sigma² − f²/4) / f), then interpolated back bilinearly; within a few levels of the exact
// blur, since what a blur this wide leaves varies slowly. Rasters width × height, one byte a
// pixel, rows bytesPerLine apart; not in place. Looks at the calling thread's RenderStop every
// few rows (CancellationError); throws as gaussian_blur does.
void feather_blur(const uchar *source, qsizetype sourceBytesPerLine, uchar *out, qsizetype outBytesPerLine, int width,
                  int height, double sigma);

// The work of feather_blur over width × height pixels, in steps of about ten nanoseconds of one
// core: a step a pixel for the raster's own passes, and the blur's taps over the pixels it blurs.
qint64 feather_blur_work(qint64 width, qint64 height, double sigma);
