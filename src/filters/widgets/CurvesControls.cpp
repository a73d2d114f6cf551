/*
 * Edits one channel's curve as a list of points, in settings reached through a getter and a
 * setter. A press or a move arrives in drag, which takes a fresh copy of the list, changes one
 * point and passes the list to setPoints; that stores it and runs synchronize, which brings the
 * picker, readout, button and graph up to date. selected and dragged are plain indices into the
 * shown channel's list, so they are dropped when the channel changes. release has to end one drag
 * before the next press can pick another point.
 */
#include "filters/widgets/CurvesControls.h"

#include "app/RunLogged.h"
#include "filters/widgets/CurveGraph.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Points closer than this to the pointer, in curve units, are grabbed instead of adding one.
constexpr double grabDistance = 14;
// Limits adding only: a curve that already has 32 points can still have them moved or removed.
constexpr std::size_t mostPoints = 32;

// Into 0..255; anything not above 0, NaN included, is 0.
double curveUnit(double value)
{
    return value > 0 ? std::min(value, 255.0) : 0.0;
}

std::size_t channelIndex(LevelsChannel channel)
{
    return static_cast<std::size_t>(channel);
}

} // namespace

CurvesControls::CurvesControls(std::function<CurvesSettings()> getter,
                               std::function<void(const CurvesSettings &)> setter, QWidget *parent)
    : QWidget(parent)
    , getter(std::move(getter))
    , setter(std::move(setter))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto *channelRow = new QHBoxLayout;
    auto *channelLabel = new QLabel(QStringLiteral("Channel"), this);
    channelPicker = new QComboBox(this);
    channelPicker->setObjectName(QStringLiteral("curvesChannel"));
    for (const LevelsChannel channel : allLevelsChannels)
        channelPicker->addItem(rawValue(channel));
    channelLabel->setBuddy(channelPicker);
    channelRow->addWidget(channelLabel);
    channelRow->addWidget(channelPicker, 1);
    layout->addLayout(channelRow);

    graph = new CurveGraph(*this);
    graph->setObjectName(QStringLiteral("curvesGraph"));
    graph->setFixedHeight(260);
    layout->addWidget(graph);

    auto *hint = new QLabel(QStringLiteral("Click to add a point. Drag to adjust."), this);
    QFont hintFont = hint->font();
    hintFont.setPixelSize(10);
    hint->setFont(hintFont);
    hint->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(hint);

    auto *pointRow = new QHBoxLayout;
    readout = new QLabel(this);
    readout->setObjectName(QStringLiteral("curvesReadout"));
    removeButton = new QPushButton(QStringLiteral("Remove point"), this);
    removeButton->setObjectName(QStringLiteral("curvesRemovePoint"));
    // In a dialog an auto-default button can be pressed by Enter, which here would delete a point.
    removeButton->setAutoDefault(false);
    pointRow->addWidget(readout);
    pointRow->addStretch(1);
    pointRow->addWidget(removeButton);
    layout->addLayout(pointRow);

    resetButton = new QPushButton(QStringLiteral("Reset curve"), this);
    resetButton->setObjectName(QStringLiteral("curvesReset"));
    resetButton->setAutoDefault(false);
    layout->addWidget(resetButton, 0, Qt::AlignLeft);

    // activated fires only for a choice by the user, so setCurrentIndex in synchronize does not
    // come back here.
    connect(channelPicker, &QComboBox::activated, this, [this](int index) {
        runLogged("choosing a curves channel", [&] {
            if (index < 0 || std::size_t(index) >= allLevelsChannels.size())
                return;
            // Without this->, the names would mean the constructor's parameters, which have been
            // moved from.
            CurvesSettings settings = this->getter();
            settings.channel = allLevelsChannels[std::size_t(index)];
            this->setter(settings);
            synchronize();
        });
    });
    connect(removeButton, &QPushButton::clicked, this,
            [this] { runLogged("removing a curve point", [this] { removePoint(); }); });
    connect(resetButton, &QPushButton::clicked, this,
            [this] { runLogged("resetting a curve", [this] { resetCurve(); }); });

    synchronize();
}

