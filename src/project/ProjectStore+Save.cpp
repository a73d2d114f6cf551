#include "project/ProjectStore.h"

#include "raster/Logging.h"
#include "raster/DocumentLimits.h"
#include "document/LayerMask.h"
#include "document/ProjectError.h"
#include "project/StoredRasters.h"
#include "document/UuidString.h"
#include "io/ExportError.h"
#include "io/PngEncoder.h"
#include "raster/PoolCourtesy.h"
#include "io/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<ProjectStore::ExchangeFunction> exchangeOverride{nullptr};
std::atomic<ProjectStore::FaultInjector> faultInjector{nullptr};

using Call = ProjectStore::FileSystemCall;

// False, with errno set, when a test makes this call fail.
bool allowed(Call call, const QByteArray &path)
{
    if (const ProjectStore::FaultInjector inject = faultInjector.load()) {
        if (const int error = inject(call, path.constData())) {
            errno = error;
            return false;
        }
    }
    return true;
}

int exchangePaths(const QByteArray &from, const QByteArray &to)
{
    if (!allowed(Call::exchange, to))
        return -1;
    if (const ProjectStore::ExchangeFunction exchange = exchangeOverride.load())
        return exchange(from.constData(), to.constData());
    return renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail(const QString &action, const QString &path, const QString &reason)
{
    const QString text = QStringLiteral("%1 %2: %3").arg(action, path, reason);
    qCWarning(lcIO).noquote() << text;
    throw ProjectStore::WriteFailure(text, reason);
}

void makeFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (!allowed(Call::create, name) || ::mkdir(name.constData(), 0777) != 0)
        fail(QStringLiteral("could not create"), path, systemReason(errno));
}

// A file being written: created (or truncated), filled, synced, closed on every path.
class WrittenFile
{
public:
    explicit WrittenFile(const QString &path) : m_path(path), m_name(QFile::encodeName(path))
    {
        m_descriptor = allowed(Call::create, m_name)
            ? ::open(m_name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)
            : -1;
        if (m_descriptor < 0)
            failed();
    }
    ~WrittenFile() { ::close(m_descriptor); }
    WrittenFile(const WrittenFile &) = delete;
    WrittenFile &operator=(const WrittenFile &) = delete;

    int descriptor() const { return m_descriptor; }
    const QByteArray &name() const { return m_name; }

    [[noreturn]] void failed() const { fail(QStringLiteral("could not write"), m_path, systemReason(errno)); }

    void write(const char *bytes, qint64 size)
    {
        for (qint64 done = 0; done < size;) {
            const ssize_t written = allowed(Call::write, m_name) ? ::write(m_descriptor, bytes + done, size_t(size - done)) : -1;
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                if (written == 0)
                    errno = EIO;
                failed();
            }
            done += written;
        }
    }

    // Empties the file again, to write it afresh.
    void restart()
    {
        if (::ftruncate(m_descriptor, 0) != 0 || ::lseek(m_descriptor, 0, SEEK_SET) != 0)
            failed();
    }

    // Flushes the file to disk; returns the version written.
    std::optional<FileStamp> sync()
    {
        if (!allowed(Call::fsync, m_name) || ::fsync(m_descriptor) != 0)
            failed();
        return FileStamp::of(m_descriptor);
    }

private:
    QString m_path;
    QByteArray m_name;
    int m_descriptor = -1;
};

std::optional<FileStamp> writeFile(const QString &path, const QByteArray &bytes)
{
    WrittenFile file(path);
    file.write(bytes.constData(), bytes.size());
    return file.sync();
}

