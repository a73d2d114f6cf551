#pragma once

#include <QString>

// The outline a gesture draws: Freehand and Polygonal for the lasso tool, Rectangle and Ellipse for the marquee.
enum class LassoKind : int {
    Freehand = 0,
    Polygonal = 1,
    Rectangle = 2,
    Ellipse = 3,
};

// The display and stored name; throws std::logic_error "unknown lasso kind" for a value outside the enumeration.
QString rawValue(LassoKind value);
