/*
 * Converts between view and document coordinates and adjusts zoom and pan. documentRect places the
 * document from the view size, scale and pan, and the point conversions, anchored zoom and pixel
 * snapping build on it. The fitted flag decides what a resize does: fit sets it, so the view is
 * fitted again, while setZoom and translate clear it, so the zoom is kept.
 */
#include "canvas/CanvasViewport.h"

#include <algorithm>
#include <cmath>

namespace {

bool finite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

bool finite(QSizeF s)
{
    return std::isfinite(s.width()) && std::isfinite(s.height());
}

} // namespace

QRectF CanvasViewport::documentRect(QSizeF documentSize) const
{
    const double s = viewScale();
    const double w = documentSize.width() * s;
    const double h = documentSize.height() * s;
    return QRectF(viewWidth * 0.5 - 0.5 * w + panX, viewHeight * 0.5 - 0.5 * h + panY, w, h);
}

QPointF CanvasViewport::documentPoint(QPointF p, QSizeF documentSize) const
{
    const QRectF r = documentRect(documentSize);
    const double s = viewScale();
    return QPointF((p.x() - r.x()) / s, (p.y() - r.y()) / s);
}

QPointF CanvasViewport::viewPoint(QPointF d, QSizeF documentSize) const
{
    const QRectF r = documentRect(documentSize);
    const double s = viewScale();
    return QPointF(d.x() * s + r.x(), d.y() * s + r.y());
}

QRectF CanvasViewport::visibleDocumentRect(QSizeF documentSize) const
{
    return QRectF(documentPoint(QPointF(0, 0), documentSize),
                  documentPoint(QPointF(viewWidth, viewHeight), documentSize));
}

void CanvasViewport::fit(QSizeF documentSize)
{
    // Set before the size check, so a view that has no size yet is fitted by the first resize that
    // brings one with a document.
    fitted = true;
    if (viewWidth <= 0 || viewHeight <= 0)
        return;
    const double fx = std::max(viewWidth - fitMargin, 1.0) / documentSize.width();
    const double fy = std::max(viewHeight - fitMargin, 1.0) / documentSize.height();
    // The quotients are logical pixels per document pixel, so the ratio turns them into a zoom:
    // (1096 - 96) / 2000 is 0.5, which at ratio 2 is zoom 1.
    const double z = devicePixelRatio * std::min(fx, fy);
    if (!std::isfinite(z))
        return; // an empty document has no fitting zoom; keep what there is
    zoom = std::clamp(z, minZoom, maxZoom);
    panX = 0;
    panY = 0;
}

void CanvasViewport::resize(QSizeF viewSize, double ratio, std::optional<QSizeF> documentSize)
{
    const double oldRatio = devicePixelRatio;
    viewWidth = std::isfinite(viewSize.width()) ? std::max(viewSize.width(), 0.0) : 0.0;
    viewHeight = std::isfinite(viewSize.height()) ? std::max(viewSize.height(), 0.0) : 0.0;
    // NaN fails the comparison and becomes 1 as well.
    devicePixelRatio = (ratio >= 1 && std::isfinite(ratio)) ? ratio : 1.0;
    if (fitted && documentSize) {
        fit(*documentSize);
        return;
    }
    // The view scale changes by the same factor, so the document point at the view's centre stays
    // there: from ratio 1 to 2, a pan of 40 becomes 20.
    const double factor = oldRatio / devicePixelRatio;
    panX *= factor;
    panY *= factor;
    if (documentSize)
        snapToDevicePixels(*documentSize);
}

void CanvasViewport::setZoom(double z, QPointF anchor, QSizeF documentSize)
{
    if (!std::isfinite(z) || !finite(anchor) || !finite(documentSize))
        return;
    // Taken at the old zoom; the pan then makes up the distance this point moves. With view width
    // 800, document width 400 and no pan, x 300 shows 100 at scale 1; at scale 2 that point lands
    // at 200, so the pan grows by 100.
    const QPointF d = documentPoint(anchor, documentSize);
    zoom = std::clamp(z, minZoom, maxZoom);
    const QPointF v = viewPoint(d, documentSize);
    fitted = false;
    panX += anchor.x() - v.x();
    panY += anchor.y() - v.y();
    snapToDevicePixels(documentSize);
}

void CanvasViewport::snapToDevicePixels(QSizeF documentSize)
{
    if (zoom < 1 || std::abs(zoom - std::round(zoom)) > 1e-9 * zoom)
        return;
    // At ratio 2 a corner at 10.3 is device pixel 20.6; rounding to 21 adds 0.4 / 2 = 0.2 to the
    // pan.
    const QPointF corner = documentRect(documentSize).topLeft() * devicePixelRatio;
    panX += (std::round(corner.x()) - corner.x()) / devicePixelRatio;
    panY += (std::round(corner.y()) - corner.y()) / devicePixelRatio;
}

double CanvasViewport::keyboardZoomTarget(int direction) const
{
    if (direction == 0)
        return zoom;
    // Without the tolerance, a zoom a rounding error below a level would step to that level and
    // seem not to move.
    const double t = std::max(1e-9, 1e-9 * std::abs(zoom));
    if (direction > 0) {
        for (double level : keyboardZoomLevels)
            if (level > zoom + t)
                return level;
        return zoom;
    }
    for (auto level = keyboardZoomLevels.rbegin(); level != keyboardZoomLevels.rend(); ++level)
        if (*level < zoom - t)
            return *level;
    return zoom;
}

void CanvasViewport::translate(QSizeF delta)
{
    if (!finite(delta))
        return;
    panX += delta.width();
    panY += delta.height();
    fitted = false;
}

void CanvasViewport::centerView(QPointF point, QSizeF documentSize)
{
    const double k = viewScale();
    // Centring needs a pan of half the scaled document less the scaled point; the present pan is
    // subtracted because translate adds to it.
    translate(QSizeF(documentSize.width() * k * 0.5 - k * point.x() - panX,
                     documentSize.height() * k * 0.5 - k * point.y() - panY));
}
