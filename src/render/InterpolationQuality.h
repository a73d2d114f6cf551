#pragma once

// How much a renderer smooths when it resamples a raster. The numbers are those quality(LayerSampling)
// returns: 0 Nearest, 1 Smooth, 2 High quality. Every level but `off` switches on QPainter's
// smooth-pixmap-transform hint.
enum class InterpolationQuality : int { off = 0, smooth = 1, high = 2 };
