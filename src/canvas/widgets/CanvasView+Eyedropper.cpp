// Colour sampling on the canvas: the eyedropper, Alt with the brush, spot healing or gradient
// tool, and the open colour picker turn a left press into taking the picture's colour, into the
// foreground colour or the picker; it is sampled again at every move while the button is held,
// with the sample ring round the pointer. The Hue/Saturation eyedroppers sample a hue range, and
// its targeting mode turns a horizontal drag into a change of saturation or hue.
#include "canvas/widgets/CanvasView.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"
#include "tools/widgets/ColorPickerPanelController.h"
#include "widgets/FloatingPanel.h"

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
    // A picker that serves a dialog's swatch takes no canvas sample.
    return palettePicking() || (session.colorPicker && !session.pickingForDialog())
        || (session.hueSaturationEdit && session.hueSampleMode) || (session.levels && session.levels->sampleMode)
        || session.colorRange || cameraRawPicking();
}

bool CanvasView::pickingPress(QPointF viewPoint)
{
    if (picking()) {
        const bool hueSampling = session.hueSaturationEdit && session.hueSampleMode;
        if ((session.colorPicker && !session.pickingForDialog()) || (palettePicking() && !hueSampling)) {
            beginSampling(viewPoint);
        } else if (hueSampling) {
            runLogged("sampling a hue range", [&] { session.sampleHueRange(documentPoint(viewPoint)); });
            FloatingPanel::refocus(QStringLiteral("hueSaturationPanel"));
        }
        return true;
    }
    if (session.hueSaturationEdit && session.hueTargeting) {
        // Consumed even where no hue can be sampled: the press then starts nothing.
        bool began = false;
        runLogged("targeting a hue", [&] { began = session.beginHueTargeting(documentPoint(viewPoint)); });
        hueTargetPressX = began ? std::optional(viewPoint.x()) : std::nullopt;
        return true;
    }
    return false;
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
    // The picker's fields take the keys again after the sample.
    if (session.colorPicker)
        ColorPickerPanelController::refocus();
}

bool CanvasView::targetingMove(QPointF viewPoint, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (!hueTargetPressX)
        return false;
    if (!buttons.testFlag(Qt::LeftButton)) {
        targetingRelease();
        return true;
    }
    const double dx = viewPoint.x() - *hueTargetPressX;
    runLogged("dragging a targeted hue",
              [&] { session.dragHueTargeting(dx, modifiers.testFlag(Qt::ControlModifier)); });
    setCursor(Qt::SizeHorCursor);
    return true;
}

void CanvasView::targetingRelease()
{
    if (!hueTargetPressX)
        return;
    hueTargetPressX.reset();
    runLogged("the end of a targeted hue drag", [&] { session.endHueTargeting(); });
    FloatingPanel::refocus(QStringLiteral("hueSaturationPanel"));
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
