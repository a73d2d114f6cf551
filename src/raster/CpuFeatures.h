#pragma once

#include <optional>

// Which instruction sets the pixel kernels may use, asked once per process.
//
// A kernel with vector builds has a `_scalar` build, its definition, made for the baseline
// instruction set (on x86-64 the compiler may still use SSE2 there), and `_avx2` (and
// `_avx512`) builds that give the same bytes unless the kernel documents otherwise. Its plain
// name runs the build pickKernelBuild picks, as Qt's draw helpers pick theirs; the pick is a load
// and a switch, made at every call so that a hold (below) takes effect at once:
//
//     void blur_widen(const uchar *source, int n, float *out)
//     {
//         pickKernelBuild(blur_widen_scalar, blur_widen_avx2)(source, n, out);
//     }
//
// With VELLANOR_NO_SIMD set to a non-zero number in the environment (read at the first
// question), every kernel runs its scalar build. VELLANOR_SIMD_WIDEST=avx2 (or scalar) holds the
// kernels to that build at most, so that a processor with AVX-512 can measure and run the builds
// of one without. holdKernelBuild does the same from inside the process, so that a benchmark can
// run each build of a kernel through its plain name side by side.
//
// Safe to call from any thread.

// The attributes that build a function for AVX2 or AVX-512; empty where the compiler or the
// processor family has no such builds (the `_avx2` builds then equal the scalar ones and are
// never picked).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define VELLANOR_X86_BUILDS 1
#define VELLANOR_TARGET_AVX2 gnu::target("avx2")
#define VELLANOR_TARGET_AVX512 gnu::target("avx512f")
// An AVX-512 build that also uses the byte and word instructions, picked only where
// cpuHasAvx512bwVl().
#define VELLANOR_TARGET_AVX512BW gnu::target("avx512f,avx512bw,avx512vl")
// An AVX2 build that also uses fused multiply-adds, picked only where cpuHasFma() (see
// pickKernelBuildFma).
#define VELLANOR_TARGET_AVX2_FMA gnu::target("avx2,fma")
#else
#define VELLANOR_X86_BUILDS 0
#define VELLANOR_TARGET_AVX2
#define VELLANOR_TARGET_AVX512
#define VELLANOR_TARGET_AVX512BW
#define VELLANOR_TARGET_AVX2_FMA
#endif

// What the processor runs, whatever VELLANOR_NO_SIMD says.
bool cpuHasAvx();
bool cpuHasAvx2();
// Fused multiply-add: kernels whose AVX2 build uses it pass that build only when this holds.
bool cpuHasFma();
bool cpuHasAvx512f();
// AVX-512 byte and word instructions with their 128- and 256-bit forms (BW and VL): kernels whose
// AVX-512 build needs them pass that build to pickKernelBuild only when this holds.
bool cpuHasAvx512bwVl();

enum class KernelBuild
{
    scalar,
    avx2,
    avx512,
};

// The widest build the kernels pick: the processor's widest, held to VELLANOR_SIMD_WIDEST, or
// scalar when VELLANOR_NO_SIMD is set; narrower still while a hold is set.
KernelBuild kernelBuild();

// Holds every kernel to `build` at most (never wider than kernelBuild() would be without a hold)
// from the next call of its plain name on, on every thread; nullopt lifts the hold. For benchmarks
// that measure a kernel's builds one after another in one process; the program never sets one.
void holdKernelBuild(std::optional<KernelBuild> build);

// "scalar", "avx2" or "avx512".
const char *kernelBuildName(KernelBuild build);

// The build of the three for kernelBuild(); a kernel without an AVX-512 build passes none and
// runs its AVX2 build there.
template<class Fn>
Fn pickKernelBuild(Fn scalar, Fn avx2, Fn avx512 = nullptr)
{
    switch (kernelBuild()) {
    case KernelBuild::avx512:
        return avx512 ? avx512 : avx2;
    case KernelBuild::avx2:
        return avx2;
    case KernelBuild::scalar:
        break;
    }
    return scalar;
}

// As pickKernelBuild, for a kernel whose AVX2 build uses fused multiply-adds as well
// (VELLANOR_TARGET_AVX2_FMA): a processor without them runs the scalar build instead.
template<class Fn>
Fn pickKernelBuildFma(Fn scalar, Fn avx2Fma, Fn avx512 = nullptr)
{
    return pickKernelBuild(scalar, cpuHasFma() ? avx2Fma : scalar, avx512);
}
