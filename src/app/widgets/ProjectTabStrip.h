#pragma once

#include "app/ProjectTabOverflow.h"
#include "app/widgets/ProjectTabButton.h"

#include <QList>
#include <QUuid>
#include <QWidget>

#include <map>
#include <optional>
#include <utility>
#include <vector>

class ProjectWorkspace;
class QTimer;

// The row of project tabs in the main window's tool bar: one button per open project in the
// workspace's order, the overflow pill when they do not all fit, and reordering by dragging a
// tab's title sideways.
class ProjectTabStrip : public QWidget
{
    Q_OBJECT

public:
    // One drag reorder under way.
    struct Reorder
    {
        QUuid id;                        // the dragged tab
        std::vector<QUuid> others;       // the other visible tabs, left to right
        std::map<QUuid, double> widths;  // every tab's button width
        std::map<QUuid, double> packedX; // each other tab's x in the row closed up without it
        double startX = 0;               // left x of the first visible slot
        double originX = 0;              // left x of the dragged tab's slot when the drag began
        double offset = 0;               // the pointer's horizontal offset since the press
        int target = 0;                  // the gap the tab would drop into

        // The gap nearest to the dragged tab; the left one on a tie.
        int nearestSlot() const;
    };

    ProjectTabStrip(ProjectWorkspace &workspace, QWidget *parent);
    ~ProjectTabStrip() override;

    void synchronize();
    QList<ProjectTabButton *> buttons() const;
    std::map<QUuid, double> widths() const;
    ProjectTabOverflow overflow() const;
    void layOut(bool animated);
    double renderX(const ProjectTabSlot &slot, double contentWidth) const;
    Reorder makeReorder(QUuid id) const;
    void handleReorder(QUuid id, TabDragPhase phase, double offset);
    void commitReorder(const Reorder &reorder);
    QSize sizeHint() const override;

    OverflowTabsPill *overflowPill() const { return pill; }
    const std::optional<Reorder> &reorderUnderWay() const { return reorder; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void checkRelease();

    // What an immediate layout was computed from.
    struct Placement
    {
        std::vector<std::pair<QUuid, int>> tabs; // tab ids and button widths, in strip order
        QUuid selected;
        int stripWidth = 0;
        friend bool operator==(const Placement &, const Placement &) = default;
    };

    ProjectWorkspace &workspace;
    OverflowTabsPill *pill = nullptr;
    std::vector<ProjectTabButton *> tabButtons;
    std::optional<Reorder> reorder;
    QTimer *releaseWatch = nullptr;
    std::optional<Placement> placed; // the last immediate layout; none after an animated one
};
