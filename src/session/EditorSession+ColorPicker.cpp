// The session's one colour picker: opening it on a target, changing its colour, previewing the
// colour in the target while it is open, and closing it with the picked or the initial colour.
// Views read `colorPicker` and change it only through these operations.
#include "session/EditorSession.h"

#include "filters/FilterEdit.h"

#include <utility>

namespace {

PaletteColor paletteOf(const AdjustmentColor &colour)
{
    return PaletteColor{colour.red, colour.green, colour.blue};
}

// Builds the start state shared by the openers. The caller fills in savedText or apply where its
// target needs them. Each call makes a new identity, so two openings on the same target can still
// be told apart.
ColorPickerState pickerOn(const ColorPickerTarget &target, const PaletteColor &initial)
{
    ColorPickerState state;
    state.target = target;
    state.initial = initial;
    state.hsb = PickerHSB(initial);
    state.identity = QUuid::createUuid();
    return state;
}

} // namespace

// Refused while a mask is selected. There is no test for a picker that is already open: the new
// state takes its place without going through closeColorPicker, so a foreground picker can turn
// directly into a background one.
void EditorSession::openColorPicker(bool background)
{
    if (!canEditPalette() || isMaskSelected)
        return;
    ColorPickerTarget target;
    target.kind = ColorPickerTarget::Kind::Palette;
    target.background = background;
    ColorPickerState state = pickerOn(target, paletteColor(background));
    // The foreground colours the selected text being typed live; cancel puts its colours back.
    if (!background && tool == NavigationTool::type && textDraft)
        state.savedText = std::pair(textDraft->id, textDraft->style);
    colorPicker = std::move(state);
    Q_EMIT changed();
}

// Works with or without an open draft. The draft's id and style are recorded so that previews and
// closing reach that draft alone, and so that cancel can bring its colours back.
void EditorSession::openTextColorPicker()
{
    if (!canEditPalette() || colorPicker || tool != NavigationTool::type)
        return;
    ColorPickerTarget target;
    target.kind = ColorPickerTarget::Kind::Text;
    // Left empty when no draft is open. closeColorPicker reads that as a picker for text still to
    // be typed and puts the colour in newTextStyle.
    if (textDraft)
        target.textDraft = textDraft->id;
    ColorPickerState state = pickerOn(target, typeColor());
    if (textDraft)
        state.savedText = std::pair(textDraft->id, textDraft->style);
    colorPicker = std::move(state);
    Q_EMIT changed();
}

// Needs a running gradient map edit. The end being changed is kept in the target, and its present
// colour becomes the initial one, which cancel writes back.
void EditorSession::openGradientMapColorPicker(bool highlights)
{
    if (!canEditPalette() || colorPicker || !filterEdit || filterEdit->kind != FilterKind::gradientMap)
        return;
    ColorPickerTarget target;
    target.kind = ColorPickerTarget::Kind::GradientMap;
    target.highlights = highlights;
    const GradientMapSettings &map = filterEdit->settings.gradientMapSettings;
    colorPicker = pickerOn(target, paletteOf(highlights ? map.highlights : map.shadows));
    Q_EMIT changed();
}

void EditorSession::openVignetteColorPicker()
{
    if (!canEditPalette() || colorPicker || !filterEdit || filterEdit->kind != FilterKind::vignette)
        return;
    ColorPickerTarget target;
    target.kind = ColorPickerTarget::Kind::Vignette;
    colorPicker = pickerOn(target, paletteOf(filterEdit->settings.vignetteColor));
    Q_EMIT changed();
}

void EditorSession::openEffectColorPicker(LayerEffectKind kind)
{
    if (!canEditPalette() || colorPicker || !effectsEditing)
        return;
    ColorPickerTarget target;
    target.kind = ColorPickerTarget::Kind::Effect;
    target.effect = kind;
    // An effect that has no colour starts from black. That black is then also the initial colour,
    // so cancelling sets the effect to black.
    colorPicker = pickerOn(target, editingEffects().color(kind).value_or(PaletteColor{0, 0, 0}));
    // The previews and the final colour of this opening are one history entry.
    beginEffectsChange();
    Q_EMIT changed();
}

// One target kind serves two filters. With light set, the picker edits lightColor for dither and
// lineColor for scanlines; otherwise it edits darkColor or screenColor. The target does not record
// which filter it was, so setDitherColor looks at the kind of the running edit again.
void EditorSession::openDitherColorPicker(bool light)
{
    if (!canEditPalette() || colorPicker || !filterEdit
        || (filterEdit->kind != FilterKind::dither && filterEdit->kind != FilterKind::scanlines))
        return;
    ColorPickerTarget target;
    target.kind = ColorPickerTarget::Kind::Dither;
    target.light = light;
    const FilterSettings &s = filterEdit->settings;
    const AdjustmentColor colour = filterEdit->kind == FilterKind::dither
                                       ? (light ? s.ditherSettings.lightColor : s.ditherSettings.darkColor)
                                       : (light ? s.scanlinesSettings.lineColor : s.scanlinesSettings.screenColor);
    colorPicker = pickerOn(target, paletteOf(colour));
    Q_EMIT changed();
}

