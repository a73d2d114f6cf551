#pragma once

#include "document/LayerTransform.h"

#include <QHash>
#include <QUuid>

// The layers a group transform moves as one box. A member's pending placement is always its
// entry carried from start to the pending box (LayerTransform::following), never accumulated.
struct TransformGroup
{
    LayerTransform start;                   // the group box when the edit opened
    QHash<QUuid, LayerTransform> members;   // each member's transform when the edit opened

    friend bool operator==(const TransformGroup &, const TransformGroup &) = default;
};
