#pragma once

#include <string>
#include <utility>
#include <vector>

// The goals a benchmark group is held to: row `candidate` may take at most `bound` times as long as
// row `reference` (both full benchmark names, usually of one group). The reporter prints every goal
// whose two rows ran, with the measured ratio, and marks the ones missed.
struct BenchGoal
{
    std::string candidate;
    std::string reference;
    double bound = 1.0;
    // Goals of one candidate with the same non-empty `either` name are alternatives: meeting one
    // of them meets all.
    std::string either;
};

// Registers a goal; call from a benchmark file's registration (before main runs).
void benchGoal(std::string candidate, std::string reference, double bound, std::string either = {});

const std::vector<BenchGoal> &benchGoals();

// Names the baseline row `reference` that row `candidate` is shown against in the reporter's list
// of ratios, for a candidate no goal holds (goals name theirs). Full benchmark names.
void benchBaseline(std::string candidate, std::string reference);

// The pairs named by benchBaseline, candidate first.
const std::vector<std::pair<std::string, std::string>> &benchBaselines();
