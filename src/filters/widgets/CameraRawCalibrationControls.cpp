/*
 * Builds a column of calibration controls and keeps it in step with the session's camera-raw
 * settings. Edits travel one way: a picker choice or a row's setter passes a change function to
 * CameraRawPage::write, which is given the session. Display travels the other way: synchronize
 * reads the settings back through CameraRawPage::raw whenever the session reports a change. No
 * calibration value is stored in the widget, so a new control needs both a write path and a place
 * in synchronize.
 */
#include "filters/widgets/CameraRawCalibrationControls.h"

#include "app/RunLogged.h"
#include "filters/widgets/CameraRawPage.h"
#include "filters/widgets/CameraRawRow.h"
#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

CameraRawCalibrationControls::CameraRawCalibrationControls(EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , session(session)
{
    process = new QComboBox(this);
    summaryLabel = CameraRawPage::text(QString(), 10, true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // Items are added in enum order, so a picker index and its CameraRawProcessVersion value are
    // the same number; both casts in this class rely on that.
    for (int v = 0; v <= 5; ++v)
        process->addItem(rawValue(CameraRawProcessVersion(v)));
    process->setObjectName(QStringLiteral("processVersion"));
    process->setToolTip(QStringLiteral(
        "Chooses how strongly the calibration sliders below are applied. Version 6 is the current default."));
    layout->addLayout(CameraRawPage::labelled(QStringLiteral("Process"), process, this));
    // activated comes from user choices only, so the setCurrentIndex call in synchronize cannot
    // write back to the session.
    connect(process, &QComboBox::activated, this, [this](int index) {
        runLogged("choosing the process version", [&] {
            CameraRawPage::write(this->session, [index](CameraRawSettings &s) {
                s.calibration.processVersion = CameraRawProcessVersion(index);
            });
        });
    });
    summaryLabel->setObjectName(QStringLiteral("processSummary"));
    layout->addWidget(summaryLabel);

    using Member = double CameraRawCalibrationSettings::*;
    const auto title = [&](const char *words) { layout->addWidget(CameraRawPage::text(QString::fromUtf8(words), 11, false)); };
    // The getter and setter outlive the constructor, so they take the member pointer by value; one
    // pair of lambdas then serves each slider.
    const auto row = [&](const char *key, const char *name, Member member, const char *toolTip) {
        CameraRawRow *r = CameraRawPage::rounded(
            QString::fromUtf8(key), QString::fromUtf8(name), QString::fromUtf8(toolTip), -100, 100,
            [this, member] { return CameraRawPage::raw(this->session).calibration.*member; },
            [this, member](double v) {
                CameraRawPage::write(this->session, [&](CameraRawSettings &s) { s.calibration.*member = v; });
            },
            this);
        layout->addWidget(r);
        rows.append(r);
    };
    title("Shadows");
    row("shadowTint", "Tint", &CameraRawCalibrationSettings::shadowTint, "Adds green or magenta to the darkest tones.");
    title("Red Primary");
    row("redHue", "Hue", &CameraRawCalibrationSettings::redHue, "Shifts how red is interpreted.");
    row("redSaturation", "Saturation", &CameraRawCalibrationSettings::redSaturation,
        "Strengthens or weakens the red primary.");
    title("Green Primary");
    row("greenHue", "Hue", &CameraRawCalibrationSettings::greenHue, "Shifts how green is interpreted.");
    row("greenSaturation", "Saturation", &CameraRawCalibrationSettings::greenSaturation,
        "Strengthens or weakens the green primary.");
    title("Blue Primary");
    row("blueHue", "Hue", &CameraRawCalibrationSettings::blueHue, "Shifts how blue is interpreted.");
    row("blueSaturation", "Saturation", &CameraRawCalibrationSettings::blueSaturation,
        "Strengthens or weakens the blue primary.");

    // With this as context, Qt drops the connection when the widget is destroyed.
    connect(&session, &EditorSession::changed, this, [this] {
        runLogged("showing the calibration page", [&] { synchronize(); });
    });
    synchronize();
}

CameraRawCalibrationControls::~CameraRawCalibrationControls()
{
    // Has to run in the destructor body, while the child widgets still exist; the QWidget base
    // deletes them afterwards.
    releaseFocus(*this);
}

void CameraRawCalibrationControls::synchronize()
{
    const CameraRawProcessVersion version = CameraRawPage::raw(session).calibration.processVersion;
    {
        const QSignalBlocker blocker(process);
        process->setCurrentIndex(int(version));
    }
    const QString words = summary(version);
    // The label starts empty, so the first non-empty summary sets text and tool tip together.
    if (summaryLabel->text() != words) {
        summaryLabel->setText(words);
        summaryLabel->setToolTip(words);
    }
    for (CameraRawRow *r : std::as_const(rows))
        r->synchronize();
}
