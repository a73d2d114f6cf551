// The Dither section of the sheet and the colour-mode block it shares with Scanlines.
#include "filters/widgets/FilterSheet.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"
#include "tools/widgets/SwatchButton.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Returns a reference into s, so an accessor built on it can write the field as well as read it.
DitherSettings &dithering(FilterSettings &s)
{
    return s.ditherSettings;
}

} // namespace

// Adds the "Colors" menu and, below it, the dark and light swatches. The two accessors decide
// which settings the block works on, and prefix keeps the object names of different blocks apart.
void FilterSheet::colorChoices(const QString &prefix, ColorMode colorMode, ColorPair colorPair,
                               const QString &darkTooltip, const QString &lightTooltip)
{
    QComboBox *modes = menu(QStringLiteral("Colors"), prefix + QStringLiteral("Colors"), QString());
    for (const DitherColors each : allDitherColors)
        modes->addItem(rawValue(each));
    // The item index is taken as the enum's value, here and in the refresher below, so
    // allDitherColors must list the values in order from 0.
    connect(modes, &QComboBox::activated, this, [this, colorMode](int index) {
        runLogged("choosing filter colours", [&] { update([&](FilterSettings &s) { colorMode(s) = DitherColors(index); }); });
    });
    refreshers.emplace_back([modes, colorMode](const FilterSettings &settings) {
        const QSignalBlocker blocker(modes);
        // colorMode needs settings it may change, but a refresher receives them const.
        FilterSettings copy = settings;
        modes->setCurrentIndex(int(colorMode(copy)));
    });

    auto *row = new QWidget(this);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    // Dark comes first, then light after a wider gap.
    for (const bool light : {false, true}) {
        if (light)
            rowLayout->addSpacing(10);
        auto *label = new QLabel(light ? QStringLiteral("Light") : QStringLiteral("Dark"), row);
        auto *swatch = new SwatchButton(
            [this, colorPair, light] {
                // A local copy that c points into; the returned color is built before it goes
                // away.
                const auto pair = colorPair(settings());
                const AdjustmentColor &c = light ? pair.second : pair.first;
                return PaletteColor{c.red, c.green, c.blue};
            },
            6, 1.5, 1, row);
        swatch->setObjectName(prefix + (light ? QStringLiteral("Light") : QStringLiteral("Dark")));
        // The swatch fetches its color through the function above, so a repaint is enough to show
        // a new one.
        refreshers.emplace_back([swatch](const FilterSettings &) { swatch->update(); });
        swatch->setFixedSize(24, 24);
        swatch->setToolTip(light ? lightTooltip : darkTooltip);
        swatch->setAccessibleName(light ? QStringLiteral("Light color") : QStringLiteral("Dark color"));
        connect(swatch, &QAbstractButton::clicked, this, [this, light] {
            runLogged("opening a filter colour", [&] { session.openDitherColorPicker(light); });
        });
        rowLayout->addWidget(label);
        rowLayout->addWidget(swatch);
    }
    rowLayout->addStretch(1);
    layout->addWidget(row);
    // The swatches matter only in the two-color mode; otherwise the row is hidden.
    visibilityRules.emplace_back(row, [colorMode](const FilterSettings &settings) {
        FilterSettings copy = settings;
        return colorMode(copy) == DitherColors::twoColors;
    });
}

