#include "io/FileStamp.h"

#include "io/ImageImportError.h"
#include "raster/Logging.h"
#include "raster/RenderStop.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <thread>

#include <fcntl.h>
#include <libdeflate.h>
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

// What a file's bytes held: their CRC-32 and how many there were.
struct StampDigest
{
    quint32 crc = 0;
    qint64 length = 0;

    friend bool operator==(const StampDigest &, const StampDigest &) = default;
};

// The digest of the first size bytes of the open file, read in pieces of a mebibyte with pread,
// which leaves the offset the descriptor shares with the reader where it is; none when the file
// cannot be read. Looks at stop before each piece (a piece takes well under a millisecond when
// the file is in memory). From memory a pass costs about what copying the bytes does.
std::optional<StampDigest> digestOfFile(int descriptor, qint64 size, const std::atomic<bool> *stop)
{
    constexpr qint64 piece = qint64(1) << 20;
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[size_t(piece)]);
    if (!buffer)
        return std::nullopt;
    StampDigest digest;
    while (digest.length < size) {
        RenderStop::check(stop);
        const ssize_t read = ::pread(descriptor, buffer.get(), size_t(std::min(piece, size - digest.length)),
                                     off_t(digest.length));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break; // cut short: the length tells
        digest.crc = quint32(libdeflate_crc32(digest.crc, buffer.get(), size_t(read)));
        digest.length += read;
    }
    return digest;
}

// How long the wait for a coarse clock sleeps between two looks at the stop flag.
constexpr std::chrono::milliseconds stableWaitLook{20};

std::function<void()> &stableWaitHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void()> &openedHook()
{
    static std::function<void()> hook;
    return hook;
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
    try {
        waitOutCoarseStep();
        if (const std::function<void()> &hook = openedHook())
            hook();
    } catch (...) { // stopped: the destructor does not run
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        throw;
    }
}

void StableRead::waitOutCoarseStep()
{
    if (!m_stamp)
        return;
    const qint64 step = m_stamp->coarseStepNanoseconds();
    if (step == 0)
        return;
    // The file system's clock may run a tick behind the one read here.
    constexpr qint64 margin = 50'000'000;
    const qint64 latest = std::max(m_stamp->modifiedNanoseconds, m_stamp->changedNanoseconds);
    const qint64 left = latest + step + margin - nowNanoseconds();
    // Past the step: any write from now on changes the stamp. A stamp from a clock far ahead
    // cannot be given again by a write now.
    if (left <= 0 || left > 2 * step + margin)
        return;

    // A rewrite from now until the step has passed may leave the stamp as it is: the bytes tell
    // it. The first digest runs within the wait; the second is one more pass over the bytes (a
    // file written a moment ago is still in memory).
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(left);
    const std::atomic<bool> *const stop = RenderStop::current();
    const std::optional<StampDigest> atOpen = digestOfFile(m_descriptor, m_stamp->size, stop);
    if (const std::function<void()> &hook = stableWaitHook())
        hook();
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
        RenderStop::check(stop);
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, stableWaitLook));
    }
    RenderStop::check(stop);

    // Written since it was opened, whether the clock moved on meanwhile or not: what is read next
    // would be another version than the one opened.
    if (FileStamp::of(m_descriptor) != m_stamp) {
        m_settled = false;
        return;
    }
    if (!atOpen)
        return; // unreadable: the read itself tells
    const std::optional<StampDigest> now = digestOfFile(m_descriptor, m_stamp->size, stop);
    if (now && now != atOpen)
        m_settled = false;
}

void StableRead::setWaitHookForTests(std::function<void()> hook)
{
    stableWaitHook() = std::move(hook);
}

void StableRead::setOpenedHookForTests(std::function<void()> hook)
{
    openedHook() = std::move(hook);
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
