#pragma once

#include <QUuid>

// seam: replaced by the canvas guides (offset, scaled, mirrored, axis names)
// One guide line across the document: horizontal (a line at y = position) or vertical (x).
struct CanvasGuide
{
    enum Axis : int { horizontal = 0, vertical = 1 };

    QUuid id;
    Axis axis = horizontal;
    double position = 0; // document pixels, not limited to the document

    friend bool operator==(const CanvasGuide &, const CanvasGuide &) = default;
};
