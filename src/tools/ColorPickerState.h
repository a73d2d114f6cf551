#pragma once

#include "document/LayerTextStyle.h"
#include "document/PaletteColor.h"
#include "tools/ColorPickerTarget.h"
#include "tools/PickerHSB.h"

#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

// The open colour picker of a session. Only the session writes it; while open, only `hsb`
// changes.
struct ColorPickerState
{
    ColorPickerTarget target;
    PaletteColor initial;   // the target's colour when the picker opened; put back on cancel
    PickerHSB hsb;          // the colour being picked
    QUuid identity;         // new at every opening
    // The text draft (identity and full style) open when the picker opened, for cancel.
    std::optional<std::pair<QUuid, LayerTextStyle>> savedText;
    // A dialog swatch's setter; empty for the other kinds.
    std::function<void(const PaletteColor &)> apply;

    // What previews and apply write: always on the 8-bit grid.
    PaletteColor picked() const { return hsb.rgb().quantized(); }
};
