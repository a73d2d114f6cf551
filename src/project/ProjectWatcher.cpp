/*
 * Funnels the notifications of two watchers into noteEvent(), which starts two timers with
 * different jobs. The folder watcher's signals go there directly; the parent's pass through
 * testReplacement() first, which compares identity() with the value the last arm() saved. The
 * rearm timer then repeats arm(), as a path may still be missing while a save is under way, and
 * the delivery timer calls m_onChange. Signals and timers drive it all, so the owner's thread
 * needs a running event loop.
 */
#include "project/ProjectWatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

ProjectWatcher::ProjectWatcher(const QString &path, std::function<void()> onChange, QObject *parent)
    : QObject(parent)
    , m_folderPath(path)
    , m_onChange(std::move(onChange))
{
    m_folderWatcher.emplace();
    m_parentWatcher.emplace();
    m_deliveryTimer = new QTimer(this);
    m_rearmTimer = new QTimer(this);

    m_deliveryTimer->setObjectName(QStringLiteral("delivery"));
    m_deliveryTimer->setSingleShot(true);
    m_deliveryTimer->setTimerType(Qt::PreciseTimer);
    m_deliveryTimer->setInterval(deliveryDelayMs);
    connect(m_deliveryTimer, &QTimer::timeout, this, [this] {
        if (m_onChange)
            m_onChange();
    });

    m_rearmTimer->setObjectName(QStringLiteral("rearm"));
    m_rearmTimer->setTimerType(Qt::PreciseTimer);
    m_rearmTimer->setInterval(rearmIntervalMs);
    connect(m_rearmTimer, &QTimer::timeout, this, &ProjectWatcher::rearmTick);

    connect(&*m_folderWatcher, &QFileSystemWatcher::fileChanged, this, &ProjectWatcher::noteEvent);
    connect(&*m_folderWatcher, &QFileSystemWatcher::directoryChanged, this, &ProjectWatcher::noteEvent);
    connect(&*m_parentWatcher, &QFileSystemWatcher::directoryChanged, this,
            &ProjectWatcher::testReplacement);

    // Attached once here; arm() renews the folder watcher's paths but leaves this one alone.
    m_parentWatcher->addPath(QFileInfo(m_folderPath).absolutePath());
    arm();
}

ProjectWatcher::~ProjectWatcher()
{
    m_folderWatcher.reset();
    m_parentWatcher.reset();
    m_deliveryTimer->stop();
    m_rearmTimer->stop();
}

QStringList ProjectWatcher::watchedPaths() const
{
    return {m_folderPath, m_folderPath + QStringLiteral("/manifest.json"),
            m_folderPath + QStringLiteral("/images")};
}

std::optional<ProjectWatcher::Identity> ProjectWatcher::identity() const
{
    struct stat info {};
    // A missing folder gives nullopt. Two nullopts compare equal, so once arm() has saved the
    // absence, testReplacement() stays quiet until the folder is back.
    if (::stat(QFile::encodeName(m_folderPath).constData(), &info) != 0)
        return std::nullopt;
    return Identity{quint64(info.st_dev), quint64(info.st_ino)};
}

QStringList ProjectWatcher::attachedPaths() const
{
    return m_folderWatcher->files() + m_folderWatcher->directories();
}

void ProjectWatcher::arm()
{
    m_folderIdentity = identity();
    // Watches follow inodes, not names: drop every one and attach afresh to what the paths name.
    const QStringList attached = attachedPaths();
    // Qt prints a warning when removePaths() gets an empty list.
    if (!attached.isEmpty())
        m_folderWatcher->removePaths(attached);
    for (const QString &path : watchedPaths()) {
        if (QFileInfo::exists(path))
            m_folderWatcher->addPath(path);
    }
}

void ProjectWatcher::noteEvent()
{
    m_rearmAttempts = 0;
    // start() on a running timer begins its interval again: events at 0 and 200 ms are delivered
    // at 500 ms.
    m_rearmTimer->start();
    m_deliveryTimer->start();
}

void ProjectWatcher::rearmTick()
{
    arm();
    ++m_rearmAttempts;
    // Without an "images" folder the count never reaches three, so the limit ends the ticks after
    // 20 × 100 ms, about 2 s.
    if (attachedPaths().size() == watchedPaths().size() || m_rearmAttempts >= rearmTickLimit)
        m_rearmTimer->stop();
}

void ProjectWatcher::testReplacement()
{
    // Siblings coming and going change the parent too; only a different object at the path counts.
    if (identity() != m_folderIdentity)
        noteEvent();
}
