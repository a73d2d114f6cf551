#pragma once

// Scope guard for a blocking parallel map on the global thread pool. When the calling thread is
// itself one of the pool's workers, it gives its slot back for the duration of the wait
// (QThreadPool::releaseThread) and takes it again when the guard ends, also when the map ends by
// an exception. Nested parallel work started from a pool job therefore cannot starve the pool.
// On any other thread (the GUI thread, a private pool's worker) the guard does nothing.
class PoolCourtesy
{
public:
    PoolCourtesy();
    ~PoolCourtesy();

    PoolCourtesy(const PoolCourtesy &) = delete;
    PoolCourtesy &operator=(const PoolCourtesy &) = delete;

    // Whether the calling thread is one of the global pool's workers.
    static bool onGlobalPool();

private:
    bool m_released = false;
};
