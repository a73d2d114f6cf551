// The foreground and background colours of a session. The foreground is the brush colour
// itself; while a mask is the target the palette stands for mask paint, black or white.
#include "session/EditorSession.h"

#include <algorithm>

// Asked first by setPaletteColor, swapPaletteColors and resetPaletteColors, which do nothing while
// it is false. setForegroundColor and setBackgroundColor do not ask it.
bool EditorSession::canEditPalette() const
{
    return !isProjectBusy && !brushStroke && !warpStroke;
}

PaletteColor EditorSession::foregroundColor() const
{
    return brushSettings.color;
}

void EditorSession::setForegroundColor(const PaletteColor &colour)
{
    // The brush settings are copied whole so that only the colour differs when setBrushSettings
    // takes them.
    BrushSettings settings = brushSettings;
    settings.color = colour;
    setBrushSettings(settings);
}

void EditorSession::setBackgroundColor(const PaletteColor &colour)
{
    backgroundColor = colour;
    refreshGradient();
    Q_EMIT changed();
}

PaletteColor EditorSession::paletteColor(bool background) const
{
    // The two mask colours are always opposites: with maskPaintWhite set, the foreground (true !=
    // false) is white and the background (true != true) black.
    if (isMaskSelected)
        return maskPaintWhite != background ? PaletteColor{1, 1, 1} : PaletteColor{0, 0, 0};
    return background ? backgroundColor : foregroundColor();
}

void EditorSession::setPaletteColor(const PaletteColor &colour, bool background)
{
    if (!canEditPalette())
        return;
    if (isMaskSelected) {
        // Only exactly 1, 1, 1 counts as white; a light grey of 0.99 becomes black. The flag
        // describes the foreground, so a white background stores false.
        const bool white = colour.red == 1 && colour.green == 1 && colour.blue == 1;
        setMaskPaintWhite(background ? !white : white);
        return;
    }
    if (background) {
        setBackgroundColor(colour);
        return;
    }
    setForegroundColor(colour);
    setDraftTextColor(colour);
}

void EditorSession::swapPaletteColors()
{
    if (!canEditPalette())
        return;
    if (isMaskSelected) {
        setMaskPaintWhite(!maskPaintWhite);
        return;
    }
    // Kept before the next line overwrites the brush colour, or both colours would end up the
    // same.
    const PaletteColor foreground = foregroundColor();
    setPaletteColor(backgroundColor, false);
    setBackgroundColor(foreground);
}

void EditorSession::resetPaletteColors()
{
    if (!canEditPalette())
        return;
    if (isMaskSelected) {
        setMaskPaintWhite(false);
        return;
    }
    setPaletteColor(PaletteColor{0, 0, 0}, false);
    setBackgroundColor(PaletteColor{1, 1, 1});
}

PaletteColor EditorSession::typeColor() const
{
    if (!textDraft)
        return foregroundColor();
    const TextSpan selection = textDraft->selection;
    // A caret takes the colour of the character before it: at 5 it reads index 4, at 0 it stays at
    // 0. A selection starting at 3 reads index 3.
    const qint64 index = selection.length != 0 ? selection.location : std::max<qint64>(selection.location - 1, 0);
    return textDraft->style.color(index);
}

void EditorSession::setDraftTextColor(const PaletteColor &colour)
{
    if (!textDraft)
        return;
    const TextSpan selection = textDraft->selection;
    changeTextStyle([&](LayerTextStyle &style) { style.setColor(colour, selection); });
}
