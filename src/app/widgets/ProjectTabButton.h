#pragma once

#include <QPointF>
#include <QString>
#include <QToolButton>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ProjectTab;
class ProjectWorkspace;
class QMimeData;
class TabTitle;

// The reports a tab button gives about a drag of its title.
enum class TabDragPhase : int { moved = 0, released = 1 };

// One open project in the tab strip: a title that selects the tab and can be dragged sideways,
// a close button, the active and modified look, and a drop target for images and layer rows.
// Keeps its tab alive while it exists.
class ProjectTabButton : public QWidget
{
    Q_OBJECT

public:
    ProjectTabButton(ProjectWorkspace &workspace, std::shared_ptr<ProjectTab> tab,
                     std::function<void(TabDragPhase, double)> onDrag, QWidget *parent);
    ~ProjectTabButton() override;

    // Re-reads the tab and the workspace; returns early when nothing it shows has changed.
    void synchronize();
    bool isActive() const;
    bool acceptsDrop(const QMimeData &data) const;
    void setTargeted(bool targeted);

    const std::shared_ptr<ProjectTab> &projectTab() const { return tab; }
    QToolButton *titleButton() const;
    QToolButton *closeControl() const { return closeButton; }

    // The title budget for a text width: 35 to 155 pixels.
    static int titleBudget(double measuredWidth);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // What the button last showed; synchronize() does nothing while it stays the same.
    struct Shown
    {
        QString title;
        bool active = false;
        bool modified = false;
        bool closable = false;
        bool canSwitch = false;
        friend bool operator==(const Shown &, const Shown &) = default;
    };

    std::shared_ptr<ProjectTab> tab;
    ProjectWorkspace &workspace;
    std::function<void(TabDragPhase, double)> onDrag;
    TabTitle *title = nullptr;
    QToolButton *closeButton = nullptr;
    bool targeted = false;
    std::optional<QPointF> pressPosition;
    bool dragging = false;
    std::optional<Shown> shown;
};

// The button left of the strip: runs the new-canvas command and opens dropped images in a new
// project tab.
class NewCanvasButton : public QToolButton
{
    Q_OBJECT

public:
    NewCanvasButton(ProjectWorkspace &workspace, QWidget *parent);
    ~NewCanvasButton() override;

    bool acceptsDrop(const QMimeData &data) const;
    void setTargeted(bool targeted);

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    ProjectWorkspace &workspace;
    bool targeted = false;
};

// The pill at the left end of the strip when not every tab fits: "3 more tabs", and a menu of
// the hidden tabs.
class OverflowTabsPill : public QToolButton
{
    Q_OBJECT

public:
    OverflowTabsPill(ProjectWorkspace &workspace, QWidget *parent);
    ~OverflowTabsPill() override;

    // The width the pill needs for that many hidden tabs (measured once per count).
    static double pillWidth(int hiddenCount);
    void setHiddenIDs(std::vector<QUuid> ids);
    const std::vector<QUuid> &hidden() const { return hiddenIDs; }
    void showMenu();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProjectWorkspace &workspace;
    std::vector<QUuid> hiddenIDs;
};
