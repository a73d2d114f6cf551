// The camera-raw panel's frame: scope, readout, the ten sections and the shared writes.
#include "filters/widgets/CameraRawControls.h"

#include "app/RunLogged.h"
#include "canvas/EyedropperIcon.h"
#include "filters/widgets/CameraRawCalibrationControls.h"
#include "filters/widgets/CameraRawCurveControls.h"
#include "filters/widgets/CameraRawDetailControls.h"
#include "filters/widgets/CameraRawGeometryControls.h"
#include "filters/widgets/CameraRawGradingControls.h"
#include "filters/widgets/CameraRawMixerControls.h"
#include "filters/widgets/CameraRawOpticsControls.h"
#include "filters/widgets/CameraRawPage.h"
#include "filters/widgets/CameraRawRow.h"
#include "filters/widgets/ScopeGraph.h"
#include "panels/LayerIcons.h"
#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <stdexcept>

// The position in this table is the numeric value of Section, because group and synchronize pass
// int(section). A new section has to be added at the matching place, and the bound below and the
// constructor's loop extended with it.
QString CameraRawControls::title(int section)
{
    static const std::array<QString, 10> titles{
        QStringLiteral("Light"),  QStringLiteral("Color"),       QStringLiteral("Color Grading"),
        QStringLiteral("Effects"), QStringLiteral("Curve"),      QStringLiteral("Color Mixer"),
        QStringLiteral("Detail"), QStringLiteral("Optics"),      QStringLiteral("Geometry"),
        QStringLiteral("Calibration")};
    // Checked first because operator[] of std::array does no range check; a negative number would
    // turn into a huge index after the cast.
    if (section < 0 || section > 9)
        throw std::out_of_range("unknown Camera Raw section");
    return titles[size_t(section)];
}

// Tells whether a section's settings differ from doing nothing, by asking the matching part of the
// settings. synchronize uses the answer to decide whether the section gets an eye button.
bool CameraRawControls::changes(Section section, const CameraRawSettings &s)
{
    switch (section) {
    case Section::Light: return s.adjustsLight();
    case Section::Color: return s.adjustsColor();
    case Section::ColorGrading: return s.grading.adjusts();
    case Section::Effects: return s.adjustsEffects();
    case Section::Curve: return s.curve.adjusts();
    case Section::ColorMixer: return s.mixer.adjusts();
    case Section::Detail: return s.detail.adjusts();
    case Section::Optics: return s.optics.adjusts();
    case Section::Geometry: return s.geometry.adjusts();
    case Section::Calibration: return s.calibration.adjusts();
    }
    // Reached only by a value outside the listed sections. Without a default case, compilers can
    // warn when a new enumerator is left out of the switch.
    throw std::logic_error("unknown Camera Raw section");
}

// Returns a reference into g, so g must outlive its use. toggleShown flips the live panel state
// through it, while synchronize reads from a local copy.
bool &CameraRawControls::flag(Section section, CameraRawGroups &g)
{
    switch (section) {
    case Section::Light: return g.light;
    case Section::Color: return g.color;
    case Section::ColorGrading: return g.grading;
    case Section::Effects: return g.effects;
    case Section::Curve: return g.curve;
    case Section::ColorMixer: return g.mixer;
    case Section::Detail: return g.detail;
    case Section::Optics: return g.optics;
    case Section::Geometry: return g.geometry;
    case Section::Calibration: return g.calibration;
    }
    throw std::logic_error("unknown Camera Raw section");
}

