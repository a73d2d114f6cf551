/*
 * Times competing pieces of work in rounds and reduces each side to the median of its seconds.
 * Both entry points share one round loop; the two-sided one also compares the sides within each
 * round and stores the result by key. The row reporter then only replays stored figures.
 */
#include "BenchRounds.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Takes a copy, so sorting leaves the caller's round order intact. Four values 4, 1, 3, 2 give
// 2.5; an empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each side's seconds in every round, the sides run in turn from side round % count.
std::vector<std::vector<double>> roundTimes(int rounds, const std::vector<std::function<double()>> &sides)
{
    std::vector<std::vector<double>> times(sides.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < sides.size(); ++i) {
            // With three sides, round 1 runs 1, 2, 0; indexing by side keeps each one's times
            // together whatever the order.
            const size_t side = (size_t(round) + i) % sides.size();
            times[side].push_back(sides[side]());
        }
    }
    return times;
}

} // namespace

std::vector<double> benchRoundMedians(int rounds, const std::vector<std::function<double()>> &sides)
{
    std::vector<double> medians;
    for (const std::vector<double> &times : roundTimes(rounds, sides))
        medians.push_back(median(times));
    return medians;
}

const BenchRoundMedians &benchRounds(const std::string &key, int rounds, const std::function<double()> &baseline,
                                     const std::function<double()> &candidate)
{
    // The key alone decides: a later call with the same key ignores its other arguments. Map
    // entries do not move on insertion, so returned references stay valid.
    static std::map<std::string, BenchRoundMedians> measured;
    const auto found = measured.find(key);
    if (found != measured.end())
        return found->second;
    const std::vector<std::vector<double>> times = roundTimes(rounds, {baseline, candidate});
    const std::vector<double> &baselines = times[0];
    const std::vector<double> &candidates = times[1];
    std::vector<double> ratios;
    // Ratios pair the two times of one round, which ran back to back. A baseline of 0 yields ratio
    // 0, which then becomes the lowest.
    for (size_t round = 0; round < baselines.size(); ++round)
        ratios.push_back(baselines[round] > 0 ? candidates[round] / baselines[round] : 0);
    BenchRoundMedians result;
    result.baseline = median(baselines);
    result.candidate = median(candidates);
    result.rounds = rounds;
    // With no rounds there is no element to dereference, and both ratios keep their 0.
    if (!ratios.empty()) {
        result.lowestRatio = *std::min_element(ratios.begin(), ratios.end());
        result.highestRatio = *std::max_element(ratios.begin(), ratios.end());
    }
    return measured.emplace(key, result).first->second;
}

void reportRoundSide(benchmark::State &state, const BenchRoundMedians &rounds, bool candidate)
{
    for (auto _ : state)
        state.SetIterationTime(candidate ? rounds.candidate : rounds.baseline);
    state.counters["rounds"] = rounds.rounds;
    state.counters["round_ratio_min"] = rounds.lowestRatio;
    state.counters["round_ratio_max"] = rounds.highestRatio;
}
