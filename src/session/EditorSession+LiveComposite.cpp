// The picture as the user sees it, for the tools that sample or keep it (merging, the navigator's
// picture): the frame composer draws the document with this session's display state, the same
// state the canvas draws with.
#include "session/EditorSession.h"

#include "render/AdjustmentSurface.h"
#include "render/FrameComposer.h"

#include <QPainter>

namespace {

// Pixels of one offscreen surface, of the adjustment pass and of the live-mask renderer alike.
constexpr long long kSurfaceBudget = 200'000'000;

bool hasAdjustment(const CanvasDocument &document)
{
    for (const ImageLayer &layer : document.layers) {
        if (layer.adjustment)
            return true;
    }
    return false;
}

} // namespace

FrameComposer::Display EditorSession::liveDisplay() const
{
    FrameComposer::Display display;
    display.transform = [this](const ImageLayer &layer) { return displayedTransform(layer); };
    display.maskPlacement = [this](const ImageLayer &layer) { return displayedMaskPlacement(layer); };
    display.blendMode = [this](const ImageLayer &layer) { return displayedBlendMode(layer); };
    return display;
}

void EditorSession::drawLiveComposite(const CanvasDocument &document, QPainter &painter, bool insideSurface,
                                      bool strictEffects) const
{
    drawComposite(document, painter, liveDisplay(), insideSurface, strictEffects);
}

void EditorSession::drawComposite(const CanvasDocument &document, QPainter &painter,
                                  const FrameComposer::Display &display, bool insideSurface, bool strictEffects)
{
    // Adjustment layers read and rewrite what lies below them, so they need a painter on an
    // image: a document with one, even a hidden one, is drawn through an offscreen surface.
    if (!insideSurface && hasAdjustment(document)) {
        AdjustmentSurface::draw(
            painter, [&](QPainter &surface) { drawComposite(document, surface, display, true, strictEffects); }, 0,
            kSurfaceBudget);
        return;
    }
    FrameComposer::Options options;
    options.budget = kSurfaceBudget;
    options.effects = FrameComposer::cachedEffects(strictEffects);
    FrameComposer::draw(document, painter, options, display);
}
