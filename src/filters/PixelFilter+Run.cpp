// The dispatch of every filter kind to its routine.
#include "filters/PixelFilter.h"

#include "filters/ContentFill.h"

#include "filters/pixels/AdjustPixels.h"
#include "filters/pixels/KernelBands.h"
#include "filters/pixels/LensPixels.h"
#include "filters/pixels/NoisePixels.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"
#include "raster/RenderStop.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

// A premultiplied RGBA copy of the raster (copied in row bands, so a render stop is looked at
// before the filter proper begins; another format is drawn with source composition).
QImage drawn(const QImage &image)
{
    return BrushRaster::copy(image);
}

// Every byte of base, colour and alpha alike, gains the glow byte times gain, capped at 255.
void addGlow(QImage &base, const QImage &glow, double gain)
{
    // The row length counts pixel bytes only, so padding up to the stride is left alone. The
    // writable pointer is taken before the bands start, since bits() may detach the image and that
    // must not happen inside a worker.
    const qsizetype rowBytes = qsizetype(base.width()) * 4;
    uchar *bits = base.bits();
    const qsizetype stride = base.bytesPerLine();
    const uchar *glowBits = glow.constBits();
    const qsizetype glowStride = glow.bytesPerLine();
    parallelBands(base.height(), rowBytes * 2, [&](int top, int count) {
        for (int y = top; y < top + count; ++y) {
            uchar *row = bits + y * stride;
            const uchar *glowRow = glowBits + y * glowStride;
            // With a gain of zero or more, no colour byte can end above its alpha: both inputs
            // keep that order, and adding, rounding and capping preserve it. A base of 200 with a
            // glow of 100 at gain 1 gives 300, stored as 255.
            for (qsizetype i = 0; i < rowBytes; ++i)
                row[i] = uchar(std::min(255.0, std::round(glowRow[i] * gain + row[i])));
        }
    });
}

// Declared to return an image, though it always throws, so that it can stand as the other branch
// of a conditional expression that yields a QImage.
QImage unavailable()
{
    throw std::logic_error("this filter is not available");
}

} // namespace

