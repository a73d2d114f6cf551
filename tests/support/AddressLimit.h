#pragma once

#include <QFile>
#include <QSemaphore>
#include <QThreadPool>

#include <sys/resource.h>
#include <unistd.h>

// Caps the process's address space at what it uses now plus a headroom, for as long as it lives,
// so a test can make large allocations fail. `active` tells whether the cap could be set.
// The global pool's threads are all made first: a new thread needs a stack the cap would refuse,
// and Qt's pool never recovers from a thread it failed to start (it waits for it at exit).
class AddressLimit
{
public:
    explicit AddressLimit(qint64 headroomBytes)
    {
        startPoolThreads();
        getrlimit(RLIMIT_AS, &saved);
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return;
        const qint64 pages = statm.readAll().split(' ').value(0).toLongLong();
        rlimit limited = saved;
        limited.rlim_cur = rlim_t(pages * sysconf(_SC_PAGESIZE) + headroomBytes);
        active = setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~AddressLimit() { setrlimit(RLIMIT_AS, &saved); }
    AddressLimit(const AddressLimit &) = delete;
    AddressLimit &operator=(const AddressLimit &) = delete;

    bool active = false;

private:
    // Runs one task per pool thread at once, so that each has a thread of its own.
    static void startPoolThreads()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        QSemaphore started;
        QSemaphore finish;
        QSemaphore finished;
        for (int i = 0; i < threads; ++i)
            pool->start([&] {
                started.release();
                finish.acquire();
                finished.release();
            });
        started.acquire(threads);
        finish.release(threads);
        finished.acquire(threads); // not waitForDone: that would end the threads
    }

    rlimit saved{};
};
