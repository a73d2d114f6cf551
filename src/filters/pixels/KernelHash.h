#pragma once

#include <cstdint>

// lowbias32, the 32-bit integer mixer the noise and grain kernels hash positions with, of a word
// or of every lane of a vector of 32-bit unsigned words (the same operations lane by lane).
template<class T>
[[gnu::always_inline]] inline T lowbias32Lanes(T x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

[[gnu::always_inline]] inline uint32_t lowbias32(uint32_t x)
{
    return lowbias32Lanes(x);
}
