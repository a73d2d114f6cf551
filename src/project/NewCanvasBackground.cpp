/*
 * Maps each starting background of a new canvas to its title, its successor and its fill colour.
 * The two switches throw for a value outside the enumeration.
 */
#include "project/NewCanvasBackground.h"

#include <stdexcept>

namespace {

[[noreturn]] void unknownBackground()
{
    throw std::logic_error("an unknown background");
}

} // namespace

QString title(NewCanvasBackground background)
{
    switch (background) {
    case NewCanvasBackground::transparent:
        return QStringLiteral("Transparent canvas");
    case NewCanvasBackground::white:
        return QStringLiteral("White canvas");
    case NewCanvasBackground::black:
        return QStringLiteral("Black canvas");
    }
    unknownBackground();
}

NewCanvasBackground next(NewCanvasBackground background)
{
    // Relies on the values running from 0 without gaps: black is 2, and (2 + 1) % 3 gives 0,
    // transparent. A new background must raise the 3.
    return NewCanvasBackground((int(background) + 1) % 3);
}

std::optional<QColor> color(NewCanvasBackground background)
{
    switch (background) {
    case NewCanvasBackground::transparent:
        return std::nullopt;
    case NewCanvasBackground::white:
        return QColor(255, 255, 255, 255);
    case NewCanvasBackground::black:
        return QColor(0, 0, 0, 255);
    }
    unknownBackground();
}
