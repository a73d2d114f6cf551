#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

// A candidate and its baseline measured in interleaved rounds, for work long enough that a few
// samples are all a run can afford on a shared machine: each round runs both sides one after the
// other (which goes first alternates from round to round), so that both see the same load, and
// each side's time is the median of its rounds. The sides return their own seconds (wall or
// processor time, as their rows say).
struct BenchRoundMedians
{
    double baseline = 0;
    double candidate = 0;
    int rounds = 0;
    // The smallest and the largest ratio of one round's candidate to its baseline.
    double lowestRatio = 0;
    double highestRatio = 0;
};

// The rounds of key, run on its first request (by whichever of the two rows runs first) and kept
// for the other.
const BenchRoundMedians &benchRounds(const std::string &key, int rounds, const std::function<double()> &baseline,
                                     const std::function<double()> &candidate);

// The row of one side of the rounds (run with UseManualTime): the side's median as the time of
// every iteration, and the rounds' count and lowest and highest ratio as counters.
void reportRoundSide(benchmark::State &state, const BenchRoundMedians &rounds, bool candidate);

// The same for any number of sides (the builds of one kernel): each round runs every side once,
// starting one side further on each round, and each side's time is the median of its rounds, in
// the order of `sides`. Not kept: every call measures afresh.
std::vector<double> benchRoundMedians(int rounds, const std::vector<std::function<double()>> &sides);
