#include "project/ProjectDigest.h"

#include "io/RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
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

    const QDir images(path + QStringLiteral("/images"));
    QStringList names = images.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                         QDir::Unsorted);
    std::sort(names.begin(), names.end());
    for (const QString &name : names) {
        const QFileInfo info(images.filePath(name));
        if (!info.exists() && !info.isSymLink())
            throw std::runtime_error("an image went while the package was read");
        if (info.isSymLink() || !info.isFile())
            continue;
        hash.addData(name.toUtf8());
        const qint64 size = qToLittleEndian<qint64>(info.size());
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(&size), sizeof size));
    }
    return hash.result();
}
