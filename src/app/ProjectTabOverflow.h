#pragma once

#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// One visible tab of the strip: its left edge and width, in strip pixels.
struct ProjectTabSlot
{
    QUuid id;
    double x = 0;
    double width = 0;

    bool operator==(const ProjectTabSlot &) const = default;
};

// Where the overflow pill stands.
struct ProjectTabPillSlot
{
    double x = 0;
    double width = 0;

    bool operator==(const ProjectTabPillSlot &) const = default;
};

// Which tabs of the strip are visible and where, which are hidden behind the pill, and the pill.
struct ProjectTabOverflow
{
    // Visible tabs, left to right, in the input order.
    std::vector<ProjectTabSlot> slots;
    // Hidden tabs, in the input order.
    std::vector<QUuid> hiddenIDs;
    // Present exactly when the tabs did not all fit; always at x 0.
    std::optional<ProjectTabPillSlot> pill;

    // The right edge of the last slot, or 0 without slots.
    double contentWidth() const;

    bool operator==(const ProjectTabOverflow &) const = default;
};

// Lays out the tabs (ids in strip order, a width for each) in the available width, 6 pixels
// apart. When they do not all fit, the leftmost ones hide behind a pill at x 0 whose width
// pillWidth(hidden count) gives, and the selected tab is kept visible. An available width of 0
// or less lays out every tab from x 0 without a pill. Pure: no widget is touched.
ProjectTabOverflow projectTabOverflow(const std::vector<QUuid> &ids, const std::map<QUuid, double> &widths,
                                      QUuid selected, double available,
                                      const std::function<double(int)> &pillWidth);

// The pill's text: "1 more tab", else "N more tabs".
QString projectTabOverflowLabel(int count);
