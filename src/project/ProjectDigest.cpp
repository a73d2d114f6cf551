#include "project/ProjectDigest.h"

#include "io/RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdexcept>

namespace {

constexpr qint64 chunkBytes = 1 << 20;

// The manifest is hashed as it is read, a chunk at a time, so that a manifest of any size costs
// no more memory than one chunk. A manifest that is not a regular file (a folder, a pipe, a
// device) is never read: reading a pipe would wait for a writer forever.
void addManifest(QCryptographicHash &hash, const QString &path)
{
    QFile file;
    switch (RegularFile::open(file, path)) {
    case RegularFile::Outcome::opened:
        break;
    case RegularFile::Outcome::notRegular:
        throw std::runtime_error("the manifest is not a regular file");
    case RegularFile::Outcome::missing:
        throw std::runtime_error("the manifest is missing");
    case RegularFile::Outcome::failed:
        throw std::runtime_error("the manifest cannot be opened");
    }
    const qint64 size = file.size();
    QByteArray chunk(chunkBytes, Qt::Uninitialized);
    qint64 total = 0;
    while (total <= size) {
        const qint64 read = file.read(chunk.data(), chunkBytes);
        if (read < 0)
            throw std::runtime_error("the manifest could not be read whole");
        if (read == 0)
            break;
        hash.addData(QByteArrayView(chunk.constData(), read));
        total += read;
    }
    if (total != size)
        throw std::runtime_error("the manifest could not be read whole");
}

} // namespace

QByteArray ProjectDigest::compute(const QString &path)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addManifest(hash, path + QStringLiteral("/manifest.json"));

    // One listing and one lstat per entry, relative to the open folder: the digest runs after
    // every outside change, on projects of thousands of images.
    const QByteArray folder = QFile::encodeName(path + QStringLiteral("/images"));
    DIR *listing = opendir(folder.constData());
    if (!listing)
        return hash.result(); // no images folder: the manifest alone decides
    struct Entry
    {
        QString name;
        QByteArray bytes; // as the file system spells it
    };
    std::vector<Entry> entries;
    while (const dirent *entry = readdir(listing)) {
        const QByteArray bytes(entry->d_name);
        if (bytes != "." && bytes != "..")
            entries.push_back({QFile::decodeName(bytes), bytes});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    const int descriptor = dirfd(listing);
    for (const Entry &entry : entries) {
        struct stat status;
        if (fstatat(descriptor, entry.bytes.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            closedir(listing);
            throw std::runtime_error("an image went while the package was read");
        }
        if (!S_ISREG(status.st_mode))
            continue; // links, folders and special files are no images of the package
        hash.addData(entry.name.toUtf8());
        const qint64 size = qToLittleEndian<qint64>(qint64(status.st_size));
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(&size), sizeof size));
    }
    closedir(listing);
    return hash.result();
}
