// Read-only mappings of files from outside, guarded against SIGBUS when the file shrinks.
#include "io/MappedFile.h"

#include "io/ImageImportError.h"
#include "raster/Logging.h"

#include <QFile>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One guarded mapping: [begin, end) in whole pages. begin is 0 for a free slot and `reserved`
// while a thread fills the slot in; the handler reads end and lost only of a slot whose begin
// is a mapping's address.
struct Guard
{
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> lost{false};
};

constexpr uintptr_t reserved = 1; // never a mapping's address, which is page-aligned and not null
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

// The guarded span holding the faulting address, or null. A fault sent by a program (kill,
// sigqueue: si_code of zero or below) is nobody's lost page, whatever address it names.
Guard *guardOf(const siginfo_t *info)
{
    if (info->si_code <= 0)
        return nullptr;
    const uintptr_t at = uintptr_t(info->si_addr);
    for (Guard &guard : guards) {
        const uintptr_t begin = guard.begin.load(std::memory_order_acquire);
        if (begin == 0 || begin == reserved || at < begin)
            continue;
        const uintptr_t end = guard.end.load(std::memory_order_acquire);
        // A slot let go and taken again between the two loads holds another span: passed over.
        // (A fault in a live mapping finds its own slot unchanged: it is freed only by the thread
        // that reads it.)
        if (at < end && guard.begin.load(std::memory_order_acquire) == begin)
            return &guard;
    }
    return nullptr;
}

// Async-signal-safe: reads atomics, calls mmap, sigaction and raise only; errno is kept.
void onBusError(int signal, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    if (Guard *guard = guardOf(info)) {
        // The rest of the mapping becomes zero pages at once: a file cut short loses every page
        // after the cut, and one fault is cheaper than one per page.
        const uintptr_t page = uintptr_t(info->si_addr) & ~(pageSize - 1);
        const uintptr_t end = guard->end.load(std::memory_order_acquire);
        if (mmap(reinterpret_cast<void *>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
            != MAP_FAILED) {
            guard->lost.store(true, std::memory_order_release);
            errno = savedErrno;
            return;
        }
    }
    // Not one of ours: whoever handled it before, or what the signal would have done unguarded.
    if ((previousBusAction.sa_flags & SA_SIGINFO) && previousBusAction.sa_sigaction) {
        previousBusAction.sa_sigaction(signal, info, context);
        errno = savedErrno;
        return;
    }
    if (!(previousBusAction.sa_flags & SA_SIGINFO) && previousBusAction.sa_handler == SIG_IGN
        && info->si_code <= 0) {
        errno = savedErrno; // ignored, as it was before the guard
        return;
    }
    if (!(previousBusAction.sa_flags & SA_SIGINFO) && previousBusAction.sa_handler != SIG_DFL
        && previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(signal);
        errno = savedErrno;
        return;
    }
    // The default action ends the process: a fault repeats once this returns, a sent signal is
    // sent again and arrives as soon as the handler returns (it is blocked until then).
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
    if (info->si_code <= 0)
        raise(SIGBUS);
    errno = savedErrno;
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

// Takes a free slot for the span: reserved first (so no other thread can take it), then filled
// in, then published with its begin, which makes the handler read it.
int claimSlot(uintptr_t begin, uintptr_t end)
{
    for (size_t i = 0; i < guardSlots; ++i) {
        Guard &guard = guards[i];
        uintptr_t free = 0;
        if (guard.begin.load(std::memory_order_relaxed) != 0
            || !guard.begin.compare_exchange_strong(free, reserved, std::memory_order_acquire))
            continue;
        guard.end.store(end, std::memory_order_relaxed);
        guard.lost.store(false, std::memory_order_relaxed);
        guard.begin.store(begin, std::memory_order_release);
        return int(i);
    }
    return -1;
}

} // namespace

MappedFile::MappedFile(QFile &file) : m_stable(file)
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
    m_data = static_cast<const uchar *>(mapped);
    m_size = qint64(status.st_size);
    m_length = length;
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
}

QByteArray MappedFile::bytes() const
{
    return m_data ? QByteArray::fromRawData(reinterpret_cast<const char *>(m_data), m_size) : QByteArray();
}

bool MappedFile::lostPages() const
{
    return m_slot >= 0 && guards[size_t(m_slot)].lost.load(std::memory_order_acquire);
}

bool MappedFile::intact() const
{
    return !lostPages() && m_stable.held();
}

void MappedFile::requireIntact(const QString &path) const
{
    if (lostPages()) {
        qCWarning(lcIO).noquote() << "cannot import" << path + QLatin1Char(':') << "the file shrank while it was read";
        throw ImageImportError(ImageImportError::Unreadable, ImageImportError::Reason::changed);
    }
    m_stable.require(path);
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