void CurvesControls::synchronize()
{
    const CurvesSettings settings = getter();
    // The indices mean nothing in another channel's list, so a new channel drops them, whether it
    // came from the picker or from the owner.
    if (!shownChannel || *shownChannel != settings.channel) {
        shownChannel = settings.channel;
        selected.reset();
        dragged.reset();
    }
    channelPicker->setCurrentIndex(int(channelIndex(settings.channel)));
    const std::vector<CurvePoint> &list = settings.channels.at(channelIndex(settings.channel));
    // The list may have become shorter since the point was selected; an index past its end counts
    // as no selection.
    const bool shown = selected && *selected < list.size();
    readout->setVisible(shown);
    if (shown) {
        const CurvePoint &point = list[*selected];
        readout->setText(QStringLiteral("Input %1 · Output %2")
                             .arg(static_cast<long long>(std::trunc(point.x)))
                             .arg(static_cast<long long>(std::trunc(point.y))));
    }
    // The first and last points hold the ends of the curve and cannot be removed: with three
    // points only index 1 can.
    removeButton->setEnabled(shown && *selected > 0 && *selected + 1 < list.size());
    graph->update();
}

std::vector<CurvePoint> CurvesControls::points() const
{
    const CurvesSettings settings = getter();
    return settings.channels.at(channelIndex(settings.channel));
}

void CurvesControls::setPoints(const std::vector<CurvePoint> &points)
{
    // Read again here so that only this channel's list is replaced and the other settings keep
    // their current values.
    CurvesSettings settings = getter();
    settings.channels.at(channelIndex(settings.channel)) = points;
    setter(settings);
    synchronize();
}

void CurvesControls::drag(QPointF position, QSizeF size)
{
    // On a graph 200 wide, position 50 becomes 63.75. Widget y grows downwards, hence the
    // subtraction: the top edge gives 255. A pointer outside the graph is held to its border.
    const double x = curveUnit(position.x() / size.width() * 255);
    const double y = curveUnit(255 - position.y() / size.height() * 255);
    std::vector<CurvePoint> pts = points();

    std::size_t index = 0;
    // A drag under way keeps its point, even when the pointer passes closer to another one.
    if (dragged) {
        index = *dragged;
    } else {
        std::optional<std::size_t> nearest;
        double nearestDistance = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const double distance = std::hypot(pts[i].x - x, pts[i].y - y);
            if (distance < nearestDistance) {
                nearest = i;
                nearestDistance = distance;
            }
        }
        if (nearest && nearestDistance < grabDistance) {
            index = *nearest;
        } else {
            // A new point needs an x strictly between 1 and 254 and more than 1 unit from every
            // other point. Otherwise the call changes nothing and leaves dragged empty.
            const bool roomy = pts.size() < mostPoints && x > 1 && x < 254;
            const bool apart = std::none_of(pts.begin(), pts.end(),
                                            [x](const CurvePoint &p) { return std::abs(p.x - x) <= 1; });
            if (!roomy || !apart)
                return;
            pts.push_back({x, y});
            std::stable_sort(pts.begin(), pts.end(),
                             [](const CurvePoint &a, const CurvePoint &b) { return a.x < b.x; });
            // The exact comparison finds the new point because x was stored unchanged and the
            // spacing test ruled out a second point with the same x.
            index = std::size_t(std::find_if(pts.begin(), pts.end(), [x](const CurvePoint &p) { return p.x == x; })
                                - pts.begin());
        }
        dragged = index;
    }
    // The settings can change during a drag and leave fewer points than the remembered index
    // needs.
    if (index >= pts.size())
        return;
    selected = index;
    pts[index].y = y;
    // End points move only up and down. An inner point stays 1 unit clear of its neighbors, which
    // keeps the list sorted: between 100 and 150, a pointer at 170 gives 149. Should the neighbors
    // be less than 2 apart, the right-hand limit wins, a case std::clamp does not allow.
    if (index > 0 && index + 1 < pts.size())
        pts[index].x = std::min(std::max(x, pts[index - 1].x + 1), pts[index + 1].x - 1);
    setPoints(pts);
}

void CurvesControls::release()
{
    dragged.reset();
}

void CurvesControls::removePoint()
{
    std::vector<CurvePoint> pts = points();
    if (!selected || *selected == 0 || *selected + 1 >= pts.size())
        return;
    pts.erase(pts.begin() + std::ptrdiff_t(*selected));
    // Cleared before setPoints, whose synchronize would otherwise show the point that moved into
    // the freed index.
    selected.reset();
    setPoints(pts);
}

void CurvesControls::resetCurve()
{
    selected.reset();
    // Two end points with output equal to input, the straight diagonal.
    setPoints({{0, 0}, {255, 255}});
}
