/*
 * Finds a module by file name, loads it with dlopen on first request and looks up one symbol in
 * it. One mutex covers the handle table and the folder choice, so two threads asking for the same
 * file load it once. Handles are never closed, so returned addresses stay valid.
 */
#include "raster/OptionalModule.h"

#include "raster/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <dlfcn.h>

#include <mutex>

namespace {

std::mutex mutex; // around the two below and every dlopen of a module
QHash<QString, void *> loaded; // file name -> handle, kept until the process ends
QStringList chosenFolders;

QStringList defaultFolders()
{
    QStringList folders;
    // The link leads to the running executable whatever the working directory; an empty target
    // just leaves this folder out.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!executable.isEmpty())
        folders << QFileInfo(executable).absolutePath();
#ifdef VELLANOR_MODULE_DIR
    const QString built = QDir::cleanPath(QStringLiteral(VELLANOR_MODULE_DIR));
    if (!folders.contains(built))
        folders << built;
#endif
    return folders;
}

// The folders searched, chosen or by default; the caller holds the mutex.
QStringList searchedFolders()
{
    return chosenFolders.isEmpty() ? defaultFolders() : chosenFolders;
}

} // namespace

QStringList OptionalModule::folders()
{
    const std::lock_guard<std::mutex> lock(mutex);
    return searchedFolders();
}

void OptionalModule::setFolders(const QStringList &folders)
{
    const std::lock_guard<std::mutex> lock(mutex);
    chosenFolders = folders;
}

void *OptionalModule::entry(const QString &file, const char *symbol, QString *error)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // Keyed by the bare file name: once a file is loaded, changing the folders no longer affects
    // it.
    void *handle = loaded.value(file);
    if (!handle) {
        const QStringList folders = searchedFolders();
        QString path;
        for (const QString &folder : folders) {
            const QString candidate = QDir(folder).filePath(file);
            // The first folder holding the file wins; if dlopen refuses that copy, later folders
            // are not tried.
            if (QFileInfo(candidate).isFile()) {
                path = candidate;
                break;
            }
        }
        if (path.isEmpty()) {
            *error = file + QStringLiteral(" is in no module folder (") + folders.join(QStringLiteral(", "))
                + QLatin1Char(')');
            qCWarning(lcApp).noquote() << "the module" << *error;
            return nullptr;
        }
        // RTLD_NOW makes unresolved functions fail here instead of at a later call; RTLD_LOCAL
        // keeps the module's symbols out of later loads.
        handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *reason = dlerror();
            *error = file + QStringLiteral(" cannot be loaded: ")
                + (reason ? QString::fromLocal8Bit(reason) : QStringLiteral("unknown reason"));
            qCWarning(lcApp).noquote() << "the module" << *error;
            return nullptr;
        }
        qCInfo(lcApp).noquote() << "loaded the module" << path;
        loaded.insert(file, handle);
    }
    dlerror();
    void *address = dlsym(handle, symbol);
    // The module stays loaded, so another symbol can still be asked of it.
    if (!address)
        *error = file + QStringLiteral(" has no entry point ") + QLatin1String(symbol);
    return address;
}
