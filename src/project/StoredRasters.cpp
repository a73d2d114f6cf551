/*
 * Remembers, per folder, which file held which raster and in what version, in a map of maps behind
 * one mutex. record() prunes a folder's outdated entries, merges the new ones and then evicts old
 * folders; find() looks an entry up without checking the file on disk, so the caller compares the
 * stamp.
 */
#include "project/StoredRasters.h"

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
    // A counter, not a time: a higher number means recorded later. find() does not raise it, so
    // lookups do not delay eviction.
    stored.recorded = ++m_clock;
    // An empty list of entries drops every raster of the folder.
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
    // Returned as a copy, since the map may change once the lock is released.
    return found->second;
}

void StoredRasters::clear()
{
    const QMutexLocker locker(&m_mutex);
    m_folders.clear();
}
