/*
 * Inverts a colour raster or a grey mask into a new image, after bringing the source to the one
 * format its kernel reads. Rows run in bands, and a clip then mixes the result with the source.
 */
#include "filters/PixelInvert.h"

#include "filters/pixels/InvertPixels.h"
#include "filters/pixels/KernelBands.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/RasterError.h"

QImage PixelInvert::run(const Job &job)
{
    const QImage::Format format = job.mask ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888_Premultiplied;
    const QImage source = job.source.format() == format ? job.source : job.source.convertToFormat(format);
    // This catches a failed conversion and also a null source, whose format matches neither
    // choice.
    if (source.isNull())
        throw RasterError(RasterError::renderFailed);
    QImage output = BrushRaster::context(source.width(), source.height(), job.mask);
    const uint64_t width = uint64_t(source.width());
    const uint64_t inLine = uint64_t(source.bytesPerLine());
    const uint64_t outLine = uint64_t(output.bytesPerLine());
    const uint8_t *inBits = source.constBits();
    uint8_t *outBits = output.bits();
    kernelBands(uint64_t(source.height()), [&](uint64_t top, uint64_t rows) {
        // Going row by row lets input and output have different strides.
        for (uint64_t y = top; y < top + rows; ++y) {
            if (job.mask)
                invert_bytes(inBits + y * inLine, outBits + y * outLine, width);
            else
                invert_colours(inBits + y * inLine, outBits + y * outLine, width);
        }
    });
    if (!job.clip)
        return output;
    // The converted source is used rather than job.source, so both sides of the blend share a
    // format.
    return PixelAdjust::blend(output, source, *job.clip, job.transform, job.mask);
}
