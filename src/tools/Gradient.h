#pragma once

#include "tools/BrushStroke.h"

#include <QPointF>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

// Which colour pair a gradient fills with: the foreground colour to the background colour, or
// the foreground colour fading out.
enum class GradientStyle : int { foregroundToBackground = 0, foregroundToTransparent = 1 };
inline constexpr std::array<GradientStyle, 2> allGradientStyles{GradientStyle::foregroundToBackground,
                                                                GradientStyle::foregroundToTransparent};
// "Foreground to Background" or "Foreground to Transparent"; throws std::logic_error
// "unknown gradient style" otherwise.
QString rawValue(GradientStyle style);

// The gradient tool's settings, one record per session, never stored.
struct GradientSettings
{
    GradientShape shape = GradientShape::linear;
    GradientStyle style = GradientStyle::foregroundToTransparent;
    bool reverse = false; // swaps the two colours
    double opacity = 1;   // the bar keeps it within 0.01..1; the fill clamps it to 0..1

    friend bool operator==(const GradientSettings &, const GradientSettings &) = default;
};

// The pending gradient: a preview stroke over the layer or its mask, refilled at every change,
// and the line it is filled along (document coordinates).
struct GradientEdit
{
    std::shared_ptr<BrushStroke> stroke; // shared with a commit while it runs
    QPointF start;
    QPointF end;
    // The preview of a large layer is filled in the background, one fill at a time: a change
    // meanwhile fills again once it has landed, and a commit asked for meanwhile waits for the
    // fill of the last change (its continuation, possibly empty, is kept here).
    bool filling = false;
    bool refillWanted = false;
    std::optional<std::function<void()>> commitWhenFilled;

    // The Euclidean distance between start and end.
    double length() const;
    // Whether the line is long enough to fill: at least 0.5 px.
    bool fillable() const;
};
