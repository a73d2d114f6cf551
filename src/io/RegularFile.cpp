#include "io/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

RegularFile::Outcome failure(int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return RegularFile::Outcome::missing;
    if (error == ELOOP || error == ENXIO || error == EISDIR)
        return RegularFile::Outcome::notRegular;
    return RegularFile::Outcome::failed;
}

} // namespace

RegularFile::Outcome RegularFile::adopt(QFile &file, int descriptor)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return Outcome::notRegular;
    }
    // Reads of a regular file never block; the flag only mattered for opening.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags == -1 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == -1
        || !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return Outcome::failed;
    }
    return Outcome::opened;
}

RegularFile::Outcome RegularFile::open(QFile &file, const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return failure(errno);
    return adopt(file, descriptor);
}

RegularFile::Outcome RegularFile::openAt(QFile &file, int folder, const QString &name, bool followLinks)
{
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW);
    const int descriptor = ::openat(folder, QFile::encodeName(name).constData(), flags);
    if (descriptor < 0)
        return failure(errno);
    return adopt(file, descriptor);
}
