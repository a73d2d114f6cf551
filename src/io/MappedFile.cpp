// Read-only mappings of files from outside, guarded against SIGBUS when the file shrinks.
#include "io/MappedFile.h"

#include "io/ImageImportError.h"
#include "raster/Logging.h"

#include <QFile>

#include <array>
#include <atomic>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One guarded mapping: [begin, end) in whole pages; begin 0 marks a free slot.
struct Guard
{
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> lost{false};
};

constexpr size_t guardSlots = 256;
std::array<Guard, guardSlots> guards;
uintptr_t pageSize = 4096;
struct sigaction previousBusAction;
std::once_flag installed;

std::function<void(const QString &)> &mappedHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// Async-signal-safe: reads atomics, calls mmap and sigaction only.
void onBusError(int signal, siginfo_t *info, void *context)
{
    const uintptr_t at = uintptr_t(info->si_addr);
    for (Guard &guard : guards) {
        const uintptr_t begin = guard.begin.load(std::memory_order_acquire);
        if (begin == 0 || at < begin)
            continue;
        const uintptr_t end = guard.end.load(std::memory_order_acquire);
        if (at >= end)
            continue;
        // The rest of the mapping becomes zero pages at once: a file cut short loses every page
        // after the cut, and one fault is cheaper than one per page.
        const uintptr_t page = at & ~(pageSize - 1);
        if (mmap(reinterpret_cast<void *>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
            != MAP_FAILED) {
            guard.lost.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    // Not one of ours: whoever handled it before, or the default action when the fault repeats.
    if ((previousBusAction.sa_flags & SA_SIGINFO) && previousBusAction.sa_sigaction) {
        previousBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(signal);
        return;
    }
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
}

void installHandler()
{
    pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
    struct sigaction action = {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &previousBusAction) != 0)
        qCWarning(lcIO) << "cannot guard mapped files against SIGBUS";
}

int claimSlot(uintptr_t begin, uintptr_t end)
{
    for (size_t i = 0; i < guardSlots; ++i) {
        uintptr_t free = 0;
        Guard &guard = guards[i];
        // The end and the flag are set before the begin that makes the slot live.
        if (guard.begin.load(std::memory_order_relaxed) != 0)
            continue;
        guard.end.store(end, std::memory_order_release);
        guard.lost.store(false, std::memory_order_release);
        if (guard.begin.compare_exchange_strong(free, begin, std::memory_order_acq_rel))
            return int(i);
    }
    return -1;
}

} // namespace

MappedFile::MappedFile(QFile &file)
{
    std::call_once(installed, installHandler);
    const int descriptor = file.handle();
    struct stat status = {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0)
        return;
    const size_t length = (size_t(status.st_size) + pageSize - 1) & ~size_t(pageSize - 1);
    void *mapped = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (mapped == MAP_FAILED)
        return;
    const uintptr_t begin = uintptr_t(mapped);
    m_slot = claimSlot(begin, begin + length);
    if (m_slot < 0) {
        munmap(mapped, length);
        return;
    }
    m_descriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    m_data = static_cast<const uchar *>(mapped);
    m_size = qint64(status.st_size);
    m_length = length;
    m_mtimeSeconds = qint64(status.st_mtim.tv_sec);
    m_mtimeNanoseconds = qint64(status.st_mtim.tv_nsec);
    // A file opened from a descriptor has no name: the descriptor's link names it.
    if (const std::function<void(const QString &)> &hook = mappedHook())
        hook(file.fileName().isEmpty() ? QStringLiteral("/proc/self/fd/%1").arg(descriptor) : file.fileName());
}

MappedFile::~MappedFile()
{
    if (m_slot >= 0) {
        // The slot is freed first: once unmapped, the addresses may go to another thread's
        // mapping, whose faults this slot must not claim. Nothing reads this one any more.
        guards[size_t(m_slot)].begin.store(0, std::memory_order_release);
        munmap(const_cast<uchar *>(m_data), m_length);
    }
    if (m_descriptor >= 0)
        close(m_descriptor);
}

QByteArray MappedFile::bytes() const
{
    return m_data ? QByteArray::fromRawData(reinterpret_cast<const char *>(m_data), m_size) : QByteArray();
}

bool MappedFile::intact() const
{
    if (m_slot < 0)
        return true;
    if (guards[size_t(m_slot)].lost.load(std::memory_order_acquire))
        return false;
    struct stat status = {};
    if (m_descriptor < 0 || fstat(m_descriptor, &status) != 0)
        return true; // nothing more to tell; the pages themselves were all there
    return qint64(status.st_size) == m_size && qint64(status.st_mtim.tv_sec) == m_mtimeSeconds
        && qint64(status.st_mtim.tv_nsec) == m_mtimeNanoseconds;
}

void MappedFile::requireIntact(const QString &path) const
{
    if (intact())
        return;
    qCWarning(lcIO).noquote() << "cannot import" << path + QLatin1Char(':') << "the file changed while it was read";
    throw ImageImportError(ImageImportError::Unreadable, ImageImportError::Reason::changed);
}

QByteArray MappedFile::readAll(QFile &file, const QString &path)
{
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        qCWarning(lcIO).noquote() << "cannot read the file" << path << file.errorString();
        throw ImageImportError(ImageImportError::Unreadable);
    }
    return bytes;
}

void MappedFile::setMappedHook(std::function<void(const QString &path)> hook)
{
    mappedHook() = std::move(hook);
}
