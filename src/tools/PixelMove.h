#pragma once

#include "document/DocumentSelection.h"

#include <QSizeF>

#include <memory>

class BrushStroke;

// A move of the selected pixels under way: the stroke holding the lifted pixels (shared with
// its commit), the selection they were lifted with, and the whole-pixel offset so far.
struct PixelMove
{
    PixelMove(std::shared_ptr<BrushStroke> stroke, DocumentSelection selection, bool duplicate)
        : stroke(std::move(stroke)), startSelection(std::move(selection)), duplicate(duplicate)
    {
    }

    // The start selection translated by the offset.
    DocumentSelection movedSelection() const
    {
        return DocumentSelection(startSelection.path.translated(offset.width(), offset.height()),
                                 startSelection.antialiased, startSelection.feather);
    }

    std::shared_ptr<BrushStroke> stroke;
    DocumentSelection startSelection;
    bool duplicate = false;
    QSizeF offset{0, 0};
};
