#pragma once

#include "document/LayerBlendMode.h"

#include <QtGlobal>

// Cutting premultiplied RGBA rows by coverage, in place. A pixel's coverage k is the cover's byte
// times the clip's byte, mul255-rounded (a null buffer counts as 255 everywhere), and every byte c
// of the pixel becomes round(c × k / 255) (mul255): the rounding of a QPainter DestinationIn with
// a coverage image. Checks nothing: the caller guarantees width × height bytes in each buffer.
void cover_rows(uchar *pixels, qsizetype bytesPerLine, const uchar *cover, qsizetype coverBytesPerLine,
                const uchar *clip, qsizetype clipBytesPerLine, int width, int height);

// The builds cover_rows picks from (see raster/CpuFeatures.h), all giving the same bytes. The
// AVX-512 build also uses AVX-512 BW and VL (see cpuHasAvx512bwVl).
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

// The modes whose QPainter composition painter_blend_rows gives byte for byte: Normal (source
// over), Multiply, Screen, Overlay, Darken, Lighten and Difference.
bool painter_blend_handles(LayerBlendMode mode);

// Composes premultiplied RGBA source rows onto the destination rows in place, with the mode's
// QPainter composition at a painter opacity (0 … 1): the bytes a QPainter on the destination gives
// drawing the source one to one at that opacity. A mode painter_blend_handles refuses writes
// nothing. Checks nothing else.
void painter_blend_rows(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine,
                        int width, int height, LayerBlendMode mode, double opacity);

// The builds painter_blend_rows picks from, all giving the same bytes (integer arithmetic); alpha
// is the painter's constant alpha, 0 … 255.
void painter_blend_rows_scalar(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine,
                               int width, int height, LayerBlendMode mode, uint alpha);
void painter_blend_rows_avx2(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine,
                             int width, int height, LayerBlendMode mode, uint alpha);
