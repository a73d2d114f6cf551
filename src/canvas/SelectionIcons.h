#pragma once

class QPainter;

// The glyphs of the selection tool modes.
enum class SelectionIcon : int {
    freehandLasso = 0,
    polygonalLasso = 1,
    rectangularMarquee = 2,
    ellipticalMarquee = 3,
    objectSelection = 4,
};

// Draws selection-mode glyphs in an 18 x 18 design box with the painter's current pen; callers
// scale the painter to the target size and set the pen (normally 1.5 units, round caps and
// joins, no brush).
class SelectionIcons
{
public:
    // Draws the glyph; a value outside 0 to 4 draws nothing. Does not save the painter: the
    // marquees leave a dashed pen set, object selection leaves no pen and a solid brush of the
    // pen's colour. Callers save and restore round the call.
    static void paint(QPainter &painter, SelectionIcon icon);
};
