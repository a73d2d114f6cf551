// The sheet's frame: construction by kind, synchronizing with the open edit, and the writes.
#include "filters/widgets/FilterSheet.h"

#include "app/RunLogged.h"
#include "filters/FilterEdit.h"
#include "filters/widgets/CameraRawControls.h"
#include "filters/widgets/CurvesControls.h"
#include "filters/widgets/GradientMapControls.h"
#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"
#include "widgets/NativeShortcut.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Creates the shared widgets, builds the rows for the open edit's kind, then lays out the notices
// and buttons beneath them. Signals from the session are connected last, once everything
// synchronize() touches exists.
FilterSheet::FilterSheet(EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , session(session)
{
    // Has to come before the switch, because the row builders append to this layout.
    layout = new QVBoxLayout(this);

    previewBox = new QCheckBox(QStringLiteral("Preview"), this);
    errorLabel = words(QString(), false, this);
    limitedLabel = words(QStringLiteral("Limited to the selection"), true, this);
    spinner = new QProgressBar(this);
    activityLabel = words(QString(), true, this);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    okButton = new QPushButton(QStringLiteral("OK"), this);

    // Without an open edit the kind is empty: the comparison below is then false, giving the width
    // of 380, and the switch falls back to the Gaussian Blur row.
    const std::optional<FilterKind> kind =
        session.filterEdit ? std::optional(session.filterEdit->kind) : std::nullopt;
    setFixedWidth(kind == FilterKind::cameraRaw ? 440 : 380);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    const QString px = QStringLiteral("px");
    const QString percent = QStringLiteral("%");
    const QString degrees = QStringLiteral("°");
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new FilterKind that has no rows yet.
    switch (kind.value_or(FilterKind::gaussianBlur)) {
    case FilterKind::gaussianBlur:
        // The trailing arguments are the range, unit, number of decimals and whether the slider is
        // logarithmic: here 0.1 to 250 px with one decimal, on a logarithmic slider.
        control(QStringLiteral("Radius"), [](FilterSettings &s) -> double & { return s.blurRadius; }, 0.1, 250, px,
                1, true);
        break;
    case FilterKind::motionBlur:
        control(QStringLiteral("Angle"), [](FilterSettings &s) -> double & { return s.motionAngle; }, -90, 90,
                degrees, 0, false);
        control(QStringLiteral("Distance"), [](FilterSettings &s) -> double & { return s.motionDistance; }, 1, 2000,
                px, 0, true);
        break;
    case FilterKind::addNoise:
        control(QStringLiteral("Amount"), [](FilterSettings &s) -> double & { return s.noiseAmount; }, 0.1, 400,
                percent, 1, true);
        noise();
        break;
    case FilterKind::lensCorrection:
        control(QStringLiteral("Remove Distortion"), [](FilterSettings &s) -> double & { return s.lensDistortion; },
                -100, 100, QString(), 0, false);
        layout->addWidget(words(QStringLiteral("Positive straightens lines that bow outward (barrel); negative, "
                                               "lines that bow inward (pincushion)."),
                                true, this));
        break;
    case FilterKind::exposure:
        control(QStringLiteral("Exposure"),
                [](FilterSettings &s) -> double & { return s.exposureSettings.exposure; }, -20, 20, QString(), 2,
                false);
        control(QStringLiteral("Offset"), [](FilterSettings &s) -> double & { return s.exposureSettings.offset; },
                -0.5, 0.5, QString(), 4, false);
        control(QStringLiteral("Gamma"), [](FilterSettings &s) -> double & { return s.exposureSettings.gamma; },
                0.01, 9.99, QString(), 2, true);
        break;
    case FilterKind::grain:
        control(QStringLiteral("Amount"), [](FilterSettings &s) -> double & { return s.grainSettings.amount; }, 0,
                100, QString(), 0, false);
        control(QStringLiteral("Size"), [](FilterSettings &s) -> double & { return s.grainSettings.size; }, 0.5, 20,
                px, 1, true);
        control(QStringLiteral("Roughness"), [](FilterSettings &s) -> double & { return s.grainSettings.roughness; },
                0, 100, QString(), 0, false);
        break;
    case FilterKind::vignette:
        finishing(FilterKind::vignette);
        break;
    case FilterKind::bloomGlow:
        finishing(FilterKind::bloomGlow);
        break;
    case FilterKind::tonalContrast:
        finishing(FilterKind::tonalContrast);
        break;
    case FilterKind::dither:
        dither();
        break;
    case FilterKind::scanlines:
        scanlines();
        break;
    case FilterKind::cameraRaw:
        // The stretch of 1 gives these controls the sheet's spare height.
        layout->addWidget(new CameraRawControls(session, this), 1);
        break;
    case FilterKind::removeBackground:
        background();
        break;
    case FilterKind::contentAwareFill:
        layout->addWidget(words(QStringLiteral("Fill the selection using surrounding pixels from this layer."),
                                false, this));
        break;
    case FilterKind::curves:
        // The editor gets two callbacks instead of values: one reads the curves from the open
        // edit, the other writes them back through update(), which leaves the remaining settings
        // as they are.
        curvesEditor = new CurvesControls([this] { return settings().curves; },
                                          [this](const CurvesSettings &curves) {
                                              update([&](FilterSettings &s) { s.curves = curves; });
                                          },
                                          this);
        layout->addWidget(curvesEditor);
        break;
    case FilterKind::gradientMap:
        // The third callback just opens the color picker. The picked color comes back by another
        // route, when synchronize() sees the session's picker and forwards its color.
        gradientMapEditor = new GradientMapControls(
            [this] { return settings().gradientMapSettings; },
            [this](const GradientMapSettings &map) { update([&](FilterSettings &s) { s.gradientMapSettings = map; }); },
            [this](bool highlights) { this->session.openGradientMapColorPicker(highlights); }, this);
        layout->addWidget(gradientMapEditor);
        break;
    case FilterKind::blackWhite:
        blackWhite();
        break;
    case FilterKind::colorBalance:
        colorBalance();
        break;
    }

    previewBox->setObjectName(QStringLiteral("filterPreview"));
    errorLabel->setObjectName(QStringLiteral("filterError"));
    errorLabel->setForegroundRole(QPalette::BrightText);
    limitedLabel->setObjectName(QStringLiteral("filterLimited"));
    spinner->setObjectName(QStringLiteral("filterSpinner"));
    // An empty range makes QProgressBar show a moving busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 16);
    activityLabel->setObjectName(QStringLiteral("filterActivity"));
    cancelButton->setObjectName(QStringLiteral("filterCancel"));
    // In a dialog an auto-default button becomes the default while it has focus, so Return on a
    // focused Cancel would cancel rather than apply.
    cancelButton->setAutoDefault(false);
    okButton->setObjectName(QStringLiteral("filterOK"));
    okButton->setDefault(true);

    NativeShortcut::bind(*this, okButton, cancelButton);

    // Calls the session directly because update() passes on the edit's existing preview switch,
    // whereas here that switch is what changes. Inside the lambda, this->session is the member; a
    // bare session would name the constructor's parameter, which isn't captured.
    connect(previewBox, &QCheckBox::clicked, this, [this](bool shown) {
        runLogged("switching a filter preview", [&] { this->session.updateFilter(settings(), shown); });
    });
    connect(cancelButton, &QPushButton::clicked, this,
            [this] { runLogged("cancelling a filter", [this] { this->session.cancelFilter(); }); });
    connect(okButton, &QPushButton::clicked, this,
            [this] { runLogged("applying a filter", [this] { this->session.commitFilter({}); }); });

    layout->addWidget(previewBox);
    layout->addWidget(errorLabel);
    layout->addWidget(limitedLabel);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    layout->addWidget(line);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(spinner);
    buttons->addWidget(activityLabel);
    buttons->addWidget(okButton);
    layout->addLayout(buttons);

    // With this as the context object, the connection ends when the sheet is destroyed.
    connect(&session, &EditorSession::changed, this,
            [this] { runLogged("showing a filter", [this] { synchronize(); }); });
    // Shows the initial state now instead of waiting for the session's next change.
    synchronize();
}

// This has to happen in the destructor's body: members such as controls are destroyed right after
// it, and the child widgets later still, in the base class.
FilterSheet::~FilterSheet()
{
    // A field being typed in commits here, while the session still has the edit.
    releaseFocus(*this);
}

// Returns a copy, so a caller can alter the result without touching the open edit.
FilterSettings FilterSheet::settings() const
{
    return session.filterEdit ? session.filterEdit->settings : FilterSettings();
}

// Reads the current settings, lets change alter a copy and submits the whole set, so fields that
// change leaves alone keep their values. change runs before this returns, which is why callers can
// pass lambdas that capture locals by reference.
void FilterSheet::update(const std::function<void(FilterSettings &)> &change)
{
    FilterSettings changed = settings();
    change(changed);
    session.updateFilter(changed, session.filterEdit ? session.filterEdit->showsPreview : true);
}

// Works in two stages: first it passes on any color from the session's picker, then it copies the
// edit into the widgets. The order matters because forwarding a color can change the edit, or
// close it.
void FilterSheet::synchronize()
{
    if (!session.filterEdit)
        return;

    // The open colour picker's colour reaches the filter once per new quantised colour, and
    // once more when the picker closes.
    if (session.colorPicker) {
        // Compared after quantizing, so a picker movement too small to change the quantized color
        // forwards nothing.
        const PaletteColor colour = session.colorPicker->hsb.rgb().quantized();
        // The picking test makes the first pass after opening forward its color even if it happens
        // to equal the value left in pickedColor. Both members are set before the calls below, so
        // if one of those raises changed again, the nested synchronize() finds the color already
        // handled and doesn't recurse further.
        if (!picking || colour != pickedColor) {
            picking = true;
            pickedColor = colour;
            session.previewGradientMapColor();
            session.previewVignetteColor();
            session.previewDitherColor();
        }
    } else if (picking) {
        // Cleared before the final forwarding for the same reason: a nested call must not take
        // this branch again. Resetting pickedColor leaves nothing over for the next picker.
        picking = false;
        pickedColor = PaletteColor();
        session.previewGradientMapColor();
        session.previewVignetteColor();
        session.previewDitherColor();
    }
    // The forwarding above may have closed the edit.
    if (!session.filterEdit)
        return;
    // Taken after the forwarding, since a reference obtained earlier could refer to an edit that
    // has since been closed.
    const FilterEdit &edit = *session.filterEdit;
    // A copy, so the widgets below are all filled from the same settings.
    const FilterSettings current = edit.settings;

    // The section widgets from here on are null unless the constructor built them for this kind,
    // hence the checks.
    if (colorSwatch)
        colorSwatch->update();
    for (Control &row : controls)
        showControl(row, current);
    for (const auto &refresh : refreshers)
        refresh(current);
    if (curvesEditor)
        curvesEditor->synchronize();
    if (gradientMapEditor)
        gradientMapEditor->synchronize();
    if (distributionChoices) {
        // Uses the ids assigned in noise(): 1 for Gaussian, 0 for Uniform.
        if (QAbstractButton *button = distributionChoices->button(current.noiseGaussian ? 1 : 0))
            button->setChecked(true);
    }
    if (monochromaticBox)
        monochromaticBox->setChecked(current.noiseMonochromatic);
    if (qualityChoices) {
        if (QAbstractButton *button = qualityChoices->button(int(current.backgroundQuality)))
            button->setChecked(true);
    }
    for (auto &[box, accessor] : flags) {
        // A flag's accessor returns a mutable reference and so needs a non-const object; this one
        // is a throwaway copy that is just read.
        FilterSettings copy = current;
        box->setChecked(accessor(copy));
    }
    for (const auto &[widget, shows] : visibilityRules)
        widget->setVisible(shows(current));
    alignTitles();

    previewBox->setChecked(edit.showsPreview);
    errorLabel->setText(edit.error.value_or(QString()));
    errorLabel->setVisible(edit.error.has_value());
    // The notice needs a selection, and is held back while adjustmentEditingOriginal is set.
    limitedLabel->setVisible(!session.adjustmentEditingOriginal && session.selection().has_value());

    const bool automatic = isAutomatic(edit.kind);
    // Committing counts as busy for any kind, but rendering does so just for automatic kinds. A
    // non-automatic filter rendering its preview thus shows no spinner.
    const bool busy = edit.isCommitting || (edit.isRendering && automatic);
    spinner->setVisible(busy);
    activityLabel->setVisible(busy);
    activityLabel->setText(edit.isCommitting ? QStringLiteral("Applying…") : QStringLiteral("Working…"));
    // An automatic kind can be applied once its render has finished without an error. Other kinds
    // keep OK enabled even while rendering or showing an error.
    okButton->setEnabled(!automatic || (!edit.isRendering && !edit.error));
    // Disables the sheet as a whole during a commit, Cancel included, so the settings can't be
    // edited from here while they are being applied.
    setEnabled(!edit.isCommitting);
}
