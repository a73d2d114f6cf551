// Working on the Hue/Saturation edit from the canvas: targeted drags that pick the range under the
// pointer and shift it, and the eyedroppers that move the current range's hue band.
#include "session/EditorSession.h"

#include "raster/Logging.h"
#include "session/AdjustmentSession.h"
#include "session/CommitChecks.h"
#include "tools/PickerHSB.h"

#include <algorithm>

void EditorSession::setHueSampleMode(std::optional<HueSampleMode> mode)
{
    if (hueSampleMode == mode)
        return;
    hueSampleMode = mode;
    Q_EMIT changed();
}

void EditorSession::setHueTargeting(bool on)
{
    if (hueTargeting == on)
        return;
    hueTargeting = on;
    Q_EMIT changed();
}

// Gives the hue under a document point, or nothing when the point lies outside, the pixel cannot
// be read or the colour is too grey.
std::optional<double> EditorSession::sampledHue(QPointF documentPoint) const
{
    std::optional<PaletteColor> color;
    if (adjustmentEditingOriginal && hueSaturationEdit) {
        // The composite already shows the adjustment layer's shift: read its input instead.
        if (!document || !(documentPoint.x() >= 0 && documentPoint.x() < document->width && documentPoint.y() >= 0
                           && documentPoint.y() < document->height))
            return std::nullopt;
        const HueSaturationEdit &edit = *hueSaturationEdit;
        bool invertible = false;
        // The inverse transform leads from the canvas back to the source's own pixels. A transform
        // without an inverse, or a point beside the layer, yields no hue.
        const QPointF at = edit.transform.inverted(&invertible).map(documentPoint);
        const QSize size = edit.source.size();
        if (!invertible || !(at.x() >= 0 && at.x() < size.width() && at.y() >= 0 && at.y() < size.height()))
            return std::nullopt;
        std::optional<std::array<double, 3>> straight;
        if (CommitChecks::failureOf([&] { straight = AdjustmentSession::straightPixel(edit.source, at); }))
            return std::nullopt;
        if (straight) {
            color = PaletteColor();
            color->red = (*straight)[0];
            color->green = (*straight)[1];
            color->blue = (*straight)[2];
        }
    } else {
        color = sampleCompositeColor(documentPoint);
    }
    if (!color)
        return std::nullopt;
    const PickerHSB hsb(*color);
    // At a saturation of 0.02 or less the hue says next to nothing about the colour, so greys are
    // refused. The negated test refuses NaN as well.
    if (!(hsb.saturation > 0.02))
        return std::nullopt;
    return hsb.hue;
}

// Starts a targeted drag if the point has a hue; on false no drag has begun and the settings are
// unchanged.
bool EditorSession::beginHueTargeting(QPointF documentPoint)
{
    const std::optional<double> hue =
        hueSaturationEdit && hueTargeting && !hueSaturationEdit->settings.colorize && !committingHue
        ? sampledHue(documentPoint)
        : std::nullopt;
    if (!hue) {
        qCWarning(lcApp) << "no colour to target here";
        return false;
    }
    HueSaturationSettings settings = hueSaturationEdit->settings;
    ColorRange chosen = ColorRange::reds;
    // Picks the range that weighs this hue most. Only a strictly greater weight replaces the
    // choice, so ties stay with the earlier range and reds is the fallback.
    for (ColorRange range : {ColorRange::reds, ColorRange::yellows, ColorRange::greens, ColorRange::cyans,
                             ColorRange::blues, ColorRange::magentas}) {
        if (settings.weight(range, *hue) > settings.weight(chosen, *hue))
            chosen = range;
    }
    settings.range = chosen;
    // The range is set first because hue() and saturation() are asked without naming one. These
    // starting values are what the whole drag is measured from.
    hueTargetDrag = SessionJobs::HueTargetDrag{chosen, settings.hue(), settings.saturation()};
    updateHueSaturation(settings, hueSaturationEdit->previewEnabled);
    return true;
}

// dx is the total distance since the drag began, not a step, and counts half. From a hue of 20, a
// dx of 60 gives 50 and a dx of 400 stops at 180; returning to 0 gives 20 again.
void EditorSession::dragHueTargeting(double dx, bool changeHue)
{
    if (!hueSaturationEdit || !hueTargetDrag)
        return;
    HueSaturationSettings settings = hueSaturationEdit->settings;
    // The setters address the current range: borrow the drag's range for the change.
    const ColorRange current = settings.range;
    settings.range = hueTargetDrag->range;
    const double v = dx * 0.5;
    if (changeHue)
        settings.setHue(std::clamp(hueTargetDrag->hue + v, -180.0, 180.0));
    else
        settings.setSaturation(std::clamp(hueTargetDrag->saturation + v, -100.0, 100.0));
    // The range current before the borrowing is put back, so a drag does not switch a range chosen
    // meanwhile.
    settings.range = current;
    updateHueSaturation(settings, hueSaturationEdit->previewEnabled);
}

// Forgets just the starting values; the settings reached by the drag stay in the edit.
void EditorSession::endHueTargeting()
{
    hueTargetDrag.reset();
}

void EditorSession::sampleHueRange(QPointF documentPoint)
{
    if (!hueSaturationEdit || !hueSampleMode)
        return;
    HueSaturationSettings settings = hueSaturationEdit->settings;
    // The master range and colorize are refused before the canvas is read, since the eyedroppers
    // work on the band of a single colour range.
    const std::optional<double> hue =
        settings.range == ColorRange::master || settings.colorize ? std::nullopt : sampledHue(documentPoint);
    if (!hue) {
        qCWarning(lcApp) << "no hue to sample here";
        return;
    }
    HueBand band = settings.band();
    switch (*hueSampleMode) {
    case HueSampleMode::sample:
        // centered() returns a new band, whereas include() and exclude() change the band in place.
        band = band.centered(*hue);
        break;
    case HueSampleMode::add:
        band.include(*hue);
        break;
    case HueSampleMode::remove:
        band.exclude(*hue);
        break;
    }
    settings.setBand(band);
    // Goes through the ordinary update, so the new band is previewed like any other change of
    // settings.
    updateHueSaturation(settings, hueSaturationEdit->previewEnabled);
}
