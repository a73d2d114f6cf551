/*
 * Builds the option bar for the selection tools and keeps it in step with the editor session,
 * which holds the settings. Clicks, typed amounts and drags call session setters, and whenever the
 * session emits changed, synchronize writes its state back into the widgets. The controls are
 * created once, in the constructor, and synchronize decides which of them are shown and enabled.
 * The write-back must not trigger the setters again, so the code relies on signals that only the
 * user causes, or blocks them.
 */
#include "tools/widgets/LassoControls.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"
#include "tools/widgets/SelectionAmountField.h"
#include "widgets/NumericScrub.h"
#include "widgets/ToolHeaderStyle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

#include <array>
#include <cmath>
#include <utility>

namespace {

const QString marqueeTip = QStringLiteral("Switch between Rectangle and Ellipse");
const QString wandModeTip = QStringLiteral("Press Tab to switch between Wand and Object");
const QString lassoTip = QStringLiteral("Switch between Freehand and Polygonal");
const QString modeTip = QStringLiteral("Hold Shift to add or Alt to subtract for one outline");
const QString toleranceTip = QStringLiteral(
    "How far each color channel (0–255) can differ from the clicked color and still be selected");
const QString wandLayersTip =
    QStringLiteral("Read colors from the active layer only, or from every visible layer as shown");
const QString objectLayersTip = QStringLiteral("Analyze the active layer only, or every visible layer as shown");
const QString edgeTip =
    QStringLiteral("Positive values tighten the detected mask inward; negative values expand it outward");
const QString expandTip = QStringLiteral("Expand the selection by this many pixels");
const QString contractTip = QStringLiteral("Contract the selection by this many pixels");
const QString featherTip = QStringLiteral("Fade the edge of the selection by this many pixels");

// The settings are whole numbers while fields and drags deliver doubles. Halves round away from
// zero, so 2.5 becomes 3 and -2.5 becomes -3.
int whole(double value)
{
    return int(std::lround(value));
}

// Acts only on a difference, so repeated calls from synchronize leave the layout alone. isHidden
// is used because isVisible is also false for a child whose parent is not on screen.
void setShown(QWidget *widget, bool shown)
{
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

} // namespace

// Makes one button of an exclusive group, where checking one unchecks the others. The action hangs
// on clicked, which setChecked does not emit, so synchronize can check buttons without running
// their actions.
QToolButton *LassoControls::choice(QButtonGroup *group, const QString &objectName, const QString &text,
                                   const QString &toolTip, std::function<void()> action)
{
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setFont(ToolHeaderStyle::controlFont());
    button->setCheckable(true);
    // A click here leaves the keyboard focus with the widget that had it.
    button->setFocusPolicy(Qt::NoFocus);
    group->addButton(button);
    connect(button, &QToolButton::clicked, this,
            [action = std::move(action)] { runLogged("choosing a selection option", action); });
    return button;
}

// Edits a copy of the whole settings and hands it back through the setter, so the other fields
// keep their values and the session gets one complete update.
void LassoControls::changeWand(const std::function<void(WandSettings &)> &edit)
{
    WandSettings settings = m_session.wandSettings;
    edit(settings);
    m_session.setWandSettings(settings);
}

// The same copy, edit and hand-back as changeWand, for the object mode's settings.
void LassoControls::changeObject(const std::function<void(ObjectSelectionSettings &)> &edit)
{
    ObjectSelectionSettings settings = m_session.objectSelectionSettings;
    edit(settings);
    m_session.setObjectSelectionSettings(settings);
}

SelectionAmountField *LassoControls::field(const QString &objectName, int minimum, int maximum,
                                           std::function<double()> getter, std::function<void(double)> setter)
{
    auto *result = new SelectionAmountField(minimum, maximum, std::move(getter), std::move(setter), this);
    result->setObjectName(objectName);
    return result;
}

// Lets a drag on a label change the same amount as its field. Limits and callbacks have to match
// those given to the field, or typing and dragging would disagree.
void LassoControls::scrub(QLabel *label, SelectionAmountField *field, int minimum, int maximum,
                          std::function<double()> getter, std::function<void(double)> setter)
{
    NumericScrub::Options options;
    options.sensitivity = 1;
    options.minimum = minimum;
    options.maximum = maximum;
    options.increment = 1;
    options.current = std::move(getter);
    // Holds a plain pointer to the field, so the field must live as long as drags on the label can
    // arrive; here both are children of the bar.
    options.onChange = [field, setter = std::move(setter)](double value) {
        runLogged("dragging a selection amount", [&] {
            // Fractions from the drag are rounded off before they reach the session, and the field
            // is then refreshed without waiting for synchronize.
            setter(std::round(value));
            field->showValue();
        });
    };
    new NumericScrub(label, std::move(options));
}

LassoControls::LassoControls(EditorSession &session, QWidget *parent)
    : ToolHeaderBar(QString(), parent)
    , m_session(session)
{
    // The lambdas below capture this reference, which binds them to the session object itself and
    // not to the local name. The session therefore has to outlive the bar.
    EditorSession &s = m_session;
    // Each set of choices has a group of its own, so picking a marquee kind does not uncheck a
    // lasso kind or a selection mode.
    auto *marqueeKinds = new QButtonGroup(this);
    m_rectangle = choice(marqueeKinds, QStringLiteral("marqueeRectangle"), QStringLiteral("Rectangle"), marqueeTip,
                         [&s] {
                             // An outline in progress is given up before the kind changes, so it
                             // is not continued as another kind; the lasso buttons below do the
                             // same.
                             s.cancelLasso();
                             s.setMarqueeKind(LassoKind::Rectangle);
                         });
    m_ellipse = choice(marqueeKinds, QStringLiteral("marqueeEllipse"), QStringLiteral("Ellipse"), marqueeTip, [&s] {
        s.cancelLasso();
        s.setMarqueeKind(LassoKind::Ellipse);
    });
    auto *wandModes = new QButtonGroup(this);
    m_wandMode = choice(wandModes, QStringLiteral("magicWandMode"), QStringLiteral("Wand"), wandModeTip,
                        [&s] { s.setWandMode(WandMode::Wand); });
    m_objectMode = choice(wandModes, QStringLiteral("magicObjectMode"), QStringLiteral("Object"), wandModeTip,
                          [&s] { s.setWandMode(WandMode::Object); });
    auto *lassoKinds = new QButtonGroup(this);
    m_freehand = choice(lassoKinds, QStringLiteral("lassoFreehand"), QStringLiteral("Freehand"), lassoTip, [&s] {
        s.cancelLasso();
        s.setLassoKind(LassoKind::Freehand);
    });
    m_polygonal = choice(lassoKinds, QStringLiteral("lassoPolygonal"), QStringLiteral("Polygonal"), lassoTip, [&s] {
        s.cancelLasso();
        s.setLassoKind(LassoKind::Polygonal);
    });
    // These buttons write the selection mode choice, but synchronize checks the button for
    // displayedSelectionMode, so what is shown comes from the session's answer and not from the
    // last click.
    auto *modes = new QButtonGroup(this);
    m_modeNew = choice(modes, QStringLiteral("selectionModeNew"), QStringLiteral("New"), modeTip,
                       [&s] { s.setSelectionModeChoice(SelectionMode::New); });
    m_modeAdd = choice(modes, QStringLiteral("selectionModeAdd"), QStringLiteral("Add"), modeTip,
                       [&s] { s.setSelectionModeChoice(SelectionMode::Add); });
    m_modeSubtract = choice(modes, QStringLiteral("selectionModeSubtract"), QStringLiteral("Subtract"), modeTip,
                            [&s] { s.setSelectionModeChoice(SelectionMode::Subtract); });

    // The wand's settings.
    const auto tolerance = [&s] { return double(s.wandSettings.tolerance); };
    const auto setTolerance = [this](double value) {
        changeWand([&](WandSettings &w) { w.tolerance = whole(value); });
    };
    m_toleranceLabel = new QLabel(QStringLiteral("Tolerance"), this);
    m_toleranceLabel->setFont(ToolHeaderStyle::controlFont());
    m_toleranceLabel->setToolTip(toleranceTip);
    // The limits are given again to scrub below, and the two places have to be changed together.
    m_tolerance = field(QStringLiteral("wandTolerance"), 0, 255, tolerance, setTolerance);
    m_tolerance->setFixedWidth(44);
    m_tolerance->setToolTip(toleranceTip);
    scrub(m_toleranceLabel, m_tolerance, 0, 255, tolerance, setTolerance);

    m_sampleSize = new QComboBox(this);
    m_sampleSize->setObjectName(QStringLiteral("wandSampleSize"));
    m_sampleSize->setToolTip(QStringLiteral("Match the clicked pixel, or the average of the pixels around it"));
    // The list position doubles as the enumerator's value: the handler below casts the index to
    // WandSampleSize, and synchronize selects by int(sampleSize). The entries therefore have to
    // follow the enumeration from 0 without gaps.
    for (const WandSampleSize size :
         {WandSampleSize::pointSample, WandSampleSize::average3x3, WandSampleSize::average5x5})
        m_sampleSize->addItem(title(size), int(size));
    // activated is emitted for a choice by the user and not for setCurrentIndex, so synchronize
    // can select an entry without a signal blocker.
    connect(m_sampleSize, &QComboBox::activated, this, [this](int index) {
        runLogged("choosing the wand sample size", [&] {
            // Guards the cast below: an index of -1 or one beyond average5x5 changes nothing. A
            // size added after it needs this bound moved.
            if (index >= 0 && index <= int(WandSampleSize::average5x5))
                changeWand([&](WandSettings &w) { w.sampleSize = WandSampleSize(index); });
        });
    });
    auto *wandLayers = new QButtonGroup(this);
    m_wandThisLayer = choice(wandLayers, QStringLiteral("wandThisLayer"), QStringLiteral("This Layer"), wandLayersTip,
                             [this] { changeWand([](WandSettings &w) { w.sampleAllLayers = false; }); });
    m_wandAllLayers = choice(wandLayers, QStringLiteral("wandAllLayers"), QStringLiteral("All Layers"), wandLayersTip,
                             [this] { changeWand([](WandSettings &w) { w.sampleAllLayers = true; }); });
    m_contiguous = new QCheckBox(QStringLiteral("Contiguous"), this);
    m_contiguous->setObjectName(QStringLiteral("wandContiguous"));
    m_contiguous->setToolTip(
        QStringLiteral("Select only similar pixels connected to the one you click; off selects them everywhere"));
    // toggled also fires when code changes the check, unlike clicked. That is why synchronize
    // blocks the box's signals before it calls setChecked.
    connect(m_contiguous, &QCheckBox::toggled, this, [this](bool checked) {
        runLogged("switching Contiguous", [&] { changeWand([&](WandSettings &w) { w.contiguous = checked; }); });
    });

    // The object selection's settings.
    auto *objectLayers = new QButtonGroup(this);
    // Object mode has its own layer flag and button group, so its choice and the wand's are kept
    // separately.
    m_objectThisLayer =
        choice(objectLayers, QStringLiteral("objectThisLayer"), QStringLiteral("This Layer"), objectLayersTip,
               [this] { changeObject([](ObjectSelectionSettings &o) { o.sampleAllLayers = false; }); });
    m_objectAllLayers =
        choice(objectLayers, QStringLiteral("objectAllLayers"), QStringLiteral("All Layers"), objectLayersTip,
               [this] { changeObject([](ObjectSelectionSettings &o) { o.sampleAllLayers = true; }); });
    const auto edge = [&s] { return double(s.objectSelectionSettings.edge); };
    const auto setEdge = [this](double value) {
        changeObject([&](ObjectSelectionSettings &o) { o.edge = whole(value); });
    };
    m_edgeLabel = new QLabel(QStringLiteral("Edge"), this);
    m_edgeLabel->setObjectName(QStringLiteral("objectEdgeLabel"));
    m_edgeLabel->setFont(ToolHeaderStyle::controlFont());
    m_edgeLabel->setToolTip(edgeTip);
    m_edge = field(QStringLiteral("objectEdge"), -10, 10, edge, setEdge);
    m_edge->setToolTip(edgeTip);
    scrub(m_edgeLabel, m_edge, -10, 10, edge, setEdge);
    m_edgeUnit = new QLabel(QStringLiteral("px"), this);
    m_edgeUnit->setToolTip(edgeTip);

    m_antialiased = new QCheckBox(QStringLiteral("Anti-alias"), this);
    m_antialiased->setObjectName(QStringLiteral("selectionAntialiased"));
    connect(m_antialiased, &QCheckBox::toggled, this, [&s](bool checked) {
        runLogged("switching Anti-alias", [&] { s.setSelectionAntialiased(checked); });
    });
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFixedHeight(18);

    // Expand, Contract and Feather with their amounts.
    const auto amountRow = [this](const QString &name, const QString &text, const QString &tip,
                                  const QString &fieldName, int maximum, std::function<double()> getter,
                                  std::function<void(double)> setter, std::function<void()> apply,
                                  SelectionAmountField *&amount, QLabel **unitOut) {
        // Builds a button, its amount field and a unit label. Clicks on the button run the action,
        // so the px label is what the user drags to change the amount.
        auto *button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setToolTip(tip);
        connect(button, &QPushButton::clicked, this,
                [apply = std::move(apply)] { runLogged("changing the selection", apply); });
        // Getter and setter are copied here, because the scrub call below moves from them.
        // `amount` refers to the caller's member and has to be set before scrub uses it.
        amount = field(fieldName, 1, maximum, getter, setter);
        amount->setToolTip(tip);
        auto *unit = new QLabel(QStringLiteral("px"), this);
        scrub(unit, amount, 1, maximum, std::move(getter), std::move(setter));
        *unitOut = unit;
        return button;
    };
    QLabel *featherUnit = nullptr;
    // The action reads the stored amount when clicked, not when the button is built: once the
    // session's amount has gone from 5 to 8, the next click expands by 8.
    m_expand = amountRow(
        QStringLiteral("expandSelection"), QStringLiteral("Expand"), expandTip, QStringLiteral("selectionExpandAmount"),
        500, [&s] { return double(s.selectionExpandAmount); },
        [&s](double v) { s.setSelectionExpandAmount(whole(v)); },
        [&s] { s.expandSelection(s.selectionExpandAmount); }, m_expandAmount, &m_expandUnit);
    m_contract = amountRow(
        QStringLiteral("contractSelection"), QStringLiteral("Contract"), contractTip,
        QStringLiteral("selectionContractAmount"), 500, [&s] { return double(s.selectionContractAmount); },
        [&s](double v) { s.setSelectionContractAmount(whole(v)); },
        [&s] { s.contractSelection(s.selectionContractAmount); }, m_contractAmount, &m_contractUnit);
    m_feather = amountRow(
        QStringLiteral("featherSelection"), QStringLiteral("Feather"), featherTip,
        QStringLiteral("selectionFeatherAmount"), 250, [&s] { return double(s.selectionFeatherAmount); },
        [&s](double v) { s.setSelectionFeatherAmount(whole(v)); },
        [&s] { s.featherSelection(s.selectionFeatherAmount); }, m_featherAmount, &featherUnit);

    m_emptySelection = new QLabel(QStringLiteral("Empty selection"), this);
    m_emptySelection->setObjectName(QStringLiteral("emptySelection"));
    m_emptySelection->setFont(ToolHeaderStyle::controlFont());
    m_emptySelection->setForegroundRole(QPalette::PlaceholderText);
    m_deselect = new QPushButton(QStringLiteral("Deselect"), this);
    m_deselect->setObjectName(QStringLiteral("deselect"));
    connect(m_deselect, &QPushButton::clicked, this,
            [&s] { runLogged("deselecting", [&] { s.deselect(); }); });

    // Controls of all the tools go into this one list, and synchronize picks among them. The empty
    // selection label and Deselect are added to the row afterwards, outside the scrolling part.
    scrolling({m_rectangle, m_ellipse, m_wandMode, m_objectMode, m_freehand, m_polygonal, m_modeNew, m_modeAdd,
               m_modeSubtract, m_toleranceLabel, m_tolerance, m_sampleSize, m_wandThisLayer, m_wandAllLayers,
               m_contiguous, m_objectThisLayer, m_objectAllLayers, m_edgeLabel, m_edge, m_edgeUnit, m_antialiased,
               line, m_expand, m_expandAmount, m_expandUnit, m_contract, m_contractAmount, m_contractUnit, m_feather,
               m_featherAmount, featherUnit},
              QStringLiteral("selectionScroll"));
    row->addWidget(m_emptySelection);
    row->addWidget(m_deselect);

    // Connected only after the widgets exist, since synchronize uses them without null checks. The
    // direct call that follows fills the bar before the first change arrives.
    connect(&m_session, &EditorSession::changed, this, &LassoControls::synchronize);
    synchronize();
}

// Copies session state into the widgets, never the other way. It reruns on every change, so title,
// tooltip and check boxes are compared first and written only on a difference.
void LassoControls::synchronize()
{
    runLogged("showing the selection settings", [this] {
        const EditorSession &s = m_session;
        const NavigationTool tool = s.tool;
        const bool marquee = tool == NavigationTool::marquee;
        const bool wand = tool == NavigationTool::magic;
        // Any tool that is neither marquee nor magic counts as the lasso here.
        const bool lasso = !marquee && !wand;
        const bool object = wand && s.wandMode == WandMode::Object;

        const QString title = marquee ? QStringLiteral("Marquee") : wand ? QStringLiteral("Magic") : QStringLiteral("Lasso");
        if (titleLabel->text() != title)
            titleLabel->setText(title);

        // The pair is shown in both magic modes, so the user can switch back. Checks are updated
        // for hidden buttons as well, which keeps them right for the moment they appear.
        setShown(m_wandMode, wand);
        setShown(m_objectMode, wand);
        (s.wandMode == WandMode::Object ? m_objectMode : m_wandMode)->setChecked(true);

        for (QWidget *widget : {static_cast<QWidget *>(m_objectThisLayer), static_cast<QWidget *>(m_objectAllLayers),
                                static_cast<QWidget *>(m_edgeLabel), static_cast<QWidget *>(m_edge),
                                static_cast<QWidget *>(m_edgeUnit)})
            setShown(widget, object);
        (s.objectSelectionSettings.sampleAllLayers ? m_objectAllLayers : m_objectThisLayer)->setChecked(true);
        m_edge->sync(s.objectSelectionSettings.edge);

        setShown(m_rectangle, marquee);
        setShown(m_ellipse, marquee);
        setShown(m_freehand, lasso);
        setShown(m_polygonal, lasso);
        (s.marqueeKind == LassoKind::Ellipse ? m_ellipse : m_rectangle)->setChecked(true);
        (s.lassoKind == LassoKind::Polygonal ? m_polygonal : m_freehand)->setChecked(true);

        const SelectionMode mode = s.displayedSelectionMode();
        (mode == SelectionMode::Add ? m_modeAdd : mode == SelectionMode::Subtract ? m_modeSubtract : m_modeNew)
            ->setChecked(true);

        // Wand and object settings exclude each other: with the magic tool one of the two sets is
        // shown, and with other tools neither.
        const bool wandOnly = wand && !object;
        for (QWidget *widget : {static_cast<QWidget *>(m_toleranceLabel), static_cast<QWidget *>(m_tolerance),
                                static_cast<QWidget *>(m_sampleSize), static_cast<QWidget *>(m_wandThisLayer),
                                static_cast<QWidget *>(m_wandAllLayers), static_cast<QWidget *>(m_contiguous)})
            setShown(widget, wandOnly);
        const WandSettings &wandSettings = s.wandSettings;
        m_tolerance->sync(wandSettings.tolerance);
        if (m_sampleSize->currentIndex() != int(wandSettings.sampleSize))
            m_sampleSize->setCurrentIndex(int(wandSettings.sampleSize));
        (wandSettings.sampleAllLayers ? m_wandAllLayers : m_wandThisLayer)->setChecked(true);
        if (m_contiguous->isChecked() != wandSettings.contiguous) {
            // Without the blocker, toggled would send the value back through changeWand while the
            // session's change is still being handled.
            const QSignalBlocker blocker(m_contiguous);
            m_contiguous->setChecked(wandSettings.contiguous);
        }

        // Of the marquee kinds only Ellipse offers smoothing; wand, object and lasso always show
        // the box.
        setShown(m_antialiased, !marquee || s.marqueeKind == LassoKind::Ellipse);
        const QString antialiasTip = object ? QStringLiteral("Smooth the detected object outline; turn off for the raw pixel mask")
                                            : QStringLiteral("Smooth selection edges; turn off for hard pixel edges");
        if (m_antialiased->toolTip() != antialiasTip)
            m_antialiased->setToolTip(antialiasTip);
        if (m_antialiased->isChecked() != s.selectionAntialiased) {
            const QSignalBlocker blocker(m_antialiased);
            m_antialiased->setChecked(s.selectionAntialiased);
        }

        // Greyed out instead of hidden, so these controls keep their place as selections come and
        // go.
        const bool canModify = s.canModifySelection();
        for (QWidget *widget : {static_cast<QWidget *>(m_expand), static_cast<QWidget *>(m_expandAmount),
                                static_cast<QWidget *>(m_expandUnit), static_cast<QWidget *>(m_contract),
                                static_cast<QWidget *>(m_contractAmount), static_cast<QWidget *>(m_contractUnit),
                                static_cast<QWidget *>(m_feather)})
            widget->setEnabled(canModify);
        m_expandAmount->sync(s.selectionExpandAmount);
        m_contractAmount->sync(s.selectionContractAmount);
        m_featherAmount->sync(s.selectionFeatherAmount);

        // Three cases: no selection hides both widgets, an empty one shows the label and Deselect,
        // and one with content shows Deselect alone.
        const std::optional<DocumentSelection> selection = s.selection();
        setShown(m_emptySelection, selection && selection->isEmpty());
        setShown(m_deselect, selection.has_value());
        m_deselect->setEnabled(s.canEditSelection());

        // Switches the whole bar off without a document or while busy. Qt remembers which children
        // were disabled on their own, so those disabled above stay so when the bar comes back.
        setEnabled(s.document.has_value() && !s.showsBusyIndicator);
    });
}
