#include "project/StoredRasters.h"

#include <QFile>

#include <sys/stat.h>

namespace {

std::optional<StoredRasters::FileStamp> stampOf(const struct stat &status)
{
    if (!S_ISREG(status.st_mode))
        return std::nullopt;
    StoredRasters::FileStamp stamp;
    stamp.device = quint64(status.st_dev);
    stamp.inode = quint64(status.st_ino);
    stamp.size = qint64(status.st_size);
    stamp.modifiedNanoseconds = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    stamp.changedNanoseconds = qint64(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
    return stamp;
}

} // namespace

std::optional<StoredRasters::FileStamp> StoredRasters::FileStamp::of(int descriptor)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return std::nullopt;
    return stampOf(status);
}

std::optional<StoredRasters::FileStamp> StoredRasters::FileStamp::at(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return stampOf(status);
}

StoredRasters &StoredRasters::shared()
{
    static StoredRasters instance;
    return instance;
}

void StoredRasters::record(const QString &folder, const std::vector<Entry> &entries)
{
    if (folder.isEmpty())
        return;
    std::map<QString, FileStamp> current; // each file of the folder as it is now
    for (const Entry &entry : entries)
        current[entry.asset] = entry.stamp;

    const QMutexLocker locker(&m_mutex);
    Folder &stored = m_folders[folder];
    stored.recorded = ++m_clock;
    for (auto it = stored.rasters.begin(); it != stored.rasters.end();) {
        const auto file = current.find(it->second.asset);
        if (file != current.end() && file->second == it->second.stamp)
            ++it;
        else
            it = stored.rasters.erase(it);
    }
    for (const Entry &entry : entries)
        stored.rasters[entry.identity] = entry;

    while (m_folders.size() > size_t(maxFolders)) {
        auto oldest = m_folders.begin();
        for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
            if (it->second.recorded < oldest->second.recorded)
                oldest = it;
        }
        m_folders.erase(oldest);
    }
}

std::optional<StoredRasters::Entry> StoredRasters::find(const QString &folder, const ImageIdentity &identity) const
{
    const QMutexLocker locker(&m_mutex);
    const auto stored = m_folders.find(folder);
    if (stored == m_folders.end())
        return std::nullopt;
    const auto found = stored->second.rasters.find(identity);
    if (found == stored->second.rasters.end())
        return std::nullopt;
    return found->second;
}

void StoredRasters::clear()
{
    const QMutexLocker locker(&m_mutex);
    m_folders.clear();
}
