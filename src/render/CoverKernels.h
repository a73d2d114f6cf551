#pragma once

#include <QtGlobal>

// Cutting premultiplied RGBA rows by coverage, in place. A pixel's coverage k is the cover's byte
// times the clip's byte, mul255-rounded (a null buffer counts as 255 everywhere), and every byte c
// of the pixel becomes round(c × k / 255) (mul255): the rounding of a QPainter DestinationIn with
// a coverage image. Checks nothing: the caller guarantees width × height bytes in each buffer.
void cover_rows(uchar *pixels, qsizetype bytesPerLine, const uchar *cover, qsizetype coverBytesPerLine,
                const uchar *clip, qsizetype clipBytesPerLine, int width, int height);

// The builds cover_rows picks from (see raster/CpuFeatures.h), all giving the same bytes.
void cover_rows_scalar(uchar *pixels, qsizetype bytesPerLine, const uchar *cover, qsizetype coverBytesPerLine,
                       const uchar *clip, qsizetype clipBytesPerLine, int width, int height);
void cover_rows_avx2(uchar *pixels, qsizetype bytesPerLine, const uchar *cover, qsizetype coverBytesPerLine,
                     const uchar *clip, qsizetype clipBytesPerLine, int width, int height);
void cover_rows_avx512(uchar *pixels, qsizetype bytesPerLine, const uchar *cover, qsizetype coverBytesPerLine,
                       const uchar *clip, qsizetype clipBytesPerLine, int width, int height);

// alpha[x] = round(rgba alpha × clip / 255) (mul255) for every pixel: the coverage a layer drawn
// one to one leaves in a transparent surface once cut by the clip. clip null counts as 255.
void cover_alpha_rows(uchar *alpha, qsizetype alphaBytesPerLine, const uchar *rgba, qsizetype rgbaBytesPerLine,
                      const uchar *clip, qsizetype clipBytesPerLine, int width, int height);
void cover_alpha_rows_scalar(uchar *alpha, qsizetype alphaBytesPerLine, const uchar *rgba,
                             qsizetype rgbaBytesPerLine, const uchar *clip, qsizetype clipBytesPerLine, int width,
                             int height);
void cover_alpha_rows_avx2(uchar *alpha, qsizetype alphaBytesPerLine, const uchar *rgba, qsizetype rgbaBytesPerLine,
                           const uchar *clip, qsizetype clipBytesPerLine, int width, int height);
