#pragma once

#include "io/FileStamp.h"
#include "raster/ImageIdentity.h"

#include <QMutex>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// Which file of which project folder holds which raster: the rasters a load decoded from the
// folder's files and those a save encoded (or copied) into them. A save over that folder copies
// the file of a raster it holds unchanged instead of encoding the raster again.
//
// A file is trusted only as long as it is the very version that was read or written: its stamp
// (device, inode, size, modification and status-change times) is recorded then and compared
// before the bytes are copied. A file that was rewritten, replaced or touched since, or a
// folder replaced by a copy, no longer matches, and the raster is encoded afresh.
//
// Process-wide (shared()), guarded by a mutex: loads and saves record and ask from pool threads.
class StoredRasters
{
public:
    // One version of a file.
    using FileStamp = ::FileStamp;

    // One raster held by one file of a folder's "images" folder.
    struct Entry
    {
        ImageIdentity identity;
        QString asset; // file name inside "images"
        FileStamp stamp;
    };

    static StoredRasters &shared();

    // The folder (a canonical path) was just read or written: these files hold these rasters.
    // Entries of the folder whose file is not among them in the same version are dropped.
    void record(const QString &folder, const std::vector<Entry> &entries);

    // The file of the folder (a canonical path) that held the raster when it was read or
    // written, with its stamp then. Identities are never reused, so an entry whose raster has
    // been freed can never be taken for another raster.
    std::optional<Entry> find(const QString &folder, const ImageIdentity &identity) const;

    // Forgets every folder.
    void clear();

    // Folders remembered at most; the one recorded longest ago goes first.
    static constexpr int maxFolders = 32;

private:
    struct Folder
    {
        quint64 recorded = 0;
        std::map<ImageIdentity, Entry> rasters;
    };

    mutable QMutex m_mutex;
    quint64 m_clock = 0;
    std::map<QString, Folder> m_folders;
};
