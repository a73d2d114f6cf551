#pragma once

#include "document/LayerAdjustment.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>
#include <optional>

// The settings of a Photoshop adjustment layer as the editor's own adjustment: Levels ("levl"),
// Curves ("curv") and Hue/Saturation ("hue2", or the older "hue "). Values outside the editor's
// ranges are brought into them, or give nothing where they cannot be (curves the editor cannot
// hold). Stateless; may run on any thread; never throws for what a block holds.
class PSDAdjustments
{
public:
    // The adjustment of the first of "levl", "curv", "hue2" and "hue " that the blocks hold (that
    // block alone decides); nothing without one of them or when it cannot be read.
    static std::optional<LayerAdjustment> parse(const std::map<QString, QByteArray> &blocks);

    // A Levels adjustment from the four ranges (composite, red, green, blue) of a block of at
    // least 292 bytes, each normalised.
    static std::optional<LayerAdjustment> levels(const QByteArray &block);

    // A Hue/Saturation adjustment: the master shifts (the colorization values when colorize is
    // set), and without colorize the six colour ranges with their bands. Shifts are clamped to
    // ±360 degrees of hue and ±100 of saturation and lightness.
    static std::optional<LayerAdjustment> hue(const QByteArray &block);

    // Where the editor's own formulas for an adjustment differ from Photoshop's enough to show:
    // the notes to give (a Hue/Saturation layer that changes lightness, or shifts colour
    // ranges, which the editor sums with the master shift per hue instead of applying them in
    // turn). Empty for any other adjustment.
    static std::vector<QString> formulaNotes(const LayerAdjustment &adjustment);
};
