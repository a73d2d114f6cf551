#pragma once

// Spot healing over premultiplied RGBA8888 pixels, in place. A hole mask (one byte per pixel, rows
// exactly width bytes apart; nonzero marks the hole, the byte is the blend strength there) is
// filled from a matching patch nearby (or, without one, smoothly with synthetic grain), its edge
// blended in by solving a membrane equation over the hole with the ring of known pixels around
// it as the boundary.
extern "C" {

// mode: 0 content-aware (search all around), 1 create texture (no source), 2 proximity match (a
// near patch only). strength scales the blend (0..1); seed makes the grain reproducible. Returns
// 0 when done (also with nothing to heal), -1 when a working buffer cannot be allocated, the
// pixels then unchanged.
int spot_heal(unsigned char *rgba, const unsigned char *mask, long width, long height, long bytesPerLine, int mode,
              float strength, unsigned seed);

// The mismatch of the patch moved by (dx, dy) against the ring pixels (label 1) of the box at
// (boxX, boxY, boxWidth, boxHeight): the mean of the summed squared channel differences; +inf
// when the moved box overlaps the box, leaves the width x height image, or there is no ring.
double heal_score(const unsigned char *rgba, long bytesPerLine, const unsigned char *labels, long boxX, long boxY,
                  long boxWidth, long boxHeight, long dx, long dy, long width, long height);

// Solves the membrane over the hole cells (label 2) of a width x height grid of four-float values,
// ring cells (label 1) fixed, label 0 ignored, in place; depth counts coarse-grid levels above.
void heal_solve(float *values, const unsigned char *labels, long width, long height, int depth);

// Writes left, top, right, bottom (right and bottom exclusive) of the nonzero bytes into out; all
// 0 when there are none.
void heal_coverage_bounds(const unsigned char *data, long width, long height, long bytesPerLine, long *out);

}
