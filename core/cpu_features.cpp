#include "cpu_features.h"

#include <cstdlib>
#include <cstring>

bool CpuHasAvx() {
  static const bool avx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
  }();
  return avx;
}

InstructionSet ActiveInstructionSet() {
  const char* choice = std::getenv("VELKOR_SIMD");
  if (choice != nullptr && std::strcmp(choice, "baseline") == 0) return InstructionSet::Baseline;
  return CpuHasAvx() ? InstructionSet::Avx : InstructionSet::Baseline;
}
