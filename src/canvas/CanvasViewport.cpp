#include "canvas/CanvasViewport.h"

#include <algorithm>

void CanvasViewport::fit(QSizeF documentSize)
{
    fitted = true;
    if (viewWidth <= 0 || viewHeight <= 0)
        return;
    const double fx = std::max(viewWidth - fitMargin, 1.0) / documentSize.width();
    const double fy = std::max(viewHeight - fitMargin, 1.0) / documentSize.height();
    zoom = std::clamp(devicePixelRatio * std::min(fx, fy), minZoom, maxZoom);
    panX = 0;
    panY = 0;
}
