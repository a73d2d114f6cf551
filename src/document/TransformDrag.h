#pragma once

#include "document/LayerTransform.h"

#include <QPointF>

#include <array>
#include <optional>

// One pointer drag on the transform box, kept by the canvas from press to release. Each
// pointer move turns it into a new box (updated) or new distort corners (corners). Pure.
struct TransformDrag
{
    enum Kind : int { move = 0, resize = 1, rotate = 2, distort = 3 };

    LayerTransform start;  // the pending box when the drag began
    QPointF press;         // document point of the press
    int kind = move;
    int handle = 0;        // index into LayerTransform::handles (resize and distort)
    // The pending distort corners at the press. (Named apart from corners() below, which a
    // data member cannot share its name with.)
    std::optional<std::array<QPointF, 4>> startCorners;

    // Shift-rotation snaps to multiples of this many degrees.
    static constexpr double rotationStepDegrees = 15;

    // The box with the pointer at point. Move: shift keeps only the dominant axis. Rotate: shift
    // snaps the angle to 15 degrees. Resize: anchored at the opposite handle, or at the centre
    // with alt (the pointer then counts twice); proportional when locksRatio and shift differ;
    // crossing the anchor mirrors. Whatever the kind, an invalid result gives start back.
    LayerTransform updated(QPointF point, bool locksRatio, bool shift, bool alt) const;

    // The distort corners with the pointer at point: a distort drag moves the corner (even
    // handle) or the edge's two corners (odd handle), a move drag all four; shift keeps only the
    // dominant axis. None without start corners or for any other kind.
    std::optional<std::array<QPointF, 4>> corners(QPointF point, bool shift) const;
};
