#include "io/FileStamp.h"

#include "io/ImageImportError.h"
#include "raster/Logging.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 second = 1'000'000'000;

std::atomic<qint64> stepForTests{0};

// The time of the clock file systems stamp files with.
qint64 nowNanoseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * second + now.tv_nsec;
}

std::optional<FileStamp> stampOf(const struct stat &status)
{
    if (!S_ISREG(status.st_mode))
        return std::nullopt;
    FileStamp stamp;
    stamp.device = quint64(status.st_dev);
    stamp.inode = quint64(status.st_ino);
    stamp.size = qint64(status.st_size);
    stamp.modifiedNanoseconds = qint64(status.st_mtim.tv_sec) * second + status.st_mtim.tv_nsec;
    stamp.changedNanoseconds = qint64(status.st_ctim.tv_sec) * second + status.st_ctim.tv_nsec;
    if (const qint64 step = stepForTests.load(std::memory_order_relaxed); step > 0) {
        stamp.modifiedNanoseconds -= stamp.modifiedNanoseconds % step;
        stamp.changedNanoseconds -= stamp.changedNanoseconds % step;
    }
    return stamp;
}

} // namespace

qint64 FileStamp::coarseStepNanoseconds() const
{
    for (const qint64 step : {2 * second, second, second / 100}) {
        if (modifiedNanoseconds % step == 0 && changedNanoseconds % step == 0)
            return step;
    }
    return 0;
}

void FileStamp::setStepForTests(qint64 nanoseconds)
{
    stepForTests.store(nanoseconds, std::memory_order_relaxed);
}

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
    waitOutCoarseStep();
}

void StableRead::waitOutCoarseStep()
{
    // The file system's clock may run a tick behind the one read here.
    constexpr qint64 margin = 50'000'000;
    constexpr int waits = 2;
    for (int wait = 0; m_stamp; ++wait) {
        const qint64 step = m_stamp->coarseStepNanoseconds();
        if (step == 0)
            return;
        const qint64 latest = std::max(m_stamp->modifiedNanoseconds, m_stamp->changedNanoseconds);
        const qint64 left = latest + step + margin - nowNanoseconds();
        // Past the step: any write from now on changes the stamp. A stamp from a clock far ahead
        // cannot be given again by a write now.
        if (left <= 0 || left > 2 * step + margin)
            return;
        if (wait == waits) {
            m_settled = false;
            return;
        }
        std::this_thread::sleep_for(std::chrono::nanoseconds(left));
        const std::optional<FileStamp> again = FileStamp::of(m_descriptor);
        if (again == m_stamp)
            return;
        m_stamp = again; // written meanwhile, before anything was read: that version is the one read
    }
}

StableRead::~StableRead()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool StableRead::held(const QString &name) const
{
    if (!m_settled)
        return false;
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
