#pragma once

#include <QImage>
#include <QRect>

#include <functional>

// The blur brush's on-demand source: a function that returns the Gaussian blur (standard
// deviation radius, in image pixels) of a requested rectangle of the image, exactly that
// rectangle's size. It keeps its own copy of the image. Beyond the image a grey image repeats its
// edge pixels and a colour image counts as transparent. The function throws
// RasterError(renderFailed) when a copy cannot be made.
std::function<QImage(const QRect &)> softened(const QImage &image, double radius, bool grey);
