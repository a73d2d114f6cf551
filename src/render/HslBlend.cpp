/*
 * Blends one image over another by hand for the modes QPainter cannot compose. handles decides
 * which modes belong here, and blend repeats that test before it allocates anything. blend does
 * only the checks, the result image and the weight; the arithmetic runs in blend_rows_parallel on
 * raw rows.
 */
#include "render/HslBlend.h"

#include "raster/RasterError.h"
#include "render/BlendKernels.h"
#include "raster/RasterMemory.h"
#include "render/SeparableBlend.h"

#include <QColorSpace>

#include <stdexcept>

bool HslBlend::handles(LayerBlendMode mode)
{
    switch (mode) {
    case LayerBlendMode::hue:
    case LayerBlendMode::saturation:
    case LayerBlendMode::color:
    case LayerBlendMode::luminosity:
        return true;
    default:
        return SeparableBlend::needsSurface(mode);
    }
}

QImage HslBlend::blend(const QImage &backdrop, const QImage &source, LayerBlendMode mode,
                       double opacity)
{
    // The row loop is told only the backdrop's width and height, so a source of another size could
    // not be walked correctly.
    if (backdrop.format() != QImage::Format_RGBA8888_Premultiplied
        || source.format() != QImage::Format_RGBA8888_Premultiplied
        || backdrop.size() != source.size())
        throw std::logic_error("HslBlend needs two RGBA8888 premultiplied images of one size");
    if (!handles(mode))
        throw std::logic_error("HslBlend blends only the modes QPainter lacks");

    QImage result = RasterMemory::allocate(backdrop.width(), backdrop.height(),
                                           QImage::Format_RGBA8888_Premultiplied);
    if (result.isNull())
        throw RasterError(RasterError::renderFailed);
    // The loop handles bytes alone, so without this copy the result would not carry the backdrop's
    // colour space.
    result.setColorSpace(backdrop.colorSpace());

    // Held to 0..1 so the arithmetic stays in range; NaN fails both tests and counts as 0.
    const float weight = opacity > 0.0 ? (opacity < 1.0 ? float(opacity) : 1.f) : 0.f;
    blend_rows_parallel(result.bits(), result.bytesPerLine(), backdrop.constBits(),
                        backdrop.bytesPerLine(), source.constBits(), source.bytesPerLine(),
                        backdrop.width(), backdrop.height(), mode, weight);
    return result;
}