// Does not ask canEditPalette, since the colour goes to the caller's setter. The setter is held
// until the picker closes and gets both previews and the final colour, so whatever it captures
// must live that long.
void EditorSession::openDialogColorPicker(const QString &title, const PaletteColor &colour,
                                          std::function<void(const PaletteColor &)> setter)
{
    if (colorPicker || !setter)
        return;
    ColorPickerTarget target;
    target.kind = ColorPickerTarget::Kind::Dialog;
    target.dialogTitle = title;
    ColorPickerState state = pickerOn(target, colour);
    state.apply = std::move(setter);
    colorPicker = std::move(state);
    Q_EMIT changed();
}

void EditorSession::setColorPickerHSB(const PickerHSB &value)
{
    // An equal value ends here without a signal, so a view that writes back what it has just read
    // does not start another round of updates.
    if (!colorPicker || colorPicker->hsb == value)
        return;
    colorPicker->hsb = value;
    Q_EMIT changed();
}

void EditorSession::sampleIntoColorPicker(QPointF point)
{
    if (!colorPicker)
        return;
    const std::optional<PaletteColor> sampled = sampleCompositeColor(point);
    if (!sampled)
        return;
    // The sample is set on a copy of the current value, then passed through setColorPickerHSB so
    // that its equality test and signal apply here too.
    PickerHSB value = colorPicker->hsb;
    value.setRGB(*sampled);
    setColorPickerHSB(value);
}

bool EditorSession::pickingForDialog() const
{
    return colorPicker && colorPicker->target.kind == ColorPickerTarget::Kind::Dialog;
}

// Colours the draft only while it is still the one the picker was opened on: with the picker
// opened on draft A and draft B now being typed, the ids differ and nothing changes. A text picker
// opened without a draft has no preview; its colour arrives on closing.
void EditorSession::previewTextColor()
{
    if (!colorPicker)
        return;
    // The draft the picker serves: a text picker's, or the one a foreground picker saved.
    std::optional<QUuid> served;
    if (colorPicker->target.kind == ColorPickerTarget::Kind::Text)
        served = colorPicker->target.textDraft;
    else if (colorPicker->target.kind == ColorPickerTarget::Kind::Palette && colorPicker->savedText)
        served = colorPicker->savedText->first;
    if (!served || tool != NavigationTool::type || !textDraft || textDraft->id != *served)
        return;
    setDraftTextColor(colorPicker->picked());
}

void EditorSession::previewEffectColor()
{
    if (!colorPicker || colorPicker->target.kind != ColorPickerTarget::Kind::Effect)
        return;
    // Colour and kind are copied out first, so the lambda works on locals and not on the picker's
    // state while changeEffects runs.
    const PaletteColor picked = colorPicker->picked();
    const LayerEffectKind kind = colorPicker->target.effect;
    changeEffects([&](LayerEffects &effects) { effects.setColor(picked, kind); });
}

void EditorSession::previewGradientMapColor()
{
    if (!colorPicker || colorPicker->target.kind != ColorPickerTarget::Kind::GradientMap)
        return;
    setGradientMapColor(colorPicker->picked(), colorPicker->target.highlights);
}

void EditorSession::previewVignetteColor()
{
    if (!colorPicker || colorPicker->target.kind != ColorPickerTarget::Kind::Vignette)
        return;
    setVignetteColor(colorPicker->picked());
}

void EditorSession::previewDitherColor()
{
    if (!colorPicker || colorPicker->target.kind != ColorPickerTarget::Kind::Dither)
        return;
    setDitherColor(colorPicker->picked(), colorPicker->target.light);
}

void EditorSession::previewDialogColor() const
{
    if (!pickingForDialog() || !colorPicker->apply)
        return;
    colorPicker->apply(colorPicker->picked());
}

// Used by the preview and by closing. It changes one colour in a copy of the settings and hands
// the whole copy to updateFilter, keeping the other colour and the preview switch as they are.
void EditorSession::setGradientMapColor(const PaletteColor &colour, bool highlights)
{
    if (!filterEdit || filterEdit->kind != FilterKind::gradientMap)
        return;
    FilterSettings settings = filterEdit->settings;
    GradientMapSettings &map = settings.gradientMapSettings;
    (highlights ? map.highlights : map.shadows) = AdjustmentColor{colour.red, colour.green, colour.blue};
    // Settings that already hold this colour ask for no update, for example when the picker closes
    // on a colour the edit already has.
    if (settings != filterEdit->settings)
        updateFilter(settings, filterEdit->showsPreview);
}

