/*
 * Offers the shape kinds, the line width, the corner radius and the fill colour, all of which live
 * in the session. Buttons, sliders, fields and label drags write through session calls; the
 * session's changed signal then runs synchronize, which copies the settings back into the
 * controls. That return path must not trigger new writes, so the sliders are set with their
 * signals blocked and the kind buttons react to clicked, which setChecked does not emit.
 */
#include "tools/widgets/ShapeControls.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"
#include "tools/widgets/SwatchButton.h"
#include "tools/widgets/SelectionAmountField.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

QSlider *amountSlider(const QString &objectName, int minimum, int maximum, QWidget *parent,
                      std::function<void(int)> set)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(objectName);
    slider->setRange(minimum, maximum);
    // Connected after setRange on purpose: a new slider stands at 0, so a range starting at 1
    // moves it and emits valueChanged, which would write 1 to the session while the bar is being
    // built.
    QObject::connect(slider, &QSlider::valueChanged, parent,
                     [set = std::move(set)](int value) { runLogged("moving a shape slider", [&] { set(value); }); });
    return slider;
}

NumericScrub::Options scrubOptions(double minimum, double maximum, std::function<double()> current,
                                   std::function<void(double)> set)
{
    NumericScrub::Options options;
    options.sensitivity = 1;
    options.minimum = minimum;
    options.maximum = maximum;
    options.current = std::move(current);
    options.onChange = std::move(set);
    return options;
}

} // namespace

// Needs m_kinds to exist already. The group is exclusive by default, so checking one button
// unchecks the others, and synchronize only has to check the current one.
QToolButton *ShapeControls::kind(ShapeKind kind)
{
    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("shape") + rawValue(kind));
    button->setText(rawValue(kind));
    button->setCheckable(true);
    button->setToolTip(QStringLiteral("Shift-U (or Tab) steps through Rectangle, Ellipse and Line"));
    m_kinds->addButton(button);
    connect(button, &QToolButton::clicked, this, [this, kind] {
        runLogged("choosing a shape", [&] {
            // The cancel comes first, while the session still holds the old kind.
            m_session.cancelShape();
            m_session.setShapeKind(kind);
        });
    });
    return button;
}

// Builds one labelled row and takes over the slider and the field, which become children of the
// returned group, so hiding the group hides the whole setting.
QWidget *ShapeControls::amount(const QString &label, QSlider *slider, SelectionAmountField *field,
                               NumericScrub::Options options)
{
    auto *group = new QWidget(this);
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    slider->setFixedWidth(100);
    // Replaces the narrower width of 40 that the field gives itself.
    field->setFixedWidth(48);
    auto *name = new QLabel(label, group);
    options.onChange = [field, set = std::move(options.onChange)](double value) {
        runLogged("scrubbing a shape setting", [&] {
            set(value);
            // sync only stores the number while the field has the focus, so a drag on the label
            // has to ask for the new text itself.
            field->showValue();
        });
    };
    new NumericScrub(name, std::move(options));
    auto *unit = new QLabel(QStringLiteral("px"), group);
    slider->setParent(group);
    field->setParent(group);
    layout->addWidget(name);
    layout->addWidget(slider);
    layout->addWidget(field);
    layout->addWidget(unit);
    return group;
}