// Every builder appends to the bottom of the layout, so the order of calls here is the order on
// screen. Rows that suit only some styles are all built once and then shown or hidden by rules;
// choosing another style builds nothing.
void FilterSheet::dither()
{
    const QString px = QStringLiteral("px");
    // A value row of the dither settings, its tooltip on the row, shown while shows holds.
    const auto row = [&](const QString &title, double DitherSettings::*field, double minimum, double maximum,
                         const QString &unit, const QString &tooltip, Rule shows) {
        control(title, [field](FilterSettings &s) -> double & { return dithering(s).*field; }, minimum, maximum, unit,
                0, false);
        // control has just appended this row, so back() is its entry and the slider's parent is
        // the row widget.
        QWidget *widget = controls.back().slider->parentWidget();
        if (!tooltip.isEmpty())
            widget->setToolTip(tooltip);
        // An empty rule means the row is never hidden by one, as with Density and Contrast.
        if (shows)
            visibilityRules.emplace_back(widget, std::move(shows));
    };
    // Turns a test on the style into a rule on the whole settings; the function pointer is copied,
    // so the rule can outlive this call.
    const auto styleIs = [](bool (*test)(DitherStyle)) {
        return Rule([test](const FilterSettings &s) { return test(s.ditherSettings.style); });
    };
    const Rule ascii = [](const FilterSettings &s) { return s.ditherSettings.style == DitherStyle::ascii; };

    QComboBox *styles = menu(QStringLiteral("Style"), QStringLiteral("ditherStyle"), QString());
    for (const DitherStyle style : allDitherStyles) {
        // A separator goes in wherever the group changes. It is followed at once by a style, so
        // the last item is always a style with data. Separators take up indices: two styles of one
        // group and one of the next sit at 0, 1 and 3, which is why each item carries its enum
        // value.
        if (styles->count() > 0
            && ditherGroup(DitherStyle(styles->itemData(styles->count() - 1).toInt())) != ditherGroup(style))
            styles->insertSeparator(styles->count());
        styles->addItem(rawValue(style), int(style));
    }
    connect(styles, &QComboBox::activated, this, [this, styles](int index) {
        const QVariant data = styles->itemData(index);
        // A separator carries no data and must not be turned into a style.
        if (!data.isValid())
            return;
        runLogged("choosing a dither style",
                  [&] { update([&](FilterSettings &s) { s.ditherSettings.style = DitherStyle(data.toInt()); }); });
    });
    refreshers.emplace_back([styles](const FilterSettings &s) {
        const QSignalBlocker blocker(styles);
        // Looks the style up by its data, as its index is shifted by the separators before it.
        styles->setCurrentIndex(styles->findData(int(s.ditherSettings.style)));
    });

    row(QStringLiteral("Pixel Size"), &DitherSettings::pixelSize, 1, 32, px,
        QStringLiteral("Make each dithered pixel this many pixels across, for a chunky old-screen look"),
        styleIs(usesPixelSize));
    row(QStringLiteral("Text Size"), &DitherSettings::textSize, 6, 64, px,
        QStringLiteral("The height of each line of characters"), ascii);
    row(QStringLiteral("Cell Size"), &DitherSettings::cellSize, 4, 64, px, QString(), styleIs(isHalftone));
    row(QStringLiteral("Angle"), &DitherSettings::angle, -90, 90, QStringLiteral("°"), QString(), styleIs(isHalftone));

    auto *characters = new QWidget(this);
    auto *charactersLayout = new QHBoxLayout(characters);
    charactersLayout->setContentsMargins(0, 0, 0, 0);
    charactersLayout->setSpacing(10);
    auto *charactersLabel = new QLabel(QStringLiteral("Characters"), characters);
    auto *field = new QLineEdit(characters);
    field->setObjectName(QStringLiteral("ditherCharacters"));
    field->setPlaceholderText(QStringLiteral("Characters"));
    field->setAccessibleName(QStringLiteral("Characters"));
    field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    charactersLabel->setBuddy(field);
    charactersLayout->addWidget(charactersLabel);
    charactersLayout->addWidget(field, 1);
    characters->setToolTip(QStringLiteral(
        "The characters to draw with, in any order: each spot gets the one whose ink best matches its tone"));
    layout->addWidget(characters);
    // textEdited reports only the user's typing, so the setText calls below do not write to the
    // settings. Each keystroke is stored at once.
    connect(field, &QLineEdit::textEdited, this, [this](const QString &text) {
        runLogged("typing dither characters", [&] { update([&](FilterSettings &s) { s.ditherSettings.characters = text; }); });
    });
    // Puts the stored characters in the field once editing ends, as the refresher leaves the field
    // alone while it has the focus.
    connect(field, &QLineEdit::editingFinished, this, [this, field] {
        runLogged("showing dither characters", [&] { field->setText(settings().ditherSettings.characters); });
    });
    refreshers.emplace_back([field](const FilterSettings &s) {
        // Setting the text during typing would throw the cursor to the end.
        if (!field->hasFocus() && field->text() != s.ditherSettings.characters)
            field->setText(s.ditherSettings.characters);
    });
    visibilityRules.emplace_back(characters, ascii);

    row(QStringLiteral("Tones"), &DitherSettings::tones, 2, 8, QString(),
        QStringLiteral("Tones per channel: 2 is pure black and white"), styleIs(hasTones));
    row(QStringLiteral("Diffusion"), &DitherSettings::diffusion, 0, 100, QStringLiteral("%"),
        QStringLiteral("How much of each pixel's error spreads to its neighbors. Less gives flatter areas"),
        styleIs(diffuses));
    // The last argument is an empty rule: this row and Contrast stay for every style.
    row(QStringLiteral("Density"), &DitherSettings::density, -100, 100, QString(),
        QStringLiteral("More ink (darker) or less before dithering"), {});
    row(QStringLiteral("Contrast"), &DitherSettings::contrast, -100, 100, QString(), QString(), {});

    // The colors are returned as a pair of copies, dark first, the order in which colorChoices
    // reads them.
    colorChoices(
        QStringLiteral("dither"), [](FilterSettings &s) -> DitherColors & { return s.ditherSettings.colors; },
        [](const FilterSettings &s) { return std::pair(s.ditherSettings.darkColor, s.ditherSettings.lightColor); },
        QStringLiteral("Choose the dark color"), QStringLiteral("Choose the light color"));

    QComboBox *shapes = menu(
        QStringLiteral("Pixel Shape"), QStringLiteral("ditherPixelShape"),
        QStringLiteral("Draw each chunky pixel as a solid square, or as a round dot like a dot-matrix screen"));
    for (const DitherPixelShape shape : allDitherPixelShapes)
        shapes->addItem(rawValue(shape), int(shape));
    // This menu has no separators, so the index itself is taken as the shape; allDitherPixelShapes
    // must follow the enum's order from 0.
    connect(shapes, &QComboBox::activated, this, [this](int index) {
        runLogged("choosing a dither pixel shape",
                  [&] { update([&](FilterSettings &s) { s.ditherSettings.pixelShape = DitherPixelShape(index); }); });
    });
    refreshers.emplace_back([shapes](const FilterSettings &s) {
        const QSignalBlocker blocker(shapes);
        shapes->setCurrentIndex(int(s.ditherSettings.pixelShape));
    });
    // Both tests are needed because the pixel size keeps its value when the style changes: a size
    // of 8 must not leave this row visible under a style that does not use it.
    visibilityRules.emplace_back(shapes->parentWidget(), [](const FilterSettings &s) {
        return s.ditherSettings.pixelSize > 1 && usesPixelSize(s.ditherSettings.style);
    });

    flag(QStringLiteral("Light on Dark"),
         QStringLiteral("Draw the marks for the light tones on the dark color, like a glowing screen"),
         [](FilterSettings &s) -> bool & { return s.ditherSettings.lightOnDark; });
    // flag has just appended its check box, so back().first is "Light on Dark".
    visibilityRules.emplace_back(flags.back().first,
                                 [](const FilterSettings &s) { return drawsMarks(s.ditherSettings.style); });
}
