#include "filters/LevelsByteTable.h"

#include "filters/pixels/LevelsPixels.h"
#include "raster/ParallelBands.h"

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

constexpr size_t kCurveFloats = 3 * 256;
// A canvas, a preview of other settings and a render job or two: a few tables at 192 KiB each.
constexpr size_t kKept = 4;
// Rows cost their alpha in curve lookups, so the bands are many and short; the pool balances them.
constexpr qint64 kBands = 24;

struct Kept
{
    std::array<float, kCurveFloats> curves;
    std::shared_ptr<const std::vector<uint8_t>> table;
};

std::mutex keptMutex;
std::deque<Kept> kept; // most recently asked first
std::atomic<long long> builtCount{0};

bool sameBits(const std::array<float, kCurveFloats> &kept, const float *curves)
{
    return std::memcmp(kept.data(), curves, sizeof(float) * kCurveFloats) == 0;
}

} // namespace

std::shared_ptr<const std::vector<uint8_t>> LevelsByteTable::of(const float *curves)
{
    {
        const std::lock_guard lock(keptMutex);
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (!sameBits(it->curves, curves))
                continue;
            Kept found = std::move(*it);
            kept.erase(it);
            kept.push_front(found);
            return found.table;
        }
    }
    // Built outside the lock: another thread asking for the same curves meanwhile builds its own.
    auto table = std::make_shared<std::vector<uint8_t>>(levelsTableSize);
    ParallelBands::inBands(levelsTableRows, kBands, [&](qint64 first, qint64 count) {
        levels_table_build_rows(curves, table->data(), int(first), int(count));
    });
    ++builtCount;
    Kept entry;
    std::memcpy(entry.curves.data(), curves, sizeof(float) * kCurveFloats);
    entry.table = table;
    const std::lock_guard lock(keptMutex);
    kept.push_front(std::move(entry));
    if (kept.size() > kKept)
        kept.pop_back();
    return table;
}

long long LevelsByteTable::built()
{
    return builtCount.load();
}
