#pragma once

#include "session/EditorSession.h"

#include <QSemaphore>
#include <QThreadPool>

#include <functional>
#include <mutex>

// Holds the session's adjustment jobs at their start: after holdWhen(wanted), each job that
// starts while wanted() is true waits until release(). wanted runs on the job's thread and reads
// what the session wrote before it started the job. Which jobs are held depends on what they are,
// not on how fast the machine runs them. At its end every held job goes and the hook is removed.
class HeldJobs
{
public:
    HeldJobs()
    {
        EditorSession::adjustmentJobHook = [this] {
            {
                const std::lock_guard lock(mutex);
                if (!wanted || !wanted())
                    return;
                ++waiting;
            }
            gate.acquire();
        };
    }
    ~HeldJobs()
    {
        release();
        QThreadPool::globalInstance()->waitForDone();
        EditorSession::adjustmentJobHook = nullptr;
    }
    HeldJobs(const HeldJobs &) = delete;
    HeldJobs &operator=(const HeldJobs &) = delete;

    void holdWhen(std::function<bool()> holds)
    {
        const std::lock_guard lock(mutex);
        wanted = std::move(holds);
    }
    void release()
    {
        const std::lock_guard lock(mutex);
        wanted = nullptr;
        gate.release(waiting);
        waiting = 0;
    }

private:
    std::mutex mutex;
    std::function<bool()> wanted; // under mutex
    int waiting = 0;              // under mutex
    QSemaphore gate;
};
