#pragma once

#include "document/AdjustmentKind.h"

#include <QString>

#include <array>
#include <optional>

// The destructive filters and image adjustments of the editor. Stored and compared as the
// integers 0 to 17; rawValue is the display name the menus, the sheet title and the undo title
// of a committed filter use.
enum class FilterKind : qint32 {
    gaussianBlur = 0,
    motionBlur = 1,
    addNoise = 2,
    vignette = 3,
    bloomGlow = 4,
    dither = 5,
    scanlines = 6,
    tonalContrast = 7,
    lensCorrection = 8,
    cameraRaw = 9,
    removeBackground = 10,
    contentAwareFill = 11,
    curves = 12,
    exposure = 13,
    gradientMap = 14,
    grain = 15,
    blackWhite = 16,
    colorBalance = 17,
};

// Every kind, in value order; the menus walk it.
inline constexpr std::array<FilterKind, 18> allFilterKinds{
    FilterKind::gaussianBlur,     FilterKind::motionBlur,       FilterKind::addNoise,
    FilterKind::vignette,         FilterKind::bloomGlow,        FilterKind::dither,
    FilterKind::scanlines,        FilterKind::tonalContrast,    FilterKind::lensCorrection,
    FilterKind::cameraRaw,        FilterKind::removeBackground, FilterKind::contentAwareFill,
    FilterKind::curves,           FilterKind::exposure,         FilterKind::gradientMap,
    FilterKind::grain,            FilterKind::blackWhite,       FilterKind::colorBalance};

// "Gaussian Blur", "Motion Blur", ... "Color Balance"; throws std::logic_error
// "unknown filter kind" for any other value.
QString rawValue(FilterKind kind);

// True for the kinds the Image menu lists (Curves to Color Balance, 12 to 17).
bool isImageAdjustment(FilterKind kind);

// True for Remove Background and Content-Aware Fill, which preview at full resolution, render
// again only for new settings and commit only after a usable preview.
bool isAutomatic(FilterKind kind);

// True for 0 to 10: a committed filter of such a kind becomes the session's last filter.
bool repeatsAsLastFilter(FilterKind kind);

// The filter whose settings or renderer an adjustment kind shares; none for Hue/Saturation,
// Levels and Invert. Throws std::logic_error "unknown adjustment kind" for other values.
std::optional<FilterKind> filterKind(AdjustmentKind kind);
