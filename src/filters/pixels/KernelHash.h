#pragma once

#include <cstdint>

// lowbias32, the 32-bit integer mixer the noise and grain kernels hash positions with.
[[gnu::always_inline]] inline uint32_t lowbias32(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}
