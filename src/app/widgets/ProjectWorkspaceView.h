#pragma once

#include <QMainWindow>
#include <QSize>
#include <QMetaObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ContentView;
class ProjectTab;
class ProjectTabStrip;
class ProjectWorkspace;
class QAction;
class TavriskMenus;
class QToolBar;

// The application's one main window: a tool bar with the new-canvas button, the project tab
// strip and the zoom actions; the menu bar; and the current tab's content view, built anew
// whenever the current tab changes. It owns canvas-only mode and routes its close request
// through the workspace's quit flow.
class ProjectWorkspaceView : public QMainWindow
{
    Q_OBJECT

public:
    explicit ProjectWorkspaceView(ProjectWorkspace &workspace, QWidget *parent = nullptr);
    // The size the window opens at, before the screen bounds it.
    static constexpr QSize openingSize{1180, 780};
    ~ProjectWorkspaceView() override;

    // Follows the workspace's current tab.
    void synchronize();
    // Re-reads the front session into the title, file path, modified marker and actions.
    void synchronizeSession();
    void watchFront();
    void toggleCanvasOnly();

    ContentView *currentContent() const { return contentView; }
    ProjectTabStrip *strip() const { return tabStrip; }
    QToolBar *toolBar() const { return toolbar; }
    TavriskMenus *menuCommands() const { return menus; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void retire(ContentView *view, std::shared_ptr<ProjectTab> tab);

    ProjectWorkspace &workspace;
    QToolBar *toolbar = nullptr;
    ProjectTabStrip *tabStrip = nullptr;
    QAction *newCanvasAction = nullptr;
    QAction *fitAction = nullptr;
    QAction *actualPixelsAction = nullptr;
    QAction *zoomInAction = nullptr;
    QAction *zoomOutAction = nullptr;
    TavriskMenus *menus = nullptr;
    ContentView *contentView = nullptr;
    std::shared_ptr<ProjectTab> frontTab;
    std::optional<Qt::WindowStates> savedWindowState;
    QMetaObject::Connection frontConnection;
    // Views thrown away but not deleted yet, each with the tab whose session it shows.
    std::vector<std::pair<QPointer<ContentView>, std::shared_ptr<ProjectTab>>> retired;
};
