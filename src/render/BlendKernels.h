#pragma once

#include "document/LayerBlendMode.h"

#include <QtGlobal>

// Hand blending of the blend modes that QPainter has no composition mode for: the separable
// modes Linear Burn, Linear Dodge (Add), Soft Light, Vivid Light, Linear Light, Pin Light,
// Hard Mix, Subtract and Divide, and the non-separable Hue, Saturation, Color and Luminosity.
//
// Pixels are 8-bit RGBA, premultiplied (QImage::Format_RGBA8888_Premultiplied). The source is
// composited over the backdrop with blending, as in W3C Compositing and Blending Level 1:
//   as = source alpha / 255 × opacity, ab = backdrop alpha / 255,
//   Cs, Cb = unpremultiplied colours (Cb = 0 where the backdrop is transparent),
//   alpha  = trunc((as + ab − as·ab) × 255 + 0.5), held to 0..255,
//   colour = trunc((Cs·as·(1 − ab) + Cb·ab·(1 − as) + B(Cb, Cs)·as·ab) × 255 + 0.5), held to
//            0..alpha so the output stays validly premultiplied.
// Where as ≤ 0 the backdrop pixel is kept byte for byte. All arithmetic is single precision.

// One colour of three channels, each nominally 0..1.
struct BlendColor
{
    float r = 0;
    float g = 0;
    float b = 0;
};

// Lum(X) = 0.3·R + 0.59·G + 0.11·B.
float blend_lum(BlendColor color);
// Sat(X) = max(X) − min(X).
float blend_sat(BlendColor color);
// The colour shifted to luminosity l, then clipped back into 0..1 about its luminosity.
BlendColor blend_set_lum(BlendColor color, float l);
// The colour with saturation s: its largest channel becomes s, its smallest 0, the middle one
// keeps its place between them; a grey colour becomes black.
BlendColor blend_set_sat(BlendColor color, float s);

// B(Cb, Cs) of one channel for a separable hand-blended mode; 0 for any other mode.
float blend_separable_channel(LayerBlendMode mode, float backdrop, float source);
// B(Cb, Cs) of the three channels for Hue, Saturation, Color or Luminosity; black otherwise.
BlendColor blend_hsl_color(LayerBlendMode mode, BlendColor backdrop, BlendColor source);

// Blends width × height pixels of source over backdrop into out, row by row, on the calling
// thread. out may be the backdrop itself (in place); otherwise the buffers must not overlap.
// The mode must be one of the thirteen above; for any other mode nothing is written.
// Opacity is expected in 0..1. Checks nothing else: the caller guarantees the buffers.
void blend_rows(uchar *out, qsizetype outBytesPerLine, const uchar *backdrop,
                qsizetype backdropBytesPerLine, const uchar *source, qsizetype sourceBytesPerLine,
                int width, int height, LayerBlendMode mode, float opacity);

// As blend_rows, with a coverage byte per pixel (a mask, rows `coverageBytesPerLine` apart; null
// for none) folded into the opacity: a pixel's source alpha counts as alpha × opacity ×
// coverage / 255, its colour unchanged, as if the source had been cut by the coverage without
// rounding its bytes.
void blend_rows_covered(uchar *out, qsizetype outBytesPerLine, const uchar *backdrop,
                        qsizetype backdropBytesPerLine, const uchar *source, qsizetype sourceBytesPerLine,
                        const uchar *coverage, qsizetype coverageBytesPerLine, int width, int height,
                        LayerBlendMode mode, float opacity);

// The builds blend_rows_covered picks from (see raster/CpuFeatures.h; the AVX2 build only where
// the processor has fused multiply-adds). The vector builds form their sums with fused
// multiply-adds, which round in the last place differently from the scalar build: a byte may
// then differ by 1 where a sum lies that close to a rounding boundary.
void blend_rows_covered_scalar(uchar *out, qsizetype outBytesPerLine, const uchar *backdrop,
                               qsizetype backdropBytesPerLine, const uchar *source, qsizetype sourceBytesPerLine,
                               const uchar *coverage, qsizetype coverageBytesPerLine, int width, int height,
                               LayerBlendMode mode, float opacity);
