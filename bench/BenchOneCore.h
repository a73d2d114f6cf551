#pragma once

#include <sched.h>

// While it lives (when active): every thread of the process, and every thread or child process
// made meanwhile, held to one CPU, and the global pool to one thread; the earlier affinity and
// thread count afterwards. Work split over bands then runs on one core whoever takes the bands.
class BenchOneCore
{
public:
    explicit BenchOneCore(bool active = true);
    ~BenchOneCore();
    BenchOneCore(const BenchOneCore &) = delete;
    BenchOneCore &operator=(const BenchOneCore &) = delete;

private:
    bool m_active;
    cpu_set_t m_saved{};
    int m_threads = 0;
};
