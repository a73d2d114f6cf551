#pragma once

#include "document/LayerEffectKind.h"

#include <QString>
#include <QUuid>

#include <optional>

// What the session's one colour picker edits. Fields a kind does not use stay false, empty or 0.
struct ColorPickerTarget
{
    // Stored as an int.
    enum class Kind : int {
        Palette = 0,
        Text = 1,
        GradientMap = 2,
        Effect = 3,
        Vignette = 4,
        Dither = 5,
        Dialog = 6,
    };

    Kind kind = Kind::Palette;
    bool background = false;          // Palette: the background colour, else the foreground
    std::optional<QUuid> textDraft;   // Text: the draft open when the picker opened
    bool highlights = false;          // GradientMap: highlights, else shadows
    LayerEffectKind effect = LayerEffectKind::stroke; // Effect: whose colour
    bool light = false;               // Dither: the light colour, else the dark one
    QString dialogTitle;              // Dialog: the swatch's title

    // The panel's window title: "Color Picker (Foreground Color)", "Color Picker (Outer Glow
    // Color)", "Color Picker (<dialog title>)"...
    QString title() const;
};
