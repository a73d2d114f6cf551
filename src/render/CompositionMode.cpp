/*
 * Translates a layer blend mode into the QPainter mode that draws it, and throws for a mode that
 * has no such counterpart.
 */
#include "render/CompositionMode.h"

#include <stdexcept>

QPainter::CompositionMode compositionMode(LayerBlendMode mode)
{
    switch (mode) {
    case LayerBlendMode::normal: return QPainter::CompositionMode_SourceOver;
    case LayerBlendMode::darken: return QPainter::CompositionMode_Darken;
    case LayerBlendMode::multiply: return QPainter::CompositionMode_Multiply;
    case LayerBlendMode::colorBurn: return QPainter::CompositionMode_ColorBurn;
    case LayerBlendMode::lighten: return QPainter::CompositionMode_Lighten;
    case LayerBlendMode::screen: return QPainter::CompositionMode_Screen;
    case LayerBlendMode::colorDodge: return QPainter::CompositionMode_ColorDodge;
    case LayerBlendMode::overlay: return QPainter::CompositionMode_Overlay;
    case LayerBlendMode::hardLight: return QPainter::CompositionMode_HardLight;
    case LayerBlendMode::difference: return QPainter::CompositionMode_Difference;
    case LayerBlendMode::exclusion: return QPainter::CompositionMode_Exclusion;
    // Hand-blended modes such as Linear Burn or Hue end here, so callers must sort them out
    // beforehand. A new enumerator without a case also compiles without a switch warning and fails
    // only at run time.
    default: break;
    }
    throw std::logic_error("QPainter has no composition mode for this blend mode");
}
