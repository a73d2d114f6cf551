// The Curve section of the camera-raw panel: its layout, its synchronisation and the gestures of
// its graph.
#include "filters/widgets/CameraRawCurveControls.h"

#include "app/RunLogged.h"
#include "filters/widgets/CameraRawCurveGraph.h"
#include "filters/widgets/CameraRawPage.h"
#include "filters/widgets/CameraRawRow.h"
#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Region = double CameraRawCurveSettings::*;

// Installs the layout on the widget as well as returning it. The row builder in the constructor
// adds through parent->layout(), so a page must pass through here before its first row is made.
QVBoxLayout *column(QWidget *widget)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

// A position in unit graph coordinates: x to the right, y downwards (divided only by a size of at
// least one pixel).
QPointF unit(QPointF position, QSizeF size)
{
    // A press at (60, 30) in a graph of 240 by 150 gives (0.25, 0.2). Nothing is clamped, so a
    // pointer outside the graph gives values below 0 or above 1.
    return QPointF(size.width() >= 1 ? position.x() / size.width() : position.x(),
                   size.height() >= 1 ? position.y() / size.height() : position.y());
}

} // namespace

// Builds every child once and then leaves their state to synchronize(), which runs on each
// changed() and once at the end here. The controls write to the session only, and what they show
// is read back from it.
CameraRawCurveControls::CameraRawCurveControls(EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , session(session)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // The callback only records the page in the panel state. The pages themselves are swapped by
    // synchronize(), which reads that state back.
    pageButtons = cameraRawSegments(
        {QStringLiteral("Parametric"), QStringLiteral("Point")}, QStringLiteral("curvePage"),
        QStringLiteral("Parametric lifts tonal regions. Point places anchors on the curve."), layout,
        [this](int page) { panel([page](CameraRawPanel &p) { p.curveMode = page; }); });

    // The buttons get a widget of their own so that synchronize() can hide the whole line at once
    // on the parametric page.
    channelRow = new QWidget(this);
    // The button number is cast straight to the channel, so the order of these titles must stay
    // the order that store() uses: 0 RGB, 1 red, 2 green, 3 blue.
    channelButtons = cameraRawSegments(
        {QStringLiteral("RGB"), QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")},
        QStringLiteral("pointChannel"), QStringLiteral("RGB changes brightness. Red, green, and blue also shift the color."),
        column(channelRow),
        [this](int channel) { panel([channel](CameraRawPanel &p) { p.pointChannel = CameraRawPointChannel(channel); }); });
    layout->addWidget(channelRow);

    graph = new CameraRawCurveGraph(this);
    graph->setObjectName(QStringLiteral("cameraRawCurveGraph"));
    graph->setFixedHeight(150);
    layout->addWidget(graph);

    // Labels are 88 pixels wide; a longer one ("Refine Saturation") may grow rather than be cut.
    const auto makeRow = [this](const char *key, const char *label, const char *toolTip, Region field,
                                QWidget *parent) {
        CameraRawRow::Spec spec;
        spec.key = QString::fromUtf8(key);
        spec.label = QString::fromUtf8(label);
        spec.toolTip = QString::fromUtf8(toolTip);
        spec.minimum = -100;
        spec.maximum = 100;
        spec.decimals = 0;
        spec.labelWidth = 88;
        spec.fixedLabelWidth = QFontMetrics(font()).horizontalAdvance(spec.label) <= 88;
        spec.fieldWidth = 48;
        spec.scrubSensitivity = 1.0;
        // Captures the field by value because the row keeps calling this long after makeRow has
        // returned.
        const auto set = [this, field](double value) {
            update([&](CameraRawSettings &s) { s.curve.*field = value; });
        };
        // The row is given a getter instead of a value, so it can read the session afresh each
        // time. The same setter serves both write callbacks, and the last callback puts the value
        // back to 0.
        auto *row = new CameraRawRow(
            std::move(spec), [this, field] { return raw().curve.*field; }, set, set, [set] { set(0); }, parent);
        parent->layout()->addWidget(row);
        // Only rows in this list are refreshed by synchronize().
        rows.append(row);
        return row;
    };

    parametricPage = new QWidget(this);
    column(parametricPage);
    makeRow("curveHighlights", "Highlights", "Lifts or lowers the brightest tones.",
            &CameraRawCurveSettings::curveHighlights, parametricPage);
    makeRow("curveLights", "Lights", "Lifts or lowers the light tones.", &CameraRawCurveSettings::curveLights,
            parametricPage);
    makeRow("curveDarks", "Darks", "Lifts or lowers the dark tones.", &CameraRawCurveSettings::curveDarks,
            parametricPage);
    makeRow("curveShadows", "Shadows", "Lifts or lowers the darkest tones.", &CameraRawCurveSettings::curveShadows,
            parametricPage);
    layout->addWidget(parametricPage);

    pointPage = new QWidget(this);
    QVBoxLayout *points = column(pointPage);
    selectedPointLabel = new QLabel(pointPage);
    QFont small = selectedPointLabel->font();
    small.setPixelSize(10);
    selectedPointLabel->setFont(small);
    selectedPointLabel->setForegroundRole(QPalette::PlaceholderText);
    selectedPointLabel->setObjectName(QStringLiteral("curveSelectedPoint"));
    selectedPointLabel->setToolTip(QStringLiteral("Input and output of the selected curve point."));
    points->addWidget(selectedPointLabel);

    auto *presetLine = new QHBoxLayout;
    auto *presetLabel = new QLabel(QStringLiteral("Preset"), pointPage);
    presetBox = new QComboBox(pointPage);
    presetBox->setObjectName(QStringLiteral("curvePreset"));
    presetBox->addItems({QStringLiteral("Custom"), QStringLiteral("Linear"), QStringLiteral("Medium Contrast"),
                         QStringLiteral("Strong Contrast")});
    presetBox->setToolTip(QStringLiteral("Replaces this curve with a straight line or a contrast curve."));
    presetLabel->setBuddy(presetBox);
    presetLine->addWidget(presetLabel);
    presetLine->addWidget(presetBox);
    presetLine->addStretch(1);
    points->addLayout(presetLine);
    // activated comes from a choice by the user and not from setCurrentIndex, so showing a preset
    // in synchronize() does not store one.
    connect(presetBox, &QComboBox::activated, this, [this](int index) {
        runLogged("choosing a curve preset", [&] {
            // Entry 0, Custom, stands for a curve that matches no preset, so it has no points to
            // store.
            if (index < 1 || index > 3)
                return;
            // The selection is an index into the old points. It is dropped before the store so
            // that a synchronize() during it can't show that index against the new list.
            selectedPoint.reset();
            store(index == 1   ? CameraRawCurveSettings::linear()
                  : index == 2 ? CameraRawCurveSettings::mediumContrast()
                               : CameraRawCurveSettings::strongContrast());
        });
    });
    refineRow = makeRow("refineSaturation", "Refine Saturation",
                        "How much the curve also changes color strength. Zero matches Photoshop; lower keeps it to "
                        "brightness, higher adds more color.",
                        &CameraRawCurveSettings::refineSaturation, pointPage);
    layout->addWidget(pointPage);

    // Switching this on or off also switches the mixer's targeted mode off, so this button never
    // leaves both modes on.
    targetedButton = CameraRawPage::targetedButton(
        session, QStringLiteral("curveTargeted"),
        QStringLiteral("Drag on the picture to move the curve for the tone under the pointer."),
        [](CameraRawPanel &p) {
            p.curveTargeted = !p.curveTargeted;
            p.mixerTargeted = false;
        },
        layout);

    connect(&session, &EditorSession::changed, this, [this] {
        runLogged("showing the curve", [&] { synchronize(); });
    });
    // Fills in the first state without waiting for a changed(). It comes last because
    // synchronize() uses the rows, both pages and the targeted button.
    runLogged("showing the curve", [&] { synchronize(); });
}

// Runs before the QWidget destructor deletes the children, so the graph and the rows still exist
// while focus is released.
CameraRawCurveControls::~CameraRawCurveControls()
{
    releaseFocus(*this);
}

CameraRawSettings CameraRawCurveControls::raw() const
{
    return CameraRawPage::raw(session);
}

void CameraRawCurveControls::update(const std::function<void(CameraRawSettings &)> &change)
{
    CameraRawPage::write(session, change);
}

void CameraRawCurveControls::panel(const std::function<void(CameraRawPanel &)> &change)
{
    CameraRawPage::panel(session, change);
}

// Without an open filter edit this is false, which shows the parametric page.
bool CameraRawCurveControls::pointMode() const
{
    return session.filterEdit && session.filterEdit->cameraRawPanel.curveMode != 0;
}

// Replaces the whole point list of the channel chosen in the panel, so callers start from
// currentPoints(), change that copy and hand it back. Without an open edit the channel counts as
// RGB.
void CameraRawCurveControls::store(const std::vector<CurvePoint> &points)
{
    const int channel = session.filterEdit ? int(session.filterEdit->cameraRawPanel.pointChannel) : 0;
    update([&](CameraRawSettings &s) {
        CameraRawCurveSettings &curve = s.curve;
        (channel == 0 ? curve.rgbPoints
         : channel == 1 ? curve.redPoints
         : channel == 2 ? curve.greenPoints
                        : curve.bluePoints) = points;
    });
}

std::vector<CurvePoint> CameraRawCurveControls::currentPoints() const
{
    const CameraRawPointChannel channel =
        session.filterEdit ? session.filterEdit->cameraRawPanel.pointChannel : CameraRawPointChannel::rgb;
    return raw().curve.points(channel);
}

// Decides what was grabbed, then handles the press as a first move. A divider or point therefore
// jumps to the pointer at once, while a region keeps its value apart from rounding. When
// pointDrag() grabs nothing, drag is empty and the moves that follow do nothing.
void CameraRawCurveControls::beginDrag(QPointF position, QSizeF size)
{
    if (pointMode())
        drag = pointDrag(position, size);
    else
        drag = parametricDrag(position, size);
    continueDrag(position, size);
}

// Only finds out what lies under the press and changes nothing. It relies on the dividers being in
// ascending order, on a scale of 0 to 100 across the width.
CameraRawCurveDrag CameraRawCurveControls::parametricDrag(QPointF position, QSizeF size) const
{
    const CameraRawCurveSettings curve = raw().curve;
    const std::array<double, 3> &d = curve.dividers;
    const double xp = 100 * unit(position, size).x();
    CameraRawCurveDrag result;
    result.start = position;
    // The lowest 18 pixels belong to the dividers: in a graph 150 high, a press below y = 132
    // takes the nearest one, however far away it is.
    if (position.y() > size.height() - 18) {
        // With dividers at 25, 50 and 75, a press at 60 is 35, 10 and 15 away and takes index 1.
        // On a tie the lower index wins.
        size_t nearest = std::abs(d[0] - xp) <= std::abs(d[1] - xp) ? 0 : 1;
        if (std::abs(d[2] - xp) < std::abs(d[nearest] - xp))
            nearest = 2;
        result.kind = CameraRawCurveDrag::onDivider;
        result.index = nearest;
        return result;
    }
    result.kind = CameraRawCurveDrag::onRegion;
    // A press exactly on a divider counts to the region on its right: with the first divider at
    // 25, 25 is already Darks.
    result.region = xp < d[0]   ? &CameraRawCurveSettings::curveShadows
                         : xp < d[1] ? &CameraRawCurveSettings::curveDarks
                         : xp < d[2] ? &CameraRawCurveSettings::curveLights
                                     : &CameraRawCurveSettings::curveHighlights;
    // Kept so that each move is measured from the press instead of adding up rounded steps.
    result.startValue = curve.*result.region;
    return result;
}

// Grabs the point near the press or, if there is none, adds one and stores it at once. Gives
// nullopt when no point may be added. The selection moves to whichever point was grabbed or added.
std::optional<CameraRawCurveDrag> CameraRawCurveControls::pointDrag(QPointF position, QSizeF size)
{
    const QPointF n = unit(position, size);
    // Widget y grows downwards but a curve's output grows upwards, so a press a quarter of the way
    // down means an output of 0.75.
    const QPointF pressed(n.x(), 1 - n.y());
    std::vector<CurvePoint> points = currentPoints();
    CameraRawCurveDrag result;
    result.kind = CameraRawCurveDrag::onPoint;
    result.start = position;

    if (!points.empty()) {
        size_t nearest = 0;
        double best = std::hypot(points[0].x - pressed.x(), points[0].y - pressed.y());
        for (size_t i = 1; i < points.size(); ++i) {
            const double distance = std::hypot(points[i].x - pressed.x(), points[i].y - pressed.y());
            if (distance < best) {
                best = distance;
                nearest = i;
            }
        }
        // Measured in unit coordinates, so the reach in pixels follows the graph's size: 0.055 is
        // about 8 pixels vertically at a height of 150.
        if (best < 0.055) {
            selectedPoint = nearest;
            result.index = nearest;
            return result;
        }
    }
    // The limit of 16 stops adding only. Existing points were tested above and can still be
    // dragged.
    if (points.size() >= 16)
        return std::nullopt;
    // Refuses a point whose input is within 0.01 of another's, even if their outputs are far
    // apart. Dragging keeps the same spacing.
    if (std::any_of(points.begin(), points.end(),
                    [&](const CurvePoint &p) { return std::abs(p.x - pressed.x()) <= 0.01; }))
        return std::nullopt;
    // After every point of a lower or equal input, so the list stays sorted and stable.
    const auto at = std::upper_bound(points.begin(), points.end(), pressed.x(),
                                     [](double x, const CurvePoint &p) { return x < p.x; });
    // Taken before the insert, which invalidates the iterator. The new point ends up at this same
    // index.
    const size_t index = size_t(at - points.begin());
    points.insert(at, CurvePoint{pressed.x(), pressed.y()});
    store(points);
    selectedPoint = index;
    result.index = index;
    return result;
}

void CameraRawCurveControls::continueDrag(QPointF position, QSizeF size)
{
    if (!drag)
        return;
    const QPointF n = unit(position, size);
    // A copy, because the updates below can lead to synchronize(), which clears drag when the
    // channel has changed.
    const CameraRawCurveDrag current = *drag;
    switch (current.kind) {
    case CameraRawCurveDrag::onDivider: {
        const double value = 100 * n.x();
        const size_t index = current.index;
        update([&](CameraRawSettings &s) {
            std::array<double, 3> &d = s.curve.dividers;
            // The first two dividers stop 2 short of their right neighbour: with the second at 50,
            // dragging the first to 60 leaves it at 48.
            if (index == 0)
                d[0] = std::min(value, d[1] - 2);
            else if (index == 1)
                d[1] = std::min(value, d[2] - 2);
            else
                d[2] = value;
        });
        break;
    }
    case CameraRawCurveDrag::onRegion: {
        if (!current.region)
            return;
        const double h = size.height() < 1 ? 1 : size.height();
        // The full height covers the whole range of 200. In a graph 150 high, dragging 30 pixels
        // up from 10 gives 10 + 40 = 50.
        const double value =
            std::clamp(current.startValue - (position.y() - current.start.y()) / h * 200, -100.0, 100.0);
        // Whole numbers, to match the rows, which show no decimals.
        update([&](CameraRawSettings &s) { s.curve.*current.region = std::round(value); });
        break;
    }
    default: {
        std::vector<CurvePoint> points = currentPoints();
        const size_t i = current.index;
        // The list is read again on every move and may have become shorter since the press, so the
        // index is checked each time.
        if (i < points.size()) {
            points[i].y = 1 - n.y();
            // The first and last points keep their input and move only up and down.
            if (i > 0 && i + 1 < points.size()) {
                // Slightly more than 0.01, so that rounding can't bring two neighbours down to the
                // spacing that pointDrag() refuses.
                constexpr double gap = 0.01 + 0.000000001;
                const double x = std::max(n.x(), points[i - 1].x + gap);
                // The right neighbour has the last word. Between points at 0.25 and 0.5, a drag to
                // 0.6 stops just under 0.49.
                points[i].x = std::min(x, points[i + 1].x - gap);
            }
        }
        store(points);
        break;
    }
    }
}

// Removes the inner point nearest in input, whatever the height of the pointer. The end points are
// never candidates, so a curve of two points stays as it is.
void CameraRawCurveControls::removePoint(QPointF position, QSizeF size)
{
    std::vector<CurvePoint> points = currentPoints();
    if (points.size() <= 2)
        return;
    const double a = unit(position, size).x();
    size_t nearest = 1;
    for (size_t i = 2; i + 1 < points.size(); ++i)
        if (std::abs(points[i].x - a) < std::abs(points[nearest].x - a))
            nearest = i;
    // The reach is 0.04 of the width, or 9.6 pixels in a graph 240 wide.
    if (!(std::abs(points[nearest].x - a) < 0.04))
        return;
    points.erase(points.begin() + std::ptrdiff_t(nearest));
    // Erasing shifts the later indices, so a kept selection could name a different point.
    selectedPoint.reset();
    store(points);
}

// Brings every control in line with the session and writes nothing back to it.
void CameraRawCurveControls::synchronize()
{
    const bool points = pointMode();
    if (QAbstractButton *page = pageButtons->button(points ? 1 : 0))
        page->setChecked(true);
    channelRow->setVisible(points);

    const int channel = session.filterEdit ? int(session.filterEdit->cameraRawPanel.pointChannel) : 0;
    if (QAbstractButton *button = channelButtons->button(channel))
        button->setChecked(true);
    // The selection and the drag hold indices into the previous channel's points, which mean
    // nothing in the new list.
    if (channel != selectedChannel) {
        selectedChannel = channel;
        selectedPoint.reset();
        drag.reset();
    }

    graph->setToolTip(points ? QStringLiteral("Drag a point. Click to add one. Double-click a point to remove it.")
                             : QStringLiteral("Drag up or down to lift or lower those tones. Drag a divider along "
                                              "the bottom to change which tones each region covers."));
    graph->update();
    parametricPage->setVisible(!points);
    pointPage->setVisible(points);

    const std::vector<CurvePoint> list = currentPoints();
    // A selection past the end of a shortened list is hidden, not cleared.
    const bool shown = selectedPoint && *selectedPoint < list.size();
    if (shown) {
        const CurvePoint &p = list[*selectedPoint];
        // Points run from 0 to 1 but are shown on the 0 to 255 scale: 0.5 becomes 127.5 and reads
        // 128.
        selectedPointLabel->setText(
            QStringLiteral("In %1   Out %2").arg(std::lround(255 * p.x)).arg(std::lround(255 * p.y)));
    }
    selectedPointLabel->setVisible(shown);

    {
        // setCurrentIndex emits currentIndexChanged, which is held back for this block.
        const QSignalBlocker blocker(presetBox);
        // The chosen preset is not remembered but recognised by comparing the points, so moving
        // one point away turns the box to Custom.
        presetBox->setCurrentIndex(list == CameraRawCurveSettings::linear()           ? 1
                                   : list == CameraRawCurveSettings::mediumContrast() ? 2
                                   : list == CameraRawCurveSettings::strongContrast() ? 3
                                                                                      : 0);
    }
    // The row sits on the point page, so it appears only there and only for the RGB channel.
    refineRow->setVisible(channel == 0);
    // as_const keeps the loop from detaching the shared QList, which would copy it.
    for (CameraRawRow *row : std::as_const(rows))
        row->synchronize();

    CameraRawPage::showTargeted(targetedButton, session.filterEdit && session.filterEdit->cameraRawPanel.curveTargeted);
}
