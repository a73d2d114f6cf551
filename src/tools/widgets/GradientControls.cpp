/*
 * Paints the gradient swatch and builds the gradient tool's header bar. A handler that edits a
 * setting copies the session's whole GradientSettings, alters one member and hands the copy to
 * setGradientSettings(); changed() then runs synchronize(), which shows the session's values
 * again. Opacity is stored as a fraction and scaled at the controls: thousandths on the slider,
 * percent in the field, unscaled for the label drag.
 */
#include "tools/widgets/GradientControls.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"
#include "tools/widgets/SelectionAmountField.h"
#include "widgets/NumericScrub.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <cmath>
#include <functional>

namespace {

const QString shapeTip = QStringLiteral("Linear runs along the line; Radial spreads out from the start point");

} // namespace

GradientSwatch::GradientSwatch(const EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("gradientSwatch"));
    setFixedSize(56, 18);
}

void GradientSwatch::paintEvent(QPaintEvent * /*event*/)
{
    // Paints from back to front: white, grey checks, the colour ramp, then the outline. The checks
    // show through wherever the ramp's colours are partly transparent.
    runLogged("painting the gradient swatch", [this] {
        const int w = width();
        const int h = height();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, w, h), 3, 3);
        painter.setClipPath(clip);
        painter.fillRect(QRectF(0, 0, w, h), Qt::white);
        const QColor check = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.45f);
        // Covers the widget in 4-pixel squares, filling those whose indices add up to an even
        // number. At 56 x 18 that is 14 columns and 5 rows; the last row starts at 16 and reaches
        // past the bottom edge, where it is cut off.
        for (int j = 0; 4 * j <= h - 1; ++j) {
            for (int i = 0; 4 * i <= w - 1; ++i) {
                if ((i + j) % 2 == 0)
                    painter.fillRect(QRectF(4 * i, 4 * j, 4, 4), check);
            }
        }
        // Fetched at each paint, so the swatch stores no colours and an update() is enough to
        // refresh it.
        const std::array<QColor, 2> colors = m_session.gradientColors(false);
        QLinearGradient ramp(QPointF(0, 0), QPointF(w, 0));
        ramp.setColorAt(0, colors[0]);
        ramp.setColorAt(1, colors[1]);
        painter.fillRect(QRectF(0, 0, w, h), ramp);
        // The clip ends here so that it cannot trim the outline's antialiased edge.
        painter.setClipping(false);
        QPen pen(QColor(0, 0, 0, 128), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The path is inset by half the pen's width and its radius is 2.5, so the stroke's outer
        // edge has radius 3 and matches the clipped fill.
        painter.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 2.5, 2.5);
    });
}

// Makes one of the two shape buttons and puts it in m_shapes, which must already exist. The group
// is exclusive by default, so checking one button unchecks the other.
QToolButton *GradientControls::shape(const QString &objectName, const QString &text, bool radial)
{
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setText(text);
    button->setCheckable(true);
    button->setToolTip(shapeTip);
    m_shapes->addButton(button);
    connect(button, &QToolButton::clicked, this, [this, radial] {
        runLogged("choosing a gradient shape", [&] {
            GradientSettings settings = m_session.gradientSettings;
            settings.shape = radial ? GradientShape::radial : GradientShape::linear;
            m_session.setGradientSettings(settings);
        });
    });
    return button;
}

