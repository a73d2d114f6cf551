#include "BenchOneCore.h"

#include <QDir>
#include <QThreadPool>

namespace {

void pinAllThreads(const cpu_set_t &set)
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks)
        sched_setaffinity(pid_t(task.toInt()), sizeof set, &set);
}

} // namespace

BenchOneCore::BenchOneCore(bool active)
    : m_active(active)
{
    if (!m_active)
        return;
    sched_getaffinity(0, sizeof m_saved, &m_saved);
    // The CPU this thread runs on now (the scheduler's pick, so runs pinned at once in several
    // processes do not all crowd the first CPU), else the first one allowed.
    int chosen = sched_getcpu();
    if (chosen < 0 || chosen >= CPU_SETSIZE || !CPU_ISSET(chosen, &m_saved)) {
        chosen = 0;
        while (chosen < CPU_SETSIZE - 1 && !CPU_ISSET(chosen, &m_saved))
            ++chosen;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(chosen, &one);
    pinAllThreads(one);
    m_threads = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

BenchOneCore::~BenchOneCore()
{
    if (!m_active)
        return;
    QThreadPool::globalInstance()->setMaxThreadCount(m_threads);
    pinAllThreads(m_saved);
}
