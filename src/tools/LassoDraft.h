#pragma once

#include "tools/LassoKind.h"
#include "tools/SelectionMode.h"

#include <QPointF>

#include <optional>
#include <vector>

// The marquee or lasso gesture under way, in document pixels. A marquee draft holds the four
// corners of its box (top-left, top-right, bottom-right, bottom-left) once it has been dragged.
struct LassoDraft
{
    std::vector<QPointF> points;   // never empty while the gesture exists
    std::optional<QPointF> cursor; // the loose end of a polygonal outline; none at the start
    SelectionMode mode = SelectionMode::New; // fixed when the gesture began
    LassoKind kind = LassoKind::Freehand;
    std::optional<QPointF> anchor; // the marquee's start corner, whole pixels; marquees only

    friend bool operator==(const LassoDraft &, const LassoDraft &) = default;
};
