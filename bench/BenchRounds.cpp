#include "BenchRounds.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

const BenchRoundMedians &benchRounds(const std::string &key, int rounds, const std::function<double()> &baseline,
                                     const std::function<double()> &candidate)
{
    static std::map<std::string, BenchRoundMedians> measured;
    const auto found = measured.find(key);
    if (found != measured.end())
        return found->second;
    std::vector<double> baselines, candidates, ratios;
    for (int round = 0; round < rounds; ++round) {
        double b = 0, c = 0;
        if (round % 2 == 0) {
            b = baseline();
            c = candidate();
        } else {
            c = candidate();
            b = baseline();
        }
        baselines.push_back(b);
        candidates.push_back(c);
        ratios.push_back(b > 0 ? c / b : 0);
    }
    BenchRoundMedians result;
    result.baseline = median(baselines);
    result.candidate = median(candidates);
    result.rounds = rounds;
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
