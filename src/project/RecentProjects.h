#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The project folders the user opened or saved recently, for the File menu's "Open Recent".
//
// Stored in the default QSettings under "recentProjects": canonical paths, newest first, at most
// `maxCount`. `paths` is that list without the folders that no longer exist; vanished folders
// stay stored until newer entries push them out or the list is cleared. The list is re-read
// whenever the application becomes active.
//
// One process-wide instance; GUI thread only.
class RecentProjects : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxCount = 10;
    static constexpr char settingsKey[] = "recentProjects";

    static RecentProjects *shared();

    // Records a project folder as the most recent one (by its canonical path when it exists).
    void note(const QString &path);
    // Re-reads the stored list; emits changed() when the visible list differs.
    void refresh();
    // Writes the list as stored, then refresh().
    void store(const QList<QString> &list);
    void clear();

    const QList<QString> &paths() const { return m_paths; }

Q_SIGNALS:
    void changed();

private:
    RecentProjects();

    QList<QString> m_paths;
};
