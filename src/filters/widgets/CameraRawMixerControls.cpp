/*
 * Builds the three mixer pages once and then keeps them in step with the open edit. Clicks and
 * slider moves do not touch the widgets' look directly: they write panel state through panel() or
 * settings through update(), and synchronize(), run on EditorSession::changed, reads both back and
 * redraws. Rows have their tab, family or point fixed when they are built, so synchronize()
 * compares the built values with the current ones and replaces rows only on a difference. It must
 * finish replacing rows before it refreshes them, because new rows get their values in that last
 * pass.
 */
#include "filters/widgets/CameraRawMixerControls.h"

#include "app/RunLogged.h"
#include "canvas/EyedropperIcon.h"
#include "filters/widgets/CameraRawPage.h"
#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace {

// The position in this array is the tab number that trackOf() and familyValues() switch on, so the
// three must keep the same order.
const std::array<QString, 3> &tabs()
{
    static const std::array<QString, 3> names{QStringLiteral("Hue"), QStringLiteral("Saturation"),
                                              QStringLiteral("Luminance")};
    return names;
}

// The index is not checked here; callers pass 0 to 7.
QString familyName(int family)
{
    return QString::fromUtf8(CameraRawMixerSettings::names[size_t(family)]);
}

// The track of a property tab centred on a hue.
CameraRawSliderTrack trackOf(int tab, double hue)
{
    // Any tab other than 0 or 1 counts as luminance, the same fallback as in familyValues(), so a
    // row's track and its value agree.
    const int kind = tab == 0 ? CameraRawSliderTrack::hueShift
                     : tab == 1 ? CameraRawSliderTrack::colorStrength
                                : CameraRawSliderTrack::colorLightness;
    return CameraRawSliderTrack{kind, hue, {}, {}};
}

// Returns a reference into the mixer passed in, so a setter can assign through it. The reference
// is valid only as long as that mixer.
std::array<double, 8> &familyValues(CameraRawMixerSettings &mixer, int tab)
{
    return tab == 0 ? mixer.hue : tab == 1 ? mixer.saturation : mixer.luminance;
}

// A round colour button; a white ring marks the selected one.
class Swatch : public QAbstractButton
{
public:
    // The owner must size the widget to the diameter plus 4, since the circle is drawn 2 pixels in
    // from the top left: 18 goes with 22, and 16 with 20.
    Swatch(double diameter, QWidget *parent)
        : QAbstractButton(parent)
        , diameter(diameter)
    {
    }

    // Plain fields: changing them on a visible swatch shows nothing until the caller also calls
    // update().
    QColor color;
    bool selected = false;
    double diameter;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(2, 2, diameter, diameter);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(circle);
        if (selected) {
            painter.setBrush(Qt::NoBrush);
            // The 2 pixel pen is centred on the circle's edge, so the ring reaches 1 pixel outside
            // it and still fits in the margin.
            painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter.drawEllipse(circle);
        }
    }
};

// Removes every direct child widget; they go once control returns to the event loop, so a child
// whose own signal led here is not deleted under itself.
void clear(QWidget *widget)
{
    // The list is a snapshot, so detaching children inside the loop does not disturb it. The
    // layout is not a widget and stays, ready for the new children.
    for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        // Detaching at once, rather than waiting for the deletion, takes the child out of the
        // layout and out of later findChild searches, so old and new swatches with the same object
        // name cannot be confused.
        child->setParent(nullptr);
        child->deleteLater();
    }
}

// Installs the layout on the widget. row() adds to parent->layout(), so a container for rows has
// to go through here first.
QVBoxLayout *mixerColumn(QWidget *widget)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

} // namespace

