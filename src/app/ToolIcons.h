#pragma once

#include "app/ToolIconKind.h"
#include "document/NavigationTool.h"

#include <QColor>
#include <QPointF>

#include <array>

class QPainter;

// The glyphs of the canvas tools, drawn as vector strokes and fills in one colour. Each glyph is
// designed in an 18 x 18 unit box; the tool rail draws them at (9, 9) with size 18.
class ToolIcons
{
public:
    // Draws the tool's glyph with its box's top left at origin, scaled to size, with a pen of
    // the colour 1.5 units wide (scaled too). Leaves the painter as it found it. Throws
    // std::logic_error "no tool has no icon" for NavigationTool::none, before drawing anything.
    static void paint(QPainter &painter, NavigationTool tool, QPointF origin, double size,
                      const QColor &colour, ToolIconKind kind = ToolIconKind::plain);

    // The gradient glyph's 16 x 16 fade pattern (rows, then columns): a left-to-right ramp
    // dithered by Floyd-Steinberg error diffusion. Computed once per process.
    using FadePattern = std::array<std::array<bool, 16>, 16>;
    static const FadePattern &fadePattern();
};
