#pragma once

#include "document/LayerTextColorRun.h"
#include "document/LayerTextFontRun.h"
#include "document/PaletteColor.h"
#include "document/TextAlignment.h"
#include "document/TextSpan.h"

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

    // Validity: the limits above, colours 0 to 1, NaN failing every range. The font name and
    // the alignment are not checked.
    bool isValid() const;
    // No box, or sides 16 to 30,000 and an area of at most 200,000,000.
    bool boxIsValid() const;
    // Absent, or a non-empty list of runs in order, without overlap, at least one unit long and
    // ending within the content; colours 0 to 1, font names usable.
    bool colorRunsAreValid() const;
    bool fontRunsAreValid() const;

    // Colour runs (LayerTextStyle+Runs.cpp). The colour of the first run holding the index,
    // else the base colour; the index is not clamped.
    PaletteColor color(qint64 index) const;
    // One colour per code unit of the content.
    std::vector<PaletteColor> unitColors() const;
    // Rebuilds the colour runs from per-unit colours: units of the base colour are skipped,
    // equal neighbours join, no runs leaves the list absent.
    void setUnitColors(const std::vector<PaletteColor> &colors);
    // Colours the span (clamped to the content); an empty span or the whole text sets the base
    // colour and drops the colour runs.
    void setColor(const PaletteColor &colour, TextSpan span);

    // Font runs, the same way. A font that every unit would carry becomes the base font.
    QString fontNameAt(qint64 index) const;
    // The one font name of every unit of the clamped span; none for an empty span or mixed fonts.
    std::optional<QString> uniformFontName(TextSpan span) const;
    std::vector<QString> unitFonts() const;
    void setUnitFonts(const std::vector<QString> &fonts);
    // Ignores an unusable name (empty, a line or paragraph break, over 200 grapheme clusters).
    void setFont(const QString &name, TextSpan span);

    // Keeps both run lists in step with replacing the span's units by `count` new ones, called
    // while `content` still holds the old text. New units take the colour and font of the unit
    // before them (the first unit's at the start). Absent lists stay absent.
    void replaceCharacters(TextSpan span, qint64 count);

    // Exact for every number (NaN is never equal), except the box sides, which compare fuzzily
    // (relative 1e-12, or absolute 1e-12 against 0) so that re-measured boxes count as unchanged.
    friend bool operator==(const LayerTextStyle &a, const LayerTextStyle &b);
};