// Builds scope, readout and sections first, and only then installs the event filter, connects to
// the session and synchronizes, so that synchronize finds its widgets in place.
CameraRawControls::CameraRawControls(EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , session(session)
{
    scopeGraph = new ScopeGraph(session, this);
    scopeGraph->setObjectName(QStringLiteral("cameraRawScope"));
    readoutLabel = new QLabel(this);
    readoutLabel->setObjectName(QStringLiteral("cameraRawReadout"));
    readoutLabel->setToolTip(QStringLiteral("Red, green, and blue of the pixel under the pointer."));
    readoutLabel->setForegroundRole(QPalette::PlaceholderText);
    QFont small = readoutLabel->font();
    small.setPixelSize(10);
    readoutLabel->setFont(small);

    // The layout is set on the graph itself, so the two indicator buttons lie on top of the
    // drawing and take no room beside it.
    auto *indicators = new QHBoxLayout(scopeGraph);
    indicators->setContentsMargins(4, 4, 4, 4);
    struct Indicator
    {
        bool shadows;
        const char *name;
        const char *toolTip;
        const char *accessible;
    };
    const std::array<Indicator, 2> kinds{
        Indicator{true, "shadowClipping", "Show clipped shadows in blue on the preview.", "Shadow Clipping Indicator"},
        Indicator{false, "highlightClipping", "Show clipped highlights in red on the preview.",
                  "Highlight Clipping Indicator"}};
    for (const Indicator &kind : kinds) {
        auto *button = new ClipButton(kind.shadows, scopeGraph);
        button->setFixedSize(14, 14);
        button->setAutoRaise(true);
        button->setObjectName(QString::fromUtf8(kind.name));
        button->setToolTip(QString::fromUtf8(kind.toolTip));
        button->setAccessibleName(QString::fromUtf8(kind.accessible));
        // The handler runs long after this loop and its array are gone, so it captures a copy of
        // the flag and not a reference to kind.
        const bool shadows = kind.shadows;
        connect(button, &QToolButton::clicked, this, [this, shadows] {
            runLogged("switching a clipping indicator", [&] {
                if (!this->session.filterEdit)
                    return;
                // The indicator is view state and not part of the settings, so it goes through
                // panel; renderAgain then brings the preview up to date with it.
                panel([&](CameraRawPanel &p) {
                    bool &on = shadows ? p.showShadowClipping : p.showHighlightClipping;
                    on = !on;
                });
                renderAgain();
            });
        });
        indicators->addWidget(button);
        // The stretch goes in after the shadow button only, which pushes the two buttons to
        // opposite ends of the graph.
        if (kind.shadows)
            indicators->addStretch(1);
    }

    auto *top = new QVBoxLayout;
    top->setSpacing(4);
    top->addWidget(scopeGraph);
    top->addWidget(readoutLabel);

    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(12);
    // Sections appear in the order of their numeric values. group makes the header and the empty
    // body; the switch then fills the body, either with rows made by this class or with a separate
    // widget that is given the session itself. Those widgets are created without a parent and get
    // one when added to the layout.
    for (int i = 0; i <= 9; ++i) {
        const Section section = Section(i);
        QVBoxLayout *body = group(section, columnLayout);
        switch (section) {
        case Section::Light:
            light(body);
            break;
        case Section::Color:
            color(body);
            break;
        case Section::Effects:
            effects(body);
            break;
        case Section::ColorGrading:
            body->addWidget(new CameraRawGradingControls(session, nullptr));
            break;
        case Section::ColorMixer:
            body->addWidget(new CameraRawMixerControls(session, nullptr));
            break;
        case Section::Calibration:
            body->addWidget(new CameraRawCalibrationControls(session, nullptr));
            break;
        case Section::Curve:
            body->addWidget(new CameraRawCurveControls(session, nullptr));
            break;
        case Section::Detail:
            body->addWidget(new CameraRawDetailControls(session, nullptr));
            break;
        case Section::Optics:
            body->addWidget(new CameraRawOpticsControls(session, nullptr));
            break;
        case Section::Geometry:
            body->addWidget(new CameraRawGeometryControls(session, nullptr));
            break;
        }
    }
    // Keeps the sections at the top when they are shorter than the visible area.
    columnLayout->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("cameraRawGroups"));
    // Lets the column take the width of the view, which matters because the horizontal scroll bar
    // is off and anything wider could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(column);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addLayout(top);
    layout->addWidget(scroll, 1);

    // Key events go to whichever widget has the focus, so the release of Alt can only be noticed
    // reliably at application level. Qt removes the filter itself when this object is destroyed.
    QCoreApplication::instance()->installEventFilter(this);
    connect(&session, &EditorSession::changed, this, [this] {
        runLogged("showing the camera-raw panel", [&] { synchronize(); });
    });
    // Shows the current state at once, without waiting for the first changed signal.
    synchronize();
}

