#include "raster/CpuFeatures.h"

#include <QtGlobal>

namespace {

struct Features
{
    bool avx = false;
    bool avx2 = false;
    bool avx512f = false;
    bool avx512bwVl = false;
};

const Features &features()
{
    static const Features found = [] {
        Features f;
#if VELLANOR_X86_BUILDS
        __builtin_cpu_init();
        f.avx = __builtin_cpu_supports("avx");
        f.avx2 = __builtin_cpu_supports("avx2");
        f.avx512f = __builtin_cpu_supports("avx512f");
        f.avx512bwVl = f.avx512f && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#endif
        return f;
    }();
    return found;
}

} // namespace

bool cpuHasAvx() { return features().avx; }
bool cpuHasAvx2() { return features().avx2; }
bool cpuHasAvx512f() { return features().avx512f; }
bool cpuHasAvx512bwVl() { return features().avx512bwVl; }

KernelBuild kernelBuild()
{
    static const KernelBuild widest = [] {
        if (qEnvironmentVariableIntValue("VELLANOR_NO_SIMD") != 0)
            return KernelBuild::scalar;
        if (cpuHasAvx512f())
            return KernelBuild::avx512;
        if (cpuHasAvx2())
            return KernelBuild::avx2;
        return KernelBuild::scalar;
    }();
    return widest;
}
