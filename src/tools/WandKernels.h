#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// The pixel kernels of the magic wand and the colour range: two mask makers and the tracer of a
// mask into closed outlines along pixel edges. Plain buffers, no state, any thread.
//
// Pixels: 8-bit RGBA premultiplied, bytes R, G, B, A, rows bytesPerLine apart. Masks: width x
// height bytes, rows exactly width apart, 0 = not selected, anything else selected; the mask
// makers write 0 or 255. Outline points are pixel corners: (x, y) is the top-left corner of pixel
// (x, y).

// The wand's mask: pixels whose four bytes each lie within tolerance of the reference (the
// average of the (2 radius + 1)^2 window about (x, y), cut to the image, rounded half up), all of
// them or, when contiguous, the 4-connected region of such pixels containing (x, y). Returns the
// number of selected pixels, or -1 when memory for the fill ran out (the mask is then unusable).
ssize_t wand_mask(const unsigned char *pixels, size_t width, size_t height, size_t bytesPerLine, size_t x,
                  size_t y, size_t radius, int tolerance, int contiguous, unsigned char *mask);

// The colour range's mask: a pixel with alpha matches when some picked colour lies within
// threshold of its un-premultiplied colour on each of R, G and B and no removed colour does;
// invert selects the pixels that do not match (transparent ones too). Colours are RGB triples.
// Returns the number of selected pixels.
ssize_t color_range_mask(const unsigned char *pixels, size_t width, size_t height, size_t bytesPerLine,
                         const unsigned char *picked, int pickedCount, const unsigned char *removed,
                         int removedCount, int threshold, int invert, unsigned char *mask);

// Traces the mask into closed contours along pixel edges: outer boundaries clockwise on screen,
// holes counter-clockwise; pixels meeting only at a corner stay in separate contours. points
// receives (x, y) pairs, lengths the point count of each contour; both are malloc'ed and become
// the caller's (free them, also when the counts are 0). Returns 0, -1 when memory ran out or a
// side exceeds 2,147,483,646, -2 when the mask has more than wandTraceEdgeLimit boundary edges;
// on failure every output is empty.
int wand_trace(const unsigned char *mask, size_t width, size_t height, int32_t **points, size_t *pointCount,
               int32_t **lengths, size_t *contourCount);

// The most boundary edges wand_trace outlines.
inline constexpr long long wandTraceEdgeLimit = 8000000;
