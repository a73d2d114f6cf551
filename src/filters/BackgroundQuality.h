#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

// The quality of Remove Background.
enum class BackgroundQuality : qint32 {
    basic = 0,
    advanced = 1,
};

// Both qualities in value order; the filter sheet's quality picker walks it.
inline constexpr std::array<BackgroundQuality, 2> allBackgroundQualities{BackgroundQuality::basic,
                                                                         BackgroundQuality::advanced};

// "Basic" for basic, "Advanced" for every other value.
QString rawValue(BackgroundQuality quality);
