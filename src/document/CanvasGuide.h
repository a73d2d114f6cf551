#pragma once

#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>

// One guide line of a document. Guides are copied with the document unchanged; the canvas
// draws them and snaps to them.
struct CanvasGuide
{
    // Stored in project manifests as "horizontal" and "vertical".
    enum Axis : int {
        horizontal = 0, // a line across the canvas at y = position
        vertical = 1,   // a line down the canvas at x = position
    };

    QUuid id;
    Axis axis = horizontal;
    double position = 0.0; // document pixels; not limited to the canvas

    // The guide reflected across x = axis (horizontal flip) or y = axis (vertical flip). Only a
    // guide across the flip direction moves: a vertical guide under a horizontal flip, a
    // horizontal guide under a vertical flip; any other guide comes back unchanged.
    CanvasGuide mirrored(bool horizontal, double axis) const;
    // The guide moved with a canvas-size change: a vertical guide by dx, a horizontal one by dy.
    CanvasGuide offset(double dx, double dy) const;
    // The guide scaled with an image resize: a vertical guide by sx, a horizontal one by sy.
    CanvasGuide scaled(double sx, double sy) const;
    // The guide after a canvas of the given size turned a quarter: the axis exchanges; a vertical
    // guide keeps its position clockwise (W - position counterclockwise), a horizontal one takes
    // H - position clockwise (keeps it counterclockwise).
    CanvasGuide quarterTurned(bool clockwise, QSizeF size) const;

    // Ids byte for byte, the axis, and the position with exact floating-point ==.
    friend bool operator==(const CanvasGuide &, const CanvasGuide &) = default;
};

// "vertical" for a vertical guide, "horizontal" for any other value.
QString rawValue(CanvasGuide::Axis axis);
// The axis with exactly this stored name (case-sensitive); none for any other text.
std::optional<CanvasGuide::Axis> guideAxis(const QString &name);
