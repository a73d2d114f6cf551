#pragma once

// seam: replaced by the palette colour value of the painting tools (quantizing, hex text, HSB)
// An opaque sRGB colour, channels 0 to 1, compared exactly.
struct PaletteColor
{
    double red = 0;
    double green = 0;
    double blue = 0;

    friend bool operator==(const PaletteColor &, const PaletteColor &) = default;
};
