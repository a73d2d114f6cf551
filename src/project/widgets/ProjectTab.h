#pragma once

#include "session/EditorSession.h"
#include "project/widgets/ProjectController.h"

#include <QString>
#include <QUuid>

// One open project: its editing session and the controller of its file life. Always held
// through std::shared_ptr (the workspace, a tab button or a flow in progress may keep a removed
// tab alive until it has finished). The controller is built on the session and destroyed
// before it. GUI thread only.
class ProjectTab
{
public:
    // A new random id, the untitled name, a session without parent, then the controller.
    explicit ProjectTab(const QString &name);
    ~ProjectTab();
    ProjectTab(const ProjectTab &) = delete;
    ProjectTab &operator=(const ProjectTab &) = delete;

    // The file name of the project folder without its last suffix when the session has a
    // project path, else the untitled name.
    QString title() const;

    // The file name of a path without its last suffix (see LayerNaming.h).
    static QString nameWithoutSuffix(const QString &path);

    const QUuid id;
    // Fixed when the tab is built; never recomputed.
    const QString name;
    EditorSession session;
    ProjectController controller;
};
