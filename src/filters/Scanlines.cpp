/*
 * Draws a picture as scanlines and can add a soft halo around them. apply() repairs the settings,
 * turns percentages into fractions and passes them in a parameter block to scanlines_apply, which
 * works in place on the pixels that ImageAdjustmentPixels::run provides. When glow is above 0 the
 * result goes on to glowing(), which blurs a reduced, padded copy, enlarges it and has dither_glow
 * add it to the lines. Failures of the kernel or of the scaled and converted rasters end as
 * RasterError.
 */
#include "filters/Scanlines.h"

#include "filters/ImageAdjustmentPixels.h"
#include "filters/pixels/DitherPixels.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/RasterError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The channel must already lie in 0..1, which normalized() sees to; 0.5 gives 127.5 and is stored
// as 128.
uint8_t byteOf(double channel)
{
    return uint8_t(std::lround(255 * channel));
}

// Relies on integer division dropping the remainder, so value must not be negative and multiple
// must be above 0: 190 with multiple 3 gives 192.
int roundedUp(int value, int multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

} // namespace

ScanlinesSettings ScanlinesSettings::normalized() const
{
    const auto clamp = ImageAdjustmentPixels::clamp;
    ScanlinesSettings out = *this;
    out.lineSpacing = std::round(clamp(lineSpacing, 2, 32, 4));
    out.thickness = clamp(thickness, 5, 100, 70);
    out.glow = clamp(glow, 0, 100, 0);
    out.dots = clamp(dots, 0, 100, 0);
    out.wobble = clamp(wobble, 0, 64, 0);
    out.displace = clamp(displace, -100, 100, 0);
    out.smoothness = clamp(smoothness, 0, 100, 50);
    out.threshold = clamp(threshold, 0, 100, 0);
    out.colorSplit = std::round(clamp(colorSplit, 0, 16, 0));
    out.density = clamp(density, -100, 100, 0);
    out.contrast = clamp(contrast, -100, 100, 0);
    out.blackLevel = clamp(blackLevel, 0, 100, 0);
    out.screenColor = screenColor.clamped();
    out.lineColor = lineColor.clamped();
    return out;
}

QImage ScanlinesSettings::apply(const QImage &image) const
{
    const ScanlinesSettings s = normalized();
    // Just the two-colour mode takes the user's colours; the others send black and white, and
    // original is told apart by its own flag below.
    const bool two = s.colors == DitherColors::twoColors;
    const AdjustmentColor screen = two ? s.screenColor : AdjustmentColor{0, 0, 0};
    const AdjustmentColor line = two ? s.lineColor : AdjustmentColor{1, 1, 1};
    ScanlinesParams params{};
    params.lineSpacing = int32_t(s.lineSpacing);
    params.thickness = float(s.thickness / 100);
    params.dots = float(s.dots / 100);
    params.wobble = float(s.wobble);
    params.displace = float(s.displace);
    params.threshold = float(s.threshold / 100);
    params.colorSplit = float(s.colorSplit);
    params.density = float(s.density / 100);
    params.contrast = float(s.contrast / 100);
    params.blackLevel = float(s.blackLevel / 100);
    params.smoothness = float(s.smoothness / 100);
    params.original = s.colors == DitherColors::original ? 1 : 0;
    params.screen[0] = byteOf(screen.red);
    params.screen[1] = byteOf(screen.green);
    params.screen[2] = byteOf(screen.blue);
    params.line[0] = byteOf(line.red);
    params.line[1] = byteOf(line.green);
    params.line[2] = byteOf(line.blue);
    bool failed = false;
    QImage out = ImageAdjustmentPixels::run(image, [&](unsigned char *pixels, int width, int height, long long bytes) {
        failed = scanlines_apply(pixels, width, height, bytes, &params) == 0;
    });
    // The kernel reports failure through the captured flag, so the error is raised once run has
    // returned.
    if (failed)
        throw RasterError(RasterError::renderFailed);
    // Called on s rather than on this, because glowing() uses lineSpacing and glow without
    // clamping them.
    return s.glow > 0 ? s.glowing(out) : out;
}

QImage ScanlinesSettings::glowing(const QImage &image) const
{
    const int W = image.width();
    const int H = image.height();
    if (W <= 0 || H <= 0)
        return image;
    const QImage source = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (source.isNull())
        throw RasterError(RasterError::renderFailed);
    // The blur runs on a raster reduced d times, which keeps a wide radius cheap. Spacing 4 gives
    // sigma 15, d = 3 and a margin M of 45, three sigmas rounded up to a multiple of d. A width of
    // 100 is padded to 190, then to 192, so that it divides exactly into 64 reduced pixels.
    const double sigma = 3 * lineSpacing + 3;
    const int d = std::max(1, int(std::floor(sigma / 4)));
    const int M = d * int(std::ceil(3 * sigma / d));
    const int paddedWidth = roundedUp(W + 2 * M, d);
    const int paddedHeight = roundedUp(H + 2 * M, d);
    QImage padded = BrushRaster::context(paddedWidth, paddedHeight, false);
    {
        uchar *bits = padded.bits();
        const qsizetype line = padded.bytesPerLine();
        for (int y = 0; y < paddedHeight; ++y) {
            // Coordinates outside the picture are held to its nearest edge pixel, so the blur sees
            // the border continued instead of fading into transparency.
            const uint32_t *from = reinterpret_cast<const uint32_t *>(source.constScanLine(std::clamp(y - M, 0, H - 1)));
            uint32_t *to = reinterpret_cast<uint32_t *>(bits + qsizetype(y) * line);
            for (int x = 0; x < paddedWidth; ++x)
                to[x] = from[std::clamp(x - M, 0, W - 1)];
        }
    }
    const QImage reduced =
        padded.scaled(paddedWidth / d, paddedHeight / d, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (reduced.isNull())
        throw RasterError(RasterError::renderFailed);
    // Lets go of the large padded raster before the enlarged one is made.
    padded = QImage();
    const QImage blurred = PixelAdjust::gaussianBlur(reduced, sigma / d, true);
    const QImage enlarged = blurred.scaled(paddedWidth, paddedHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QImage result = BrushRaster::copy(source);
    if (enlarged.isNull() || result.isNull())
        throw RasterError(RasterError::renderFailed);
    QImage halo = BrushRaster::context(W, H, false);
    // Cuts the picture's area out of the enlarged raster by skipping M rows and M pixels of four
    // bytes each.
    for (int i = 0; i < H; ++i)
        std::memcpy(halo.scanLine(i), enlarged.constScanLine(i + M) + qsizetype(M) * 4, size_t(W) * 4);
    dither_glow(result.bits(), halo.constBits(), W, H, result.bytesPerLine(), float(glow / 100 * 2.5));
    return result;
}
