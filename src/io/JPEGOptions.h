#pragma once

#include "document/PaletteColor.h"

// The settings of one JPEG encoding.
struct JPEGOptions
{
    double quality = 0.85; // nominally 0..1; the encoder clamps values outside that range
    PaletteColor matte{1, 1, 1}; // every pixel is composed over this opaque colour

    friend bool operator==(const JPEGOptions &, const JPEGOptions &) = default;
};
