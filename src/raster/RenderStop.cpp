/*
 * Keeps one stop flag pointer per thread, which a guard swaps in for its lifetime and the checks
 * read, throwing once the flag is raised.
 */
#include "raster/RenderStop.h"

#include "raster/CancellationError.h"

namespace {

constinit thread_local const std::atomic<bool> *currentFlag = nullptr;

} // namespace

RenderStop::RenderStop(const std::atomic<bool> *flag)
    : m_previous(currentFlag)
{
    currentFlag = flag;
}

RenderStop::~RenderStop()
{
    // Guards must end in reverse order on their own thread, or an outdated pointer comes back.
    currentFlag = m_previous;
}

const std::atomic<bool> *RenderStop::current()
{
    return currentFlag;
}

void RenderStop::check(const std::atomic<bool> *flag)
{
    if (flag && flag->load(std::memory_order_relaxed))
        throw CancellationError();
}

void RenderStop::check()
{
    check(currentFlag);
}