CameraRawControls::~CameraRawControls()
{
    // Has to happen before the base destructor deletes the child widgets.
    releaseFocus(*this);
}

// Returns a copy, so changing the result has no effect on the session; edits have to go through
// update.
CameraRawSettings CameraRawControls::raw() const
{
    return CameraRawPage::raw(session);
}

// For the filter's settings only. What concerns just the view, such as hidden sections, clipping
// views and the armed eyedropper, goes through panel instead.
void CameraRawControls::update(const std::function<void(CameraRawSettings &)> &change)
{
    CameraRawPage::write(session, change);
}

void CameraRawControls::panel(const std::function<void(CameraRawPanel &)> &change)
{
    CameraRawPage::panel(session, change);
}

// Hands the session its own settings and preview switch back unchanged. It is used after changes
// to the panel state, where no setting has moved but the preview should look different. Does
// nothing when no filter is being edited.
void CameraRawControls::renderAgain()
{
    if (session.filterEdit)
        session.updateFilter(session.filterEdit->settings, session.filterEdit->showsPreview);
}

// The common write path of the sliders made by slider. The panel state is set before the settings,
// so the clipping view is already chosen when the settings are written.
void CameraRawControls::assign(const Field &field, double value, std::optional<CameraRawClipping> clipping)
{
    if (!session.filterEdit)
        return;
    const bool alt = clipping && QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
    // Written on each change, not only when Alt is down: a change without Alt, or from a slider
    // with no clipping kind, ends a view left over from before.
    panel([&](CameraRawPanel &p) { p.clippingPreview = alt ? clipping : std::nullopt; });
    update([&](CameraRawSettings &s) {
        double &target = field(s);
        target = value;
        // field returns a reference into s, so comparing addresses tells whether it is one of
        // these two settings. A manual value for either means the balance is no longer automatic,
        // so the mode goes to 0, Custom.
        if (&target == &s.temperature || &target == &s.tint)
            s.whiteBalance = 0;
    });
}

// Flips whether a section takes part in the preview. The section's settings are left as they are,
// so showing it again brings back the same values.
void CameraRawControls::toggleShown(Section section)
{
    if (!session.filterEdit)
        return;
    panel([&](CameraRawPanel &p) {
        bool &shown = flag(section, p.groups);
        shown = !shown;
    });
    renderAgain();
}

// Makes one row for a single double of the settings, adds it to the layout and registers it for
// synchronize. The row gets callbacks instead of a value, so it reads and writes the session's
// current state each time.
void CameraRawControls::slider(QVBoxLayout *layout, const QString &key, const QString &label, const Field &field,
                               double minimum, double maximum, int decimals,
                               std::optional<CameraRawClipping> clipping, const QString &toolTip,
                               CameraRawSliderTrack track, double defaultValue)
{
    // Used to round to the given number of decimals. With 2 decimals the scale is 100, so 1.237
    // becomes 123.7, then 124, then 1.24; with 0 decimals the scale is 1 and values become whole.
    const double scale = std::pow(10.0, decimals);
    CameraRawRow::Spec spec = CameraRawPage::fieldSpec(key, label, toolTip, minimum, maximum, decimals);
    spec.track = track;
    spec.resetOnLabelDoubleClick = true;
    // Of the callbacks that take a value, the first rounds it and may turn on a clipping view; the
    // second stores it as given and passes no clipping kind. The last one writes the default. They
    // capture by value because the row keeps them after this call returns.
    auto *row = new CameraRawRow(
        std::move(spec),
        [this, field] {
            // field needs an object it can refer into, so the copy gets a name. The lambda's
            // return type is deduced as plain double, so the value is copied out before the local
            // settings are gone.
            CameraRawSettings settings = raw();
            return field(settings);
        },
        [this, field, scale, clipping](double v) { assign(field, std::round(v * scale) / scale, clipping); },
        [this, field](double v) { assign(field, v, std::nullopt); },
        [this, field, defaultValue] { assign(field, defaultValue, std::nullopt); }, nullptr);
    layout->addWidget(row);
    rows.append(row);
}