// Each case leaves its unclipped result in out, and the selection is applied once after the
// switch. Kernels that write in place work on a drawn copy, which keeps job.source unchanged; the
// settings objects with their own apply receive job.source directly. A new kind needs its own
// case, or it ends in the throwing default.
QImage PixelFilter::run(const FilterJob &job)
{
    const FilterSettings s = job.settings.normalized();
    const double k = job.scale;
    QImage out;
    switch (job.kind) {
    case FilterKind::gaussianBlur:
        out = PixelAdjust::gaussianBlur(drawn(job.source), s.blurRadius * k, false);
        break;
    case FilterKind::motionBlur:
        // Distance becomes a sigma and degrees become radians: a distance of 100 at scale 1 gives
        // about 28.87, and an angle of 90 gives π/2.
        out = PixelAdjust::motionBlur(drawn(job.source), s.motionDistance * k * motionSigmaPerDistance,
                                      std::numbers::pi * s.motionAngle / 180);
        break;
    case FilterKind::bloomGlow: {
        out = drawn(job.source);
        // The glow has to be blurred from out before addGlow starts writing to it. An amount of 50
        // adds the glow at full strength, 100 adds it twice over.
        const QImage glow = PixelAdjust::gaussianBlur(out, s.bloomRadius * k, false);
        addGlow(out, glow, s.bloomAmount / 50);
        break;
    }
    case FilterKind::addNoise: {
        out = drawn(job.source);
        uchar *bits = out.bits();
        const qsizetype line = out.bytesPerLine();
        // Rounding down rather than truncating keeps pixel steps even across zero: −0.5 becomes
        // −1, where a plain cast would give 0.
        const int originX = int(std::floor(job.origin.x()));
        const int originY = int(std::floor(job.origin.y()));
        kernelBands(uint64_t(out.height()), [&](uint64_t top, uint64_t rows) {
            // The row origin moves with the band, so the kernel is told where its first row really
            // lies. With originY 10, a band starting at row 64 passes 74.
            noise_add_at(bits + qsizetype(top) * line, uint64_t(out.width()), rows, uint64_t(line), s.noiseGaussian,
                         s.noiseMonochromatic, float(s.noiseAmount), job.seed, originX, originY + int(top));
        });
        break;
    }
    case FilterKind::vignette: {
        out = drawn(job.source);
        // An area is brought into source pixels through the inverse of the transform that the clip
        // blend uses. Without one, the job's frame is taken as it is, and failing that the whole
        // raster.
        const QRectF frame = job.area ? job.transform.inverted().mapRect(*job.area)
                                      : job.frame.value_or(QRectF(0, 0, job.source.width(), job.source.height()));
        uchar *bits = out.bits();
        const qsizetype line = out.bytesPerLine();
        kernelBands(uint64_t(out.height()), [&](uint64_t top, uint64_t rows) {
            // The kernel receives a pointer to the band's first row, so the frame is shifted up by
            // the same number of rows. A frame at y 20 seen from a band starting at row 100 lies
            // at −80; without the shift each band would draw its own vignette.
            adjust_colored_vignette(bits + qsizetype(top) * line, uint64_t(out.width()), rows, uint64_t(line),
                                    job.area ? 1 : 0, frame.x(), frame.y() - double(top), frame.width(),
                                    frame.height(), s.vignetteAmount, s.vignetteMidpoint, s.vignetteRoundness,
                                    s.vignetteFeather, s.vignetteHighlights, s.vignetteColor.red,
                                    s.vignetteColor.green, s.vignetteColor.blue);
        });
        break;
    }
    case FilterKind::tonalContrast: {
        out = drawn(job.source);
        // The blur is a separate image, because the kernel overwrites out while it still needs the
        // blurred values. Each of the two pointers is advanced with its own stride.
        const QImage blurred = PixelAdjust::gaussianBlur(out, s.tonalRadius * k, false);
        uchar *bits = out.bits();
        const qsizetype line = out.bytesPerLine();
        const qsizetype blurredLine = blurred.bytesPerLine();
        kernelBands(uint64_t(out.height()), [&](uint64_t top, uint64_t rows) {
            adjust_tonal_contrast(bits + qsizetype(top) * line, blurred.constBits() + qsizetype(top) * blurredLine,
                                  uint64_t(out.width()), rows, uint64_t(line), uint64_t(blurredLine), s.tonalAmount,
                                  s.tonalShadows, s.tonalMidtones, s.tonalHighlights);
        });
        break;
    }
    case FilterKind::lensCorrection: {
        // Output rows read from anywhere in the source, so this filter cannot work in place. The
        // kernel therefore gets both images from their first byte and an absolute row number,
        // instead of pointers moved to the band.
        const QImage source = drawn(job.source);
        out = BrushRaster::context(source.width(), source.height(), false);
        // A distortion of 100 gives a strength of 0.35, and −100 gives −0.35.
        const double strength = s.lensDistortion / 100 * 0.35;
        uchar *bits = out.bits();
        kernelBands(uint64_t(out.height()), [&](uint64_t top, uint64_t rows) {
            // Every row samples the whole source: a render stop is looked at between runs of rows.
            const std::atomic<bool> *const stop = RenderStop::current();
            constexpr uint64_t run = RenderStop::rowsPerLook;
            for (uint64_t y = top; y < top + rows; y += run) {
                RenderStop::check(stop);
                // The last run is cut to the rows left: a band of run + 5 rows makes two calls,
                // the second for 5 rows.
                lens_distort_rows(source.constBits(), bits, uint64_t(source.width()), uint64_t(source.height()),
                                  uint64_t(source.bytesPerLine()), strength, y, std::min(run, top + rows - y));
            }
        });
        break;
    }
    case FilterKind::curves:
        out = s.curves.apply(job.source);
        break;
    case FilterKind::exposure:
        out = s.exposureSettings.apply(job.source);
        break;
    case FilterKind::gradientMap:
        out = s.gradientMapSettings.apply(job.source);
        break;
    case FilterKind::grain:
        // Grain takes the reciprocal of the scale, unlike the radii, which are multiplied by it: a
        // scale of 0.5 passes 2.
        out = s.grainSettings.apply(job.source, QPointF(0, 0), 1 / k, job.seed);
        break;
    case FilterKind::blackWhite:
        out = s.blackWhiteSettings.apply(job.source);
        break;
    case FilterKind::colorBalance:
        out = s.colorBalanceSettings.apply(job.source);
        break;
    case FilterKind::dither:
        out = s.ditherSettings.apply(job.source);
        break;
    case FilterKind::scanlines:
        out = s.scanlinesSettings.apply(job.source);
        break;
    case FilterKind::cameraRaw:
        out = s.cameraRaw.apply(job.source, job.cameraRawClipping, k, job.seed, job.pointColor, job.sharpenMask,
                                job.brightness);
        break;
    case FilterKind::contentAwareFill:
        out = ContentFill::run(job);
        break;
    case FilterKind::removeBackground:
        // The source itself, so that its cache key finds the model's last matte again.
        out = job.removeBackground ? job.removeBackground(job.source, s) : unavailable();
        break;
    default:
        throw std::logic_error("unknown filter kind");
    }
    // The unfiltered side is drawn afresh, since out may have been written over the earlier copy,
    // and this also gives the blend a premultiplied RGBA image whatever format the source has.
    if (job.clip)
        return PixelAdjust::blend(out, drawn(job.source), *job.clip, job.transform, false);
    return out;
}
