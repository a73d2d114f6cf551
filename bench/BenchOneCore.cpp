#include "BenchOneCore.h"

#include <QDir>
#include <QThreadPool>

#ifdef VELLANOR_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#endif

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
#ifdef VELLANOR_BENCH_OPENCV
    m_openCVThreads = cv::getNumThreads();
    cv::setNumThreads(1);
#endif
}

BenchOneCore::~BenchOneCore()
{
    if (!m_active)
        return;
    pinAllThreads(m_saved);
    QThreadPool::globalInstance()->setMaxThreadCount(m_threads);
#ifdef VELLANOR_BENCH_OPENCV
    cv::setNumThreads(m_openCVThreads);
#endif
}

void BenchOneCore::startThreadRuntimes()
{
#ifdef VELLANOR_BENCH_OPENCV
    cv::getNumberOfCPUs(); // counted once, here
    cv::setNumThreads(QThreadPool::globalInstance()->maxThreadCount());
    cv::parallel_for_(cv::Range(0, 4 * QThreadPool::globalInstance()->maxThreadCount()), [](const cv::Range &) {});
#endif
}