QLabel *CameraRawControls::subheadline(const QString &text, QVBoxLayout *layout)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    layout->addWidget(label);
    return label;
}

// Builds a header line with an eye button above a body that can be folded away, records the parts
// in sections for synchronize, and returns the body's layout for the caller to fill.
QVBoxLayout *CameraRawControls::group(Section section, QVBoxLayout *layout)
{
    const QString name = title(int(section));
    // remove changes the string in place, so it works on a copy and the visible title keeps its
    // space: "Color Grading" gives the object names ColorGradingSection and ColorGradingEye.
    const QString stem = QString(name).remove(QLatin1Char(' '));
    auto *container = new QWidget;
    auto *headerLayout = new QHBoxLayout;
    headerLayout->setSpacing(6);

    auto *header = new QToolButton(container);
    header->setObjectName(stem + QStringLiteral("Section"));
    header->setText(name);
    header->setAccessibleName(name);
    header->setAutoRaise(true);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont font = header->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Weight(600));
    header->setFont(font);

    auto *eye = new QToolButton(container);
    eye->setObjectName(stem + QStringLiteral("Eye"));
    eye->setAutoRaise(true);
    connect(eye, &QToolButton::clicked, this, [this, section] {
        runLogged("showing a camera-raw section", [&] { toggleShown(section); });
    });
    headerLayout->addWidget(header);
    headerLayout->addStretch(1);
    headerLayout->addWidget(eye);

    auto *body = new QWidget(container);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(18, 0, 0, 0);
    bodyLayout->setSpacing(8);
    // The sections numbered 0 to 2 start open and the rest folded.
    body->setVisible(int(section) <= 2);
    connect(header, &QToolButton::clicked, this, [this, body] {
        runLogged("opening a camera-raw section", [&] {
            // isHidden reports the body's own state, whereas isVisible would also be false when a
            // parent is not shown. Folding changes nothing in the session, so synchronize is
            // called directly to switch the header's icon.
            body->setVisible(body->isHidden());
            synchronize();
        });
    });

    auto *containerLayout = new QVBoxLayout(container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(8);
    containerLayout->addLayout(headerLayout);
    containerLayout->addWidget(body);
    layout->addWidget(container);
    sections.append(Group{section, header, eye, body});
    return bodyLayout;
}

