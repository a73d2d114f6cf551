/*
 * Asks for one pixel amount and hands it to the session on OK. The field's text is the only place
 * the amount lives: the slider and a drag on the label write into it, each text change runs
 * refresh, and refresh sets the slider, the note and OK from what amount reads back. The buttons
 * only call the session; the sheet does not close itself.
 */
#include "tools/widgets/SelectionAmountSheet.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"
#include "widgets/NumericScrub.h"
#include "widgets/SheetButtons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

SelectionAmountSheet::SelectionAmountSheet(EditorSession &session, SelectionAmountOperation operation,
                                           QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_maximumAmount(operation == SelectionAmountOperation::Feather ? 250 : 500)
{
    setFixedWidth(380);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto *amountRow = new QHBoxLayout;
    amountRow->setSpacing(10);
    auto *label = new QLabel(QStringLiteral("Amount"), this);
    label->setMinimumWidth(60);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("amountSlider"));
    m_slider->setRange(1, m_maximumAmount);
    label->setBuddy(m_slider);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("amountField"));
    m_field->setAccessibleName(QStringLiteral("Amount"));
    m_field->setPlaceholderText(QStringLiteral("Amount"));
    m_field->setFixedWidth(56);
    m_field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const int stored = operation == SelectionAmountOperation::Expand     ? session.selectionExpandAmount
                       : operation == SelectionAmountOperation::Contract ? session.selectionContractAmount
                                                                         : session.selectionFeatherAmount;
    // This happens before textChanged is connected, so the refresh at the end of the constructor
    // is what first brings the slider, the note and OK in line with the stored amount.
    m_field->setText(QString::number(stored));
    amountRow->addWidget(label);
    amountRow->addWidget(m_slider, 1);
    amountRow->addWidget(m_field);
    amountRow->addSpacing(2);
    amountRow->addWidget(new QLabel(QStringLiteral("px"), this));
    layout->addLayout(amountRow);

    m_note = new QLabel(QStringLiteral("Enter a whole number from 1 to %1 px.").arg(m_maximumAmount), this);
    m_note->setObjectName(QStringLiteral("amountNote"));
    m_note->setForegroundRole(QPalette::PlaceholderText);
    QFont noteFont = m_note->font();
    noteFont.setPixelSize(12);
    m_note->setFont(noteFont);
    QSizePolicy keepPlace = m_note->sizePolicy();
    // The hidden note keeps its space, so the rows do not jump when an entry turns valid or
    // invalid.
    keepPlace.setRetainSizeWhenHidden(true);
    m_note->setSizePolicy(keepPlace);
    layout->addWidget(m_note);

    const SheetButtons buttons =
        addSheetButtons(*this, *layout, QStringLiteral("amountCancel"), QStringLiteral("amountOK"));
    QPushButton *cancel = buttons.cancel;
    m_ok = buttons.ok;

    NumericScrub::Options scrub;
    scrub.sensitivity = 1;
    scrub.minimum = 1;
    scrub.maximum = m_maximumAmount;
    scrub.increment = 1;
    // A drag that starts from an unusable entry counts from 1.
    scrub.current = [this] { return double(amount().value_or(1)); };
    scrub.onChange = [this](double value) { m_field->setText(QString::number(std::lround(value))); };
    new NumericScrub(label, std::move(scrub));

    connect(m_slider, &QSlider::valueChanged, this, [this](int value) { m_field->setText(QString::number(value)); });
    connect(m_field, &QLineEdit::textChanged, this, [this] { runLogged("checking the amount", [this] { refresh(); }); });
    connect(cancel, &QPushButton::clicked, this, [this] {
        runLogged("cancelling the amount", [this] { m_session.setSelectionAmountOperation(std::nullopt); });
    });
    connect(m_ok, &QPushButton::clicked, this, [this] {
        runLogged("confirming the amount", [this] {
            // The text is read again at the click, so a number outside the range never reaches the
            // session from here.
            if (const std::optional<int> value = amount())
                m_session.confirmSelectionAmount(*value);
        });
    });
    refresh();
}

std::optional<int> SelectionAmountSheet::amount() const
{
    // For Feather, 250 passes and 251 gives none. An empty text, letters or a number too big for
    // an int fail in toInt and give none as well.
    bool ok = false;
    const int value = m_field->text().toInt(&ok, 10);
    if (!ok || value < 1 || value > m_maximumAmount)
        return std::nullopt;
    return value;
}

void SelectionAmountSheet::refresh()
{
    const std::optional<int> value = amount();
    {
        // Without the blocker the slider would overwrite the entry: clearing a field that held 40
        // moves the slider to 1, and its valueChanged would put 1 into the field while the user is
        // still typing.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(value.value_or(1));
    }
    m_note->setVisible(!value);
    m_ok->setEnabled(value.has_value());
}

void SelectionAmountSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_field->setFocus();
}
