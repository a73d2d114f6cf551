#pragma once

#include <cstdint>

// Exact stand-ins for the rounding functions the kernels use, which the default instruction set
// leaves as library calls, and tables of the unpremultiplied value of every (alpha, colour) pair,
// built once per process and only read afterwards.

// round(x), halves away from zero, for |x| below 2^23 (float) or 2^52 (double); x − trunc(x) is
// exact there, so the result is that of std::round.
template<class F>
[[gnu::always_inline]] inline F roundAway(F x)
{
    const F t = F(int64_t(x));
    const F r = x - t;
    return r >= F(0.5) ? t + 1 : (r <= F(-0.5) ? t - 1 : t);
}

// floor(x) for |x| below 2^52.
[[gnu::always_inline]] inline double floorExact(double x)
{
    const double t = double(int64_t(x));
    return t > x ? t - 1 : t;
}

// min(c × 255 ÷ a, 255) in single precision at index a × 256 + c (a ≥ 1; row 0 holds zeros).
const float *unpremultipliedTable();

// The same divided by 255: the colour as a fraction 0..1.
const float *unpremultipliedFractionTable();

// min(round(c × 255 ÷ a), 255) in double precision at index a × 256 + c.
const uint8_t *unpremultipliedByteTable();
