/*
 * Reads the process's resident size and tracks its peak while a piece of work runs on the calling
 * thread.
 */
#include "BenchMemory.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts resident pages, taken as 4096 bytes each: 2560 pages give 10485760.
    return fields.size() > 1 ? fields[1].toDouble() * 4096 : 0;
}

double peakResidentGrowth(const std::function<void()> &work)
{
    const double before = residentBytes();
    std::atomic<bool> done{false};
    // Starting from the level before work keeps the result from going below zero.
    std::atomic<double> peak{before};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), residentBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    work();
    peak = std::max(peak.load(), residentBytes());
    done = true;
    sampler.join();
    return peak - before;
}
