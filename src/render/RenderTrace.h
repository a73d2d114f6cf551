#pragma once

// What the layer renderer did on one thread, for tests and benchmarks. The renderer counts only
// on a thread where a RenderTrace lives: construct one, draw, read it. Elsewhere a draw pays one
// test of a thread-local pointer and nothing more.
class RenderTrace
{
public:
    long long fastDraws = 0;     // draws straight into the caller's painter
    long long surfaceDraws = 0;  // composites through an offscreen surface
    long long handBlends = 0;    // composites blended by hand
    long long bandedSources = 0; // composites whose source filled its surface in row bands
    long long bandedDraws = 0;   // draws straight into the caller's painter filled in row bands
    long long surfacePixels = 0; // pixels of every offscreen surface allocated
    int lastLevel = -1;          // the reduced level of the latest draw

    // Counts the calling thread's draws from now until it is destroyed; the innermost of nested
    // traces counts.
    RenderTrace();
    ~RenderTrace();
    RenderTrace(const RenderTrace &) = delete;
    RenderTrace &operator=(const RenderTrace &) = delete;

    // The trace counting on the calling thread, or null.
    static RenderTrace *active();

private:
    RenderTrace *outer;
};