// Sees the events of the whole application, so it tests the type first and never consumes
// anything: the base call at the end lets the event continue to its receiver.
bool CameraRawControls::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Holding a key can produce repeated releases on some platforms; only the real one should
        // end the view.
        if (key->key() == Qt::Key_Alt && !key->isAutoRepeat()) {
            runLogged("ending a clipping view", [&] {
                if (!session.filterEdit)
                    return;
                const CameraRawPanel &current = session.filterEdit->cameraRawPanel;
                // Avoids a needless render each time Alt is released with no such view on. The
                // return leaves only the lambda, so the event is still passed on.
                if (!current.clippingPreview && !current.detailMaskPreview)
                    return;
                // One release ends both the clipping view set by assign and the detail mask view.
                panel([](CameraRawPanel &p) {
                    p.clippingPreview.reset();
                    p.detailMaskPreview = false;
                });
                renderAgain();
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Redraws the panel from the session and writes nothing back. It also runs with no filter being
// edited; the view state then falls back to defaults, with dashes in the readout and the
// indicators off.
void CameraRawControls::synchronize()
{
    const CameraRawSettings settings = raw();
    const double dpr = devicePixelRatioF();
    const QColor text = palette().color(QPalette::WindowText);
    const QColor dim = palette().color(QPalette::PlaceholderText);
    // A copy of the panel state, or empty when no filter is being edited, so the code below tests
    // state and not the session.
    const std::optional<CameraRawPanel> state =
        session.filterEdit ? std::optional(session.filterEdit->cameraRawPanel) : std::nullopt;

    for (const Group &g : std::as_const(sections)) {
        g.header->setIcon(LayerIcons::pixmap(g.body->isHidden() ? LayerIcon::collapsed : LayerIcon::expanded, 12,
                                             text, dpr));
        // A section that changes nothing has no effect to hide, so its eye disappears. The hidden
        // flag is kept and applies again once the section has an effect.
        g.eye->setVisible(changes(g.section, settings));
        // flag takes a modifiable reference, so it is given a local copy; a default
        // CameraRawGroups stands in when no filter is being edited.
        CameraRawGroups groups = state ? state->groups : CameraRawGroups();
        const bool shown = flag(g.section, groups);
        g.eye->setIcon(LayerIcons::pixmap(shown ? LayerIcon::visible : LayerIcon::hidden, 14, text, dpr));
        const QString name = title(int(g.section));
        g.eye->setToolTip((shown ? QStringLiteral("Hide %1 in the preview") : QStringLiteral("Show %1 in the preview"))
                              .arg(name));
        g.eye->setAccessibleName((shown ? QStringLiteral("Hide %1") : QStringLiteral("Show %1")).arg(name));
    }
    for (CameraRawRow *row : std::as_const(rows))
        row->synchronize();

    const QString readout =
        state && state->readout
            ? QStringLiteral("R %1   G %2   B %3").arg((*state->readout)[0]).arg((*state->readout)[1]).arg((*state->readout)[2])
            : QStringLiteral("R —   G —   B —");
    if (readoutLabel->text() != readout)
        readoutLabel->setText(readout);

    if (state && state->scopeMode == CameraRawScopeMode::vectorscope) {
        scopeGraph->setToolTip(QStringLiteral(
            "Hue around the wheel, saturation outward from the center. Right-click to show the histogram."));
        scopeGraph->setAccessibleName(QStringLiteral("Vectorscope"));
    } else {
        scopeGraph->setToolTip(QStringLiteral("Tones from black on the left to white on the right: blacks, shadows, "
                                              "midtones, highlights, whites. Right-click to show the vectorscope."));
        scopeGraph->setAccessibleName(QStringLiteral("RGB histogram"));
    }
    for (const QString &name : {QStringLiteral("shadowClipping"), QStringLiteral("highlightClipping")}) {
        // The buttons are found by the object names given in the constructor, so the names must
        // match in both places. The cast gives access to the fields of ClipButton, which findChild
        // returns as its base type.
        if (auto *button = dynamic_cast<ClipButton *>(scopeGraph->findChild<QToolButton *>(name))) {
            button->on = state && (button->shadows ? state->showShadowClipping : state->showHighlightClipping);
            button->update();
        }
    }
    scopeGraph->update();

    // Null unless color has run; the eyedropper button and the hint are created with it and share
    // this test.
    if (whiteBalance) {
        const QSignalBlocker blocker(whiteBalance);
        // Any stored mode other than 1 is shown as Custom.
        whiteBalance->setCurrentIndex(settings.whiteBalance == 1 ? 1 : 0);
        const bool armed = state && state->samplingWhiteBalance;
        whiteBalanceSelector->setIcon(
            EyedropperIcon::icon(armed ? palette().color(QPalette::Highlight) : dim, dpr));
        whiteBalanceHint->setVisible(armed);
    }
    // Both style pickers are created in effects, so one test covers them. The blockers keep the
    // index changes from being signalled as the stored styles are shown.
    if (glowStyle) {
        const QSignalBlocker glow(glowStyle);
        const QSignalBlocker vignette(vignetteStyle);
        glowStyle->setCurrentIndex(settings.glowStyle);
        vignetteStyle->setCurrentIndex(settings.vignetteStyle);
    }
}
