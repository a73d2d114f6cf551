// Switching tools and the small view operations of the tool bar, the canvas and the menus.
#include "document/EditorSession.h"

#include "document/ToolDefaults.h"

#include <cmath>

void EditorSession::selectTool(NavigationTool next)
{
    if (next != tool && !finishText())
        return;
    if (isProjectBusy || brushStroke || warpStroke || levelsEdit)
        return;
    if (next != tool) {
        commitTransform();
        cancelCrop();
        resolveGradient();
        lassoDrag.reset(); // seam: replaced by cancelLasso of the selection tools
        shapeDrag.reset(); // seam: replaced by cancelShape of the shape tool
    }
    // seam: the tip of the family left (tipFamily) is parked in parkedTips and the tip of the
    // family entered loaded into BrushSettings, once the brush settings exist.
    tool = next;

    if (tool == NavigationTool::crop && !cropRect && document) {
        cropRatioChoice = QStringLiteral("Free");
        const QRectF whole(0, 0, document->width, document->height);
        QRectF proposal = whole;
        if (document->selection && !document->selection->path.isEmpty()) {
            const QRectF bounds = document->selection->path.boundingRect();
            const QRectF outward(QPointF(std::floor(bounds.left()), std::floor(bounds.top())),
                                 QPointF(std::ceil(bounds.right()), std::ceil(bounds.bottom())));
            const QRectF cut = outward.intersected(whole);
            if (cut.isValid() && !cut.isEmpty())
                proposal = cut;
        }
        cropRect = proposal;
    }
    Q_EMIT changed();
}

void EditorSession::cycleToolMode()
{
    if (isProjectBusy || brushStroke || warpStroke)
        return;
    // seam: replaced by the mode toggles of the selection, painting and shape tools (marquee
    // and lasso kinds, wand mode, brush, spot healing, clone, smear, gradient and shape modes),
    // which emit changed() themselves.
}

int EditorSession::tipFamily(NavigationTool tool)
{
    switch (tool) {
    case NavigationTool::cloneStamp:
        return 1;
    case NavigationTool::smear:
        return 2;
    default:
        return 0;
    }
}

void EditorSession::fit()
{
    if (!document)
        return;
    const CanvasViewport before = viewport;
    viewport.fit(QSizeF(document->width, document->height));
    if (!(viewport == before))
        Q_EMIT changed();
}

void EditorSession::zoom(double zoom, std::optional<QPointF> anchor)
{
    if (!document)
        return;
    const CanvasViewport before = viewport;
    const QPointF centre(viewport.viewWidth * 0.5, viewport.viewHeight * 0.5);
    viewport.setZoom(zoom, anchor.value_or(centre), QSizeF(document->width, document->height));
    if (!(viewport == before))
        Q_EMIT changed();
}

void EditorSession::zoomKeyboard(int direction)
{
    if (!document)
        return;
    const double target = viewport.keyboardZoomTarget(direction);
    if (target == viewport.zoom)
        return;
    viewport.setZoom(target, QPointF(viewport.viewWidth * 0.5, viewport.viewHeight * 0.5),
                     QSizeF(document->width, document->height));
    Q_EMIT changed();
}

void EditorSession::setCanvasOnly(bool only)
{
    canvasOnly = only;
    Q_EMIT changed();
}

void EditorSession::setShowsPixelGrid(bool shows)
{
    showsPixelGrid = shows;
    ToolDefaults::set(shows, QStringLiteral("pixelGrid"));
    Q_EMIT changed();
}

void EditorSession::setShowsSampleRing(bool shows)
{
    showsSampleRing = shows;
    Q_EMIT changed();
}

void EditorSession::requestCanvasFocus()
{
    ++canvasFocusRequests;
    Q_EMIT changed();
}
