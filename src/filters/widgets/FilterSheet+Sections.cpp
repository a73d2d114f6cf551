// The Add Noise and Remove Background sections of the sheet.
#include "filters/widgets/FilterSheet.h"

#include "app/RunLogged.h"

#include <QAbstractSlider>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Makes one checkable segment of a choice row, owned by parent. The expanding width policy lets
// the segments share the row. Checking one does not uncheck the others until the caller puts them
// in a QButtonGroup, which is exclusive by default.
QToolButton *choice(const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

void FilterSheet::noise()
{
    auto *container = new QWidget(this);
    auto *row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new QLabel(QStringLiteral("Distribution"), container));
    // Kept as a member because synchronize() looks up the button to check by its id.
    distributionChoices = new QButtonGroup(this);
    // Ids follow the order of the list: Uniform is 0 and Gaussian is 1. The click handler and
    // synchronize() both rely on this mapping, so reordering the list means changing them too.
    int id = 0;
    for (const auto &[text, name] : {std::pair{QStringLiteral("Uniform"), QStringLiteral("uniformChoice")},
                                     std::pair{QStringLiteral("Gaussian"), QStringLiteral("gaussianChoice")}}) {
        QToolButton *button = choice(text, container);
        button->setObjectName(name);
        distributionChoices->addButton(button, id++);
        row->addWidget(button);
    }
    // idClicked answers user clicks and not setChecked(), so synchronize() can check a button
    // without causing another write.
    connect(distributionChoices, &QButtonGroup::idClicked, this, [this](int clicked) {
        runLogged("choosing a noise distribution",
                  [&] { update([&](FilterSettings &s) { s.noiseGaussian = clicked == 1; }); });
    });
    layout->addWidget(container);

    monochromaticBox = new QCheckBox(QStringLiteral("Monochromatic"), this);
    monochromaticBox->setObjectName(QStringLiteral("monochromatic"));
    // Uses clicked rather than toggled, for the same reason: synchronize() calls setChecked() on
    // this box.
    connect(monochromaticBox, &QCheckBox::clicked, this, [this](bool on) {
        runLogged("switching monochromatic noise", [&] { update([&](FilterSettings &s) { s.noiseMonochromatic = on; }); });
    });
    layout->addWidget(monochromaticBox);
}

void FilterSheet::background()
{
    layout->addWidget(words(QStringLiteral("Hide the background behind a layer mask, keeping the foreground "
                                           "subjects. The pixels stay, so the background can be painted back at "
                                           "any time."),
                            false, this));

    auto *quality = new QWidget(this);
    quality->setObjectName(QStringLiteral("backgroundQuality"));
    quality->setAccessibleName(QStringLiteral("Quality"));
    quality->setToolTip(QStringLiteral("Basic is quick; Advanced refines the mask against the layer's own detail, "
                                       "for hair and fur"));
    auto *row = new QHBoxLayout(quality);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    qualityChoices = new QButtonGroup(this);
    // The enum's integer value serves as the button id, which the handler below casts back and
    // synchronize() uses to find the button.
    for (const BackgroundQuality each : allBackgroundQualities) {
        QToolButton *button = choice(rawValue(each), quality);
        qualityChoices->addButton(button, int(each));
        row->addWidget(button);
    }
    connect(qualityChoices, &QButtonGroup::idClicked, this, [this](int clicked) {
        runLogged("choosing a background quality",
                  [&] { update([&](FilterSettings &s) { s.backgroundQuality = BackgroundQuality(clicked); }); });
    });
    layout->addWidget(quality);

    // Remembers where the next three rows start, so the loop below finds them even if other rows
    // come before them.
    const std::size_t first = controls.size();
    control(QStringLiteral("Refine"), [](FilterSettings &s) -> double & { return s.backgroundRefine; }, 0, 40,
            QStringLiteral("px"), 0, false);
    control(QStringLiteral("Contrast"), [](FilterSettings &s) -> double & { return s.backgroundContrast; }, 0, 100,
            QStringLiteral("%"), 0, false);
    control(QStringLiteral("Shift Edge"), [](FilterSettings &s) -> double & { return s.backgroundShiftEdge; }, -10,
            10, QStringLiteral("px"), 0, false);
    // In the order of the three control() calls above, since the loop pairs tips and rows by
    // position.
    const QString tips[] = {
        QStringLiteral("Pull the mask onto the image's own edges, which recovers hair and fur"),
        QStringLiteral("Clear the haze that leaves background showing through thin areas"),
        QStringLiteral("Shrink the mask to drop the rim of background color around the subject, or grow it"),
    };
    // The count covers the three rows and three tips; adding a refinement means changing all of
    // these together. at() throws if a row is missing.
    for (std::size_t i = 0; i < 3; ++i) {
        QWidget *refinement = controls.at(first + i).slider->parentWidget();
        refinement->setToolTip(tips[i]);
        // synchronize() evaluates this rule on each refresh, so choosing Advanced reveals the rows
        // and leaving it hides them. Hiding changes no setting: the refinement values stay in the
        // edit.
        visibilityRules.emplace_back(refinement, [](const FilterSettings &s) {
            return s.backgroundQuality == BackgroundQuality::advanced;
        });
    }
}
