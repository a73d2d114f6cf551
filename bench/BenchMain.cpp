// Benchmark entry: runs every registered benchmark, then prints each candidate's time beside the
// baseline of its group. A group is the benchmark name up to its first '/'; the run whose name
// contains "baseline" is the group's baseline. Ratios stay meaningful on a noisy machine where
// absolute times do not.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <map>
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
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.benchmark_name();
            const std::string group = name.substr(0, name.find('/'));
            const double seconds = run.GetAdjustedRealTime();
            m_order.push_back({group, name, seconds});
            if (name.find("baseline") != std::string::npos && !m_baseline.count(group))
                m_baseline[group] = seconds;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-70s %12s\n", "candidate", "x baseline");
        for (const Entry &entry : m_order) {
            const auto base = m_baseline.find(entry.group);
            if (base == m_baseline.end() || base->second <= 0.0)
                continue;
            std::printf("%-70s %12.3f\n", entry.name.c_str(), entry.seconds / base->second);
        }
    }

private:
    struct Entry
    {
        std::string group;
        std::string name;
        double seconds;
    };
    std::vector<Entry> m_order;
    std::map<std::string, double> m_baseline;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv); // fonts, painters, image readers and widgets want an application
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
