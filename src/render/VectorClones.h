#pragma once

// Marks a pixel kernel to be built twice, for AVX2 and for the baseline, with the better one
// picked at start-up (GCC function multiversioning). A marked function must have external
// linkage: multiversioning does not work inside an anonymous namespace.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define VELLANOR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define VELLANOR_CLONES
#endif
