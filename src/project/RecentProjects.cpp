/*
 * Keeps a list of paths in QSettings and a filtered copy of it in m_paths. note() and clear()
 * change the stored list through store(), which ends in refresh(), the one place that updates the
 * copy and emits changed(). The constructor connects to the application object, so the first call
 * of shared() must come after the QGuiApplication is created, or the refresh on activation is
 * missing.
 */
#include "project/RecentProjects.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>

namespace {

QList<QString> storedList()
{
    return QSettings().value(QLatin1String(RecentProjects::settingsKey)).toStringList();
}

} // namespace

RecentProjects *RecentProjects::shared()
{
    static RecentProjects instance;
    return &instance;
}

RecentProjects::RecentProjects()
{
    refresh();
    // A folder deleted while the program was in the background leaves the menu on return.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        refresh();
                });
    }
}

void RecentProjects::refresh()
{
    QList<QString> visible;
    for (const QString &path : storedList()) {
        if (!path.isEmpty() && QFileInfo::exists(path))
            visible.append(path);
    }
    if (visible == m_paths)
        return;
    m_paths = std::move(visible);
    Q_EMIT changed();
}

void RecentProjects::note(const QString &path)
{
    const QFileInfo info(path);
    QString key = info.canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist.
    if (key.isEmpty())
        key = info.absoluteFilePath();

    QList<QString> list = storedList();
    // Removing before prepending moves a known path instead of doubling it: noting C in A, B, C
    // stores C, A, B.
    list.removeAll(key);
    list.prepend(key);
    if (list.size() > maxCount)
        list.resize(maxCount);
    store(list);
}

void RecentProjects::store(const QList<QString> &list)
{
    QSettings().setValue(QLatin1String(settingsKey), QStringList(list));
    refresh();
}

void RecentProjects::clear()
{
    store({});
}
