#include "filters/LevelsByteTable.h"

#include "filters/pixels/LevelsPixels.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

constexpr size_t kCurveFloats = 3 * 256;
constexpr size_t kChannelBytes = 65536;
// A canvas, a preview of other settings and a render job or two: a few tables of 64 to 192 KiB.
constexpr size_t kKept = 4;

struct Kept
{
    std::array<float, kCurveFloats> curves;
    std::shared_ptr<const LevelsByteTable> table;
};

struct KeptTables
{
    std::mutex mutex;
    std::deque<Kept> tables; // most recently asked first
};

// Never destroyed: a render still running on a pool thread at exit may ask for a table.
KeptTables &keptTables()
{
    static KeptTables *const kept = new KeptTables;
    return *kept;
}

std::atomic<long long> builtCount{0};

bool sameBits(const float *a, const float *b, size_t count)
{
    return std::memcmp(a, b, sizeof(float) * count) == 0;
}

} // namespace

LevelsByteTable::LevelsByteTable(const float *curves)
{
    // One channel table when the three curves are one; its rows then come from the red curve.
    const bool shared = sameBits(curves, curves + 256, 256) && sameBits(curves, curves + 512, 256);
    const int rows = shared ? 256 : levelsTableRows;
    bytes.resize(size_t(rows) * 256);
    // Built on the calling thread: a fifth of a millisecond for three channels, and the threads
    // that then apply it read rows no other core holds modified (built in bands on the pool, a
    // table made the canvas-sized apply that follows twice as slow).
    levels_table_build_rows(curves, bytes.data(), 0, rows);
    for (size_t k = 0; k < 3; ++k)
        channels[k] = bytes.data() + (shared ? 0 : k * kChannelBytes);
}

void LevelsByteTable::apply(uint8_t *pixels, uint64_t count) const
{
    levels_apply_tables(pixels, count, channels[0], channels[1], channels[2]);
}

std::shared_ptr<const LevelsByteTable> LevelsByteTable::of(const float *curves)
{
    KeptTables &kept = keptTables();
    {
        const std::lock_guard lock(kept.mutex);
        for (auto it = kept.tables.begin(); it != kept.tables.end(); ++it) {
            if (!sameBits(it->curves.data(), curves, kCurveFloats))
                continue;
            Kept found = std::move(*it);
            kept.tables.erase(it);
            kept.tables.push_front(found);
            return found.table;
        }
    }
    // Built outside the lock: another thread asking for the same curves meanwhile builds its own.
    auto table = std::make_shared<const LevelsByteTable>(curves);
    ++builtCount;
    Kept entry;
    std::memcpy(entry.curves.data(), curves, sizeof(float) * kCurveFloats);
    entry.table = table;
    const std::lock_guard lock(kept.mutex);
    kept.tables.push_front(std::move(entry));
    if (kept.tables.size() > kKept)
        kept.tables.pop_back();
    return table;
}

long long LevelsByteTable::built()
{
    return builtCount.load();
}
