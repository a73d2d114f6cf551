#pragma once

#include <QPainterPath>

// seam: replaced by the selection model's DocumentSelection (clip, isEmpty and the rest)
struct DocumentSelection
{
    QPainterPath path; // document coordinates
    bool antialiased = true;
    double feather = 0; // pixels
};
