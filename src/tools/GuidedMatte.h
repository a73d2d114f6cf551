#pragma once

#include <QImage>

#include <vector>

// The grey-guide guided filter: a matte (Grayscale8, white = inside) made to follow the edges of
// a picture. Planes are width x height floats in row-major order, grey planes hold 0..1.
//
// Static, stateless and reentrant: every call allocates its own planes, so background jobs may
// call it at once. A plane or image that cannot be allocated or converted throws
// RasterError(renderFailed); nothing partial is returned.
class GuidedMatte
{
public:
    // The mean of the (2 radius + 1)^2 window around each value, the edge values repeated
    // outside; running single-precision sums, so the cost does not grow with the radius.
    // Radius 0 reproduces the plane.
    static std::vector<float> box(const std::vector<float> &plane, int width, int height, int radius);

    // The guided filter of p by the guide I with box radius and epsilon: a = cov(I, p) /
    // (var(I) + epsilon), b = mean(p) - a mean(I), q = B(a) I + B(b), clamped to 0..1; a value
    // that is not a number becomes 0.
    static std::vector<float> filter(const std::vector<float> &p, const std::vector<float> &guide, int width,
                                     int height, int radius, float epsilon);

    // The grey levels ((11 R + 16 G + 5 B) >> 5) / 255 of the image's premultiplied bytes,
    // resampled smoothly to exactly width x height; transparent areas read as dark.
    static std::vector<float> levels(const QImage &image, int width, int height);

    // A Grayscale8 image of the plane, each value v as 255 v + 0.5 truncated and clamped.
    static QImage image(const std::vector<float> &plane, int width, int height);

    // The matte refined by the guide's grey levels, returned at the matte's size. The filter
    // runs on a copy whose longer side is at most maxSide (radius scaled alike, at least 1) with
    // epsilon 0.0001; the largest double works at full size.
    static QImage refine(const QImage &matte, const QImage &guide, double radius, double maxSide);
};
