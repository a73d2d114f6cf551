// The Scanlines section of the sheet.
#include "filters/widgets/FilterSheet.h"

#include <QAbstractSlider>

#include <array>

namespace {

// One slider row of the section. It has no logarithmic flag because scanlines() builds all of its
// rows as linear.
struct ScanlinesRow
{
    const char *title;
    // Points into the nested ScanlinesSettings, so it can't be applied to a FilterSettings
    // directly; the accessor in scanlines() first steps into scanlinesSettings.
    double ScanlinesSettings::*field;
    double minimum;
    double maximum;
    const char *unit;
    const char *tooltip;
};

// Table order is the order on the sheet. Keep the declared size equal to the number of entries:
// too small fails to compile, while too large adds zeroed rows whose null title and member pointer
// the loop would still use.
constexpr std::array<ScanlinesRow, 12> scanlinesRows{{
    {"Line Spacing", &ScanlinesSettings::lineSpacing, 2, 32, "px", "How far apart the screen's lines are"},
    {"Thickness", &ScanlinesSettings::thickness, 5, 100, "%",
     "How much of the gap a bright line fills; dimmer parts draw it thinner"},
    {"Glow", &ScanlinesSettings::glow, 0, 100, "%", "Light blooming around the lines, like a CRT's phosphors"},
    {"Dots", &ScanlinesSettings::dots, 0, 100, "%",
     "Break the lines into beads where the picture is darker than this, blending into solid lines where it's "
     "brighter"},
    {"Displace", &ScanlinesSettings::displace, -100, 100, "px",
     "Lift the lines where the picture is bright, or lower them when negative, so they swell into its shapes"},
    {"Smoothness", &ScanlinesSettings::smoothness, 0, 100, "%",
     "How far the brightness is smoothed before it displaces the lines, from sharp ridges to rounded hills"},
    {"Threshold", &ScanlinesSettings::threshold, 0, 100, "%",
     "Draw no line where the picture is darker than this, leaving the screen dark"},
    {"Wobble", &ScanlinesSettings::wobble, 0, 64, "px",
     "Make the lines waver sideways down the screen, like a CRT losing sync"},
    {"Color Split", &ScanlinesSettings::colorSplit, 0, 16, "px",
     "Move the red and blue apart, for colored fringes on the lines"},
    {"Density", &ScanlinesSettings::density, -100, 100, "", "Darker or lighter before the lines are drawn"},
    {"Contrast", &ScanlinesSettings::contrast, -100, 100, "", ""},
    {"Black Level", &ScanlinesSettings::blackLevel, 0, 100, "%",
     "How bright the lines are where the picture is black, so they show even over black"},
}};

} // namespace

void FilterSheet::scanlines()
{
    for (const ScanlinesRow &row : scanlinesRows) {
        // For Wobble this gives a linear slider from 0 to 64 px with no decimals, whose accessor
        // returns a reference to s.scanlinesSettings.wobble.
        control(QString::fromUtf8(row.title),
                [field = row.field](FilterSettings &s) -> double & { return s.scanlinesSettings.*field; },
                row.minimum, row.maximum, QString::fromUtf8(row.unit), 0, false);
        // Contrast has an empty tooltip and is skipped here. For the others, controls.back() is
        // the row just built, so nothing may append another row in between.
        const QString tooltip = QString::fromUtf8(row.tooltip);
        if (!tooltip.isEmpty())
            controls.back().slider->parentWidget()->setToolTip(tooltip);
    }
    // The pair's order has to match the two tooltips: screenColor comes first and takes the dark
    // swatch's text, lineColor comes second and takes the light one's.
    colorChoices(
        QStringLiteral("scanlines"), [](FilterSettings &s) -> DitherColors & { return s.scanlinesSettings.colors; },
        [](const FilterSettings &s) { return std::pair(s.scanlinesSettings.screenColor, s.scanlinesSettings.lineColor); },
        QStringLiteral("Choose the screen's color"), QStringLiteral("Choose the lines' color"));
}
