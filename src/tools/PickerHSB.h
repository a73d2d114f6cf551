#pragma once

#include "document/PaletteColor.h"

// A colour as hue (degrees, read modulo 360), saturation and brightness (0..1): the model the
// colour picker works in. The fields hold exactly what was set; nothing normalises them, so a
// hue survives while the colour passes through grey or black.
struct PickerHSB
{
    double hue = 0;
    double saturation = 0;
    double brightness = 0;

    PickerHSB() = default;
    PickerHSB(double hue, double saturation, double brightness)
        : hue(hue), saturation(saturation), brightness(brightness)
    {
    }
    // Starts from (0, 0, 0), then setRGB: greys get hue 0.
    explicit PickerHSB(const PaletteColor &color);

    // The RGB colour of this value; not clamped.
    PaletteColor rgb() const;

    // Moves to the colour, keeping the hue where the colour has none (greys and black) and the
    // saturation where it has none (black).
    void setRGB(const PaletteColor &color);

    friend bool operator==(const PickerHSB &, const PickerHSB &) = default;
};
