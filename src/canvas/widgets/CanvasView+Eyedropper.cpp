// Colour sampling on the canvas: the eyedropper, and Alt with the brush, spot healing or
// gradient tool, turn a left press into taking the picture's colour into the foreground colour;
// it is sampled again at every move while the button is held, with the sample ring round the
// pointer.
#include "canvas/widgets/CanvasView.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"

bool CanvasView::palettePicking() const
{
    if (session.tool == NavigationTool::eyedropper)
        return true;
    // The clone stamp keeps Alt for its source point.
    const bool altTool = session.tool == NavigationTool::brush || session.tool == NavigationTool::spotHealing
        || session.tool == NavigationTool::gradient;
    return altHeld && altTool && !session.brushStroke && !gradientDragging;
}

bool CanvasView::picking() const
{
    // The Levels and Hue/Saturation eyedroppers take their presses first (adjustmentPress).
    // seam: the open colour picker (when it serves no dialog swatch), colour-range mode and the
    // camera-raw pickers pick too, once they exist.
    return palettePicking();
}

bool CanvasView::pickingPress(QPointF viewPoint)
{
    if (!picking())
        return false;
    // seam: with the colour picker open, sampling goes to it once it exists.
    beginSampling(viewPoint);
    return true;
}

bool CanvasView::pickingMove(QPointF viewPoint, Qt::MouseButtons buttons)
{
    syncPicking();
    if (samplePriorColor) {
        if (buttons.testFlag(Qt::LeftButton))
            sampleColor(viewPoint);
        else
            endSampling();
        return true;
    }
    if (buttons == Qt::NoButton && picking()) {
        updateCursor();
        return true;
    }
    return false;
}

void CanvasView::pickingRelease()
{
    if (!samplePriorColor)
        return;
    endSampling();
    // seam: focus returns to the colour picker panel when sampling went to it, once it exists.
}

void CanvasView::beginSampling(QPointF viewPoint)
{
    syncPicking();
    samplePriorColor = sampledColor();
    sampleColor(viewPoint);
}

void CanvasView::sampleColor(QPointF viewPoint)
{
    if (!session.document || !samplePriorColor)
        return;
    const QPointF at = documentPoint(viewPoint);
    // An open colour picker takes the sample; otherwise it becomes the foreground colour.
    if (session.colorPicker) {
        runLogged("sampling a colour", [&] { session.sampleIntoColorPicker(at); });
    } else if (session.canEditPalette()) {
        runLogged("sampling a colour", [&] {
            if (const std::optional<PaletteColor> sampled = session.sampleCompositeColor(at))
                session.setForegroundColor(*sampled);
        });
    }
    const QRegion region = sampleRing.update(session.showsSampleRing ? std::optional<QPointF>(viewPoint) : std::nullopt,
                                             *samplePriorColor, sampledColor());
    if (!region.isEmpty())
        update(region);
}

PaletteColor CanvasView::sampledColor() const
{
    return session.colorPicker ? session.colorPicker->picked() : session.foregroundColor();
}

void CanvasView::endSampling()
{
    const PaletteColor current = sampledColor();
    const PaletteColor prior = samplePriorColor.value_or(current);
    samplePriorColor.reset();
    const QRegion region = sampleRing.update(std::nullopt, prior, current);
    if (!region.isEmpty())
        update(region);
}

void CanvasView::syncPicking()
{
    // The colour range's mode, else the armed adjustment eyedropper or targeting (as 3 + mode).
    std::optional<int> rangeMode =
        session.colorRange ? std::optional(int(session.colorRange->heldMode.value_or(session.colorRange->sampleMode)))
                           : std::nullopt;
    if (!rangeMode && session.hueSaturationEdit && session.hueSampleMode)
        rangeMode = 3 + int(*session.hueSampleMode);
    else if (!rangeMode && session.hueSaturationEdit && session.hueTargeting)
        rangeMode = 6;
    else if (!rangeMode && session.levels && session.levels->sampleMode)
        rangeMode = 7;
    if (rangeMode != colorRangeModeSeen) {
        colorRangeModeSeen = rangeMode;
        updateCursor();
    }
    const bool now = picking();
    if (pickingSeen == now)
        return;
    pickingSeen = now;
    endSampling();
    updateCursor();
    updateBrushCursor();
}
