#pragma once

#include <memory>

// Lets go of shared data on a thread of its own, so that dropping the last reference to large
// pixel data (history steps that fall off the end, with thousands of patches or a flattened
// copy) does not hold up the GUI thread. Handing something over takes a lock and, while the
// thread is active, no system call: the thread looks for work every few milliseconds and only
// sleeps for good after a second without any.
//
// Anything handed over must be safe to destroy on another thread (shared pointers, QImage).
class BackgroundRelease
{
public:
    // Hands over one reference; it is dropped on the release thread soon after.
    static void hand(std::shared_ptr<const void> held);
    // Waits until everything handed over so far was dropped.
    static void drain();
};
