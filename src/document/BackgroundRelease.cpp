/*
 * Destroys shared references on one worker thread. Callers queue a reference under the mutex and
 * count it as handed; the worker swaps the whole queue out, destroys the batch unlocked and then
 * counts it as released, which is what a draining caller waits for. The worker polls while work is
 * recent and later sleeps without a timeout, and a shared flag tells callers when they must wake
 * it.
 */
#include "document/BackgroundRelease.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class Releaser
{
public:
    ~Releaser()
    {
        {
            // The flag is set under the lock so that the worker cannot miss it between its test
            // and its wait. It looks at the queue before the flag, so references still queued are
            // released before join() returns.
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    void hand(std::shared_ptr<const void> held)
    {
        bool wake = false;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
            m_queue.push_back(std::move(held));
            ++m_handed;
            // When this is false, the worker is awake or in a timed pause and finds the new entry
            // by itself.
            wake = m_sleeping;
        }
        if (wake)
            m_wake.notify_one();
    }

    void drain()
    {
        std::unique_lock lock(m_mutex);
        // Fixed at entry, so later hand-overs do not prolong the wait: with 5 handed and 3
        // released, it ends once 5 are released.
        const quint64 target = m_handed;
        if (m_sleeping && !m_queue.empty())
            m_wake.notify_one();
        m_drained.wait(lock, [&] { return m_released >= target; });
    }

private:
    using quint64 = unsigned long long;

    void run()
    {
        constexpr auto pause = std::chrono::milliseconds(10);
        constexpr int idleRoundsBeforeSleep = 100; // about a second
        std::unique_lock lock(m_mutex);
        int idleRounds = 0;
        // Swapped with the queue, so that both keep their storage and handing over allocates
        // nothing once warm.
        std::vector<std::shared_ptr<const void>> batch;
        for (;;) {
            if (!m_queue.empty()) {
                batch.swap(m_queue);
                // Unlocked, so that hand() does not wait for large frees. The count is raised only
                // after clear(), so drain() cannot return early.
                lock.unlock();
                const quint64 count = batch.size();
                batch.clear();
                lock.lock();
                m_released += count;
                m_drained.notify_all();
                idleRounds = 0;
                continue;
            }
            if (m_stopping)
                return;
            if (idleRounds < idleRoundsBeforeSleep) {
                ++idleRounds;
                m_wake.wait_for(lock, pause);
            } else {
                m_sleeping = true;
                m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
                m_sleeping = false;
                idleRounds = 0;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::vector<std::shared_ptr<const void>> m_queue;
    quint64 m_handed = 0;
    quint64 m_released = 0;
    bool m_sleeping = false;
    bool m_stopping = false;
    std::thread m_thread;
};

Releaser &releaser()
{
    static Releaser instance;
    return instance;
}

} // namespace

void BackgroundRelease::hand(std::shared_ptr<const void> held)
{
    if (held)
        releaser().hand(std::move(held));
}

void BackgroundRelease::drain()
{
    releaser().drain();
}
