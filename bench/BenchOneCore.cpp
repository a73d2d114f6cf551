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
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &m_saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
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
