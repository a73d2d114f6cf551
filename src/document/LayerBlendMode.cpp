/*
 * Converts blend modes to their stored names and back, and sorts them into menu groups, relying
 * throughout on the enum's numeric order. The name at index i belongs to mode value i, so the
 * enum, the name table and the group limits must change together.
 */
#include "document/LayerBlendMode.h"

#include <stdexcept>

namespace {

constexpr std::array<const char *, 24> names = {
    "Normal",      "Darken",       "Multiply",    "Color Burn",  "Linear Burn", "Lighten",
    "Screen",      "Color Dodge",  "Linear Dodge (Add)",         "Overlay",     "Soft Light",
    "Hard Light",  "Vivid Light",  "Linear Light", "Pin Light",  "Hard Mix",    "Difference",
    "Exclusion",   "Subtract",     "Divide",      "Hue",         "Saturation",  "Color",
    "Luminosity",
};

} // namespace

const std::array<LayerBlendMode, 24> allLayerBlendModes = [] {
    std::array<LayerBlendMode, 24> modes{};
    for (int i = 0; i < 24; ++i)
        modes[size_t(i)] = LayerBlendMode(i);
    return modes;
}();

QString rawValue(LayerBlendMode mode)
{
    // A negative value becomes a huge size_t, so at() throws for it just as it does for 24 and
    // above.
    return QString::fromLatin1(names.at(size_t(static_cast<int>(mode))));
}

std::optional<LayerBlendMode> layerBlendMode(const QString &name)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (name == QLatin1String(names[i]))
            return LayerBlendMode(int(i));
    }
    return std::nullopt;
}

int blendGroup(LayerBlendMode mode)
{
    const int value = static_cast<int>(mode);
    // Tested from the top down, each limit being the last value of the group below: divide (19)
    // gives 4, hue (20) gives 5.
    if (value > 19)
        return 5;
    if (value > 15)
        return 4;
    if (value > 8)
        return 3;
    if (value > 4)
        return 2;
    if (value > 0)
        return 1;
    return 0;
}
