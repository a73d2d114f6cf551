/*
 * Places the tab buttons and turns a sideways drag into a new tab order. A change of the workspace
 * runs synchronize(), which matches buttons to tabs and then calls layOut(); resizes and session
 * changes reach layOut() directly. layOut() takes its slots from overflow() and asks renderX() for
 * each button's x. During a drag handleReorder() keeps the shared reorder state, which makes
 * renderX() open a gap among the neighbours. The workspace's order stays untouched until the
 * release, when commitReorder() turns the gap into a tab index.
 */
#include "app/widgets/ProjectTabStrip.h"

#include "app/RunLogged.h"
#include "project/widgets/ProjectTab.h"
#include "app/widgets/ProjectWorkspace.h"
#include "session/EditorSession.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr double gap = 6;
constexpr int stripHeight = 34;
constexpr int buttonHeight = 28;
// Centres a button in the strip: (34 - 28) / 2 = 3.
constexpr int buttonY = 3;

std::vector<QUuid> tabIDs(const ProjectWorkspace &workspace)
{
    std::vector<QUuid> ids;
    ids.reserve(workspace.tabs.size());
    for (const auto &tab : workspace.tabs)
        ids.push_back(tab->id);
    return ids;
}

} // namespace

// Compares the dragged tab's unclamped left edge with the left edge of every gap. With startX 0
// and others 100 and 80 wide, the gaps lie at 0, 106 and 192; a position of 60 is 60, 46 and 132
// away, so the result is 1.
int ProjectTabStrip::Reorder::nearestSlot() const
{
    std::vector<double> candidates;
    for (const QUuid &other : others)
        candidates.push_back(packedX.at(other));
    // One gap more than there are other tabs: the last lies past the final tab, so a result equal
    // to others.size() means the end of the row.
    candidates.push_back(others.empty() ? startX
                                        : packedX.at(others.back()) + widths.at(others.back()) + gap);
    const double position = originX + offset;
    int nearest = 0;
    for (int i = 1; i < int(candidates.size()); ++i) {
        if (std::abs(candidates[i] - position) < std::abs(candidates[nearest] - position))
            nearest = i;
    }
    return nearest;
}

