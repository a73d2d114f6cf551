/*
 * Holds the goals and the baseline pairs in two function-local statics, each built on first use,
 * so registrations that run during static initialisation of other files find their list ready.
 * Entries keep registration order, and duplicates stay.
 */
#include "BenchGoals.h"

namespace {

std::vector<BenchGoal> &goals()
{
    static std::vector<BenchGoal> list;
    return list;
}

std::vector<std::pair<std::string, std::string>> &pairs()
{
    static std::vector<std::pair<std::string, std::string>> list;
    return list;
}

} // namespace

void benchGoal(std::string candidate, std::string reference, double bound, std::string either)
{
    goals().push_back({std::move(candidate), std::move(reference), bound, std::move(either)});
}

const std::vector<BenchGoal> &benchGoals()
{
    return goals();
}

void benchBaseline(std::string candidate, std::string reference)
{
    pairs().emplace_back(std::move(candidate), std::move(reference));
}

const std::vector<std::pair<std::string, std::string>> &benchBaselines()
{
    return pairs();
}
