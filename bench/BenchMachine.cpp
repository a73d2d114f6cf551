/*
 * Builds one-line descriptions of the processor and its load from /proc and the CPU feature
 * checks, with a fallback text where the figures cannot be read.
 */
#include "BenchMachine.h"

#include "raster/CpuFeatures.h"

#include <fstream>

std::string benchProcessor()
{
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    std::string model = "unknown processor";
    while (std::getline(info, line)) {
        // /proc/cpuinfo repeats this line for each logical CPU; the first one stands for all.
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos)
                model = line.substr(line.find_first_not_of(' ', colon + 1));
            break;
        }
    }
    std::string features;
    // The space goes before each name but the first, so the list needs no trimming.
    const auto add = [&](bool has, const char *name) {
        if (has)
            features += std::string(features.empty() ? "" : " ") + name;
    };
    add(cpuHasAvx(), "avx");
    add(cpuHasAvx2(), "avx2");
    add(cpuHasFma(), "fma");
    add(cpuHasAvx512f(), "avx512f");
    add(cpuHasAvx512bwVl(), "avx512bw avx512vl");
    return model + "; " + (features.empty() ? "no avx" : features) + "; widest kernel build "
           + kernelBuildName(kernelBuild());
}

std::string benchLoad()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    // All three averages must be read, or none is shown.
    if (!(file >> one >> five >> fifteen))
        return "load unknown";
    return "load " + one + " " + five + " " + fifteen;
}
