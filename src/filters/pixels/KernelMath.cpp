/*
 * Builds three lookup tables of unpremultiplied colours, each filled by tableOf on first use and
 * then kept, so the returned pointers stay valid.
 */
#include "filters/pixels/KernelMath.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

template<class T, class F>
std::vector<T> tableOf(F value)
{
    std::vector<T> table(65536, T(0));
    // Alpha 0 is skipped because the formulas divide by it.
    for (int a = 1; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
            table[size_t(a * 256 + c)] = value(c, a);
    return table;
}

} // namespace

const float *unpremultipliedTable()
{
    static const std::vector<float> table =
        tableOf<float>([](int c, int a) { return std::min(float(c) * 255.0f / float(a), 255.0f); });
    return table.data();
}

const float *unpremultipliedFractionTable()
{
    static const std::vector<float> table =
        tableOf<float>([](int c, int a) { return std::min(float(c) * 255.0f / float(a), 255.0f) / 255.0f; });
    return table.data();
}

const uint8_t *unpremultipliedByteTable()
{
    // Colour 64 at alpha 128 is 127.5 and becomes 128; 200 at alpha 100 would be 510 and is capped
    // at 255.
    static const std::vector<uint8_t> table =
        tableOf<uint8_t>([](int c, int a) { return uint8_t(std::min(std::round(c * 255.0 / a), 255.0)); });
    return table.data();
}
