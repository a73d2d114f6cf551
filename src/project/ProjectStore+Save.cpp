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
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<ProjectStore::ExchangeFunction> exchangeOverride{nullptr};

int exchangePaths(const char *from, const char *to)
{
    if (const ProjectStore::ExchangeFunction exchange = exchangeOverride.load())
        return exchange(from, to);
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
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

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    written = written && file.write(bytes) == bytes.size();
    written = written && file.flush();
    written = written && ::fsync(file.handle()) == 0;
    if (!written) {
        const int error = errno;
        fail(QStringLiteral("could not write"), path,
             file.error() != QFileDevice::NoError ? file.errorString() : systemReason(error));
    }
}

void syncDirectory(const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (descriptor < 0)
        fail(QStringLiteral("could not sync"), path, systemReason(errno));
    const int synced = ::fsync(descriptor);
    const int error = errno;
    ::close(descriptor);
    if (synced != 0)
        fail(QStringLiteral("could not sync"), path, systemReason(error));
}

bool renamePath(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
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
        const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (!removed)
            qCWarning(lcIO) << "could not remove" << path;
    }
};

// Swaps the written staging folder into place. When the final sync of the parent fails, the swap
// is undone; if even that fails the staging path is kept, since it may then hold the only copy of
// a project.
void replace(const QString &staging, const QString &target, const QString &parent, bool &keepStaging)
{
    const QString old = staging + QStringLiteral(".old");
    const QByteArray stagingName = QFile::encodeName(staging);
    const QByteArray targetName = QFile::encodeName(target);
    std::function<bool()> undo;
    std::optional<QString> previousAt;
    bool twoSteps = false;

    if (existsOrIsLink(target)) {
        if (exchangePaths(stagingName.constData(), targetName.constData()) == 0) {
            undo = [&] { return exchangePaths(stagingName.constData(), targetName.constData()) == 0; };
            previousAt = staging;
        } else if (const int error = errno; error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
            qCWarning(lcIO) << "this file system cannot exchange paths; replacing" << target << "in two steps";
            if (!renamePath(target, old))
                fail(QStringLiteral("could not replace"), target, systemReason(errno));
            if (!renamePath(staging, target)) {
                const QString reason = systemReason(errno);
                if (!renamePath(old, target))
                    qCCritical(lcIO) << "the previous project is left at" << old;
                fail(QStringLiteral("could not replace"), target, reason);
            }
            undo = [&] { return renamePath(target, staging) && renamePath(old, target); };
            previousAt = old;
            twoSteps = true;
        } else {
            fail(QStringLiteral("could not replace"), target, systemReason(error));
        }
    } else {
        if (!renamePath(staging, target))
            fail(QStringLiteral("could not move the project to"), target, systemReason(errno));
        undo = [&] { return renamePath(target, staging); };
    }

    try {
        syncDirectory(parent);
    } catch (...) {
        const bool undone = undo();
        keepStaging = !undone;
        const QString where = previousAt
            ? QStringLiteral("the previous project could not be put back; it stays at ") + *previousAt
            : QStringLiteral("the unsynced project could not be taken from ") + target;
        if (!undone)
            qCCritical(lcIO).noquote() << where;
        throw;
    }

    if (twoSteps && !renamePath(old, staging))
        qCWarning(lcIO) << "the previous project is left at" << old;
}

// The folder a save writes to. A project opened through a symbolic link is saved where the link
// leads: exchanging the link itself would leave the folder it names behind, unchanged, and split
// the project in two.
QString resolvedTarget(const QString &path)
{
    QString target = QFileInfo(QDir::cleanPath(path)).absoluteFilePath();
    for (int hops = 0; QFileInfo(target).isSymLink(); ++hops) {
        if (hops == 40)
            fail(QStringLiteral("could not replace"), target, systemReason(ELOOP));
        target = QDir::cleanPath(QFileInfo(target).symLinkTarget());
    }
    return target;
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

void ProjectStore::setExchangeFunctionForTesting(ExchangeFunction exchange)
{
    exchangeOverride.store(exchange);
}

void ProjectStore::save(const ProjectSnapshot &snapshot, const QString &path,
                        const std::optional<QuickLookImages> &quickLook)
{
    validate(snapshot.manifest);
    const std::vector<EncodedImage> images = encodedImages(snapshot);
    const QByteArray manifest = snapshot.manifest.encoded();
    if (manifest.size() > maxManifestBytes)
        throw ProjectError(ProjectError::overLimits);

    const QString target = resolvedTarget(path);
    const QFileInfo targetInfo(target);
    const QString parent = targetInfo.absolutePath();
    StagingGuard staging{parent + QStringLiteral("/.") + targetInfo.fileName() + QLatin1Char('.')
                         + uuidString(QUuid::createUuid()) + QStringLiteral(".tmp")};

    const QString imagesFolder = staging.path + QStringLiteral("/images");
    if (!QDir().mkdir(staging.path) || !QDir().mkdir(imagesFolder))
        fail(QStringLiteral("could not create"), staging.path, QStringLiteral("the folder cannot be made"));
    writeFile(staging.path + QStringLiteral("/manifest.json"), manifest);
    for (const EncodedImage &image : images)
        writeFile(imagesFolder + QLatin1Char('/') + image.name, image.bytes);
    syncDirectory(imagesFolder);
    if (quickLook) {
        const QString quickLookFolder = staging.path + QStringLiteral("/QuickLook");
        if (!QDir().mkdir(quickLookFolder))
            fail(QStringLiteral("could not create"), quickLookFolder, QStringLiteral("the folder cannot be made"));
        writeFile(quickLookFolder + QStringLiteral("/Preview.jpg"), quickLook->preview);
        syncDirectory(quickLookFolder);
    }
    syncDirectory(staging.path);

    replace(staging.path, target, parent, staging.keep);
    qCInfo(lcIO) << "saved" << target << "with" << snapshot.manifest.layers.size() << "layers and" << images.size()
                 << "images";
}
