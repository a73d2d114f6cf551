#pragma once

#include <QString>

#include <optional>

// An opaque sRGB colour of the colour controls: three non-premultiplied channels in 0..1, no
// alpha. Producers keep the channels in range; the operations here do not clamp them.
// Compared exactly, channel by channel.
struct PaletteColor
{
    double red = 0;
    double green = 0;
    double blue = 0;

    // Each channel rounded to the nearest multiple of 1/255 (halves away from zero).
    PaletteColor quantized() const;

    // Six upper-case hexadecimal digits, red, green, blue, without "#": (1, 0.5, 0) is "FF8000".
    QString hex() const;

    // Reads "RRGGBB" or "RGB", optionally after one "#", ignoring surrounding tabs, zero-width
    // spaces and space separators. Empty when the text names no colour.
    static std::optional<PaletteColor> fromHex(const QString &text);

    friend bool operator==(const PaletteColor &, const PaletteColor &) = default;
};
