#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The byte table of three Levels curves (levels_table_build: red, green and blue, 256 floats
// each), built on the thread that asks for it and kept for the last few sets of curves
// asked for, so that repaints that leave the settings alone, and a preview beside a canvas
// showing other settings, build no table again. Channels with the same curve (settings that
// move only the master range) share one channel table. Curves are matched by their bits. Safe
// on any thread; a table handed out is never written again.
class LevelsByteTable
{
public:
    // The table of curves (768 floats). Throws std::bad_alloc when it cannot be allocated.
    static std::shared_ptr<const LevelsByteTable> of(const float *curves);

    // How many tables have been built since the process started (for tests).
    static long long built();

    // Channel k's 65536 bytes: the byte for colour c at alpha a at 256 × a + c.
    const uint8_t *channel(int k) const { return channels[size_t(k)]; }

    // levels_apply_table over count pixels in place.
    void apply(uint8_t *pixels, uint64_t count) const;

    explicit LevelsByteTable(const float *curves);

private:
    std::vector<uint8_t> bytes;
    std::array<const uint8_t *, 3> channels{};
};
