#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>

// Tells its owner, once activity has settled, that something on disk touched a project folder.
//
// Watches the folder, its "manifest.json" and its "images" folder (never the files inside
// "images", so the watch set stays at three paths whatever the layer count), plus the parent
// directory, where it notices the folder being replaced as a whole (an atomic save exchanges a
// new folder in): the object at the path then has a new device and inode number, and the watcher
// re-attaches to the path. A burst of notifications gives one call of onChange, 300 ms after the
// last one.
//
// Owner's thread only (the GUI thread); onChange is never called after destruction.
class ProjectWatcher : public QObject
{
public:
    static constexpr int deliveryDelayMs = 300;
    static constexpr int rearmIntervalMs = 100;
    static constexpr int rearmTickLimit = 20;

    using Identity = std::pair<quint64, quint64>; // device number, inode number

    ProjectWatcher(const QString &path, std::function<void()> onChange, QObject *parent = nullptr);
    ~ProjectWatcher() override;

    // The folder, its "manifest.json" and its "images" folder, in that order.
    QStringList watchedPaths() const;
    // The object at the folder path (links followed); none when it cannot be examined.
    std::optional<Identity> identity() const;
    // Records the identity and re-attaches to whatever of the watched paths exists now.
    void arm();
    // The reaction to every notification: restart the rearm ticks and the delivery countdown.
    void noteEvent();

    const QString &folderPath() const { return m_folderPath; }
    // The paths the folder watcher holds now (files, then directories).
    QStringList attachedPaths() const;

private:
    void rearmTick();
    void testReplacement();

    QString m_folderPath;
    std::function<void()> m_onChange;
    // Plain members, destroyed first (in the destructor) so no notification arrives afterwards.
    std::optional<QFileSystemWatcher> m_folderWatcher;
    std::optional<QFileSystemWatcher> m_parentWatcher;
    std::optional<Identity> m_folderIdentity;
    QTimer *m_deliveryTimer = nullptr;
    QTimer *m_rearmTimer = nullptr;
    int m_rearmAttempts = 0;
};