void blend_rows_covered_avx2(uchar *out, qsizetype outBytesPerLine, const uchar *backdrop,
                             qsizetype backdropBytesPerLine, const uchar *source, qsizetype sourceBytesPerLine,
                             const uchar *coverage, qsizetype coverageBytesPerLine, int width, int height,
                             LayerBlendMode mode, float opacity);
void blend_rows_covered_avx512(uchar *out, qsizetype outBytesPerLine, const uchar *backdrop,
                               qsizetype backdropBytesPerLine, const uchar *source, qsizetype sourceBytesPerLine,
                               const uchar *coverage, qsizetype coverageBytesPerLine, int width, int height,
                               LayerBlendMode mode, float opacity);

// As blend_rows_covered, in bands of rows on the global thread pool.
void blend_rows_covered_parallel(uchar *out, qsizetype outBytesPerLine, const uchar *backdrop,
                                 qsizetype backdropBytesPerLine, const uchar *source, qsizetype sourceBytesPerLine,
                                 const uchar *coverage, qsizetype coverageBytesPerLine, int width, int height,
                                 LayerBlendMode mode, float opacity);

// As blend_rows, with the rows spread over the global thread pool (in bands of rows); returns
// when every row is done. A caller that is a worker of the pool gives its slot back while it
// waits. Throws RasterError kind 1 when the row list cannot be allocated.
void blend_rows_parallel(uchar *out, qsizetype outBytesPerLine, const uchar *backdrop,
                         qsizetype backdropBytesPerLine, const uchar *source,
                         qsizetype sourceBytesPerLine, int width, int height, LayerBlendMode mode,
                         float opacity);

// Source over with a coverage byte per pixel, in place on premultiplied RGBA rows: with
// k = round(cover × opacity / 255) (opacity 0 … 255), the source pixel becomes p = s × k / 255
// and the row's pixel p + d × (255 − p alpha) / 255, every product rounded to the nearest byte
// as QPainter's source-over rounds. On the calling thread; checks nothing.
void over_rows_covered(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine,
                       const uchar *cover, qsizetype coverBytesPerLine, int width, int height, uint opacity);

// The builds over_rows_covered picks from, all giving the same bytes (integer arithmetic). The
// AVX-512 builds also use AVX-512 BW and VL (see cpuHasAvx512bwVl).
void over_rows_covered_scalar(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine,
                              const uchar *cover, qsizetype coverBytesPerLine, int width, int height, uint opacity);
void over_rows_covered_avx2(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine,
                            const uchar *cover, qsizetype coverBytesPerLine, int width, int height, uint opacity);
void over_rows_covered_avx512(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine,
                              const uchar *cover, qsizetype coverBytesPerLine, int width, int height, uint opacity);

// As over_rows_covered, and writes each drawn pixel's alpha, round(s alpha × k / 255), into level
// (a byte per pixel): the coverage the draw leaves on a transparent surface. Fused so that a layer
// that is itself a live mask source reads its rows once for both.
void over_rows_covering(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine,
                        const uchar *cover, qsizetype coverBytesPerLine, uchar *level, qsizetype levelBytesPerLine,
                        int width, int height, uint opacity);
void over_rows_covering_scalar(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine,
                               const uchar *cover, qsizetype coverBytesPerLine, uchar *level,
                               qsizetype levelBytesPerLine, int width, int height, uint opacity);
void over_rows_covering_avx2(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine,
                             const uchar *cover, qsizetype coverBytesPerLine, uchar *level,
                             qsizetype levelBytesPerLine, int width, int height, uint opacity);
void over_rows_covering_avx512(uchar *dst, qsizetype dstBytesPerLine, const uchar *src, qsizetype srcBytesPerLine,
                               const uchar *cover, qsizetype coverBytesPerLine, uchar *level,
                               qsizetype levelBytesPerLine, int width, int height, uint opacity);
