// The dispatch of every filter kind to its routine.
#include "filters/PixelFilter.h"

#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

// A premultiplied RGBA copy of the raster, drawn with source composition and no smoothing.
QImage drawn(const QImage &image)
{
    QImage out = BrushRaster::context(image.width(), image.height(), false);
    QPainter painter(&out);
    BrushRaster::draw(image, QRectF(0, 0, image.width(), image.height()), painter);
    return out;
}

// Every byte of base, colour and alpha alike, gains the glow byte times gain, capped at 255.
void addGlow(QImage &base, const QImage &glow, double gain)
{
    const qsizetype rowBytes = qsizetype(base.width()) * 4;
    uchar *bits = base.bits();
    const qsizetype stride = base.bytesPerLine();
    const uchar *glowBits = glow.constBits();
    const qsizetype glowStride = glow.bytesPerLine();
    parallelBands(base.height(), rowBytes * 2, [&](int top, int count) {
        for (int y = top; y < top + count; ++y) {
            uchar *row = bits + y * stride;
            const uchar *glowRow = glowBits + y * glowStride;
            for (qsizetype i = 0; i < rowBytes; ++i)
                row[i] = uchar(std::min(255.0, std::round(glowRow[i] * gain + row[i])));
        }
    });
}

QImage unavailable()
{
    throw std::logic_error("this filter is not available");
}

} // namespace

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
        out = PixelAdjust::motionBlur(drawn(job.source), s.motionDistance * k * 0.2886751345948129,
                                      std::numbers::pi * s.motionAngle / 180);
        break;
    case FilterKind::bloomGlow: {
        out = drawn(job.source);
        const QImage glow = PixelAdjust::gaussianBlur(out, s.bloomRadius * k, false);
        addGlow(out, glow, s.bloomAmount / 50);
        break;
    }
    case FilterKind::addNoise:         // seam: noise_add_at once the filter kernels are wired
    case FilterKind::vignette:         // seam: adjust_colored_vignette once the filter kernels are wired
    case FilterKind::dither:           // seam: DitherSettings::apply once the dither filter exists
    case FilterKind::scanlines:        // seam: ScanlinesSettings::apply once the scanlines filter exists
    case FilterKind::tonalContrast:    // seam: adjust_tonal_contrast once the filter kernels are wired
    case FilterKind::lensCorrection:   // seam: lens_distort once the filter kernels are wired
    case FilterKind::cameraRaw:        // seam: CameraRawSettings::apply once camera raw exists
    case FilterKind::removeBackground: // seam: SubjectRemoval::run once subject selection exists
    case FilterKind::contentAwareFill: // seam: ContentFill::run once content-aware fill exists
    case FilterKind::curves:           // seam: CurvesSettings::apply once the adjustments are wired
    case FilterKind::exposure:         // seam: ExposureSettings::apply once the adjustments are wired
    case FilterKind::gradientMap:      // seam: GradientMapSettings::apply once the adjustments are wired
    case FilterKind::grain:            // seam: GrainSettings::apply once the adjustments are wired
    case FilterKind::blackWhite:       // seam: BlackWhiteSettings::apply once the adjustments are wired
    case FilterKind::colorBalance:     // seam: ColorBalanceSettings::apply once the adjustments are wired
        out = unavailable();
        break;
    default:
        throw std::logic_error("unknown filter kind");
    }
    if (job.clip)
        return PixelAdjust::blend(out, drawn(job.source), *job.clip, job.transform, false);
    return out;
}
