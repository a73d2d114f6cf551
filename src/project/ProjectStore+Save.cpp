#include "project/ProjectStore.h"

#include "app/Logging.h"
#include "document/DocumentLimits.h"
#include "document/LayerMask.h"
#include "project/ProjectError.h"
#include "project/UuidString.h"
#include "tools/PoolCourtesy.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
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
    throw std::runtime_error(text.toStdString());
}

void makeFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (!allowed(Call::create, name) || ::mkdir(name.constData(), 0777) != 0)
        fail(QStringLiteral("could not create"), path, QStringLiteral("the folder cannot be made"));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const auto failed = [&path] { fail(QStringLiteral("could not write"), path, systemReason(errno)); };
    const int descriptor =
        allowed(Call::create, name) ? ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1;
    if (descriptor < 0)
        failed();
    const auto close = qScopeGuard([descriptor] { ::close(descriptor); });
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = allowed(Call::write, name)
            ? ::write(descriptor, bytes.constData() + done, size_t(bytes.size() - done))
            : -1;
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            failed();
        }
        done += written;
    }
    if (!allowed(Call::fsync, name) || ::fsync(descriptor) != 0)
        failed();
}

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

// Removes the staging folder when the save ends, unless told to keep it. Nothing is ever deleted
// through a link: a link (or a file) is removed itself, only a real folder recursively.
struct StagingGuard
{
    QString path;
    bool keep = false;

    ~StagingGuard()
    {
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
};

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

// PNG bytes of every raster in the order of the layers, each layer's pixels before its mask.
// The checks run in that order first; the encoding then runs in parallel, one raster per task,
// with the writer's default settings, so the bytes are those a one-by-one encoding would give.
std::vector<EncodedImage> encodedImages(const ProjectSnapshot &snapshot)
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
            images.push_back({*record.imageFile, found->second, {}, {}});
        }
        if (record.maskFile) {
            const auto found = snapshot.masks.find(record.id);
            if (found == snapshot.masks.end())
                throw ProjectError(ProjectError::damagedImage);
            admit(found->second, maskPixels);
            if (!LayerMask::isValid(found->second.image()))
                throw ProjectError(ProjectError::invalidProject);
            images.push_back({*record.maskFile, found->second, {}, {}});
        }
    }

    {
        const PoolCourtesy courtesy; // a save job runs on the pool itself
        QtConcurrent::blockingMap(images, [](EncodedImage &image) {
            try {
                QBuffer buffer(&image.bytes);
                buffer.open(QIODevice::WriteOnly);
                QImageWriter writer(&buffer, QByteArrayLiteral("png"));
                if (!writer.write(image.raster.image()))
                    throw ProjectError(ProjectError::imageNotSaved);
            } catch (...) {
                image.failure = std::current_exception();
            }
        });
    }
    for (const EncodedImage &image : images) {
        if (image.failure)
            std::rethrow_exception(image.failure);
    }
    return images;
}

} // namespace

bool ProjectStore::isProjectFolder(const QString &path)
{
    return QFileInfo(path).isDir() && QFileInfo(path + QStringLiteral("/manifest.json")).isFile();
}

std::optional<ProjectStore::TargetRefusal> ProjectStore::saveTargetRefusal(const QString &path)
{
    using Problem = ProjectError::TargetProblem;
    const QString absolute = QFileInfo(QDir::cleanPath(path)).absoluteFilePath();
    if (const std::optional<QString> project = enclosingProject(absolute))
        return TargetRefusal{Problem::insideProject, absolute, *project};

    const std::optional<QString> target = linkEnd(absolute);
    if (!target)
        return TargetRefusal{Problem::notAFolder, absolute, {}};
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
    const std::vector<EncodedImage> images = encodedImages(snapshot);
    const QByteArray manifest = snapshot.manifest.encoded();
    if (manifest.size() > maxManifestBytes)
        throw ProjectError::manifestTooLarge();

    const QString target = resolvedTarget(path);
    const QFileInfo targetInfo(target);
    const QString parent = targetInfo.absolutePath();
    StagingGuard staging{parent + QStringLiteral("/.") + targetInfo.fileName() + QLatin1Char('.')
                         + uuidString(QUuid::createUuid()) + QStringLiteral(".tmp")};

    const QString imagesFolder = staging.path + QStringLiteral("/images");
    makeFolder(staging.path);
    makeFolder(imagesFolder);
    writeFile(staging.path + QStringLiteral("/manifest.json"), manifest);
    for (const EncodedImage &image : images)
        writeFile(imagesFolder + QLatin1Char('/') + image.name, image.bytes);
    syncDirectory(imagesFolder);
    if (quickLook) {
        const QString quickLookFolder = staging.path + QStringLiteral("/QuickLook");
        makeFolder(quickLookFolder);
        writeFile(quickLookFolder + QStringLiteral("/Preview.jpg"), quickLook->preview);
        syncDirectory(quickLookFolder);
    }
    syncDirectory(staging.path);

    checkSaveTarget(path); // again: the target may have changed while the files were written
    replace(staging.path, target, parent, staging.keep);
    qCInfo(lcIO) << "saved" << target << "with" << snapshot.manifest.layers.size() << "layers and" << images.size()
                 << "images";
}
