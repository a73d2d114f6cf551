// Benchmark entry: runs every registered benchmark, then prints each candidate's time beside the
// baseline it is compared with, named in full. A group is the benchmark name up to its first '/';
// a run whose name contains "baseline" is a baseline. A candidate is divided by the baselines that
// its goals or benchBaseline (see BenchGoals.h) name; else by the group's baseline run with the same
// arguments (the name's parts after its second '/'), by each of them where the group has several,
// else by the group's only baseline. Ratios stay meaningful on a noisy machine where absolute times
// do not. With repetitions (best interleaved at random: --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true) the ratios are taken between medians. Last come
// the goals, each with its measured ratio, the missed ones marked.
#include "BenchGoals.h"
#include "BenchMachine.h"
#include "BenchOneCore.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median)
                continue;
            std::string name = run.benchmark_name();
            if (median) {
                name = name.substr(0, name.rfind("_median"));
                m_medians = true;
            }
            const std::string group = name.substr(0, name.find('/'));
            const double seconds = run.GetAdjustedRealTime();
            (median ? m_medianOrder : m_order)
                .push_back({group, name, seconds, name.find("baseline") != std::string::npos});
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto &order = m_medians ? m_medianOrder : m_order;
        std::printf("\n%-70s %-60s %s\n", "candidate", "baseline", m_medians ? "x baseline (medians)" : "x baseline");
        for (const Entry &entry : order) {
            if (entry.baseline)
                continue;
            for (const Entry *base : baselinesOf(entry, order)) {
                if (base->seconds > 0.0)
                    std::printf("%-70s %-60s %12.3f\n", entry.name.c_str(), base->name.c_str(),
                                entry.seconds / base->seconds);
            }
        }
        printGoals(order);
        std::printf("\nprocessor: %s\n%s at the end\n", benchProcessor().c_str(), benchLoad().c_str());
    }

private:
    struct Entry
    {
        std::string group;
        std::string name;
        double seconds;
        bool baseline;
    };

    // The baseline runs a candidate is compared with in the list (see the top of this file).
    static std::vector<const Entry *> baselinesOf(const Entry &candidate, const std::vector<Entry> &order)
    {
        const std::string plain = plainName(candidate.name);
        std::vector<const Entry *> named;
        std::vector<const Entry *> sameArguments;
        std::vector<const Entry *> inGroup;
        for (const Entry &entry : order) {
            if (!entry.baseline || entry.group != candidate.group)
                continue;
            inGroup.push_back(&entry);
            const std::string reference = plainName(entry.name);
            const bool byGoal = std::any_of(benchGoals().begin(), benchGoals().end(), [&](const BenchGoal &goal) {
                return goal.candidate == plain && goal.reference == reference;
            });
            const bool byPair = std::any_of(benchBaselines().begin(), benchBaselines().end(),
                                            [&](const auto &pair) { return pair.first == plain && pair.second == reference; });
            if (byGoal || byPair)
                named.push_back(&entry);
            if (argumentKey(entry.name) == argumentKey(candidate.name))
                sameArguments.push_back(&entry);
        }
        if (!named.empty())
            return named;
        if (!sameArguments.empty())
            return sameArguments;
        return inGroup.size() == 1 ? inGroup : std::vector<const Entry *>();
    }

    // A run's name without the parts Google Benchmark appends for its options ("/real_time",
    // "/iterations:8", "/min_time:0.5" …), as goals name it.
    static std::string plainName(const std::string &name)
    {
        static const char *const options[] = {"real_time", "manual_time", "process_time", "iterations:",
                                              "min_time:", "min_warmup_time:", "repeats:", "threads:"};
        std::string plain;
        size_t from = 0;
        while (from <= name.size()) {
            size_t slash = name.find('/', from);
            if (slash == std::string::npos)
                slash = name.size();
            const std::string part = name.substr(from, slash - from);
            bool option = false;
            for (const char *prefix : options)
                option = option || part.rfind(prefix, 0) == 0;
            if (!option || from == 0)
                plain += (plain.empty() ? "" : "/") + part;
            from = slash + 1;
        }
        return plain;
    }

    // The group and the arguments of a run ("Group/kernel/8/1/real_time" gives "Group|8/1"), or
    // the bare group for a run without arguments.
    static std::string argumentKey(const std::string &name)
    {
        const std::string plain = plainName(name);
        const size_t first = plain.find('/');
        const size_t second = first == std::string::npos ? first : plain.find('/', first + 1);
        if (second == std::string::npos)
            return plain.substr(0, first);
        return plain.substr(0, first) + '|' + plain.substr(second + 1);
    }

    static void printGoals(const std::vector<Entry> &order)
    {
        std::map<std::string, double> seconds;
        for (const Entry &entry : order)
            seconds.emplace(plainName(entry.name), entry.seconds);
        const auto ratioOf = [&](const BenchGoal &goal) -> std::optional<double> {
            const auto candidate = seconds.find(goal.candidate);
            const auto reference = seconds.find(goal.reference);
            if (candidate == seconds.end() || reference == seconds.end() || reference->second <= 0.0)
                return std::nullopt;
            return candidate->second / reference->second;
        };
        // Alternatives met by any one of them.
        std::set<std::string> eitherMet;
        for (const BenchGoal &goal : benchGoals()) {
            const std::optional<double> ratio = ratioOf(goal);
            if (ratio && *ratio <= goal.bound && !goal.either.empty())
                eitherMet.insert(goal.candidate + '\n' + goal.either);
        }
        bool header = false;
        int missed = 0;
        std::set<std::string> counted;
        for (const BenchGoal &goal : benchGoals()) {
            const std::optional<double> ratio = ratioOf(goal);
            if (!ratio)
                continue;
            if (!header) {
                std::printf("\n%-8s %8s %8s  %s\n", "goal", "ratio", "bound", "candidate / reference");
                header = true;
            }
            const std::string key = goal.candidate + '\n' + goal.either;
            const bool met = *ratio <= goal.bound || (!goal.either.empty() && eitherMet.count(key));
            if (!met && (goal.either.empty() || counted.insert(key).second))
                ++missed;
            std::printf("%-8s %8.3f %8.3f  %s / %s%s\n", met ? "met" : "MISSED", *ratio, goal.bound,
                        goal.candidate.c_str(), goal.reference.c_str(),
                        goal.either.empty() ? "" : (" (either of " + goal.either + ")").c_str());
        }
        if (header)
            std::printf("%d goal(s) missed\n", missed);
    }
    std::vector<Entry> m_order;
    std::vector<Entry> m_medianOrder;
    bool m_medians = false;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv); // fonts, painters, image readers and widgets want an application
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchOneCore::startThreadRuntimes();
    benchmark::AddCustomContext("processor", benchProcessor());
    benchmark::AddCustomContext("load at the start", benchLoad());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
