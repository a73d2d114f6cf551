// The Black & White and Color Balance sections of the sheet.
#include "filters/widgets/FilterSheet.h"

#include <QAbstractSlider>

#include <array>

namespace {

// One Black & White row. The member pointer lets a single loop build all the rows, each writing
// its own field.
struct Weight
{
    // In degrees around the color wheel; it only colors the row's track.
    double hue;
    double BlackWhiteSettings::*field;
    const char *label;
};

// The order here is the order of the rows in the sheet.
constexpr std::array<Weight, 6> weights{{
    {0, &BlackWhiteSettings::reds, "Reds"},
    {60, &BlackWhiteSettings::yellows, "Yellows"},
    {120, &BlackWhiteSettings::greens, "Greens"},
    {180, &BlackWhiteSettings::cyans, "Cyans"},
    {240, &BlackWhiteSettings::blues, "Blues"},
    {300, &BlackWhiteSettings::magentas, "Magentas"},
}};

// One headed group of three Color Balance rows.
struct Tone
{
    const char *label;
    std::array<double ColorBalanceSettings::*, 3> axes; // cyan-red, magenta-green, yellow-blue
};

// Each axes list must keep the order cyan-red, magenta-green, yellow-blue, because colorBalance
// uses one index for the field, the title and the track.
constexpr std::array<Tone, 3> tones{{
    {"Shadows",
     {&ColorBalanceSettings::shadowCyanRed, &ColorBalanceSettings::shadowMagentaGreen,
      &ColorBalanceSettings::shadowYellowBlue}},
    {"Midtones",
     {&ColorBalanceSettings::midCyanRed, &ColorBalanceSettings::midMagentaGreen,
      &ColorBalanceSettings::midYellowBlue}},
    {"Highlights",
     {&ColorBalanceSettings::highlightCyanRed, &ColorBalanceSettings::highlightMagentaGreen,
      &ColorBalanceSettings::highlightYellowBlue}},
}};

constexpr std::array<const char *, 3> axisLabels{"Cyan / Red", "Magenta / Green", "Yellow / Blue"};

} // namespace

// Adds the six weight rows, then the tint check box and the two rows that depend on it.
void FilterSheet::blackWhite()
{
    for (const Weight &weight : weights) {
        // The field pointer and the hue are copied into the lambdas, which are kept by the row and
        // outlive the loop.
        control(QString::fromUtf8(weight.label),
                [field = weight.field](FilterSettings &s) -> double & { return s.blackWhiteSettings.*field; }, -200,
                300, QStringLiteral("%"), 0, false,
                [hue = weight.hue](const FilterSettings &) { return CameraRawSliderTrack{6, hue, {}, {}}; });
    }
    flag(QStringLiteral("Tint"), QStringLiteral("Color the result while keeping its tones, for a sepia or a cyanotype"),
         [](FilterSettings &s) -> bool & { return s.blackWhiteSettings.tint; });
    control(QStringLiteral("Hue"), [](FilterSettings &s) -> double & { return s.blackWhiteSettings.tintHue; }, 0, 360,
            QStringLiteral("°"), 0, false, [](const FilterSettings &) { return CameraRawSliderTrack{}; });
    // The track is worked out from the settings at each showing, so with a tint hue of 40 this
    // slider is drawn for hue 40 and follows later changes of the Hue row.
    control(QStringLiteral("Saturation"),
            [](FilterSettings &s) -> double & { return s.blackWhiteSettings.tintSaturation; }, 0, 100,
            QStringLiteral("%"), 0, false,
            [](const FilterSettings &s) { return CameraRawSliderTrack{5, s.blackWhiteSettings.tintHue, {}, {}}; });
    // Picks the last two rows, Hue and Saturation, so no other row may be added between them and
    // this loop. The rule is put on the slider's parent, the whole row, so title, slider and field
    // hide together.
    for (std::size_t i = controls.size() - 2; i < controls.size(); ++i) {
        visibilityRules.emplace_back(controls[i].slider->parentWidget(),
                                     [](const FilterSettings &s) { return s.blackWhiteSettings.tint; });
    }
}

// Builds nine rows, three axes under each of three headings, then the luminosity check box.
void FilterSheet::colorBalance()
{
    // Same order as axisLabels: index 1 is magenta-green in both. Being static, it can be used by
    // the stored lambdas without a capture.
    static constexpr std::array<CameraRawSliderTrack (*)(), 3> tracks{&FilterSheet::cyanRedTrack,
                                                                      &FilterSheet::magentaGreenTrack,
                                                                      &FilterSheet::yellowBlueTrack};
    for (const Tone &tone : tones) {
        headline(QString::fromUtf8(tone.label));
        for (std::size_t axis = 0; axis < 3; ++axis) {
            control(QString::fromUtf8(axisLabels[axis]),
                    [field = tone.axes[axis]](FilterSettings &s) -> double & { return s.colorBalanceSettings.*field; },
                    -100, 100, QString(), 0, false,
                    [axis](const FilterSettings &) { return tracks.at(axis)(); });
        }
    }
    flag(QStringLiteral("Preserve Luminosity"),
         QStringLiteral("Put each pixel's brightness back afterwards, so only the color moves"),
         [](FilterSettings &s) -> bool & { return s.colorBalanceSettings.preserveLuminosity; });
}
