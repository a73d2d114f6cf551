// The grid settings sheet: grid spacing, subdivisions, colour, style and opacity, previewed live.
#include "canvas/widgets/GridSettingsSheet.h"

#include "app/RunLogged.h"
#include "document/PaletteColor.h"
#include "session/EditorSession.h"
#include "widgets/NativeShortcut.h"
#include "widgets/NumericScrub.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// These limits are shared by valid(), the label scrubs and the note's text, so a change here
// reaches all three.
constexpr int kMinimumSpacing = 2;
constexpr int kMaximumSpacing = 4096;
constexpr int kMaximumSubdivisions = 64;

QColor qColor(const PaletteColor &colour)
{
    return QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue));
}

// An integer field: commits on Return, Enter and focus loss, steps on Up and Down.
// seam: PickerField (with its own step and commit handling) once the colour controls land.
class GridField : public QLineEdit
{
public:
    // commit receives the field itself, so it can read the text and reset the modified flag. step
    // may be empty, in which case Up and Down stay with QLineEdit.
    GridField(std::function<void(QLineEdit &)> commit, std::function<void(int)> step, QWidget *parent)
        : QLineEdit(parent)
        , commit(std::move(commit))
        , step(std::move(step))
    {
        setAlignment(Qt::AlignRight);
        // this->commit is the member; the bare name here would be the constructor's parameter,
        // already moved from.
        connect(this, &QLineEdit::returnPressed, this, [this] { runLogged("a grid field", [this] { this->commit(*this); }); });
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (step && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
            const int amount = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
            // Up steps by a positive amount and Down by a negative one, so Shift+Down gives -10.
            // The return below keeps a handled key from QLineEdit.
            runLogged("a grid field step", [&] { step(event->key() == Qt::Key_Up ? amount : -amount); });
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QLineEdit::focusOutEvent(event);
        // Runs on every focus loss, even when nothing was typed. The callback made in field()
        // checks isModified, so text already committed by Return is not committed again.
        runLogged("a grid field", [this] { commit(*this); });
    }

private:
    std::function<void(QLineEdit &)> commit;
    std::function<void(int)> step;
};

// The grid colour's swatch; a click asks for a custom colour.
// seam: DialogColorSwatch titled "Grid Color" on the session's colour picker once it lands.
class GridSwatch : public QToolButton
{
public:
    // The swatch stores no colour of its own: it asks the colour callback at each paint and when
    // the dialog opens, and hands a choice to picked. Its owner must therefore call update() after
    // the colour changes, as synchronize does.
    GridSwatch(std::function<PaletteColor()> colour, std::function<void(const PaletteColor &)> picked, QWidget *parent)
        : QToolButton(parent)
        , colour(std::move(colour))
        , picked(std::move(picked))
    {
        setFixedSize(28, 20);
        connect(this, &QToolButton::clicked, this, [this] {
            runLogged("picking the grid colour", [this] {
                const QColor chosen = QColorDialog::getColor(qColor(this->colour()), this, QStringLiteral("Grid Color"));
                // A cancelled dialog returns an invalid colour, which leaves the grid colour as it
                // was.
                if (chosen.isValid())
                    this->picked(PaletteColor{chosen.redF(), chosen.greenF(), chosen.blueF()});
            });
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(qColor(colour()));
        // The half-pixel inset centres the 1-pixel pen on whole pixels: at width 28 the path runs
        // from 0.5 to 27.5 and the outline covers 0 to 28, so no edge is cut off.
        painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 4, 4);
    }

private:
    std::function<PaletteColor()> colour;
    std::function<void(const PaletteColor &)> picked;
};

QLabel *rowLabel(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(110);
    label->setBuddy(buddy);
    return label;
}

} // namespace

// Works on its own copies, grid and appearance. Each control changes those copies through a
// setter, which calls preview and then synchronize; completion receives the final values on OK and
// nullopt on Cancel. The widgets are created first, since synchronize touches nearly all of them,
// and the signals are connected after the initial setup.
GridSettingsSheet::GridSettingsSheet(EditorSession &session, LayoutGrid initialGrid, GridAppearance initialAppearance,
                                     std::function<void(const Settings &)> preview,
                                     std::function<void(std::optional<Settings>)> completion, QWidget *parent)
    : QWidget(parent)
    , session(session)
    , preview(std::move(preview))
    , completion(std::move(completion))
    , grid(initialGrid)
    , appearance(initialAppearance)
{
    presetBox = new QComboBox(this);
    colorSwatch = new GridSwatch([this] { return appearance.color(); },
                                 [this](const PaletteColor &colour) { pick(colour); }, this);
    styleBox = new QComboBox(this);
    opacitySlider = new QSlider(Qt::Horizontal, this);
    // Typed values and steps both pass through setOpacity, which clamps. A step starts from the
    // stored opacity, not from the field's text.
    opacityField = field(QStringLiteral("gridOpacity"), [this](int value) { setOpacity(value); },
                         [this](int step) { setOpacity(appearance.opacity + step); });
    // The empty step means this field and the next have no Up and Down stepping. Each commit
    // passes the other value along unchanged, because the two are only valid as a pair.
    spacingField = field(QStringLiteral("gridSpacing"),
                         [this](int value) { setSpacing(value, grid.subdivisions); }, {});
    subdivisionsField = field(QStringLiteral("gridSubdivisions"),
                              [this](int value) { setSpacing(grid.spacing, value); }, {});
    note = new QLabel(this);
    okButton = new QPushButton(QStringLiteral("OK"), this);

    setFixedWidth(360);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);