ProjectTabStrip::ProjectTabStrip(ProjectWorkspace &workspace, QWidget *parent)
    : QWidget(parent)
    , workspace(workspace)
{
    pill = new OverflowTabsPill(workspace, this);
    releaseWatch = new QTimer(this);
    releaseWatch->setObjectName(QStringLiteral("tabReleaseWatch"));
    releaseWatch->setInterval(100);
    connect(releaseWatch, &QTimer::timeout, this, &ProjectTabStrip::checkRelease);
    setObjectName(QStringLiteral("projectTabs"));
    setAccessibleName(QStringLiteral("Project tabs"));
    setFixedHeight(stripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Connected to later changes only; the call below builds the buttons for tabs already open,
    // and needs the pill to exist because it ends in layOut().
    connect(&workspace, &ProjectWorkspace::changed, this, &ProjectTabStrip::synchronize);
    synchronize();
}

ProjectTabStrip::~ProjectTabStrip() = default;

// Takes each reused button out of tabButtons, so whatever is left there after the loop belongs to
// tabs that are gone. The kept list is filled in workspace order, which also puts the buttons in
// order after a move.
void ProjectTabStrip::synchronize()
{
    runLogged("tab strip update", [this] {
        std::vector<ProjectTabButton *> kept;
        for (const std::shared_ptr<ProjectTab> &tab : workspace.tabs) {
            const auto found = std::find_if(tabButtons.begin(), tabButtons.end(),
                                            [&](ProjectTabButton *button) { return button->projectTab() == tab; });
            ProjectTabButton *button = nullptr;
            if (found != tabButtons.end()) {
                button = *found;
                tabButtons.erase(found);
            } else {
                const QUuid id = tab->id;
                button = new ProjectTabButton(
                    workspace, tab, [this, id](TabDragPhase phase, double offset) { handleReorder(id, phase, offset); },
                    this);
                // The button is the connection's context object, so the connection ends when the
                // button is destroyed.
                connect(&tab->session, &EditorSession::changed, button,
                        [this] { runLogged("tab strip layout", [this] { layOut(false); }); });
                button->show();
            }
            button->synchronize();
            kept.push_back(button);
        }
        // Buttons of tabs that left: deleted later, since one may be running its own handler.
        for (ProjectTabButton *gone : tabButtons) {
            // Hidden at once, since it remains a child of the strip until the event loop deletes
            // it.
            gone->hide();
            gone->deleteLater();
        }
        tabButtons = std::move(kept);
        // A drag cannot outlive its tab; without this, later layouts would keep a gap open for it.
        if (reorder && !workspace.tab(reorder->id))
            reorder.reset();
        layOut(false);
    });
}

QList<ProjectTabButton *> ProjectTabStrip::buttons() const
{
    return QList<ProjectTabButton *>(tabButtons.begin(), tabButtons.end());
}

// Reads the size hint rather than the present width, which layOut() sets from the slot. Buttons
// hidden by overflow are measured too.
std::map<QUuid, double> ProjectTabStrip::widths() const
{
    std::map<QUuid, double> result;
    for (ProjectTabButton *button : tabButtons)
        result[button->projectTab()->id] = button->sizeHint().width();
    return result;
}

ProjectTabOverflow ProjectTabStrip::overflow() const
{
    return projectTabOverflow(tabIDs(workspace), widths(), workspace.selectedID, width(),
                              &OverflowTabsPill::pillWidth);
}

void ProjectTabStrip::layOut(bool animated)
{
    // Every change of a tab's session lays the strip out; most change nothing it shows. An
    // immediate layout for the same tabs, widths, current tab and strip width as the last one
    // leaves every button where it is.
    std::optional<Placement> placement;
    if (!animated && !reorder) {
        placement.emplace();
        placement->stripWidth = width();
        placement->selected = workspace.selectedID;
        placement->tabs.reserve(tabButtons.size());
        for (ProjectTabButton *button : tabButtons)
            placement->tabs.emplace_back(button->projectTab()->id, button->sizeHint().width());
        if (placement == placed)
            return;
    }
    // Empty for an animated layout or one during a drag, so the next immediate layout never
    // matches it and does run.
    placed = placement;

    const ProjectTabOverflow layout = overflow();
    pill->setVisible(layout.pill.has_value());
    if (layout.pill) {
        pill->setHiddenIDs(layout.hiddenIDs);
        pill->setGeometry(int(layout.pill->x), buttonY, int(layout.pill->width), buttonHeight);
    }
    const double contentWidth = layout.contentWidth();
    for (ProjectTabButton *button : tabButtons) {
        const QUuid id = button->projectTab()->id;
        const auto slot = std::find_if(layout.slots.begin(), layout.slots.end(),
                                       [&](const ProjectTabSlot &candidate) { return candidate.id == id; });
        button->setVisible(slot != layout.slots.end());
        if (slot == layout.slots.end())
            continue;
        button->resize(int(slot->width), buttonHeight);
        const QPoint target(int(std::lround(renderX(*slot, contentWidth))), buttonY);
        auto *running = button->findChild<QPropertyAnimation *>(QString(), Qt::FindDirectChildrenOnly);
        // The dragged button jumps straight to its place to stay under the pointer while its
        // neighbours slide. A slide still running must go first, or it would move the button
        // again.
        if (!animated || (reorder && reorder->id == id)) {
            delete running;
            button->move(target);
            continue;
        }
        // A slide already heading for this target runs on, so repeated pointer moves do not
        // restart its 150 ms.
        if (running) {
            if (running->endValue().toPoint() == target)
                continue;
            delete running;
        }
        if (button->pos() == target)
            continue;
        auto *slide = new QPropertyAnimation(button, "pos", button);
        slide->setDuration(150);
        slide->setEasingCurve(QEasingCurve::OutQuad);
        slide->setEndValue(target);
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
    updateGeometry();
}

// Without a drag this is the slot's own x. The dragged tab follows the pointer within the row, and
// others from the target gap onwards shift right by its width plus the gap: with a 90 pixel tab
// dragged and target 1, a neighbour packed at 106 is drawn at 202.
double ProjectTabStrip::renderX(const ProjectTabSlot &slot, double contentWidth) const
{
    if (!reorder)
        return slot.x;
    if (slot.id == reorder->id) {
        const double wanted = reorder->originX + reorder->offset;
        if (reorder->startX > wanted)
            return reorder->startX;
        // The inner max keeps the right limit from falling left of startX when the content is
        // narrower than expected.
        return std::min(wanted, std::max(contentWidth - slot.width, reorder->startX));
    }
    const auto other = std::find(reorder->others.begin(), reorder->others.end(), slot.id);
    // A tab that became visible after the drag began has no packed position and keeps its normal
    // slot.
    if (other == reorder->others.end())
        return slot.x;
    const int index = int(other - reorder->others.begin());
    const double packed = reorder->packedX.at(slot.id);
    if (index < reorder->target)
        return packed;
    return packed + reorder->widths.at(reorder->id) + gap;
}

ProjectTabStrip::Reorder ProjectTabStrip::makeReorder(QUuid id) const
{
    const ProjectTabOverflow layout = overflow();
    Reorder made;
    made.id = id;
    made.widths = widths();
    if (!layout.slots.empty()) {
        made.startX = made.originX = layout.slots.front().x;
        double running = made.startX;
        for (const ProjectTabSlot &slot : layout.slots) {
            if (slot.id == id) {
                made.originX = slot.x;
                // Skipped without advancing the running x, which closes the row up over the
                // dragged tab.
                continue;
            }
            made.others.push_back(slot.id);
            made.packedX[slot.id] = running;
            running += made.widths[slot.id] + gap;
        }
    }
    return made;
}

void ProjectTabStrip::handleReorder(QUuid id, TabDragPhase phase, double offset)
{
    runLogged("tab reorder", [&] {
        if (phase == TabDragPhase::moved) {
            if (!reorder) {
                // The 3 pixel threshold applies only to starting a drag; once under way, returning
                // close to the press point is followed as well.
                if (!workspace.canSwitch() || std::abs(offset) < 3)
                    return;
                // Selected before makeReorder(), because the slots it records from overflow()
                // depend on the selected tab.
                workspace.select(id);
                reorder = makeReorder(id);
                releaseWatch->start();
                for (ProjectTabButton *button : tabButtons) {
                    if (button->projectTab()->id == id)
                        button->raise();
                }
            } else if (reorder->id != id) {
                return;
            }
            reorder->offset = offset;
            // Needs the new offset, and must precede layOut(), which places the neighbours by
            // target.
            reorder->target = reorder->nearestSlot();
            layOut(true);
            return;
        }
        // If the workspace no longer allows switching, the drag is dropped and the tabs slide back
        // to their old order. The release timer is left to stop itself at its next tick without a
        // pressed button.
        if (reorder && reorder->id == id && workspace.canSwitch())
            commitReorder(*reorder);
        reorder.reset();
        layOut(true);
    });
}

// Translates a gap among the visible tabs into an index among all tabs, hidden ones included, by
// looking up the neighbour's id.
void ProjectTabStrip::commitReorder(const Reorder &made)
{
    const std::vector<QUuid> ids = tabIDs(workspace);
    const auto indexOf = [&ids](const QUuid &id) {
        const auto found = std::find(ids.begin(), ids.end(), id);
        return found == ids.end() ? -1 : int(found - ids.begin());
    };
    const int from = indexOf(made.id);
    int to = from;
    bool placed = false;
    if (made.target < int(made.others.size())) {
        const int anchor = indexOf(made.others[made.target]);
        if (anchor >= 0) {
            // The index counts with the dragged tab taken out, so an anchor to its right moves
            // down by one. Dragging A before D in A B C D gives anchor 3 and index 2: B C A D.
            to = anchor > from ? anchor - 1 : anchor;
            placed = true;
        }
    }
    // Reached for the gap past the last visible tab, or when the anchor tab has since left.
    // Dragging A to the end of A B C D gives index 3; with no other tabs the index stays as it
    // was.
    if (!placed && !made.others.empty()) {
        const int last = indexOf(made.others.back());
        if (last >= 0)
            to = from > last ? last + 1 : last;
    }
    workspace.moveTab(made.id, to);
}

QSize ProjectTabStrip::sizeHint() const
{
    // Passes 0 instead of width(), so the hint does not depend on the strip's current size.
    const ProjectTabOverflow all = projectTabOverflow(tabIDs(workspace), widths(), workspace.selectedID, 0,
                                                      &OverflowTabsPill::pillWidth);
    return QSize(int(std::ceil(all.contentWidth())), stripHeight);
}

void ProjectTabStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut(false);
}

// Ends a drag whose release was never reported: once no mouse button is down, the reorder is
// discarded without a commit and the tabs slide back.
void ProjectTabStrip::checkRelease()
{
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    releaseWatch->stop();
    if (reorder) {
        reorder.reset();
        layOut(true);
    }
}
