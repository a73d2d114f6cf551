#include "project/widgets/ProjectTab.h"

ProjectTab::ProjectTab(const QString &name)
    : id(QUuid::createUuid())
    , name(name)
    , session(nullptr)
    , controller(session)
{
}

ProjectTab::~ProjectTab() = default;

QString ProjectTab::title() const
{
    return session.projectPath ? nameWithoutSuffix(*session.projectPath) : name;
}

QString ProjectTab::nameWithoutSuffix(const QString &path)
{
    // A folder path may end in separators ("Trip.tavr/"): its name is the last part before them.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QString fileName = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot < fileName.size() - 1)
        return fileName.left(dot);
    return fileName;
}
