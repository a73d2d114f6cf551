/*
 * Turns the pointer's position into a crop rectangle, working from the state at the press rather
 * than from the previous move, so rounding does not build up during a drag.
 */
#include "canvas/CropDrag.h"

#include "canvas/CropGeometry.h"
#include "document/TransformDrag.h"

#include <stdexcept>

QRectF CropDrag::updated(QPointF point, std::optional<double> ratio, bool fromCentre) const
{
    switch (kind) {
    case draw:
        return CropGeometry::create(start, point, ratio, fromCentre);
    case move:
        return CropGeometry::snapped(startRect.translated(point - start));
    case resize: {
        TransformDrag drag;
        drag.start.x = startRect.x();
        drag.start.y = startRect.y();
        drag.start.width = startRect.width();
        drag.start.height = startRect.height();
        drag.press = start;
        drag.kind = TransformDrag::resize;
        drag.handle = handle;
        // Only the presence of a ratio is passed on; its value plays no part in a resize.
        const LayerTransform r = drag.updated(point, ratio.has_value(), false, fromCentre);
        return CropGeometry::snapped(QRectF(r.x, r.y, r.width, r.height));
    }
    default:
        throw std::logic_error("unknown crop drag");
    }
}
