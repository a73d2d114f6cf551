#pragma once

#include <string>

// What a figure was measured on, printed beside it: the processor's model and the vector
// instruction sets it has and the widest build the kernels pick ("AMD EPYC; avx avx2 fma avx512f;
// widest kernel build avx2" under VELLANOR_SIMD_WIDEST=avx2), and the load averages over 1, 5
// and 15 minutes (/proc/loadavg) at the moment of the call ("load 1.52 0.98 0.75").
std::string benchProcessor();
std::string benchLoad();
