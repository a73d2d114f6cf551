#pragma once

#include "document/LayerTextColorRun.h"
#include "document/LayerTextFontRun.h"
#include "document/PaletteColor.h"
#include "document/TextAlignment.h"

#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

// Everything about a text layer's text. Positions and lengths count UTF-16 code units of
// `content`. Limits (checked by validation, not on construction): content at most 100,000 units,
// fontSize 1..2000 px, tracking -100..1000 px, leading 0..5000 px (0 means 1.2 x fontSize),
// box sides 16..30,000 with an area of at most 200,000,000. Run lists are absent rather than
// empty.
struct LayerTextStyle
{
    QString content;
    QString fontName; // PostScript name of an installed face, else a family name
    double fontSize = 0;
    PaletteColor baseColor;
    TextAlignment alignment = TextAlignment::left;
    double tracking = 0;
    double leading = 0;
    std::optional<QSizeF> boxSize; // present: box text; absent: point text
    std::optional<std::vector<LayerTextColorRun>> colorRuns;
    std::optional<std::vector<LayerTextFontRun>> fontRuns;

    // Exact for every number (NaN is never equal), except the box sides, which compare fuzzily
    // (relative 1e-12, or absolute 1e-12 against 0) so that re-measured boxes count as unchanged.
    friend bool operator==(const LayerTextStyle &a, const LayerTextStyle &b);
};
