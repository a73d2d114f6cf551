#pragma once

#include "canvas/CropDrag.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

// The snapping of one crop drag: the targets taken at the press (document x positions of
// vertical lines, y positions of horizontal ones) and the reach in document pixels. Pure.
struct CropSnap
{
    std::vector<double> x;
    std::vector<double> y;
    double threshold = 0;

    // The reach of eight view pixels at view scale s (logical pixels per document pixel);
    // 80,000 below s = 0.0001.
    static double thresholdAt(double scale);

    // rect (CropDrag::updated at point) with its edges pulled onto targets in reach: a moved
    // rectangle shifts whole; a drawn or resized one without a ratio moves the edges the drag
    // moves, the edge nearer the pointer first, mirrored about the centre with fromCentre; a
    // ratio-held rectangle is returned as it is. Not rounded again.
    QRectF apply(QRectF rect, const CropDrag &drag, QPointF point, std::optional<double> ratio, bool fromCentre) const;
};
