/*
 * Turns the grid's look into stored texts and back, and into the colour, alpha and dash values
 * used for drawing. The enum values double as indices into the name and colour tables here, so
 * those tables must keep the enum order, and each lookup checks its range first. Reading starts
 * from the default appearance and replaces only the parts whose stored value can be read, so one
 * bad setting does not cost the others.
 */
#include "canvas/GridAppearance.h"

#include "raster/Logging.h"
#include "document/ToolDefaults.h"

#include <algorithm>
#include <stdexcept>

namespace {

void checkPreset(GridAppearance::Preset preset)
{
    // An enum can carry an int outside its named values through a cast; without this check such a
    // value would index past the end of a table.
    if (int(preset) < 0 || int(preset) >= int(allGridPresets.size()))
        throw std::logic_error("unknown grid preset");
}

void checkStyle(GridAppearance::Style style)
{
    if (int(style) < 0 || int(style) >= int(allGridStyles.size()))
        throw std::logic_error("unknown grid style");
}

// The same wording ToolDefaults uses for a stored value it cannot read.
void ignore(const QString &key, const QString &text)
{
    qCWarning(lcApp).noquote() << "ignoring the tool setting" << key << "of" << text;
}

// The first table entry whose stored text is exactly `text`; a non-empty text that names none
// is logged. None when nothing matched.
template<typename Value, size_t N>
std::optional<Value> storedChoice(const std::array<Value, N> &table, const QString &key)
{
    // An empty text counts as nothing stored and passes without a warning.
    const QString text = ToolDefaults::text(key);
    for (const Value value : table) {
        // The match is exact, case included: "light gray" does not find "Light Gray" and is
        // logged.
        if (rawValue(value) == text)
            return value;
    }
    if (!text.isEmpty())
        ignore(key, text);
    return std::nullopt;
}

} // namespace

QString rawValue(GridAppearance::Preset preset)
{
    checkPreset(preset);
    // These texts are the stored format: renaming one makes settings saved under the old text
    // unreadable, and they fall back to the default.
    static const std::array<QString, 10> names{
        QStringLiteral("Light Gray"), QStringLiteral("Light Blue"), QStringLiteral("Light Red"),
        QStringLiteral("Green"),      QStringLiteral("Medium Blue"), QStringLiteral("Yellow"),
        QStringLiteral("Magenta"),    QStringLiteral("Cyan"),       QStringLiteral("Black"),
        QStringLiteral("Custom")};
    return names[size_t(preset)];
}

QString rawValue(GridAppearance::Style style)
{
    checkStyle(style);
    static const std::array<QString, 3> names{QStringLiteral("Lines"), QStringLiteral("Dashed Lines"),
                                              QStringLiteral("Dots")};
    return names[size_t(style)];
}

std::optional<PaletteColor> presetColor(GridAppearance::Preset preset)
{
    checkPreset(preset);
    // Nine colours for ten presets: custom is the last value and has no entry, so it must return
    // before the index is used. A new preset placed before it needs a colour here and a name in
    // rawValue.
    static constexpr std::array<PaletteColor, 9> colors{
        PaletteColor{0.7, 0.7, 0.7}, PaletteColor{0.29, 0.78, 1}, PaletteColor{1, 0.4, 0.4},
        PaletteColor{0.25, 0.8, 0.25}, PaletteColor{0.2, 0.4, 1}, PaletteColor{1, 1, 0},
        PaletteColor{1, 0, 1},         PaletteColor{0, 1, 1},    PaletteColor{0, 0, 0}};
    if (preset == GridAppearance::custom)
        return std::nullopt;
    return colors[size_t(preset)];
}

std::vector<double> dashes(GridAppearance::Style style)
{
    checkStyle(style);
    switch (style) {
    case GridAppearance::dashedLines:
        return {4, 3};
    case GridAppearance::dots:
        return {1, 2};
    case GridAppearance::lines:
        break;
    }
    return {};
}

PaletteColor GridAppearance::color() const
{
    // customColor is kept while another preset is chosen, so switching back to custom brings it
    // back.
    return presetColor(preset).value_or(customColor);
}

double GridAppearance::majorAlpha() const
{
    // An opacity of 0 gives 0.01, 45 gives 0.45 and 250 gives 1.
    return std::clamp(opacity, 1, 100) / 100.0;
}

void GridAppearance::store() const
{
    ToolDefaults::set(rawValue(preset), QStringLiteral("gridColor"));
    ToolDefaults::set(customColor.hex(), QStringLiteral("gridCustomColor"));
    ToolDefaults::set(rawValue(style), QStringLiteral("gridStyle"));
    ToolDefaults::set(opacity, QStringLiteral("gridOpacity"));
}

GridAppearance GridAppearance::stored()
{
    GridAppearance result;
    if (const std::optional<Preset> preset = storedChoice(allGridPresets, QStringLiteral("gridColor")))
        result.preset = *preset;

    const QString custom = ToolDefaults::text(QStringLiteral("gridCustomColor"));
    if (const std::optional<PaletteColor> color = PaletteColor::fromHex(custom))
        result.customColor = *color;
    else if (!custom.isEmpty())
        ignore(QStringLiteral("gridCustomColor"), custom);

    if (const std::optional<Style> style = storedChoice(allGridStyles, QStringLiteral("gridStyle")))
        result.style = *style;
    // The integer is taken without a range check; majorAlpha limits it at use.
    result.opacity = ToolDefaults::integer(QStringLiteral("gridOpacity"), result.opacity);
    return result;
}
