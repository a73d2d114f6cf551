/*
 * Ties a tab's session, controller and untitled name together; the title is worked out afresh on
 * each call.
 */
#include "project/widgets/ProjectTab.h"

#include "document/LayerNaming.h"

ProjectTab::ProjectTab(const QString &name)
    : id(QUuid::createUuid())
    , name(name)
    , session(nullptr)
    , controller(session)
{
    controller.untitledName = name;
}

ProjectTab::~ProjectTab() = default;

QString ProjectTab::title() const
{
    return session.projectPath ? nameWithoutSuffix(*session.projectPath) : name;
}

QString ProjectTab::nameWithoutSuffix(const QString &path)
{
    // Without the leading :: this call would find the member itself and recurse endlessly.
    return ::nameWithoutSuffix(path);
}