    auto *title = new QLabel(QStringLiteral("Grid"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto *colourRow = new QHBoxLayout;
    colourRow->setSpacing(8);
    colourRow->addWidget(rowLabel(QStringLiteral("Color"), presetBox, this));
    presetBox->setObjectName(QStringLiteral("gridPreset"));
    // Entries follow the order of allGridPresets, and both the activated handler and synchronize
    // use the box index as an index into that list. The style box below relies on allGridStyles in
    // the same way.
    for (const GridAppearance::Preset preset : allGridPresets)
        presetBox->addItem(rawValue(preset));
    colourRow->addWidget(presetBox);
    colorSwatch->setObjectName(QStringLiteral("gridColor"));
    colorSwatch->setToolTip(QStringLiteral("Choose a custom grid color"));
    colourRow->addWidget(colorSwatch);
    colourRow->addStretch();
    layout->addLayout(colourRow);

    auto *styleRow = new QHBoxLayout;
    styleRow->setSpacing(8);
    styleRow->addWidget(rowLabel(QStringLiteral("Style"), styleBox, this));
    styleBox->setObjectName(QStringLiteral("gridStyle"));
    for (const GridAppearance::Style style : allGridStyles)
        styleBox->addItem(rawValue(style));
    styleRow->addWidget(styleBox);
    styleRow->addStretch();
    layout->addLayout(styleRow);

    auto *opacityRow = new QHBoxLayout;
    opacityRow->setSpacing(8);
    QLabel *opacityLabel = rowLabel(QStringLiteral("Opacity"), opacitySlider, this);
    opacityRow->addWidget(opacityLabel);
    opacitySlider->setObjectName(QStringLiteral("gridOpacitySlider"));
    // Matches the clamp in setOpacity. A new slider stands at 0, so this moves it to 1 and emits
    // valueChanged; the handler is connected further down, or it would overwrite the initial
    // opacity with 1.
    opacitySlider->setRange(1, 100);
    opacityRow->addWidget(opacitySlider, 1);
    auto *opacityBox = new QHBoxLayout;
    opacityBox->setSpacing(2);
    opacityField->setFixedWidth(48);
    opacityBox->addWidget(opacityField);
    opacityBox->addWidget(new QLabel(QStringLiteral("%"), this));
    opacityRow->addLayout(opacityBox);
    layout->addLayout(opacityRow);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    layout->addWidget(line);

    auto *spacingRow = new QHBoxLayout;
    spacingRow->setSpacing(8);
    QLabel *spacingLabel = rowLabel(QStringLiteral("Gridline every"), spacingField, this);
    spacingRow->addWidget(spacingLabel);
    spacingRow->addWidget(spacingField, 1);
    auto *pixels = new QLabel(QStringLiteral("pixels"), this);
    pixels->setForegroundRole(QPalette::PlaceholderText);
    spacingRow->addWidget(pixels);
    layout->addLayout(spacingRow);

    auto *subdivisionsRow = new QHBoxLayout;
    subdivisionsRow->setSpacing(8);
    QLabel *subdivisionsLabel = rowLabel(QStringLiteral("Subdivisions"), subdivisionsField, this);
    subdivisionsRow->addWidget(subdivisionsLabel);
    subdivisionsRow->addWidget(subdivisionsField, 1);
    layout->addLayout(subdivisionsRow);

    note->setObjectName(QStringLiteral("gridNote"));
    note->setWordWrap(true);
    QFont noteFont = note->font();
    noteFont.setPixelSize(12);
    note->setFont(noteFont);
    layout->addWidget(note);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("gridCancel"));
    // In a dialog, an auto-default button becomes the default while it has focus. Turning this off
    // here and for Restore Defaults leaves that role to OK.
    cancel->setAutoDefault(false);
    auto *defaults = new QPushButton(QStringLiteral("Restore Defaults"), this);
    defaults->setObjectName(QStringLiteral("gridDefaults"));
    defaults->setAutoDefault(false);
    okButton->setObjectName(QStringLiteral("gridOK"));
    okButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(defaults);
    buttons->addStretch();
    buttons->addWidget(okButton);
    layout->addLayout(buttons);

    opacityField->setAccessibleName(QStringLiteral("Opacity"));
    opacityField->setPlaceholderText(QStringLiteral("Opacity"));
    spacingField->setAccessibleName(QStringLiteral("Gridline every"));
    spacingField->setPlaceholderText(QStringLiteral("Gridline every"));
    subdivisionsField->setAccessibleName(QStringLiteral("Subdivisions"));
    subdivisionsField->setPlaceholderText(QStringLiteral("Subdivisions"));

    NativeShortcut::bind(*this, okButton, cancel);

    // Lets a label change its value by scrubbing. current is a callback, so the scrub can read the
    // stored value as it is then, rather than a copy from construction time. The limits cover each
    // value alone: 10 subdivisions at a spacing of 8 pass here and are left for valid() to reject.
    const auto scrub = [this](QLabel *label, double sensitivity, double minimum, double maximum,
                              std::function<double()> current, std::function<void(double)> change) {
        NumericScrub::Options options;
        options.sensitivity = sensitivity;
        options.minimum = minimum;
        options.maximum = maximum;
        options.current = std::move(current);
        options.onChange = [change = std::move(change)](double value) {
            runLogged("a grid scrub", [&] { change(value); });
        };
        new NumericScrub(label, options);
    };
    scrub(
        opacityLabel, 0.5, 1, 100, [this] { return double(appearance.opacity); },
        [this](double value) {
            // Drops typed but uncommitted text. Otherwise synchronize would leave a focused,
            // modified field alone, and its old text would be committed on focus loss, undoing the
            // scrub. The other scrubs and the slider clear the flag for the same reason.
            opacityField->setModified(false);
            // Scrub values are fractional and lround takes the nearest integer, halves away from
            // zero: 44.5 becomes 45.
            setOpacity(int(std::lround(value)));
        });
    scrub(
        spacingLabel, 1, kMinimumSpacing, kMaximumSpacing, [this] { return double(grid.spacing); },
        [this](double value) {
            spacingField->setModified(false);
            setSpacing(int(std::lround(value)), grid.subdivisions);
        });
    scrub(
        subdivisionsLabel, 0.2, 1, kMaximumSubdivisions, [this] { return double(grid.subdivisions); },
        [this](double value) {
            subdivisionsField->setModified(false);
            setSpacing(grid.spacing, int(std::lround(value)));
        });

    connect(presetBox, &QComboBox::activated, this, [this](int index) {
        runLogged("a grid preset", [&] {
            // Keeps an index outside the list, such as -1 for no selection, from reaching the
            // array access below.
            if (index < 0 || index >= int(allGridPresets.size()))
                return;
            GridAppearance changed = appearance;
            changed.preset = allGridPresets[size_t(index)];
            setAppearance(changed);
        });
    });
    connect(styleBox, &QComboBox::activated, this, [this](int index) {
        runLogged("a grid style", [&] {
            if (index < 0 || index >= int(allGridStyles.size()))
                return;
            GridAppearance changed = appearance;
            changed.style = allGridStyles[size_t(index)];
            setAppearance(changed);
        });
    });
    // Only slider moves from outside synchronize arrive here, because synchronize blocks the
    // slider's signals while it sets the value.
    connect(opacitySlider, &QSlider::valueChanged, this, [this](int value) {
        runLogged("the grid opacity", [&] {
            opacityField->setModified(false);
            setOpacity(value);
        });
    });
    connect(defaults, &QPushButton::clicked, this, [this] {
        runLogged("restoring the grid defaults", [&] {
            const LayoutGrid restored(LayoutGrid::defaultSpacing, LayoutGrid::defaultSubdivisions);
            // Writes both parts directly instead of going through setSpacing and setAppearance, so
            // one preview carries the whole reset rather than a half-restored state. That is also
            // why presetBeforeCustom is cleared by hand. customColor is left alone, so choosing
            // the custom preset afterwards brings the last picked colour back.
            grid = restored;
            appearance.preset = GridAppearance::lightGray;
            appearance.style = GridAppearance::lines;
            appearance.opacity = 45;
            presetBeforeCustom.reset();
            if (this->preview)
                this->preview({restored, appearance});
            synchronize();
        });
    });
    // synchronize enables this button only while valid() holds, so the grid passed on is within
    // the limits.
    connect(okButton, &QPushButton::clicked, this, [this] {
        runLogged("confirming the grid settings", [&] {
            // seam: DialogColorSwatch::closePicker closes the session's colour picker first.
            if (this->completion)
                this->completion(Settings{LayoutGrid(grid.spacing, grid.subdivisions), appearance});
        });
    });
    // The sheet does not take its previews back. nullopt tells the receiver of completion that the
    // settings were dropped, and restoring the earlier grid is up to that side.
    connect(cancel, &QPushButton::clicked, this, [this] {
        runLogged("cancelling the grid settings", [&] {
            // seam: DialogColorSwatch::closePicker closes the session's colour picker first.
            if (this->completion)
                this->completion(std::nullopt);
        });
    });
    // Fills the controls from the initial values without calling preview.
    synchronize();
}

// Clearing the focus runs the field's focusOutEvent and with it commit, setter, preview and
// synchronize. This has to happen while the callbacks and child widgets still exist, so preview
// and completion are emptied only afterwards; from then on nothing here can call the owner.
GridSettingsSheet::~GridSettingsSheet()
{
    // A field being edited commits its text first. seam: releaseFocus once the colour controls land.
    if (QWidget *focused = focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    // seam: DialogColorSwatch::closePicker closes the session's colour picker here.
    preview = nullptr;
    completion = nullptr;
}

// Wraps an integer setter into the commit callback of a GridField. Text that is unmodified or not
// an integer in the field's locale never reaches the setter, and the field falls back to the
// stored value.
QLineEdit *GridSettingsSheet::field(const QString &objectName, std::function<void(int)> commit,
                                    std::function<void(int)> step)
{
    auto *made = new GridField(
        [this, commit = std::move(commit)](QLineEdit &edited) {
            bool parsed = false;
            const int value = edited.locale().toInt(edited.text(), &parsed);
            if (edited.isModified() && parsed)
                commit(value);
            // The flag must be cleared before synchronize, which skips a focused, modified field.
            // Typing 500 for an opacity already at 100 shows why the call is needed: it clamps to
            // 100, setAppearance sees no change and returns early, and only this synchronize
            // replaces the 500.
            edited.setModified(false);
            synchronize();
        },
        std::move(step), this);
    made->setObjectName(objectName);
    return made;
}

// Subdivisions may equal the spacing but not exceed it, so they are never less than a pixel apart:
// 8 and 8 is valid, 8 and 9 is not. The lower limit of 1 also guards the division in synchronize.
bool GridSettingsSheet::valid() const
{
    return grid.spacing >= kMinimumSpacing && grid.spacing <= kMaximumSpacing && grid.subdivisions >= 1
        && grid.subdivisions <= kMaximumSubdivisions && grid.subdivisions <= grid.spacing;
}

// The common path for preset, style, opacity and colour changes. An unchanged appearance returns
// before preview, so repeated events such as a slider reporting the current opacity cost nothing.
void GridSettingsSheet::setAppearance(const GridAppearance &changed)
{
    if (changed == appearance)
        return;
    // Once a named preset is in force, the one remembered before a custom colour is out of date.
    // pick() stores a fresh one the next time a custom colour replaces a preset.
    if (changed.preset != GridAppearance::custom)
        presetBeforeCustom.reset();
    appearance = changed;
    if (preview)
        preview({LayoutGrid(grid.spacing, grid.subdivisions), appearance});
    synchronize();
}

void GridSettingsSheet::setOpacity(int value)
{
    GridAppearance changed = appearance;
    // Opacity is clamped, unlike spacing: stepping by 10 from 95 gives 100, and 0 becomes 1.
    changed.opacity = std::clamp(value, 1, 100);
    setAppearance(changed);
}

// Stores the values even when they are invalid, so the user can pass through a bad pair while
// editing. With 16 subdivisions, changing the spacing from 32 to 8 keeps the 8 but sends no
// preview; synchronize shows the limits and disables OK until the pair fits again.
void GridSettingsSheet::setSpacing(int spacing, int subdivisions)
{
    grid.spacing = spacing;
    grid.subdivisions = subdivisions;
    if (valid() && preview)
        preview({LayoutGrid(spacing, subdivisions), appearance});
    synchronize();
}

// Turns a picked colour into the custom preset, or back into the named preset it came from. From
// preset A, picking red stores A and switches to custom; picking blue next keeps A; picking A's
// own colour then selects A again instead of a custom copy of it.
void GridSettingsSheet::pick(const PaletteColor &colour)
{
    // Both sides are quantized before comparing, so tiny differences in the fractions don't count
    // as a new colour. Confirming the dialog without a change therefore leaves a named preset
    // selected.
    const PaletteColor rounded = colour.quantized();
    if (rounded == appearance.color().quantized())
        return;
    if (presetBeforeCustom) {
        const std::optional<PaletteColor> original = presetColor(*presetBeforeCustom);
        if (original && original->quantized() == rounded) {
            GridAppearance changed = appearance;
            changed.preset = *presetBeforeCustom;
            setAppearance(changed);
            return;
        }
    } else if (appearance.preset != GridAppearance::custom) {
        // Reached only when nothing is remembered yet and a named preset is in force, so custom
        // itself is never stored here.
        presetBeforeCustom = appearance.preset;
    }
    GridAppearance changed = appearance;
    changed.preset = GridAppearance::custom;
    // Keeps the colour as picked; the rounded value serves only for the comparisons.
    changed.customColor = colour;
    setAppearance(changed);
}

// Writes the stored grid and appearance to every control and never calls preview, so it can be run
// after any change, including one that was rejected.
void GridSettingsSheet::synchronize()
{
    {
        // Without the blocker, setValue would run the slider's handler, which clears the opacity
        // field's modified flag and so discards text still being typed. The combo boxes need none,
        // since activated does not fire for setCurrentIndex.
        const QSignalBlocker blocker(opacitySlider);
        opacitySlider->setValue(appearance.opacity);
    }
    const auto show = [](QLineEdit *field, int value) {
        // Leaves text alone while the user is typing it; a field that is unfocused or unmodified
        // takes the stored value.
        if (!(field->hasFocus() && field->isModified()))
            field->setText(QString::number(value));
    };
    show(opacityField, appearance.opacity);
    show(spacingField, grid.spacing);
    show(subdivisionsField, grid.subdivisions);
    const auto presetAt = std::find(allGridPresets.begin(), allGridPresets.end(), appearance.preset);
    if (presetAt != allGridPresets.end())
        presetBox->setCurrentIndex(int(presetAt - allGridPresets.begin()));
    const auto styleAt = std::find(allGridStyles.begin(), allGridStyles.end(), appearance.style);
    if (styleAt != allGridStyles.end())
        styleBox->setCurrentIndex(int(styleAt - allGridStyles.begin()));
    // The swatch reads the colour when it paints, so a repaint is all it needs.
    colorSwatch->update();
    const QLocale here = locale();
    if (valid()) {
        // Only done for a valid grid, where subdivisions are at least 1. For 100 and 1 the text is
        // "100.00" with a point as separator: the loop removes two zeros and stops at the
        // separator, so the zeros of 100 survive, and the next step removes the separator.
        QString distance = here.toString(double(grid.spacing) / grid.subdivisions, 'f', 2);
        const QString point = here.decimalPoint();
        // Two decimals, less the trailing zeros and then a trailing separator: 8, 33.33, 2.5.
        while (distance.endsWith(here.zeroDigit()))
            distance.chop(here.zeroDigit().size());
        if (distance.endsWith(point))
            distance.chop(point.size());
        note->setText(QStringLiteral("A subdivision every %1 pixels.").arg(distance));
        note->setForegroundRole(QPalette::PlaceholderText);
    } else {
        // The limits are written in the widget's locale, so 4096 may carry a group separator.
        note->setText(QStringLiteral("Use gridlines every %1–%2 pixels and %3–%4 subdivisions, no more than the "
                                     "pixels between gridlines.")
                          .arg(here.toString(kMinimumSpacing), here.toString(kMaximumSpacing),
                               here.toString(1), here.toString(kMaximumSubdivisions)));
        note->setForegroundRole(QPalette::BrightText);
    }
    // Every spacing change ends here, which keeps OK in step with valid().
    okButton->setEnabled(valid());
}
