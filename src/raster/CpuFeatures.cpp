/*
 * Finds the processor's vector extensions on first use and turns them into the build the kernels
 * run. The environment is read once, at the first kernelBuild() call, so later changes to it have
 * no effect. The hold is an atomic looked at on each call, so it can change while the program
 * runs.
 */
#include "raster/CpuFeatures.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>

namespace {

struct Features
{
    bool avx = false;
    bool avx2 = false;
    bool fma = false;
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
        f.fma = __builtin_cpu_supports("fma");
        f.avx512f = __builtin_cpu_supports("avx512f");
        // Needs all three extensions, since a build made with the byte and word instructions also
        // uses the foundation ones.
        f.avx512bwVl = f.avx512f && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#endif
        return f;
    }();
    return found;
}

} // namespace

bool cpuHasAvx() { return features().avx; }
bool cpuHasAvx2() { return features().avx2; }
bool cpuHasFma() { return features().fma; }
bool cpuHasAvx512f() { return features().avx512f; }
bool cpuHasAvx512bwVl() { return features().avx512bwVl; }

namespace {

// The build holdKernelBuild holds the kernels to, or −1 for none.
std::atomic<int> heldBuild{-1};

} // namespace

KernelBuild kernelBuild()
{
    static const KernelBuild widest = [] {
        // Unset or non-numeric text reads as 0, so a value such as "yes" does not force scalar.
        if (qEnvironmentVariableIntValue("VELLANOR_NO_SIMD") != 0)
            return KernelBuild::scalar;
        const QByteArray limit = qgetenv("VELLANOR_SIMD_WIDEST");
        // An empty variable counts as unset; an unknown word fails here and so gets at most AVX2.
        if (cpuHasAvx512f() && (limit.isEmpty() || limit == "avx512"))
            return KernelBuild::avx512;
        if (cpuHasAvx2() && limit != "scalar")
            return KernelBuild::avx2;
        return KernelBuild::scalar;
    }();
    const int held = heldBuild.load(std::memory_order_relaxed);
    // Relies on the enumerators running from narrow to wide: a hold of avx512 (2) where the widest
    // is avx2 (1) is ignored.
    return held >= 0 && held < int(widest) ? KernelBuild(held) : widest;
}

void holdKernelBuild(std::optional<KernelBuild> build)
{
    heldBuild.store(build ? int(*build) : -1, std::memory_order_relaxed);
}

const char *kernelBuildName(KernelBuild build)
{
    switch (build) {
    case KernelBuild::avx512:
        return "avx512";
    case KernelBuild::avx2:
        return "avx2";
    case KernelBuild::scalar:
        break;
    }
    return "scalar";
}
