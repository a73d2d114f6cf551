#pragma once

#include "document/PaletteColor.h"

#include <QtGlobal>

// Code units of a text whose colour differs from the base colour. Positions count UTF-16 units.
struct LayerTextColorRun
{
    qint64 location = 0;
    qint64 length = 1;
    PaletteColor color;

    friend bool operator==(const LayerTextColorRun &, const LayerTextColorRun &) = default;
};
