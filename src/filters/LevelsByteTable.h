#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// The byte table of three Levels curves (levels_table_build: red, green and blue, 256 floats
// each), built over bands of rows on the global pool and kept for the last few sets of curves
// asked for, so that repaints that leave the settings alone, and a preview beside a canvas
// showing other settings, build no table again. Curves are matched by their bits. Safe on any
// thread; the tables handed out are never written again.
class LevelsByteTable
{
public:
    LevelsByteTable() = delete;

    // The table of curves (768 floats). Throws std::bad_alloc when it cannot be allocated.
    static std::shared_ptr<const std::vector<uint8_t>> of(const float *curves);

    // How many tables have been built since the process started (for tests).
    static long long built();
};
