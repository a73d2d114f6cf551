// Switching tools and the small view operations of the tool bar, the canvas and the menus.
#include "session/EditorSession.h"

#include "document/ToolDefaults.h"

#include <algorithm>

#include <cmath>

void EditorSession::selectTool(NavigationTool next)
{
    if (isProjectBusy || brushStroke || warpStroke || levels)
        return;
    if (next != tool) {
        // The edit of the tool left lands first (text typed, a gradient placed, a transform),
        // as the tool that made it can no longer change it; the tool changes once it has.
        if (!settledAtOnce([this, next] { selectTool(next); }))
            return;
        // Runs only on a real change of tool, so picking the crop tool again keeps the rectangle
        // already drawn.
        cancelCrop();
        cancelLasso();
        cancelShape();
    }
    // Each tip family keeps its own size, hardness and opacity.
    const int left = tipFamily(tool);
    const int entered = tipFamily(next);
    if (left != entered) {
        // Leaving the brush at size 40 for the smear tool parks 40 under family 0 and loads what
        // was parked under 2. On the first visit to a family nothing is parked yet, and the
        // current tip carries over.
        parkedTips[left] = ParkedTip{brushSettings.size, brushSettings.hardness, brushSettings.opacity};
        if (const auto parked = parkedTips.find(entered); parked != parkedTips.end()) {
            brushSettings.size = parked->second.size;
            brushSettings.hardness = parked->second.hardness;
            brushSettings.opacity = parked->second.opacity;
        }
    }
    tool = next;

    // A crop starts from the selection's bounds if there are some inside the canvas, otherwise
    // from the whole canvas.
    if (tool == NavigationTool::crop && !cropRect && document) {
        cropRatioChoice = QStringLiteral("Free");
        const QRectF whole(0, 0, document->width, document->height);
        QRectF proposal = whole;
        if (document->selection && !document->selection->path.isEmpty()) {
            const QRectF bounds = document->selection->path.boundingRect();
            // Rounded outward so that no partly covered pixel is lost: bounds from 10.4 to 50.2
            // become 10 to 51. Cutting to the canvas comes next, and a selection lying wholly
            // outside leaves the full canvas as the proposal.
            const QRectF outward(QPointF(std::floor(bounds.left()), std::floor(bounds.top())),
                                 QPointF(std::ceil(bounds.right()), std::ceil(bounds.bottom())));
            const QRectF cut = outward.intersected(whole);
            if (cut.isValid() && !cut.isEmpty())
                proposal = cut;
        }
        // Set directly and not through setCropRect, as the one signal below covers the tool and
        // the crop together.
        cropRect = proposal;
    }
    Q_EMIT changed();
}

void EditorSession::cycleToolMode()
{
    if (isProjectBusy || brushStroke || warpStroke)
        return;
    // Steps to the next entry and wraps from the last to the first; a value not in the list also
    // gives the first. The list must not be empty.
    const auto following = [](const auto &all, auto value) {
        const auto at = std::find(all.begin(), all.end(), value);
        return at == all.end() || at + 1 == all.end() ? all.front() : *(at + 1);
    };
    switch (tool) {
    case NavigationTool::brush:
        setBrushMode(brushMode == BrushToolMode::Paint ? BrushToolMode::Erase : BrushToolMode::Paint);
        return;
    case NavigationTool::spotHealing:
        setSpotHealingMode(following(allSpotHealingModes, spotHealingMode));
        return;
    case NavigationTool::smear:
        setBlurMode(following(allBlurToolModes, blurMode));
        return;
    case NavigationTool::cloneStamp:
        // Keeps the aligned setting and flips whether all layers are sampled.
        setCloneSettings(CloneSettings{cloneSettings.aligned, !cloneSettings.allLayers});
        return;
    case NavigationTool::marquee:
        toggleMarqueeKind();
        return;
    case NavigationTool::lasso:
        toggleLassoKind();
        return;
    case NavigationTool::magic:
        setWandMode(wandMode == WandMode::Wand ? WandMode::Object : WandMode::Wand);
        return;
    case NavigationTool::gradient: {
        GradientSettings settings = gradientSettings;
        settings.shape = following(allGradientShapes, settings.shape);
        setGradientSettings(settings);
        return;
    }
    case NavigationTool::shape:
        toggleShapeKind();
        return;
    // The remaining tools have no modes to step through.
    default:
        break;
    }
}

int EditorSession::tipFamily(NavigationTool tool)
{
    switch (tool) {
    case NavigationTool::cloneStamp:
        return 1;
    case NavigationTool::smear:
        return 2;
    // Family 0 takes in the brush and the tools without a tip of their own, so going from the
    // brush to the crop tool and back parks nothing.
    default:
        return 0;
    }
}

void EditorSession::fit()
{
    if (!document)
        return;
    // Compared afterwards, so views are told only if the viewport really changed.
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
    // Without an anchor, the zoom holds the middle of the view in place.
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
    // An equal target means there is no step to take, so no signal is sent.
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
    // Also handed to ToolDefaults, unlike the sample ring, which is kept in the session alone.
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
    // A counter and not a flag, so two requests in a row can be told apart without anyone
    // resetting it.
    ++canvasFocusRequests;
    Q_EMIT changed();
}
