#pragma once

#include <atomic>

// The stop a render looks at between two pieces of its work. Whoever starts a render whose result
// may stop being wanted (a live preview the settings moved past) holds a flag, raises it when that
// happens, and runs the render under this guard. While the guard lives, the one band dispatch
// (ParallelBands) looks at the flag before each band and gives it to the threads that take the
// bands, and long loops inside a band look at it through check(); a raised flag ends the render
// with CancellationError at its next look. Work outside a guard (a commit) never stops. Guards
// nest; each restores the flag it replaced.
class RenderStop
{
public:
    // The flag the calling thread's work looks at until the guard ends; null: none.
    explicit RenderStop(const std::atomic<bool> *flag);
    ~RenderStop();

    RenderStop(const RenderStop &) = delete;
    RenderStop &operator=(const RenderStop &) = delete;

    // The flag of the calling thread's innermost guard; null outside any.
    static const std::atomic<bool> *current();
    // Throws CancellationError when the flag is raised; nothing for null.
    static void check(const std::atomic<bool> *flag);
    // check(current()).
    static void check();

    // How many rows a loop over costly rows (a wide blur row, a row sampling the whole source) runs
    // between two looks: about a millisecond of one thread's work, so a raised flag frees its thread
    // soon without the looks costing anything measurable.
    static constexpr int rowsPerLook = 16;

private:
    const std::atomic<bool> *m_previous;
};