void EditorSession::setVignetteColor(const PaletteColor &colour)
{
    if (!filterEdit || filterEdit->kind != FilterKind::vignette)
        return;
    FilterSettings settings = filterEdit->settings;
    settings.vignetteColor = AdjustmentColor{colour.red, colour.green, colour.blue};
    if (settings != filterEdit->settings)
        updateFilter(settings, filterEdit->showsPreview);
}

void EditorSession::setDitherColor(const PaletteColor &colour, bool light)
{
    if (!filterEdit || (filterEdit->kind != FilterKind::dither && filterEdit->kind != FilterKind::scanlines))
        return;
    FilterSettings settings = filterEdit->settings;
    const AdjustmentColor value{colour.red, colour.green, colour.blue};
    if (filterEdit->kind == FilterKind::dither)
        (light ? settings.ditherSettings.lightColor : settings.ditherSettings.darkColor) = value;
    else
        (light ? settings.scanlinesSettings.lineColor : settings.scanlinesSettings.screenColor) = value;
    if (settings != filterEdit->settings)
        updateFilter(settings, filterEdit->showsPreview);
}

// Puts back colours only, so other style changes made while the picker was open stay. If the text
// was "Hello" on opening and is "Hello!" now, the base colour returns but the colour runs are
// cleared.
void EditorSession::restoreDraftTextColors(const LayerTextStyle &saved)
{
    if (!textDraft)
        return;
    changeTextStyle([&](LayerTextStyle &style) {
        style.baseColor = saved.baseColor;
        // The saved runs fit only the text they were saved with; on edited text none is kept.
        if (style.content == saved.content && saved.colorRuns)
            style.colorRuns = saved.colorRuns;
        else
            style.colorRuns.reset();
    });
}

// Ends the picker for both outcomes. Filter, effect and dialog targets are written either way,
// with the picked colour or the initial one, which is how cancel undoes their previews. Palette
// and text targets write the picked colour on apply and restore the saved draft colours on cancel.
void EditorSession::closeColorPicker(bool apply)
{
    if (!colorPicker)
        return;
    // Closed first: the targets below, and every view reacting to them, see no open picker.
    const ColorPickerState state = std::move(*colorPicker);
    // Moving the state out leaves the optional engaged, so it has to be emptied explicitly.
    colorPicker.reset();
    const PaletteColor picked = state.picked();
    const PaletteColor chosen = apply ? picked : state.initial;
    const ColorPickerTarget &target = state.target;
    switch (target.kind) {
    case ColorPickerTarget::Kind::Palette:
        // The mask is tested again because the selection may have changed since opening; the
        // picked colour is then dropped. The restoring branch repeats !apply so that this case
        // does not fall into it.
        if (apply && !isMaskSelected)
            setPaletteColor(picked, target.background);
        else if (!apply && state.savedText && tool == NavigationTool::type && textDraft
                 && textDraft->id == state.savedText->first)
            restoreDraftTextColors(state.savedText->second);
        break;
    case ColorPickerTarget::Kind::Text:
        // Only for the draft it opened on (or for new text when none was open), with the Type tool.
        if (tool != NavigationTool::type || textDraft.has_value() != target.textDraft.has_value()
            || (textDraft && textDraft->id != *target.textDraft))
            break;
        // Here the draft and the target's id are either both present and equal, or both absent.
        // Comparing has_value first is what makes reading the target's id valid in the test above.
        if (apply) {
            if (textDraft)
                setDraftTextColor(picked);
            else
                newTextStyle.baseColor = picked;
            // The text colour also becomes the foreground colour, except while a mask is selected.
            if (!isMaskSelected)
                setForegroundColor(picked);
        } else if (textDraft && state.savedText) {
            restoreDraftTextColors(state.savedText->second);
        }
        break;
    case ColorPickerTarget::Kind::GradientMap:
        setGradientMapColor(chosen, target.highlights);
        break;
    case ColorPickerTarget::Kind::Effect:
        // This last write must come before finishEffectsChange to belong to the entry begun on
        // opening. Cancel takes the same path, so the change is finished there too.
        changeEffects([&](LayerEffects &effects) { effects.setColor(chosen, target.effect); });
        finishEffectsChange();
        break;
    case ColorPickerTarget::Kind::Vignette:
        setVignetteColor(chosen);
        break;
    case ColorPickerTarget::Kind::Dither:
        setDitherColor(chosen, target.light);
        break;
    case ColorPickerTarget::Kind::Dialog:
        // On cancel the setter receives the initial colour, so the dialog needs no undo of its
        // own.
        if (state.apply)
            state.apply(chosen);
        break;
    }
    // Typing goes on where it was.
    if (textDraft)
        requestCanvasFocus();
    // Sent last, so views find the picker closed and the target already holding its final colour.
    Q_EMIT changed();
}
