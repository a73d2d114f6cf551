// The finishing sections of the sheet: Vignette, Bloom / Glow and Tonal Contrast.
#include "filters/widgets/FilterSheet.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"
#include "tools/widgets/SwatchButton.h"

#include <QAbstractSlider>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <array>
#include <span>

namespace {

// One row of a section table. Plain char pointers keep the tables constexpr, and finishing() turns
// them into QStrings as UTF-8 when it builds the row.
struct FinishingRow
{
    const char *title;
    // A pointer to member names the setting without needing a settings object; the row's accessor
    // applies it to whichever FilterSettings it is handed.
    double FilterSettings::*field;
    double minimum;
    double maximum;
    const char *unit;
    bool logarithmic;
    const char *tooltip;
};

// Table order is the order of the rows on the sheet. An empty tooltip means the row gets none; it
// must not be null in spirit or value, so write "" for a row without one.
constexpr std::array<FinishingRow, 5> vignetteRows{{
    {"Amount", &FilterSettings::vignetteAmount, 0, 100, "%", false,
     "Blend the chosen color into the edges while keeping the center unchanged"},
    {"Midpoint", &FilterSettings::vignetteMidpoint, 0, 100, "%", false, ""},
    {"Roundness", &FilterSettings::vignetteRoundness, -100, 100, "", false, ""},
    {"Feather", &FilterSettings::vignetteFeather, 0, 100, "%", false, ""},
    {"Highlights", &FilterSettings::vignetteHighlights, 0, 100, "%", false, "Protect bright areas near the edge"},
}};

// A logarithmic row needs a minimum above zero, since zero has no logarithm; Radius therefore
// starts at 1.
constexpr std::array<FinishingRow, 2> bloomRows{{
    {"Amount", &FilterSettings::bloomAmount, 0, 100, "%", false, ""},
    {"Radius", &FilterSettings::bloomRadius, 1, 150, "px", true, ""},
}};

constexpr std::array<FinishingRow, 5> tonalRows{{
    {"Amount", &FilterSettings::tonalAmount, 0, 100, "%", false, ""},
    {"Shadows", &FilterSettings::tonalShadows, -100, 100, "%", false, ""},
    {"Midtones", &FilterSettings::tonalMidtones, -100, 100, "%", false, ""},
    {"Highlights", &FilterSettings::tonalHighlights, -100, 100, "%", false, ""},
    {"Radius", &FilterSettings::tonalRadius, 1, 100, "px", true, ""},
}};

} // namespace

void FilterSheet::finishing(FilterKind kind)
{
    // The span lets one loop walk tables of different lengths (5, 2 or 5 rows). Tonal Contrast is
    // the starting choice, so a kind that matches neither branch below gets its rows.
    std::span<const FinishingRow> rows = tonalRows;
    if (kind == FilterKind::vignette) {
        rows = vignetteRows;
        auto *row = new QWidget(this);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        auto *label = new QLabel(QStringLiteral("Color"), row);
        label->setFixedWidth(95);
        auto *swatch = new SwatchButton(
            [this] {
                // Read from the open edit each time the swatch asks, so a repaint is enough to
                // show a newly picked color.
                const AdjustmentColor c = settings().vignetteColor;
                return PaletteColor{c.red, c.green, c.blue};
            },
            6, 1.5, 1, row);
        swatch->setObjectName(QStringLiteral("vignetteSwatch"));
        swatch->setFixedSize(24, 24);
        swatch->setToolTip(QStringLiteral("Choose the vignette color"));
        swatch->setAccessibleName(QStringLiteral("Vignette color"));
        connect(swatch, &QAbstractButton::clicked, this, [this] {
            runLogged("opening the vignette colour", [this] { session.openVignetteColorPicker(); });
        });
        // Kept so that synchronize() can repaint the swatch; it stays null for the other kinds.
        colorSwatch = swatch;
        rowLayout->addWidget(label);
        rowLayout->addWidget(swatch);
        rowLayout->addStretch(1);
        // Added before the loop runs, which puts the color row above the sliders.
        layout->addWidget(row);
    } else if (kind == FilterKind::bloomGlow) {
        rows = bloomRows;
    }
    for (const FinishingRow &row : rows) {
        // The closure copies the member pointer, so for Bloom's Amount it returns a reference to
        // s.bloomAmount in whatever settings are passed.
        control(QString::fromUtf8(row.title), [field = row.field](FilterSettings &s) -> double & { return s.*field; },
                row.minimum, row.maximum, QString::fromUtf8(row.unit), 0, row.logarithmic);
        const QString tooltip = QString::fromUtf8(row.tooltip);
        // controls.back() is the row that control() has just appended, so this has to follow that
        // call directly. The tooltip goes on the slider's parent to cover the row rather than the
        // slider alone.
        if (!tooltip.isEmpty())
            controls.back().slider->parentWidget()->setToolTip(tooltip);
    }
}
