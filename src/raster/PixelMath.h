#pragma once

#include <QtGlobal>

// The byte arithmetic of premultiplied pixels, written once. Every function is a template over
// the word type so that scalar code (quint32, uint) and the vector kernels (GCC vectors of
// 32-bit lanes) share one definition: the same operations give the same bytes.

// round(x / 255), halves up (255 is odd, so no exact half occurs), for 0 ≤ x ≤ 255 × 255:
// t = x + 128, (t + t / 256) / 256.
template<class T>
[[gnu::always_inline]] constexpr T div255(T x)
{
    const T t = x + 128u;
    return (t + (t >> 8)) >> 8;
}

// round(x × a / 255) for bytes x and a: the product of two byte fractions as a byte.
template<class T>
[[gnu::always_inline]] constexpr T mul255(T x, T a)
{
    return div255(x * a);
}

// mul255 of each byte of a 32-bit pixel word (in every lane), two bytes at a time in 16-bit
// halves: x × a + 128 stays below 65,536 in a half.
template<class T>
[[gnu::always_inline]] constexpr T pixel_mul255(T pixel, T a)
{
    T even = (pixel & 0x00ff00ffu) * a + 0x00800080u;
    even = ((even + ((even >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    T odd = ((pixel >> 8) & 0x00ff00ffu) * a + 0x00800080u;
    odd = (odd + ((odd >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
    return even | odd;
}

// Each byte x of a 32-bit pixel word times a / 255 as QPainter's raster engine rounds it:
// (t + t / 256 + 128) / 256 with t = x × a, which is one below mul255 for 24 of the 65,536 byte
// pairs. For code that has to give what a QPainter draw gives.
template<class T>
[[gnu::always_inline]] constexpr T pixel_mul255_painter(T pixel, T a)
{
    T even = (pixel & 0x00ff00ffu) * a;
    even = ((even + ((even >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
    T odd = ((pixel >> 8) & 0x00ff00ffu) * a;
    odd = (odd + ((odd >> 8) & 0x00ff00ffu) + 0x00800080u) & 0xff00ff00u;
    return even | odd;
}
