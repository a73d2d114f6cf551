#pragma once

#include "filters/FilterSettings.h"

#include <QImage>
#include <QSize>

#include <optional>
#include <vector>

// The main subject of an image as an 8-bit grey matte (white = subject) from the segmentation
// model, for Select Subject, object selection and the Remove Background filter. Static and
// reentrant; the last matte is cached, keyed by the image's cache key, so repeated requests for
// the same image data skip the model (the settings still apply).
//
// Failures: SubjectRemovalError (no subject, model unusable); RasterError(renderFailed) for an
// image that cannot be converted or allocated, and for memory exhaustion. A failed call leaves
// the cache alone.
class SubjectRemoval
{
public:
    // The model input: the image resampled smoothly to 320 x 320 (aspect ignored), premultiplied,
    // as red, green and blue planes of (byte / M - mean) / deviation, M being the largest colour
    // byte of the copy (0.000001 when it is 0).
    static std::vector<float> modelInput(const QImage &image);

    // The model's 320 x 320 output as a matte of the size: its range stretched to 0..255, then
    // resampled smoothly. Throws noSubject when the maximum is below 0.5 and modelUnavailable
    // when a value is not finite. A uniform output keeps its own level (255 v, rounded).
    static QImage modelMask(const float *output, QSize size);

    // The raw model matte at the image's size, through the cache.
    static QImage foreground(const QImage &image);

    // The matte refined by the Remove Background settings at full size and, given a mask to keep
    // (of the image's size, else std::logic_error before any work), multiplied by it.
    static QImage subjectMask(const QImage &image, const std::optional<QImage> &keep, const FilterSettings &settings);

    // The Remove Background pixel kernel: the image as premultiplied RGBA with every byte
    // multiplied by the matte, refined on a copy of at most 1400 pixels a side.
    static QImage run(const QImage &image, const FilterSettings &settings);
};