// A file of the previous project opened for copying: it must still be the version recorded.
class CopiedFile
{
public:
    CopiedFile(const QString &path, const FileStamp &expected) : m_path(path), m_name(QFile::encodeName(path))
    {
        if (!allowed(Call::read, m_name))
            failed();
        m_descriptor = ::open(m_name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (m_descriptor < 0) {
            if (errno != ENOENT && errno != ELOOP)
                failed();
            return; // gone or replaced by a link: not the file recorded
        }
        m_current = FileStamp::of(m_descriptor) == expected;
        m_expected = expected;
    }
    ~CopiedFile()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    CopiedFile(const CopiedFile &) = delete;
    CopiedFile &operator=(const CopiedFile &) = delete;

    // Whether the open file is the version recorded (and still is).
    bool isCurrent() const { return m_current && FileStamp::of(m_descriptor) == m_expected; }

    [[noreturn]] void failed() const { fail(QStringLiteral("could not read"), m_path, systemReason(errno)); }

    // Copies every byte into target, in the kernel where it can (a clone of the extents on file
    // systems that share them). False when the file turned out shorter than recorded.
    bool copyTo(WrittenFile &target)
    {
        const qint64 size = m_expected.size;
        loff_t from = 0;
        loff_t to = 0;
        while (from < size) {
            if (!allowed(Call::read, m_name))
                failed();
            if (!allowed(Call::write, target.name()))
                target.failed();
            const ssize_t copied = ::copy_file_range(m_descriptor, &from, target.descriptor(), &to, size_t(size - from), 0);
            if (copied < 0 && errno == EINTR)
                continue;
            if (copied == 0)
                return false;
            if (copied < 0)
                return copyByReading(target, from);
        }
        return true;
    }

private:
    // The plain way, from the offset reached (where the kernel cannot copy between these files,
    // or failed: reading and writing apart tell which side did).
    bool copyByReading(WrittenFile &target, qint64 from)
    {
        if (::lseek(target.descriptor(), from, SEEK_SET) != from || ::ftruncate(target.descriptor(), from) != 0)
            target.failed();
        std::vector<char> buffer(size_t(1) << 20);
        while (from < m_expected.size) {
            const ssize_t read = allowed(Call::read, m_name)
                ? ::pread(m_descriptor, buffer.data(), std::min(buffer.size(), size_t(m_expected.size - from)), from)
                : -1;
            if (read < 0 && errno == EINTR)
                continue;
            if (read < 0)
                failed();
            if (read == 0)
                return false;
            target.write(buffer.data(), read);
            from += read;
        }
        return true;
    }

    QString m_path;
    QByteArray m_name;
    int m_descriptor = -1;
    bool m_current = false;
    FileStamp m_expected;
};

void syncDirectory(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int descriptor = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        fail(QStringLiteral("could not sync"), path, systemReason(errno));
    const int synced = allowed(Call::fsync, name) ? ::fsync(descriptor) : -1;
    const int error = errno;
    ::close(descriptor);
    if (synced != 0)
        fail(QStringLiteral("could not sync"), path, systemReason(error));
}

bool renamePath(const QString &from, const QString &to)
{
    const QByteArray target = QFile::encodeName(to);
    return allowed(Call::rename, target) && std::rename(QFile::encodeName(from).constData(), target.constData()) == 0;
}

bool existsOrIsLink(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The file a save puts into its staging folder before anything else, and into the previous
// project just before the swap puts that at the staging path: a later save or load takes a
// hidden folder for a killed save's leftover only when it holds this file, with these bytes.
// It is taken out of the project once the swap is over.
constexpr char stagingMarkerName[] = ".vellanor-staging";
constexpr char stagingMarkerText[] = "A Vellanor save writes a project here; it is removed when the save ends.\n";

QString markerIn(const QString &folder)
{
    return folder + QLatin1Char('/') + QLatin1String(stagingMarkerName);
}

// Writes the marker into the folder (over one that is there); errno tells a failure.
bool writeMarker(const QString &folder)
{
    const int file = ::open(QFile::encodeName(markerIn(folder)).constData(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    const ssize_t length = ssize_t(sizeof stagingMarkerText) - 1;
    const bool written = file >= 0 && ::write(file, stagingMarkerText, size_t(length)) == length;
    const int error = errno;
    if (file >= 0)
        ::close(file);
    errno = error;
    return written;
}

// Takes the marker out of a project folder, when it is there; a failure is logged.
void removeMarker(const QString &folder)
{
    const QString marker = markerIn(folder);
    if (::unlink(QFile::encodeName(marker).constData()) != 0 && errno != ENOENT && errno != ENOTDIR)
        qCWarning(lcIO).noquote() << "could not remove" << marker + QLatin1Char(':') << systemReason(errno);
}

// Whether a running save holds the folder (links followed) locked.
bool lockedBySave(const QString &folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool locked = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return locked;
}

// Whether the open folder is what a save leaves: its marker, and otherwise only what a project
// holds in the places the project layout gives it (a manifest file, the images and QuickLook
// folders, and what the user kept in the project, carried along).
bool madeBySave(int folder)
{
    const int marker = ::openat(folder, stagingMarkerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (marker < 0)
        return false;
    struct stat info {};
    const qsizetype expected = qsizetype(sizeof stagingMarkerText) - 1;
    QByteArray text(expected + 1, Qt::Uninitialized);
    const bool regular = ::fstat(marker, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == expected;
    const ssize_t got = regular ? ::read(marker, text.data(), size_t(text.size())) : -1;
    ::close(marker);
    if (got != expected || text.left(expected) != QByteArray(stagingMarkerText))
        return false;
    const auto is = [folder](const char *name, mode_t type) {
        struct stat entry {};
        if (::fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT; // absent: a save killed before it wrote it
        return (entry.st_mode & S_IFMT) == type;
    };
    return is("manifest.json", S_IFREG) && is("images", S_IFDIR) && is("QuickLook", S_IFDIR);
}

// What else the user keeps in a project folder (a README, notes, reference pictures) is carried
// from the previous project into the staging folder before the swap, so that the swap, which
// replaces the whole folder, keeps it. The entries are linked where the file system allows (the
// very same files, nothing copied), copied otherwise; folders are made anew and filled the same
// way, symbolic links made anew with the same text. Names are handled as the bytes the file
// system holds, so any name is carried as it is.
class ForeignEntries
{
public:
    // The asset file names the project writes or wrote: those of the new manifest, and those the
    // manifest being replaced at previous names (so a deleted layer's old file goes). When that
    // manifest cannot be read, every name of the form the project gives its files counts.
    ForeignEntries(const QString &previous, const std::vector<QString> &newAssets) : m_previous(QFile::encodeName(previous))
    {
        for (const QString &asset : newAssets)
            m_assets.insert(QFile::encodeName(asset));
        m_readPrevious = addAssetsOf(previous + QStringLiteral("/manifest.json"));
    }

    // Carries every foreign entry of the previous project into staging; does nothing when there
    // is no previous project folder. Fails the save when an entry cannot be carried.
    void carryInto(const QString &staging)
    {
        struct stat info {};
        if (::lstat(m_previous.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return;
        const QByteArray to = QFile::encodeName(staging);
        for (const QByteArray &name : namesIn(m_previous)) {
            if (name == "manifest.json" || name == "QuickLook" || name == stagingMarkerName)
                continue;
            if (name == "images") {
                carryImages(to);
                continue;
            }
            carry(m_previous + '/' + name, to + '/' + name);
        }
    }

private:
    bool addAssetsOf(const QString &manifest)
    {
        QFile file;
        if (RegularFile::open(file, manifest) != RegularFile::Outcome::opened || file.size() > ProjectStore::maxManifestBytes)
            return false;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return false;
        const QJsonValue layers = document.object().value(QLatin1String("layers"));
        if (!layers.isArray())
            return false;
        for (const QJsonValue &layer : layers.toArray()) {
            const QJsonObject record = layer.toObject();
            for (const QLatin1String key : {QLatin1String("imageFile"), QLatin1String("maskFile")}) {
                const QJsonValue asset = record.value(key);
                if (asset.isString())
                    m_assets.insert(QFile::encodeName(asset.toString()));
            }
        }
        return true;
    }

    bool isProjectAsset(const QByteArray &name) const
    {
        if (m_assets.contains(name))
            return true;
        static const QRegularExpression assetName(
            QStringLiteral("^[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}(\\.mask)?\\.png$"));
        return !m_readPrevious && assetName.match(QString::fromLatin1(name)).hasMatch();
    }

    // The foreign entries of the images folder, when it is a real folder; the new one exists.
    void carryImages(const QByteArray &staging)
    {
        const QByteArray images = m_previous + "/images";
        struct stat info {};
        if (::lstat(images.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return;
        for (const QByteArray &name : namesIn(images)) {
            if (!isProjectAsset(name))
                carry(images + '/' + name, staging + "/images/" + name);
        }
    }

    static QString shown(const QByteArray &path) { return QFile::decodeName(path); }

    // Every name in the folder but "." and "..", hidden ones too, sorted.
    static std::vector<QByteArray> namesIn(const QByteArray &folder)
    {
        std::vector<QByteArray> names;
        DIR *const listing = ::opendir(folder.constData());
        if (!listing)
            fail(QStringLiteral("could not read"), shown(folder), systemReason(errno));
        errno = 0;
        while (const dirent *entry = ::readdir(listing)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
            errno = 0;
        }
        const int error = errno;
        ::closedir(listing);
        if (error != 0)
            fail(QStringLiteral("could not read"), shown(folder), systemReason(error));
        std::sort(names.begin(), names.end());
        return names;
    }

    static void keepTimes(const QByteArray &path, const struct stat &info)
    {
        const timespec times[2] = {info.st_atim, info.st_mtim};
        ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW);
    }

    void carry(const QByteArray &from, const QByteArray &to)
    {
        struct stat info {};
        if (!allowed(Call::read, from) || ::lstat(from.constData(), &info) != 0) {
            if (errno == ENOENT)
                return; // removed meanwhile
            fail(QStringLiteral("could not read"), shown(from), systemReason(errno));
        }
        if (S_ISDIR(info.st_mode)) {
            if (!allowed(Call::create, to) || ::mkdir(to.constData(), info.st_mode & 07777) != 0)
                fail(QStringLiteral("could not create"), shown(to), systemReason(errno));
            for (const QByteArray &name : namesIn(from))
                carry(from + '/' + name, to + '/' + name);
            syncDirectory(shown(to));
            keepTimes(to, info);
            return;
        }
        if (allowed(Call::link, to) && ::link(from.constData(), to.constData()) == 0)
            return;
        if (errno == ENOENT && ::lstat(from.constData(), &info) != 0)
            return; // removed meanwhile
        if (S_ISLNK(info.st_mode)) {
            QByteArray text(qsizetype(std::max<off_t>(info.st_size, 0) + 1), '\0');
            const ssize_t length = allowed(Call::read, from) ? ::readlink(from.constData(), text.data(), size_t(text.size())) : -1;
            if (length < 0 || length >= text.size())
                fail(QStringLiteral("could not read"), shown(from), systemReason(length < 0 ? errno : ENAMETOOLONG));
            text.truncate(length);
            if (!allowed(Call::create, to) || ::symlink(text.constData(), to.constData()) != 0)
                fail(QStringLiteral("could not create"), shown(to), systemReason(errno));
            keepTimes(to, info);
        } else if (S_ISREG(info.st_mode)) {
            copyFile(from, to, info);
        } else if (S_ISFIFO(info.st_mode)) {
            if (!allowed(Call::create, to) || ::mkfifo(to.constData(), info.st_mode & 07777) != 0)
                fail(QStringLiteral("could not create"), shown(to), systemReason(errno));
        } else {
            // A socket or a device holds no data of its own; one the system will not link stays behind.
            qCWarning(lcIO) << "could not carry" << shown(from) << "into the saved project:" << systemReason(errno);
        }
    }

    static void copyFile(const QByteArray &from, const QByteArray &to, const struct stat &info)
    {
        const int source = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (source < 0)
            fail(QStringLiteral("could not read"), shown(from), systemReason(errno));
        const auto closeSource = qScopeGuard([source] { ::close(source); });
        const int target = allowed(Call::create, to)
            ? ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777)
            : -1;
        if (target < 0)
            fail(QStringLiteral("could not write"), shown(to), systemReason(errno));
        const auto closeTarget = qScopeGuard([target] { ::close(target); });
        const auto failedWrite = [&] { fail(QStringLiteral("could not write"), shown(to), systemReason(errno)); };
        std::vector<char> buffer(size_t(1) << 20);
        for (;;) {
            const ssize_t read = allowed(Call::read, from) ? ::read(source, buffer.data(), buffer.size()) : -1;
            if (read < 0 && errno == EINTR)
                continue;
            if (read < 0)
                fail(QStringLiteral("could not read"), shown(from), systemReason(errno));
            if (read == 0)
                break;
            for (ssize_t done = 0; done < read;) {
                const ssize_t written = allowed(Call::write, to) ? ::write(target, buffer.data() + done, size_t(read - done)) : -1;
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0) {
                    if (written == 0)
                        errno = EIO;
                    failedWrite();
                }
                done += written;
            }
        }
        const timespec times[2] = {info.st_atim, info.st_mtim};
        ::futimens(target, times);
        if (!allowed(Call::fsync, to) || ::fsync(target) != 0)
            failedWrite();
    }

    QByteArray m_previous;
    QSet<QByteArray> m_assets;
    bool m_readPrevious = false;
};

// Removes the staging folder when the save ends, unless told to keep it. Nothing is ever deleted
// through a link: a link (or a file) is removed itself, only a real folder recursively.
//
// While the save runs it holds an advisory lock on the folder (released by the system however
// the process ends), which tells a later save that the folder is not abandoned.
// The staging folders of the saves running in this process, by name (each holds a fresh id).
// Between making its folder and locking it a save's folder is not locked yet; a load or save
// of the same project on another thread must not take it for a killed save's leftover then.
std::mutex stagingInUseMutex;
std::set<QString> stagingInUse;

bool stagingIsInUse(const QString &name)
{
    const std::lock_guard<std::mutex> guard(stagingInUseMutex);
    return stagingInUse.count(name) > 0;
}

struct StagingGuard
{
    QString path;
    bool keep = false;
    int lock = -1;
    bool claimed = false;

    // Before the folder is made: this process's other saves and loads leave it alone.
    void claim()
    {
        const std::lock_guard<std::mutex> guard(stagingInUseMutex);
        stagingInUse.insert(QFileInfo(path).fileName());
        claimed = true;
    }

    // Made the folder: locked from now on, and marked as a save's.
    void hold()
    {
        lock = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock);
            lock = -1;
        }
        if (!writeMarker(path))
            fail(QStringLiteral("could not write"), markerIn(path), systemReason(errno));
    }

    ~StagingGuard()
    {
        const auto unlock = qScopeGuard([this] {
            if (lock >= 0)
                ::close(lock);
            if (claimed) {
                const std::lock_guard<std::mutex> guard(stagingInUseMutex);
                stagingInUse.erase(QFileInfo(path).fileName());
            }
        });
        if (keep || !existsOrIsLink(path))
            return;
        const QFileInfo info(path);
        const bool removed = allowed(Call::remove, QFile::encodeName(path))
            && (info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path));
        if (!removed)
            qCWarning(lcIO) << "could not remove" << path;
    }
};

enum class Swap { moved, exchanged, twoSteps };

// Takes a swap back after the parent could not be synced, so that the target holds the previous
// project again (or nothing, when there was none). Whatever fails on the way, the target is left
// holding a whole project whenever one can be put there, and the log says where each copy is.
// Returns whether the staging path must be kept because it holds a project.
bool undoSwap(Swap swap, const QString &staging, const QString &old, const QString &target)
{
    switch (swap) {
    case Swap::moved:
        if (renamePath(target, staging))
            return false;
        qCCritical(lcIO).noquote() << "the unsynced project could not be taken from" << target << "and stays there";
        return false;
    case Swap::exchanged:
        if (exchangePaths(QFile::encodeName(staging), QFile::encodeName(target)) == 0)
            return false;
        qCCritical(lcIO).noquote() << "the previous project could not be put back; it stays at" << staging
                                   << "and the unsynced project at" << target;
        return true;
    case Swap::twoSteps:
        if (!renamePath(target, staging)) {
            qCCritical(lcIO).noquote() << "the unsynced project stays at" << target << "and the previous one at" << old;
            return false;
        }
        if (renamePath(old, target))
            return false;
        if (renamePath(staging, target)) {
            qCCritical(lcIO).noquote() << "the previous project could not be put back; it stays at" << old
                                       << "and the unsynced project at" << target;
            return false;
        }
        qCCritical(lcIO).noquote() << "no project could be put back at" << target << "; the previous one is at" << old
                                   << "and the unsynced one at" << staging;
        return true;
    }
    return true;
}

// Swaps the written staging folder into place. When the final sync of the parent fails, the swap
// is undone (see undoSwap).
void replace(const QString &staging, const QString &target, const QString &parent, bool &keepStaging)
{
    const QString old = staging + QStringLiteral(".old");
    Swap swap = Swap::moved;

    if (existsOrIsLink(target)) {
        if (exchangePaths(QFile::encodeName(staging), QFile::encodeName(target)) == 0) {
            swap = Swap::exchanged;
        } else if (const int error = errno; error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
            qCWarning(lcIO) << "this file system cannot exchange paths; replacing" << target << "in two steps";
            if (!renamePath(target, old))
                fail(QStringLiteral("could not replace"), target, systemReason(errno));
            if (!renamePath(staging, target)) {
                const QString reason = systemReason(errno);
                if (!renamePath(old, target)) {
                    qCCritical(lcIO).noquote() << "the previous project could not be put back; it stays at" << old
                                               << "and the new one at" << staging;
                    keepStaging = true;
                }
                fail(QStringLiteral("could not replace"), target, reason);
            }
            swap = Swap::twoSteps;
        } else {
            fail(QStringLiteral("could not replace"), target, systemReason(error));
        }
    } else {
        if (!renamePath(staging, target))
            fail(QStringLiteral("could not move the project to"), target, systemReason(errno));
    }

    try {
        syncDirectory(parent);
    } catch (...) {
        keepStaging = undoSwap(swap, staging, old, target);
        throw;
    }

    if (swap == Swap::twoSteps && !renamePath(old, staging))
        qCWarning(lcIO) << "the previous project is left at" << old;
}

constexpr int maxLinkHops = 40;

// Where a chain of symbolic links starting at the absolute path ends; none for a loop.
std::optional<QString> linkEnd(QString target)
{
    for (int hops = 0; QFileInfo(target).isSymLink(); ++hops) {
        if (hops == maxLinkHops)
            return std::nullopt;
        target = QDir::cleanPath(QFileInfo(target).symLinkTarget());
    }
    return target;
}

// The folder a save writes to. A project opened through a symbolic link is saved where the link
// leads: exchanging the link itself would leave the folder it names behind, unchanged, and split
// the project in two.
QString resolvedTarget(const QString &path)
{
    const QString absolute = QFileInfo(QDir::cleanPath(path)).absoluteFilePath();
    const std::optional<QString> target = linkEnd(absolute);
    if (!target)
        fail(QStringLiteral("could not replace"), absolute, systemReason(ELOOP));
    return *target;
}

// The nearest folder above the absolute path (not the path itself) that is a project.
std::optional<QString> enclosingProject(const QString &absolute)
{
    QString folder = absolute;
    for (;;) {
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return std::nullopt;
        folder.truncate(slash);
        const QString candidate = folder.isEmpty() ? QStringLiteral("/") : folder;
        if (ProjectStore::isProjectFolder(candidate))
            return candidate;
        if (folder.isEmpty())
            return std::nullopt;
    }
}

struct EncodedImage
{
    QString name;
    ImportedImage raster;
    QByteArray bytes;
    std::exception_ptr failure;
    // A file of the project being saved over that holds the raster, and its version then: its
    // bytes are copied instead of encoded.
    std::optional<QString> copyFrom;
    FileStamp copyStamp;
    std::optional<FileStamp> written; // the version written into the staging folder
};

// The raster's PNG file: a layer as 8-bit RGBA, a mask as 8-bit grey, deflated in row bands on
// every core (nested band work from a pool job lends the job's slot to the pool).
QByteArray pngOf(const ImportedImage &raster)
{
    const QImage image = raster.image();
    try {
        return PngEncoder::encode(image);
    } catch (const ExportError &) {
        throw ProjectError(ProjectError::imageNotSaved);
    }
}

// Checks one raster against the side limit and the budget left for its kind, before any encoding.
void admit(const ImportedImage &raster, long long &total)
{
    const QSize size = raster.size();
    if (size.width() < 1 || size.width() > DocumentLimits::maxSide || size.height() < 1
        || size.height() > DocumentLimits::maxSide)
        throw ProjectError(ProjectError::overLimits);
    const long long pixels = static_cast<long long>(size.width()) * size.height();
    if (pixels > DocumentLimits::documentPixelBudget() - total)
        throw ProjectError(ProjectError::overLimits);
    total += pixels;
}

// Every raster in the order of the layers, each layer's pixels before its mask, checked in that
// order; nothing is encoded yet. A raster that a file of the previous project at previousFolder
// (a canonical path, empty for none) holds, in the version read or written then, is marked to be
// copied from that file instead of encoded.
std::vector<EncodedImage> plannedImages(const ProjectSnapshot &snapshot, const QString &previousFolder)
{
    std::vector<EncodedImage> images;
    long long layerPixels = 0;
    long long maskPixels = 0;
    for (const ProjectLayerRecord &record : snapshot.manifest.layers) {
        if (record.imageFile) {
            const auto found = snapshot.images.find(record.id);
            if (found == snapshot.images.end())
                throw ProjectError(ProjectError::damagedImage);
            admit(found->second, layerPixels);
            images.push_back({*record.imageFile, found->second, {}, {}, {}, {}, {}});
        }
        if (record.maskFile) {
            const auto found = snapshot.masks.find(record.id);
            if (found == snapshot.masks.end())
                throw ProjectError(ProjectError::damagedImage);
            admit(found->second, maskPixels);
            if (!LayerMask::isValid(found->second.image()))
                throw ProjectError(ProjectError::invalidProject);
            images.push_back({*record.maskFile, found->second, {}, {}, {}, {}, {}});
        }
    }

    if (!previousFolder.isEmpty()) {
        const StoredRasters &stored = StoredRasters::shared();
        for (EncodedImage &image : images) {
            const std::optional<StoredRasters::Entry> entry = stored.find(previousFolder, image.raster.identity());
            if (!entry)
                continue;
            const QString file = previousFolder + QStringLiteral("/images/") + entry->asset;
            if (FileStamp::at(file) == entry->stamp) {
                image.copyFrom = file;
                image.copyStamp = entry->stamp;
            }
        }
    }

    return images;
}

// PNG bytes of every planned raster not copied, failures kept with their image. The rasters run
// in parallel, one per task, and each in row bands, so the bytes are those a one-by-one encoding
// would give. Throws only what the parallel map itself may throw (memory).
void encodeAll(std::vector<EncodedImage> &images)
{
    const auto encodeOne = [](EncodedImage &image) {
        if (image.copyFrom)
            return;
        try {
            image.bytes = pngOf(image.raster);
        } catch (...) {
            image.failure = std::current_exception();
        }
    };
    const auto toEncode = std::count_if(images.begin(), images.end(), [](const EncodedImage &image) {
        return !image.copyFrom;
    });
    if (toEncode == 1) {
        // One raster (a save after a one-layer edit): its bands are the parallel work.
        for (EncodedImage &image : images)
            encodeOne(image);
    } else if (toEncode > 1) {
        const PoolCourtesy courtesy; // nested in a pool task
        QtConcurrent::blockingMap(images, encodeOne);
    }
}

// The encoding of the planned rasters, run on the pool while the save goes on with the files of
// the unchanged rasters, which it copies. Waited for on every path, so the images outlive it.
class EncodingRun
{
public:
    explicit EncodingRun(std::vector<EncodedImage> &images) : m_images(images)
    {
        if (std::any_of(images.begin(), images.end(), [](const EncodedImage &image) { return !image.copyFrom; }))
            m_run = QtConcurrent::run([this] {
                try {
                    encodeAll(m_images);
                } catch (...) { // nothing may leave a pool task; finish() rethrows it
                    m_failure = std::current_exception();
                }
            });
    }
    ~EncodingRun() { wait(); }
    EncodingRun(const EncodingRun &) = delete;
    EncodingRun &operator=(const EncodingRun &) = delete;

    // Waits for the encoding; the first failure in the order of the layers is thrown.
    void finish()
    {
        wait();
        if (m_failure)
            std::rethrow_exception(m_failure);
        for (const EncodedImage &image : m_images) {
            if (image.failure)
                std::rethrow_exception(image.failure);
        }
    }

private:
    void wait()
    {
        if (!m_run.isValid() || m_run.isFinished())
            return;
        const PoolCourtesy courtesy; // a save job runs on the pool itself
        m_run.waitForFinished();
    }

    std::vector<EncodedImage> &m_images;
    std::exception_ptr m_failure;
    QFuture<void> m_run;
};

} // namespace

bool ProjectStore::isProjectFolder(const QString &path)
{
    return QFileInfo(path).isDir() && QFileInfo(path + QStringLiteral("/manifest.json")).isFile();
}

ProjectStore::WriteFailure::WriteFailure(const QString &text, const QString &reason)
    : std::runtime_error(text.toStdString())
    , reason(reason)
{
}

QString ProjectStore::writeFailureText(const WriteFailure &failure, const QString &projectName)
{
    QString text = QStringLiteral("\u201C%1\u201D could not be saved: %2.").arg(projectName, failure.reason);
    if (failure.beforeReplacing)
        text += failure.hadPrevious ? QStringLiteral(" The previous project is unchanged.")
                                    : QStringLiteral(" Nothing was left in its place.");
    return text;
}

std::optional<ProjectStore::TargetRefusal> ProjectStore::saveTargetRefusal(const QString &path)
{
    using Problem = ProjectError::TargetProblem;
    const QString absolute = QFileInfo(QDir::cleanPath(path)).absoluteFilePath();
    if (const std::optional<QString> project = enclosingProject(absolute))
        return TargetRefusal{Problem::insideProject, absolute, *project};

    const std::optional<QString> target = linkEnd(absolute);
    if (!target)
        return TargetRefusal{Problem::linkLoop, absolute, {}};
    const QFileInfo info(*target);
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (!parent.isEmpty()) {
        const QString physical = (parent == QStringLiteral("/") ? QString() : parent) + QLatin1Char('/') + info.fileName();
        if (const std::optional<QString> project = enclosingProject(physical))
            return TargetRefusal{Problem::insideProject, absolute, *project};
    }
    if (!info.exists())
        return std::nullopt;
    if (!info.isDir())
        return TargetRefusal{Problem::notAFolder, absolute, {}};
    if (!isProjectFolder(*target))
        return TargetRefusal{Problem::foreignFolder, absolute, {}};
    return std::nullopt;
}

void ProjectStore::checkSaveTarget(const QString &path)
{
    if (const std::optional<TargetRefusal> refusal = saveTargetRefusal(path))
        throw ProjectError::refusedSaveTarget(refusal->problem, refusal->target, refusal->project);
}

void ProjectStore::removeAbandonedStaging(const QString &path)
{
    const QDir parent = QFileInfo(path).absoluteDir();
    // ".<project name>.<36-character id>.tmp", the project's name captured, or the same with
    // ".old", where a two-step replacement keeps the previous project.
    static const QRegularExpression staged(QStringLiteral("^\\.(.+)\\.[0-9a-fA-F-]{36}\\.tmp(\\.old)?$"));
    const QStringList names = parent.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = staged.match(name);
        const bool old = match.hasCaptured(2);
        if (!match.hasMatch() || stagingIsInUse(old ? name.chopped(4) : name))
            continue;
        const QString folder = parent.absoluteFilePath(name);
        // A leftover is removed while its project is there (it holds a previous version or an
        // unfinished new one), or when a first save never finished (nothing at the project's
        // place). A killed two-step replacement leaves the previous project in "<leftover>.old"
        // and nothing at the project's place: the leftover may then be the only whole copy, and
        // both stay, as does a leftover beside something at the project's place that is not a
        // project. An ".old" folder goes only while the project is there.
        const QString project = parent.absoluteFilePath(match.captured(1));
        const bool projectThere = isProjectFolder(project);
        if (!projectThere && (old || existsOrIsLink(project) || existsOrIsLink(folder + QStringLiteral(".old"))))
            continue;
        // A save that has just swapped its folder into the project's place still holds it locked,
        // and may yet need the previous project (at the staging path, or in ".old") to undo the
        // swap: while it runs, no leftover of that project goes.
        if (projectThere && lockedBySave(project))
            continue;
        const QByteArray encoded = QFile::encodeName(folder);
        const int descriptor = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (descriptor < 0)
            continue;
        // A save that is running holds the lock: its folder is left alone. So is a folder that no
        // save made, whatever its name.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            if (!madeBySave(descriptor))
                qCInfo(lcIO) << "left alone, as no save made it:" << folder;
            else if (allowed(Call::remove, encoded) && QDir(folder).removeRecursively())
                qCInfo(lcIO) << "removed the abandoned staging folder" << folder;
            else
                qCWarning(lcIO) << "could not remove the abandoned staging folder" << folder;
        }
        ::close(descriptor);
    }
}

void ProjectStore::setExchangeFunctionForTesting(ExchangeFunction exchange)
{
    exchangeOverride.store(exchange);
}

void ProjectStore::setFaultInjectorForTesting(FaultInjector injector)
{
    faultInjector.store(injector);
}

void ProjectStore::save(const ProjectSnapshot &snapshot, const QString &path,
                        const std::optional<QuickLookImages> &quickLook)
{
    validate(snapshot.manifest);
    checkSaveTarget(path);
    const QString target = resolvedTarget(path);
    std::vector<EncodedImage> images = plannedImages(snapshot, QFileInfo(target).canonicalFilePath());
    const QByteArray manifest = snapshot.manifest.encoded();
    if (manifest.size() > maxManifestBytes)
        throw ProjectError::manifestTooLarge();
    // The rasters are encoded on the pool while this thread copies the files of unchanged ones.
    EncodingRun encoding(images);

    const QFileInfo targetInfo(target);
    const QString parent = targetInfo.absolutePath();
    StagingGuard staging{parent + QStringLiteral("/.") + targetInfo.fileName() + QLatin1Char('.')
                         + uuidString(QUuid::createUuid()) + QStringLiteral(".tmp")};

    const QString imagesFolder = staging.path + QStringLiteral("/images");
    const bool hadPrevious = targetInfo.exists();
    try {
        removeAbandonedStaging(target);
        staging.claim();
        makeFolder(staging.path);
        staging.hold();
        makeFolder(imagesFolder);
        writeFile(staging.path + QStringLiteral("/manifest.json"), manifest);
        for (EncodedImage &image : images) {
            if (!image.copyFrom)
                continue;
            const QString file = imagesFolder + QLatin1Char('/') + image.name;
            WrittenFile written(file);
            CopiedFile source(*image.copyFrom, image.copyStamp);
            if (!source.isCurrent() || !source.copyTo(written) || !source.isCurrent()) {
                // Changed on disk since it was read or written: the raster is encoded afresh.
                written.restart();
                const QByteArray bytes = pngOf(image.raster);
                written.write(bytes.constData(), bytes.size());
            }
            image.written = written.sync();
        }
        encoding.finish();
        for (EncodedImage &image : images) {
            if (image.copyFrom)
                continue;
            image.written = writeFile(imagesFolder + QLatin1Char('/') + image.name, image.bytes);
            image.bytes = QByteArray(); // the whole project is held only until it is on disk
        }
        // What else the user keeps in the folder goes along, before the folders are synced.
        std::vector<QString> assets;
        assets.reserve(images.size());
        for (const EncodedImage &image : images)
            assets.push_back(image.name);
        ForeignEntries(target, assets).carryInto(staging.path);
        syncDirectory(imagesFolder);
        if (quickLook) {
            const QString quickLookFolder = staging.path + QStringLiteral("/QuickLook");
            makeFolder(quickLookFolder);
            writeFile(quickLookFolder + QStringLiteral("/Preview.jpg"), quickLook->preview);
            syncDirectory(quickLookFolder);
        }
        syncDirectory(staging.path);

        checkSaveTarget(path); // again: the target may have changed while the files were written
    } catch (WriteFailure &failure) {
        failure.beforeReplacing = true;
        failure.hadPrevious = hadPrevious;
        throw;
    }
    // Both folders carry the marker through the swap, so that whichever a kill leaves at the
    // staging path is taken for a save's leftover. Once it is over, the project at the target
    // (the new one, or the previous one after a failure) and a folder kept at the staging path
    // lose it again.
    const QFileInfo previous(target);
    if (previous.isDir() && !previous.isSymLink() && !writeMarker(target))
        qCWarning(lcIO).noquote() << "could not write" << markerIn(target) + QLatin1Char(':') << systemReason(errno);
    const auto unmark = qScopeGuard([&] {
        removeMarker(target);
        if (staging.keep)
            removeMarker(staging.path);
    });
    try {
        replace(staging.path, target, parent, staging.keep);
    } catch (WriteFailure &failure) {
        failure.hadPrevious = hadPrevious;
        throw;
    }

    // The next save over this project may copy these files instead of encoding their rasters.
    std::vector<StoredRasters::Entry> stored;
    for (const EncodedImage &image : images) {
        if (image.written)
            stored.push_back({image.raster.identity(), image.name, *image.written});
    }
    StoredRasters::shared().record(QFileInfo(target).canonicalFilePath(), stored);
    qCInfo(lcIO) << "saved" << target << "with" << snapshot.manifest.layers.size() << "layers and" << images.size()
                 << "images";
}