// Creates the fixed frame: pages, buttons and empty row containers. The rows themselves come from
// the synchronize() call at the end, which needs all these widgets to exist.
CameraRawMixerControls::CameraRawMixerControls(EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , editorSession(session)
{
    QVBoxLayout *layout = mixerColumn(this);
    // The button order gives the mixerMode number, 0 to 2, which synchronize() uses to choose the
    // visible page.
    pageButtons = cameraRawSegments(
        {QStringLiteral("HSL"), QStringLiteral("Color"), QStringLiteral("Point Color")}, QStringLiteral("mixerPage"),
        QStringLiteral("HSL lists every color. Color edits one family. Point Color adjusts a color you pick."), layout,
        [this](int i) { panel([i](CameraRawPanel &p) { p.mixerMode = i; }); });

    familiesPage = new QWidget(this);
    QVBoxLayout *families = mixerColumn(familiesPage);
    tabButtons = cameraRawSegments(
        {tabs()[0], tabs()[1], tabs()[2]}, QStringLiteral("mixerTab"),
        QStringLiteral("Hue shifts the color, Saturation its strength, and Luminance its brightness."), families,
        [this](int i) { panel([i](CameraRawPanel &p) { p.mixerProperty = i; }); });
    // A container of its own for the rows, so that clear() can empty it without removing the tab
    // buttons above.
    familyRows = new QWidget(familiesPage);
    mixerColumn(familyRows);
    families->addWidget(familyRows);
    layout->addWidget(familiesPage);

    colorPage = new QWidget(this);
    QVBoxLayout *colors = mixerColumn(colorPage);
    auto *swatchLine = new QHBoxLayout;
    for (int i = 0; i < 8; ++i) {
        auto *swatch = new Swatch(18, colorPage);
        swatch->setFixedSize(22, 22);
        swatch->setObjectName(QStringLiteral("mixerSwatch%1").arg(i));
        // Centres are in degrees while fromHsvF takes a fraction of a turn; a centre of 90 would
        // become 0.25. Saturation and value are fixed, so the swatches differ only in hue.
        swatch->color = QColor::fromHsvF(float(CameraRawMixerSettings::centers[size_t(i)] / 360), 0.8f, 0.9f);
        swatch->setToolTip(QStringLiteral("Edit %1.").arg(familyName(i)));
        // The index is captured by value because the click comes long after the loop has ended.
        connect(swatch, &QAbstractButton::clicked, this, [this, i] {
            runLogged("choosing a colour family", [&] { panel([i](CameraRawPanel &p) { p.mixerFamily = i; }); });
        });
        swatchLine->addWidget(swatch);
        familySwatches.append(swatch);
    }
    swatchLine->addStretch(1);
    colors->addLayout(swatchLine);
    colorRows = new QWidget(colorPage);
    mixerColumn(colorRows);
    colors->addWidget(colorRows);
    layout->addWidget(colorPage);

    pointPage = new QWidget(this);
    QVBoxLayout *points = mixerColumn(pointPage);
    auto *pickLine = new QHBoxLayout;
    sampler = new QToolButton(pointPage);
    sampler->setAutoRaise(true);
    sampler->setObjectName(QStringLiteral("pointColorSampler"));
    sampler->setToolTip(QStringLiteral("Click the picture to save a color. Up to eight colors."));
    // The button is not checkable. Its armed state is samplingPointColor in the panel, which a
    // click flips and synchronize() shows through the icon colour.
    connect(sampler, &QToolButton::clicked, this, [this] {
        runLogged("arming the point-colour eyedropper",
                  [&] { panel([](CameraRawPanel &p) { p.samplingPointColor = !p.samplingPointColor; }); });
    });
    pickedStrip = new QWidget(pointPage);
    auto *strip = new QHBoxLayout(pickedStrip);
    strip->setContentsMargins(0, 0, 0, 0);
    pickLine->addWidget(sampler);
    pickLine->addWidget(pickedStrip);
    pickLine->addStretch(1);
    points->addLayout(pickLine);
    // Holds what belongs to the selected point and is hidden as a whole when none is selected. The
    // check box sits beside pointRows, not in it, so that clearing the rows leaves it alive.
    pointEditor = new QWidget(pointPage);
    QVBoxLayout *editor = mixerColumn(pointEditor);
    pointRows = new QWidget(pointEditor);
    mixerColumn(pointRows);
    editor->addWidget(pointRows);
    visualizeRange = new QCheckBox(QStringLiteral("Visualize Range"), pointEditor);
    visualizeRange->setObjectName(QStringLiteral("visualizeRange"));
    visualizeRange->setToolTip(QStringLiteral("Dims the picture outside this color's range. It is not kept when you press OK."));
    // Uses clicked, which setChecked() does not emit, so showing the stored value in synchronize()
    // is not mistaken for a user's edit.
    connect(visualizeRange, &QCheckBox::clicked, this, [this](bool on) {
        runLogged("visualising a colour range",
                  [&] { updatePoint([on](CameraRawPointColor &point) { point.visualizeRange = on; }); });
    });
    editor->addWidget(visualizeRange);
    points->addWidget(pointEditor);
    layout->addWidget(pointPage);

    // A click flips this mode and also clears curveTargeted, so the two targeted modes are not
    // both on afterwards.
    targeted = CameraRawPage::targetedButton(
        session, QStringLiteral("mixerTargeted"),
        QStringLiteral("Drag a color in the picture. Nearby color families move together."),
        [](CameraRawPanel &p) {
            p.mixerTargeted = !p.mixerTargeted;
            p.curveTargeted = false;
        },
        layout);

    connect(&session, &EditorSession::changed, this, [this] {
        runLogged("showing the colour mixer", [&] { synchronize(); });
    });
    // First fill: builtTab and builtFamily are still empty, so this call builds both sets of rows.
    synchronize();
}

CameraRawMixerControls::~CameraRawMixerControls()
{
    // Done in the destructor's body, while the child rows and the members their callbacks use
    // still exist; the QWidget base deletes the children later.
    releaseFocus(*this);
}

CameraRawSettings CameraRawMixerControls::raw() const
{
    return CameraRawPage::raw(editorSession);
}

void CameraRawMixerControls::update(const std::function<void(CameraRawSettings &)> &change)
{
    CameraRawPage::write(editorSession, change);
}

// Changes the selected picked colour. Without an open edit the index falls back to 0, and if no
// point has that index the change is not called at all.
void CameraRawMixerControls::updatePoint(const std::function<void(CameraRawPointColor &)> &change)
{
    const int index = editorSession.filterEdit ? editorSession.filterEdit->cameraRawPanel.selectedPointColor : 0;
    update([&](CameraRawSettings &s) {
        if (index >= 0 && size_t(index) < s.mixer.points.size())
            change(s.mixer.points[size_t(index)]);
    });
}

void CameraRawMixerControls::panel(const std::function<void(CameraRawPanel &)> &change)
{
    CameraRawPage::panel(editorSession, change);
}

// Makes one row bound to a setting by a getter and a setter, and adds it to the parent's layout,
// which must already exist. Both value callbacks store the number as given, without rounding, and
// the reset callback stores the default the same way.
void CameraRawMixerControls::row(QWidget *parent, CameraRawRow::Spec spec,
                                 std::function<double(const CameraRawSettings &)> get,
                                 std::function<void(CameraRawSettings &, double)> put, double defaultValue)
{
    // Captures put by value, since the row calls it after this method has returned.
    const auto store = [this, put](double v) { update([&](CameraRawSettings &s) { put(s, v); }); };
    auto *r = new CameraRawRow(
        std::move(spec), [this, get] { return get(raw()); }, store, store,
        [store, defaultValue] { store(defaultValue); }, parent);
    parent->layout()->addWidget(r);
}

// Shows one property for all eight families. The tab is captured in the getters and setters, so
// changing tabs needs new rows rather than a refresh.
void CameraRawMixerControls::rebuildFamilies(int tab)
{
    ++rebuildCount;
    clear(familyRows);
    for (int i = 0; i < 8; ++i) {
        const QString name = familyName(i);
        CameraRawRow::Spec spec;
        spec.key = QStringLiteral("family") + name;
        spec.label = name;
        spec.toolTip = QStringLiteral("%1 of %2.").arg(tabs()[size_t(tab)], name);
        spec.minimum = -100;
        spec.maximum = 100;
        spec.track = trackOf(tab, CameraRawMixerSettings::centers[size_t(i)]);
        spec.labelWidth = 78;
        spec.fixedLabelWidth = true;
        spec.fieldWidth = 48;
        spec.scrubSensitivity = 1.0;
        row(
            familyRows, std::move(spec),
            [tab, i](const CameraRawSettings &s) {
                // familyValues() needs a mixer it may modify and the settings here are const, so
                // the value is read from a copy.
                CameraRawMixerSettings mixer = s.mixer;
                return familyValues(mixer, tab)[size_t(i)];
            },
            [tab, i](CameraRawSettings &s, double v) { familyValues(s.mixer, tab)[size_t(i)] = v; }, 0);
    }
}

// The transpose of rebuildFamilies(): one family, three properties, over the same stored numbers.
// An edit made here therefore also shows in the HSL tabs. The family must be 0 to 7, which
// synchronize() ensures by clamping.
void CameraRawMixerControls::rebuildColor(int family)
{
    ++rebuildCount;
    clear(colorRows);
    // In the order of tabs(), because both are indexed by the same t.
    const std::array<QString, 3> tips{QStringLiteral("Shifts the selected color family around the wheel."),
                                      QStringLiteral("Makes the selected color family stronger or quieter."),
                                      QStringLiteral("Makes the selected color family lighter or darker.")};
    for (int t = 0; t < 3; ++t) {
        CameraRawRow::Spec spec;
        spec.key = QStringLiteral("color") + tabs()[size_t(t)];
        spec.label = tabs()[size_t(t)];
        spec.toolTip = tips[size_t(t)];
        spec.minimum = -100;
        spec.maximum = 100;
        spec.track = trackOf(t, CameraRawMixerSettings::centers[size_t(family)]);
        spec.labelWidth = 88;
        spec.fixedLabelWidth = true;
        row(
            colorRows, std::move(spec),
            [t, family](const CameraRawSettings &s) {
                CameraRawMixerSettings mixer = s.mixer;
                return familyValues(mixer, t)[size_t(family)];
            },
            [t, family](CameraRawSettings &s, double v) { familyValues(s.mixer, t)[size_t(family)] = v; }, 0);
    }
}

// Builds the rows for one picked colour. The hue only tints the tracks; the values are found by
// index at each read or write.
void CameraRawMixerControls::rebuildPoint(int index, double hue)
{
    ++rebuildCount;
    clear(pointRows);
    using Member = double CameraRawPointColor::*;
    struct Line
    {
        const char *key;
        const char *label;
        const char *toolTip;
        double minimum;
        double maximum;
        double defaultValue;
        int kind;
        // Tells which double of the point the row edits, so one getter and one setter serve all
        // six lines.
        Member member;
    };
    // The shifts run both ways around a default of 0. The ranges start above zero, at 5 or 0.05,
    // so these rows cannot offer a range of zero, and their defaults are 30 and 0.4.
    const std::array<Line, 6> lines{
        Line{"hueShift", "Hue Shift", "Shifts the picked color around the color wheel.", -100, 100, 0,
             CameraRawSliderTrack::hueShift, &CameraRawPointColor::hueShift},
        Line{"saturationShift", "Saturation Shift", "Makes the picked color stronger or quieter.", -100, 100, 0,
             CameraRawSliderTrack::colorStrength, &CameraRawPointColor::saturationShift},
        Line{"luminanceShift", "Luminance Shift", "Makes the picked color lighter or darker.", -100, 100, 0,
             CameraRawSliderTrack::colorLightness, &CameraRawPointColor::luminanceShift},
        Line{"hueRange", "Hue Range", "How far in hue the adjustment reaches.", 5, 180, 30,
             CameraRawSliderTrack::plain, &CameraRawPointColor::hueRange},
        Line{"saturationRange", "Saturation Range", "How far in saturation the adjustment reaches.", 0.05, 1, 0.4,
             CameraRawSliderTrack::plain, &CameraRawPointColor::saturationRange},
        Line{"luminanceRange", "Luminance Range", "How far in brightness the adjustment reaches.", 0.05, 1, 0.4,
             CameraRawSliderTrack::plain, &CameraRawPointColor::luminanceRange}};
    for (const Line &line : lines) {
        CameraRawRow::Spec spec;
        spec.key = QString::fromUtf8(line.key);
        spec.label = QString::fromUtf8(line.label);
        spec.toolTip = QString::fromUtf8(line.toolTip);
        spec.minimum = line.minimum;
        spec.maximum = line.maximum;
        spec.track = CameraRawSliderTrack{line.kind, line.kind == CameraRawSliderTrack::plain ? 0 : hue, {}, {}};
        spec.labelWidth = 110;
        spec.fixedLabelWidth = true;
        // Copied out because line refers into a local array that is gone by the time the callbacks
        // run.
        const Member member = line.member;
        row(
            pointRows, std::move(spec),
            [index, member](const CameraRawSettings &s) {
                // The check matters when points are removed: the editor is then hidden but its
                // rows stay, and synchronize() still refreshes them with the old index. They read
                // 0 instead of going past the end.
                return index >= 0 && size_t(index) < s.mixer.points.size() ? s.mixer.points[size_t(index)].*member
                                                                             : 0.0;
            },
            [index, member](CameraRawSettings &s, double v) {
                // Drops the write if the point has gone since the row was built.
                if (index >= 0 && size_t(index) < s.mixer.points.size())
                    s.mixer.points[size_t(index)].*member = v;
            },
            line.defaultValue);
    }
}

void CameraRawMixerControls::synchronize()
{
    // With no open edit, a default panel state is shown.
    const CameraRawPanel state = editorSession.filterEdit ? editorSession.filterEdit->cameraRawPanel : CameraRawPanel();
    const CameraRawSettings settings = raw();
    // button() returns null for a number that has no button, in which case the current choice is
    // left alone.
    if (QAbstractButton *page = pageButtons->button(state.mixerMode))
        page->setChecked(true);
    if (QAbstractButton *tab = tabButtons->button(state.mixerProperty))
        tab->setChecked(true);
    familiesPage->setVisible(state.mixerMode == 0);
    colorPage->setVisible(state.mixerMode == 1);
    pointPage->setVisible(state.mixerMode == 2);

    // The clamp protects the array lookups made while building. An out-of-range 5 would be shown
    // as tab 2.
    const int tab = std::clamp(state.mixerProperty, 0, 2);
    if (builtTab != tab) {
        // Recorded before building, so a synchronize() reached from inside the rebuild would not
        // start it again.
        builtTab = tab;
        rebuildFamilies(tab);
    }
    const int family = std::clamp(state.mixerFamily, 0, 7);
    if (builtFamily != family) {
        builtFamily = family;
        rebuildColor(family);
    }
    for (int i = 0; i < familySwatches.size(); ++i) {
        auto *swatch = static_cast<Swatch *>(familySwatches[i]);
        // Repaints only swatches whose state flips: going from family 2 to 5 updates those two and
        // leaves the other six.
        if (swatch->selected != (state.mixerFamily == i)) {
            swatch->selected = state.mixerFamily == i;
            swatch->update();
        }
    }

    const std::vector<CameraRawPointColor> &points = settings.mixer.points;
    const int n = int(points.size());
    // Compares the count alone. If one colour replaces another, the swatches are kept and the loop
    // below gives them their new colours.
    if (n != pickedCount) {
        ++rebuildCount;
        pickedCount = n;
        clear(pickedStrip);
        for (int i = 0; i < n; ++i) {
            auto *swatch = new Swatch(16, pickedStrip);
            swatch->setFixedSize(20, 20);
            swatch->setObjectName(QStringLiteral("pickedColor%1").arg(i));
            swatch->setToolTip(QStringLiteral("Select this picked color."));
            connect(swatch, &QAbstractButton::clicked, this, [this, i] {
                runLogged("selecting a picked colour",
                          [&] { panel([i](CameraRawPanel &p) { p.selectedPointColor = i; }); });
            });
            pickedStrip->layout()->addWidget(swatch);
            // A child added to a parent that is already visible starts hidden, so it has to be
            // shown explicitly.
            swatch->show();
        }
    }
    for (int i = 0; i < n; ++i) {
        // Swatch has no meta-object of its own, so the object name is what identifies the button;
        // it must match the name given at creation.
        auto *swatch = pickedStrip->findChild<Swatch *>(QStringLiteral("pickedColor%1").arg(i),
                                                        Qt::FindDirectChildrenOnly);
        if (!swatch)
            continue;
        const CameraRawPointColor &point = points[size_t(i)];
        // Subtracting the floor wraps the hue into one turn, as fromHslF needs: -30 degrees gives
        // -0.083, then 0.917, which is 330 degrees; 390 gives 0.083.
        const double turns = point.hue / 360;
        // A picked colour keeps HSL saturation and lightness, so it is drawn as HSL.
        swatch->color = QColor::fromHslF(float(turns - std::floor(turns)), float(std::clamp(point.saturation, 0.0, 1.0)),
                                         float(std::clamp(point.luminance, 0.0, 1.0)));
        swatch->selected = state.selectedPointColor == i;
        swatch->update();
    }
    const int p = state.selectedPointColor;
    // False for a negative selection, one past the end, or an empty list, which hides the editor.
    const bool editing = p >= 0 && p < n;
    pointEditor->setVisible(editing);
    if (editing) {
        const double hue = points[size_t(p)].hue;
        // None of the six rows edits the point's hue itself, so dragging Hue Shift, for example,
        // does not by itself replace the row in use. Selecting another point or getting a
        // different hue does.
        if (!builtPoint || builtPoint->first != p || builtPoint->second != hue) {
            builtPoint = std::pair(p, hue);
            rebuildPoint(p, hue);
        }
        const QSignalBlocker blocker(visualizeRange);
        visualizeRange->setChecked(points[size_t(p)].visualizeRange);
    } else {
        const QSignalBlocker blocker(visualizeRange);
        visualizeRange->setChecked(false);
    }

    const double dpr = devicePixelRatioF();
    sampler->setIcon(EyedropperIcon::icon(
        palette().color(state.samplingPointColor ? QPalette::Highlight : QPalette::PlaceholderText), dpr));
    // Runs after all rebuilding, so new rows are filled too, including those on hidden pages. The
    // list is a snapshot: a row detached by clear() during the loop has no parent and is skipped,
    // and its deferred deletion keeps the pointer usable for that test.
    for (CameraRawRow *r : findChildren<CameraRawRow *>())
        if (r->parent())
            r->synchronize();
    CameraRawPage::showTargeted(targeted, state.mixerTargeted);
}