ShapeControls::ShapeControls(EditorSession &session, QWidget *parent)
    : ToolHeaderBar(QStringLiteral("Shape"), parent)
    , m_session(session)
{
    m_kinds = new QButtonGroup(this);
    // The buttons are stored by the numeric value of their kind, the same index synchronize uses
    // to find the current one.
    for (const ShapeKind each : allShapeKinds)
        m_kindButtons[size_t(each)] = kind(each);

    const auto width = [this] { return m_session.shapeLineWidth; };
    const auto setWidth = [this](double value) { m_session.setShapeLineWidth(value); };
    // The slider ends at 100, while the field and the label drag reach 5000. All three share one
    // getter or setter pair, so they act on the same session value.
    m_widthSlider = amountSlider(QStringLiteral("shapeWidthSlider"), 1, 100, this, setWidth);
    m_width = new SelectionAmountField(1, 5000, width, setWidth, this);
    m_width->setObjectName(QStringLiteral("shapeWidth"));
    m_widthGroup = amount(QStringLiteral("Width"), m_widthSlider, m_width, scrubOptions(1, 5000, width, setWidth));
    m_widthGroup->setObjectName(QStringLiteral("shapeWidthGroup"));

    const auto radius = [this] { return m_session.shapeCornerRadius; };
    const auto setRadius = [this](double value) { m_session.setShapeCornerRadius(value); };
    m_radiusSlider = amountSlider(QStringLiteral("shapeRadiusSlider"), 0, 200, this, setRadius);
    m_radius = new SelectionAmountField(0, 5000, radius, setRadius, this);
    m_radius->setObjectName(QStringLiteral("shapeRadius"));
    m_radiusGroup =
        amount(QStringLiteral("Radius"), m_radiusSlider, m_radius, scrubOptions(0, 5000, radius, setRadius));
    m_radiusGroup->setObjectName(QStringLiteral("shapeRadiusGroup"));
    m_radiusGroup->setToolTip(QStringLiteral("Round the rectangle's corners by this many pixels; 0 keeps them square"));

    m_fill = new SwatchButton([this] { return m_session.foregroundColor(); }, 3, 0, 0.5, this);
    m_fill->setObjectName(QStringLiteral("shapeFill"));
    m_fill->setFixedSize(36, 18);
    m_fill->setToolTip(QStringLiteral("Shapes fill with the foreground color; click to change it"));
    connect(m_fill, &SwatchButton::clicked, this,
            [this] { runLogged("opening the fill colour", [this] { m_session.openColorPicker(false); }); });
    auto *fillGroup = new QWidget(this);
    auto *fillLayout = new QHBoxLayout(fillGroup);
    fillLayout->setContentsMargins(0, 0, 0, 0);
    fillLayout->setSpacing(6);
    fillLayout->addWidget(new QLabel(QStringLiteral("Fill"), fillGroup));
    m_fill->setParent(fillGroup);
    fillLayout->addWidget(m_fill);

    // Each widget goes in just before the last item of the row. The count grows with every
    // insertion, so the widgets end up in the order listed here. The casts give the list a single
    // element type.
    for (QWidget *widget : {static_cast<QWidget *>(m_kindButtons[0]), static_cast<QWidget *>(m_kindButtons[1]),
                            static_cast<QWidget *>(m_kindButtons[2]), m_widthGroup, m_radiusGroup, fillGroup})
        row->insertWidget(row->count() - 1, widget);

    connect(&m_session, &EditorSession::changed, this, &ShapeControls::synchronize);
    // Nothing has been signalled yet, so the first state is fetched by hand.
    synchronize();
}

void ShapeControls::synchronize()
{
    runLogged("showing the shape settings", [this] {
        const ShapeKind current = m_session.currentShapeKind;
        if (QToolButton *button = m_kindButtons[size_t(current)]; button && !button->isChecked())
            button->setChecked(true);
        // An ellipse has neither setting, so both groups are hidden for it.
        m_widthGroup->setVisible(current == ShapeKind::line);
        m_radiusGroup->setVisible(current == ShapeKind::rectangle);
        {
            // A width of 300 puts the slider at its end, 100. Unblocked, valueChanged would send
            // that 100 to the session and cut the width; the same holds for a radius above 200.
            const QSignalBlocker width(m_widthSlider);
            const QSignalBlocker radius(m_radiusSlider);
            m_widthSlider->setValue(int(std::lround(std::min(m_session.shapeLineWidth, 100.0))));
            m_radiusSlider->setValue(int(std::lround(std::min(m_session.shapeCornerRadius, 200.0))));
        }
        // The fields get the full value, not the slider's limited one, rounded for display only:
        // 12.4 shows as 12 and stays 12.4 in the session.
        m_width->sync(int(std::lround(m_session.shapeLineWidth)));
        m_radius->sync(int(std::lround(m_session.shapeCornerRadius)));
        // The swatch was given a callback instead of a colour, so there is no value to hand over,
        // only a repaint to request.
        m_fill->update();
        // Disabling the bar disables every control in it, so no shape setting can be changed from
        // here without a document or while the session shows it is busy.
        setEnabled(m_session.document.has_value() && !m_session.showsBusyIndicator);
    });
}
