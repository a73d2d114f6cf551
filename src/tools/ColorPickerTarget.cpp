/*
 * Builds the picker's window title from the target's kind, plus the one field that kind uses.
 */
#include "tools/ColorPickerTarget.h"

QString ColorPickerTarget::title() const
{
    switch (kind) {
    case Kind::Palette:
        return background ? QStringLiteral("Color Picker (Background Color)")
                          : QStringLiteral("Color Picker (Foreground Color)");
    case Kind::Text:
        return QStringLiteral("Color Picker (Text Color)");
    case Kind::GradientMap:
        return highlights ? QStringLiteral("Color Picker (Gradient Map Highlights)")
                          : QStringLiteral("Color Picker (Gradient Map Shadows)");
    case Kind::Effect:
        // The effect's own name fills the placeholder, so this one case covers every effect kind.
        return QStringLiteral("Color Picker (%1 Color)").arg(rawValue(effect));
    case Kind::Vignette:
        return QStringLiteral("Color Picker (Vignette Color)");
    case Kind::Dither:
        return light ? QStringLiteral("Color Picker (Light Color)") : QStringLiteral("Color Picker (Dark Color)");
    case Kind::Dialog:
        return QStringLiteral("Color Picker (%1)").arg(dialogTitle);
    }
    // Reached only when kind holds a number outside the enumerators, since each listed case
    // returns.
    return QStringLiteral("Color Picker");
}
