#pragma once

#include <sched.h>

// While it lives (when active): every thread of the process, and every thread or child process
// made meanwhile, held to one CPU, and the global pool and OpenCV to one thread; the earlier
// affinity and thread counts afterwards. Work split over bands then runs on one core whoever takes
// the bands, and a baseline of all threads that runs later gets all of them back.
class BenchOneCore
{
public:
    explicit BenchOneCore(bool active = true);
    ~BenchOneCore();
    BenchOneCore(const BenchOneCore &) = delete;
    BenchOneCore &operator=(const BenchOneCore &) = delete;

    // Called once before any benchmark runs, while no thread is pinned: OpenCV's thread runtime
    // counts the CPUs it may use when it first starts and never again, so it must first start
    // with every CPU allowed, not inside a one-core row.
    static void startThreadRuntimes();

private:
    bool m_active;
    cpu_set_t m_saved{};
    int m_threads = 0;
    int m_openCVThreads = 0;
};
