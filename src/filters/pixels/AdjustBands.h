#pragma once

#include <cstddef>

// The band runner of the adjustment and develop kernels: calls band(context, i) for every i in
// 0 .. count − 1 on the global thread pool and returns when every call has returned. The
// callers choose the bands (one for fewer than 64 rows, else 32). From a pool thread the wait
// lends the caller's slot to the pool. A count of 0 returns at once; a count too large for the
// index list throws std::length_error. Callable from any thread.
extern "C" void adjust_bands(size_t count, void (*band)(void *context, size_t index), void *context);
