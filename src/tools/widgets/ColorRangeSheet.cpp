/*
 * Draws the preview and builds the panel for selecting by colour. Data goes round in a loop: a
 * control's handler calls a setter on the session, and the session's changed() signal runs
 * synchronize(), which copies the colorRange record back into the controls. That record is absent
 * while the mode is off, so the code here that reads it tests for it first. Feedback is cut in two
 * ways: the slider's signals are blocked during the copy, and Invert listens to a signal that
 * setChecked() does not emit.
 */
#include "tools/widgets/ColorRangeSheet.h"

#include "app/RunLogged.h"
#include "canvas/EyedropperIcon.h"
#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"
#include "widgets/NumericScrub.h"
#include "widgets/SampleButton.h"
#include "widgets/SampleEyedropper.h"
#include "widgets/SheetButtons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace {

QString hueModeTip(HueSampleMode mode)
{
    switch (mode) {
    case HueSampleMode::sample:
        return QStringLiteral("Click the image to select that color");
    case HueSampleMode::add:
        return QStringLiteral("Click the image to add that color to the selection");
    case HueSampleMode::remove:
        return QStringLiteral("Click the image to take that color out of the selection");
    }
    // Reached when the value matches none of the cases above; the switch has no default, so a
    // compiler can warn about a newly added mode.
    throw std::logic_error("unknown sample mode");
}


} // namespace

RangePreview::RangePreview(const EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
{
}

void RangePreview::paintEvent(QPaintEvent * /*event*/)
{
    // Black goes down first, so with the mode off or no preview computed yet the widget still
    // shows a framed black box.
    runLogged("painting the colour range preview", [this] {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (m_session.colorRange && !m_session.colorRange->preview.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // The image is stretched to the widget whatever its own size, so its proportions rest
            // on the fixed size chosen in the sheet's constructor.
            painter.drawImage(QRectF(rect()), m_session.colorRange->preview);
        }
        QColor frame(Qt::white);
        frame.setAlpha(0x33);
        painter.setPen(QPen(QBrush(frame), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the 1-pixel pen on the outermost pixels: at 292 x 200 the
        // lines run from 0.5 to 291.5 and from 0.5 to 199.5, so nothing is cut off at the edge.
        painter.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
    });
}

ColorRangeSheet::ColorRangeSheet(EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
{
    setFixedWidth(340);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto *samplers = new QHBoxLayout;
    samplers->setSpacing(6);
    // Button i belongs to mode i, and synchronize() relies on that pairing. m_samplers has three
    // slots, so a longer mode list needs a larger array.
    for (size_t i = 0; i < allHueSampleModes.size(); ++i) {
        const HueSampleMode mode = allHueSampleModes[i];
        auto *button = new SampleButton(
            [mode](QPainter &painter, const QColor &colour) { sampleEyedropper(painter, mode, colour); }, this);
        button->setObjectName(QStringLiteral("colorRange") + rawValue(mode));
        button->setAccessibleName(rawValue(mode) + QStringLiteral(" color"));
        button->setToolTip(hueModeTip(mode));
        connect(button, &SampleButton::clicked, this, [this, mode] {
            runLogged("choosing the colour range sample mode", [&] { m_session.setHueSampleMode(mode); });
        });
        m_samplers[i] = button;
        samplers->addWidget(button);
    }
    samplers->addStretch(1);
    layout->addLayout(samplers);

    m_preview = new RangePreview(session, this);
    m_preview->setObjectName(QStringLiteral("colorRangePreview"));
    QSize previewSize(292, 200);
    // Fits the sample inside 292 x 200 by the smaller of the two ratios, where 292 is the sheet's
    // 340 less its two 24-pixel margins. A 584 x 200 sample gives min(0.5, 1) = 0.5, hence 292 x
    // 100; a 146 x 50 one is enlarged by 2 to the same size. This is worked out once, when the
    // sheet is made.
    if (session.colorRange && !session.colorRange->sample.isNull()) {
        const QImage &sample = session.colorRange->sample;
        const double s = std::min(292.0 / sample.width(), 200.0 / sample.height());
        previewSize = QSize(int(std::lround(sample.width() * s)), int(std::lround(sample.height() * s)));
    }
    m_preview->setFixedSize(previewSize);
    layout->addWidget(m_preview, 0, Qt::AlignHCenter);

    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("colorRangeCaption"));
    m_caption->setWordWrap(true);
    QFont captionFont = m_caption->font();
    captionFont.setPixelSize(12);
    m_caption->setFont(captionFont);
    m_caption->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_caption);

    auto *fuzzinessRow = new QWidget(this);
    fuzzinessRow->setToolTip(QStringLiteral("How far a color may be from the picked ones and still be selected"));
    auto *row = new QHBoxLayout(fuzzinessRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *label = new QLabel(QStringLiteral("Fuzziness"), fuzzinessRow);
    m_slider = new QSlider(Qt::Horizontal, fuzzinessRow);
    m_slider->setObjectName(QStringLiteral("fuzzinessSlider"));
    m_slider->setRange(0, 200);
    label->setBuddy(m_slider);
    m_field = new PickerField([this] { commitField(); }, {}, fuzzinessRow);
    m_field->setObjectName(QStringLiteral("fuzzinessField"));
    m_field->setAccessibleName(QStringLiteral("Fuzziness"));
    m_field->setPlaceholderText(QStringLiteral("Fuzziness"));
    m_field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_field->setFixedWidth(48);
    row->addWidget(label);
    row->addWidget(m_slider, 1);
    row->addWidget(m_field);
    layout->addWidget(fuzzinessRow);

    NumericScrub::Options scrub;
    scrub.sensitivity = 1;
    scrub.minimum = 0;
    scrub.maximum = 200;
    // The fallback of 40 keeps this callback usable when the mode is off.
    scrub.current = [this] { return m_session.colorRange ? m_session.colorRange->fuzziness : 40.0; };
    scrub.onChange = [this](double value) {
        runLogged("dragging the fuzziness", [&] {
            // Drops a half-typed number. synchronize() leaves a focused, modified field alone, so
            // without this the old text would stay while the value moves.
            m_field->setModified(false);
            m_session.setColorRangeFuzziness(value);
        });
    };
    new NumericScrub(label, std::move(scrub));
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        runLogged("moving the fuzziness", [&] {
            m_field->setModified(false);
            m_session.setColorRangeFuzziness(value);
        });
    });

    m_invert = new QCheckBox(QStringLiteral("Invert"), this);
    m_invert->setObjectName(QStringLiteral("colorRangeInvert"));
    m_invert->setToolTip(QStringLiteral("Select everything except those colors, such as all but a green screen"));
    // clicked comes from the user and not from setChecked(), so synchronize() can set the box
    // without writing to the session again.
    connect(m_invert, &QCheckBox::clicked, this, [this](bool checked) {
        runLogged("inverting the colour range", [&] { m_session.setColorRangeInvert(checked); });
    });
    layout->addWidget(m_invert);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("colorRangeError"));
    m_error->setWordWrap(true);
    m_error->setForegroundRole(QPalette::BrightText);
    layout->addWidget(m_error);

    const SheetButtons buttons =
        addSheetButtons(*this, *layout, QStringLiteral("colorRangeCancel"), QStringLiteral("colorRangeOK"));
    QPushButton *cancel = buttons.cancel;
    m_ok = buttons.ok;
    connect(cancel, &QPushButton::clicked, this,
            [this] { runLogged("cancelling the colour range", [this] { m_session.cancelColorRange(); }); });
    connect(m_ok, &QPushButton::clicked, this,
            [this] { runLogged("committing the colour range", [this] { m_session.commitColorRange(); }); });

    // Connected once the controls exist, because synchronize() uses their pointers unchecked. The
    // direct call below gives them their first values without waiting for a signal.
    connect(&m_session, &EditorSession::changed, this, &ColorRangeSheet::synchronize);
    synchronize();
}

