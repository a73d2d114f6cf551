/*
 * Turns a filter kind into its display name and sorts kinds into groups, keeping no state. The
 * name comes from a switch over the enumerators. Two of the groups are ranges of the enum's
 * integer values, while the third names its two members, so renumbering or inserting a kind in the
 * enum can move it between groups without an edit here.
 */
#include "filters/FilterKind.h"

#include <stdexcept>

QString rawValue(FilterKind kind)
{
    switch (kind) {
    case FilterKind::gaussianBlur:
        return QStringLiteral("Gaussian Blur");
    case FilterKind::motionBlur:
        return QStringLiteral("Motion Blur");
    case FilterKind::addNoise:
        return QStringLiteral("Add Noise");
    case FilterKind::vignette:
        return QStringLiteral("Vignette");
    case FilterKind::bloomGlow:
        return QStringLiteral("Bloom / Glow");
    case FilterKind::dither:
        return QStringLiteral("Dither");
    case FilterKind::scanlines:
        return QStringLiteral("Scanlines");
    case FilterKind::tonalContrast:
        return QStringLiteral("Tonal Contrast");
    case FilterKind::lensCorrection:
        return QStringLiteral("Lens Correction");
    case FilterKind::cameraRaw:
        return QStringLiteral("Camera Raw Filter");
    case FilterKind::removeBackground:
        return QStringLiteral("Remove Background");
    case FilterKind::contentAwareFill:
        return QStringLiteral("Content-Aware Fill");
    case FilterKind::curves:
        return QStringLiteral("Curves");
    case FilterKind::exposure:
        return QStringLiteral("Exposure");
    case FilterKind::gradientMap:
        return QStringLiteral("Gradient Map");
    case FilterKind::grain:
        return QStringLiteral("Grain");
    case FilterKind::blackWhite:
        return QStringLiteral("Black & White");
    case FilterKind::colorBalance:
        return QStringLiteral("Color Balance");
    }
    // Each case returns, so only a value outside the enumerators gets here, such as one cast from
    // the integer 18.
    throw std::logic_error("unknown filter kind");
}

bool isImageAdjustment(FilterKind kind)
{
    const qint32 value = static_cast<qint32>(kind);
    // Both ends count: Curves (12) and Color Balance (17) pass, Content-Aware Fill (11) does not.
    return value >= static_cast<qint32>(FilterKind::curves)
        && value <= static_cast<qint32>(FilterKind::colorBalance);
}

bool isAutomatic(FilterKind kind)
{
    return kind == FilterKind::removeBackground || kind == FilterKind::contentAwareFill;
}

bool repeatsAsLastFilter(FilterKind kind)
{
    const qint32 value = static_cast<qint32>(kind);
    // The integer is signed, so the lower bound keeps out a negative cast value that the upper one
    // would let through.
    return value >= 0 && value <= static_cast<qint32>(FilterKind::removeBackground);
}
