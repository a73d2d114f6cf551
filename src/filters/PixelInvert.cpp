#include "filters/PixelInvert.h"

#include "filters/pixels/KernelBands.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/RasterError.h"

#include <cstring>

namespace {

// 255 − v of every byte, eight bytes a step.
void invertBytes(const uint8_t *in, uint8_t *out, uint64_t count)
{
    uint64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        word = ~word;
        std::memcpy(out + i, &word, 8);
    }
    for (; i < count; ++i)
        out[i] = uint8_t(~in[i]);
}

// Red, green and blue become alpha − value modulo 256, alpha kept: per 32-bit pixel word (bytes
// red, green, blue, alpha in memory, little-endian), the alpha byte spread into the three colour
// lanes with the low bit of each lane carried separately so no lane borrows from its neighbour.
void invertColours(const uint8_t *in, uint8_t *out, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t p;
        std::memcpy(&p, in + 4 * i, 4);
        const uint32_t a = p >> 24;
        const uint32_t spread = a * 0x00010101u;
        // (spread − colour) per byte without borrows: set each lane's top bit first.
        const uint32_t colour = p & 0x00ffffffu;
        const uint32_t diff = ((spread | 0x00808080u) - (colour & 0x007f7f7fu)) ^ ((spread ^ ~colour) & 0x00808080u);
        const uint32_t q = (diff & 0x00ffffffu) | (p & 0xff000000u);
        std::memcpy(out + 4 * i, &q, 4);
    }
}

} // namespace

QImage PixelInvert::run(const Job &job)
{
    const QImage::Format format = job.mask ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888_Premultiplied;
    const QImage source = job.source.format() == format ? job.source : job.source.convertToFormat(format);
    if (source.isNull())
        throw RasterError(RasterError::renderFailed);
    QImage output = BrushRaster::context(source.width(), source.height(), job.mask);
    const uint64_t width = uint64_t(source.width());
    const uint64_t inLine = uint64_t(source.bytesPerLine());
    const uint64_t outLine = uint64_t(output.bytesPerLine());
    const uint8_t *inBits = source.constBits();
    uint8_t *outBits = output.bits();
    kernelBands(uint64_t(source.height()), [&](uint64_t top, uint64_t rows) {
        for (uint64_t y = top; y < top + rows; ++y) {
            if (job.mask)
                invertBytes(inBits + y * inLine, outBits + y * outLine, width);
            else
                invertColours(inBits + y * inLine, outBits + y * outLine, width);
        }
    });
    if (!job.clip)
        return output;
    return PixelAdjust::blend(output, source, *job.clip, job.transform, job.mask);
}