ColorRangeSheet::~ColorRangeSheet()
{
    // Done in the destructor body, while the members are still valid. The child widgets are
    // destroyed later, in ~QWidget, when a callback into commitField() would find the sheet's own
    // part gone.
    releaseFocus(*this);
}

// Passes on a typed number and then shows what the session holds. Text that is not a number in the
// widget's locale, such as "abc", is replaced by the current value. No range check happens here:
// 250 goes to the session as typed.
void ColorRangeSheet::commitField()
{
    bool ok = false;
    const double number = locale().toDouble(m_field->text(), &ok);
    // The field shows whole numbers, so 12.6 appears as 13; testing isModified() stops an
    // untouched field from writing that 13 back. isfinite() is needed because text such as "inf"
    // can parse successfully.
    if (m_field->isModified() && ok && std::isfinite(number))
        m_session.setColorRangeFuzziness(number);
    // Must come before synchronize(), which would otherwise take the text for unfinished typing
    // and keep it.
    m_field->setModified(false);
    synchronize();
}

void ColorRangeSheet::synchronize()
{
    runLogged("showing the colour range", [this] {
        if (!m_session.colorRange)
            return;
        const ColorRangeEdit &edit = *m_session.colorRange;
        // A held mode takes precedence over the chosen one while it is set; once it is empty the
        // buttons return to sampleMode.
        const HueSampleMode shown = edit.heldMode.value_or(edit.sampleMode);
        for (size_t i = 0; i < allHueSampleModes.size(); ++i)
            m_samplers[i]->setChecked(allHueSampleModes[i] == shown);
        m_caption->setText(edit.pickedColors.empty()
                               ? QStringLiteral("Click the image to pick the color to select.")
                               : QStringLiteral("Shift-click adds a color, Alt-click takes one away."));
        {
            // Without the blocker setValue() would run the valueChanged handler, which would write
            // the whole number back, turning 12.6 into 12, and clear the flag that protects
            // half-typed text.
            const QSignalBlocker blocker(m_slider);
            m_slider->setValue(int(edit.fuzziness));
        }
        // Text being typed survives a changed() that arrives meanwhile. A field with focus but no
        // edits is still refreshed.
        if (!(m_field->hasFocus() && m_field->isModified()))
            m_field->setText(locale().toString(edit.fuzziness, 'f', 0));
        m_invert->setChecked(edit.invert);
        m_error->setText(edit.error.value_or(QString()));
        m_error->setVisible(edit.error.has_value());
        // Only schedules a repaint; paintEvent() fetches the preview from the session itself.
        m_preview->update();
    });
}