GradientControls::GradientControls(EditorSession &session, QWidget *parent)
    : ToolHeaderBar(QStringLiteral("Gradient"), parent)
    , m_session(session)
{
    // The handlers below capture this helper by value, since the local variable ends with the
    // constructor while they live on.
    const auto change = [this](const std::function<void(GradientSettings &)> &edit) {
        GradientSettings settings = m_session.gradientSettings;
        edit(settings);
        m_session.setGradientSettings(settings);
    };

    m_shapes = new QButtonGroup(this);
    m_linear = shape(QStringLiteral("gradientLinear"), rawValue(GradientShape::linear), false);
    m_radial = shape(QStringLiteral("gradientRadial"), rawValue(GradientShape::radial), true);
    m_swatch = new GradientSwatch(session, this);

    m_style = new QComboBox(this);
    m_style->setObjectName(QStringLiteral("gradientStyle"));
    for (const GradientStyle style : allGradientStyles)
        m_style->addItem(rawValue(style));
    // activated is sent for a user's choice and not for setCurrentIndex(), so synchronize() causes
    // no write here.
    connect(m_style, &QComboBox::activated, this, [change](int index) {
        runLogged("choosing a gradient style", [&] {
            // The items were added in the order of allGradientStyles, so the index leads straight
            // to the style; the test also keeps out -1, Qt's index for no item.
            if (index >= 0 && size_t(index) < allGradientStyles.size())
                change([&](GradientSettings &s) { s.style = allGradientStyles[size_t(index)]; });
        });
    });

    m_reverse = new QCheckBox(QStringLiteral("Reverse"), this);
    m_reverse->setObjectName(QStringLiteral("gradientReverse"));
    connect(m_reverse, &QCheckBox::clicked, this, [change](bool checked) {
        runLogged("reversing the gradient", [&] { change([&](GradientSettings &s) { s.reverse = checked; }); });
    });

    m_opacitySlider = new QSlider(Qt::Horizontal, this);
    m_opacitySlider->setObjectName(QStringLiteral("gradientOpacitySlider"));
    // In thousandths: 10 is 1% and 1000 is 100%, so position 255 is stored as 0.255. The field's 1
    // to 100 and the drag's 0.01 to 1 describe the same span.
    m_opacitySlider->setRange(10, 1000);
    m_opacitySlider->setFixedWidth(100);
    connect(m_opacitySlider, &QSlider::valueChanged, this, [change](int value) {
        runLogged("moving the gradient opacity", [&] {
            change([&](GradientSettings &s) { s.opacity = value / 1000.0; });
        });
    });

    m_opacity = new SelectionAmountField(
        1, 100, [this] { return 100 * m_session.gradientSettings.opacity; },
        [change](double value) { change([&](GradientSettings &s) { s.opacity = value / 100; }); }, this);
    m_opacity->setObjectName(QStringLiteral("gradientOpacity"));
    m_opacity->setFixedWidth(42);
    m_opacity->setToolTip(QStringLiteral("Press 1–9 for 10–90%, 0 for 100%"));

    m_maskNote = new QLabel(QStringLiteral("Mask"), this);
    m_maskNote->setObjectName(QStringLiteral("gradientMaskNote"));
    m_maskNote->setForegroundRole(QPalette::PlaceholderText);

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("gradientCancel"));
    connect(m_cancel, &QPushButton::clicked, this,
            [this] { runLogged("cancelling the gradient", [this] { m_session.cancelGradient(); }); });
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    m_apply->setObjectName(QStringLiteral("gradientApply"));
    connect(m_apply, &QPushButton::clicked, this,
            [this] { runLogged("applying the gradient", [this] { m_session.commitGradient({}); }); });

    auto *opacityLabel = new QLabel(QStringLiteral("Opacity"), this);
    NumericScrub::Options scrub;
    scrub.sensitivity = 0.01;
    scrub.minimum = 0.01;
    scrub.maximum = 1;
    scrub.current = [this] { return m_session.gradientSettings.opacity; };
    scrub.onChange = [this, change](double value) {
        runLogged("scrubbing the gradient opacity", [&] {
            change([&](GradientSettings &s) { s.opacity = value; });
            m_opacity->showValue();
        });
    };
    new NumericScrub(opacityLabel, std::move(scrub));
    auto *percent = new QLabel(QStringLiteral("%"), this);

    scrolling({m_linear, m_radial, m_swatch, m_style, m_reverse, opacityLabel, m_opacitySlider, m_opacity, percent},
              QStringLiteral("gradientScroll"));
    // The note and the two buttons are added to the row directly, apart from the controls handed
    // to scrolling().
    row->addWidget(m_maskNote);
    row->addWidget(m_cancel);
    row->addWidget(m_apply);

    // Comes last because synchronize() uses the widget pointers without checking them.
    connect(&m_session, &EditorSession::changed, this, &GradientControls::synchronize);
    synchronize();
}

void GradientControls::synchronize()
{
    runLogged("showing the gradient settings", [this] {
        const GradientSettings &settings = m_session.gradientSettings;
        (settings.shape == GradientShape::radial ? m_radial : m_linear)->setChecked(true);
        // Uses the enum's number as the list index, so the enumerators must count from 0 in the
        // same order as allGradientStyles; otherwise the box would show a different style from the
        // one set.
        m_style->setCurrentIndex(int(settings.style));
        m_reverse->setChecked(settings.reverse);
        {
            // Without the blocker the rounded position would be written back as a new setting:
            // 0.3337 becomes position 334, which the handler would store as 0.334.
            const QSignalBlocker blocker(m_opacitySlider);
            m_opacitySlider->setValue(int(std::lround(1000 * settings.opacity)));
        }
        // Rounded to a whole percent, more coarsely than the slider: 0.337 is position 337 there
        // and 34 here.
        m_opacity->sync(int(std::lround(100 * settings.opacity)));
        m_maskNote->setVisible(m_session.isMaskSelected);
        // Cancel and Apply appear while the session holds a gradient edit and are hidden
        // otherwise.
        const bool pending = m_session.gradientEdit.has_value();
        m_cancel->setVisible(pending);
        m_apply->setVisible(pending);
        m_swatch->update();
        // Disabling the bar disables its child controls too, so settings cannot be changed from
        // here without a document or while the busy indicator shows.
        setEnabled(m_session.document.has_value() && !m_session.showsBusyIndicator);
    });
}
