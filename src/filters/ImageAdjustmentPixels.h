#pragma once

#include <QImage>

#include <functional>

// The small pieces every adjustment record is built from: the clamp of their normalisation and
// the preparation of a raster for one in-place kernel. Stateless and reentrant.
class ImageAdjustmentPixels
{
public:
    ImageAdjustmentPixels() = delete;

    // The fallback for an infinite or NaN value, else the value raised to low and then lowered to
    // high.
    static double clamp(double value, double low, double high, double fallback);

    // A zero-filled premultiplied RGBA raster of the image's size with the image drawn in
    // (source composition, no smoothing), handed once to kernel (pixels, width, height, bytes per
    // line) to change in place, and returned. Allocation failure throws RasterError kind 1.
    using Kernel = std::function<void(unsigned char *pixels, int width, int height, long long bytesPerLine)>;
    static QImage run(const QImage &image, const Kernel &kernel);

    // run, with the kernel spread over row bands of the prepared raster (kernelBands): each call
    // gets the first row of its band, the width, the band's rows, the bytes per line and the
    // band's top row. For kernels that work row by row the result is byte for byte that of one
    // call over the whole raster.
    using BandKernel = std::function<void(unsigned char *rows, unsigned long long width, unsigned long long height,
                                          unsigned long long bytesPerLine, unsigned long long top)>;
    static QImage runInBands(const QImage &image, const BandKernel &kernel);

    // runInBands with levels_apply and the three 256-float tables (red, green, blue).
    static QImage runLevels(const QImage &image, const float *tables);
};
