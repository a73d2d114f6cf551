#include "io/FileStamp.h"

#include "io/ImageImportError.h"
#include "raster/Logging.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::optional<FileStamp> stampOf(const struct stat &status)
{
    if (!S_ISREG(status.st_mode))
        return std::nullopt;
    FileStamp stamp;
    stamp.device = quint64(status.st_dev);
    stamp.inode = quint64(status.st_ino);
    stamp.size = qint64(status.st_size);
    stamp.modifiedNanoseconds = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    stamp.changedNanoseconds = qint64(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
    return stamp;
}

} // namespace

std::optional<FileStamp> FileStamp::of(int descriptor)
{
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0)
        return std::nullopt;
    return stampOf(status);
}

std::optional<FileStamp> FileStamp::at(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return stampOf(status);
}

StableRead::StableRead(const QFile &file)
{
    const int descriptor = file.handle();
    if (descriptor < 0)
        return;
    m_descriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    m_stamp = FileStamp::of(m_descriptor);
}

StableRead::~StableRead()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool StableRead::held(const QString &name) const
{
    if (!m_stamp)
        return true;
    const std::optional<FileStamp> now = FileStamp::of(m_descriptor);
    if (!now)
        return true; // nothing more to tell
    if (now != m_stamp)
        return false;
    if (name.isEmpty())
        return true;
    struct stat named {};
    return ::stat(QFile::encodeName(name).constData(), &named) == 0 && stampOf(named) == m_stamp;
}

void StableRead::require(const QString &path, const QString &name) const
{
    if (held(name))
        return;
    qCWarning(lcIO).noquote() << "cannot import" << path + QLatin1Char(':') << "the file changed while it was read";
    throw ImageImportError(ImageImportError::Unreadable, ImageImportError::Reason::changed);
}
