#pragma once

#include "document/LayerBlendMode.h"

#include <QPainter>

// The QPainter composition mode that draws a blend mode: Normal, Darken, Multiply, Color Burn,
// Lighten, Screen, Color Dodge, Overlay, Hard Light, Difference and Exclusion. Every other mode
// is blended by hand (HslBlend::handles) and throws std::logic_error
// "QPainter has no composition mode for this blend mode".
QPainter::CompositionMode compositionMode(LayerBlendMode mode);
