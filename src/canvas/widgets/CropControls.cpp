/*
 * Builds the crop bar's widgets and keeps them in step with the session. A user action calls
 * straight into the session; whenever the session emits changed, synchronize rereads it and writes
 * the widgets, never the session. The constructor ends with one synchronize call, so the bar is
 * right before the first signal arrives.
 */
#include "canvas/widgets/CropControls.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

CropControls::CropControls(EditorSession &session, QWidget *parent)
    : ToolHeaderBar(QStringLiteral("Crop"), parent),
      session(session),
      ratioBox(new QComboBox(this)),
      sizeLabel(new QLabel(this)),
      cancelButton(new QPushButton(QStringLiteral("Cancel"), this)),
      applyButton(new QPushButton(QStringLiteral("Apply Crop"), this))
{
    row->setSpacing(14);

    auto *ratioGroup = new QWidget(this);
    ratioGroup->setFixedWidth(170);
    auto *ratioRow = new QHBoxLayout(ratioGroup);
    ratioRow->setContentsMargins(0, 0, 0, 0);
    auto *ratioLabel = new QLabel(QStringLiteral("Ratio"), ratioGroup);
    ratioLabel->setBuddy(ratioBox);
    ratioRow->addWidget(ratioLabel);
    ratioRow->addWidget(ratioBox, 1);
    // These texts are also the values exchanged with the session: the chosen one goes to
    // setCropRatioChoice, and synchronize selects the entry equal to cropRatioChoice.
    for (const char *choice : {"Free", "Original", "1:1", "4:3", "3:4", "16:9", "9:16"})
        ratioBox->addItem(QString::fromLatin1(choice));

    ratioBox->setObjectName(QStringLiteral("cropRatio"));
    sizeLabel->setObjectName(QStringLiteral("cropSize"));
    cancelButton->setObjectName(QStringLiteral("cropCancel"));
    applyButton->setObjectName(QStringLiteral("cropApply"));

    // activated fires only on a user's choice, so setCurrentText in synchronize can't call back
    // into the session.
    connect(ratioBox, &QComboBox::activated, this, [this](int index) {
        runLogged("choosing the crop ratio", [&] {
            const QString text = ratioBox->itemText(index);
            if (text == this->session.cropRatioChoice)
                return;
            this->session.setCropRatioChoice(text);
            this->session.changeCropRatio();
        });
    });
    connect(cancelButton, &QPushButton::clicked, this,
            [this] { runLogged("cancelling the crop", [&] { this->session.cancelCrop(); }); });
    connect(applyButton, &QPushButton::clicked, this,
            [this] { runLogged("applying the crop", [&] { this->session.commitCrop({}); }); });

    // Index of the last item already in the row, read before anything is inserted. With 2 items it
    // is 1: the ratio goes in at 1, the size at 2, that last item moves to 3, and the buttons
    // follow it.
    const int stretch = row->count() - 1;
    row->insertWidget(stretch, ratioGroup);
    row->insertWidget(stretch + 1, sizeLabel);
    row->addWidget(cancelButton);
    row->addWidget(applyButton);

    connect(&session, &EditorSession::changed, this, &CropControls::synchronize);
    synchronize();
}

void CropControls::synchronize()
{
    ratioBox->setCurrentText(session.cropRatioChoice);
    const std::optional<QRectF> &crop = session.cropRect;
    if (crop) {
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        // The casts drop fractions: 1920.7 by 1080 reads "1,920 × 1,080 px".
        sizeLabel->setText(QStringLiteral("%1 × %2 px")
                               .arg(english.toString(qint64(crop->width())), english.toString(qint64(crop->height()))));
    }
    sizeLabel->setVisible(crop.has_value());
    cancelButton->setEnabled(crop.has_value());
    applyButton->setEnabled(crop.has_value());
    // Disabled (after a crop is applied) they still read "Cancel" and "Apply Crop": the theme's
    // disabled button text is hardly apart from the button itself.
    const QColor legible = palette().color(QPalette::Active, QPalette::PlaceholderText);
    for (QPushButton *button : {cancelButton, applyButton}) {
        // Compared first, so that a session change does not set the same palette again.
        if (button->palette().color(QPalette::Disabled, QPalette::ButtonText) != legible) {
            QPalette shown = button->palette();
            shown.setColor(QPalette::Disabled, QPalette::ButtonText, legible);
            button->setPalette(shown);
        }
    }
    // A disabled parent disables its children, so this outweighs the button states set above.
    setEnabled(session.document.has_value() && !session.showsBusyIndicator);
}
