/*
 * Keeps each thread's live traces as a linked stack, so they must be destroyed innermost first.
 */
#include "render/RenderTrace.h"

namespace {

constinit thread_local RenderTrace *current = nullptr;

} // namespace

RenderTrace::RenderTrace()
    : outer(current)
{
    current = this;
}

RenderTrace::~RenderTrace()
{
    current = outer;
}

RenderTrace *RenderTrace::active()
{
    return current;
}
